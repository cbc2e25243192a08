/*
 * Converts a span of demo time to a range of samples, decodes the music from its beginning,
 * discards what lies before the range and writes the rest in chunks behind a 44-byte header. The
 * sizes in the header come from the span and not from what was decoded, so the writing loop has to
 * deliver exactly that many frames, whatever the music's length.
 */
#include "shell/soundtrack_wav.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "archive/memory_file.h"
#include "shell/soundtrack.h"
#include "sound/decoder.h"

namespace ombrel::shell {
namespace {

// Low byte first on any host: 0x1234 is stored as 34 12.
void Put16(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}
void Put32(uint8_t* at, uint32_t value) {
    Put16(at, value);
    Put16(at + 2, value >> 16);
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

SampleSpan SoundtrackSpan(uint32_t startMs, uint32_t endMs, int rate) {
    // Doubling keeps the rounding in integers: 5 ms at 44100 is 220.5 samples, and (441000 + 1000)
    // / 2000 gives 221.
    const auto at = [rate](uint32_t ms) { return (int64_t(ms) * rate * 2 + 1000) / 2000; };  // halves up
    const int64_t first = at(startMs);
    // Subtracting rounded ends, rather than rounding the length, lets adjoining spans meet without
    // a gap or overlap. An end before the start counts as 0.
    return {first, std::max<int64_t>(at(endMs) - first, 0)};
}

bool WriteSoundtrackWav(const std::string& path, uint32_t startMs, uint32_t endMs, std::string& error) {
    MemoryFile* music = MemoryFile::Open("ombrel.mp3");
    if (!music) {
        error = "cannot read ombrel.mp3";
        return false;
    }
    sound::Mp3Decoder decoder;
    // Open takes over `music` even when it fails, so no return below closes it.
    if (decoder.Open(Soundtrack::MusicFileCallbacks(), music) != sound::kErrNone) {
        error = "cannot decode ombrel.mp3";
        return false;
    }
    const int rate = decoder.rate(), channels = decoder.channels();
    const SampleSpan span = SoundtrackSpan(startMs, endMs, rate);
    const uint64_t dataBytes = uint64_t(span.count) * uint64_t(channels) * 2;
    // The RIFF size field has 32 bits and counts 36 header bytes besides the samples; 44100 Hz
    // stereo reaches the limit after about 6 hours 45 minutes.
    if (dataBytes > 0xFFFFFFFFull - 36) {
        error = "the span's sound does not fit a WAV file";
        return false;
    }
    // Cleared so that `failed` does not quote a stale reason.
    errno = 0;
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(path.c_str(), "wb"));
    const auto failed = [&] {
        error = "cannot write " + path + (errno ? std::string(": ") + std::strerror(errno) : std::string());
        return false;
    };
    if (!out) return failed();
    // Fixed fields are filled in here: a 16-byte format chunk, PCM as format 1, 16 bits a sample.
    // The zeros left are sizes and rates set below.
    uint8_t header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16,  0,   0, 0, 1, 0,
                          0,   0,   0,   0,   0, 0, 0, 0, 0,   0,   0,   0,   16,  0,   'd', 'a', 't', 'a', 0, 0, 0, 0};
    Put32(header + 4, uint32_t(36 + dataBytes));
    Put16(header + 22, uint32_t(channels));
    Put32(header + 24, uint32_t(rate));
    Put32(header + 28, uint32_t(rate * channels * 2));
    Put16(header + 32, uint32_t(channels * 2));
    Put32(header + 40, uint32_t(dataBytes));
    if (std::fwrite(header, 1, sizeof header, out.get()) != sizeof header) return failed();

    constexpr size_t kChunkFrames = 4096;
    std::vector<int16_t> chunk(kChunkFrames * size_t(channels));
    // Decoded from the start rather than sought: after a seek the synthesis filter starts
    // cold and the first frames come out a least significant bit apart, and a span's sound
    // must be the very samples the whole film's capture holds there.
    for (int64_t skip = span.first; skip > 0 && !decoder.ended();) {
        // Capped at `skip`, so the last read stops exactly at the span's first sample.
        const size_t got = decoder.Read(chunk.data(), size_t(std::min<int64_t>(skip, int64_t(kChunkFrames))));
        if (got == 0) break;
        skip -= int64_t(got);
    }
    for (int64_t left = span.count; left > 0;) {
        const size_t want = size_t(std::min<int64_t>(left, int64_t(kChunkFrames)));
        // After a short read the chunk's tail still holds older samples, hence the zeroing.
        const size_t got = decoder.ended() ? 0 : decoder.Read(chunk.data(), want);
        // Music shorter than the span: the rest is the silence the player would play.
        std::fill(chunk.begin() + std::ptrdiff_t(got * size_t(channels)),
                  chunk.begin() + std::ptrdiff_t(want * size_t(channels)), int16_t(0));
        static_assert(std::endian::native == std::endian::little, "WAV samples are little-endian");
        if (std::fwrite(chunk.data(), size_t(channels) * 2, want, out.get()) != want) return failed();
        // Counts frames written, not decoded, which also ends the loop once the music is over.
        left -= int64_t(want);
    }
    // Buffered data may fail to reach the disk only at the close, so its result is checked;
    // `release` prevents a second close.
    if (std::fclose(out.release()) != 0) return failed();
    return true;
}

}  // namespace ombrel::shell
