#pragma once
// Real MP3 files for the sound tests, made at test time: a sine written as a WAV file and
// encoded by the lame command-line encoder. Also file callbacks over bytes in memory, so the
// decoder can be driven without the archive.

#include <string>

#include "archive/test_files.h"
#include "sound/sound.h"

namespace ombrel::test {

struct Tone {
    double frequency;
    double seconds;
    int rate = 44100;
    int channels = 1;
};

/// 16-bit PCM WAV of a sine at half full scale.
Bytes SineWav(const Tone& tone);
/// The tone encoded by lame in `dir` (128 kbit/s, the tone's own rate); fails the test and
/// returns nothing when lame is missing or fails.
Bytes EncodeMp3(const ScratchDir& dir, const Tone& tone);

/// Callbacks over a MemoryBytes handle; open is never used by the decoder.
struct MemoryBytes {
    Bytes bytes;
    int position = 0;
    bool closed = false;
};
sound::FileCallbacks MemoryCallbacks();

}  // namespace ombrel::test
