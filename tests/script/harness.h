#pragma once
// Compiles and runs scripts the way the host program does: the source goes into an in-memory
// store as "SmallScript.sma", the compiler is called as {"proggie", "SmallScript.sma"}, the image
// is taken from "SmallScript.amx", loaded into a block of the size its header asks for, and the
// store is emptied after a successful compile.

#include <string>
#include <vector>

#include "../../tools/smallc/file_store.h"
#include "script/script.h"

namespace ombrel::script::testing {

struct Diagnostic {
    std::string file;
    int line;
    std::string kind;
    int number;
    std::string message;
};

class RecordingOutput : public HostOutput {
public:
    void Diagnostic(const char* file, int firstLine, int, const char* kind, int number, const char* message) override {
        diagnostics.push_back({file, firstLine, kind, number, message});
    }
    void Print(const char* text) override { printed += text; }
    std::vector<testing::Diagnostic> diagnostics;
    std::string printed;
};

/// A compiled and loaded script.
struct LoadedScript {
    std::vector<cell> block;  // the host's memory block
    Machine machine;
    bool loaded = false;
};

/// Compiles `source` (plus `includes`, name and text) through the store; on success loads it.
/// The store is left empty after a successful compile, as the host leaves it.
bool CompileAndLoad(const std::string& source, LoadedScript& script, RecordingOutput& output,
                    const std::vector<std::pair<std::string, std::string>>& includes = {},
                    smallc::FileStore* storeOut = nullptr);

/// "file(line) kind [nnn]: message" for each diagnostic, one a line.
std::string Describe(const std::vector<Diagnostic>& diagnostics);

}  // namespace ombrel::script::testing
