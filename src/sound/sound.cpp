#include "sound/sound.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "sound/decoder.h"

namespace ombrel::sound {

// Everything the audio thread and the main thread share about one stream is atomic: the main
// thread posts seeks, the audio thread publishes how many device frames it has handed out and
// when. Neither ever waits for the other, except Stream_Close waiting out a callback in flight.
struct Stream {
    Mp3Decoder decoder;
    SDL_AudioStream* convert = nullptr;  // file format -> device format
    int channel = -1;

    // Main -> audio: the latest seek, (generation << 32) | milliseconds. Generation 0 is "none".
    std::atomic<uint64_t> seekRequest{0};
    uint32_t seekGeneration = 0;  // main thread
    uint32_t seekApplied = 0;     // audio thread

    // Audio -> main, under a sequence lock: the position restarts at baseMs after each seek and
    // advances by the device frames handed out since, the last batch at stampNs.
    std::atomic<uint32_t> sequence{0};
    std::atomic<int64_t> baseMs{0};
    std::atomic<int64_t> frames{0};
    std::atomic<int64_t> stampNs{0};
    std::atomic<uint32_t> appliedGeneration{0};

    // Main thread: what Stream_GetTime said last, so it never goes back between seeks.
    int64_t lastReportedMs = 0;
    uint32_t lastReportedGeneration = 0;

