#pragma once
// 16-bit PCM WAV files, for listening to the pipeline's pieces and for the speech recogniser.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ombrel::film {

std::vector<uint8_t> EncodeWav(const int16_t* samples, size_t count, int channels, int rate);
/// Floats in ±1, clipped and rounded to 16 bits.
std::vector<uint8_t> EncodeWav(const std::vector<float>& samples, int channels, int rate);

}  // namespace ombrel::film
