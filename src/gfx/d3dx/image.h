#pragma once
// CPU-side texel images for the texture helpers, and the conversions between them and the
// locked memory of a surface. Everything is 8 bits per channel: the formats the film uses
// (A8R8G8B8, X8R8G8B8, R8G8B8, L8) all are, so conversion never needs rounding, and the
// dither flag of the original filters has nothing to do (dithering only matters when a
// conversion drops bits).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gfx/types.h"

namespace ombrel::gfx::d3dx {

/// A8R8G8B8 texels as 0xAARRGGBB values, rows top first, no padding: the layout of a locked
/// A8R8G8B8 surface with pitch = 4 × width on a little-endian machine (bytes B, G, R, A).
struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels;

    uint32_t at(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
    /// Holds width × height texels and both sides are non-zero.
    bool valid() const { return width && height && pixels.size() == size_t(width) * height; }
};

/// Largest side any image or resampling target may have; real content is far smaller.
inline constexpr uint32_t kMaxImageSide = 8192;
/// Most pixels an image may have (4096 x 4096): a file of a few hundred bytes can declare any
/// size, and decoding what it declares takes seconds, so nothing larger is decoded at all.
inline constexpr uint64_t kMaxImagePixels = uint64_t(16) << 20;
/// The same limit in bytes of A8R8G8B8.
inline constexpr uint64_t kMaxImageBytes = kMaxImagePixels * 4;
/// Largest image file read from disk, well above any file of an image within the limits.
inline constexpr uint64_t kMaxImageFileBytes = uint64_t(256) << 20;

/// True when a width × height A8R8G8B8 image is within the limits above (zero sides are not).
/// Takes 64-bit sides so that untrusted values are checked before any narrowing.
bool ImageSizeAllowed(uint64_t width, uint64_t height);

/// Allocates a width × height image filled with `fill`; E_OUTOFMEMORY or D3DERR_INVALIDCALL.
HRESULT MakeImage(uint32_t width, uint32_t height, Image& out, uint32_t fill = 0);

/// Bytes per pixel of an uncompressed format, 0 for formats with no fixed texel size or that
/// we do not know.
uint32_t BytesPerPixel(D3DFORMAT format);

/// Reads `height` rows of `width` pixels in `format`, each row `pitch` bytes after the previous,
/// into A8R8G8B8. Channels the format lacks read as 255, except that A8 has black colour.
/// Accepted: A8R8G8B8, X8R8G8B8, R8G8B8, R5G6B5, A8, L8, A8L8. D3DERR_INVALIDCALL for any other
/// format, a zero or oversized region, a pitch shorter than a row, or rows that would run past
/// `size` bytes.
HRESULT ConvertToArgb(const void* data, size_t size, uint32_t pitch, D3DFORMAT format, uint32_t width, uint32_t height,
                      Image& out);

/// Writes `image` into surface memory in `format`, rows `pitch` bytes apart. Accepted:
/// A8R8G8B8, X8R8G8B8 (the unused byte written as 0xFF), R8G8B8, R5G6B5 (rounded), A8.
/// D3DERR_INVALIDCALL otherwise, or when the rows do not fit in `size` bytes.
HRESULT StoreArgb(const Image& image, D3DFORMAT format, void* data, size_t size, uint32_t pitch);

/// Turns every texel equal to `key` (all four bytes, alpha included) into transparent black;
/// key 0 means no colour key. Texels from files without alpha carry alpha 255, so a key meant to
/// catch them must be opaque (0xFF000000 removes opaque black). Returns the texels changed.
size_t ApplyColorKey(Image& image, D3DCOLOR key);

}  // namespace ombrel::gfx::d3dx
