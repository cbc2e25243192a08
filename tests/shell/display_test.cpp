// The fullscreen question, window and device set-up with their exits, through the real
// functions; the exits run in child processes (death tests).

#include "shell/display.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include "platform/message_box.h"

namespace ombrel::shell {
namespace {

class DisplayTest : public ::testing::Test {
protected:
    void TearDown() override {
        platform::SetMessageBoxAnswerForTesting(0);
        ReleaseDevice();
        DestroyMainWindow();
        TheDisplay().fullscreen = false;
    }
};

TEST_F(DisplayTest, FullscreenAnswers) {
    struct Case {
        int answer;
        bool fullscreen;
    };
    for (const Case& c : {Case{platform::IDYES, true}, Case{platform::IDNO, false}, Case{platform::IDOK, false}}) {
        TheDisplay().fullscreen = false;
        platform::SetMessageBoxAnswerForTesting(c.answer);
        AskFullscreen();
        EXPECT_EQ(TheDisplay().fullscreen, c.fullscreen) << c.answer;
    }
}

TEST_F(DisplayTest, CancelAbortsWithFiveAndAFailedBoxDiesWithTen) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            platform::SetMessageBoxAnswerForTesting(platform::IDCANCEL);
            AskFullscreen();
        },
        ::testing::ExitedWithCode(5), "Demo Aborted.\n\\[Ombrel\\] Abort");
    EXPECT_EXIT(
        {
            platform::SetMessageBoxAnswerForTesting(-1);
            AskFullscreen();
        },
        ::testing::ExitedWithCode(10), "Couldn't open MessageBox, dying");
}

TEST_F(DisplayTest, HeadlessDeviceIs640By480WithStencil) {
    TheDisplay().headless = true;
    CreateDevice();
    ASSERT_NE(TheDisplay().device, nullptr);
    EXPECT_EQ(TheDisplay().device->backBufferWidth(), 640u);
    EXPECT_EQ(TheDisplay().device->backBufferHeight(), 480u);
    gfx::Surface* depth = nullptr;
    ASSERT_EQ(TheDisplay().device->GetDepthStencilSurface(&depth), gfx::D3D_OK);
    EXPECT_EQ(depth->desc().Format, gfx::D3DFMT_D24S8);
    depth->Release();
}

// SDL falls back to its offscreen video driver without a display, so the windowed path runs
// here too: a window, a GL context on it, a device, a presented frame, Escape.
TEST_F(DisplayTest, WindowedDevicePresentsAndEscapeQuits) {
    CreateMainWindow();
    ASSERT_NE(TheDisplay().window, nullptr);
    CreateDevice();
    gfx::Device& device = *TheDisplay().device;
    EXPECT_EQ(device.Clear(0, nullptr, gfx::D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0), gfx::D3D_OK);
    EXPECT_EQ(device.Present(), gfx::D3D_OK);
    EXPECT_FALSE(TheDisplay().window->quitRequested());
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_SPACE;
    SDL_PushEvent(&key);
    TheDisplay().window->PumpAllMessages();
    EXPECT_FALSE(TheDisplay().window->quitRequested());
    key.key.keysym.sym = SDLK_ESCAPE;
    SDL_PushEvent(&key);
    EXPECT_TRUE(TheDisplay().window->PumpOneMessage());
    EXPECT_TRUE(TheDisplay().window->quitRequested());
}

TEST_F(DisplayTest, FatalErrorReportsAndExitsWithFive) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            platform::SetMessageBoxAnswerForTesting(platform::IDOK);
            FatalError("Error opening window");
        },
        ::testing::ExitedWithCode(5), "Error opening window\n\\[Ombrel\\] Error opening window");
}

}  // namespace
}  // namespace ombrel::shell
