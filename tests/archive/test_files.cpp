/*
 * Builds archive images byte by byte and keeps scratch files for the tests. Entries gathered by
 * Add and AddStored are laid out by Image, which places the directory block after them. Directory
 * and Image each work out positions from the same rule, a 12-byte header and then a four-byte size
 * before each entry's bytes, so a change to the layout must be made in both.
 */
#include "test_files.h"

#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace ombrel::test {

Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

void Put32(Bytes& out, uint32_t value) {
    // Lowest byte first on any machine: 0x1388 becomes 88 13 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ombrel-test-XXXXXX").string();
    // mkdtemp replaces the X's inside the string itself, so afterwards `pattern` holds the real
    // path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
}

ScratchDir::~ScratchDir() {
    // With an error code remove_all reports failure without throwing, which matters in a
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::string ScratchDir::Path(std::string_view name) const { return root_ + "/" + std::string(name); }

std::string ScratchDir::Write(std::string_view name, const Bytes& bytes) const {
    const std::string path = Path(name);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

RawArchive& RawArchive::Add(std::string name, const Bytes& data, uint32_t filterCode) {
    // Only code 1 is encoded here; data for other filters must be encoded beforehand.
    const Bytes stored = filterCode == 1 ? ZlibStored(data) : data;
    return AddStored(std::move(name), uint32_t(data.size()), filterCode, stored);
}

RawArchive& RawArchive::AddStored(std::string name, uint32_t unpackedSize, uint32_t filterCode, Bytes stored) {
    entries.push_back({std::move(name), unpackedSize, filterCode, std::move(stored)});
    return *this;
}

Bytes RawArchive::Directory() const {
    Bytes dir;
    uint32_t offset = 12;
    for (const Entry& e : entries) {
        Put32(dir, e.unpackedSize);
        Put32(dir, offset);
        Put32(dir, e.filterCode);
        dir.push_back(uint8_t(e.name.size()));
        dir.push_back(uint8_t(e.name.size() >> 8));
        dir.insert(dir.end(), e.name.begin(), e.name.end());
        // Offsets point at an entry's size word: after a five-byte entry at 12, the next one
        // starts at 21.
        offset += 4 + uint32_t(e.stored.size());
    }
    return dir;
}

Bytes RawArchive::Image(const Bytes* directory, const uint32_t* directorySize) const {
    const Bytes built = Directory();
    const Bytes& dir = directory ? *directory : built;
    Bytes out = ToBytes("QPK3");
    uint32_t dirOffset = 12;
    for (const Entry& e : entries) dirOffset += 4 + uint32_t(e.stored.size());
    Put32(out, dirOffset);
    // This word is the directory's decoded size; its stored size goes into the block itself.
    Put32(out, directorySize ? *directorySize : uint32_t(dir.size()));
    for (const Entry& e : entries) {
        Put32(out, uint32_t(e.stored.size()));
        out.insert(out.end(), e.stored.begin(), e.stored.end());
    }
    const Bytes storedDir = directoryFilter == 1 ? ZlibStored(dir) : dir;
    Put32(out, directoryFilter);
    Put32(out, uint32_t(storedDir.size()));
    out.insert(out.end(), storedDir.begin(), storedDir.end());
    return out;
}

Bytes Appended(const Bytes& host, const Bytes& archive) {
    Bytes out = host;
    out.insert(out.end(), archive.begin(), archive.end());
    // The length includes the eight trailer bytes, so file size minus length is where the archive
    // starts.
    Put32(out, uint32_t(archive.size() + 8));
    const Bytes magic = ToBytes("3QPK");
    out.insert(out.end(), magic.begin(), magic.end());
    return out;
}

Bytes ZlibStored(const Bytes& data, uint32_t statedSize) {
    uLongf packed = compressBound(uLong(data.size()));
    Bytes out(4 + packed);
    compress(out.data() + 4, &packed, data.data(), uLong(data.size()));
    // compress has set `packed` to the real length, so this trims the worst-case space that
    // compressBound asked for.
    out.resize(4 + packed);
    // The stated size is written as given, even when it does not match the data, so tests can make
    // blocks that lie.
    for (int i = 0; i < 4; ++i) out[size_t(i)] = uint8_t(statedSize >> (8 * i));
    return out;
}

Bytes ZlibStored(const Bytes& data) { return ZlibStored(data, uint32_t(data.size())); }

}  // namespace ombrel::test
