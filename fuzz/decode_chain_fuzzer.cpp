// The first four input bytes pick a filter code, the rest are stored bytes. Decoding must fail
// or succeed cleanly; for any code the filters know, encoding the same bytes must decode back.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "archive/bytes.h"
#include "archive/filters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    // Keep most codes meaningful: the top byte would make nearly every input fail at once.
    uint32_t code = ombrel::ReadU32LE(data);
    if (code & 0x80000000u) code &= 0x00FF00FFu;
    const uint8_t* stored = data + 4;
    const uint32_t storedSize = uint32_t(size - 4);

    const ombrel::Buffer decoded = ombrel::DecodeChain(stored, storedSize, code);
    if (decoded && decoded.data() == stored) std::abort();

    if (ombrel::IsKnownFilterCode(code)) {
        const ombrel::Buffer encoded = ombrel::EncodeChain(stored, storedSize, code);
        if (!encoded) std::abort();
        const ombrel::Buffer back = ombrel::DecodeChain(encoded.data(), uint32_t(encoded.size()), code);
        if (!back || back.size() != storedSize || (storedSize && std::memcmp(back.data(), stored, storedSize) != 0))
            std::abort();
    }
    return 0;
}
