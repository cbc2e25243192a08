/*
 * Turns UTF-8 text into lines of single font bytes and checks their shape. DecodeLines runs first,
 * drawing code points from NextCodePoint and testing each with FontCell; its lines then go to
 * ParseSubtitles for narration or CheckLineCounts for the scroller, and the serializers join them
 * again. Failures return false with a message that begins with the file name.
 */
#include "texts.h"

#include <cstdio>

#include "text/subtitle_entries.h"

namespace ombrel::film {

namespace {

// Order matters: the letter at index k is cell 95 + k, in both directions of the mapping.
constexpr uint8_t kLatinLetters[6] = {0xE5, 0xE4, 0xF6, 0xC5, 0xC4, 0xD6};

std::string At(const std::string& fileName, size_t line) { return fileName + ":" + std::to_string(line) + ": "; }

// Decodes one code point; false for malformed, overlong or surrogate sequences.
bool NextCodePoint(std::string_view text, size_t& i, uint32_t& cp) {
    const uint8_t b0 = uint8_t(text[i]);
    int more;
    if (b0 < 0x80) {
        cp = b0, more = 0;
    } else if ((b0 & 0xE0) == 0xC0) {
        cp = b0 & 0x1F, more = 1;
    } else if ((b0 & 0xF0) == 0xE0) {
        cp = b0 & 0x0F, more = 2;
    } else if ((b0 & 0xF8) == 0xF0) {
        cp = b0 & 0x07, more = 3;
    } else {
        return false;
    }
    // A sequence cut off by the end of the text fails here, before the loop reads past it.
    if (i + size_t(more) >= text.size()) return false;
    for (int k = 1; k <= more; ++k) {
        const uint8_t b = uint8_t(text[i + size_t(k)]);
        if ((b & 0xC0) != 0x80) return false;
        // Each continuation byte adds six bits: C3 A5 gives 0x03, then 0x03 << 6 | 0x25 = 0xE5.
        cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr uint32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
    // The minimum for the length refuses overlong forms: C0 80 decodes to 0, below 0x80. The index
    // moves only after this test, so a failure leaves it at the bad sequence.
    if (cp < kMinimum[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += size_t(more) + 1;
    return true;
}

}  // namespace

// Expects a cell from 0 to 100; nothing here checks it.
uint8_t FontCharacter(int cell) { return cell < 95 ? uint8_t(0x20 + cell) : kLatinLetters[cell - 95]; }

int FontCell(uint8_t byte) {
    if (byte >= 0x20 && byte <= 0x7E) return byte - 0x20;
    for (int k = 0; k < 6; ++k) {
        if (kLatinLetters[k] == byte) return 95 + k;
    }
    return -1;
}

bool DecodeLines(std::string_view text, const std::string& fileName, std::vector<std::string>& lines,
                 std::string& error) {
    lines.clear();
    size_t i = 0;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
    std::string line;
    size_t lineNumber = 1;
    while (i < text.size()) {
        if (text[i] == '\n' || (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            i += text[i] == '\r' ? 2 : 1;
            lines.push_back(std::move(line));
            // The string was moved from, so it is cleared before the next line is built in it.
            line.clear();
            ++lineNumber;
            continue;
        }
        uint32_t cp = 0;
        if (!NextCodePoint(text, i, cp)) {
            error = At(fileName, lineNumber) + "not valid UTF-8";
            return false;
        }
        // The range test must come before the cast: U+0141 cut to a byte would be 0x41 and pass as
        // 'A'.
        if (cp > 0xFF || FontCell(uint8_t(cp)) < 0) {
            char name[16];
            std::snprintf(name, sizeof name, "U+%04X", unsigned(cp));
            error = At(fileName, lineNumber) + "character " + name +
                    " is not in the font (printable ASCII and \xC3\xA5 \xC3\xA4 \xC3\xB6 \xC3\x85 \xC3\x84 \xC3\x96 only)";
            return false;
        }
        line.push_back(char(cp));
    }
    // Keeps a last line that has no line feed. After a final line feed the string is empty, so
    // "a\n" gives one line, not two.
    if (!line.empty()) lines.push_back(std::move(line));
    return true;
}

bool ParseSubtitles(const std::vector<std::string>& lines, const std::string& fileName, Subtitles& out,
                    std::string& error) {
    SubtitleProblem problem;
    out.entries = SplitSubtitleEntries(lines, problem);
    if (problem.line == 0) return true;
    error = At(fileName, problem.line) + problem.what;
    return false;
}

std::string Subtitles::Serialize() const {
    std::string text;
    for (size_t e = 0; e < entries.size(); ++e) {
        // Every line already ends in a line feed, so one more makes the empty line between
        // entries: "a\nb\n\nc\n".
        if (e) text += '\n';
        for (const std::string& line : entries[e]) text += line + '\n';
    }
    return text;
}

std::string Subtitles::Spoken(size_t entry) const {
    std::string words;
    for (const std::string& line : entries[entry]) {
        if (!words.empty()) words += ' ';
        words += line;
    }
    return words;
}

std::string SerializeLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + '\n';
    return text;
}

bool CheckLineCounts(const std::vector<std::string>& lines, const std::string& fileName, size_t total,
                     size_t empty, std::string& error) {
    size_t blanks = 0;
    for (const std::string& line : lines) blanks += line.empty() ? 1 : 0;
    if (lines.size() != total || blanks != empty) {
        error = fileName + ": " + std::to_string(lines.size()) + " lines (" + std::to_string(blanks) +
                " empty); the scroller needs " + std::to_string(total) + " (" + std::to_string(empty) + " empty)";
        return false;
    }
    return true;
}

}  // namespace ombrel::film
