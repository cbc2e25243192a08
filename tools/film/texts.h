#pragma once
// The film's three text files: read as UTF-8 from the content folder, checked against the
// shape the player expects (entry and line counts) and converted to the bytes of the bitmap
// font's character set, which is what the archive stores.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::film {

/// The bitmap font's default character set: cell i of a font image holds character i.
/// Printable ASCII from the space to the tilde, then å ä ö Å Ä Ö as Latin-1 bytes.
constexpr int kFontCells = 101;
uint8_t FontCharacter(int cell);
/// The cell of a Latin-1 byte, or -1 when the font has no glyph for it.
int FontCell(uint8_t byte);

/// Splits UTF-8 `text` into lines of font bytes. A byte order mark is skipped, a carriage
/// return before a line feed dropped, a final line feed ends the last line. Any character
/// the font cannot draw (tabs and other controls included) fails with "FILE:LINE: ...".
bool DecodeLines(std::string_view text, const std::string& fileName, std::vector<std::string>& lines,
                 std::string& error);

/// Narration: entries separated by one empty line, each of one or two lines.
struct Subtitles {
    std::vector<std::vector<std::string>> entries;
    /// The archive's form: an entry's lines joined by line feeds, entries by an empty line.
    std::string Serialize() const;
    /// The words a narrator speaks: the entry's lines joined by a space.
    std::string Spoken(size_t entry) const;
};
bool ParseSubtitles(const std::vector<std::string>& lines, const std::string& fileName, Subtitles& out,
                    std::string& error);

/// One text per line, for the scroller; the archive's form ends every line with a line feed.
std::string SerializeLines(const std::vector<std::string>& lines);

/// Checks a list of scroller lines: `total` lines of which `empty` are empty.
bool CheckLineCounts(const std::vector<std::string>& lines, const std::string& fileName, size_t total,
                     size_t empty, std::string& error);

}  // namespace ombrel::film
