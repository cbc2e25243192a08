#pragma once
// Resampling and mip-level generation for the texture helpers.
//
// All filters are separable and computed in exact integer arithmetic: each destination texel is
// a weighted sum of source texels with integer weights, divided once by the weight total and
// rounded half up. Equal sizes therefore reproduce the source bit for bit, and an exact 2:1
// reduction gives (a + b + c + d + 2) / 4 per channel.

#include <cstdint>
#include <vector>

#include "gfx/d3dx/image.h"
#include "gfx/types.h"

namespace ombrel::gfx::d3dx {

// Filter flags with the original values, as callers pass them through from content code.
inline constexpr DWORD D3DX_FILTER_NONE = 1;
inline constexpr DWORD D3DX_FILTER_POINT = 2;
inline constexpr DWORD D3DX_FILTER_LINEAR = 3;
inline constexpr DWORD D3DX_FILTER_TRIANGLE = 4;
inline constexpr DWORD D3DX_FILTER_BOX = 5;
inline constexpr DWORD D3DX_FILTER_MIRROR_U = 0x10000;
inline constexpr DWORD D3DX_FILTER_MIRROR_V = 0x20000;
inline constexpr DWORD D3DX_FILTER_MIRROR_W = 0x40000;
inline constexpr DWORD D3DX_FILTER_MIRROR = 0x70000;
inline constexpr DWORD D3DX_FILTER_DITHER = 0x80000;

/// Scales `src` to width × height with a D3DX filter value:
/// - NONE: no scaling; the source is copied to the top-left corner and the rest of the
///   destination is transparent black.
/// - POINT: nearest source texel to each destination texel centre.
/// - LINEAR: bilinear at each destination texel centre (4 taps).
/// - TRIANGLE: along each axis, area-weighted when reducing (every source texel contributes, in
///   proportion to how much of it the destination texel covers) and bilinear when enlarging.
/// - BOX: area-weighted; for the exact halving it is meant for, the plain 2×2 average.
/// - D3DX_DEFAULT: TRIANGLE | DITHER.
/// Where enlarging samples beyond an edge, the far edge is used (textures tile) unless the
/// axis's MIRROR flag is set, which reflects back into the image. DITHER is accepted and has no
/// effect (8-bit channels in and out). D3DERR_INVALIDCALL for an invalid source, an unknown
/// filter, or a destination size outside ImageSizeAllowed.
HRESULT Resample(const Image& src, uint32_t width, uint32_t height, DWORD filter, Image& dst);

/// Resample with D3DX_FILTER_TRIANGLE: the filter the font atlas uses to fill each mip level
/// from the full-size buffer.
HRESULT ResampleTriangle(const Image& src, uint32_t width, uint32_t height, Image& dst);
/// Resample with D3DX_FILTER_POINT.
HRESULT ResamplePoint(const Image& src, uint32_t width, uint32_t height, Image& dst);

/// The next mip level: max(1, w/2) × max(1, h/2), each texel the area average of the source
/// texels it covers. Even sides give the 2×2 (or 2×1 on a 1-wide level) average; an odd side
/// spreads 2 + 1/(n/2) source texels over each destination texel so none is dropped.
HRESULT BoxFilterHalve(const Image& src, Image& dst);

/// Levels of a full chain down to 1×1: floor(log2(max(w, h))) + 1 (0 for an empty size).
uint32_t FullMipLevelCount(uint32_t width, uint32_t height);

/// Fills `out` with `levels` mip levels, out[0] a copy of `level0` and each further level
/// filtered from the one before. `levels` 0 or D3DX_DEFAULT means the full chain; more levels
/// than the full chain are clamped to it. `mipFilter` D3DX_DEFAULT means BOX.
HRESULT BuildMipChain(const Image& level0, uint32_t levels, std::vector<Image>& out, DWORD mipFilter = D3DX_DEFAULT);

}  // namespace ombrel::gfx::d3dx
