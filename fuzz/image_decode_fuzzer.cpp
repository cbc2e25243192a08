// Arbitrary bytes as an image file. Decoding must fail cleanly or agree with the header probe;
// a decoded image then goes through a mip chain and a resample with a size and filter picked by
// the input, both of which must succeed.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gfx/d3dx/debug_output.h"
#include "gfx/d3dx/filter.h"
#include "gfx/d3dx/image_file.h"

using namespace ombrel::gfx;
using namespace ombrel::gfx::d3dx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (SetDebugOutputSink([](const char*) {}), true);
    (void)quiet;

    D3DXIMAGE_INFO probed{}, decoded{};
    const HRESULT probeResult = GetImageInfoFromMemory(data, size, probed);
    Image image;
    const HRESULT result = DecodeImage(data, size, image, &decoded);
    if (FAILED(result)) {
        if (result != D3DXERR_INVALIDDATA && result != D3DERR_INVALIDCALL && result != E_OUTOFMEMORY) std::abort();
        return 0;
    }
    if (FAILED(probeResult) || !image.valid() || probed.Width != image.width || probed.Height != image.height ||
        probed.Format != decoded.Format || decoded.Width != image.width || decoded.Height != image.height)
        std::abort();

    // Filtering cost grows with the pixel count, not the input; keep each run short.
    if (uint64_t(image.width) * image.height > (1u << 16)) return 0;
    std::vector<Image> chain;
    if (BuildMipChain(image, 0, chain) != D3D_OK || chain.size() != FullMipLevelCount(image.width, image.height))
        std::abort();
    const uint32_t width = 1 + data[size - 1] % 64, height = 1 + data[size / 2] % 64;
    const uint8_t pick = data[size / 3];
    const DWORD filter = (D3DX_FILTER_NONE + pick % 5) | (pick & 0x30u) << 12;  // MIRROR_U/V from bits 4, 5
    Image resized;
    if (Resample(image, width, height, filter, resized) != D3D_OK || !resized.valid()) std::abort();
    return 0;
}
