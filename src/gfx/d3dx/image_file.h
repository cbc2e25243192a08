#pragma once
// Image files in memory (TGA, PNG, JPEG, BMP) to A8R8G8B8 images.
//
// Every header is checked by our own code before the decoder sees the data: the file type is
// recognised from its signature (TGA, which has none, from a fully valid header), the size must
// be within ImageSizeAllowed, and the pixel data the header promises must be present. Only then
// is stb_image asked to decode. Failures return D3DXERR_INVALIDDATA (D3DERR_INVALIDCALL for a
// null or empty buffer, E_OUTOFMEMORY when allocation fails) and explain themselves through
// DebugOutput.
//
// D3DXIMAGE_INFO.Format names what the file stores, as one of four formats:
//   R8G8B8    24-bit colour (and 15/16-bit TGA, whose attribute bit is not alpha in practice);
//   X8R8G8B8  16- and 32-bit BMP: the fourth byte of a BMP is not reliably alpha, so decoded
//             texels of every BMP are opaque;
//   A8R8G8B8  32-bit TGA, PNG with an alpha channel or a tRNS chunk, grey with alpha, and every
//             palettised image (the texture it becomes is A8R8G8B8 in any case);
//   L8        8-bit greyscale (TGA types 3/11, grey PNG, one-component JPEG), decoded (L, L, L, 255).
// Width and height are the file's own: nothing is stretched to a power of two.

#include <cstddef>
#include <cstdint>

#include "gfx/d3dx/image.h"
#include "gfx/types.h"

namespace ombrel::gfx::d3dx {

/// Size and format of an image file without decoding its pixels. Depth and MipLevels are 1.
HRESULT GetImageInfoFromMemory(const void* data, size_t size, D3DXIMAGE_INFO& info);

/// The size the header of an image file declares, read before any check of it, so that a
/// caller can name a file that is refused for its size; false when no size could be read.
bool DeclaredImageSize(const void* data, size_t size, uint64_t& width, uint64_t& height);

/// Decodes a whole image file; `info`, when given, receives what GetImageInfoFromMemory would.
/// TGA rows come out top row first whichever origin the file declares.
HRESULT DecodeImage(const void* data, size_t size, Image& out, D3DXIMAGE_INFO* info = nullptr);

}  // namespace ombrel::gfx::d3dx
