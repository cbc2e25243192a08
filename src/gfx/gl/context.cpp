/*
 * Creates an OpenGL core context, either surfaceless through EGL or on an SDL window, and returns
 * it already current on the calling thread. Both creators tune the heap, ask for 4.5 and then 3.3,
 * and read the version and clip-control support last, since those queries need a current context.
 * On failure they release what they had acquired, fill the error string and return null.
 */
#include "gfx/gl/context.h"

#include <SDL2/SDL.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <malloc.h>

#include <cstdlib>
#include <utility>

namespace ombrel::gfx::gl {
namespace {

class HeadlessContext final : public Context {
public:
    HeadlessContext(EGLDisplay display, EGLContext context) : display_(display), context_(context) {}
    ~HeadlessContext() override {
        // Unbind first: EGL puts off destroying a context for as long as it is current on a
        // thread.
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display_, context_);
        eglTerminate(display_);
    }
    void SwapBuffers() override {}
    void DrawableSize(int& width, int& height) const override { width = height = 0; }
    using Context::ReadCapabilities;

private:
    EGLDisplay display_;
    EGLContext context_;
};

// Owns the GL context but not the window, which must outlive this object because swapping and size
// queries use it.
class WindowContext final : public Context {
public:
    WindowContext(SDL_Window* window, SDL_GLContext context) : window_(window), context_(context) {}
    ~WindowContext() override { SDL_GL_DeleteContext(context_); }
    void SwapBuffers() override { SDL_GL_SwapWindow(window_); }
    void DrawableSize(int& width, int& height) const override { SDL_GL_GetDrawableSize(window_, &width, &height); }
    using Context::ReadCapabilities;

private:
    SDL_Window* window_;
    SDL_GLContext context_;
};

}  // namespace

void TuneHeapForSoftwareRendering() {
    // Both settings affect the whole process: up to 512 MB of free memory stays at the top of the
    // heap, and blocks under 32 MB normally come from the heap instead of their own mappings.
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
}

void Context::ReadCapabilities() {
    version_ = epoxy_gl_version();
    hasClipControl_ = version_ >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control");
    // Lets the tests run the path for GL 3.3 drivers without clip control on a driver that has it.
    const char* force = std::getenv("OMBREL_GL_NO_CLIP_CONTROL");
    // Unset, empty or starting with 0 keeps the driver's answer; 1 hides clip control even on 4.5.
    if (force && *force && *force != '0') hasClipControl_ = false;
}

std::unique_ptr<Context> Context::CreateHeadless(std::string& error) {
    TuneHeapForSoftwareRendering();
    // Client extensions are asked for before any display exists, hence EGL_NO_DISPLAY.
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
        error = "EGL has no surfaceless platform (Mesa's EGL is needed for headless rendering)";
        return nullptr;
    }
    EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
        error = "cannot initialise the EGL surfaceless display";
        return nullptr;
    }
    // EGL starts out bound to OpenGL ES, so this must precede context creation.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        eglTerminate(display);
        error = "EGL cannot bind desktop OpenGL";
        return nullptr;
    }
    // The newest core version first: 4.5 brings clip control, 3.3 is the floor.
    EGLContext context = EGL_NO_CONTEXT;
    for (const auto& [maj, min] : {std::pair{4, 5}, std::pair{3, 3}}) {
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,        maj,
                                     EGL_CONTEXT_MINOR_VERSION,        min,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,  EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
        // No config is given, as there is never a surface whose format it would have to match.
        context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (context != EGL_NO_CONTEXT) break;
    }
    if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
        eglTerminate(display);
        error = "no OpenGL 3.3 core context on the EGL surfaceless display";
        return nullptr;
    }
    auto result = std::make_unique<HeadlessContext>(display, context);
    result->ReadCapabilities();
    return result;
}

std::unique_ptr<Context> Context::CreateForWindow(SDL_Window* window, std::string& error) {
    TuneHeapForSoftwareRendering();
    SDL_GLContext context = nullptr;
    for (const auto& [major, minor] : {std::pair{4, 5}, std::pair{3, 3}}) {
        // SDL reads these attributes when it creates the context, so they are set again for each
        // attempt.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, major);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minor);
        context = SDL_GL_CreateContext(window);
        if (context) break;
    }
    if (!context) {
        error = std::string("cannot create an OpenGL context on the window: ") + SDL_GetError();
        return nullptr;
    }
    // The attributes are only a request, so the version obtained is checked: 30, for instance, is
    // refused.
    if (epoxy_gl_version() < 33) {
        SDL_GL_DeleteContext(context);
        error = "the window's OpenGL context is older than 3.3 core";
        return nullptr;
    }
    auto result = std::make_unique<WindowContext>(window, context);
    result->ReadCapabilities();
    return result;
}

}  // namespace ombrel::gfx::gl
