/*
 * Checks the image reductions and enlargements behind mip chains against arithmetic done by hand
 * or by a plain reference loop. Grey rows pack one number into the four channels, so a case can be
 * written as a short list of levels, while seeded random images show whether channels or
 * neighbouring texels get mixed up. Rounding is to the nearest level with halves going up, and the
 * tests compare exactly, so a different rounding or order of passes in the filter will fail them.
 */
#include "gfx/d3dx/filter.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace ombrel::gfx::d3dx {
namespace {

// The generator's sequence is fixed by the C++ standard, so a seed gives the same image on each
// platform and a failure can be repeated.
Image Random(uint32_t width, uint32_t height, uint32_t seed) {
    std::mt19937 rng(seed);
    Image image{width, height, {}};
    for (size_t i = 0; i < size_t(width) * height; ++i) image.pixels.push_back(uint32_t(rng()));
    return image;
}

// A row of grey texels with equal colour channels and the same value in alpha, so one number
// describes each.
Image GreyRow(std::vector<uint32_t> values, bool column = false) {
    Image image{column ? 1u : uint32_t(values.size()), column ? uint32_t(values.size()) : 1u, {}};
    // Multiplying copies the byte into the four channels: 77 is 0x4D and becomes 0x4D4D4D4D.
    // Values must stay within 255, or they would carry into the next channel.
    for (uint32_t v : values) image.pixels.push_back(v * 0x01010101u);
    return image;
}

// Undoes GreyRow, and also reports a texel whose channels differ, which would mean the filter
// treats one channel unlike the others.
std::vector<uint32_t> Levels(const Image& image) {
    std::vector<uint32_t> out;
    for (uint32_t texel : image.pixels) {
        EXPECT_EQ(texel, (texel & 0xFF) * 0x01010101u) << "channels differ";
        out.push_back(texel & 0xFF);
    }
    return out;
}

// Channel 0 is blue, 1 green, 2 red and 3 alpha. The shift binds tighter than the mask.
uint32_t Channel(uint32_t texel, int c) { return texel >> (8 * c) & 0xFF; }

TEST(BoxFilterHalve, AveragesTwoByTwoRoundingHalfUp) {
    // Channel sums 1, 2, 3 and 1021: rounded (sum + 2) / 4 gives 0, 1, 1, 255.
    const Image src{2, 2, {0x00000001, 0x00000101, 0x00010101, 0xFFFFFFFF}};
    Image dst;
    ASSERT_EQ(BoxFilterHalve(src, dst), D3D_OK);
    ASSERT_EQ(dst.width, 1u);
    ASSERT_EQ(dst.height, 1u);
    // b: 1+1+1+255 = 258 -> 65; g: 0+1+1+255 = 257 -> 64; r: 0+0+1+255 = 256 -> 64; a: 255 -> 64.
    EXPECT_EQ(dst.pixels[0], 0x40404041u);
    const Image sums{2, 2, {0x00000001, 0, 0, 0}}, twos{2, 2, {0x00000101, 0x00000100, 0, 0}};
    // dst still holds the previous result here, so the call must replace it and not append to it.
    ASSERT_EQ(BoxFilterHalve(sums, dst), D3D_OK);
    EXPECT_EQ(dst.pixels[0], 0u);  // 1 -> 3/4 rounds down
    ASSERT_EQ(BoxFilterHalve(twos, dst), D3D_OK);
    EXPECT_EQ(dst.pixels[0], 0x00000100u);  // g: 2 -> (2+2)/4 = 1, b: 1 -> 0
}

TEST(BoxFilterHalve, OddAndThinSizes) {
    struct Case {
        const char* name;
        Image src;
        uint32_t width, height;
        std::vector<uint32_t> levels;
    };
    // Sizes halve rounding down but stay at least 1. A side of one texel is not reduced, so thin
    // images average along the other side alone: the column gives (0 + 1) / 2 = 0.5, rounded to 1,
    // and (10 + 20) / 2 = 15; the pair gives 301 / 2 = 150.5, rounded to 151.
    const Case cases[] = {
        // 3 -> 1: all three count equally, (0 + 0 + 10 + 1) / 3 = 3.67 -> 4 after rounding.
        {"3x1", GreyRow({0, 0, 11}), 1, 1, {4}},
        // 5 -> 2: weights 2, 2, 1 | 1, 2, 2 (in fifths): (0 + 0 + 3) / 5 -> 1, (3 + 20 + 40) / 5 -> 13.
        {"5x1", GreyRow({0, 0, 3, 10, 20}), 2, 1, {1, 13}},
        {"1x4", GreyRow({0, 1, 10, 20}, true), 1, 2, {1, 15}},
        {"1x1", GreyRow({77}), 1, 1, {77}},
        {"2x1", GreyRow({100, 201}), 1, 1, {151}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image dst;
        ASSERT_EQ(BoxFilterHalve(c.src, dst), D3D_OK);
        EXPECT_EQ(dst.width, c.width);
        EXPECT_EQ(dst.height, c.height);
        EXPECT_EQ(Levels(dst), c.levels);
    }
}

TEST(BoxFilterHalve, EvenSizesAreThePlainQuadAverageInEveryChannel) {
    const Image src = Random(10, 6, 1);
    Image dst;
    ASSERT_EQ(BoxFilterHalve(src, dst), D3D_OK);
    ASSERT_EQ(dst.width, 5u);
    ASSERT_EQ(dst.height, 3u);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 5; ++x)
            for (int c = 0; c < 4; ++c) {
                // With even sides, target texel (x, y) covers exactly the source square from (2x,
                // 2y) to (2x + 1, 2y + 1), and no source texel is shared.
                const uint32_t sum = Channel(src.at(2 * x, 2 * y), c) + Channel(src.at(2 * x + 1, 2 * y), c) +
                                     Channel(src.at(2 * x, 2 * y + 1), c) + Channel(src.at(2 * x + 1, 2 * y + 1), c);
                ASSERT_EQ(Channel(dst.at(x, y), c), (sum + 2) / 4) << x << "," << y << " channel " << c;
            }
}

TEST(MipChain, LengthsAndSizes) {
    struct Case {
        uint32_t width, height, levels;
    };
    // The longer side decides the length: 3 × 5 goes through 5, 2, 1 and has 3 levels, and 640
    // needs nine halvings to reach 1, which makes 10.
    for (const Case& c : {Case{256, 256, 9}, Case{640, 480, 10}, Case{1, 1, 1}, Case{1, 1024, 11}, Case{3, 5, 3}})
        EXPECT_EQ(FullMipLevelCount(c.width, c.height), c.levels) << c.width << "x" << c.height;

    std::vector<Image> chain;
    ASSERT_EQ(BuildMipChain(Random(640, 480, 2), D3DX_DEFAULT, chain), D3D_OK);
    ASSERT_EQ(chain.size(), 10u);
    // Each side is halved rounding down, as in 15 to 7, and a side that has reached 1 stays there
    // while the other goes on, as from 2 × 1 to 1 × 1.
    const uint32_t sizes[10][2] = {{640, 480}, {320, 240}, {160, 120}, {80, 60}, {40, 30},
                                   {20, 15},   {10, 7},    {5, 3},     {2, 1},   {1, 1}};
    for (size_t i = 0; i < chain.size(); ++i) {
        EXPECT_EQ(chain[i].width, sizes[i][0]) << "level " << i;
        EXPECT_EQ(chain[i].height, sizes[i][1]) << "level " << i;
        EXPECT_TRUE(chain[i].valid());
    }
    // A level count of 0 asks for the full chain, as D3DX_DEFAULT does above.
    ASSERT_EQ(BuildMipChain(Random(8, 8, 3), 0, chain), D3D_OK);
    EXPECT_EQ(chain.size(), 4u);
    ASSERT_EQ(BuildMipChain(Random(8, 8, 3), 2, chain), D3D_OK);
    EXPECT_EQ(chain.size(), 2u);
    ASSERT_EQ(BuildMipChain(Random(8, 8, 3), 9, chain), D3D_OK);  // more than exist
    EXPECT_EQ(chain.size(), 4u);
}

// Weights that do not sum to their total, or rounding that drifts, would change a flat colour.
TEST(MipChain, FlatColourStaysFlatThroughOddLevels) {
    // 7 × 5 reduces to 3 × 2 and then 1 × 1, so odd sides occur at both steps. The four channels
    // have different values, so a swap would show too.
    const Image flat{7, 5, std::vector<uint32_t>(35, 0x80402011)};
    std::vector<Image> chain;
    for (DWORD filter : {D3DX_DEFAULT, D3DX_FILTER_TRIANGLE, D3DX_FILTER_LINEAR, D3DX_FILTER_POINT}) {
        ASSERT_EQ(BuildMipChain(flat, 0, chain, filter), D3D_OK);
        ASSERT_EQ(chain.size(), 3u);
        for (const Image& level : chain)
            for (uint32_t texel : level.pixels) ASSERT_EQ(texel, 0x80402011u) << "filter " << filter;
    }
}

TEST(ResampleTriangle, EqualSizeIsAnExactCopy) {
    const Image src = Random(13, 7, 4);
    Image dst;
    // At equal size each target texel lies on one source texel; a filter that still blended in the
    // neighbours would blur the image.
    ASSERT_EQ(ResampleTriangle(src, 13, 7, dst), D3D_OK);
    EXPECT_EQ(dst.pixels, src.pixels);
}

TEST(ResampleTriangle, HandComputedReductionAndEnlargement) {
    struct Case {
        const char* name;
        Image src;
        uint32_t width;
        DWORD filter;
        std::vector<uint32_t> levels;
    };
    // In 4 -> 3 each target texel covers 4/3 source texels: the first is (0 × 1 + 40 × 1/3) /
    // (4/3) = 10 and the middle one (40 × 2/3 + 80 × 2/3) / (4/3) = 60. In the wrapping case the
    // left neighbour of the first texel is the last one, so it gives (3 × 0 + 200) / 4 = 50;
    // mirrored, its neighbour is itself and it stays 0.
    const Case cases[] = {
        {"4 -> 2 averages pairs", GreyRow({10, 21, 0, 255}), 2, D3DX_FILTER_TRIANGLE, {16, 128}},
        {"4 -> 3 by covered area", GreyRow({0, 40, 80, 120}), 3, D3DX_FILTER_TRIANGLE, {10, 60, 110}},
        // Enlarging samples between texel centres: (3a + b) / 4 and (a + 3b) / 4; beyond the
        // ends the image wraps round unless mirrored.
        {"2 -> 4 wraps", GreyRow({0, 200}), 4, D3DX_FILTER_TRIANGLE, {50, 50, 150, 150}},
        {"2 -> 4 mirrored", GreyRow({0, 200}), 4, D3DX_FILTER_TRIANGLE | D3DX_FILTER_MIRROR_U, {0, 50, 150, 200}},
        {"2 -> 4 point", GreyRow({0, 200}), 4, D3DX_FILTER_POINT, {0, 0, 200, 200}},
        {"2 -> 4 none", GreyRow({7, 200}), 4, D3DX_FILTER_NONE, {7, 200, 0, 0}},
        {"4 -> 2 linear", GreyRow({10, 21, 0, 255}), 2, D3DX_FILTER_LINEAR, {16, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image dst;
        ASSERT_EQ(Resample(c.src, c.width, 1, c.filter, dst), D3D_OK);
        EXPECT_EQ(Levels(dst), c.levels);
    }
}

// The font builds every level of its atlas from the full 256 × 256 buffer: an 8:1 reduction
// must be the rounded mean of each 8 × 8 block, in every channel.
TEST(ResampleTriangle, IntegerReductionIsTheBlockMean) {
    const Image src = Random(256, 256, 5);
    Image dst;
    ASSERT_EQ(ResampleTriangle(src, 32, 32, dst), D3D_OK);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x)
            for (int c = 0; c < 4; ++c) {
                uint32_t sum = 0;
                for (uint32_t dy = 0; dy < 8; ++dy)
                    for (uint32_t dx = 0; dx < 8; ++dx) sum += Channel(src.at(8 * x + dx, 8 * y + dy), c);
                // Adding 32, half of 64, rounds halves up. Rounding must happen once, at the end:
                // three halvings in a row would round three times and could land on another level.
                ASSERT_EQ(Channel(dst.at(x, y), c), (sum + 32) / 64) << x << "," << y << " channel " << c;
            }
}

TEST(Resample, NoneKeepsTheCornerAndClearsTheRest) {
    // The target is wider but lower than the source: the second row (3, 4) is dropped, and the
    // third column has no source texel and becomes 0.
    const Image src{2, 2, {1, 2, 3, 4}};
    Image dst;
    ASSERT_EQ(Resample(src, 3, 1, D3DX_FILTER_NONE, dst), D3D_OK);
    EXPECT_EQ(dst.pixels, (std::vector<uint32_t>{1, 2, 0}));
}

TEST(Resample, RefusesBadArguments) {
    const Image src = Random(4, 4, 6);
    Image dst;
    // Covers a missing filter mode, a number past the last mode, and a valid mode with an unknown
    // flag added.
    for (DWORD filter : {DWORD(0), DWORD(6), D3DX_FILTER_BOX | 0x100000u})
        EXPECT_EQ(Resample(src, 2, 2, filter, dst), D3DERR_INVALIDCALL) << filter;
    EXPECT_EQ(Resample(src, 0, 2, D3DX_FILTER_BOX, dst), D3DERR_INVALIDCALL);
    EXPECT_EQ(Resample(src, kMaxImageSide + 1, 1, D3DX_FILTER_BOX, dst), D3DERR_INVALIDCALL);
    // The size says 4 × 4 but there are no pixels, so reading by size would run past the end.
    EXPECT_EQ(Resample(Image{4, 4, {}}, 2, 2, D3DX_FILTER_BOX, dst), D3DERR_INVALIDCALL);
    // D3DX_DEFAULT is accepted as a filter although it is not one of the numbered modes.
    EXPECT_EQ(Resample(src, 2, 2, D3DX_DEFAULT, dst), D3D_OK);
    std::vector<Image> chain;
    EXPECT_EQ(BuildMipChain(Image{}, 0, chain), D3DERR_INVALIDCALL);
}

}  // namespace
}  // namespace ombrel::gfx::d3dx
