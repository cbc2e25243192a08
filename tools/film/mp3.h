#pragma once
// MP3 encoding with LAME: 44.1 kHz joint stereo at 192 kbit/s. The encoder's tag frame is
// written back over its placeholder at the start, so decoders drop the encoder delay and
// padding and every sample lands where it was in the mix.

#include <cstdint>
#include <string>
#include <vector>

namespace ombrel::film {

/// `stereo` is interleaved floats within ±1.
bool EncodeMp3(const std::vector<float>& stereo, std::vector<uint8_t>& mp3, std::string& error);

}  // namespace ombrel::film
