#include "sound/decoder.h"

#include <mpg123.h>

#include <algorithm>
#include <climits>
#include <cmath>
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
    // A damaged stretch of any length is searched through for the next good frame instead of
    // ending the stream there; the file is in memory, so the search costs little.
    mpg123_param(mh_, MPG123_RESYNC_LIMIT, -1, 0.0);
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
    FindGaps();
    ended_ = false;
    return kErrNone;
}

void Mp3Decoder::FindGaps() {
    // libmpg123 skips damaged bytes and decodes on from the next good frame, which would bring
    // everything after them early. Where a frame starts past the end of the one before, the
    // bytes between held about that many frames of the stream's average size; they play as
    // silence at the sample where the decoder resumes.
    struct Hole {
        off_t frame;
        int64_t lost;
    };
    std::vector<Hole> holes;
    off_t firstStart = -1, previousEnd = -1;
    int64_t frames = 0;
    for (int failures = 0; failures <= kMaxIdleReads;) {
        const int r = mpg123_framebyframe_next(mh_);
        if (r == MPG123_DONE) break;
        if (r != MPG123_OK && r != MPG123_NEW_FORMAT) {
            ++failures;
            continue;
        }
        failures = 0;
        mpg123_frameinfo info{};
        if (mpg123_info(mh_, &info) != MPG123_OK) break;
        const off_t start = mpg123_framepos(mh_);
        if (firstStart < 0) {
            firstStart = start;
        } else if (start > previousEnd && previousEnd > firstStart) {
            const double averageBytes = double(previousEnd - firstStart) / double(frames);
            const int64_t lost = std::llround(double(start - previousEnd) / averageBytes);
            if (lost > 0) holes.push_back({mpg123_tellframe(mh_), lost});
        }
        previousEnd = start + info.framesize;
        ++frames;
    }
    // The walk leaves the length and the frame index as a scan would.
    const off_t length = mpg123_length(mh_);
    const int64_t samplesPerFrame = mpg123_spf(mh_);
    if (samplesPerFrame > 0) {
        for (const Hole& hole : holes) {
            if (mpg123_seek_frame(mh_, hole.frame, SEEK_SET) < 0) continue;
            gaps_.push_back({int64_t(mpg123_tell(mh_)), hole.lost * samplesPerFrame});
        }
    }
    lengthFrames_ = -1;
    if (length >= 0) {
        lengthFrames_ = int64_t(length);
        for (const Gap& gap : gaps_) lengthFrames_ += gap.silence;
    }
    mpg123_seek(mh_, 0, SEEK_SET);
    nextGap_ = 0;
    pendingSilence_ = 0;
}

size_t Mp3Decoder::Read(int16_t* out, size_t maxFrames) {
    if (ended_ || !mh_) return 0;
    const size_t frameBytes = size_t(2 * channels_);
    size_t got = 0;
    int idle = 0;
    while (got < maxFrames) {
        if (pendingSilence_ > 0) {
            const size_t n = size_t(std::min<int64_t>(pendingSilence_, int64_t(maxFrames - got)));
            std::fill_n(out + got * size_t(channels_), n * size_t(channels_), int16_t(0));
            got += n;
            pendingSilence_ -= int64_t(n);
            continue;
        }
        size_t room = maxFrames - got;
        if (nextGap_ < gaps_.size()) {
            const int64_t position = mpg123_tell(mh_);
            if (position >= gaps_[nextGap_].at) {
                pendingSilence_ = gaps_[nextGap_++].silence;
                continue;
            }
            room = std::min<size_t>(room, size_t(gaps_[nextGap_].at - position));
        }
        size_t done = 0;
        const int r =
            mpg123_read(mh_, reinterpret_cast<unsigned char*>(out + got * size_t(channels_)), room * frameBytes, &done);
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
        } else if (r == MPG123_DONE) {
            ended_ = true;
            break;
        }
        // Any other failure is a frame the library could not decode: it resynchronises on the
        // next read, and one that keeps failing without output ends below.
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
    // The decoder's output leaves the damaged stretches out: `sample` is `frame` less the
    // silence of the gaps before it, or the sample a gap starts at when `frame` falls inside
    // its silence.
    int64_t sample = frame, silence = 0;
    size_t next = 0;
    for (; next < gaps_.size(); ++next) {
        const Gap& gap = gaps_[next];
        if (sample < gap.at) break;
        if (sample < gap.at + gap.silence) {
            silence = gap.at + gap.silence - sample;
            sample = gap.at;
            ++next;
            break;
        }
        sample -= gap.silence;
    }
    if (mpg123_seek(mh_, off_t(sample), SEEK_SET) < 0) {
        ended_ = true;
        return false;
    }
    nextGap_ = next;
    pendingSilence_ = silence;
    ended_ = false;
    return true;
}

}  // namespace ombrel::sound
