// The bitmap font without a device: glyph metrics, shelf packing, and the vertices DrawText
// writes, recorded batch by batch.

#include "text/bitmap_font.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "font_images.h"
#include "text/tga_image.h"

namespace ombrel {
namespace {

TgaImage ImageOf(const test::Picture& picture) {
    TgaImage image;
    std::string error;
    const test::Bytes file = test::Tga(test::TgaOptions{2, 32, true}, picture);
    EXPECT_TRUE(DecodeTga(file.data(), file.size(), image, error)) << error;
    return image;
}

// Cell 0 (the space) without ink, every other cell of the 101 with 20 columns of ink.
std::vector<int> Widths(int count, int width) {
    std::vector<int> w(size_t(count), width);
    w[0] = 0;
    return w;
}

struct Recorder final : BitmapFont::StripSink {
    struct Batch {
        int32_t texture;
        std::vector<FontVertex> vertices;
    };
    std::array<FontVertex, BitmapFont::kVertexCount> room{};
    std::vector<Batch> batches;
    FontVertex* Lock() override { return room.data(); }
    void Unlock(int32_t texture, uint32_t count) override {
        batches.push_back({texture, {room.begin(), room.begin() + count}});
    }
    std::vector<FontVertex> All() const {
        std::vector<FontVertex> all;
        for (const Batch& b : batches) all.insert(all.end(), b.vertices.begin(), b.vertices.end());
        return all;
    }
};

TEST(BitmapFont, The32By3232SheetPacksEightShelvesOfTwelvePerAtlas) {
    const BitmapFont font(nullptr, ImageOf(test::BlockSheet(32, Widths(101, 20))), nullptr);
    ASSERT_TRUE(font.ok()) << font.lastError();
    EXPECT_EQ(font.cellSize, 32);
    ASSERT_EQ(font.glyphs().size(), 101u);
    ASSERT_EQ(font.atlasCount(), 2u);

    const BitmapGlyph& space = font.glyphs()[0];
    EXPECT_EQ(space.width, 0.0f);
    EXPECT_EQ(space.advance, 0.0f);

    // Ink columns 3..22: w = 19, so each glyph takes 21 columns and a shelf holds twelve.
    const BitmapGlyph& a = font.glyphs()[1];
    EXPECT_EQ(a.textureIndex, 0);
    EXPECT_FLOAT_EQ(a.uLeft, 1 / 256.0f);
    EXPECT_FLOAT_EQ(a.uRight, 21 / 256.0f);
    EXPECT_FLOAT_EQ(a.vTop, 0.0f);
    EXPECT_FLOAT_EQ(a.vBottom, 30 / 256.0f);
    EXPECT_FLOAT_EQ(a.advance, 19 / 32.0f);
    EXPECT_FLOAT_EQ(a.width, 19 / 32.0f);
    EXPECT_FLOAT_EQ(a.top, 2 / 32.0f);
    EXPECT_FLOAT_EQ(a.height, 29 / 32.0f);
    EXPECT_FLOAT_EQ(a.preAdvance, 0.0f);

    struct Where {
        int glyph, texture, x, shelf;
    };
    for (const Where& w : {Where{12, 0, 1 + 11 * 21, 0}, Where{13, 0, 1, 1}, Where{96, 0, 1 + 11 * 21, 7},
                           Where{97, 1, 1, 0}, Where{100, 1, 1 + 3 * 21, 0}}) {
        const BitmapGlyph& g = font.glyphs()[size_t(w.glyph)];
        EXPECT_EQ(g.textureIndex, w.texture) << w.glyph;
        EXPECT_FLOAT_EQ(g.uLeft, float(w.x) / 256.0f) << w.glyph;
        EXPECT_FLOAT_EQ(g.vTop, float(w.shelf * 31) / 256.0f) << w.glyph;
    }

    // The glyph's pixels, with the one empty column after it.
    const std::vector<uint32_t>& atlas = font.atlasPixels()[0];
    EXPECT_EQ(atlas[size_t(0) * 256 + 1], 0xFFFFFFFFu);   // row 2 of the cell, first ink column
    EXPECT_EQ(atlas[size_t(27) * 256 + 20], 0xFFFFFFFFu);  // row 29 of the cell, last ink column
    EXPECT_EQ(atlas[size_t(29) * 256 + 20], 0u);           // row 31 of the cell holds no ink
    EXPECT_EQ(atlas[size_t(5) * 256 + 21], 0u);
    EXPECT_EQ(atlas[size_t(5) * 256 + 0], 0u);
}

TEST(BitmapFont, InklessCellsAreZeroWidthAndLeaveThePackingAlone) {
    std::vector<int> with = Widths(101, 20), without = Widths(101, 20);
    with[5] = 0;
    without.erase(without.begin() + 5);
    without.push_back(20);
    const BitmapFont a(nullptr, ImageOf(test::BlockSheet(32, with)), nullptr);
    const BitmapFont b(nullptr, ImageOf(test::BlockSheet(32, without)), nullptr);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(a.glyphs()[5].width, 0.0f);
    EXPECT_EQ(a.glyphs()[5].advance, 0.0f);
    for (size_t i = 6; i < 101; ++i) {
        EXPECT_EQ(a.glyphs()[i].uLeft, b.glyphs()[i - 1].uLeft) << i;
        EXPECT_EQ(a.glyphs()[i].vTop, b.glyphs()[i - 1].vTop) << i;
        EXPECT_EQ(a.glyphs()[i].textureIndex, b.glyphs()[i - 1].textureIndex) << i;
    }
}

// Ink in column 0 is not part of a glyph; an 8-bit image goes through its palette.
TEST(BitmapFont, ColumnZeroIsNeverInkAndEightBitImagesUseTheirPalette) {
    test::Picture sheet = test::BlockSheet(16, Widths(101, 4), 0);  // columns 0..3
    for (uint32_t& c : sheet.argb)
        if (c) c = 0xFFFF8000;
    const test::Bytes file = test::Tga(test::TgaOptions{1, 8, true}, sheet);
    TgaImage image;
    std::string error;
    ASSERT_TRUE(DecodeTga(file.data(), file.size(), image, error)) << error;
    const BitmapFont font(nullptr, image, nullptr);
    ASSERT_TRUE(font.ok()) << font.lastError();
    EXPECT_FLOAT_EQ(font.glyphs()[1].width, 2 / 16.0f);  // columns 1..3
    EXPECT_EQ(font.atlasPixels()[0][1], 0xFFFF8200u);  // 6-bit 32 widens to 130
    EXPECT_EQ(font.atlasPixels()[0][0], 0xFF000000u);  // the background, opaque after expansion
}

TEST(BitmapFont, RefusesUnusableImages) {
    struct Case {
        const char* what;
        test::Picture sheet;
        const char* reason;
    };
    const Case cases[] = {
        {"100 cells for 101 characters", test::BlockSheet(16, Widths(100, 4)), "100 cells for 101 characters"},
        {"cells 2 pixels wide", test::BlockSheet(2, Widths(101, 0)), "2 pixels wide"},
        {"cells 300 pixels wide", test::Picture{300, 300, std::vector<uint32_t>(300 * 300, 0)}, "300 pixels wide"},
    };
    for (const Case& c : cases) {
        const BitmapFont font(nullptr, ImageOf(c.sheet), nullptr);
        EXPECT_FALSE(font.ok()) << c.what;
        EXPECT_NE(font.lastError().find(c.reason), std::string::npos) << c.what << ": " << font.lastError();
    }
    const BitmapFont missing(nullptr, "no-such-font.tga", nullptr);
    EXPECT_FALSE(missing.ok());
    EXPECT_EQ(missing.lastError(), "file not found");
}

class FontLayout : public ::testing::Test {
protected:
    // 'A' (cell 33) 10 columns of ink, 'B' 12, every other cell 8; cell 16.
    static std::vector<int> InkWidths() {
        std::vector<int> w = Widths(101, 8);
        w['A' - 32] = 10;
        w['B' - 32] = 12;
        return w;
    }
    BitmapFont font{nullptr, ImageOf(test::BlockSheet(16, InkWidths())), nullptr};
    Recorder recorder;
};

TEST_F(FontLayout, AdvanceSpacesAndLineFeeds) {
    font.spacing = 2.0f;
    font.DrawTextTo(recorder, 100, 50, 32, "AB C\nA", 0x123456, 0x80);
    ASSERT_EQ(recorder.batches.size(), 1u);
    const std::vector<FontVertex> v = recorder.All();
    ASSERT_EQ(v.size(), 4u + 3 * 6);
    // Size 32 on a 16-pixel cell doubles everything: A is 9 columns wide (w = 9), spacing 2
    // image pixels add 4 screen pixels, a space a third of the line.
    const float aRight = 100 + 32 * 9 / 16.0f, bLeft = aRight + 4;
    EXPECT_FLOAT_EQ(v[0].x, 100);
    EXPECT_FLOAT_EQ(v[0].y, 50 + 32 * 2 / 16.0f);
    EXPECT_FLOAT_EQ(v[1].x, aRight);
    EXPECT_FLOAT_EQ(v[3].y, 50 + 32 * 2 / 16.0f + 32 * 13 / 16.0f);
    // Degenerate joins: the last vertex again, then the next quad's first.
    EXPECT_EQ(v[4].x, v[3].x);
    EXPECT_EQ(v[4].y, v[3].y);
    EXPECT_FLOAT_EQ(v[5].x, bLeft);
    EXPECT_FLOAT_EQ(v[6].x, bLeft);
    const float cLeft = bLeft + 32 * 11 / 16.0f + 4 + 4 + 32 * 0.33333334f;
    EXPECT_FLOAT_EQ(v[12].x, cLeft);
    // The line feed: down one line height, back to the starting x.
    EXPECT_FLOAT_EQ(v[18].x, 100);
    EXPECT_FLOAT_EQ(v[18].y, 50 + 32 + 32 * 2 / 16.0f);
    for (const FontVertex& p : v) {
        EXPECT_EQ(p.diffuse, 0x80123456u);
        EXPECT_EQ(p.z, 0.0f);
        EXPECT_EQ(p.rhw, 1.0f);
    }
    EXPECT_FLOAT_EQ(font.MeasureLine("AB C\nA", 32), cLeft + 32 * 7 / 16.0f + 4 - 100);
}

TEST_F(FontLayout, ClipsAtTheScreenEdgesAndSkipsQuadsOutside) {
    const BitmapGlyph& a = font.glyphs()['A' - 32];
    // 16 pixels of size 16: the quad spans 9 pixels from x = 635, so 4 of them stay.
    font.DrawTextTo(recorder, 635, 470, 16, "A", 0xFFFFFF, 255);
    ASSERT_EQ(recorder.batches.size(), 1u);
    const std::vector<FontVertex>& v = recorder.batches[0].vertices;
    ASSERT_EQ(v.size(), 4u);
    EXPECT_FLOAT_EQ(v[1].x, 639);
    EXPECT_FLOAT_EQ(v[1].u, a.uLeft + (a.uRight - a.uLeft) * 4 / 9.0f);
    // Top at 472, bottom at 485: cut at 479, 7 of 13 rows.
    EXPECT_FLOAT_EQ(v[2].y, 479);
    EXPECT_FLOAT_EQ(v[2].v, a.vTop + (a.vBottom - a.vTop) * 7 / 13.0f);
    EXPECT_FLOAT_EQ(v[0].x, 635);
    EXPECT_FLOAT_EQ(v[0].u, a.uLeft);

    // Left and top edges too.
    recorder.batches.clear();
    font.DrawTextTo(recorder, -4, -4, 16, "A", 0xFFFFFF, 255);
    ASSERT_EQ(recorder.batches.size(), 1u);
    EXPECT_FLOAT_EQ(recorder.batches[0].vertices[0].x, 0);
    EXPECT_FLOAT_EQ(recorder.batches[0].vertices[0].y, 0);
    EXPECT_FLOAT_EQ(recorder.batches[0].vertices[0].u, a.uLeft + (a.uRight - a.uLeft) * 4 / 9.0f);
    EXPECT_FLOAT_EQ(recorder.batches[0].vertices[0].v, a.vTop + (a.vBottom - a.vTop) * 2 / 13.0f);

    // Wholly outside: nothing written, but the pen still moves over the skipped quads.
    recorder.batches.clear();
    font.DrawTextTo(recorder, 10, 480, 16, "AA", 0xFFFFFF, 255);
    font.DrawTextTo(recorder, 650, 10, 16, "AAA", 0xFFFFFF, 255);
    EXPECT_TRUE(recorder.batches.empty());
    font.DrawTextTo(recorder, -20, 10, 16, "AAA", 0xFFFFFF, 255);
    ASSERT_EQ(recorder.batches.size(), 1u);
    ASSERT_EQ(recorder.batches[0].vertices.size(), 4u);
    EXPECT_FLOAT_EQ(recorder.batches[0].vertices[0].x, 0);
    EXPECT_FLOAT_EQ(recorder.batches[0].vertices[1].x, -20 + 3 * 9);
}

TEST_F(FontLayout, FlushesAfter1018VerticesAndDrawsCellZeroForUnknownBytes) {
    // 171 quads make 4 + 170 × 6 = 1024 vertices; the 172nd starts a second batch.
    const std::string text(200, 'i');
    font.DrawTextTo(recorder, -100000, 10, 1, text.c_str(), 0xFFFFFF, 255);  // clipped out: no batch
    EXPECT_TRUE(recorder.batches.empty());
    font.DrawTextTo(recorder, 0, 10, 0.01f, text.c_str(), 0xFFFFFF, 255);
    ASSERT_EQ(recorder.batches.size(), 2u);
    EXPECT_EQ(recorder.batches[0].vertices.size(), 1024u);
    EXPECT_EQ(recorder.batches[1].vertices.size(), 4u + 28 * 6);

    // A tab is not in the set: cell 0, which has no ink, so a zero-width quad.
    recorder.batches.clear();
    font.DrawTextTo(recorder, 10, 10, 16, "\t", 0xFFFFFF, 255);
    ASSERT_EQ(recorder.batches.size(), 1u);
    EXPECT_EQ(recorder.batches[0].vertices[0].x, recorder.batches[0].vertices[1].x);
    EXPECT_EQ(font.glyphIndexOf('\t'), 0);
    EXPECT_EQ(font.glyphIndexOf(0xD6), 100);
}

TEST_F(FontLayout, AlignmentFlagsMoveTheFirstLine) {
    const float width = font.MeasureLine("AB\nAAAAAA", 32);
    struct Case {
        TextAlign align;
        float x, y;  // expected pen start
    };
    using A = TextAlign;
    for (const Case& c : {Case{A::TopLeft, 320, 240}, Case{A::CentreX | A::CentreY, 320 - width / 2, 240 - 16},
                          Case{A::Right | A::CentreY, 320 - width, 240 - 16},
                          Case{A::CentreX | A::Right, 320 - width / 2, 240}, Case{A::Bottom, 320, 240 - 32},
                          Case{A::CentreY | A::Bottom, 320, 240 - 16}}) {
        recorder.batches.clear();
        font.DrawAlignedTo(recorder, 320, 240, 32, c.align, "AB\nAAAAAA", 0xFFFFFF, 255);
        ASSERT_FALSE(recorder.batches.empty());
        const FontVertex& first = recorder.batches[0].vertices[0];
        EXPECT_FLOAT_EQ(first.x, c.x) << uint32_t(c.align);
        EXPECT_FLOAT_EQ(first.y, c.y + 32 * 2 / 16.0f) << uint32_t(c.align);
        // The second line starts at the same aligned x.
        EXPECT_FLOAT_EQ(recorder.batches[0].vertices[12].x, c.x) << uint32_t(c.align);
    }
}

}  // namespace
}  // namespace ombrel
