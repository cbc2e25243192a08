#pragma once
// The sound library the soundtrack player talks to: a stream layer in the shape of the 3.5 API
// the film was written against (initialise, file callbacks, stream a file, play, set and get
// the position, close, last error), built on libmpg123 and SDL2 audio.
//
// Every call is made from one thread (the main thread). Decoding runs on SDL's audio thread and
// reads the file only through the callbacks; the audio thread never waits for the main thread.
// Failures are reported by return value, with the reason left for GetError().

#include <cstdint>

namespace ombrel::sound {

/// Error codes; the numbers are the ones the player's error-text table is keyed to.
enum Error : int {
    kErrNone = 0,
    kErrBusy = 1,           // called after Init where only allowed before it
    kErrUninitialized = 2,  // Init was not called
    kErrInit = 3,           // no usable output device
    kErrAllocated = 4,      // output device already in use
    kErrPlay = 5,           // playing failed
    kErrOutputFormat = 6,   // device lacks the needed output format
    kErrCooperativeLevel = 7,
    kErrCreateBuffer = 8,
    kErrFileNotFound = 9,  // the open callback gave no handle
    kErrFileFormat = 10,   // no MPEG audio frame found
    kErrFileBad = 11,      // the file could not be read (empty, unreadable)
    kErrMemory = 12,
    kErrVersion = 13,
    kErrInvalidParam = 14,
    kErrNoEax = 15,
    kErrChannelAlloc = 16,  // every channel is busy
    kErrRecord = 17,
    kErrMediaPlayer = 18,
};

/// Stream mode bits. Streams always play at the file's own rate and channel count; the sample
/// format bits describe the source the film was mastered for and do not lower output quality.
inline constexpr unsigned kLoopOff = 0x01;
inline constexpr unsigned k8Bits = 0x08;
inline constexpr unsigned kMono = 0x20;

/// Channel argument of Stream_Play: any free channel.
inline constexpr int kFree = -1;

/// The file callbacks every file access goes through. A handle is whatever open returns; null
/// means the file does not exist. seek modes: 0 from the start, 1 from the position, 2 from
/// the end; seek returns 0 on success.
using OpenCallback = void* (*)(const char* name);
using CloseCallback = void (*)(void* handle);
using ReadCallback = int (*)(void* buffer, int size, void* handle);
using SeekCallback = int (*)(void* handle, int position, signed char mode);
using TellCallback = int (*)(void* handle);

struct FileCallbacks {
    OpenCallback open;
    CloseCallback close;
    ReadCallback read;
    SeekCallback seek;
    TellCallback tell;
};

struct Stream;

/// The API level implemented: 3.5.
float GetVersion();

/// Opens the output device at `mixRate` Hz with `channels` playback channels (streams that
/// can play at once). False with kErrInit when SDL finds no usable device; SDL_AUDIODRIVER=dummy
/// plays silently in real time.
bool Init(int mixRate, int channels, unsigned flags);

/// Routes later file accesses through the callbacks; any null callback restores the built-in
/// ones (plain files on disk). Streams already open keep the callbacks they were opened with.
void File_SetCallbacks(OpenCallback open, CloseCallback close, ReadCallback read, SeekCallback seek, TellCallback tell);

/// Opens `name` through the open callback and reads its first frame; null on failure.
/// `length` is accepted for the familiar shape and ignored.
Stream* Stream_OpenFile(const char* name, unsigned mode, int length);

/// Starts the stream on `channel` (kFree: the first free one) at once. Returns the channel, or
/// -1 on failure. Playing a stream that already plays returns its channel.
int Stream_Play(int channel, Stream* stream);

/// Moves playback to `ms`. A position past the end of the file plays silence from there.
bool Stream_SetTime(Stream* stream, int ms);

/// The position of the sample being heard, in milliseconds; never goes backwards except across
/// a Stream_SetTime. Once the file has played to its end the channel keeps playing silence and
/// the position keeps advancing in real time. -1 for an unknown stream.
int Stream_GetTime(Stream* stream);

/// Stops the stream and frees it; the file is closed through the close callback.
bool Stream_Close(Stream* stream);

/// Closes every stream and the output device.
void Close();

/// The code of the last call's failure, kErrNone after a call that succeeded.
int GetError();

/// For tests of the version check: the value GetVersion reports (0 restores the real one).
void SetVersionForTesting(float version);

}  // namespace ombrel::sound
