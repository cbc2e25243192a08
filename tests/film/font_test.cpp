#include "font.h"

#include <gtest/gtest.h>

#include "image.h"
#include "text/bitmap_font.h"
#include "text/tga_image.h"
#include "texts.h"

namespace ombrel::film {
namespace {

constexpr const char* kBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

uint8_t Alpha(uint32_t pixel) { return uint8_t(pixel >> 24); }
uint8_t Grey(uint32_t pixel) { return uint8_t(pixel); }

// How much of the letter's own white a pixel holds: its alpha times its grey.
float Letter(uint32_t pixel) { return float(Alpha(pixel)) * float(Grey(pixel)) / (255.0f * 255.0f); }
// What a pixel shows drawn over white (1) or black (0).
float Over(uint32_t pixel, float background) {
    const float a = float(Alpha(pixel)) / 255.0f;
    return Letter(pixel) + (1.0f - a) * background;
}

// The columns of a cell holding the letter's ink (not its dark rim).
GlyphInk VisibleInk(const Image& image, int cell) {
    GlyphInk ink;
    for (int y = cell * image.width; y < (cell + 1) * image.width; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (Letter(image.at(x, y)) == 0.0f) continue;
            ink.left = ink.empty ? x : std::min(ink.left, x);
            ink.right = ink.empty ? x : std::max(ink.right, x);
            ink.empty = false;
        }
    }
    return ink;
}

class FilmFont : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(RenderFontImage(kBold, {32, true, 2}, image_, layout_, error)) << error;
    }
    static Image image_;
    static FontLayout layout_;
};
Image FilmFont::image_;
FontLayout FilmFont::layout_;

TEST_F(FilmFont, HoldsOneSquareCellPerCharacterWithInkWhereTheReaderLooks) {
    ASSERT_EQ(image_.width, 32);
    ASSERT_EQ(image_.height, 32 * kFontCells);
    EXPECT_EQ(image_.pixels[0], 0u) << "the background is the top-left pixel: transparent black";
    const std::vector<GlyphInk> glyphs = ExtractGlyphs(image_);
    ASSERT_EQ(glyphs.size(), size_t(kFontCells));
    EXPECT_TRUE(glyphs[0].empty) << "the space cell has no ink";
    for (int c = 1; c < kFontCells; ++c) {
        EXPECT_FALSE(VisibleInk(image_, c).empty) << "character " << int(FontCharacter(c));
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                const uint32_t p = image_.at(x, c * 32 + y);
                if (p == 0) continue;
                EXPECT_TRUE(x >= 1 && y >= 2) << "cell " << c << " has ink at " << x << "," << y;
                EXPECT_EQ(p & 0xFFFFFFu, Grey(p) * 0x010101u) << "ink and rim are grey";
            }
        }
    }
}

TEST_F(FilmFont, FillsTheCellFromTheTallestLetterToTheDeepestDescender) {
    EXPECT_GE(layout_.pixelSize, 24);
    // Å reaches the top row a glyph may use; g and j reach the bottom one.
    const int cellA = FontCell(0xC5), cellG = FontCell('g');
    int top = 99, bottom = -1;
    for (const int c : {cellA, cellG, FontCell('j')}) {
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                if (Alpha(image_.at(x, c * 32 + y)) == 0) continue;  // the rim counts
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
    }
    EXPECT_LE(top, 3);
    EXPECT_GE(bottom, 29);
}

TEST_F(FilmFont, AGlyphsWidthCarriesItsSideBearingsSoLettersDoNotTouch) {
    const std::vector<GlyphInk> glyphs = ExtractGlyphs(image_);
    for (const char ch : {'l', 'i', 'o', 'm'}) {
        const int c = FontCell(uint8_t(ch));
        EXPECT_GT(glyphs[size_t(c)].width(), VisibleInk(image_, c).width()) << ch;
    }
    // Two letters set at the cell's size sit one advance apart: the width of the first plus
    // one pixel of spacing.
    const float one = MeasureLine(glyphs, 32, "l", 32, 1), two = MeasureLine(glyphs, 32, "ll", 32, 1);
    EXPECT_FLOAT_EQ(two, 2 * one);
    EXPECT_FLOAT_EQ(one, float(glyphs[size_t(FontCell('l'))].width() + 1));
    EXPECT_FLOAT_EQ(MeasureLine(glyphs, 32, "a b\nlonger line", 24, 0),
                    MeasureLine(glyphs, 32, "a", 24, 0) + 8 + MeasureLine(glyphs, 32, "b", 24, 0));
}

