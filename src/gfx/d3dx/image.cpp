/*
 * Moves pixels between raw surface or file memory in several formats and the one 32-bit ARGB
 * layout that the image helpers work on. Both conversion directions first check the format, the
 * image and the memory region, then walk the rows by pitch without further bounds checks, so those
 * checks must stay ahead of the loops. Images made here come from a single allocation routine that
 * enforces the size limits. Nothing is shared between calls; results travel through the output
 * arguments and the HRESULT.
 */
#include "gfx/d3dx/image.h"

#include <algorithm>
#include <new>

namespace ombrel::gfx::d3dx {
namespace {

// Channels are not masked, so each argument must already lie in 0..255 or it spills into its
// neighbour.
constexpr uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

// 5- and 6-bit channels scaled to the nearest 8-bit value, so full intensity stays 255.
constexpr uint32_t Expand5(uint32_t v) { return (v * 255 + 15) / 31; }
constexpr uint32_t Expand6(uint32_t v) { return (v * 255 + 31) / 63; }
// Rounds to nearest, which undoes the expansion exactly: 16 expands to 4095 / 31 = 132, and 132
// reduces to 4219 / 255 = 16.
constexpr uint32_t Reduce5(uint32_t v) { return (v * 31 + 127) / 255; }
constexpr uint32_t Reduce6(uint32_t v) { return (v * 63 + 127) / 255; }

// The rows of a height × (width × bpp) region with the given pitch fit in `size` bytes.
bool RegionFits(size_t size, uint32_t pitch, uint32_t width, uint32_t height, uint32_t bpp) {
    const uint64_t rowBytes = uint64_t(width) * bpp;
    if (pitch < rowBytes) return false;
    return uint64_t(pitch) * (height - 1) + rowBytes <= size;
}

}  // namespace

// The side and pixel limits both apply: 8192 × 2048 is exactly the pixel limit and passes, while
// 8192 × 4096 fails although each side is allowed.
bool ImageSizeAllowed(uint64_t width, uint64_t height) {
    if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide) return false;
    return width * height <= kMaxImagePixels;  // both at most 2^13: no overflow
}

HRESULT MakeImage(uint32_t width, uint32_t height, Image& out, uint32_t fill) {
    if (!ImageSizeAllowed(width, height)) return D3DERR_INVALIDCALL;
    try {
        out.pixels.assign(size_t(width) * height, fill);
    } catch (const std::bad_alloc&) {
        // Empties the image so that its sides cannot disagree with its pixel count. A refused
        // size, by contrast, returns before `out` is touched.
        out = Image{};
        return E_OUTOFMEMORY;
    }
    out.width = width;
    out.height = height;
    return D3D_OK;
}

uint32_t BytesPerPixel(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
        case D3DFMT_D24S8:
        case D3DFMT_D24X8:
        case D3DFMT_INDEX32:
            return 4;
        case D3DFMT_R8G8B8:
            return 3;
        case D3DFMT_R5G6B5:
        case D3DFMT_A8L8:
        case D3DFMT_D16:
        case D3DFMT_INDEX16:
            return 2;
        case D3DFMT_A8:
        case D3DFMT_P8:
        case D3DFMT_L8:
            return 1;
        default:
            return 0;
    }
}

