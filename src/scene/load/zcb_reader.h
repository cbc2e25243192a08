#pragma once
// A cursor over a ZCB image in memory. The format has no chunk lengths, so a damaged file can
// only be caught by checking every read: each one fails, without moving the cursor, when the
// bytes it needs are not all there, and the failure sticks so a reader may check once after a
// run of fields.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "archive/bytes.h"

namespace ombrel {

class ZcbReader {
public:
    ZcbReader(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

    bool U8(uint8_t& value) {
        if (!Need(1)) return false;
        value = data_[position_++];
        return true;
    }
    bool U16(uint16_t& value) {
        if (!Need(2)) return false;
        value = ReadU16LE(data_ + position_);
        position_ += 2;
        return true;
    }
    bool U32(uint32_t& value) {
        if (!Need(4)) return false;
        value = ReadU32LE(data_ + position_);
        position_ += 4;
        return true;
    }
    // Ids are stored unsigned and held signed; the bits are kept as they are.
    bool I32(int32_t& value) {
        uint32_t bits;
        if (!U32(bits)) return false;
        value = static_cast<int32_t>(bits);
        return true;
    }
    bool F32(float& value) {
        uint32_t bits;
        if (!U32(bits)) return false;
        std::memcpy(&value, &bits, sizeof value);
        return true;
    }
    bool F32s(float* values, size_t count) {
        for (size_t i = 0; i < count; ++i)
            if (!F32(values[i])) return false;
        return true;
    }
    // Text up to and including its zero byte; a string whose zero byte is missing runs past
    // the end.
    bool String(std::string& value) {
        if (failed_ || position_ >= size_) return Fail();
        const void* zero = std::memchr(data_ + position_, 0, size_ - position_);
        if (!zero) return Fail();
        const size_t length = size_t(static_cast<const uint8_t*>(zero) - (data_ + position_));
        value.assign(reinterpret_cast<const char*>(data_ + position_), length);
        position_ += length + 1;
        return true;
    }
    bool Skip(size_t count) {
        if (!Need(count)) return false;
        position_ += count;
        return true;
    }

    bool AtEnd() const { return position_ >= size_; }
    size_t position() const { return position_; }
    size_t remaining() const { return size_ - position_; }
    // A read wanted more bytes than were left.
    bool overrun() const { return failed_; }

private:
    bool Need(size_t count) {
        if (failed_ || count > size_ - position_) return Fail();
        return true;
    }
    bool Fail() {
        failed_ = true;
        return false;
    }

    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
    bool failed_ = false;
};

}  // namespace ombrel