    ~Stream() {
        if (convert) SDL_FreeAudioStream(convert);
    }
};

namespace {

void* DiskOpen(const char* name) { return name ? std::fopen(name, "rb") : nullptr; }
void DiskClose(void* handle) { std::fclose(static_cast<std::FILE*>(handle)); }
int DiskRead(void* buffer, int size, void* handle) {
    return size > 0 ? int(std::fread(buffer, 1, size_t(size), static_cast<std::FILE*>(handle))) : 0;
}
int DiskSeek(void* handle, int position, signed char mode) {
    static const int kOrigins[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (mode < 0 || mode > 2) return 1;
    return std::fseek(static_cast<std::FILE*>(handle), position, kOrigins[int(mode)]) == 0 ? 0 : 1;
}
int DiskTell(void* handle) {
    const long position = std::ftell(static_cast<std::FILE*>(handle));
    return position >= 0 && position <= INT_MAX ? int(position) : -1;
}
constexpr FileCallbacks kDiskCallbacks = {DiskOpen, DiskClose, DiskRead, DiskSeek, DiskTell};

// Device buffers of about 20 ms (1024 frames at 44.1 kHz). SDL2 wants a power of two: other
// sizes are rebuffered, and its dummy driver then paces the callbacks to the rounded size and
// runs 14% slow.
int BufferFrames(int rate) {
    int frames = 64;
    while (frames * 2 <= rate / 40) frames *= 2;
    return frames;
}
// The most a stream decodes at once; at the lowest MPEG rate against the highest device rate
// a few of these still cover a device buffer.
constexpr size_t kDecodeFrames = 4096;
constexpr int kMaxDecodesPerCallback = 16;

struct Library {
    bool initialised = false;
    SDL_AudioDeviceID device = 0;
    int deviceRate = 0;
    int deviceChannels = 0;
    int bufferFrames = 0;
    std::unique_ptr<std::atomic<Stream*>[]> slots;
    int slotCount = 0;
    std::vector<Stream*> streams;  // every open stream, main thread
    // Odd while the audio callback runs: how Stream_Close knows a stream is no longer in use.
    std::atomic<uint64_t> callbacks{0};
    // Audio thread scratch, sized at Init so the callback never allocates.
    std::vector<int16_t> decoded;
    std::vector<float> converted;
    FileCallbacks files = kDiskCallbacks;
    int error = kErrNone;
    float version = 0.0f;
};

Library g;

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool Fail(int code) {
    g.error = code;
    return false;
}

bool Known(const Stream* stream) {
    return stream && std::find(g.streams.begin(), g.streams.end(), stream) != g.streams.end();
}

void Render(Stream& s, float* out, int frames, int64_t now) {
    const uint64_t request = s.seekRequest.load(std::memory_order_acquire);
    const uint32_t generation = uint32_t(request >> 32);
    const bool seeked = generation != s.seekApplied;
    const int64_t seekMs = int64_t(uint32_t(request));
    if (seeked) {
        s.decoder.SeekFrame(seekMs * s.decoder.rate() / 1000);
        SDL_AudioStreamClear(s.convert);
        s.seekApplied = generation;
    }

    const int samples = frames * g.deviceChannels;
    const int wanted = samples * int(sizeof(float));
    for (int round = 0; round < kMaxDecodesPerCallback && SDL_AudioStreamAvailable(s.convert) < wanted; ++round) {
        if (s.decoder.ended()) break;
        const size_t n = s.decoder.Read(g.decoded.data(), kDecodeFrames);
        if (n) SDL_AudioStreamPut(s.convert, g.decoded.data(), int(n * size_t(s.decoder.channels()) * sizeof(int16_t)));
        if (s.decoder.ended()) {
            // SDL2's resampler keeps up to 512 input frames of look-ahead, and its flush does not
            // always let them go: silence behind the last frame pushes them out.
            std::fill(g.decoded.begin(), g.decoded.end(), int16_t(0));
            SDL_AudioStreamPut(s.convert, g.decoded.data(), int(g.decoded.size() * sizeof(int16_t)));
            SDL_AudioStreamFlush(s.convert);
        }
    }
    const int got = std::max(0, SDL_AudioStreamGet(s.convert, g.converted.data(), wanted));
    const int gotSamples = got / int(sizeof(float));
    for (int i = 0; i < gotSamples; ++i) out[i] += g.converted[size_t(i)];

    // A short or empty batch still plays for the whole buffer: the channel runs on in silence,
    // so the position keeps real time after the end of the file.
    const uint32_t sequence = s.sequence.load(std::memory_order_relaxed);
    s.sequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    if (seeked) {
        s.baseMs.store(seekMs, std::memory_order_relaxed);
        s.frames.store(0, std::memory_order_relaxed);
        s.appliedGeneration.store(generation, std::memory_order_relaxed);
    }
    s.frames.store(s.frames.load(std::memory_order_relaxed) + frames, std::memory_order_relaxed);
    s.stampNs.store(now, std::memory_order_relaxed);
    s.sequence.store(sequence + 2, std::memory_order_release);
}

void Mix(void*, Uint8* bytes, int length) {
    g.callbacks.fetch_add(1);
    const int64_t now = NowNs();
    std::memset(bytes, 0, size_t(length));
    auto* out = reinterpret_cast<float*>(bytes);
    const int frames = length / int(sizeof(float)) / g.deviceChannels;
    for (int i = 0; i < g.slotCount; ++i)
        if (Stream* s = g.slots[size_t(i)].load()) Render(*s, out, frames, now);
    g.callbacks.fetch_add(1);
}

// After a stream has left its slot, at most the callback already running can still hold it.
void WaitForCallback() {
    const uint64_t count = g.callbacks.load();
    if (count & 1)
        while (g.callbacks.load() == count) std::this_thread::yield();
}

void Destroy(Stream* s) {
    if (s->channel >= 0) {
        g.slots[size_t(s->channel)].store(nullptr);
        WaitForCallback();
    }
    g.streams.erase(std::remove(g.streams.begin(), g.streams.end(), s), g.streams.end());
    delete s;
}

}  // namespace

float GetVersion() { return g.version != 0.0f ? g.version : 3.5f; }

void SetVersionForTesting(float version) { g.version = version; }

int GetError() { return g.error; }

bool Init(int mixRate, int channels, unsigned) {
    g.error = kErrNone;
    if (g.initialised) return Fail(kErrBusy);
    if (mixRate < 4000 || mixRate > 192000 || channels < 1 || channels > 4096) return Fail(kErrInvalidParam);
    // A process may end while the device still plays (an error exit after Init): the audio
    // thread has to stop before the library's state is destroyed under it.
    static const bool closeAtExit = std::atexit([] { Close(); }) == 0;
    (void)closeAtExit;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return Fail(kErrInit);

    SDL_AudioSpec want{};
    want.freq = mixRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = Uint16(BufferFrames(mixRate));
    want.callback = Mix;
    SDL_AudioSpec have{};
    g.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                   SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (g.device == 0 || have.channels == 0 || have.freq <= 0 || have.samples == 0) {
        if (g.device) SDL_CloseAudioDevice(g.device);
        g.device = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return Fail(kErrInit);
    }
    g.deviceRate = have.freq;
    g.deviceChannels = have.channels;
    g.bufferFrames = have.samples;
    g.slots.reset(new (std::nothrow) std::atomic<Stream*>[size_t(channels)]);
    g.slotCount = g.slots ? channels : 0;
    g.decoded.assign(kDecodeFrames * 2, 0);
    g.converted.assign(size_t(have.samples) * have.channels, 0.0f);
    g.initialised = true;
    if (!g.slots) {
        Close();
        return Fail(kErrMemory);
    }
    SDL_PauseAudioDevice(g.device, 0);
    return true;
}

void File_SetCallbacks(OpenCallback open, CloseCallback close, ReadCallback read, SeekCallback seek,
                       TellCallback tell) {
    if (open && close && read && seek && tell)
        g.files = {open, close, read, seek, tell};
    else
        g.files = kDiskCallbacks;
}

Stream* Stream_OpenFile(const char* name, unsigned, int) {
    g.error = kErrNone;
    if (!g.initialised) return Fail(kErrUninitialized), nullptr;
    if (!name) return Fail(kErrInvalidParam), nullptr;
    void* handle = g.files.open(name);
    if (!handle) return Fail(kErrFileNotFound), nullptr;
    std::unique_ptr<Stream> s(new (std::nothrow) Stream);
    if (!s) {
        g.files.close(handle);
        return Fail(kErrMemory), nullptr;
    }
    if (const int code = s->decoder.Open(g.files, handle); code != kErrNone) return Fail(code), nullptr;
    s->convert = SDL_NewAudioStream(AUDIO_S16SYS, Uint8(s->decoder.channels()), s->decoder.rate(), AUDIO_F32SYS,
                                    Uint8(g.deviceChannels), g.deviceRate);
    if (!s->convert) return Fail(kErrMemory), nullptr;
    g.streams.push_back(s.get());
    return s.release();
}

int Stream_Play(int channel, Stream* stream) {
    g.error = kErrNone;
    if (!g.initialised) return Fail(kErrUninitialized), -1;
    if (!Known(stream)) return Fail(kErrInvalidParam), -1;
    if (stream->channel >= 0) return stream->channel;
    if (channel == kFree) {
        for (int i = 0; i < g.slotCount && channel == kFree; ++i)
            if (!g.slots[size_t(i)].load()) channel = i;
        if (channel == kFree) return Fail(kErrChannelAlloc), -1;
    } else if (channel < 0 || channel >= g.slotCount) {
        return Fail(kErrInvalidParam), -1;
    } else if (g.slots[size_t(channel)].load()) {
        return Fail(kErrChannelAlloc), -1;
    }
    stream->channel = channel;
    g.slots[size_t(channel)].store(stream);
    return channel;
}

bool Stream_SetTime(Stream* stream, int ms) {
    g.error = kErrNone;
    if (!Known(stream) || ms < 0) return Fail(kErrInvalidParam);
    if (++stream->seekGeneration == 0) stream->seekGeneration = 1;
    stream->seekRequest.store((uint64_t(stream->seekGeneration) << 32) | uint32_t(ms), std::memory_order_release);
    return true;
}

int Stream_GetTime(Stream* stream) {
    g.error = kErrNone;
    if (!Known(stream)) return Fail(kErrInvalidParam), -1;
    const int64_t now = NowNs();
    const uint64_t request = stream->seekRequest.load(std::memory_order_relaxed);
    const uint32_t generation = uint32_t(request >> 32);

    int64_t baseMs, frames, stampNs;
    uint32_t applied, before, after;
    do {
        before = stream->sequence.load(std::memory_order_acquire);
        baseMs = stream->baseMs.load(std::memory_order_relaxed);
        frames = stream->frames.load(std::memory_order_relaxed);
        stampNs = stream->stampNs.load(std::memory_order_relaxed);
        applied = stream->appliedGeneration.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        after = stream->sequence.load(std::memory_order_relaxed);
    } while ((before & 1) || before != after);

    int64_t ms;
    if (applied != generation) {
        ms = int64_t(uint32_t(request));  // the audio thread has not reached the seek yet
    } else if (frames == 0) {
        ms = baseMs;
    } else {
        // The device is playing the oldest of its buffered frames: the last batch began to be
        // heard when it was asked for, and has advanced with the clock since.
        const double elapsed = double(std::max<int64_t>(0, now - stampNs)) * 1e-9;
        double heard = double(frames - g.bufferFrames) + elapsed * g.deviceRate;
        heard = std::clamp(heard, 0.0, double(frames));
        ms = baseMs + int64_t(heard * 1000.0 / g.deviceRate);
    }
    if (generation == stream->lastReportedGeneration) ms = std::max(ms, stream->lastReportedMs);
    stream->lastReportedMs = ms;
    stream->lastReportedGeneration = generation;
    return int(std::min<int64_t>(ms, INT_MAX));
}

bool Stream_Close(Stream* stream) {
    g.error = kErrNone;
    if (!Known(stream)) return Fail(kErrInvalidParam);
    Destroy(stream);
    return true;
}

void Close() {
    if (!g.initialised) return;
    while (!g.streams.empty()) Destroy(g.streams.back());
    SDL_CloseAudioDevice(g.device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g.device = 0;
    g.slots.reset();
    g.slotCount = 0;
    g.initialised = false;
}

}  // namespace ombrel::sound
