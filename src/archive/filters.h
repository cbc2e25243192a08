#pragma once
// The transforms every stored archive block goes through, selected by a 32-bit filter code:
//   bits 24..31  outer stage (no filter uses it: a non-zero value makes the code undecodable)
//   bits  0..15  main stage, always: 0 stored plainly, 1 zlib
//   bits 16..23  inner stage: 0x10000, 0x20000, 0x30000 delta coding of 8-, 16-, 32-bit units
// Decoding runs outer, main, inner; encoding the reverse. Filters register themselves in one
// process-wide list at static construction and hold no state.

#include <cstdint>

#include "archive/buffer.h"

namespace ombrel {

/// Largest entry or directory the archive will unpack. The film's largest file is a few tens
/// of MiB; a stated size above this is a damaged or hostile archive, refused before anything is
/// allocated or inflated.
inline constexpr uint32_t kMaxUnpackedSize = 256u << 20;
/// Deflate cannot expand a byte of input into more than 1032 bytes of output, so no honest
/// block unpacks to more than this many times its stored size.
inline constexpr uint64_t kMaxDeflateRatio = 1032;

class QpkFilter {
public:
    QpkFilter(const char* name, const char* description, uint32_t id);
    QpkFilter(const QpkFilter&) = delete;
    QpkFilter& operator=(const QpkFilter&) = delete;
    virtual ~QpkFilter() = default;

    /// Forward transform into a new buffer; null on failure.
    virtual Buffer Encode(const uint8_t* in, uint32_t inSize) const = 0;
    /// Inverse transform into a new buffer; null on failure.
    virtual Buffer Decode(const uint8_t* in, uint32_t inSize) const = 0;
    /// Accepted for every filter and ignored by all of ours.
    virtual void SetParameter(int32_t) {}

    const QpkFilter* next() const { return next_; }
    const char* description() const { return description_; }
    const char* name() const { return name_; }
    uint32_t id() const { return id_; }

private:
    const QpkFilter* next_;
    const char* description_;
    const char* name_;
    uint32_t id_;
};

/// Head of the registry, newest registration first.
const QpkFilter* FirstFilter();
/// The first registered filter whose id equals `id` exactly, or null.
const QpkFilter* FindFilter(uint32_t id);

/// Undoes the filter code's stages on stored bytes. Never returns the input buffer; null when a
/// stage is not registered or fails.
Buffer DecodeChain(const uint8_t* stored, uint32_t storedSize, uint32_t filterCode);
/// The inverse of DecodeChain, for archive writers.
Buffer EncodeChain(const uint8_t* data, uint32_t size, uint32_t filterCode);
/// True when every stage the code names is registered.
bool IsKnownFilterCode(uint32_t filterCode);

/// Delta kernels on whole k-byte little-endian units plus trailing bytes copied; `out` holds
/// `size` bytes and must not overlap `in`. Exposed for the benchmarks.
void DeltaEncode(unsigned unitBytes, const uint8_t* in, uint8_t* out, size_t size);
void DeltaDecode(unsigned unitBytes, const uint8_t* in, uint8_t* out, size_t size);

}  // namespace ombrel
