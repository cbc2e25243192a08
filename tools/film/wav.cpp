/*
 * Builds a whole WAV file in memory: a 44-byte header, then the samples. The float overload
 * converts to 16 bits and hands over to the integer one, which writes front to back through a
 * pointer that Put and Tag advance.
 */
#include "wav.h"

#include <algorithm>
#include <cmath>

namespace ombrel::film {

namespace {
// Writes the low byte first, as RIFF requires; the caller provides the room.
uint8_t* Put(uint8_t* p, uint32_t x, int bytes) {
    for (int i = 0; i < bytes; ++i) *p++ = uint8_t(x >> (8 * i));
    return p;
}
uint8_t* Tag(uint8_t* p, const char (&tag)[5]) {
    for (int i = 0; i < 4; ++i) *p++ = uint8_t(tag[i]);
    return p;
}
}  // namespace

std::vector<uint8_t> EncodeWav(const int16_t* samples, size_t count, int channels, int rate) {
    // The count covers all channels together, not frames.
    const uint32_t bytes = uint32_t(count * 2);
    std::vector<uint8_t> v(44 + size_t(bytes));
    uint8_t* p = Tag(v.data(), "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36.
    p = Put(p, 36 + bytes, 4);
    p = Tag(p, "WAVE");
    p = Tag(p, "fmt ");
    p = Put(p, 16, 4);
    p = Put(p, 1, 2);  // PCM
    p = Put(p, uint32_t(channels), 2);
    p = Put(p, uint32_t(rate), 4);
    p = Put(p, uint32_t(rate * channels * 2), 4);
    p = Put(p, uint32_t(channels * 2), 2);
    p = Put(p, 16, 2);
    p = Tag(p, "data");
    p = Put(p, bytes, 4);
    for (size_t i = 0; i < count; ++i) p = Put(p, uint16_t(samples[i]), 2);
    return v;
}

std::vector<uint8_t> EncodeWav(const std::vector<float>& samples, int channels, int rate) {
    std::vector<int16_t> pcm(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        // Clamping comes first so that the result fits 16 bits: 1.5 becomes 32767, -1 becomes
        // -32767.
        pcm[i] = int16_t(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
    }
    return EncodeWav(pcm.data(), pcm.size(), channels, rate);
}

}  // namespace ombrel::film
