#pragma once
// Scratch files for archive tests, and a byte-level archive builder that shares no code with
// the reader or the writer, so each can be checked against the other and corrupted at will.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::test {

using Bytes = std::vector<uint8_t>;

Bytes ToBytes(std::string_view text);
void Put32(Bytes& out, uint32_t value);

/// A fresh directory under the system temporary directory, removed with its contents.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    std::string Path(std::string_view name) const;
    std::string Write(std::string_view name, const Bytes& bytes) const;  // returns the path

private:
    std::string root_;
};

/// Assembles an archive image: entries are laid out after the 12-byte header, the directory
/// block after them. Stored bytes are given already encoded.
struct RawArchive {
    struct Entry {
        std::string name;
        uint32_t unpackedSize;
        uint32_t filterCode;
        Bytes stored;
    };
    std::vector<Entry> entries;
    uint32_t directoryFilter = 0;  // the directory is stored plainly unless told otherwise

    RawArchive& Add(std::string name, const Bytes& data, uint32_t filterCode = 0);
    RawArchive& AddStored(std::string name, uint32_t unpackedSize, uint32_t filterCode, Bytes stored);
    /// The decoded directory as it would be built.
    Bytes Directory() const;
    /// The whole archive; `directory` replaces the built one when given (stored with
    /// directoryFilter as-is) and `directorySize` overrides the header's size word.
    Bytes Image(const Bytes* directory = nullptr, const uint32_t* directorySize = nullptr) const;
};

/// `host`, then `archive`, then the trailer: the archive's length with the trailer, "3QPK".
Bytes Appended(const Bytes& host, const Bytes& archive);

/// The stored form of the zlib filter: unpacked size, then a zlib stream of `data`.
Bytes ZlibStored(const Bytes& data, uint32_t statedSize);
Bytes ZlibStored(const Bytes& data);

}  // namespace ombrel::test
