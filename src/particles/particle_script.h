#pragma once
// Particle shader scripts: the script text of a particle system, prefixed with the particle
// declarations, compiled in memory, loaded, and run once per frame through its public
// `shader(x, y, z, t)`. Scripts speak in thousandths; the natives here convert to engine floats.

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "math/vector.h"
#include "script/script.h"

namespace ombrel {

/// The constants and native declarations put before every particle script, byte for byte.
const char* particleDeclarationText();

/// The particle natives by name, ended by an empty row.
const script::NativeEntry* particleNatives();
inline constexpr int kParticleNativeCount = 39;

// ----------------------------------------------------------------------------------------------
// The compiler's files, kept in memory

struct ScriptFile {
    std::string name;
    std::vector<uint8_t> data;
    size_t position = 0;

    size_t size() const { return data.size(); }
    /// elementSize * count bytes from the position, clamped to what is left; returns the bytes read.
    size_t read(void* out, size_t elementSize, size_t count);
    /// Writes at the position, growing the file exactly to the new end.
    size_t write(const void* bytes, size_t count);
    size_t writeText(const char* text);
    /// Up to and including the next line feed, at most size - 1 bytes, terminated; null at the end.
    char* readLine(char* buffer, int size);
    void rewind() { position = 0; }
    long getPosition() const { return long(position); }
    bool setPosition(long to);
    bool atEnd() const { return position == data.size(); }
};

/// The one store the compiler reads its source from and writes its image to. Names are exact;
/// the first file of a name wins.
class ScriptFileStore : public script::HostFiles {
public:
    ScriptFile* find(const std::string& name);
    ScriptFile* add(const std::string& name, const std::string& bytes);
    bool remove(const std::string& name);
    void clear() { files_.clear(); }
    size_t count() const { return files_.size(); }

    Handle Open(const char* name) override;
    void Close(Handle) override {}
    char* ReadLine(Handle file, char* buffer, int size) override;
    size_t Write(Handle file, const void* data, size_t size) override;
    long GetPosition(Handle file) override;
    bool SetPosition(Handle file, long position) override;
    void Rewind(Handle file) override;
    bool AtEnd(Handle file) override;
    bool Remove(const char* name) override;

private:
    std::list<std::unique_ptr<ScriptFile>> files_;
};

ScriptFileStore& scriptFileStore();

/// Diagnostics with a location go to stdout and an "Error in script" message box; everything
/// else the compiler says goes to the debugger output.
class ScriptMessageOutput : public script::HostOutput {
public:
    void Diagnostic(const char* file, int firstLine, int lastLine, const char* kind, int number,
                    const char* message) override;
    void Print(const char* text) override;
};

// ----------------------------------------------------------------------------------------------
// One compiled and loaded program

class SmallScript {
public:
    SmallScript() = default;
    SmallScript(const SmallScript&) = delete;
    SmallScript& operator=(const SmallScript&) = delete;

    /// Compiles `source` through the store and loads the image; false when no image came out or
    /// it could not be loaded. The store is emptied after a success.
    bool compile(const std::string& source);
    /// False only when no program is loaded.
    bool registerNatives(const script::NativeEntry* table);
    /// The public's index, or -1.
    int findPublic(const char* name) const;
    /// The function's value, or -1 when no program is loaded or the call failed.
    script::cell execute(int index, int paramCount, const script::cell* args);
    /// What the last execute ended with.
    script::Error lastError() const { return lastError_; }

    bool loaded() const { return block_ != nullptr; }
    script::Machine& machine() { return machine_; }

private:
    std::unique_ptr<script::cell[]> block_;
    script::Machine machine_;
    script::Error lastError_ = script::Error::None;
};

// ----------------------------------------------------------------------------------------------
// Per-frame drivers

class ParticleShader {
public:
    virtual ~ParticleShader() = default;
    virtual void run(const Vector3& emitter, float time) = 0;
};

/// Where a failed compile reports its reason; the scene loader connects its last-error setter.
using ParticleErrorSink = std::function<void(const char* message)>;

/// Jumps and calls one shader call may take. A script that loops over a few hundred particles
/// needs a few thousand; one that never ends is stopped here (about half a millisecond) and the
/// film goes on.
inline constexpr uint64_t kParticleShaderStepBudget = 200'000;

class ParticleShaderScript : public ParticleShader {
public:
    /// `name` says which script a message is about (the particle system's helper, a file).
    explicit ParticleShaderScript(ParticleErrorSink errors = {}, std::string name = {})
        : errors_(std::move(errors)), name_(std::move(name)) {}

    /// Prefixes the declarations, compiles, loads, registers the natives and finds `shader`.
    /// On false the reason went to the error sink.
    bool compile(const std::string& scriptText);
    /// Calls shader(x, y, z, t) in thousandths; errors inside the script are ignored. A call
    /// that runs past kParticleShaderStepBudget ends there, and the first time that happens
    /// the debugger output names the script.
    void run(const Vector3& emitter, float time) override;

    int shaderIndex() const { return shaderIndex_; }
    SmallScript& script() { return script_; }

private:
    void fail(const char* message);

    ParticleErrorSink errors_;
    std::string name_;
    SmallScript script_;
    int shaderIndex_ = -1;
    bool budgetReported_ = false;
};

/// value * 1000 truncated toward zero, saturated at the cell range (NaN gives 0).
script::cell toThousandths(float value);

}  // namespace ombrel
