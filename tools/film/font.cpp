#include "font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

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
    int asciiTop = 0;  // the tallest of the printable ASCII glyphs, which the texts are mostly made of
};

// The first cell past printable ASCII: å ä ö Å Ä Ö follow.
constexpr int kFirstLatin1Cell = 95;

uint32_t CodePoint(int cell) { return FontCharacter(cell); }  // Latin-1 bytes are their code points

int Advance(FT_GlyphSlot g) { return int((g->advance.x + 32) >> 6); }

// How dark the rim is over the glyph's own ink at its strongest.
constexpr float kRimOpacity = 0.85f;

// The rim's opacity at (x, y): the strongest ink within `reach` pixels, full out to half a
// pixel short of the reach and fading to nothing half a pixel past it, so its outer edge is
// as smooth as the ink's. Ink counts from half coverage on, so the rim starts where the
// letter's anti-aliased edge does, not a pixel further out.
float RimAt(const std::vector<float>& ink, int cell, int x, int y, int reach) {
    float strongest = 0.0f;
    for (int dy = -reach; dy <= reach; ++dy) {
        const int sy = y + dy;
        if (sy < 0 || sy >= cell) continue;
        for (int dx = -reach; dx <= reach; ++dx) {
            const int sx = x + dx;
            if (sx < 0 || sx >= cell) continue;
            const float a = std::min(1.0f, 2.0f * ink[size_t(sy) * size_t(cell) + size_t(sx)]);
            if (a <= strongest) continue;
            const float reachHere = std::clamp(float(reach) + 0.5f - std::sqrt(float(dx * dx + dy * dy)), 0.0f, 1.0f);
            strongest = std::max(strongest, a * reachHere);
        }
    }
    return kRimOpacity * strongest;
}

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
            if (cell < kFirstLatin1Cell) extent.asciiTop = std::max(extent.asciiTop, g->bitmap_top);
            extent.maxBelow = std::max(extent.maxBelow, rows - g->bitmap_top);
        }
        const int right = std::max(left + int(g->bitmap.width), Advance(g));
        extent.maxWidth = std::max(extent.maxWidth, right - std::min(0, left));
    }
    return true;
}

}  // namespace

bool RenderFontImage(const std::string& path, const FontStyle& style, Image& image, FontLayout& layout,
                     std::string& error) {
    const int cell = style.cell, rim = std::max(style.rim, 0);
    FaceHandle h;
    if (FT_Init_FreeType(&h.library)) return error = "FreeType does not start", false;
    if (FT_New_Face(h.library, path.c_str(), 0, &h.face)) return error = path + ": not a font FreeType can read", false;
    for (int cellIndex = 0; cellIndex < kFontCells; ++cellIndex) {
        if (FT_Get_Char_Index(h.face, CodePoint(cellIndex)) == 0) {
            return error = path + ": no glyph for character " + std::to_string(CodePoint(cellIndex)), false;
        }
    }
    // The largest size whose every glyph, with its rim, fits rows 2..cell-1 and columns
    // 1..cell-1. The accents of Å Ä Ö may take the rows of the rim above the other letters
    // (their tops lose it), which keeps the face a size larger. Where side bearings set the
    // advance the rim stays within a pixel of it.
    const int rimAcross = style.sideBearings ? std::min(rim, 1) : rim;
    Extent extent;
    int px = cell, baseline = 0;
    for (; px >= 4; --px) {
        if (!Measure(h.face, px, extent, error)) return false;
        baseline = 2 + std::max(rim + extent.asciiTop, extent.maxTop);
        if (baseline + extent.maxBelow + rim <= cell && extent.maxWidth + 2 * rimAcross <= cell - 1) break;
    }
    if (px < 4) return error = "cell " + std::to_string(cell) + " is too small for " + path, false;
    layout = {cell, px, baseline};

    image.width = cell;
    image.height = cell * kFontCells;
    image.pixels.assign(size_t(image.width) * size_t(image.height), 0);
    std::vector<float> ink(size_t(cell) * size_t(cell));
    for (int c = 0; c < kFontCells; ++c) {
        if (FT_Load_Char(h.face, CodePoint(c), FT_LOAD_RENDER)) return error = "cannot render a glyph", false;
        const FT_GlyphSlot g = h.face->glyph;
        const int top = c * cell;
        const int origin = 1 + rimAcross + std::max(0, -g->bitmap_left);
        const int advance = std::max(1, Advance(g));
        const int x0 = origin + g->bitmap_left, y0 = layout.baseline - g->bitmap_top;
        std::fill(ink.begin(), ink.end(), 0.0f);
        int inkLeft = cell, inkRight = -1;
        for (int row = 0; row < int(g->bitmap.rows); ++row) {
            for (int col = 0; col < int(g->bitmap.width); ++col) {
                const uint8_t coverage = g->bitmap.buffer[row * g->bitmap.pitch + col];
                if (!coverage) continue;
                ink[size_t(y0 + row) * size_t(cell) + size_t(x0 + col)] = float(coverage) / 255.0f;
                inkLeft = std::min(inkLeft, x0 + col);
                inkRight = std::max(inkRight, x0 + col);
            }
        }
        // The rim may reach a pixel past the ink or the advance, whichever reaches further, so
        // that letters whose ink meets their advance keep a rim on that side too; that sets
        // them two pixels further apart than the face would.
        int left = 1, right = cell - 1;
        if (style.sideBearings && rim > 0) {
            left = std::max(1, std::min(origin, inkLeft) - 1);
            right = std::min(cell - 1, std::max(origin + advance - 1, inkRight) + 1);
        }
        for (int y = 2; y < cell; ++y) {
            for (int x = left; x <= right && inkRight >= 0; ++x) {
                const float a = ink[size_t(y) * size_t(cell) + size_t(x)];
                const float shade = rim > 0 ? RimAt(ink, cell, x, y, rim) : 0.0f;
                const float alpha = a + shade * (1.0f - a);
                if (alpha <= 0.0f) continue;
                const uint32_t grey = uint32_t(std::lround(255.0f * a / alpha));
                image.at(x, top + y) = uint32_t(std::lround(255.0f * alpha)) << 24 | grey * 0x010101u;
            }
        }
        if (c == 0 || !style.sideBearings) continue;  // the space stays empty: words are a third of the size apart
        const int widen = rim > 0 ? 1 : 0;
        for (const int x : {origin - widen, origin + advance - 1 + widen}) {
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
