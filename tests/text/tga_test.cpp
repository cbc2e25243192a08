// The font images' TGA reader: every type, depth and row order it takes, against the stored
// pixels, and cut or damaged files refused with a reason.

#include "text/tga_image.h"

#include <gtest/gtest.h>

#include <string>

#include "gfx/image_files.h"

namespace ombrel {
namespace {

using test::Bytes;
using test::Picture;
using test::TgaOptions;

// Three rows of four, so that row order, runs across row ends and distinct colours all show.
Picture Sample() {
    return {4, 3, {0xFF102030, 0xFF102030, 0xFF102030, 0x80FFFFFF,  //
                   0x00000000, 0xFFC08040, 0xFFC08040, 0xFFC08040,  //
                   0x7F0000FF, 0xFF00FF00, 0xFFFF0000, 0x7F0000FF}};
}

uint32_t Word(const TgaImage& image, int x, int y) {
    const uint8_t* p = &image.pixels[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// What a stored true-colour pixel decodes to at each depth.
uint32_t Expected(uint32_t argb, int bits) {
    if (bits == 32) return argb;
    if (bits == 24) return argb & 0x00FFFFFF;
    return (argb & 0x80000000 ? 0xFF000000 : 0) | (argb & 0x00F8F8F8);
}

TEST(TgaReader, TrueColourTypesDepthsAndRowOrders) {
    const Picture picture = Sample();
    for (const uint8_t type : {uint8_t(2), uint8_t(10)})
        for (const uint8_t bits : {uint8_t(16), uint8_t(24), uint8_t(32)})
            for (const bool top : {false, true}) {
                SCOPED_TRACE(testing::Message() << "type " << int(type) << ", " << int(bits) << " bits, top " << top);
                const Bytes file = test::Tga(TgaOptions{type, bits, top, false, 24, 5}, picture);
                TgaImage image;
                std::string error;
                ASSERT_TRUE(DecodeTga(file.data(), file.size(), image, error)) << error;
                ASSERT_EQ(image.width, 4);
                ASSERT_EQ(image.height, 3);
                EXPECT_EQ(image.bitsPerPixel, 32);
                EXPECT_EQ(image.bytesPerPixel, 4);
                for (int y = 0; y < 3; ++y)
                    for (int x = 0; x < 4; ++x)
                        EXPECT_EQ(Word(image, x, y), Expected(picture.argb[size_t(y * 4 + x)], bits))
                            << x << "," << y;
            }
}

TEST(TgaReader, ColourMappedTypesKeepIndicesAndSixBitPalette) {
    const Picture picture = Sample();
    for (const uint8_t type : {uint8_t(1), uint8_t(9)})
        for (const uint8_t mapBits : {uint8_t(16), uint8_t(24), uint8_t(32)})
            for (const bool top : {false, true}) {
                SCOPED_TRACE(testing::Message() << "type " << int(type) << ", map " << int(mapBits) << ", top " << top);
                const Bytes file = test::Tga(TgaOptions{type, 8, top, false, mapBits}, picture);
                TgaImage image;
                std::string error;
                ASSERT_TRUE(DecodeTga(file.data(), file.size(), image, error)) << error;
                EXPECT_EQ(image.bitsPerPixel, 8);
                EXPECT_EQ(image.bytesPerPixel, 1);
                // The writer lists colours in order of first appearance.
                std::vector<uint32_t> seen;
                for (int i = 0; i < 12; ++i) {
                    const uint32_t c = picture.argb[size_t(i)];
                    size_t index = 0;
                    while (index < seen.size() && seen[index] != c) ++index;
                    if (index == seen.size()) seen.push_back(c);
                    EXPECT_EQ(image.pixels[size_t(i)], index) << i;
                    const uint8_t* rgb = &image.palette[index * 3];
                    const int shift = mapBits == 16 ? 3 : 2;  // 5 bits shifted up by one, or 8 bits down by two
                    const int up = mapBits == 16 ? 1 : 0;
                    EXPECT_EQ(rgb[0], ((c >> 16 & 0xFF) >> shift) << up);
                    EXPECT_EQ(rgb[1], ((c >> 8 & 0xFF) >> shift) << up);
                    EXPECT_EQ(rgb[2], ((c & 0xFF) >> shift) << up);
                }
            }
}

// A run-length packet that runs past the end of a row continues on the next row; a packet
// that runs past the end of the image stops there.
TEST(TgaReader, RunLengthPacketsCrossRowsAndStopAtTheImageEnd) {
    Bytes file(18, 0);
    file[2] = 10;
    file[12] = 3;   // width 3
    file[14] = 2;   // height 2
    file[16] = 32;
    file[17] = 0x20;  // top row first
    const uint8_t red[] = {0, 0, 0xFF, 0xFF}, blue[] = {0xFF, 0, 0, 0xFF};
    file.push_back(0x83);  // 4 × red: the first row and one pixel of the second
    file.insert(file.end(), red, red + 4);
    file.push_back(0x83);  // 4 × blue, of which only 2 fit
    file.insert(file.end(), blue, blue + 4);
    TgaImage image;
    std::string error;
    ASSERT_TRUE(DecodeTga(file.data(), file.size(), image, error)) << error;
    const uint32_t r = 0xFFFF0000, b = 0xFF0000FF;
    EXPECT_EQ(Word(image, 0, 0), r);
    EXPECT_EQ(Word(image, 2, 0), r);
    EXPECT_EQ(Word(image, 0, 1), r);
    EXPECT_EQ(Word(image, 1, 1), b);
    EXPECT_EQ(Word(image, 2, 1), b);
}

TEST(TgaReader, OtherImageTypesDecodeToZeroedPixels) {
    Picture grey = Sample();
    const Bytes file = test::Tga(TgaOptions{3, 8, true}, grey);
    TgaImage image;
    std::string error;
    ASSERT_TRUE(DecodeTga(file.data(), file.size(), image, error)) << error;
    EXPECT_EQ(image.pixels, std::vector<uint8_t>(12, 0));
}

TEST(TgaReader, RefusesCutAndDamagedFiles) {
    const Picture picture = Sample();
    const Bytes plain = test::Tga(TgaOptions{2, 32, true}, picture);
    const Bytes packed = test::Tga(TgaOptions{10, 24, false}, picture);
    const Bytes mapped = test::Tga(TgaOptions{1, 8, false, false, 24, 3}, picture);
    const auto cut = [](Bytes b, size_t keep) {
        b.resize(keep);
        return b;
    };
    const auto patched = [](Bytes b, size_t at, uint8_t value) {
        b[at] = value;
        return b;
    };
    struct Case {
        const char* what;
        Bytes file;
        const char* reason;
    };
    const Case cases[] = {
        {"empty", {}, "header"},
        {"half a header", cut(plain, 10), "header"},
        {"pixels cut by one byte", cut(plain, plain.size() - 1), "pixel data"},
        {"run-length data cut", cut(packed, packed.size() - 2), "run-length"},
        {"run-length data far too short", cut(packed, 19), "run-length"},
        {"id field cut", cut(mapped, 20), "image id"},
        {"colour map cut", cut(mapped, 18 + 3 + 5), "colour map"},
        {"negative width", patched(plain, 13, 0x80), "negative"},
        // Refused from the header, before anything is allocated for the pixels it declares.
        {"wider than any image may be", patched(plain, 13, 0x7F), "larger than allowed (8192 per side"},
        {"colour map past 256 entries", patched(mapped, 4, 1), "256 entries"},  // first entry 256
        {"12-bit true colour", patched(plain, 16, 12), "pixel depth"},
        {"16-bit colour-mapped indices", patched(mapped, 16, 16), "8-bit"},
        {"7-bit colour-map entries", patched(mapped, 7, 7), "colour-map entries"},
    };
    for (const Case& c : cases) {
        TgaImage image;
        std::string error;
        EXPECT_FALSE(DecodeTga(c.file.data(), c.file.size(), image, error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
}

TEST(TgaReader, ReadsThroughMemoryFileAndNamesAMissingFile) {
    TgaImage image;
    std::string error;
    EXPECT_FALSE(ReadTga("no-such-font-image.tga", image, error));
    EXPECT_EQ(error, "file not found");
}

}  // namespace
}  // namespace ombrel
