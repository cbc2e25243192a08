// The fullscreen question, window and device set-up with their failures, through the real
// functions; the reports and exits main makes of them run in child processes (death tests).

#include "shell/display.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>

#include "platform/message_box.h"
#include "shell/failure.h"

namespace ombrel::shell {
namespace {

class DisplayTest : public ::testing::Test {
protected:
    void TearDown() override { platform::SetMessageBoxAnswerForTesting(0); }
    Display display;
    Failure failure;
};

TEST_F(DisplayTest, FullscreenAnswers) {
    struct Case {
        int answer;
        bool fullscreen;
    };
    for (const Case& c : {Case{platform::IDYES, true}, Case{platform::IDNO, false}, Case{platform::IDOK, false}}) {
        display.fullscreen = false;
        platform::SetMessageBoxAnswerForTesting(c.answer);
        EXPECT_TRUE(AskFullscreen(display, failure));
        EXPECT_EQ(display.fullscreen, c.fullscreen) << c.answer;
    }
}

// Cancelling the question, or a question that cannot be asked, is a failure for main to
// report: its debugger output, box and exit status.
TEST_F(DisplayTest, CancelAbortsWithFiveAndAFailedBoxDiesWithTen) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        int answer, status;
        const char* output;
    } cases[] = {
        {platform::IDCANCEL, 5, "Demo Aborted.\n\\[Ombrel\\] Abort"},
        {-1, 10, "Couldn't open MessageBox, dying"},
    };
    for (const auto& c : cases) {
        platform::SetMessageBoxAnswerForTesting(c.answer);
        Failure asked;
        EXPECT_FALSE(AskFullscreen(display, asked));
        EXPECT_EQ(asked.exitCode, c.status);
        EXPECT_EXIT(std::exit(Report(asked)), ::testing::ExitedWithCode(c.status), c.output);
    }
}

TEST_F(DisplayTest, HeadlessDeviceIs640By480WithStencil) {
    display.headless = true;
    ASSERT_TRUE(CreateDevice(display, failure)) << failure.text;
    ASSERT_NE(display.device, nullptr);
    EXPECT_EQ(display.device->backBufferWidth(), 640u);
    EXPECT_EQ(display.device->backBufferHeight(), 480u);
    gfx::Surface* depth = nullptr;
    ASSERT_EQ(display.device->GetDepthStencilSurface(&depth), gfx::D3D_OK);
    EXPECT_EQ(depth->desc().Format, gfx::D3DFMT_D24S8);
    depth->Release();
}

// SDL falls back to its offscreen video driver without a display, so the windowed path runs
// here too: a window, a GL context on it, a device, a presented frame, Escape.
TEST_F(DisplayTest, WindowedDevicePresentsAndEscapeQuits) {
    ASSERT_TRUE(CreateMainWindow(display, failure)) << failure.text;
    ASSERT_NE(display.window, nullptr);
    ASSERT_TRUE(CreateDevice(display, failure)) << failure.text;
    gfx::Device& device = *display.device;
    EXPECT_EQ(device.Clear(0, nullptr, gfx::D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0), gfx::D3D_OK);
    EXPECT_EQ(device.Present(), gfx::D3D_OK);
    EXPECT_FALSE(display.window->quitRequested());
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_SPACE;
    SDL_PushEvent(&key);
    display.window->PumpAllMessages();
    EXPECT_FALSE(display.window->quitRequested());
    key.key.keysym.sym = SDLK_ESCAPE;
    SDL_PushEvent(&key);
    EXPECT_TRUE(display.window->PumpOneMessage());
    EXPECT_TRUE(display.window->quitRequested());
}

TEST_F(DisplayTest, AWindowOrDeviceFailureReportsAndExitsWithFive) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    platform::SetMessageBoxAnswerForTesting(platform::IDOK);
    EXPECT_FALSE(DisplayFailure(failure, "Error opening window"));
    EXPECT_EXIT(std::exit(Report(failure)), ::testing::ExitedWithCode(5),
                "Error opening window\n\\[Ombrel\\] Error opening window");
}

}  // namespace
}  // namespace ombrel::shell
