#pragma once
// Font images for the text tests and the player's fixtures: one square cell per character,
// stacked top to bottom, glyph shapes from stb_easy_font scaled up, white and opaque on a
// transparent black background.

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/image_files.h"

namespace ombrel::test {

/// A cell per character of `characters` (Latin-1 letters drawn as their base letter).
Picture FontSheet(int cellSize, const std::string& characters);
/// The sheet as an uncompressed 32-bit TGA, top row first.
Bytes FontTga(int cellSize, const std::string& characters);

/// A cell sheet whose cell i holds a solid block of ink of inkWidths[i] columns starting at
/// column inkLeft (0: no ink), rows 2 to cellSize - 2: exact metrics for layout tests.
Picture BlockSheet(int cellSize, const std::vector<int>& inkWidths, int inkLeft = 3);

/// A white 8 × 8 image: the fade texture.
Bytes WhiteTga();

}  // namespace ombrel::test
