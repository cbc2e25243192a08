#pragma once
// The film's soundtrack and the demo clock it drives. The music is "ombrel.mp3", read through
// MemoryFile (from the data archive when it holds the file, otherwise from disk) and played
// once. The clock follows the music's position, or, after a seek from the command line, the
// tick counter. A failure to start the sound is handed back (exit code 1 and its message).

#include <cstdint>

#include "shell/failure.h"
#include "sound/sound.h"

namespace ombrel::shell {

class Soundtrack {
public:
    Soundtrack() = default;
    ~Soundtrack() { Stop(); }
    Soundtrack(const Soundtrack&) = delete;
    Soundtrack& operator=(const Soundtrack&) = delete;

    /// Starts the sound library and opens the stream; called before the window exists.
    bool Init(Failure& failure);
    /// Instead of Init, for runs on a fixed frame clock (capture, benchmark): no sound device is
    /// opened and the music is not read; the clock follows the platform tick counter alone,
    /// from Play on, so nothing it reports comes from the wall clock when the platform clock is
    /// a FrameClock.
    void InitSilent();
    /// Starts the music.
    bool Play(Failure& failure);
    /// Moves the music to `ms` and switches the clock to the tick counter.
    void Seek(uint32_t ms);
    /// The demo time in milliseconds; 0 when not playing. Music shorter than the film does not
    /// stop the clock: past its end the stream position keeps counting the silence it plays.
    uint32_t TimeMs() const;
    /// Closes the stream and the sound library; the clock reads 0 from then on.
    void Stop();

    /// The callbacks the music is read through: each a thin adapter over MemoryFile, whose
    /// pointer is the handle.
    static sound::FileCallbacks MusicFileCallbacks();
    /// The message shown for a sound library error code.
    static const char* ErrorText(int code);

private:
    bool Fail(Failure& failure, const char* caption);

    sound::Stream* stream_ = nullptr;
    bool libraryOpen_ = false;
    uint32_t startTick_ = 0;
    // Kept apart from the start tick: any 32-bit value is a start tick (a fixed clock starting
    // at 0 with a seek to 1 ms gives 0xFFFFFFFF), so none can stand for "not playing".
    bool playing_ = false;
    bool useStreamTime_ = true;
    bool silent_ = false;  // no sound library: the tick counter is the clock
};

}  // namespace ombrel::shell
