#pragma once
// What the film draws over the scene, each frame in this order: full-screen colour fades, the
// title cards and narration subtitles, and from 190 s on the closing scroller of credits and
// greetings. All three follow the demo time and fixed tables; only the words of the subtitles,
// credits and greetings are content, read at start-up from three text files.
//
// What it does not do: set the blend state (the frame loop does, once, before the overlays) or
// allocate anything per frame.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/d3dx.h"
#include "gfx/resources.h"
#include "text/bitmap_font.h"
#include "text/film_timeline.h"

namespace ombrel {

class BitmapFont;

/// 0 below a, 1 from b on, the smooth cubic x²(3 - 2x) between.
float Smoothstep(float a, float b, float t);
/// Rises from 0 to 1 between the first two times and falls back between the last two.
float Pulse(float riseStart, float riseEnd, float fallStart, float fallEnd, float t);

struct FadeEntry {
    uint32_t start, end;  // ms, both inclusive
    uint8_t startAlpha, endAlpha;
    uint32_t colour;  // RGB
};

struct CaptionEntry {
    uint32_t start;  // ms, first shown
    uint32_t end;    // ms, last shown
    uint8_t peakAlpha;
    uint32_t fade;  // ms of fade-in and of fade-out
    uint32_t colour;
    TextAlign align;
    float x, y, size;
    uint32_t font;  // 0 bold, 1 fine
    const char* text;
};

inline constexpr size_t kFadeCount = 12;
inline constexpr size_t kTitleCount = 4;
inline constexpr size_t kCaptionCount = kTitleCount + kSubtitleCount;

extern const std::array<FadeEntry, kFadeCount> kFades;

/// The fade's alpha at `t`, for an entry whose range holds t.
int FadeAlpha(const FadeEntry& fade, uint32_t t);
/// The caption's alpha at `t`, for an entry (with its end resolved) whose range holds t.
int CaptionAlpha(const CaptionEntry& caption, uint32_t t);

/// Where a scroller line sits at a smoothed scroller time, and how opaque it is.
struct ScrollerLine {
    float y;
    int alpha;
};
ScrollerLine CreditLine(size_t index, float smoothedMs, float lineHeight);
ScrollerLine GreetingLine(size_t index, float smoothedMs, float lineHeight);

/// The words of the film: subtitle entries (lines joined by line feeds), credit and greeting
/// lines. Missing ones are empty.
struct OverlayTexts {
    std::array<std::string, kSubtitleCount> subtitles;
    std::array<std::string, kCreditLineCount> credits;
    std::array<std::string, kGreetingLineCount> greetings;
};

/// Reads "subtitles.txt" (entries of one or more lines, separated by an empty line),
/// "credits.txt" and "greetings.txt" (one line each) from the active archive when it holds
/// them, otherwise from disk. A missing or short file leaves the rest empty; extra entries are
/// ignored; a carriage return before a line feed is dropped.
OverlayTexts LoadOverlayTexts();
/// The same rules over text already in memory.
void ParseSubtitles(const std::string& text, OverlayTexts& texts);
void ParseLines(const std::string& text, std::string* lines, size_t count);

class Overlays {
public:
    /// `fonts[0]` bold, `fonts[1]` fine; `white` the fade texture. The device may be null for
    /// layout-only use (nothing is drawn then).
    Overlays(gfx::Device* device, BitmapFont* bold, BitmapFont* fine, gfx::Texture* white, OverlayTexts texts);
    ~Overlays();
    Overlays(const Overlays&) = delete;
    Overlays& operator=(const Overlays&) = delete;

    void DrawFades(uint32_t t);
    void DrawCaptions(uint32_t t);
    void DrawScroller(float t);
    /// The scroller's smoothing for a frame at `t` that is not drawn; true once it has started.
    bool AdvanceScroller(float t);

    /// The caption table with every end resolved.
    const std::array<CaptionEntry, kCaptionCount>& captions() const { return captions_; }
    float scrollerTime() const { return scrollerTime_; }
    const OverlayTexts& texts() const { return texts_; }

private:
    gfx::Device* device_;
    BitmapFont* fonts_[2];
    gfx::Texture* white_;
    gfx::D3DXSprite* sprite_ = nullptr;  // made on the first fade
    OverlayTexts texts_;
    std::array<CaptionEntry, kCaptionCount> captions_;
    float scrollerTime_ = 0.0f;
};

}  // namespace ombrel
