/*
 * Builds the test sheets pixel by pixel in memory. FontSheet rasterises stb_easy_font's quads and
 * BlockSheet fills plain rectangles, both writing cell i from row i × cellSize of a zeroed
 * picture. FontTga and WhiteTga pass a picture through Tga to get file bytes.
 */
#include "font_images.h"

#include <algorithm>

#include <stb/stb_easy_font.h>

namespace ombrel::test {
namespace {

constexpr uint32_t kInk = 0xFFFFFFFF;

// Folds å, ä, ö and their capitals to ASCII, the range stb_easy_font has shapes for; other bytes
// pass unchanged.
char BaseLetter(unsigned char c) {
    switch (c) {
        case 0xE5: case 0xE4: return 'a';
        case 0xF6: return 'o';
        case 0xC5: case 0xC4: return 'A';
        case 0xD6: return 'O';
        default: return char(c);
    }
}

}  // namespace

Picture FontSheet(int cellSize, const std::string& characters) {
    Picture p{uint32_t(cellSize), uint32_t(cellSize) * uint32_t(characters.size()), {}};
    p.argb.assign(size_t(p.width) * p.height, 0);
    // stb_easy_font letters are about 6 × 7 units; scale them to fill most of the cell.
    const int scale = std::max(1, (cellSize - 6) / 9);
    // Must match the 16-byte vertex stb_easy_font_print writes.
    struct Vertex {
        float x, y, z;
        unsigned char colour[4];
    };
    // Room for 64 quads, overwritten for each character.
    static Vertex quads[4 * 64];
    for (size_t i = 0; i < characters.size(); ++i) {
        char text[2] = {BaseLetter(uint8_t(characters[i])), 0};
        const int count = stb_easy_font_print(0, 0, text, nullptr, quads, sizeof quads);
        for (int q = 0; q < count; ++q) {
            const Vertex* v = &quads[q * 4];
            // Vertices 0 and 2 are opposite corners. In a 32-pixel cell the scale is 2, so unit 3
            // lands on column 2 + 3 × 2 = 8.
            const int x0 = 2 + int(v[0].x) * scale, x1 = 2 + int(v[2].x) * scale;
            const int y0 = 3 + int(v[0].y) * scale, y1 = 3 + int(v[2].y) * scale;
            // Clamped so that no glyph spills into a neighbouring cell.
            for (int y = std::max(y0, 0); y < std::min(y1, cellSize); ++y)
                for (int x = std::max(x0, 0); x < std::min(x1, cellSize); ++x)
                    p.argb[(i * size_t(cellSize) + size_t(y)) * p.width + size_t(x)] = kInk;
        }
    }
    return p;
}

Bytes FontTga(int cellSize, const std::string& characters) {
    return Tga(TgaOptions{2, 32, true}, FontSheet(cellSize, characters));
}

Picture BlockSheet(int cellSize, const std::vector<int>& inkWidths, int inkLeft) {
    Picture p{uint32_t(cellSize), uint32_t(cellSize) * uint32_t(inkWidths.size()), {}};
    p.argb.assign(size_t(p.width) * p.height, 0);
    // Columns are not clamped: inkLeft plus the width must not exceed cellSize, or ink wraps onto
    // the next row.
    for (size_t i = 0; i < inkWidths.size(); ++i)
        for (int y = 2; y <= cellSize - 2; ++y)
            for (int x = inkLeft; x < inkLeft + inkWidths[i]; ++x)
                p.argb[(i * size_t(cellSize) + size_t(y)) * p.width + size_t(x)] = kInk;
    return p;
}

Bytes WhiteTga() {
    return Tga(TgaOptions{2, 32, true}, Picture{8, 8, std::vector<uint32_t>(64, 0xFFFFFFFF)});
}

}  // namespace ombrel::test
