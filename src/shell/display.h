#pragma once
// The fullscreen question, the window and the device, with the fixed fall-back sequence and the
// fatal set-up exit. Process-wide, like the values it owns; main thread only.

#include <cstdint>
#include <memory>

#include "gfx/device.h"
#include "gfx/gl/context.h"
#include "platform/window.h"

namespace ombrel::shell {

struct Display {
    bool fullscreen = false;
    bool headless = false;  // no window: the device renders offscreen (capture, benchmark)
    uint32_t width = 640, height = 480;                // the window's drawing area, or the captured frame
    uint32_t pictureWidth = 640, pictureHeight = 480;  // the back buffer: the picture inside that frame
    std::unique_ptr<platform::Window> window;
    std::unique_ptr<gfx::gl::Context> context;
    std::unique_ptr<gfx::Device> device;
};

Display& TheDisplay();

/// Asks "Would you like to run in fullscreen mode?": Yes, No, or Cancel (exit 5); exit 10 when
/// the box cannot be shown.
void AskFullscreen();
/// Opens the window; FatalError("Error opening window") when it cannot.
void CreateMainWindow();
/// The device on the window's context (or offscreen when headless), trying three times as
/// the original did; FatalError("Error creating Device: %d\n") when all fail.
void CreateDevice();
void ReleaseDevice();
void DestroyMainWindow();

/// Runs first in FatalError; the entry sets it to destroy the scene.
void SetFatalErrorCleanup(void (*cleanup)());
/// Tears down the device and window, reports `text` and ends the process with exit code 5.
[[noreturn]] void FatalError(const char* text);

}  // namespace ombrel::shell
