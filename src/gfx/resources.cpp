/*
 * Carries what the program writes into OpenGL objects and ends those objects when their last
 * holder lets go. Texture levels and buffers are written through a lock on a CPU copy, and the
 * matching unlock uploads it: a texture level whole, a buffer in its locked range. Cube faces have
 * no such copy and are uploaded directly. Level surfaces are made on first request, owned by their
 * texture and counted through it. Unlocks and destructors call OpenGL, so they need the context
 * current.
 */
#include "gfx/resources.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>

#include "gfx/d3dx/debug_output.h"
#include "gfx/device.h"
#include "gfx/gl_formats.h"

namespace ombrel::gfx {

uint32_t Resource::Release() {
    // The result is kept in a local because the member is gone once the object has deleted itself.
    // The count starts at one, which is the creator's own reference.
    const uint32_t left = --references_;
    if (left == 0) delete this;
    return left;
}

// For a level surface both calls go to the texture, so the surface's own count stays at one and
// cannot delete it; the texture's destructor does that. A surface without a container counts for
// itself.
uint32_t Surface::AddRef() { return container_ ? container_->AddRef() : Resource::AddRef(); }
uint32_t Surface::Release() { return container_ ? container_->Release() : Resource::Release(); }

Surface::~Surface() {
    if (renderbuffer_) glDeleteRenderbuffers(1, &renderbuffer_);
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc) const {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = desc_;
    return D3D_OK;
}

HRESULT Surface::WritePixels(const uint32_t* argb, uint32_t width, uint32_t height) {
    // The size must match the level exactly, as nothing is scaled or clipped here. A surface that
    // belongs to no texture is refused.
    if (!argb || width != desc_.Width || height != desc_.Height || !container_) return D3DERR_INVALIDCALL;
    if (texture_) {
        D3DLOCKED_RECT locked;
        if (FAILED(texture_->LockRect(level_, &locked, nullptr, 0))) return D3DERR_INVALIDCALL;
        // Four-byte formats take the words unchanged. Otherwise one byte per pixel is stored, from
        // bits 16 to 23: 0xFF804020 becomes 0x80.
        const bool fourBytes = BytesPerPixel(desc_.Format) == 4;
        for (uint32_t y = 0; y < height; ++y) {
            uint8_t* row = static_cast<uint8_t*>(locked.pBits) + size_t(y) * uint32_t(locked.Pitch);
            const uint32_t* source = argb + size_t(y) * width;
            if (fourBytes) std::memcpy(row, source, size_t(width) * 4);
            else
                for (uint32_t x = 0; x < width; ++x) row[x] = uint8_t(source[x] >> 16);  // L8 keeps red
        }
        return texture_->UnlockRect(level_);
    }
    // Cube faces are render targets or filled once: upload straight away.
    const GlFormat f = GlFormatOf(desc_.Format);
    BindForUpload(GL_TEXTURE_CUBE_MAP, cube_->glTexture());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The face targets are consecutive, so face 2 is positive Y. On a little-endian machine an
    // ARGB word lies in memory as B, G, R, A, which is the order GL_BGRA reads.
    glTexSubImage2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face_), GLint(level_), 0, 0, GLsizei(width),
                    GLsizei(height), GL_BGRA, GL_UNSIGNED_BYTE, argb);
    (void)f;
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    return D3D_OK;
}

BaseTexture::~BaseTexture() {
    // Deleted directly, not released: Release would be forwarded to this texture, which is already
    // being destroyed.
    for (Surface* s : surfaces_) delete s;
    if (texture_) {
        // The device hears of it before the deletion, since OpenGL may hand the same name to a
        // later texture.
        device()->ForgetGlName(texture_, true);
        glDeleteTextures(1, &texture_);
    }
}

// Returns the texture's own pointer without adding a reference; the public getters do that. With
// three levels, face 2 level 1 sits in slot 2 * 3 + 1 = 7. Out-of-range requests give null.
Surface* BaseTexture::SurfaceAt(uint32_t face, uint32_t level) {
    const uint32_t count = uint32_t(levels_.size());
    if (level >= count || face >= (isCube_ ? 6u : 1u)) return nullptr;
    if (surfaces_.empty()) surfaces_.assign(size_t(count) * (isCube_ ? 6 : 1), nullptr);
    Surface*& slot = surfaces_[size_t(face) * count + level];
    if (!slot) {
        D3DSURFACE_DESC desc{};
        desc.Format = format_;
        desc.Type = D3DRTYPE_SURFACE;
        desc.Usage = usage_;
        desc.Pool = pool_;
        desc.Width = levels_[level].width;
        desc.Height = levels_[level].height;
        desc.Size = desc.Width * desc.Height * BytesPerPixel(format_);
        slot = new Surface(device(), desc);
        slot->container_ = this;
        slot->level_ = level;
        slot->face_ = face;
        // The cast relies on isCube_, which the two derived constructors fix to match their class.
        if (isCube_) slot->cube_ = static_cast<CubeTexture*>(this);
        else slot->texture_ = static_cast<Texture*>(this);
    }
    return slot;
}

HRESULT BaseTexture::GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc) const {
    if (!desc || level >= levels_.size()) return D3DERR_INVALIDCALL;
    *desc = D3DSURFACE_DESC{};
    desc->Format = format_;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = usage_;
    desc->Pool = pool_;
    desc->Width = levels_[level].width;
    desc->Height = levels_[level].height;
    desc->Size = desc->Width * desc->Height * BytesPerPixel(format_);
    return D3D_OK;
}

