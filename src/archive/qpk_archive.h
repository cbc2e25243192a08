#pragma once
// Reader of QPK3 data archives. Layout (little-endian 32-bit words, offsets from the archive's
// first byte):
//   header     "QPK3", directory offset, decoded directory size
//   entry      stored size S, S stored bytes                  (one per file)
//   directory  filter code, stored size S, S stored bytes     decodes to a run of records:
//              unpacked size, data offset, filter code, u16 name length N, N name bytes
// An archive appended to another file is found through the file's last 8 bytes: the archive's
// length L (trailer included) and "3QPK".
//
// Several archives can be opened into one directory; a later archive's entry replaces an
// earlier one of the same name. Files are not held open: each Fetch opens, reads and closes.
// Names are byte strings compared exactly. Not thread-safe.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/buffer.h"

namespace ombrel {

class QpkArchive {
public:
    QpkArchive() = default;
    QpkArchive(const QpkArchive&) = delete;
    QpkArchive& operator=(const QpkArchive&) = delete;
    ~QpkArchive() = default;

    /// Merges the archive in `path` (at `baseOffset`, or found by its trailer) into the
    /// directory. False when the file cannot be opened or holds no readable archive.
    bool Open(const std::string& path, uint32_t baseOffset = 0);

    /// The decoded entry, or null. `size` is 0 for a missing entry and otherwise the entry's
    /// unpacked size, even when reading or decoding then fails.
    Buffer Fetch(std::string_view name, uint32_t& size) const;
    Buffer Fetch(std::string_view name) const;
    uint32_t GetEntrySize(std::string_view name) const;
    bool Contains(std::string_view name) const;

    /// Forgets every archive and entry; the object can be opened again.
    void Close();

    struct EntryInfo {
        std::string_view name;
        uint32_t unpackedSize;
        uint32_t filterCode;
    };
    /// Entries in the order they were first seen, for listing tools.
    size_t EntryCount() const { return entries_.size(); }
    EntryInfo Entry(size_t index) const;

    /// The directory's name hash; speeds up lookup only, never stored.
    static int32_t NameHash(std::string_view name);

private:
    struct QpkFile {
        std::string path;
        int64_t archiveStart;
    };
    struct QpkEntry {
        std::string name;
        uint32_t filterCode;
        uint32_t unpackedSize;
        uint32_t dataOffset;
        int32_t hash;
        uint32_t owner;  // index into files_
    };
    // Open-addressed index of entries_ by name hash; 0 marks an empty slot.
    struct Slot {
        int32_t hash;
        uint32_t entryPlusOne;
    };

    const QpkEntry* Find(std::string_view name) const;
    void AddOrReplace(QpkEntry&& entry);
    void Reindex(size_t capacity);

    std::vector<QpkFile> files_;
    std::vector<QpkEntry> entries_;
    std::vector<Slot> index_;
};

}  // namespace ombrel
