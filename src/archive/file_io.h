#pragma once
// A read-only binary file with exact reads and 64-bit positions, closed when it goes out of
// scope. Every read either fills its destination or reports failure.

#include <cstdint>
#include <cstdio>
#include <string>

namespace ombrel {

class InputFile {
public:
    explicit InputFile(const char* path) : file_(std::fopen(path, "rb")) {}
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile() {
        if (file_) std::fclose(file_);
    }

    bool IsOpen() const { return file_ != nullptr; }
    /// Length in bytes, or -1.
    int64_t Size() {
        if (!file_ || fseeko(file_, 0, SEEK_END) != 0) return -1;
        return ftello(file_);
    }
    bool Seek(int64_t position) { return file_ && position >= 0 && fseeko(file_, off_t(position), SEEK_SET) == 0; }
    bool Read(void* destination, size_t bytes) {
        return file_ && std::fread(destination, 1, bytes, file_) == bytes;
    }
    bool ReadAt(int64_t position, void* destination, size_t bytes) {
        return Seek(position) && Read(destination, bytes);
    }

private:
    std::FILE* file_;
};

}  // namespace ombrel
