#pragma once
// How each surface format lives in GL. A8R8G8B8 bytes are B, G, R, A in memory, which GL takes
// as BGRA; formats without alpha or with one channel read through a swizzle.

#include <epoxy/gl.h>

#include "gfx/types.h"

namespace ombrel::gfx {

struct GlFormat {
    GLenum internal;
    GLenum format;
    GLenum type;
    GLint swizzle[4];
};

inline uint32_t BytesPerPixel(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_L8:
        case D3DFMT_A8:
        case D3DFMT_P8: return 1;
        case D3DFMT_A8L8:
        case D3DFMT_R5G6B5:
        case D3DFMT_D16: return 2;
        case D3DFMT_R8G8B8: return 3;
        default: return 4;
    }
}

inline GlFormat GlFormatOf(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_X8R8G8B8: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
        case D3DFMT_L8: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_RED, GL_RED, GL_RED, GL_ONE}};
        case D3DFMT_A8: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}};
        default: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
    }
}

// Texture uploads and creation bind on a unit no stage uses, so what the stages have bound (and
// what the draw path remembers of it) is never disturbed.
inline constexpr GLenum kUploadUnit = GL_TEXTURE0 + 15;
inline void BindForUpload(GLenum target, GLuint texture) {
    glActiveTexture(kUploadUnit);
    glBindTexture(target, texture);
}

inline bool IsTextureFormat(D3DFORMAT format) {
    return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 || format == D3DFMT_L8 || format == D3DFMT_A8;
}

}  // namespace ombrel::gfx
