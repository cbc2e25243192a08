#pragma once
// `film build`: the film's archive from the content folder. Every step is deterministic and the
// archive's entries go in a fixed order, so two builds of the same sources are byte-identical.

#include <cstdint>
#include <string>
#include <vector>

#include "cache.h"
#include "font.h"
#include "image.h"
#include "narration.h"
#include "texts.h"

namespace ombrel::film {

struct BuildOptions {
    std::string contentDir;
    std::string output;
    std::string cacheDir;  // empty: no cache; entries this build did not use are removed
    std::string fontDir = "/usr/share/fonts/truetype/dejavu";
    std::string soundFont;  // empty: the Debian General MIDI font
    std::string stemsDir;  // non-empty: the mix's parts are written there as WAV files
    std::string sceneDir;  // where the scene's files are; empty: CONTENT_DIR/scene
    bool quiet = false;
};

/// The two faces and their cells. The bold cell is the scroller's line height and so sets its
/// pace; the fine face only draws the titles, at 32 and 48 pixels. Both carry a two-pixel rim,
/// about a pixel and a half on a 640 × 480 screen.
struct FontChoice {
    const char* archiveName;
    const char* face;
    FontStyle style;
};
constexpr FontChoice kBoldFont = {"fontbold.tga", "DejaVuSans-Bold.ttf", {32, true, 2}};
constexpr FontChoice kFineFont = {"fontfine.tga", "DejaVuSans-ExtraLight.ttf", {48, false, 2}};

/// Where the texts are drawn, to check each line fits the 640-pixel screen.
struct TextPlace {
    float size, spacing, maxWidth;
};
constexpr TextPlace kSubtitlePlace = {24, 1, 640 - 50 - 10};
constexpr TextPlace kCreditPlace = {32, 1, 560 - 10};
constexpr TextPlace kGreetingPlace = {24, 2, 520 - 10};

struct Texts {
    Subtitles subtitles;
    std::vector<std::string> credits, greetings;
};

/// Reads and checks the three texts of `contentDir`; with `glyphs` (the bold font's), also
/// that every line fits the screen.
bool LoadTexts(const std::string& contentDir, const std::vector<GlyphInk>* glyphs, Texts& texts, std::string& error);

/// The narration entry `entry` spoken to fit its slot, from the cache when it has it.
struct NarrationLine {
    SpokenLine spoken;
    std::string key;
    bool cached = false;
};

bool BuildFilm(const BuildOptions& options, std::string& error);

/// The placement of each line: its first sample at the entry's start, at the mix rate.
size_t LineStartFrame(size_t entry);
/// Frames in the soundtrack: to the film's end and one second more, so a decoder's last
/// frame never falls short of it.
size_t SoundtrackFrames();

bool SpeakNarration(const Texts& texts, const Cache& cache, std::vector<NarrationLine>& lines, std::string& error);

}  // namespace ombrel::film
