// Text drawing: a screen of 20 lines of 60 characters laid out, clipped and batched into
// strips as every frame does it, against a plain memcpy of the same vertex bytes.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ratio_reporter.h"
#include "text/bitmap_font.h"
#include "text/tga_image.h"

namespace ombrel::bench {
namespace {

constexpr int kLines = 20, kColumns = 60;
constexpr float kSize = 24.0f;

// A 32-pixel font whose every cell holds a block of ink 6 to 21 columns wide.
TgaImage FontImage() {
    TgaImage image;
    image.width = 32;
    image.height = 32 * 101;
    image.pixels.assign(size_t(image.width) * size_t(image.height) * 4, 0);
    for (int cell = 1; cell < 101; ++cell)
        for (int y = 2; y < 30; ++y)
            for (int x = 3; x < 9 + cell % 16; ++x)
                std::memset(&image.pixels[((size_t(cell) * 32 + size_t(y)) * 32 + size_t(x)) * 4], 0xFF, 4);
    return image;
}

std::string Screen() {
    std::string text;
    for (int line = 0; line < kLines; ++line) {
        for (int c = 0; c < kColumns; ++c) text += char(c % 7 == 6 ? ' ' : 'A' + (line * 7 + c) % 58);
        text += '\n';
    }
    return text;
}

// Stands in for the locked vertex buffer: the strips land in one 1024-vertex block.
struct BufferSink final : BitmapFont::StripSink {
    std::vector<FontVertex> block = std::vector<FontVertex>(BitmapFont::kVertexCount);
    uint64_t vertices = 0;
    FontVertex* Lock() override { return block.data(); }
    void Unlock(int32_t, uint32_t count) override {
        vertices += count;
        benchmark::ClobberMemory();
    }
};

void BM_TextScreen20x60(benchmark::State& state) {
    const BitmapFont font(nullptr, FontImage(), nullptr);
    const std::string text = Screen();
    BufferSink sink;
    for (auto _ : state) font.DrawTextTo(sink, 4, 0, kSize, text.c_str(), 0xFFFFFF, 255);
    state.SetItemsProcessed(int64_t(sink.vertices));
    state.SetBytesProcessed(int64_t(sink.vertices * sizeof(FontVertex)));
    state.counters["vertices/frame"] = double(sink.vertices) / double(state.iterations());
}
BENCHMARK(BM_TextScreen20x60);

// The same number of vertex bytes per frame, copied in buffer-sized blocks.
void BM_TextScreenMemcpy(benchmark::State& state) {
    const BitmapFont font(nullptr, FontImage(), nullptr);
    BufferSink count;
    font.DrawTextTo(count, 4, 0, kSize, Screen().c_str(), 0xFFFFFF, 255);
    const size_t bytes = size_t(count.vertices) * sizeof(FontVertex);
    const std::vector<FontVertex> source(BitmapFont::kVertexCount);
    std::vector<FontVertex> target(BitmapFont::kVertexCount);
    for (auto _ : state) {
        for (size_t done = 0; done < bytes;) {
            const size_t chunk = std::min(bytes - done, target.size() * sizeof(FontVertex));
            std::memcpy(target.data(), source.data(), chunk);
            benchmark::ClobberMemory();
            done += chunk;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(count.vertices));
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}
BENCHMARK(BM_TextScreenMemcpy);

const bool kRatios = [] {
    AddRatio({"BM_TextScreen20x60", "BM_TextScreenMemcpy", 8.0, "text layout of 20 x 60 characters / memcpy of its vertices"});
    return true;
}();

}  // namespace
}  // namespace ombrel::bench
