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

/// Decodes an MP3 the way the player does (its decoder, reading through file callbacks) into
/// interleaved 16-bit samples. False when it holds no MPEG audio.
struct DecodedMp3 {
    std::vector<int16_t> samples;
    int rate = 0, channels = 0;
    size_t frames() const { return channels ? samples.size() / size_t(channels) : 0; }
};
bool DecodeMp3(const uint8_t* data, size_t size, DecodedMp3& out);

}  // namespace ombrel::film
