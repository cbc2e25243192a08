#pragma once
// A whole file held in memory with a read position: the handle behind the sound library's file
// callbacks and the image reader. The argument order of each operation is the callbacks' own.
// Reads past the end return fewer elements and seeks are clamped; nothing fails loudly.

#include <cstdint>

#include "archive/buffer.h"

namespace ombrel {

class QpkArchive;

struct MemoryFile {
    Buffer data;
    int32_t position = 0;  // 0..size
    int32_t size = 0;

    /// From the active archive when it holds `name`, otherwise from disk; null when the file
    /// exists nowhere or cannot be read.
    static MemoryFile* Open(const char* name);
    static MemoryFile* Open(const QpkArchive* archive, const char* name);

    /// Copies up to elementSize × elementCount bytes and returns the whole elements copied.
    static uint32_t Read(void* destination, uint32_t elementSize, uint32_t elementCount, MemoryFile* handle);
    /// origin 0: from the start, 1: from the position, 2: from the end; other origins leave the
    /// position alone. Returns 0, or 1 for a null handle.
    static int Seek(MemoryFile* handle, int32_t offset, int origin);
    /// The position, or -1 for a null handle.
    static int Tell(MemoryFile* handle);
    /// Frees the handle and its data; 0, or -1 for a null handle.
    static int Close(MemoryFile* handle);
};

}  // namespace ombrel
