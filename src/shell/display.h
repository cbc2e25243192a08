#pragma once
// The fullscreen question, the window and the device, with the fixed fall-back sequence. A
// failure on the way is handed back (exit code 5, or 10 when the question cannot be asked);
// the display releases what it holds when it goes, device first, window last. Main thread only.

#include <cstdint>
#include <memory>

#include "gfx/device.h"
#include "gfx/gl/context.h"
#include "platform/window.h"
#include "shell/failure.h"

namespace ombrel::shell {

struct Display {
    Display() = default;
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    bool fullscreen = false;
    bool headless = false;                             // no window: the device renders offscreen (capture, benchmark)
    uint32_t width = 640, height = 480;                // the window's drawing area, or the captured frame
    uint32_t pictureWidth = 640, pictureHeight = 480;  // the back buffer: the picture inside that frame
    std::unique_ptr<platform::Window> window;
    std::unique_ptr<gfx::gl::Context> context;
    std::unique_ptr<gfx::Device> device;
};

/// Asks "Would you like to run in fullscreen mode?": Yes, No, or Cancel (a failure with exit
/// code 5); exit code 10 when the box cannot be shown.
bool AskFullscreen(Display& display, Failure& failure);
/// Opens the window; fails with "Error opening window" when it cannot.
bool CreateMainWindow(Display& display, Failure& failure);
/// The device on the window's context (or offscreen when headless), trying three times as
/// the original did; fails with "Error creating Device: %d\n" when all fail.
bool CreateDevice(Display& display, Failure& failure);
/// The failure of the window or device set-up reporting `text`: exit code 5.
bool DisplayFailure(Failure& failure, const char* text);

}  // namespace ombrel::shell
