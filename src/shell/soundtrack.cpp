/*
 * Runs the music through the sound library and answers the demo time from one of two clocks: the
 * stream's position, or the tick counter less a start tick. Init or InitSilent comes first, then
 * Play, which starts the time, then an optional Seek, which moves the clock over to ticks. The
 * library pulls the music's bytes through small adapters over MemoryFile. Stop undoes whatever was
 * opened and also runs from the destructor.
 */
#include "shell/soundtrack.h"

#include <iterator>

#include "archive/memory_file.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "sound/sound.h"

namespace ombrel::shell {
namespace {

// Indexed directly by the library's error code, so the order matters: 0 is "No errors", 9 is "File
// not found".
constexpr const char* kErrorTexts[] = {
    "No errors",
    "Cannot call this command after FSOUND_Init.  Call FSOUND_Close first.",
    "This command failed because FSOUND_Init was not called",
    "Error initializing output device.",
    "The output device is already in use and cannot be reused.",
    "Playing the sound failed.",
    "Soundcard does not support the features needed for this soundsystem (16bit stereo output)",
    "Error setting cooperative level for hardware.",
    "Error creating hardware sound buffer.",
    "File not found",
    "Unknown file format",
    "Error loading file",
    "Not enough memory ",
    "The version number of this file format is not supported",
    "An invalid parameter was passed to this function",
    "Tried to use an EAX command on a non EAX enabled channel or output.",
    "Failed to allocate a new channel",
    "Recording not supported on this device",
    "Required Mediaplayer codec is not installed",
};

// The sound library sees the soundtrack's MemoryFile as an opaque handle.
MemoryFile* File(void* handle) { return static_cast<MemoryFile*>(handle); }
void* OpenFile(const char* name) { return MemoryFile::Open(name); }
void CloseFile(void* handle) { MemoryFile::Close(File(handle)); }
int ReadFile(void* buffer, int size, void* handle) {
    // Without the check a size of -1 would become 4294967295 in the unsigned cast.
    return size > 0 ? int(MemoryFile::Read(buffer, 1, uint32_t(size), File(handle))) : 0;
}
int SeekFile(void* handle, int position, signed char mode) { return MemoryFile::Seek(File(handle), position, mode); }
int TellFile(void* handle) { return MemoryFile::Tell(File(handle)); }

}  // namespace

sound::FileCallbacks Soundtrack::MusicFileCallbacks() { return {OpenFile, CloseFile, ReadFile, SeekFile, TellFile}; }

const char* Soundtrack::ErrorText(int code) {
    // The table covers codes 0 to 18; 19 or -1 gives "Unknown error".
    return code >= 0 && code < int(std::size(kErrorTexts)) ? kErrorTexts[code] : "Unknown error";
}

bool Soundtrack::Fail(Failure& failure, const char* caption) {
    return failure.Set(1, caption, ErrorText(sound::GetError()), platform::MB_OK | platform::MB_ICONHAND);
}

void Soundtrack::InitSilent() {
    silent_ = true;
    // The null stream keeps Stop from calling the library.
    stream_ = nullptr;
    useStreamTime_ = false;
}

bool Soundtrack::Init(Failure& failure) {
    silent_ = false;
    useStreamTime_ = true;
    // A mismatch only warns, and start-up goes on.
    if (sound::GetVersion() != 3.5f)
        platform::MessageBoxA(nullptr, "You are using wrong version of FMOD.DLL!", "FMOD Warning!", platform::MB_OK);
    if (!sound::Init(44100, 32, 0)) return Fail(failure, "FMOD Error!");
    // Set before the stream is opened, so Stop closes the library even when that open fails.
    libraryOpen_ = true;
    const sound::FileCallbacks c = MusicFileCallbacks();
    // Must precede Stream_OpenFile, which would otherwise not read through MemoryFile.
    sound::File_SetCallbacks(c.open, c.close, c.read, c.seek, c.tell);
    stream_ = sound::Stream_OpenFile("ombrel.mp3", sound::kLoopOff | sound::k8Bits | sound::kMono, 0);
    if (!stream_) return Fail(failure, "FMOD Load Error!");
    return true;
}

bool Soundtrack::Play(Failure& failure) {
    if (!silent_ && sound::Stream_Play(sound::kFree, stream_) == -1) return Fail(failure, "FMOD Playing Error!");
    // A silent run's clock starts here.
    startTick_ = platform::GetTickCount();
    // Reached only on success: after a failed start TimeMs still gives 0.
    playing_ = true;
    return true;
}

void Soundtrack::Seek(uint32_t ms) {
    if (!silent_ && stream_) sound::Stream_SetTime(stream_, int(ms));
    useStreamTime_ = false;
    // Back-dates the start: at tick 5000 a seek to 2000 stores 3000, so TimeMs gives 2000 now and
    // 2500 at tick 5500. Play overwrites the start tick, so a seek has to follow it.
    startTick_ = platform::GetTickCount() - ms;
}

uint32_t Soundtrack::TimeMs() const {
    if (!playing_) return 0;
    if (useStreamTime_) return uint32_t(sound::Stream_GetTime(stream_));
    // Unsigned subtraction stays right across a wrap: start 0xFFFFFFFF and tick 9 give 10.
    return platform::GetTickCount() - startTick_;
}

void Soundtrack::Stop() {
    playing_ = false;
    // The stream goes before the library that owns it, and clearing both members makes a second
    // Stop harmless.
    if (stream_) sound::Stream_Close(stream_);
    stream_ = nullptr;
    if (libraryOpen_) sound::Close();
    libraryOpen_ = false;
}

}  // namespace ombrel::shell
