#pragma once
// The stretch of the soundtrack that belongs to a captured span of the film, as a WAV file:
// "ombrel.mp3" decoded by the film's own decoder at the file's rate and channel count, sample
// for sample the part from the span's start to its end. A video of the span then carries frame n
// and the samples from round(n × rate / fps) on together.

#include <cstdint>
#include <string>

namespace ombrel::shell {

struct SampleSpan {
    int64_t first;  // round(startMs × rate / 1000)
    int64_t count;  // up to round(endMs × rate / 1000)
};

/// The samples at `rate` that a span of demo time covers.
SampleSpan SoundtrackSpan(uint32_t startMs, uint32_t endMs, int rate);

/// Decodes "ombrel.mp3" (from the active archive when it holds it, else from disk) and writes
/// the span's samples to `path` as 16-bit PCM WAV; past the end of the music the span is
/// silence. False with `error` set when the music cannot be read or the file not written.
bool WriteSoundtrackWav(const std::string& path, uint32_t startMs, uint32_t endMs, std::string& error);

}  // namespace ombrel::shell
