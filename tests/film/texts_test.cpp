/*
 * Checks the path of a text from UTF-8 bytes to font cells. DecodeLines turns a file into lines of
 * one font byte per character, and the parsers and counters then work on those lines. Failures are
 * checked by message as well as by result, since the message names the file and usually the line
 * to correct.
 */
#include "texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ombrel::film {
namespace {

struct DecodeCase {
    const char* name;
    std::string utf8;
    std::vector<std::string> lines;  // font bytes, when it decodes
    std::string error;               // the message, when it does not
};

TEST(FilmTexts, DecodesToFontBytesOrNamesTheLineOfWhatTheFontCannotDraw) {
    const DecodeCase cases[] = {
        {"plain", "one\ntwo\n", {"one", "two"}, ""},
        {"last line without a line feed", "one\ntwo", {"one", "two"}, ""},
        {"empty lines are kept", "a\n\n\nb\n", {"a", "", "", "b"}, ""},
        {"CRLF and a byte order mark", "\xEF\xBB\xBFone\r\ntwo\r\n", {"one", "two"}, ""},
        {"the six Latin letters", "\xC3\xA5\xC3\xA4\xC3\xB6 \xC3\x85\xC3\x84\xC3\x96\n", {"\xE5\xE4\xF6 \xC5\xC4\xD6"}, ""},
        {"Latin-1 letter the font lacks", "ok\ncaf\xC3\xA9\n", {}, "t.txt:2: character U+00E9 is not in the font"},
        {"typographic apostrophe", "it\xE2\x80\x99s\n", {}, "t.txt:1: character U+2019 is not in the font"},
        {"tab", "a\tb\n", {}, "t.txt:1: character U+0009"},
        {"lone carriage return", "a\rb\n", {}, "t.txt:1: character U+000D"},
        {"cut sequence at the end", "ok\n\xC3", {}, "t.txt:2: not valid UTF-8"},
        {"overlong slash", "\xC0\xAF\n", {}, "t.txt:1: not valid UTF-8"},
        {"surrogate", "\xED\xA0\x80\n", {}, "t.txt:1: not valid UTF-8"},
        {"stray continuation byte", "a\x80\n", {}, "t.txt:1: not valid UTF-8"},
    };
    for (const DecodeCase& c : cases) {
        std::vector<std::string> lines;
        std::string error;
        const bool ok = DecodeLines(c.utf8, "t.txt", lines, error);
        // The expected message selects the branch: a case without one must decode.
        if (c.error.empty()) {
            EXPECT_TRUE(ok) << c.name << ": " << error;
            EXPECT_EQ(lines, c.lines) << c.name;
        } else {
            EXPECT_FALSE(ok) << c.name;
            // rfind with position 0 matches only at the start, so a case may give just the
            // beginning of the message, as the tab case does.
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.name << ": " << error;
        }
    }
}

TEST(FilmTexts, FontCellsFollowTheDefaultCharacterSet) {
    EXPECT_EQ(FontCell(' '), 0);
    // Printable ASCII fills cells 0 to 94 ('~' is 0x7E, and 0x7E - 0x20 = 94); the six Latin
    // letters follow as 95 to 100.
    EXPECT_EQ(FontCell('~'), 94);
    EXPECT_EQ(FontCell(0xE5), 95);
    EXPECT_EQ(FontCell(0xD6), 100);
    EXPECT_EQ(FontCell(0xE9), -1);
    EXPECT_EQ(FontCell('\n'), -1);
    for (int cell = 0; cell < kFontCells; ++cell) EXPECT_EQ(FontCell(FontCharacter(cell)), cell);
}

TEST(FilmTexts, SubtitleEntriesAreSeparatedByOneEmptyLineAndHoldAtMostTwoLines) {
    Subtitles s;
    std::string error;
    ASSERT_TRUE(ParseSubtitles({"One.", "", "Two a", "two b", "", "Three."}, "s.txt", s, error)) << error;
    ASSERT_EQ(s.entries.size(), 3u);
    EXPECT_EQ(s.Serialize(), "One.\n\nTwo a\ntwo b\n\nThree.\n");
    EXPECT_EQ(s.Spoken(1), "Two a two b");

    EXPECT_FALSE(ParseSubtitles({"a", "b", "c"}, "s.txt", s, error));
    EXPECT_EQ(error, "s.txt:1: an entry has at most two lines");
    EXPECT_FALSE(ParseSubtitles({"a", "", "", "b"}, "s.txt", s, error));
    EXPECT_EQ(error, "s.txt:3: an empty line must separate two entries");
    EXPECT_FALSE(ParseSubtitles({"", "a"}, "s.txt", s, error));
}

TEST(FilmTexts, ScrollerCountsIncludeTheEmptyLines) {
    std::string error;
    EXPECT_TRUE(CheckLineCounts({"a", "", "b"}, "c.txt", 3, 1, error));
    // The total of 3 matches here, so the count of empty lines alone causes the refusal.
    EXPECT_FALSE(CheckLineCounts({"a", "b", ""}, "c.txt", 3, 2, error));
    EXPECT_EQ(error, "c.txt: 3 lines (1 empty); the scroller needs 3 (2 empty)");
    EXPECT_EQ(SerializeLines({"a", "", "b"}), "a\n\nb\n");
}

}  // namespace
}  // namespace ombrel::film
