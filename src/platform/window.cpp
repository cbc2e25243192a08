/*
 * Opens an SDL window able to carry OpenGL and turns its events into a single quit flag. Create
 * brings up SDL video if needed, sets the GL attributes and then makes the window; the caller
 * pumps events and polls the flag, which nothing here clears again. A separate function asks
 * Linux's /proc for the program's own path.
 */
#include "platform/window.h"

#include <SDL2/SDL.h>
#include <unistd.h>

#include <climits>

namespace ombrel::platform {

std::unique_ptr<Window> Window::Create(const char* title, bool fullscreen, std::string& error, int width,
                                       int height) {
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("cannot open a display: ") + SDL_GetError();
        return nullptr;
    }
    // The graphics layer asks for a core context when it makes one; the window only has to
    // be GL-capable. The back buffer is an offscreen framebuffer, so no depth is needed here.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    // SDL reads these attributes while creating the window, so they have to be set before
    // SDL_CreateWindow.
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    const Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN | (fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_Window* window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    if (!window) {
        error = std::string("cannot open the window: ") + SDL_GetError();
        return nullptr;
    }
    SDL_RaiseWindow(window);
    return std::unique_ptr<Window>(new Window(window));
}

Window::~Window() {
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool Window::PumpOneMessage() {
    SDL_Event event;
    if (!SDL_PollEvent(&event)) return false;
    if (event.type == SDL_QUIT ||
        (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE))
        quit_ = true;
    else if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE)
        quit_ = true;
    return true;
}

void Window::PumpAllMessages() {
    // Draining goes on past a quit request, until the queue is empty.
    while (PumpOneMessage()) {
    }
}

void Window::ShowCursor(bool show) { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }

std::string ModuleFileName() {
    char path[PATH_MAX];
    // readlink writes no terminating zero, so the string below is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return {};
    return std::string(path, size_t(length));
}

}  // namespace ombrel::platform
