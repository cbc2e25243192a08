/*
 * Turns the demo time into what is laid over the picture: fades and captions are picked by their
 * time ranges, get an alpha from Smoothstep or Pulse, and go to a sprite or a font. Overlays owns
 * the loaded texts, and its caption table points into them. The scroller also depends on earlier
 * frames, through a smoothed time that AdvanceScroller updates and DrawScroller turns into line
 * positions.
 */
#include "text/overlays.h"

#include <utility>

#include "archive/assets.h"
#include "gfx/device.h"
#include "text/bitmap_font.h"
#include "text/subtitle_entries.h"

namespace ombrel {
namespace {

constexpr uint32_t kBold = 0, kFine = 1;
// The scroller's lines end on their x and are centred on their y.
constexpr TextAlign kScrollerAlign = TextAlign::Right | TextAlign::CentreY;
constexpr float kScreenWidth = 640.0f, kScreenHeight = 480.0f;
// The fade sprite stretches the white texture as if it were 8 × 8 pixels.
constexpr float kWhiteTextureSize = 8.0f;

// The entries keep raw c_str() pointers, so `texts` must outlive the table and its strings must
// stay unmodified.
std::array<CaptionEntry, kCaptionCount> BuildCaptions(const OverlayTexts& texts) {
    std::array<CaptionEntry, kCaptionCount> c{};
    constexpr TextAlign kCentred = TextAlign::CentreX | TextAlign::CentreY;
    c[0] = {2500, 7100, 255, 1000, 0xFFC0A0, kCentred, 320, 240, 32, kFine, "Korvex Presents"};
    c[1] = {9500, 14100, 255, 1000, 0xFFC080, kCentred, 320, 224, 32, kFine, "a Velk&Dross"};
    c[2] = {9500, 14100, 255, 1000, 0xFFC080, kCentred, 320, 256, 32, kFine, "Production"};
    c[3] = {16500, 21100, 255, 1000, 0xFFC080, kCentred, 320, 256, 48, kFine, "\"Ombrel\""};
    // Every subtitle's last line ends at y 424.
    for (size_t i = 0; i < kSubtitleCount; ++i) {
        // y places the first line's bottom, so a two-line entry sits one 24-pixel line higher: 400
        // + 24 = 424.
        const float y = SubtitleLineCount(i) == 1 ? 424.0f : 400.0f;
        c[kTitleCount + i] = {kSubtitleStartMs[i], SubtitleEndMs(i), 255, 150, 0xFFFFFF, TextAlign::Bottom, 50, y, 24,
                              kBold, texts.subtitles[i].c_str()};
    }
    return c;
}

// The text's lines: split at line feeds, a carriage return before one dropped, no empty line
// after a final line feed.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        size_t cut = end;
        if (cut > start && text[cut - 1] == '\r') --cut;
        lines.emplace_back(text, start, cut - start);
        start = end + 1;
    }
    return lines;
}

std::string ReadText(const char* name) {
    const Buffer data = ReadArchiveOrDisk(ActiveArchive(), name);
    if (!data) return {};
    return std::string(reinterpret_cast<const char*>(data.data()), data.size());
}

}  // namespace

// Entries that meet at one moment are both drawn there, with equal alphas, so no jump shows. The
// last end lies beyond kFilmEndMs, which keeps the screen black until the film is over.
const std::array<FadeEntry, kFadeCount> kFades = {{
    {0, 100, 255, 0, 0x000000},
    {2000, 3000, 0, 255, 0x000000},
    {3000, 7000, 255, 255, 0x000000},
    {7000, 7250, 255, 0, 0x000000},
    {9000, 10000, 0, 255, 0x000000},
    {10000, 14000, 255, 255, 0x000000},
    {14000, 14250, 255, 0, 0x000000},
    {16000, 17000, 0, 255, 0x000000},
    {17000, 21000, 255, 255, 0x000000},
    {21000, 21250, 255, 0, 0x000000},
    {187000, kScrollerStartMs, 0, 255, 0x000000},
    {kScrollerStartMs, 999999, 255, 255, 0x000000},
}};

// Testing t >= b before the division makes a = b a plain step instead of a division by zero.
float Smoothstep(float a, float b, float t) {
    if (t < a) return 0.0f;
    if (t >= b) return 1.0f;
    const float x = (t - a) / (b - a);
    return x * x * (3.0f - 2.0f * x);
}

// The times must not decrease from left to right: the rise is then complete before the fall
// subtracts anything, and the result stays in 0..1.
float Pulse(float riseStart, float riseEnd, float fallStart, float fallEnd, float t) {
    return Smoothstep(riseStart, riseEnd, t) - Smoothstep(fallStart, fallEnd, t);
}

// The signed difference lets fades run either way: from 255 to 0 over 7000..7250, t = 7125 gives
// 127.5, cut to 127.
int FadeAlpha(const FadeEntry& fade, uint32_t t) {
    const float s = Smoothstep(float(fade.start), float(fade.end), float(t));
    return int(float(fade.startAlpha) + float(int(fade.endAlpha) - int(fade.startAlpha)) * s);
}

