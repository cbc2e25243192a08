/*
 * Blocks are turned into their stored form and back by running them through up to three filters,
 * picked by fields of a 32-bit code. Each filter is a constant global object whose base
 * constructor puts it on a linked list, and the chain functions look their stages up there by id,
 * so they work only after this file's globals are constructed. Each stage writes a new Buffer for
 * the next one to read, and a null Buffer from a stage makes the whole chain fail.
 */
#include "archive/filters.h"

#include <zlib.h>

#include <cstring>

#include "archive/bytes.h"

namespace ombrel {
namespace {

// Zero-initialised before any constructor runs, so registration order is declaration order below.
constinit const QpkFilter* g_firstFilter = nullptr;

class QpkNoneFilter final : public QpkFilter {
public:
    QpkNoneFilter() : QpkFilter("None", "No compression", 0) {}
    Buffer Encode(const uint8_t* in, uint32_t inSize) const override { return Copy(in, inSize); }
    Buffer Decode(const uint8_t* in, uint32_t inSize) const override { return Copy(in, inSize); }

private:
    static Buffer Copy(const uint8_t* in, uint32_t inSize) {
        Buffer out = Buffer::Allocate(inSize);
        // Allocate returns a non-null buffer for size 0, so an empty block counts as success; the
        // copy is skipped because `in` may then be null.
        if (out && inSize) std::memcpy(out.data(), in, inSize);
        return out;
    }
};

class QpkZlibFilter final : public QpkFilter {
public:
    QpkZlibFilter() : QpkFilter("ZLIB", "zlib deflate compression (RFC 1950 stream)", 1) {}

    // Stored form: the unpacked size as 4 little-endian bytes, then one zlib stream.
    Buffer Encode(const uint8_t* in, uint32_t inSize) const override {
        uLongf packedSize = compressBound(inSize);
        Buffer out = Buffer::Allocate(4 + size_t(packedSize));
        if (!out) return {};
        // compress takes packedSize as the room available and overwrites it with the length
        // written, so the final size can be worked out only afterwards.
        if (compress(out.data() + 4, &packedSize, in, inSize) != Z_OK) return {};
        WriteU32LE(out.data(), inSize);
        out.Shrink(4 + size_t(packedSize));
        return out;
    }

    Buffer Decode(const uint8_t* in, uint32_t inSize) const override {
        if (inSize < 4) return {};
        const uint32_t statedSize = ReadU32LE(in);
        const uint64_t streamSize = inSize - 4;
        // Checked before allocating, so a small block cannot claim a huge buffer: 104 stored bytes
        // leave a stream of 100, which may state at most 103200. The 64-bit streamSize keeps the
        // product from overflowing.
        if (statedSize > kMaxUnpackedSize || statedSize > streamSize * kMaxDeflateRatio) return {};
        Buffer out = Buffer::Allocate(statedSize);
        if (!out) return {};
        z_stream stream{};
        if (inflateInit(&stream) != Z_OK) return {};
        stream.next_in = const_cast<Bytef*>(in + 4);
        stream.avail_in = uInt(streamSize);
        stream.next_out = out.data();
        stream.avail_out = statedSize;
        const int result = inflate(&stream, Z_FINISH);
        const size_t produced = stream.total_out;
        inflateEnd(&stream);
        // A stream longer than its stated size is cut there; one that stops early is corrupt.
        const bool complete = result == Z_STREAM_END;
        // Z_BUF_ERROR can mean that either input or output ran out; only a full output buffer
        // shows that the stated size was reached.
        const bool filled = (result == Z_OK || result == Z_BUF_ERROR) && stream.avail_out == 0;
        if (!complete && !filled) return {};
        // A stream that ends properly below its stated size is accepted, and the buffer is cut to
        // what it produced.
        out.Shrink(produced);
        return out;
    }
};

// Output is as long as the input, and a tail shorter than one unit is copied unchanged: 7 bytes in
// 4-byte units give one coded unit and 3 plain bytes.
class QpkDeltaFilter : public QpkFilter {
public:
    QpkDeltaFilter(const char* name, const char* description, uint32_t id, unsigned unitBytes)
        : QpkFilter(name, description, id), unitBytes_(unitBytes) {}

