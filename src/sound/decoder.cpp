#include "sound/decoder.h"

#include <mpg123.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <mutex>

namespace ombrel::sound {
namespace {

// Only needed by libmpg123 releases before 1.27, where it fills shared tables; harmless later.
void InitLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

// A damaged or hostile file can make mpg123_read report success without producing anything;
// after this many empty rounds in a row the file counts as ended, so no caller can spin forever.
constexpr int kMaxIdleReads = 64;

}  // namespace

Mp3Decoder::~Mp3Decoder() {
    if (mh_) mpg123_delete(mh_);
    if (handle_ && callbacks_.close) callbacks_.close(handle_);
}

ssize_t Mp3Decoder::ReadThunk(void* self, void* buffer, size_t bytes) {
    auto* d = static_cast<Mp3Decoder*>(self);
    size_t total = 0;
    // The callbacks count in int; larger requests go in pieces.
    while (total < bytes) {
        const int ask = int(std::min<size_t>(bytes - total, INT_MAX / 2));
        int got = d->callbacks_.read(static_cast<char*>(buffer) + total, ask, d->handle_);
        if (got <= 0) break;
        got = std::min(got, ask);  // a callback that claims more than it was asked for is not believed
        total += size_t(got);
        if (got < ask) break;
    }
    return ssize_t(total);
}

off_t Mp3Decoder::SeekThunk(void* self, off_t offset, int whence) {
    auto* d = static_cast<Mp3Decoder*>(self);
    if (offset < INT_MIN || offset > INT_MAX || whence < 0 || whence > 2) return -1;
    if (d->callbacks_.seek(d->handle_, int(offset), static_cast<signed char>(whence)) != 0) return -1;
    return d->callbacks_.tell(d->handle_);
}

int Mp3Decoder::Open(const FileCallbacks& callbacks, void* handle) {
    callbacks_ = callbacks;
    handle_ = handle;
    if (!handle_) return kErrFileNotFound;

    // An empty file is a load failure, not a format question: nothing could be read at all.
    if (callbacks_.seek(handle_, 0, 2) != 0) return kErrFileBad;
    const int size = callbacks_.tell(handle_);
    if (size <= 0 || callbacks_.seek(handle_, 0, 0) != 0) return kErrFileBad;

    InitLibrary();
    int status = MPG123_OK;
    mh_ = mpg123_new(nullptr, &status);
    if (!mh_) return kErrMemory;
    // Garbage must not print decoder complaints on the console of a film.
    mpg123_param(mh_, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    if (mpg123_replace_reader_handle(mh_, ReadThunk, SeekThunk, nullptr) != MPG123_OK ||
        mpg123_open_handle(mh_, this) != MPG123_OK)
        return kErrFileBad;

    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(mh_, &rate, &channels, &encoding) != MPG123_OK) return kErrFileFormat;
    if (rate <= 0 || rate > 192000 || (channels != 1 && channels != 2)) return kErrFileFormat;
    // The file's own rate and channel count, always as 16-bit: SDL converts to the device.
    mpg123_format_none(mh_);
    if (mpg123_format(mh_, rate, channels, MPG123_ENC_SIGNED_16) != MPG123_OK) return kErrFileFormat;
    rate_ = int(rate);
    channels_ = channels;

    // The file is in memory, so one pass over its frame headers is cheap, and it makes every
    // later seek a jump through the frame index instead of a parse on the audio thread.
    if (mpg123_scan(mh_) == MPG123_OK) {
        const off_t length = mpg123_length(mh_);
        lengthFrames_ = length >= 0 ? int64_t(length) : -1;
    }
    ended_ = false;
    return kErrNone;
}

size_t Mp3Decoder::Read(int16_t* out, size_t maxFrames) {
    if (ended_ || !mh_) return 0;
    const size_t frameBytes = size_t(2 * channels_);
    size_t got = 0;
    int idle = 0;
    while (got < maxFrames) {
        size_t done = 0;
        const int r = mpg123_read(mh_, reinterpret_cast<unsigned char*>(out + got * size_t(channels_)),
                                  (maxFrames - got) * frameBytes, &done);
        got += done / frameBytes;
        if (r == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, encoding = 0;
            // The device stream was set up for one format; a file that changes it mid-way is
            // played up to the change.
            if (mpg123_getformat(mh_, &rate, &channels, &encoding) != MPG123_OK || rate != rate_ ||
                channels != channels_) {
                ended_ = true;
                break;
            }
        } else if (r != MPG123_OK) {
            ended_ = true;  // MPG123_DONE, or an error nothing can recover from
            break;
        }
        idle = done ? 0 : idle + 1;
        if (idle > kMaxIdleReads) {
            ended_ = true;
            break;
        }
    }
    return got;
}

bool Mp3Decoder::SeekFrame(int64_t frame) {
    if (!mh_) return false;
    frame = std::max<int64_t>(frame, 0);
    if (lengthFrames_ >= 0 && frame >= lengthFrames_) {
        ended_ = true;
        return true;
    }
    if (mpg123_seek(mh_, off_t(frame), SEEK_SET) < 0) {
        ended_ = true;
        return false;
    }
    ended_ = false;
    return true;
}

}  // namespace ombrel::sound