HRESULT Texture::GetSurfaceLevel(uint32_t level, Surface** surface) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = SurfaceAt(0, level);
    if (!*surface) return D3DERR_INVALIDCALL;
    // This is the reference the caller gives back through the surface's Release, which lands on
    // the same count.
    AddRef();
    return D3D_OK;
}

HRESULT Texture::LockRect(uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD) {
    if (!locked || level >= levels_.size() || (usage_ & D3DUSAGE_RENDERTARGET)) {
        DebugOutputF("Texture::LockRect: invalid level %u or a render target", level);
        return D3DERR_INVALIDCALL;
    }
    // A level takes one lock at a time, even when the rectangles would not overlap.
    if (locked_[level]) return D3DERR_INVALIDCALL;
    const Level& l = levels_[level];
    const uint32_t bpp = BytesPerPixel(format_);
    uint32_t x = 0, y = 0;
    if (rect) {
        if (rect->left < 0 || rect->top < 0 || rect->right > int32_t(l.width) || rect->bottom > int32_t(l.height) ||
            rect->left >= rect->right || rect->top >= rect->bottom) {
            DebugOutputF("Texture::LockRect: rectangle outside level %u", level);
            return D3DERR_INVALIDCALL;
        }
        x = uint32_t(rect->left);
        y = uint32_t(rect->top);
    }
    locked->Pitch = int32_t(l.width * bpp);
    // The pitch stays that of the full level even for a sub-rectangle. At 64 pixels wide and four
    // bytes each, a rectangle starting at (8, 2) begins at byte (2 * 64 + 8) * 4 = 544.
    locked->pBits = pixels_[level].data() + (size_t(y) * l.width + x) * bpp;
    locked_[level] = true;
    return D3D_OK;
}

HRESULT Texture::UnlockRect(uint32_t level) {
    if (level >= levels_.size() || !locked_[level]) return D3DERR_INVALIDCALL;
    locked_[level] = false;
    Upload(level);
    return D3D_OK;
}

void Texture::Upload(uint32_t level) {
    const GlFormat f = GlFormatOf(format_);
    BindForUpload(GL_TEXTURE_2D, texture_);
    // Rows are packed without padding. With OpenGL's default alignment of four, a one-byte format
    // five pixels wide would be read as if its rows were eight bytes apart.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, GLint(level), 0, 0, GLsizei(levels_[level].width), GLsizei(levels_[level].height),
                    f.format, f.type, pixels_[level].data());
    glBindTexture(GL_TEXTURE_2D, 0);
}

HRESULT CubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, uint32_t level, Surface** surface) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = SurfaceAt(uint32_t(face), level);
    if (!*surface) return D3DERR_INVALIDCALL;
    AddRef();
    return D3D_OK;
}

Buffer::~Buffer() {
    if (buffer_) {
        device()->ForgetGlName(buffer_, false);
        glDeleteBuffers(1, &buffer_);
    }
}

HRESULT Buffer::Lock(uint32_t offset, uint32_t size, uint8_t** data, DWORD flags) {
    if (!data || locked_) return D3DERR_INVALIDCALL;
    if (offset == 0 && size == 0) size = uint32_t(bytes_.size());
    // Subtracting after the first test avoids wraparound: offset 8 plus size 0xFFFFFFFC would add
    // up to 4 and seem to fit.
    if (offset > bytes_.size() || size > bytes_.size() - offset) {
        DebugOutputF("Buffer::Lock: range %u+%u outside %zu bytes", offset, size, bytes_.size());
        return D3DERR_INVALIDCALL;
    }
    locked_ = true;
    lockOffset_ = offset;
    lockSize_ = size;
    // The discard flag counts only for buffers created with dynamic usage; for others it is
    // ignored.
    discard_ = (flags & D3DLOCK_DISCARD) && (usage_ & D3DUSAGE_DYNAMIC);
    *data = bytes_.data() + offset;
    return D3D_OK;
}

HRESULT Buffer::Unlock() {
    if (!locked_) return D3DERR_INVALIDCALL;
    locked_ = false;
    if (lockSize_) {
        // The copy target is used so that the upload leaves the vertex array's index buffer
        // binding alone.
        glBindBuffer(GL_COPY_WRITE_BUFFER, buffer_);
        // Discarding hands the old storage back so the draw still reading it need not wait.
        if (discard_)
            glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(bytes_.size()), nullptr, GL_STREAM_DRAW);
        glBufferSubData(GL_COPY_WRITE_BUFFER, GLintptr(lockOffset_), GLsizeiptr(lockSize_), bytes_.data() + lockOffset_);
        glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    }
    OnUnlock();
    return D3D_OK;
}

}  // namespace ombrel::gfx

namespace ombrel::gfx {

// Scans the whole buffer, not just the locked range, because the previous maximum may have been
// overwritten by a smaller index. An empty buffer gives 0.
void IndexBuffer::OnUnlock() {
    uint32_t highest = 0;
    if (format_ == D3DFMT_INDEX32) {
        for (size_t i = 0; i + 4 <= bytes_.size(); i += 4) {
            uint32_t v;
            std::memcpy(&v, bytes_.data() + i, 4);
            highest = std::max(highest, v);
        }
    } else {
        for (size_t i = 0; i + 2 <= bytes_.size(); i += 2) {
            uint16_t v;
            std::memcpy(&v, bytes_.data() + i, 2);
            highest = std::max<uint32_t>(highest, v);
        }
    }
    maxIndex_ = highest;
}

}  // namespace ombrel::gfx
