// Texture loading on the CPU: decoding a 1024 × 1024 PNG, building its full mip chain, and the
// font's way of filling every level of a 256 × 256 atlas from the full buffer. Throughput is
// counted in decoded A8R8G8B8 bytes of level 0.

#include <stb/stb_image_write.h>

#include <cstdlib>
#include <vector>

#include "gfx/d3dx/filter.h"
#include "gfx/d3dx/image_file.h"
#include "ratio_reporter.h"

namespace ombrel::bench {
namespace {

using gfx::d3dx::Image;

constexpr uint32_t kSide = 1024;

// Smooth gradients with a little noise, so the PNG compresses like painted texture, not like a
// flat fill or white noise.
std::vector<uint8_t> TexturePixels(uint32_t side) {
    std::vector<uint8_t> rgba(size_t(side) * side * 4);
    uint32_t state = 2024;
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            state = state * 1664525u + 1013904223u;
            uint8_t* p = &rgba[(size_t(y) * side + x) * 4];
            p[0] = uint8_t((x >> 2) + (state >> 30));
            p[1] = uint8_t((y >> 2) + (state >> 29 & 1));
            p[2] = uint8_t((x + y) >> 3);
            p[3] = 255;
        }
    return rgba;
}

const std::vector<uint8_t>& PngFile() {
    static const std::vector<uint8_t> file = [] {
        const std::vector<uint8_t> rgba = TexturePixels(kSide);
        std::vector<uint8_t> out;
        auto append = [](void* context, void* data, int size) {
            auto* bytes = static_cast<std::vector<uint8_t>*>(context);
            bytes->insert(bytes->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        };
        if (!stbi_write_png_to_func(append, &out, int(kSide), int(kSide), 4, rgba.data(), int(kSide * 4))) std::abort();
        return out;
    }();
    return file;
}

Image DecodedTexture() {
    Image image;
    if (gfx::d3dx::DecodeImage(PngFile().data(), PngFile().size(), image) != gfx::D3D_OK) std::abort();
    return image;
}

void BM_DecodePng1024(benchmark::State& state) {
    const std::vector<uint8_t>& file = PngFile();
    for (auto _ : state) {
        Image image;
        if (gfx::d3dx::DecodeImage(file.data(), file.size(), image) != gfx::D3D_OK) std::abort();
        benchmark::DoNotOptimize(image.pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
    state.counters["file_bytes"] = double(file.size());
}
BENCHMARK(BM_DecodePng1024)->Unit(benchmark::kMillisecond);

void BM_MipChain1024(benchmark::State& state) {
    const Image level0 = DecodedTexture();
    for (auto _ : state) {
        std::vector<Image> chain;
        if (gfx::d3dx::BuildMipChain(level0, 0, chain) != gfx::D3D_OK) std::abort();
        benchmark::DoNotOptimize(chain.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
}
BENCHMARK(BM_MipChain1024)->Unit(benchmark::kMillisecond);

void BM_DecodeAndMipChain1024(benchmark::State& state) {
    const std::vector<uint8_t>& file = PngFile();
    for (auto _ : state) {
        Image image;
        std::vector<Image> chain;
        if (gfx::d3dx::DecodeImage(file.data(), file.size(), image) != gfx::D3D_OK ||
            gfx::d3dx::BuildMipChain(image, 0, chain) != gfx::D3D_OK)
            std::abort();
        benchmark::DoNotOptimize(chain.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
}
BENCHMARK(BM_DecodeAndMipChain1024)->Unit(benchmark::kMillisecond);

// The font atlas: eight levels, each a triangle-filtered reduction of the whole 256 × 256 buffer.
void BM_FontAtlasLevels256(benchmark::State& state) {
    Image atlas;
    if (gfx::d3dx::ResampleTriangle(DecodedTexture(), 256, 256, atlas) != gfx::D3D_OK) std::abort();
    for (auto _ : state) {
        for (uint32_t side = 256; side >= 2; side /= 2) {
            Image level;
            if (gfx::d3dx::ResampleTriangle(atlas, side, side, level) != gfx::D3D_OK) std::abort();
            benchmark::DoNotOptimize(level.pixels.data());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 256 * 256 * 4 * 8);
}
BENCHMARK(BM_FontAtlasLevels256)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ombrel::bench
