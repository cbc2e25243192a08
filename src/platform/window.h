#pragma once
// The program's one window on SDL2, with the behaviour of the original window procedure:
// Escape and a close request set the quit flag, every other key and event does nothing. The
// window carries an OpenGL context (made by the graphics layer); fullscreen covers the desktop
// without changing the display mode.

#include <memory>
#include <string>

struct SDL_Window;

namespace ombrel::platform {

class Window {
public:
    /// Opens the window: the desktop in fullscreen, a `width` × `height` drawing area
    /// otherwise. Null with `error` set when no display or no OpenGL-capable window is available.
    static std::unique_ptr<Window> Create(const char* title, bool fullscreen, std::string& error, int width = 640,
                                          int height = 480);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    /// Takes at most one pending event and handles it; true when one was taken.
    bool PumpOneMessage();
    /// Handles every pending event (the final drain before the window goes away).
    void PumpAllMessages();
    bool quitRequested() const { return quit_; }

    void ShowCursor(bool show);
    SDL_Window* sdl() const { return window_; }

private:
    explicit Window(SDL_Window* window) : window_(window) {}
    SDL_Window* window_;
    bool quit_ = false;
};

/// Full path of the running program, for finding an archive appended to it; empty on failure.
std::string ModuleFileName();

}  // namespace ombrel::platform
