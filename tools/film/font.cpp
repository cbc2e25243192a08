#include "font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

#include "texts.h"

namespace ombrel::film {

namespace {

constexpr uint32_t kInvisibleInk = 0x00FFFFFF;

struct FaceHandle {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~FaceHandle() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

struct Extent {
    int maxTop = 0, maxBelow = 0, maxWidth = 0;
};

uint32_t CodePoint(int cell) { return FontCharacter(cell); }  // Latin-1 bytes are their code points

int Advance(FT_GlyphSlot g) { return int((g->advance.x + 32) >> 6); }

bool Measure(FT_Face face, int px, Extent& extent, std::string& error) {
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(px))) return error = "cannot set size " + std::to_string(px), false;
    extent = {};
    for (int cell = 0; cell < kFontCells; ++cell) {
        if (FT_Load_Char(face, CodePoint(cell), FT_LOAD_RENDER)) {
            return error = "cannot render character " + std::to_string(CodePoint(cell)), false;
        }
        const FT_GlyphSlot g = face->glyph;
        const int rows = int(g->bitmap.rows), left = g->bitmap_left;
        if (rows > 0) {
            extent.maxTop = std::max(extent.maxTop, g->bitmap_top);
            extent.maxBelow = std::max(extent.maxBelow, rows - g->bitmap_top);
        }
        const int right = std::max(left + int(g->bitmap.width), Advance(g));
        extent.maxWidth = std::max(extent.maxWidth, right - std::min(0, left));
    }
    return true;
}

}  // namespace

bool RenderFontImage(const std::string& path, int cell, bool sideBearings, Image& image, FontLayout& layout,
                     std::string& error) {
    FaceHandle h;
    if (FT_Init_FreeType(&h.library)) return error = "FreeType does not start", false;
    if (FT_New_Face(h.library, path.c_str(), 0, &h.face)) return error = path + ": not a font FreeType can read", false;
    for (int cellIndex = 0; cellIndex < kFontCells; ++cellIndex) {
        if (FT_Get_Char_Index(h.face, CodePoint(cellIndex)) == 0) {
            return error = path + ": no glyph for character " + std::to_string(CodePoint(cellIndex)), false;
        }
    }
    // The largest size whose every glyph fits rows 2..cell-1 and columns 1..cell-1.
    Extent extent;
    int px = cell;
    for (; px >= 4; --px) {
        if (!Measure(h.face, px, extent, error)) return false;
        if (extent.maxTop + extent.maxBelow <= cell - 2 && extent.maxWidth <= cell - 1) break;
    }
    if (px < 4) return error = "cell " + std::to_string(cell) + " is too small for " + path, false;
    layout = {cell, px, 2 + extent.maxTop};

    image.width = cell;
    image.height = cell * kFontCells;
    image.pixels.assign(size_t(image.width) * size_t(image.height), 0);
    for (int c = 0; c < kFontCells; ++c) {
        if (FT_Load_Char(h.face, CodePoint(c), FT_LOAD_RENDER)) return error = "cannot render a glyph", false;
        const FT_GlyphSlot g = h.face->glyph;
        const int top = c * cell;
        const int origin = 1 + std::max(0, -g->bitmap_left);
        const int x0 = origin + g->bitmap_left, y0 = top + layout.baseline - g->bitmap_top;
        for (int row = 0; row < int(g->bitmap.rows); ++row) {
            for (int col = 0; col < int(g->bitmap.width); ++col) {
                const uint8_t coverage = g->bitmap.buffer[row * g->bitmap.pitch + col];
                if (coverage) image.at(x0 + col, y0 + row) = uint32_t(coverage) << 24 | 0xFFFFFF;
            }
        }
        if (c == 0 || !sideBearings) continue;  // the space stays empty: words are a third of the size apart
        const int advance = std::max(1, Advance(g));
        for (const int x : {origin, origin + advance - 1}) {
            uint32_t& marker = image.at(x, top + 2);
            if (marker == 0) marker = kInvisibleInk;
        }
    }
    return true;
}

std::vector<GlyphInk> ExtractGlyphs(const Image& image) {
    const int cell = image.width;
    const int count = cell > 0 ? image.height / cell : 0;
    std::vector<GlyphInk> glyphs(size_t(std::max(count, 0)));
    if (image.pixels.empty()) return glyphs;
    const uint32_t background = image.pixels[0];
    for (int c = 0; c < count; ++c) {
        GlyphInk& g = glyphs[size_t(c)];
        for (int y = c * cell; y < (c + 1) * cell; ++y) {
            for (int x = 0; x < cell; ++x) {
                if (image.at(x, y) == background) continue;
                g.left = g.empty ? x : std::min(g.left, x);
                g.right = g.empty ? x : std::max(g.right, x);
                g.empty = false;
            }
        }
        if (!g.empty && g.left == 0) g.left = 1;
    }
    return glyphs;
}

float MeasureLine(const std::vector<GlyphInk>& glyphs, int cell, std::string_view text, float size, float spacing) {
    float width = 0.0f;
    const float gap = size * spacing / float(cell);
    for (const char ch : text) {
        if (ch == '\n') break;
        if (ch == ' ') {
            width += gap + size * 0.33333334f;
            continue;
        }
        const int index = FontCell(uint8_t(ch));
        const int w = index >= 0 && size_t(index) < glyphs.size() ? glyphs[size_t(index)].width() : 0;
        width += size * float(w) / float(cell) + gap;
    }
    return width;
}

}  // namespace ombrel::film
