#pragma once
// Writes QPK3 archives (layout in qpk_archive.h): entries are encoded and written as they are
// added, the directory last. The output appears under its name only when Finish succeeds, so a
// failed or abandoned build never leaves a partial archive behind.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel {

class QpkWriter {
public:
    QpkWriter() = default;
    QpkWriter(const QpkWriter&) = delete;
    QpkWriter& operator=(const QpkWriter&) = delete;
    ~QpkWriter();  // abandons an unfinished archive

    bool Begin(const std::string& path);
    /// Stores `size` bytes under `name`, encoded with `filterCode`.
    bool Add(std::string_view name, const uint8_t* data, uint32_t size, uint32_t filterCode);
    /// Writes the directory (encoded with `directoryFilter`) and publishes the file.
    bool Finish(uint32_t directoryFilter = 1);
    void Abandon();

    /// The reason for the last failure, without the file name.
    const std::string& error() const { return error_; }

private:
    bool Fail(std::string reason);
    bool WriteBytes(const void* bytes, size_t size);

    std::string path_;
    std::string temporaryPath_;
    std::FILE* file_ = nullptr;
    uint64_t position_ = 0;
    std::vector<uint8_t> directory_;
    std::string error_;
};

/// Writes `host`'s bytes, then `archive`'s, then the 8-byte trailer that lets QpkArchive::Open
/// find the archive at the end of the result. The archive must start with its "QPK3" header.
bool AppendArchive(const std::string& hostPath, const std::string& archivePath, const std::string& outPath,
                   std::string& error);

}  // namespace ombrel
