// Delta coding of k-byte little-endian units. Decoding is a running sum, which a plain loop
// does one unit per add with a serial dependency; the SSE2 path takes 16 bytes at a time as an
// in-register prefix sum and carries only one vector add from block to block.

#include <cstring>

#include "archive/filters.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ombrel {
namespace {

template <typename Unit>
Unit LoadLE(const uint8_t* p) {
    Unit v = 0;
    for (size_t i = 0; i < sizeof(Unit); ++i) v = Unit(v | Unit(Unit(p[i]) << (8 * i)));
    return v;
}

template <typename Unit>
void StoreLE(uint8_t* p, Unit v) {
    for (size_t i = 0; i < sizeof(Unit); ++i) p[i] = uint8_t(v >> (8 * i));
}

template <typename Unit>
void EncodeUnits(const uint8_t* in, uint8_t* out, size_t units) {
    Unit previous = 0;
    for (size_t i = 0; i < units; ++i) {
        const Unit value = LoadLE<Unit>(in + i * sizeof(Unit));
        StoreLE<Unit>(out + i * sizeof(Unit), Unit(value - previous));
        previous = value;
    }
}

template <typename Unit>
void DecodeUnitsScalar(const uint8_t* in, uint8_t* out, size_t units, Unit sum) {
    for (size_t i = 0; i < units; ++i) {
        sum = Unit(sum + LoadLE<Unit>(in + i * sizeof(Unit)));
        StoreLE<Unit>(out + i * sizeof(Unit), sum);
    }
}

#if defined(__SSE2__)
// Prefix sum of the lanes of one 16-byte block, and the block's last lane broadcast.
template <unsigned UnitBytes>
inline __m128i PrefixSum(__m128i x);
template <unsigned UnitBytes>
inline __m128i BroadcastLast(__m128i x);

template <>
inline __m128i PrefixSum<1>(__m128i x) {
    x = _mm_add_epi8(x, _mm_slli_si128(x, 1));
    x = _mm_add_epi8(x, _mm_slli_si128(x, 2));
    x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
    return _mm_add_epi8(x, _mm_slli_si128(x, 8));
}
template <>
inline __m128i PrefixSum<2>(__m128i x) {
    x = _mm_add_epi16(x, _mm_slli_si128(x, 2));
    x = _mm_add_epi16(x, _mm_slli_si128(x, 4));
    return _mm_add_epi16(x, _mm_slli_si128(x, 8));
}
template <>
inline __m128i PrefixSum<4>(__m128i x) {
    x = _mm_add_epi32(x, _mm_slli_si128(x, 4));
    return _mm_add_epi32(x, _mm_slli_si128(x, 8));
}
template <>
inline __m128i BroadcastLast<1>(__m128i x) {
    __m128i last = _mm_shuffle_epi32(_mm_shufflehi_epi16(x, 0xFF), 0xFF);  // every word = bytes 14,15
    last = _mm_srli_epi16(last, 8);
    return _mm_or_si128(last, _mm_slli_epi16(last, 8));
}
template <>
inline __m128i BroadcastLast<2>(__m128i x) {
    return _mm_shuffle_epi32(_mm_shufflehi_epi16(x, 0xFF), 0xFF);
}
template <>
inline __m128i BroadcastLast<4>(__m128i x) {
    return _mm_shuffle_epi32(x, 0xFF);
}
template <unsigned UnitBytes>
inline __m128i AddLanes(__m128i a, __m128i b) {
    if constexpr (UnitBytes == 1) return _mm_add_epi8(a, b);
    if constexpr (UnitBytes == 2) return _mm_add_epi16(a, b);
    return _mm_add_epi32(a, b);
}

// Returns the number of bytes done; `carry` ends holding the last output unit in every lane.
template <unsigned UnitBytes>
size_t DecodeBlocks(const uint8_t* in, uint8_t* out, size_t size, __m128i& carry) {
    size_t done = 0;
    for (; done + 32 <= size; done += 32) {
        const __m128i a = PrefixSum<UnitBytes>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done)));
        const __m128i b = PrefixSum<UnitBytes>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done + 16)));
        const __m128i outA = AddLanes<UnitBytes>(a, carry);
        const __m128i carryB = AddLanes<UnitBytes>(carry, BroadcastLast<UnitBytes>(a));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), outA);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done + 16), AddLanes<UnitBytes>(b, carryB));
        carry = AddLanes<UnitBytes>(carryB, BroadcastLast<UnitBytes>(b));
    }
    for (; done + 16 <= size; done += 16) {
        const __m128i a = PrefixSum<UnitBytes>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), AddLanes<UnitBytes>(a, carry));
        carry = AddLanes<UnitBytes>(carry, BroadcastLast<UnitBytes>(a));
    }
    return done;
}
#endif

template <typename Unit>
void DecodeUnits(const uint8_t* in, uint8_t* out, size_t units) {
    size_t done = 0;
    Unit sum = 0;
#if defined(__SSE2__)
    __m128i carry = _mm_setzero_si128();
    done = DecodeBlocks<sizeof(Unit)>(in, out, units * sizeof(Unit), carry);
    if (done) sum = LoadLE<Unit>(out + done - sizeof(Unit));
#endif
    DecodeUnitsScalar<Unit>(in + done, out + done, units - done / sizeof(Unit), sum);
}

using UnitKernel = void (*)(const uint8_t* in, uint8_t* out, size_t units);

// Runs the kernel for the unit size on the whole units, then copies the trailing bytes.
void ForUnits(unsigned unitBytes, const uint8_t* in, uint8_t* out, size_t size, UnitKernel bytes, UnitKernel words,
              UnitKernel dwords) {
    const UnitKernel kernel = unitBytes == 1 ? bytes : unitBytes == 2 ? words : unitBytes == 4 ? dwords : nullptr;
    if (!kernel) return;
    const size_t units = size / unitBytes;
    kernel(in, out, units);
    const size_t whole = units * unitBytes;
    if (size > whole) std::memcpy(out + whole, in + whole, size - whole);
}

}  // namespace

void DeltaEncode(unsigned unitBytes, const uint8_t* in, uint8_t* out, size_t size) {
    ForUnits(unitBytes, in, out, size, EncodeUnits<uint8_t>, EncodeUnits<uint16_t>, EncodeUnits<uint32_t>);
}

void DeltaDecode(unsigned unitBytes, const uint8_t* in, uint8_t* out, size_t size) {
    ForUnits(unitBytes, in, out, size, DecodeUnits<uint8_t>, DecodeUnits<uint16_t>, DecodeUnits<uint32_t>);
}

}  // namespace ombrel
