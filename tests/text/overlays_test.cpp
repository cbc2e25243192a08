// The overlays' tables and motion without a device: fade and caption alphas at their edge
// times, the scroller's smoothing and line positions, and the three text files.

#include "text/overlays.h"

#include <gtest/gtest.h>

#include <string>

#include "archive/assets.h"
#include "archive/qpk_archive.h"
#include "archive/test_files.h"
#include "font_images.h"
#include "text/bitmap_font.h"
#include "text/tga_image.h"

namespace ombrel {
namespace {

// The alpha of every fade entry drawn at t, in table order.
std::vector<int> FadesAt(uint32_t t) {
    std::vector<int> alphas;
    for (const FadeEntry& f : kFades)
        if (f.start <= t && t <= f.end) alphas.push_back(FadeAlpha(f, t));
    return alphas;
}

TEST(Overlays, FadeAlphasAtTheEdgeTimes) {
    struct Case {
        uint32_t t;
        std::vector<int> alphas;
    };
    const Case cases[] = {
        {0, {255}},         // the film opens black
        {50, {127}},        // half way through the smooth fade-in
        {100, {0}},         // and is clear at 100 ms
        {101, {}},          // nothing drawn between fades
        {2500, {127}},      // fading to black for the first title
        {3000, {255, 255}}, // where two entries meet, both draw
        {3500, {255}},
        {7100, {165}},      // 7000..7250 at 0.4: 255 - 255 × 0.352
        {7250, {0}},
        {190000, {255, 255}},
        {246999, {255}},
    };
    for (const Case& c : cases) EXPECT_EQ(FadesAt(c.t), c.alphas) << c.t;
}

TEST(Overlays, SmoothstepAndPulse) {
    EXPECT_EQ(Smoothstep(0, 100, -1), 0.0f);
    EXPECT_EQ(Smoothstep(0, 100, 100), 1.0f);
    EXPECT_FLOAT_EQ(Smoothstep(0, 100, 25), 0.15625f);
    EXPECT_EQ(Smoothstep(5, 5, 5), 1.0f);  // an empty ramp is a step
    EXPECT_EQ(Pulse(0, 10, 20, 30, 15), 1.0f);
    EXPECT_EQ(Pulse(0, 10, 20, 30, 30), 0.0f);
}

class OverlayState : public ::testing::Test {
protected:
    static TgaImage Sheet() {
        const test::Bytes file = test::FontTga(32, BitmapFont::DefaultCharacterSet());
        TgaImage image;
        std::string error;
        EXPECT_TRUE(DecodeTga(file.data(), file.size(), image, error)) << error;
        return image;
    }
    BitmapFont bold{nullptr, Sheet(), nullptr};
    BitmapFont fine{nullptr, Sheet(), nullptr};
};

TEST_F(OverlayState, CaptionEndsAndAlphas) {
    Overlays overlays(nullptr, &bold, &fine, nullptr, OverlayTexts{});
    const auto& c = overlays.captions();
    // Titles keep their ends; a subtitle ends 500 ms before the next starts; the last at 188000.
    EXPECT_EQ(c[0].end, 7100u);
    EXPECT_EQ(c[3].end, 21100u);
    EXPECT_EQ(c[4].end, 23308u);
    EXPECT_EQ(c[5].end, 26978u);
    EXPECT_EQ(c[40].end, 184732u);
    EXPECT_EQ(c[41].start, 185232u);
    EXPECT_EQ(c[41].end, 188000u);
    EXPECT_EQ(c[3].text, std::string("\"Ombrel\""));
    // One-line subtitles sit on y 424, two-line ones on 400, all on the bold font at size 24.
    for (size_t i = 4; i < kCaptionCount; ++i) {
        EXPECT_EQ(c[i].y, (i == 4 || i >= 38) ? 424.0f : 400.0f) << i;
        EXPECT_EQ(c[i].font, 0u);
        EXPECT_EQ(c[i].align, TextAlign::Bottom);
    }

    struct Case {
        size_t entry;
        uint32_t t;
        int alpha;
    };
    for (const Case& k : {Case{0, 2500, 0}, Case{0, 3000, 127}, Case{0, 3500, 255}, Case{0, 6100, 255},
                          Case{0, 7100, 0}, Case{5, 23808, 0}, Case{5, 23958, 255}, Case{5, 26978, 0},
                          Case{41, 186000, 255}})
        EXPECT_EQ(CaptionAlpha(c[k.entry], k.t), k.alpha) << k.entry << " at " << k.t;
}

TEST_F(OverlayState, ScrollerSmoothingAndLinePositions) {
    Overlays overlays(nullptr, &bold, &fine, nullptr, OverlayTexts{});
    overlays.DrawScroller(189999);
    EXPECT_EQ(overlays.scrollerTime(), 0.0f);
    overlays.DrawScroller(190000);
    EXPECT_EQ(overlays.scrollerTime(), 0.0f);
    // The first credit line enters at the bottom edge, transparent.
    EXPECT_EQ(CreditLine(0, 0, 32).y, 480.0f);
    EXPECT_EQ(CreditLine(0, 0, 32).alpha, 0);
    // Still below 0.01, so the time is taken as it is; then a quarter of each step per frame.
    overlays.DrawScroller(190020);
    EXPECT_EQ(overlays.scrollerTime(), 20.0f);
    overlays.DrawScroller(190100);
    EXPECT_EQ(overlays.scrollerTime(), 40.0f);
    for (int frame = 0; frame < 200; ++frame) overlays.DrawScroller(192000);
    EXPECT_NEAR(overlays.scrollerTime(), 2000.0f, 0.01f);
    EXPECT_NEAR(CreditLine(0, overlays.scrollerTime(), 32).y, 380.0f, 0.01f);
    EXPECT_EQ(CreditLine(0, 2000, 32).alpha, 204);  // still fading in above y 340
    EXPECT_EQ(CreditLine(0, 3000, 32).alpha, 255);
    EXPECT_EQ(CreditLine(3, 2000, 32).y, 476.0f);
    // The greetings' first line reaches the bottom edge at 28000 ms of smoothed time, with
    // lines three quarters of the height apart.
    EXPECT_EQ(GreetingLine(0, 28000, 32).y, 480.0f);
    EXPECT_EQ(GreetingLine(2, 28000, 32).y, 528.0f);
    EXPECT_NEAR(GreetingLine(0, 29000, 32).y, 337.0f, 0.01f);
    EXPECT_EQ(GreetingLine(0, 29000, 32).alpha, 255);
    EXPECT_EQ(bold.spacing, 2.0f);  // left at the greetings' spacing
}

TEST_F(OverlayState, AStartTimeInsideTheScrollerTakesItsTimeAtOnce) {
    Overlays overlays(nullptr, &bold, &fine, nullptr, OverlayTexts{});
    overlays.DrawScroller(200000);
    EXPECT_EQ(overlays.scrollerTime(), 10000.0f);
}

TEST(OverlayTexts, EntriesLinesAndShortFiles) {
    OverlayTexts texts;
    ParseSubtitles("one\n\ntwo a\r\ntwo b\n\n\nfour\n", texts);
    EXPECT_EQ(texts.subtitles[0], "one");
    EXPECT_EQ(texts.subtitles[1], "two a\ntwo b");
    EXPECT_EQ(texts.subtitles[2], "");  // a second empty line is an empty entry
    EXPECT_EQ(texts.subtitles[3], "four");
    EXPECT_EQ(texts.subtitles[4], "");

    std::string lines[3];
    ParseLines("Credits\n\nsomeone", lines, 3);
    EXPECT_EQ(lines[0], "Credits");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "someone");
    std::string two[2];
    ParseLines("a\nb\nc\n", two, 2);  // extra lines are ignored
    EXPECT_EQ(two[1], "b");

    std::string many;
    for (int i = 0; i < 40; ++i) many += "entry " + std::to_string(i) + "\n\n";
    ParseSubtitles(many, texts);
    EXPECT_EQ(texts.subtitles[37], "entry 37");
}

TEST(OverlayTexts, ReadFromTheArchiveWithMissingFilesEmpty) {
    const test::ScratchDir dir;
    const std::string path = dir.Write(
        "texts.qpk", test::RawArchive{}.Add("subtitles.txt", test::ToBytes("first\n\nsecond\n")).Image());
    QpkArchive archive;
    ASSERT_TRUE(archive.Open(path));
    SetActiveArchive(&archive);
    const OverlayTexts texts = LoadOverlayTexts();
    SetActiveArchive(nullptr);
    EXPECT_EQ(texts.subtitles[1], "second");
    EXPECT_EQ(texts.subtitles[2], "");
    EXPECT_EQ(texts.credits[0], "");
    EXPECT_EQ(texts.greetings[152], "");
}

}  // namespace
}  // namespace ombrel
