#include "shell/display.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/message_box.h"

namespace ombrel::shell {
namespace {

constexpr const char* kCaption = "Ombrel";
void (*g_fatalCleanup)() = nullptr;

[[noreturn]] void Exit(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(code);
}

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

Display& TheDisplay() {
    static Display display;
    return display;
}

void SetFatalErrorCleanup(void (*cleanup)()) { g_fatalCleanup = cleanup; }

void AskFullscreen() {
    const int answer = platform::MessageBoxA(nullptr, "Would you like to run in fullscreen mode?", kCaption,
                                             platform::MB_YESNOCANCEL | platform::MB_ICONQUESTION);
    switch (answer) {
        case platform::IDYES: TheDisplay().fullscreen = true; break;
        case platform::IDNO: TheDisplay().fullscreen = false; break;
        case platform::IDCANCEL:
            platform::OutputDebugStringA("Demo Aborted.");
            platform::MessageBoxA(nullptr, "Abort", kCaption, platform::MB_OK);
            Exit(5);
        case 0:
            platform::OutputDebugStringA("Couldn't open MessageBox, dying");
            Exit(10);
        default: break;
    }
}

void CreateMainWindow() {
    Display& d = TheDisplay();
    std::string error;
    d.window = platform::Window::Create(kCaption, d.fullscreen, error, int(d.width), int(d.height));
    if (!d.window) {
        platform::OutputDebugStringA((error + "\n").c_str());
        FatalError("Error opening window");
    }
}

void CreateDevice() {
    Display& d = TheDisplay();
    if (d.window) {
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) != 0) FatalError("Error getting display mode\n");
    }
    gfx::HRESULT result = TryCreateDevice(d, gfx::D3DFMT_D24S8);
    if (gfx::FAILED(result)) {
        // Vertex processing always runs on the GL side here, so the second attempt is the first
        // one again; it keeps the original's warnings and order.
        platform::MessageBoxA(nullptr, "Hardware vertex processing not available, trying software.", "Warning",
                              platform::MB_OK);
        result = TryCreateDevice(d, gfx::D3DFMT_D24S8);
    }
    if (gfx::FAILED(result)) {
        platform::MessageBoxA(nullptr, "Failed to create 32-bit depth&stencil buffer, falling back to 16-bit.",
                              "Warning", platform::MB_OK);
        result = TryCreateDevice(d, gfx::D3DFMT_D16);
    }
    if (gfx::FAILED(result)) {
        char text[64];
        std::snprintf(text, sizeof text, "Error creating Device: %d\n", int(result));
        FatalError(text);
    }
}

void ReleaseDevice() {
    Display& d = TheDisplay();
    d.device.reset();
    d.context.reset();
}

void DestroyMainWindow() {
    Display& d = TheDisplay();
    if (d.window) {
        d.window->PumpAllMessages();
        d.window.reset();
    }
}

void FatalError(const char* text) {
    if (g_fatalCleanup) g_fatalCleanup();
    ReleaseDevice();
    DestroyMainWindow();
    platform::OutputDebugStringA((std::string(text) + "\n").c_str());
    platform::MessageBoxA(nullptr, text, kCaption, platform::MB_OK);
    Exit(5);
}

}  // namespace ombrel::shell
