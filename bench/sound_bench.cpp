// MP3 decoding as the soundtrack does it (libmpg123 reading through the file callbacks from a
// file held in memory) against libmpg123 fed the same bytes directly. The callbacks cost one
// memcpy per read and a frame-index scan at open; the pair shows that stays small.

#include <mpg123.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "ratio_reporter.h"
#include "sound/decoder.h"

namespace ombrel::bench {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low bytes of value first, the little-endian order WAV fields use. Put(out, 44100, 4)
// gives 44 AC 00 00.
void Put(std::ofstream& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(char(value >> (8 * i)));
}

// Ten seconds of stereo music-like signal (a chord with a little noise), encoded by lame once.
const Bytes& Music() {
    // The static initialiser runs on the first call, so both benchmarks decode the same bytes and
    // the encoding stays outside their timed loops.
    static const Bytes music = [] {
        const std::string dir = (std::filesystem::temp_directory_path() / "ombrel-bench-mp3").string();
        std::filesystem::create_directories(dir);
        const std::string wav = dir + "/music.wav", mp3 = dir + "/music.mp3";
        const int rate = 44100, frames = rate * 10;
        {
            // The stream lives in its own block so that it is flushed and closed before lame opens
            // the file.
            std::ofstream out(wav, std::ios::binary);
            out.write("RIFF", 4);
            // The RIFF size leaves out its own 8-byte chunk header: 36 remaining header bytes plus
            // 441 000 frames of 4 bytes make 1 764 036.
            Put(out, 36 + frames * 4, 4);
            out.write("WAVEfmt ", 8);
            Put(out, 16, 4), Put(out, 1, 2), Put(out, 2, 2), Put(out, rate, 4), Put(out, rate * 4, 4);
            Put(out, 4, 2), Put(out, 16, 2);
            out.write("data", 4);
            Put(out, frames * 4, 4);
            uint32_t noise = 1;
            for (int i = 0; i < frames; ++i) {
                const double t = double(i) / rate;
                double v = 0;
                for (double f : {220.0, 277.2, 329.6, 440.0}) v += 0.15 * std::sin(2 * std::numbers::pi * f * t);
                // A fixed seed and 32-bit wraparound make the noise the same on every run.
                noise = noise * 1664525u + 1013904223u;
                // The top 24 bits scale to [0, 1), so the noise stays within ±0.01. With four
                // tones of 0.15 the peak is below 0.61, about 19 988 of 32 767, and the int16_t
                // casts cannot overflow.
                v += 0.02 * (double(noise >> 8) / double(1 << 24) - 0.5);
                Put(out, uint32_t(int16_t(v * 32767)), 2);
                // The right channel is the left one inverted, so the two channels differ.
                Put(out, uint32_t(int16_t(-v * 32767)), 2);
            }
        }
        const std::string command = std::string(OMBREL_LAME) + " --quiet -b 192 " + wav + " " + mp3;
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "sound_bench: lame failed\n");
        std::ifstream in(mp3, std::ios::binary);
        Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::filesystem::remove_all(dir);
        return bytes;
    }();
    return music;
}

// A read cursor over bytes it does not own. Reading and seeking both keep position between 0 and
// the size.
struct Input {
    const Bytes* bytes;
    int position;
};

Input* Of(void* h) { return static_cast<Input*>(h); }

constexpr sound::FileCallbacks kCallbacks = {
    [](const char*) -> void* { return nullptr; },
    [](void*) {},
    [](void* buffer, int size, void* h) {
        Input& in = *Of(h);
        // Clips the request to what is left: at position 90 of 100, a request for 4096 gives 10
        // bytes, and the next gives 0, the end of file.
        const int n = std::max(0, std::min(size, int(in.bytes->size()) - in.position));
        std::memcpy(buffer, in.bytes->data() + in.position, size_t(n));
        in.position += n;
        return n;
    },
    [](void* h, int position, signed char mode) {
        Input& in = *Of(h);
        // Mode 0 counts from the start, 1 from the current position, any other from the end. The
        // sum is 64-bit, so it cannot overflow before the clamp.
        const int64_t base = mode == 0 ? 0 : mode == 1 ? in.position : int64_t(in.bytes->size());
        in.position = int(std::clamp<int64_t>(base + position, 0, int64_t(in.bytes->size())));
        return 0;
    },
    [](void* h) { return Of(h)->position; },
};

// Decoding in the audio callback's unit: one device buffer's worth at a time.
constexpr size_t kChunkFrames = 1024;

void BM_Mp3DecodeThroughCallbacks(benchmark::State& state) {
    const Bytes& music = Music();
    std::vector<int16_t> pcm(kChunkFrames * 2);
    size_t frames = 0;
    for (auto _ : state) {
        // Declared before the decoder, so it is destroyed after it and the handle stays valid
        // throughout.
        Input in{&music, 0};
        sound::Mp3Decoder decoder;
        if (decoder.Open(kCallbacks, &in) != sound::kErrNone) return state.SkipWithError("open failed");
        // Reset on each pass, so the counter reports one decode's length and not the sum over
        // iterations.
        frames = 0;
        while (size_t n = decoder.Read(pcm.data(), kChunkFrames)) frames += n;
        benchmark::DoNotOptimize(pcm.data());
    }
    state.counters["frames"] = double(frames);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(music.size()));
}
BENCHMARK(BM_Mp3DecodeThroughCallbacks)->Unit(benchmark::kMillisecond);

void BM_Mp3DecodeFromMemory(benchmark::State& state) {
    const Bytes& music = Music();
    std::vector<int16_t> pcm(kChunkFrames * 2);
    size_t frames = 0;
    mpg123_init();
    for (auto _ : state) {
        mpg123_handle* mh = mpg123_new(nullptr, nullptr);
        mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
        // Clears all output formats so that only the one added next can come out: 16-bit stereo, 4
        // bytes a frame.
        mpg123_format_none(mh);
        mpg123_format(mh, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
        mpg123_open_feed(mh);
        mpg123_feed(mh, music.data(), music.size());
        frames = 0;
        for (;;) {
            size_t done = 0;
            const int r = mpg123_read(mh, reinterpret_cast<unsigned char*>(pcm.data()), pcm.size() * 2, &done);
            // Counted before the result is checked, since the call that ends the loop may still
            // have delivered bytes.
            frames += done / 4;
            // The whole file was fed at once, so running out of input ends the pass. A new-format
            // result only announces the stream's format, and decoding goes on.
            if (r != MPG123_OK && r != MPG123_NEW_FORMAT) break;
        }
        benchmark::DoNotOptimize(pcm.data());
        mpg123_delete(mh);
    }
    state.counters["frames"] = double(frames);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(music.size()));
}
BENCHMARK(BM_Mp3DecodeFromMemory)->Unit(benchmark::kMillisecond);

// The constant exists for its initialiser, which registers the pair during static initialisation.
const bool kRatios = [] {
    AddRatio({"BM_Mp3DecodeThroughCallbacks", "BM_Mp3DecodeFromMemory", 1.2,
              "MP3 decode through file callbacks / mpg123 fed from memory (10 s stereo)"});
    return true;
}();

}  // namespace
}  // namespace ombrel::bench
