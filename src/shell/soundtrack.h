#pragma once
// The film's soundtrack and the demo clock it drives. The music is "ombrel.mp3", read through
// MemoryFile (from the data archive when it holds the file, otherwise from disk) and played
// once. The clock follows the music's position, or, after a seek from the command line, the
// tick counter. Failures to start the sound end the process with exit code 1 after a message.

#include <cstdint>

#include "sound/sound.h"

namespace ombrel::Soundtrack {

/// Starts the sound library and opens the stream; called before the window exists.
void Init();
/// Instead of Init, for runs on a fixed frame clock (capture, benchmark): no sound device is
/// opened and the music is not read; the clock follows the platform tick counter alone, from
/// Play on, so nothing it reports comes from the wall clock when the platform clock is a
/// FrameClock.
void InitSilent();
/// Starts the music.
void Play();
/// Moves the music to `ms` and switches the clock to the tick counter.
void Seek(uint32_t ms);
/// The demo time in milliseconds; 0 when not playing. Music shorter than the film does not
/// stop the clock: past its end the stream position keeps counting the silence it plays.
uint32_t TimeMs();
/// Closes the stream and the sound library; the clock reads 0 from then on.
void Stop();

/// The callbacks the music is read through: each a thin adapter over MemoryFile, whose
/// pointer is the handle.
sound::FileCallbacks MusicFileCallbacks();

/// The message shown for a sound library error code.
const char* ErrorText(int code);

}  // namespace ombrel::Soundtrack