HRESULT ConvertToArgb(const void* data, size_t size, uint32_t pitch, D3DFORMAT format, uint32_t width, uint32_t height,
                      Image& out) {
    const uint32_t bpp = BytesPerPixel(format);
    // A known pixel size is not enough to accept a format: depth, index and palette formats have
    // one too, but no conversion below.
    const bool known = format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 || format == D3DFMT_R8G8B8 ||
                       format == D3DFMT_R5G6B5 || format == D3DFMT_A8 || format == D3DFMT_L8 || format == D3DFMT_A8L8;
    // The order matters: the size check rules out a zero height before RegionFits subtracts one
    // from it.
    if (!data || !known || !ImageSizeAllowed(width, height) || !RegionFits(size, pitch, width, height, bpp))
        return D3DERR_INVALIDCALL;
    // Built locally and moved out at the end, so a failure leaves the caller's image as it was.
    Image image;
    if (const HRESULT hr = MakeImage(width, height, image); FAILED(hr)) return hr;

    const auto* base = static_cast<const uint8_t*>(data);
    for (uint32_t y = 0; y < height; ++y) {
        // Each row start is computed from the pitch, which skips any padding after the previous
        // row.
        const uint8_t* s = base + size_t(y) * pitch;
        uint32_t* d = image.pixels.data() + size_t(y) * width;
        switch (format) {
            case D3DFMT_A8R8G8B8:
                for (uint32_t x = 0; x < width; ++x, s += 4) d[x] = Argb(s[3], s[2], s[1], s[0]);
                break;
            case D3DFMT_X8R8G8B8:
                for (uint32_t x = 0; x < width; ++x, s += 4) d[x] = Argb(255, s[2], s[1], s[0]);
                break;
            case D3DFMT_R8G8B8:
                for (uint32_t x = 0; x < width; ++x, s += 3) d[x] = Argb(255, s[2], s[1], s[0]);
                break;
            case D3DFMT_R5G6B5:
                for (uint32_t x = 0; x < width; ++x, s += 2) {
                    // Assembled from single bytes, low byte first, so neither the alignment of the
                    // data nor the byte order of the machine matters.
                    const uint32_t v = uint32_t(s[0]) | uint32_t(s[1]) << 8;
                    d[x] = Argb(255, Expand5(v >> 11), Expand6(v >> 5 & 63), Expand5(v & 31));
                }
                break;
            case D3DFMT_A8:
                for (uint32_t x = 0; x < width; ++x) d[x] = Argb(s[x], 0, 0, 0);
                break;
            case D3DFMT_L8:
                for (uint32_t x = 0; x < width; ++x) d[x] = Argb(255, s[x], s[x], s[x]);
                break;
            case D3DFMT_A8L8:
                // Luminance is the first byte and alpha the second.
                for (uint32_t x = 0; x < width; ++x, s += 2) d[x] = Argb(s[1], s[0], s[0], s[0]);
                break;
            default:
                break;
        }
    }
    out = std::move(image);
    return D3D_OK;
}

HRESULT StoreArgb(const Image& image, D3DFORMAT format, void* data, size_t size, uint32_t pitch) {
    const uint32_t bpp = BytesPerPixel(format);
    // A narrower list than for reading: L8 and A8L8 can be read but not written.
    const bool known = format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 || format == D3DFMT_R8G8B8 ||
                       format == D3DFMT_R5G6B5 || format == D3DFMT_A8;
    if (!data || !known || !image.valid() || !RegionFits(size, pitch, image.width, image.height, bpp))
        return D3DERR_INVALIDCALL;
    auto* base = static_cast<uint8_t*>(data);
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint32_t* s = image.pixels.data() + size_t(y) * image.width;
        // Bytes between the end of a row and the next pitch step are left unchanged.
        uint8_t* d = base + size_t(y) * pitch;
        for (uint32_t x = 0; x < image.width; ++x) {
            const uint32_t c = s[x];
            const uint8_t a = uint8_t(c >> 24), r = uint8_t(c >> 16), g = uint8_t(c >> 8), b = uint8_t(c);
            switch (format) {
                case D3DFMT_A8R8G8B8:
                case D3DFMT_X8R8G8B8:
                    d[0] = b, d[1] = g, d[2] = r, d[3] = format == D3DFMT_A8R8G8B8 ? a : 0xFF;
                    d += 4;
                    break;
                case D3DFMT_R8G8B8:
                    d[0] = b, d[1] = g, d[2] = r;
                    d += 3;
                    break;
                case D3DFMT_R5G6B5: {
                    // For example 0xFFFF8000 gives red 31, green 32 and blue 0, so v is 0xFC00 and
                    // the bytes are 00 FC.
                    const uint32_t v = Reduce5(r) << 11 | Reduce6(g) << 5 | Reduce5(b);
                    d[0] = uint8_t(v), d[1] = uint8_t(v >> 8);
                    d += 2;
                    break;
                }
                default:  // A8
                    *d++ = a;
                    break;
            }
        }
    }
    return D3D_OK;
}

size_t ApplyColorKey(Image& image, D3DCOLOR key) {
    // Without this return, texels that are already transparent black would match and be counted as
    // changed.
    if (key == 0) return 0;
    size_t changed = 0;
    for (uint32_t& texel : image.pixels) {
        if (texel == key) {
            texel = 0;
            ++changed;
        }
    }
    return changed;
}

}  // namespace ombrel::gfx::d3dx
