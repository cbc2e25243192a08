#pragma once
// Font images for the bitmap font: one square cell per character of its set, stacked top to
// bottom, white ink whose alpha is FreeType's anti-aliased coverage on transparent black.
//
// The reader takes a glyph's width from its ink alone (leftmost to rightmost pixel that
// differs from the background), which would set letters edge to edge. The bold font's text runs
// with one pixel of spacing, so there every glyph but the space also carries two pixels of white
// at alpha 0, invisible when drawn, at its pen position and one pixel short of its advance: the
// reader's width plus that pixel is then the face's own advance. The fine font only draws the
// titles, tracked out by eight pixels of spacing, and keeps its glyphs to their ink.
//
// Captions stand over whatever the film shows, white walls and rain included, so every glyph
// is ringed by a soft dark rim baked into the image: the ink composited over a blurred-out
// black copy of itself. Where side bearings set the advance the rim reaches a pixel past it on
// either side, so letters whose ink meets their advance keep a rim there too; the invisible
// pixels move out with it, and every glyph is two pixels wider than the face's advance. The
// face is rendered small enough for the rim to fit above the tallest ASCII letter and below
// the deepest descender.

#include <string>
#include <string_view>
#include <vector>

#include "image.h"

namespace ombrel::film {

struct FontStyle {
    int cell = 0;               // cell size in pixels, the image's width
    bool sideBearings = false;  // invisible pixels that give each glyph its advance
    int rim = 0;                // the dark rim's reach beyond the ink, in pixels; 0 for none
};

struct FontLayout {
    int cell = 0;       // cell size in pixels, the image's width
    int pixelSize = 0;  // the size the face was rendered at: the largest whose glyphs fit a cell
    int baseline = 0;   // row of the baseline inside a cell
};

/// Renders the face at `path` into a cell×(101·cell) image. Glyph ink and rim lie in columns 1
/// to cell − 1 and rows 2 to cell − 1, as the reader expects.
bool RenderFontImage(const std::string& path, const FontStyle& style, Image& image, FontLayout& layout,
                     std::string& error);

/// A glyph as the reader extracts it from a cell: its ink columns, or none.
struct GlyphInk {
    int left = 0;
    int right = 0;
    bool empty = true;
    int width() const { return empty ? 0 : right - left; }
};
std::vector<GlyphInk> ExtractGlyphs(const Image& image);

/// The width of a line of font bytes drawn at `size` with `spacing`, as the film measures it.
float MeasureLine(const std::vector<GlyphInk>& glyphs, int cell, std::string_view text, float size, float spacing);

}  // namespace ombrel::film
