#include "shell/display.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <string>

#include "platform/message_box.h"

namespace ombrel::shell {
namespace {

constexpr const char* kCaption = "Ombrel";

// One attempt: a context when there is none yet, then the device on it.
gfx::HRESULT TryCreateDevice(Display& d, gfx::D3DFORMAT depthFormat) {
    std::string error;
    if (!d.context) {
        d.context = d.window && !d.headless ? gfx::gl::Context::CreateForWindow(d.window->sdl(), error)
                                            : gfx::gl::Context::CreateHeadless(error);
        if (!d.context) {
            platform::OutputDebugStringA((error + "\n").c_str());
            return gfx::D3DERR_NOTAVAILABLE;
        }
    }
    gfx::D3DPRESENT_PARAMETERS parameters;
    // The film is drawn at its picture's size (640 × 480 unless told) in every mode; the window
    // shows it scaled, its shape kept, with black bars where the window is another shape.
    parameters.BackBufferWidth = d.pictureWidth;
    parameters.BackBufferHeight = d.pictureHeight;
    parameters.Windowed = !d.fullscreen;
    parameters.EnableAutoDepthStencil = true;
    parameters.AutoDepthStencilFormat = depthFormat;
    return gfx::Device::Create(*d.context, parameters, d.device);
}

}  // namespace

Display::~Display() {
    device.reset();
    context.reset();
    if (window) {
        window->PumpAllMessages();
        window.reset();
    }
}

bool DisplayFailure(Failure& failure, const char* text) {
    return failure.Set(5, kCaption, text, platform::MB_OK, std::string(text) + "\n");
}

bool AskFullscreen(Display& display, Failure& failure) {
    const int answer = platform::MessageBoxA(nullptr, "Would you like to run in fullscreen mode?", kCaption,
                                             platform::MB_YESNOCANCEL | platform::MB_ICONQUESTION);
    switch (answer) {
        case platform::IDYES: display.fullscreen = true; return true;
        case platform::IDNO: display.fullscreen = false; return true;
        case platform::IDCANCEL: return failure.Set(5, kCaption, "Abort", platform::MB_OK, "Demo Aborted.");
        case 0: return failure.Set(10, "", "", 0, "Couldn't open MessageBox, dying");
        default: return true;
    }
}

bool CreateMainWindow(Display& display, Failure& failure) {
    std::string error;
    display.window =
        platform::Window::Create(kCaption, display.fullscreen, error, int(display.width), int(display.height));
    if (display.window) return true;
    platform::OutputDebugStringA((error + "\n").c_str());
    return DisplayFailure(failure, "Error opening window");
}

bool CreateDevice(Display& display, Failure& failure) {
    if (display.window) {
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return DisplayFailure(failure, "Error getting display mode\n");
    }
    gfx::HRESULT result = TryCreateDevice(display, gfx::D3DFMT_D24S8);
    if (gfx::FAILED(result)) {
        // Vertex processing always runs on the GL side here, so the second attempt is the first
        // one again; it keeps the original's warnings and order.
        platform::MessageBoxA(nullptr, "Hardware vertex processing not available, trying software.", "Warning",
                              platform::MB_OK);
        result = TryCreateDevice(display, gfx::D3DFMT_D24S8);
    }
    if (gfx::FAILED(result)) {
        platform::MessageBoxA(nullptr, "Failed to create 32-bit depth&stencil buffer, falling back to 16-bit.",
                              "Warning", platform::MB_OK);
        result = TryCreateDevice(display, gfx::D3DFMT_D16);
    }
    if (gfx::FAILED(result)) {
        char text[64];
        std::snprintf(text, sizeof text, "Error creating Device: %d\n", int(result));
        return DisplayFailure(failure, text);
    }
    return true;
}

}  // namespace ombrel::shell
