#pragma once
// An OpenGL core context made current on the calling thread: headless through EGL's surfaceless
// platform (Mesa llvmpipe; no display needed, as in CI), or on an SDL window. Only this layer
// and the GL backend include GL headers.

#include <memory>
#include <string>

struct SDL_Window;

namespace ombrel::gfx::gl {

class Context {
public:
    virtual ~Context() = default;

    /// Headless context; null with `error` set when no GL 3.3 core context can be had.
    static std::unique_ptr<Context> CreateHeadless(std::string& error);
    /// Context on an SDL window created with SDL_WINDOW_OPENGL.
    static std::unique_ptr<Context> CreateForWindow(SDL_Window* window, std::string& error);

    /// Shows the default framebuffer (windowed); nothing when headless.
    virtual void SwapBuffers() = 0;
    /// Size of the default framebuffer in pixels; 0 × 0 when headless.
    virtual void DrawableSize(int& width, int& height) const = 0;

    int version() const { return version_; }  // e.g. 45 for 4.5
    bool hasClipControl() const { return hasClipControl_; }

protected:
    void ReadCapabilities();

private:
    int version_ = 0;
    bool hasClipControl_ = false;
};

/// Mesa's llvmpipe allocates large buffers per draw; glibc's default heap trimming hands them
/// back to the kernel every time, which makes vertex-heavy frames 2 to 4 times slower. Every
/// context creation calls this first.
void TuneHeapForSoftwareRendering();

}  // namespace ombrel::gfx::gl
