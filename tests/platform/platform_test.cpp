/*
 * Checks the clock functions, the message box and debug output, the parser for size texts and the
 * lookup of the program's own path. The clock source and the message box answer are global
 * settings, so the tests that change them put them back before they end. Replacement clocks are
 * local objects, and the source must be cleared while they still exist.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/size_text.h"
#include "platform/window.h"

namespace ombrel::platform {
namespace {

TEST(Clock, SystemClocksAdvanceTogetherAndAManualClockReplacesThem) {
    int64_t frequency = 0, before = 0, after = 0;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    ASSERT_GT(frequency, 0);
    const uint32_t ticks = GetTickCount();
    ASSERT_TRUE(QueryPerformanceCounter(&before));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_TRUE(QueryPerformanceCounter(&after));
    const double elapsedMs = double(after - before) * 1000.0 / double(frequency);
    // The sleep lasts at least 30 ms; the limit of 29 leaves room for rounding in the counters.
    EXPECT_GE(elapsedMs, 29.0);
    // Unsigned subtraction stays right even if the tick counter wraps between the two reads.
    EXPECT_GE(GetTickCount() - ticks, 29u);

    ManualClock manual;
    SetClockSource(&manual);
    EXPECT_EQ(GetTickCount(), 0u);
    manual.AdvanceMicroseconds(40000);  // one frame at 25 fps
    EXPECT_EQ(GetTickCount(), 40u);
    QueryPerformanceCounter(&after);
    QueryPerformanceFrequency(&frequency);
    EXPECT_EQ(after * 1000 / frequency, 40);
    SetClockSource(nullptr);
    EXPECT_GE(GetTickCount(), ticks);
}

// Frame n reads round(n × 1000 / fps) ms on the tick counter and exactly n × 1000 / fps ms on
// the performance counter, at rates that divide a second evenly and ones that do not.
TEST(Clock, AFrameClockStandsAtItsFrame) {
    struct Case {
        uint32_t fps;
        int64_t frame;
        uint32_t ticks;
    };
    // At 30 fps frame 1 is 33.3 ms and reads 33, while frame 2 is 66.7 and reads 67. A half rounds
    // up: 62.5 gives 63 at 16 fps. Frame 7410 shows that rounding does not add up, as steps of 33
    // ms would reach just 244530.
    for (const Case& c : {Case{25, 1, 40}, Case{25, 7, 280}, Case{30, 1, 33}, Case{30, 2, 67}, Case{30, 3, 100},
                          Case{30, 7410, 247000}, Case{60, 1, 17}, Case{60, 5, 83}, Case{60, 59, 983},
                          Case{16, 1, 63}}) {
        FrameClock clock(c.fps);
        SetClockSource(&clock);
        clock.SetFrame(c.frame);
        int64_t counter = 0, frequency = 0;
        QueryPerformanceCounter(&counter);
        QueryPerformanceFrequency(&frequency);
        EXPECT_EQ(GetTickCount(), c.ticks) << c.fps << " fps, frame " << c.frame;
        // Counting frames at a frequency of fps keeps the quotient exact, with no rounding.
        EXPECT_EQ(counter, c.frame);
        EXPECT_EQ(frequency, int64_t(c.fps));
        // The clock is destroyed at the end of this pass, so it must be unhooked first.
        SetClockSource(nullptr);
    }
}

TEST(MessageBox, TextAlwaysReachesStderrAndTestAnswersStandIn) {
    testing::internal::CaptureStderr();
    SetMessageBoxAnswerForTesting(IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, "Question?", "Caption", MB_YESNOCANCEL), IDNO);
    SetMessageBoxAnswerForTesting(-1);
    EXPECT_EQ(MessageBoxA(nullptr, "Lost", "Caption", MB_OK), 0);
    SetMessageBoxAnswerForTesting(0);
    OutputDebugStringA("one");
    // A line feed is added where the text lacks one, and not doubled here.
    OutputDebugStringA("two\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Caption] Question?\n[Caption] Lost\none\ntwo\n");
}

TEST(SizeText, PlainDigitsOnBothSidesWithinTheRange) {
    // Both limits are included, so 32 and 8192 pass while 31 and 8193 fail.
    const struct {
        const char* text;
        bool ok;
        uint32_t width, height;
    } cases[] = {
        {"640x480", true, 640, 480},   {"32x8192", true, 32, 8192}, {"31x100", false, 0, 0},
        {"100x8193", false, 0, 0},     {"10x", false, 0, 0},        {"x480", false, 0, 0},
        {"640x480x2", false, 0, 0},    {" 640x480", false, 0, 0},  {"+640x480", false, 0, 0},
        {"640X480", false, 0, 0},      {"99999999999x10", false, 0, 0}, {"", false, 0, 0},
    };
    for (const auto& c : cases) {
        // 7 lies below the smallest size allowed, so it shows that a refused text leaves both
        // outputs untouched.
        uint32_t w = 7, h = 7;
        EXPECT_EQ(ParseSize(c.text, 32, 8192, w, h), c.ok) << c.text;
        EXPECT_EQ(w, c.ok ? c.width : 7u) << c.text;
        EXPECT_EQ(h, c.ok ? c.height : 7u) << c.text;
    }
}

TEST(Window, ModuleFileNameIsThisProgram) {
    const std::string path = ModuleFileName();
    ASSERT_FALSE(path.empty());
    // Depends on the name of the test executable, so renaming that means changing this text.
    EXPECT_NE(path.find("test_platform"), std::string::npos);
}

}  // namespace
}  // namespace ombrel::platform
