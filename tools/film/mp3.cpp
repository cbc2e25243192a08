/*
 * Encodes a stereo mix to MP3 in memory and decodes MP3 bytes back to samples. The encoder is fed
 * in chunks, then flushed, then asked for its tag frame, which replaces the start of the output;
 * that order is fixed, since the tag describes the finished stream. Decoding presents the bytes as
 * a file to the decoder through callbacks.
 */
#include "mp3.h"

#include <lame/lame.h>

#include <algorithm>
#include <cstring>

#include "archive/memory_file.h"
#include "narration.h"
#include "sound/decoder.h"

namespace ombrel::film {

bool EncodeMp3(const std::vector<float>& stereo, std::vector<uint8_t>& mp3, std::string& error) {
    lame_t gf = lame_init();
    if (!gf) return error = "LAME does not start", false;
    lame_set_in_samplerate(gf, kMixRate);
    lame_set_out_samplerate(gf, kMixRate);
    lame_set_num_channels(gf, 2);
    lame_set_mode(gf, JOINT_STEREO);
    lame_set_quality(gf, 2);
    lame_set_VBR(gf, vbr_off);
    lame_set_brate(gf, 192);
    // Makes LAME emit a placeholder frame first, which the copy at the end overwrites; without it
    // that copy would destroy audio.
    lame_set_bWriteVbrTag(gf, 1);
    if (lame_init_params(gf) < 0) {
        lame_close(gf);
        return error = "LAME refuses its settings", false;
    }
    mp3.clear();
    constexpr int kChunk = 8192;
    // LAME's worst case for one call: 1.25 bytes per sample frame plus 7200, here 17440. The flush
    // below reuses the buffer.
    std::vector<uint8_t> out(size_t(kChunk) * 5 / 4 + 7200);
    const size_t frames = stereo.size() / 2;
    for (size_t at = 0; at < frames; at += kChunk) {
        const int n = int(std::min<size_t>(kChunk, frames - at));
        const int k = lame_encode_buffer_interleaved_ieee_float(gf, stereo.data() + at * 2, n, out.data(), int(out.size()));
        if (k < 0) {
            lame_close(gf);
            return error = "LAME failed to encode (" + std::to_string(k) + ")", false;
        }
        mp3.insert(mp3.end(), out.begin(), out.begin() + k);
    }
    const int k = lame_encode_flush(gf, out.data(), int(out.size()));
    if (k < 0) {
        lame_close(gf);
        return error = "LAME failed to finish", false;
    }
    mp3.insert(mp3.end(), out.begin(), out.begin() + k);
    uint8_t tag[2880];
    const size_t tagSize = lame_get_lametag_frame(gf, tag, sizeof tag);
    lame_close(gf);
    // The second test keeps the copy inside the encoded data.
    if (tagSize == 0 || tagSize > mp3.size()) return error = "LAME gave no tag frame", false;
    std::memcpy(mp3.data(), tag, tagSize);
    return true;
}

bool DecodeMp3(const uint8_t* data, size_t size, DecodedMp3& out) {
    auto* file = new MemoryFile;
    file->data = Buffer::Allocate(size);
    if (!file->data) return delete file, false;
    std::copy(data, data + size, file->data.begin());
    file->size = int32_t(size);
    sound::FileCallbacks callbacks{};
    // Once the file is handed over, this function does not delete it itself; closing goes through
    // this callback.
    callbacks.close = [](void* h) { MemoryFile::Close(static_cast<MemoryFile*>(h)); };
    callbacks.read = [](void* b, int n, void* h) {
        // With an item size of 1 the returned item count is also a byte count.
        return int(MemoryFile::Read(b, 1, uint32_t(n), static_cast<MemoryFile*>(h)));
    };
    callbacks.seek = [](void* h, int p, signed char m) { return MemoryFile::Seek(static_cast<MemoryFile*>(h), p, m); };
    callbacks.tell = [](void* h) { return MemoryFile::Tell(static_cast<MemoryFile*>(h)); };
    sound::Mp3Decoder decoder;
    if (decoder.Open(callbacks, file) != sound::kErrNone) return false;
    out.rate = decoder.rate();
    out.channels = decoder.channels();
    out.samples.clear();
    // Read counts in frames, not values, so a stereo block of 4096 frames needs 8192 values. The
    // floor of 1 keeps the buffer from being empty.
    std::vector<int16_t> block(4096 * size_t(std::max(out.channels, 1)));
    while (const size_t n = decoder.Read(block.data(), 4096)) {
        out.samples.insert(out.samples.end(), block.begin(), block.begin() + ptrdiff_t(n * size_t(out.channels)));
    }
    return true;
}

}  // namespace ombrel::film
