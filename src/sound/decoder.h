#pragma once
// MP3 decoding through the file callbacks: libmpg123 with its reader replaced, so the bytes come
// only from read/seek/tell on the caller's handle. The stream layer runs one of these on the
// audio thread; tests, the benchmark and the fuzzer drive it directly.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sound/sound.h"

struct mpg123_handle_struct;

namespace ombrel::sound {

class Mp3Decoder {
public:
    Mp3Decoder() = default;
    Mp3Decoder(const Mp3Decoder&) = delete;
    Mp3Decoder& operator=(const Mp3Decoder&) = delete;
    ~Mp3Decoder();  // closes the handle through the close callback

    /// Takes ownership of `handle` (even on failure) and finds the first frame. kErrNone, or
    /// kErrFileBad (empty or unreadable), kErrFileFormat (no MPEG audio), kErrMemory.
    int Open(const FileCallbacks& callbacks, void* handle);

    int rate() const { return rate_; }
    int channels() const { return channels_; }
    /// Frames in the whole file (scanned at open, damaged stretches counted as the silence they
    /// play as), or -1 when unknown.
    int64_t lengthFrames() const { return lengthFrames_; }
    bool ended() const { return ended_; }

    /// Decodes up to `maxFrames` interleaved 16-bit frames; fewer only at the end of the file,
    /// after which it returns 0. Damaged bytes are skipped and the MPEG frames they held play as
    /// silence, so what follows keeps its time; a format change mid-file ends the stream.
    size_t Read(int16_t* out, size_t maxFrames);

    /// Moves to `frame` (clamped to the file); past the end the stream reads as ended.
    bool SeekFrame(int64_t frame);

private:
    // A damaged stretch: decoder output sample `at` is where it lies, `silence` the frames the
    // MPEG frames lost in it would have played.
    struct Gap {
        int64_t at;
        int64_t silence;
    };
    void FindGaps();

    static ssize_t ReadThunk(void* self, void* buffer, size_t bytes);
    static off_t SeekThunk(void* self, off_t offset, int whence);

    FileCallbacks callbacks_{};
    void* handle_ = nullptr;
    mpg123_handle_struct* mh_ = nullptr;
    int rate_ = 0;
    int channels_ = 0;
    int64_t lengthFrames_ = -1;
    bool ended_ = true;
    std::vector<Gap> gaps_;  // in file order
    size_t nextGap_ = 0;
    int64_t pendingSilence_ = 0;
};

}  // namespace ombrel::sound
