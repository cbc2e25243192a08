/*
 * Turns a tone into WAV bytes, writes them to the scratch directory, runs the encoder on them
 * through the shell and reads its output back into memory. The callbacks then serve such bytes
 * from a MemoryBytes, which holds the read position and closed flag, so two decoders reading at
 * once need one each.
 */
#include "mp3_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>

namespace ombrel::test {
namespace {

// Low byte first, as WAV wants; a negative sample keeps its two's complement form, so -2 becomes
// FE FF.
void Put16(Bytes& out, int value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

MemoryBytes* Of(void* handle) { return static_cast<MemoryBytes*>(handle); }

}  // namespace

Bytes SineWav(const Tone& tone) {
    const int frames = int(std::lround(tone.seconds * tone.rate));
    const uint32_t dataBytes = uint32_t(frames * tone.channels * 2);
    Bytes out = ToBytes("RIFF");
    // The RIFF size leaves out the first 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for the
    // data header make 36.
    Put32(out, 36 + dataBytes);
    const Bytes wave = ToBytes("WAVEfmt ");
    out.insert(out.end(), wave.begin(), wave.end());
    Put32(out, 16);
    Put16(out, 1);  // PCM
    Put16(out, tone.channels);
    Put32(out, uint32_t(tone.rate));
    Put32(out, uint32_t(tone.rate * tone.channels * 2));
    Put16(out, tone.channels * 2);
    Put16(out, 16);
    const Bytes data = ToBytes("data");
    out.insert(out.end(), data.begin(), data.end());
    Put32(out, dataBytes);
    for (int i = 0; i < frames; ++i) {
        const double v = 0.5 * std::sin(2.0 * std::numbers::pi * tone.frequency * i / tone.rate);
        for (int c = 0; c < tone.channels; ++c) Put16(out, int(std::lround(v * 32767.0)));
    }
    return out;
}

Bytes EncodeMp3(const ScratchDir& dir, const Tone& tone) {
    const std::string wav = dir.Write("tone.wav", SineWav(tone));
    const std::string mp3 = dir.Path("tone.mp3");
    // The rate goes over in kHz, and dividing by 1000.0 keeps the fraction: 22050 becomes
    // 22.050000.
    const std::string command = std::string(OMBREL_LAME) + " --quiet -b 128 --resample " +
                                std::to_string(tone.rate / 1000.0) + " '" + wav + "' '" + mp3 + "'";
    // EXPECT rather than ASSERT, which cannot be used in a function returning a value; after a
    // failure the read below still runs.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(mp3, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(bytes.empty()) << "lame made no file";
    return bytes;
}

sound::FileCallbacks MemoryCallbacks() {
    return {
        [](const char*) -> void* { return nullptr; },
        [](void* h) { Of(h)->closed = true; },
        [](void* buffer, int size, void* h) {
            MemoryBytes& m = *Of(h);
            // Short reads at the end: 100 bytes at position 90 asked for 64 give 10, then 0.
            const int n = std::clamp(int(m.bytes.size()) - m.position, 0, std::max(size, 0));
            std::memcpy(buffer, m.bytes.data() + m.position, size_t(n));
            m.position += n;
            return n;
        },
        [](void* h, int position, signed char mode) {
            MemoryBytes& m = *Of(h);
            const int64_t base = mode == 0 ? 0 : mode == 1 ? m.position : int64_t(m.bytes.size());
            // Summed in 64 bits and clamped, so position stays within the bytes and the read's
            // remainder is never negative.
            m.position = int(std::clamp<int64_t>(base + position, 0, int64_t(m.bytes.size())));
            return 0;
        },
        [](void* h) { return Of(h)->position; },
    };
}

}  // namespace ombrel::test
