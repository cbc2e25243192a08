#pragma once
// An in-memory file store behind the compiler's host file operations, as a host program keeps
// one. The tool fills it from disk: a name the store lacks is looked up in `directory` first.

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "script/script.h"

namespace ombrel::smallc {

struct StoredFile {
    std::string name;
    std::vector<uint8_t> data;
    size_t position = 0;
};

class FileStore : public script::HostFiles {
public:
    explicit FileStore(std::string directory = {}) : directory_(std::move(directory)) {}

    /// Adds (or replaces) a file with the given bytes.
    void Put(const std::string& name, const std::string& bytes);
    /// The file of that name, or null.
    const StoredFile* Find(const std::string& name) const;
    size_t Count() const { return files_.size(); }
    void Clear() { files_.clear(); }

    Handle Open(const char* name) override;
    void Close(Handle file) override;
    char* ReadLine(Handle file, char* buffer, int size) override;
    size_t Write(Handle file, const void* data, size_t size) override;
    long GetPosition(Handle file) override;
    bool SetPosition(Handle file, long position) override;
    void Rewind(Handle file) override;
    bool AtEnd(Handle file) override;
    bool Remove(const char* name) override;

private:
    StoredFile* FindMutable(const std::string& name);
    std::string directory_;
    std::list<std::unique_ptr<StoredFile>> files_;
};

/// Reads a whole file from disk; false when it cannot be read.
bool ReadDiskFile(const std::string& path, std::string& bytes);

}  // namespace ombrel::smallc