    Buffer Encode(const uint8_t* in, uint32_t inSize) const override {
        Buffer out = Buffer::Allocate(inSize);
        if (out) DeltaEncode(unitBytes_, in, out.data(), inSize);
        return out;
    }
    Buffer Decode(const uint8_t* in, uint32_t inSize) const override {
        Buffer out = Buffer::Allocate(inSize);
        if (out) DeltaDecode(unitBytes_, in, out.data(), inSize);
        return out;
    }

private:
    unsigned unitBytes_;
};

struct QpkDelta8Filter final : QpkDeltaFilter {
    QpkDelta8Filter() : QpkDeltaFilter("Delta8", "8-bit delta encoding", 0x10000, 1) {}
};
struct QpkDelta16Filter final : QpkDeltaFilter {
    QpkDelta16Filter() : QpkDeltaFilter("Delta16", "16-bit delta encoding", 0x20000, 2) {}
};
struct QpkDelta32Filter final : QpkDeltaFilter {
    QpkDelta32Filter() : QpkDeltaFilter("Delta32", "32-bit delta encoding", 0x30000, 4) {}
};

// Construction order fixes the registry order: ZLIB, None, Delta8, Delta32, Delta16.
const QpkDelta16Filter g_delta16;
const QpkDelta32Filter g_delta32;
const QpkDelta8Filter g_delta8;
const QpkNoneFilter g_none;
const QpkZlibFilter g_zlib;

constexpr uint32_t kOuterMask = 0xFF000000u;
constexpr uint32_t kInnerMask = 0x00FF0000u;

// Tries the low 16 bits as an id, then the low byte alone: 0x0101 matches no id, so it falls back
// to 1, zlib.
const QpkFilter* FindMainFilter(uint32_t code) {
    if (const QpkFilter* f = FindFilter(code & 0xFFFFu)) return f;
    return FindFilter(code & 0xFFu);
}

}  // namespace

QpkFilter::QpkFilter(const char* name, const char* description, uint32_t id)
    : next_(g_firstFilter), description_(description), name_(name), id_(id) {
    // next_ already holds the old head from the initialiser list. Nothing unlinks a filter, so
    // each must outlive all lookups.
    g_firstFilter = this;
}

const QpkFilter* FirstFilter() { return g_firstFilter; }

const QpkFilter* FindFilter(uint32_t id) {
    for (const QpkFilter* f = g_firstFilter; f; f = f->next())
        if (f->id() == id) return f;
    return nullptr;
}

// A zero outer or inner field means that stage is absent, but the main stage is always looked up,
// so code 0 is known and selects None.
bool IsKnownFilterCode(uint32_t code) {
    if ((code & kOuterMask) && !FindFilter(code & kOuterMask)) return false;
    if ((code & kInnerMask) && !FindFilter(code & kInnerMask)) return false;
    return FindMainFilter(code) != nullptr;
}

// With code 0x20001 there is no outer stage: the bytes are inflated, then summed as 16-bit units.
Buffer DecodeChain(const uint8_t* stored, uint32_t storedSize, uint32_t code) {
    Buffer outer;
    if (code & kOuterMask) {
        const QpkFilter* f = FindFilter(code & kOuterMask);
        if (!f || !(outer = f->Decode(stored, storedSize))) return {};
        // `stored` now points into `outer`, which must stay alive until the main stage has read
        // it.
        stored = outer.data();
        storedSize = uint32_t(outer.size());
    }
    const QpkFilter* main = FindMainFilter(code);
    if (!main) return {};
    Buffer result = main->Decode(stored, storedSize);
    outer = Buffer();
    if (result && (code & kInnerMask)) {
        const QpkFilter* f = FindFilter(code & kInnerMask);
        if (!f) return {};
        // Decode finishes reading the old block before the move assignment frees it.
        result = f->Decode(result.data(), uint32_t(result.size()));
    }
    return result;
}

Buffer EncodeChain(const uint8_t* data, uint32_t size, uint32_t code) {
    // Passing this check is what lets the lookups below be dereferenced without null tests.
    if (!IsKnownFilterCode(code)) return {};
    Buffer inner;
    if (code & kInnerMask) {
        if (!(inner = FindFilter(code & kInnerMask)->Encode(data, size))) return {};
        data = inner.data();
        size = uint32_t(inner.size());
    }
    Buffer result = FindMainFilter(code)->Encode(data, size);
    inner = Buffer();
    if (result && (code & kOuterMask))
        result = FindFilter(code & kOuterMask)->Encode(result.data(), uint32_t(result.size()));
    return result;
}

}  // namespace ombrel