// Over white a letter still stands apart: across a row through its middle, the letter's
// solid ink is met by a dark rim at its outer edges and inside every counter wide enough to
// hold one, while over black the letter stays white.
TEST_F(FilmFont, ARimSetsEveryLetterApartFromAWhiteBackground) {
    const std::vector<GlyphInk> glyphs = ExtractGlyphs(image_);
    const int row = layout_.baseline - layout_.pixelSize / 4;
    for (const char ch : std::string("lIoHmxE4")) {
        const int c = FontCell(uint8_t(ch));
        const GlyphInk& g = glyphs[size_t(c)];
        const auto at = [&](int x) { return image_.at(x, c * 32 + row); };
        const auto darkestOverWhite = [&](int from, int to) {
            float darkest = 1.0f;
            for (int x = std::max(from, g.left); x <= std::min(to, g.right); ++x) darkest = std::min(darkest, Over(at(x), 1.0f));
            return darkest;
        };
        std::vector<int> solid;
        for (int x = g.left; x <= g.right; ++x) {
            if (Letter(at(x)) < 0.9f) continue;
            EXPECT_GT(Over(at(x), 0.0f), 0.85f) << ch << " at " << x;
            solid.push_back(x);
        }
        ASSERT_FALSE(solid.empty()) << ch;
        EXPECT_LT(darkestOverWhite(solid.front() - 2, solid.front() - 1), 0.35f) << ch << ": no rim on the left";
        EXPECT_LT(darkestOverWhite(solid.back() + 1, solid.back() + 2), 0.35f) << ch << ": no rim on the right";
        for (size_t i = 1; i < solid.size(); ++i) {
            if (solid[i] - solid[i - 1] > 4) {
                EXPECT_LT(darkestOverWhite(solid[i - 1] + 1, solid[i] - 1), 0.35f) << ch << ": no rim in the counter at " << solid[i];
            }
        }
    }
}

// The widths the build checks lines against are the ones the player lays them out with.
TEST_F(FilmFont, ThePlayersFontReadsTheImageToTheSameWidths) {
    const std::vector<uint8_t> tga = EncodeTga(image_);
    ::ombrel::TgaImage decoded;
    std::string error;
    ASSERT_TRUE(::ombrel::DecodeTga(tga.data(), tga.size(), decoded, error)) << error;
    BitmapFont font(nullptr, decoded, nullptr);
    ASSERT_TRUE(font.ok()) << font.lastError();
    const std::vector<GlyphInk> glyphs = ExtractGlyphs(image_);
    for (const float spacing : {1.0f, 2.0f}) {
        font.spacing = spacing;
        for (const char* text : {"Evening comes to the little farm.", "SDL2, zlib, mpg123, stb_image", "\xE5\xE4\xF6 \xC5\xC4\xD6 ~{|}"}) {
            EXPECT_FLOAT_EQ(font.MeasureLine(text, 24), MeasureLine(glyphs, 32, text, 24, spacing)) << text;
        }
    }
}

TEST(FilmFontErrors, NamesTheFaceThatCannotBeRead) {
    Image image;
    FontLayout layout;
    std::string error;
    EXPECT_FALSE(RenderFontImage("/nonexistent/face.ttf", {32, true, 2}, image, layout, error));
    EXPECT_EQ(error, "/nonexistent/face.ttf: not a font FreeType can read");
    EXPECT_FALSE(RenderFontImage(kBold, {3, true, 2}, image, layout, error));
    EXPECT_NE(error.find("too small"), std::string::npos) << error;
}

TEST(FilmTga, RoundTripsTopDownAndReadsBottomUpRows) {
    Image image;
    image.width = 3, image.height = 2;
    image.pixels = {0x80FF0000, 0xFF00FF00, 0x000000FF, 1, 2, 3};
    std::vector<uint8_t> tga = EncodeTga(image);
    ASSERT_EQ(tga.size(), 18u + 24u);
    EXPECT_EQ(tga[17], 0x28);
    EXPECT_EQ(tga[18], 0x00);  // blue first
    EXPECT_EQ(tga[20], 0xFF);  // then green, red
    EXPECT_EQ(tga[21], 0x80);  // alpha
    Image back;
    std::string error;
    ASSERT_TRUE(DecodeTga(tga.data(), tga.size(), back, error)) << error;
    EXPECT_EQ(back.pixels, image.pixels);

    tga[17] = 0x08;  // the same bytes read as bottom row first
    ASSERT_TRUE(DecodeTga(tga.data(), tga.size(), back, error));
    EXPECT_EQ(back.at(0, 0), 1u);
    EXPECT_EQ(back.at(0, 1), 0x80FF0000u);

    EXPECT_FALSE(DecodeTga(tga.data(), tga.size() - 1, back, error));
    EXPECT_EQ(error, "pixel data cut short");
    tga[2] = 10;
    EXPECT_FALSE(DecodeTga(tga.data(), tga.size(), back, error));
}

}  // namespace
}  // namespace ombrel::film
