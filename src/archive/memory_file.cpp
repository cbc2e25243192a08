/*
 * A whole file is loaded into memory and then read through a handle, in the manner of C stdio.
 * Open gives the caller a heap object that Close deletes, so a handle must be closed once and not
 * used afterwards. Read and Seek keep the position between 0 and the size, and Read's count of
 * bytes left relies on that.
 */
#include "archive/memory_file.h"

#include <cstring>
#include <new>

#include "archive/assets.h"

namespace ombrel {

MemoryFile* MemoryFile::Open(const char* name) { return Open(ActiveArchive(), name); }

MemoryFile* MemoryFile::Open(const QpkArchive* archive, const char* name) {
    Buffer data = ReadArchiveOrDisk(archive, name);
    // The position is a signed 32-bit value, as the callbacks expect.
    if (!data || data.size() > INT32_MAX) return nullptr;
    MemoryFile* file = new (std::nothrow) MemoryFile;
    if (!file) return nullptr;
    file->size = int32_t(data.size());
    file->data = std::move(data);
    return file;
}

uint32_t MemoryFile::Read(void* destination, uint32_t elementSize, uint32_t elementCount, MemoryFile* handle) {
    if (!handle || elementSize == 0) return 0;
    const uint64_t wanted = uint64_t(elementSize) * elementCount;
    const uint64_t left = uint64_t(handle->size - handle->position);
    const uint32_t bytes = uint32_t(wanted < left ? wanted : left);
    if (bytes) std::memcpy(destination, handle->data.data() + handle->position, bytes);
    handle->position += int32_t(bytes);
    // Only whole elements are counted, though a partial one is copied and passed over: with 10
    // bytes left, asking for three 4-byte elements copies 10 and returns 2.
    return bytes / elementSize;
}

int MemoryFile::Seek(MemoryFile* handle, int32_t offset, int origin) {
    if (!handle) return 1;
    int64_t position = handle->position;
    switch (origin) {
        case 0: position = offset; break;
        case 1: position += offset; break;
        case 2: position = int64_t(handle->size) + offset; break;
        default: break;
    }
    handle->position = int32_t(position < 0 ? 0 : position > handle->size ? handle->size : position);
    return 0;
}

int MemoryFile::Tell(MemoryFile* handle) { return handle ? handle->position : -1; }

int MemoryFile::Close(MemoryFile* handle) {
    if (!handle) return -1;
    delete handle;
    return 0;
}

}  // namespace ombrel