// Needs an entry at least twice `fade` long, so that the rise is done before the fall begins. The
// first title, 2500 to 7100 with a fade of 1000, has full alpha from 3500 to 6100.
int CaptionAlpha(const CaptionEntry& c, uint32_t t) {
    return int(float(c.peakAlpha) * Pulse(float(c.start), float(c.start + c.fade), float(c.end - c.fade),
                                          float(c.end), float(t)));
}

ScrollerLine CreditLine(size_t index, float smoothedMs, float lineHeight) {
    const float y = lineHeight * float(index) + 480.0f - smoothedMs * 0.05f;
    return {y, int(255.0f * Pulse(0, 100, 340, 480, y))};
}

ScrollerLine GreetingLine(size_t index, float smoothedMs, float lineHeight) {
    const float y = lineHeight * float(index) * 0.75f + 480.0f - (smoothedMs - 28000.0f) * 0.143f;
    return {y, int(255.0f * Pulse(0, 40, 400, 480, y))};
}

void ParseSubtitles(const std::string& text, OverlayTexts& texts) {
    SubtitleProblem problem;  // shown as found: the content build refuses a malformed file
    const std::vector<std::vector<std::string>> entries = SplitSubtitleEntries(SplitLines(text), problem);
    for (size_t e = 0; e < entries.size() && e < kSubtitleCount; ++e) {
        std::string& s = texts.subtitles[e];
        s.clear();
        // Lines inside an entry are never empty, so an empty `s` means this is the first one.
        for (const std::string& line : entries[e]) s += (s.empty() ? "" : "\n") + line;
    }
}

void ParseLines(const std::string& text, std::string* lines, size_t count) {
    size_t i = 0;
    for (std::string& line : SplitLines(text)) {
        if (i >= count) break;
        lines[i++] = std::move(line);
    }
}

OverlayTexts LoadOverlayTexts() {
    OverlayTexts texts;
    ParseSubtitles(ReadText("subtitles.txt"), texts);
    ParseLines(ReadText("credits.txt"), texts.credits.data(), kCreditLineCount);
    ParseLines(ReadText("greetings.txt"), texts.greetings.data(), kGreetingLineCount);
    return texts;
}

// texts_ is declared before captions_ and so is filled first; BuildCaptions must get the member,
// not the moved-from parameter, for its pointers to stay valid.
Overlays::Overlays(gfx::Device* device, BitmapFont* bold, BitmapFont* fine, gfx::Texture* white, OverlayTexts texts)
    : device_(device), fonts_{bold, fine}, white_(white), texts_(std::move(texts)), captions_(BuildCaptions(texts_)) {}

Overlays::~Overlays() {
    if (sprite_) sprite_->Release();
}

void Overlays::DrawFades(uint32_t t) {
    for (const FadeEntry& fade : kFades) {
        if (t < fade.start || t > fade.end) continue;
        const int alpha = FadeAlpha(fade, t);
        if (!device_) continue;
        if (!sprite_ && gfx::FAILED(gfx::D3DXCreateSprite(device_, &sprite_))) continue;
        const gfx::D3DXVECTOR2 scaling{kScreenWidth / kWhiteTextureSize, kScreenHeight / kWhiteTextureSize};
        sprite_->Begin();
        sprite_->Draw(white_, nullptr, &scaling, nullptr, 0.0f, nullptr, (uint32_t(alpha) << 24) | fade.colour);
        sprite_->End();
    }
}

void Overlays::DrawCaptions(uint32_t t) {
    for (const CaptionEntry& c : captions_) {
        if (t < c.start || t > c.end) continue;
        BitmapFont* font = fonts_[c.font];
        if (font) font->DrawAligned(c.x, c.y, c.size, c.align, c.text, c.colour, uint32_t(CaptionAlpha(c, t)));
    }
}

bool Overlays::AdvanceScroller(float t) {
    if (t < float(kScrollerStartMs)) return false;
    const float u = t - float(kScrollerStartMs);
    // The first call jumps to the current time instead of easing up from 0.
    if (scrollerTime_ < 0.01f) scrollerTime_ = u;
    // Moves a quarter of the way to the real time per call, so it must run once a frame: from 1000
    // with u = 1016 it goes to 1004. At a steady 16 ms per frame it trails by 48 ms.
    scrollerTime_ = (scrollerTime_ * 3.0f + u) * 0.25f;
    return true;
}

void Overlays::DrawScroller(float t) {
    // This already steps the smoothing, so a drawn frame must not call AdvanceScroller as well.
    if (!AdvanceScroller(t)) return;
    BitmapFont* bold = fonts_[kBold];
    if (!bold) return;
    const float h = float(bold->cellSize);
    for (size_t i = 0; i < kCreditLineCount; ++i) {
        bold->spacing = 1.0f;
        const ScrollerLine line = CreditLine(i, scrollerTime_, h);
        bold->DrawAligned(560, line.y, h, kScrollerAlign, texts_.credits[i].c_str(), 0xFFC080, uint32_t(line.alpha));
    }
    for (size_t i = 0; i < kGreetingLineCount; ++i) {
        bold->spacing = 2.0f;
        const ScrollerLine line = GreetingLine(i, scrollerTime_, h);
        bold->DrawAligned(520, line.y, h * 0.75f, kScrollerAlign, texts_.greetings[i].c_str(), 0xFFFFFF,
                          uint32_t(line.alpha));
    }
}

}  // namespace ombrel
