// Arbitrary bytes as the soundtrack file, read by the decoder only through the file callbacks.
// Opening must fail with one of the file codes or give a sane format; decoding, seeking (to
// places picked from the input) and decoding again must stay in bounds and end.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sound/decoder.h"

using namespace ombrel::sound;

namespace {

struct Input {
    const uint8_t* data;
    int size;
    int position;
    int closes;
};

Input* Of(void* handle) { return static_cast<Input*>(handle); }

constexpr FileCallbacks kCallbacks = {
    [](const char*) -> void* { return nullptr; },
    [](void* h) { ++Of(h)->closes; },
    [](void* buffer, int size, void* h) {
        Input& in = *Of(h);
        const int n = std::clamp(in.size - in.position, 0, std::max(size, 0));
        if (n) std::memcpy(buffer, in.data + in.position, size_t(n));
        in.position += n;
        return n;
    },
    [](void* h, int position, signed char mode) {
        Input& in = *Of(h);
        const int64_t base = mode == 0 ? 0 : mode == 1 ? in.position : in.size;
        if (mode < 0 || mode > 2) return 1;
        in.position = int(std::clamp<int64_t>(base + position, 0, in.size));
        return 0;
    },
    [](void* h) { return Of(h)->position; },
};

// Enough to cover any file within -max_len; beyond it a decoder that never ends is a bug.
constexpr size_t kMaxFrames = size_t(1) << 22;

size_t Drain(Mp3Decoder& d, std::vector<int16_t>& pcm, size_t chunk) {
    size_t total = 0;
    while (size_t n = d.Read(pcm.data(), chunk)) {
        if (n > chunk) std::abort();
        total += n;
        if (total > kMaxFrames) std::abort();
    }
    if (!d.ended()) std::abort();
    return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 24)) return 0;
    Input in{data, int(size), 0, 0};
    {
        Mp3Decoder d;
        const int code = d.Open(kCallbacks, &in);
        if (code != kErrNone) {
            if (code != kErrFileBad && code != kErrFileFormat && code != kErrMemory) std::abort();
        } else {
            if (d.rate() <= 0 || d.rate() > 192000 || (d.channels() != 1 && d.channels() != 2)) std::abort();
            // Odd chunk sizes from the input's first byte exercise partial mpg123 output buffers.
            const size_t chunk = 1 + (size ? data[0] : 0) * 7;
            std::vector<int16_t> pcm(chunk * 2);
            // No check against lengthFrames(): a bogus Xing or LAME tag may understate it, which
            // only makes seeks past the stated length play silence.
            Drain(d, pcm, chunk);
            for (size_t i = 1; i + 3 < size && i < 10; i += 3) {
                const int64_t target = int64_t(data[i] | data[i + 1] << 8 | data[i + 2] << 16) - 1000;
                d.SeekFrame(target);
                Drain(d, pcm, chunk);
            }
        }
    }
    if (in.closes != 1) std::abort();  // the handle is closed once, whatever happened
    return 0;
}
