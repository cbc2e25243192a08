#include "gfx/d3dx/filter.h"

#include <algorithm>
#include <bit>
#include <new>

namespace ombrel::gfx::d3dx {
namespace {

enum class Kernel { Point, Area, Bilinear };

// How one destination axis of m texels draws on a source axis of n texels: the taps of
// destination i are taps[first[i]] .. taps[first[i + 1] - 1], their weights summing to `total`.
struct Axis {
    struct Tap {
        uint32_t index;
        uint32_t weight;
    };
    std::vector<uint32_t> first;
    std::vector<Tap> taps;
    uint32_t total = 1;
};

// Positions are measured in units of 1/(2m) source texels so every centre and edge is an
// integer: destination texel i spans [2in, 2(i+1)n) and has its centre at (2i+1)n; source texel
// j spans [2jm, 2(j+1)m) with its centre at (2j+1)m.
Axis MakeAxis(uint32_t n, uint32_t m, Kernel kernel, bool mirror) {
    Axis axis;
    axis.first.reserve(size_t(m) + 1);
    axis.taps.reserve(size_t(m) * (kernel == Kernel::Area ? n / m + 2 : 2));
    const uint64_t n64 = n, m64 = m;
    for (uint64_t i = 0; i < m64; ++i) {
        axis.first.push_back(uint32_t(axis.taps.size()));
        switch (kernel) {
            case Kernel::Point:
                axis.taps.push_back({uint32_t((2 * i + 1) * n64 / (2 * m64)), 1});
                break;
            case Kernel::Area: {
                // In units of 1/m: destination [in, (i+1)n), source texel j [jm, (j+1)m).
                const uint64_t lo = i * n64, hi = (i + 1) * n64;
                for (uint64_t j = lo / m64; j * m64 < hi; ++j) {
                    const uint64_t overlap = std::min(hi, (j + 1) * m64) - std::max(lo, j * m64);
                    axis.taps.push_back({uint32_t(j), uint32_t(overlap)});
                }
                break;
            }
            case Kernel::Bilinear: {
                // The centre relative to source centres, (2i+1)n − m, split into whole texels of
                // 2m and a remainder that weights the right-hand neighbour.
                const int64_t pos = int64_t((2 * i + 1) * n64) - int64_t(m64);
                const int64_t span = int64_t(2 * m64);
                const int64_t left = pos >= 0 ? pos / span : -((-pos + span - 1) / span);
                const uint32_t frac = uint32_t(pos - left * span);
                auto edge = [&](int64_t j) -> uint32_t {
                    if (j < 0) return mirror ? 0 : n - 1;
                    if (j >= int64_t(n)) return mirror ? n - 1 : 0;
                    return uint32_t(j);
                };
                if (frac != uint32_t(span)) axis.taps.push_back({edge(left), uint32_t(span) - frac});
                if (frac != 0) axis.taps.push_back({edge(left + 1), frac});
                break;
            }
        }
    }
    axis.first.push_back(uint32_t(axis.taps.size()));
    axis.total = kernel == Kernel::Point ? 1 : kernel == Kernel::Area ? n : 2 * m;
    return axis;
}

// Vertical taps first, into one row of per-channel sums, then horizontal taps on that row. The
// row sums stay below 2^15 × 255 and the final sums below 2^30 × 255, so 32- and 64-bit
// accumulators cannot overflow.
void Apply(const Image& src, const Axis& ax, const Axis& ay, Image& dst) {
    std::vector<uint32_t> row(size_t(src.width) * 4);
    const uint64_t total = uint64_t(ax.total) * ay.total;
    for (uint32_t y = 0; y < dst.height; ++y) {
        std::fill(row.begin(), row.end(), 0u);
        for (uint32_t t = ay.first[y]; t < ay.first[y + 1]; ++t) {
            const uint32_t* s = src.pixels.data() + size_t(ay.taps[t].index) * src.width;
            const uint32_t w = ay.taps[t].weight;
            for (uint32_t x = 0; x < src.width; ++x) {
                const uint32_t c = s[x];
                uint32_t* r = &row[size_t(x) * 4];
                r[0] += (c & 0xFF) * w;
                r[1] += (c >> 8 & 0xFF) * w;
                r[2] += (c >> 16 & 0xFF) * w;
                r[3] += (c >> 24) * w;
            }
        }
        uint32_t* d = dst.pixels.data() + size_t(y) * dst.width;
        for (uint32_t x = 0; x < dst.width; ++x) {
            uint64_t sum[4] = {};
            for (uint32_t t = ax.first[x]; t < ax.first[x + 1]; ++t) {
                const uint32_t* r = &row[size_t(ax.taps[t].index) * 4];
                const uint64_t w = ax.taps[t].weight;
                for (int c = 0; c < 4; ++c) sum[c] += r[c] * w;
            }
            uint32_t texel = 0;
            for (int c = 0; c < 4; ++c) texel |= uint32_t((sum[c] + total / 2) / total) << (8 * c);
            d[x] = texel;
        }
    }
}

// The exact 2:1 case of the mip chain, two channels per 32-bit lane pair: each 16-bit lane
// holds at most 4 × 255 + 2, so the sums never carry into their neighbour.
void HalveExact(const Image& src, Image& dst) {
    constexpr uint32_t kLow = 0x00FF00FF;
    for (uint32_t y = 0; y < dst.height; ++y) {
        const uint32_t* a = src.pixels.data() + size_t(2 * y) * src.width;
        const uint32_t* b = a + src.width;
        uint32_t* d = dst.pixels.data() + size_t(y) * dst.width;
        for (uint32_t x = 0; x < dst.width; ++x) {
            const uint32_t p = a[2 * x], q = a[2 * x + 1], r = b[2 * x], s = b[2 * x + 1];
            const uint32_t even = (p & kLow) + (q & kLow) + (r & kLow) + (s & kLow) + 0x00020002;
            const uint32_t odd = (p >> 8 & kLow) + (q >> 8 & kLow) + (r >> 8 & kLow) + (s >> 8 & kLow) + 0x00020002;
            d[x] = (even >> 2 & kLow) | (odd >> 2 & kLow) << 8;
        }
    }
}

void CopyUnscaled(const Image& src, Image& dst) {
    const uint32_t w = std::min(src.width, dst.width), h = std::min(src.height, dst.height);
    for (uint32_t y = 0; y < h; ++y)
        std::copy_n(src.pixels.data() + size_t(y) * src.width, w, dst.pixels.data() + size_t(y) * dst.width);
}

Kernel AxisKernel(DWORD type, uint32_t n, uint32_t m) {
    switch (type) {
        case D3DX_FILTER_POINT:
            return Kernel::Point;
        case D3DX_FILTER_LINEAR:
            return Kernel::Bilinear;
        case D3DX_FILTER_BOX:
            return Kernel::Area;
        default:  // TRIANGLE
            return m < n ? Kernel::Area : Kernel::Bilinear;
    }
}

}  // namespace

HRESULT Resample(const Image& src, uint32_t width, uint32_t height, DWORD filter, Image& dst) {
    if (filter == D3DX_DEFAULT) filter = D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER;
    const DWORD type = filter & 0xFFFF;
    constexpr DWORD kKnownFlags = D3DX_FILTER_MIRROR | D3DX_FILTER_DITHER;
    if (!src.valid() || type < D3DX_FILTER_NONE || type > D3DX_FILTER_BOX || (filter & 0xFFFF0000 & ~kKnownFlags))
        return D3DERR_INVALIDCALL;
    Image out;
    if (const HRESULT hr = MakeImage(width, height, out); FAILED(hr)) return hr;

    try {
        if (width == src.width && height == src.height) {
            out.pixels = src.pixels;
        } else if (type == D3DX_FILTER_NONE) {
            CopyUnscaled(src, out);
        } else if (type != D3DX_FILTER_POINT && type != D3DX_FILTER_LINEAR && src.width == 2 * width &&
                   src.height == 2 * height) {
            HalveExact(src, out);
        } else {
            const Axis ax =
                MakeAxis(src.width, width, AxisKernel(type, src.width, width), (filter & D3DX_FILTER_MIRROR_U) != 0);
            const Axis ay = MakeAxis(src.height, height, AxisKernel(type, src.height, height),
                                     (filter & D3DX_FILTER_MIRROR_V) != 0);
            Apply(src, ax, ay, out);
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    dst = std::move(out);
    return D3D_OK;
}

HRESULT ResampleTriangle(const Image& src, uint32_t width, uint32_t height, Image& dst) {
    return Resample(src, width, height, D3DX_FILTER_TRIANGLE, dst);
}

HRESULT ResamplePoint(const Image& src, uint32_t width, uint32_t height, Image& dst) {
    return Resample(src, width, height, D3DX_FILTER_POINT, dst);
}

HRESULT BoxFilterHalve(const Image& src, Image& dst) {
    if (!src.valid()) return D3DERR_INVALIDCALL;
    return Resample(src, std::max(1u, src.width / 2), std::max(1u, src.height / 2), D3DX_FILTER_BOX, dst);
}

uint32_t FullMipLevelCount(uint32_t width, uint32_t height) {
    const uint32_t side = std::max(width, height);
    return side ? uint32_t(std::bit_width(side)) : 0;
}

HRESULT BuildMipChain(const Image& level0, uint32_t levels, std::vector<Image>& out, DWORD mipFilter) {
    if (!level0.valid()) return D3DERR_INVALIDCALL;
    if (mipFilter == D3DX_DEFAULT) mipFilter = D3DX_FILTER_BOX;
    const uint32_t full = FullMipLevelCount(level0.width, level0.height);
    if (levels == 0 || levels == D3DX_DEFAULT || levels > full) levels = full;
    std::vector<Image> chain;
    try {
        chain.reserve(levels);
        chain.push_back(level0);
        for (uint32_t i = 1; i < levels; ++i) {
            const Image& prev = chain.back();
            Image next;
            const HRESULT hr =
                Resample(prev, std::max(1u, prev.width / 2), std::max(1u, prev.height / 2), mipFilter, next);
            if (FAILED(hr)) return hr;
            chain.push_back(std::move(next));
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    out = std::move(chain);
    return D3D_OK;
}

}  // namespace ombrel::gfx::d3dx
