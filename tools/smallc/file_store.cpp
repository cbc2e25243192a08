/*
 * Keeps named byte buffers in a list and reads, writes and seeks in them as if they were open
 * files. A handle is the plain pointer to the stored entry, so it stays good while other files are
 * added or removed, and dies when its own entry goes. The position lives in the entry, not in the
 * handle: two opens of one name share it, and the second open rewinds the first.
 */
#include "file_store.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

namespace ombrel::smallc {

bool ReadDiskFile(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) return false;
    bytes = s.str();
    return true;
}

void FileStore::Put(const std::string& name, const std::string& bytes) {
    StoredFile* f = FindMutable(name);
    if (!f) {
        files_.push_back(std::make_unique<StoredFile>());
        f = files_.back().get();
        f->name = name;
    }
    // Replacing keeps the entry itself, so handles already held on the name see the new bytes from
    // the start.
    f->data.assign(bytes.begin(), bytes.end());
    f->position = 0;
}

StoredFile* FileStore::FindMutable(const std::string& name) {
    for (auto& f : files_)
        if (f->name == name) return f.get();
    return nullptr;
}

const StoredFile* FileStore::Find(const std::string& name) const {
    for (const auto& f : files_)
        if (f->name == name) return f.get();
    return nullptr;
}

script::HostFiles::Handle FileStore::Open(const char* name) {
    if (!name) return nullptr;
    if (StoredFile* f = FindMutable(name)) {
        f->position = 0;
        return f;
    }
    // Not in the store: an include next to the source, or a new empty file.
    std::string bytes;
    // A name starting with a slash, or a store without a directory, skips the disk. The entry is
    // added either way, so only a null name makes Open return null.
    const bool onDisk = !directory_.empty() && name[0] != '/' && ReadDiskFile(directory_ + "/" + name, bytes);
    files_.push_back(std::make_unique<StoredFile>());
    StoredFile* f = files_.back().get();
    f->name = name;
    if (onDisk) f->data.assign(bytes.begin(), bytes.end());
    return f;
}

// The entry outlives Close, so finished output can still be found by name.
void FileStore::Close(Handle) {}

char* FileStore::ReadLine(Handle file, char* buffer, int size) {
    auto* f = static_cast<StoredFile*>(file);
    if (!f || !buffer || size <= 0 || f->position >= f->data.size()) return nullptr;
    size_t n = 0;
    // One byte of size is kept for the terminator: with size 4, "abcdef\n" comes back as "abc",
    // "def" and "\n".
    while (f->position < f->data.size() && n + 1 < size_t(size)) {
        const char c = char(f->data[f->position++]);
        buffer[n++] = c;
        if (c == '\n') break;
    }
    buffer[n] = '\0';
    return buffer;
}

size_t FileStore::Write(Handle file, const void* data, size_t size) {
    auto* f = static_cast<StoredFile*>(file);
    if (!f) return 0;
    // The file grows only past its end: 4 bytes written at position 8 of a 10-byte file replace
    // two and add two.
    if (f->position + size > f->data.size()) f->data.resize(f->position + size);
    std::memcpy(f->data.data() + f->position, data, size);
    f->position += size;
    return size;
}

long FileStore::GetPosition(Handle file) {
    auto* f = static_cast<StoredFile*>(file);
    return f ? long(f->position) : -1;
}

bool FileStore::SetPosition(Handle file, long position) {
    auto* f = static_cast<StoredFile*>(file);
    if (!f || position < 0 || size_t(position) > f->data.size()) return false;
    f->position = size_t(position);
    return true;
}

void FileStore::Rewind(Handle file) {
    if (auto* f = static_cast<StoredFile*>(file)) f->position = 0;
}

bool FileStore::AtEnd(Handle file) {
    auto* f = static_cast<StoredFile*>(file);
    return !f || f->position >= f->data.size();
}

bool FileStore::Remove(const char* name) {
    if (!name) return false;
    auto it = std::find_if(files_.begin(), files_.end(), [&](const auto& f) { return f->name == name; });
    if (it == files_.end()) return false;
    files_.erase(it);
    return true;
}

}  // namespace ombrel::smallc
