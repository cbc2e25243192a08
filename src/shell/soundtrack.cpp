#include "shell/soundtrack.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "archive/memory_file.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "sound/sound.h"

namespace ombrel::Soundtrack {
namespace {

sound::Stream* g_stream = nullptr;
uint32_t g_startTick = 0;
// Kept apart from the start tick: any 32-bit value is a start tick (a fixed clock starting at
// 0 with a seek to 1 ms gives 0xFFFFFFFF), so none can stand for "not playing".
bool g_playing = false;
bool g_useStreamTime = true;
bool g_silent = false;  // no sound library: the tick counter is the clock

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
    return size > 0 ? int(MemoryFile::Read(buffer, 1, uint32_t(size), File(handle))) : 0;
}
int SeekFile(void* handle, int position, signed char mode) { return MemoryFile::Seek(File(handle), position, mode); }
int TellFile(void* handle) { return MemoryFile::Tell(File(handle)); }

void ShowError(const char* caption) {
    platform::MessageBoxA(nullptr, ErrorText(sound::GetError()), caption, platform::MB_OK | platform::MB_ICONHAND);
}

[[noreturn]] void Exit() {
    std::fflush(nullptr);
    std::exit(1);
}

}  // namespace

sound::FileCallbacks MusicFileCallbacks() { return {OpenFile, CloseFile, ReadFile, SeekFile, TellFile}; }

const char* ErrorText(int code) {
    return code >= 0 && code < int(std::size(kErrorTexts)) ? kErrorTexts[code] : "Unknown error";
}

void InitSilent() {
    g_silent = true;
    g_stream = nullptr;
    g_useStreamTime = false;
}

void Init() {
    g_silent = false;
    g_useStreamTime = true;  // a later film in the same process follows the music again
    if (sound::GetVersion() != 3.5f)
        platform::MessageBoxA(nullptr, "You are using wrong version of FMOD.DLL!", "FMOD Warning!", platform::MB_OK);
    if (!sound::Init(44100, 32, 0)) {
        ShowError("FMOD Error!");
        Exit();
    }
    const sound::FileCallbacks c = MusicFileCallbacks();
    sound::File_SetCallbacks(c.open, c.close, c.read, c.seek, c.tell);
    g_stream = sound::Stream_OpenFile("ombrel.mp3", sound::kLoopOff | sound::k8Bits | sound::kMono, 0);
    if (!g_stream) {
        ShowError("FMOD Load Error!");
        Exit();
    }
}

void Play() {
    if (g_silent) {  // the clock starts here
        g_startTick = platform::GetTickCount();
        g_playing = true;
        return;
    }
    if (sound::Stream_Play(sound::kFree, g_stream) == -1) {
        ShowError("FMOD Playing Error!");
        sound::Close();
        Exit();
    }
    g_startTick = platform::GetTickCount();
    g_playing = true;
}

void Seek(uint32_t ms) {
    if (!g_silent) sound::Stream_SetTime(g_stream, int(ms));
    g_useStreamTime = false;
    g_startTick = platform::GetTickCount() - ms;
}

uint32_t TimeMs() {
    if (!g_playing) return 0;
    if (g_useStreamTime) return uint32_t(sound::Stream_GetTime(g_stream));
    return platform::GetTickCount() - g_startTick;
}

void Stop() {
    g_playing = false;
    if (g_silent) return;  // no sound library was started
    sound::Stream_Close(g_stream);
    g_stream = nullptr;
    sound::Close();
}

}  // namespace ombrel::Soundtrack
