#include "archive/qpk_archive.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "archive/bytes.h"
#include "archive/file_io.h"
#include "archive/filters.h"

namespace ombrel {
namespace {

constexpr char kMagic[4] = {'Q', 'P', 'K', '3'};
constexpr char kTrailerMagic[4] = {'3', 'Q', 'P', 'K'};
constexpr size_t kRecordHeaderSize = 14;  // unpacked size, data offset, filter code, name length

// Reads a stored block (size word, then the bytes) at `position`, refusing a size that runs
// past the end of the file before allocating for it.
Buffer ReadStoredBlock(InputFile& file, int64_t fileSize, int64_t position) {
    uint8_t word[4];
    if (!file.ReadAt(position, word, 4)) return {};
    const uint32_t storedSize = ReadU32LE(word);
    if (storedSize > fileSize - (position + 4)) return {};
    Buffer stored = Buffer::Allocate(storedSize);
    if (!stored || !file.Read(stored.data(), storedSize)) return {};
    return stored;
}

// The name hash keeps little of a name's last bytes in its low bits (names that differ in a digit
// before ".tga" share them), so the slot comes from its product with a large odd constant,
// whose high bits depend on every bit of the hash.
size_t HomeSlot(int32_t hash, size_t capacity) {
    const uint64_t mixed = uint64_t(uint32_t(hash) * 0x9E3779B1u);
    return size_t((mixed * capacity) >> 32);
}

}  // namespace

int32_t QpkArchive::NameHash(std::string_view name) {
    int32_t h = 0;
    for (unsigned char b : name) {
        const uint32_t mixed = (uint32_t(h) << 21) + uint32_t(h >> 11);  // h >> 11 is arithmetic
        h = int32_t(b ^ mixed);
    }
    return h;
}

bool QpkArchive::Open(const std::string& path, uint32_t baseOffset) {
    InputFile file(path.c_str());
    if (!file.IsOpen()) return false;
    const int64_t fileSize = file.Size();
    if (fileSize < 0) return false;

    int64_t start = baseOffset;
    char magic[4];
    if (!file.ReadAt(start, magic, 4) || std::memcmp(magic, kMagic, 4) != 0) {
        uint8_t trailer[8];
        if (fileSize < 8 || !file.ReadAt(fileSize - 8, trailer, 8)) return false;
        if (std::memcmp(trailer + 4, kTrailerMagic, 4) != 0) return false;
        const uint32_t archiveLength = ReadU32LE(trailer);
        if (archiveLength > fileSize) return false;
        start = fileSize - archiveLength;
        if (!file.ReadAt(start, magic, 4) || std::memcmp(magic, kMagic, 4) != 0) return false;
    }

    uint8_t header[8];
    if (!file.Read(header, 8)) return false;
    const int64_t directoryPosition = start + ReadU32LE(header);
    const uint32_t directorySize = ReadU32LE(header + 4);
    uint8_t filterWord[4];
    if (!file.ReadAt(directoryPosition, filterWord, 4)) return false;
    Buffer stored = ReadStoredBlock(file, fileSize, directoryPosition + 4);
    if (!stored) return false;
    const Buffer directory = DecodeChain(stored.data(), uint32_t(stored.size()), ReadU32LE(filterWord));
    stored = Buffer();
    if (!directory) return false;

    try {
        files_.push_back({path, start});
    } catch (const std::bad_alloc&) {
        return false;
    }
    const uint32_t owner = uint32_t(files_.size() - 1);

    // Records are read while they start below the stated directory size, and never past the
    // bytes the directory really decoded to.
    const size_t end = std::min<size_t>(directorySize, directory.size());
    const uint8_t* const bytes = directory.data();
    size_t position = 0;
    while (position < end && directory.size() - position >= kRecordHeaderSize) {
        const uint8_t* record = bytes + position;
        const size_t nameLength = ReadU16LE(record + 12);
        if (directory.size() - position - kRecordHeaderSize < nameLength) break;
        try {
            QpkEntry entry;
            entry.name.assign(reinterpret_cast<const char*>(record + kRecordHeaderSize), nameLength);
            entry.unpackedSize = ReadU32LE(record);
            entry.dataOffset = ReadU32LE(record + 4);
            entry.filterCode = ReadU32LE(record + 8);
            entry.hash = NameHash(entry.name);
            entry.owner = owner;
            AddOrReplace(std::move(entry));
        } catch (const std::bad_alloc&) {
            break;  // the entries read so far stay usable
        }
        position += kRecordHeaderSize + nameLength;
    }
    return true;
}

void QpkArchive::AddOrReplace(QpkEntry&& entry) {
    for (size_t slot = HomeSlot(entry.hash, index_.size()); !index_.empty(); slot = (slot + 1) & (index_.size() - 1)) {
        const Slot& s = index_[slot];
        if (s.entryPlusOne == 0) break;
        QpkEntry& existing = entries_[s.entryPlusOne - 1];
        if (s.hash == entry.hash && existing.name == entry.name) {
            existing = std::move(entry);
            return;
        }
    }
    // Keep the index at most half full so probes stay short; grow it before the entry goes in
    // so that running out of memory leaves the two consistent.
    if ((entries_.size() + 1) * 2 > index_.size()) Reindex(std::max<size_t>(64, index_.size() * 2));
    entries_.push_back(std::move(entry));
    const QpkEntry& added = entries_.back();
    size_t slot = HomeSlot(added.hash, index_.size());
    while (index_[slot].entryPlusOne != 0) slot = (slot + 1) & (index_.size() - 1);
    index_[slot] = {added.hash, uint32_t(entries_.size())};
}

void QpkArchive::Reindex(size_t capacity) {
    std::vector<Slot> index(capacity, Slot{0, 0});
    for (size_t i = 0; i < entries_.size(); ++i) {
        size_t slot = HomeSlot(entries_[i].hash, capacity);
        while (index[slot].entryPlusOne != 0) slot = (slot + 1) & (capacity - 1);
        index[slot] = {entries_[i].hash, uint32_t(i + 1)};
    }
    index_.swap(index);
}

const QpkArchive::QpkEntry* QpkArchive::Find(std::string_view name) const {
    if (index_.empty()) return nullptr;
    const int32_t hash = NameHash(name);
    const size_t mask = index_.size() - 1;
    for (size_t slot = HomeSlot(hash, index_.size());; slot = (slot + 1) & mask) {
        const Slot& s = index_[slot];
        if (s.entryPlusOne == 0) return nullptr;
        if (s.hash == hash) {
            const QpkEntry& entry = entries_[s.entryPlusOne - 1];
            if (entry.name == name) return &entry;
        }
    }
}

Buffer QpkArchive::Fetch(std::string_view name, uint32_t& size) const {
    size = 0;
    const QpkEntry* entry = Find(name);
    if (!entry) return {};
    size = entry->unpackedSize;
    if (entry->unpackedSize > kMaxUnpackedSize) return {};

    const QpkFile& owner = files_[entry->owner];
    InputFile file(owner.path.c_str());
    const int64_t fileSize = file.Size();
    if (fileSize < 0) return {};
    Buffer stored = ReadStoredBlock(file, fileSize, owner.archiveStart + entry->dataOffset);
    if (!stored) return {};
    // No filter chain unpacks a block to more than deflate's ratio allows; a directory that
    // says otherwise is not believed before anything is inflated.
    if (entry->unpackedSize > uint64_t(stored.size()) * kMaxDeflateRatio) return {};
    Buffer decoded = DecodeChain(stored.data(), uint32_t(stored.size()), entry->filterCode);
    // Every caller trusts the directory's size, so a block that decodes to any other length
    // is as broken as one that does not decode.
    if (!decoded || decoded.size() != entry->unpackedSize) return {};
    return decoded;
}

Buffer QpkArchive::Fetch(std::string_view name) const {
    uint32_t size;
    return Fetch(name, size);
}

uint32_t QpkArchive::GetEntrySize(std::string_view name) const {
    const QpkEntry* entry = Find(name);
    return entry ? entry->unpackedSize : 0;
}

bool QpkArchive::Contains(std::string_view name) const { return Find(name) != nullptr; }

void QpkArchive::Close() {
    files_ = {};
    entries_ = {};
    index_ = {};
}

QpkArchive::EntryInfo QpkArchive::Entry(size_t index) const {
    const QpkEntry& e = entries_[index];
    return {e.name, e.unpackedSize, e.filterCode};
}

}  // namespace ombrel
