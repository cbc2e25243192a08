#pragma once
// An owned heap block of bytes: what the archive reader, the filters and the whole-file reads
// hand to their callers. A null buffer means failure; a valid buffer may hold zero bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace ombrel {

class Buffer {
public:
    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    Buffer(Buffer&& other) noexcept : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    Buffer& operator=(Buffer&& other) noexcept {
        if (this != &other) {
            std::free(data_);
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    ~Buffer() { std::free(data_); }

    /// Uninitialised bytes; a null buffer when memory runs out.
    static Buffer Allocate(size_t size) {
        Buffer b;
        // malloc(0) may return null, which would read as failure.
        b.data_ = static_cast<uint8_t*>(std::malloc(size ? size : 1));
        if (b.data_) b.size_ = size;
        return b;
    }

    /// Gives back the tail of the block; the bytes kept are unchanged.
    void Shrink(size_t size) {
        if (!data_ || size >= size_) return;
        if (void* smaller = std::realloc(data_, size ? size : 1)) data_ = static_cast<uint8_t*>(smaller);
        size_ = size;
    }

    explicit operator bool() const { return data_ != nullptr; }
    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    uint8_t* begin() { return data_; }
    uint8_t* end() { return data_ + size_; }
    const uint8_t* begin() const { return data_; }
    const uint8_t* end() const { return data_ + size_; }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace ombrel
