/*
 * Provides D3DX-style helpers for textures, surfaces, shader assembly and sprites on top of the
 * renderer's own Device and Texture types. Pixel work passes through an A8R8G8B8 d3dx::Image:
 * sources are converted to it, optionally colour-keyed and resampled, then stored in the
 * destination's format through a lock. File loading reads the bytes and hands them to the
 * in-memory loader, which creates the texture and fills its mip chain. Sprites draw screen-space
 * quads; Begin saves the device state they change and End restores it, with Draw opening its own
 * pair when none is active.
 */
#include "gfx/d3dx.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "gfx/d3dx/debug_output.h"
#include "gfx/d3dx/filter.h"
#include "gfx/d3dx/image.h"
#include "gfx/d3dx/image_file.h"
#include "gfx/vs11/assembler.h"

namespace ombrel::gfx {
namespace {

// Both spellings of "not specified" count, so a caller cannot ask for a literal zero size or level
// count.
bool IsDefault(uint32_t value) { return value == 0 || value == D3DX_DEFAULT; }

// Writes an A8R8G8B8 image into one level of a texture through its lock.
HRESULT StoreLevel(Texture* texture, uint32_t level, const d3dx::Image& image) {
    // The image must match the level exactly, because nothing is scaled here; callers pass images
    // already reduced to the level's size.
    D3DSURFACE_DESC desc;
    if (FAILED(texture->GetLevelDesc(level, &desc)) || desc.Width != image.width || desc.Height != image.height)
        return D3DERR_INVALIDCALL;
    D3DLOCKED_RECT locked;
    if (const HRESULT hr = texture->LockRect(level, &locked, nullptr, 0); FAILED(hr)) return hr;
    const HRESULT hr = d3dx::StoreArgb(image, desc.Format, locked.pBits, size_t(locked.Pitch) * desc.Height,
                                       uint32_t(locked.Pitch));
    // Unlock on failure as well as success, then report the conversion's result; an early return
    // would leave the level locked.
    texture->UnlockRect(level);
    return hr;
}

// The reverse of StoreLevel: converts one level to A8R8G8B8. The lock is read-only because the
// level's contents are not changed.
HRESULT ReadLevel(Texture* texture, uint32_t level, d3dx::Image& image) {
    D3DSURFACE_DESC desc;
    if (FAILED(texture->GetLevelDesc(level, &desc))) return D3DERR_INVALIDCALL;
    D3DLOCKED_RECT locked;
    if (const HRESULT hr = texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY); FAILED(hr)) return hr;
    const HRESULT hr = d3dx::ConvertToArgb(locked.pBits, size_t(locked.Pitch) * desc.Height, uint32_t(locked.Pitch),
                                           desc.Format, desc.Width, desc.Height, image);
    texture->UnlockRect(level);
    return hr;
}

// The texture format for a file's own format when the caller leaves it open. Greyscale files
// become A8R8G8B8 too: nothing in the film asks for an L8 texture.
D3DFORMAT TextureFormatFor(D3DFORMAT fileFormat) {
    // Colour-only files get a format without alpha, with 24-bit pixels widened to 32. All other
    // formats, those with alpha included, become A8R8G8B8.
    switch (fileFormat) {
        case D3DFMT_R8G8B8:
        case D3DFMT_X8R8G8B8: return D3DFMT_X8R8G8B8;
        default: return D3DFMT_A8R8G8B8;
    }
}

}  // namespace

HRESULT D3DXCreateTexture(Device* device, uint32_t width, uint32_t height, uint32_t mipLevels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, Texture** texture) {
    if (!device || !texture) return D3DERR_INVALIDCALL;
    if (IsDefault(width)) width = 256;
    if (IsDefault(height)) height = 256;
    if (format == D3DFMT_UNKNOWN) format = D3DFMT_A8R8G8B8;
    // A level count of 0 is Direct3D's request for the full chain down to 1×1, so both default
    // spellings are turned into it.
    return device->CreateTexture(width, height, IsDefault(mipLevels) ? 0 : mipLevels, usage, format, pool, texture);
}

// Decodes, keys, scales, creates the texture and then fills its levels. `*texture` stays null
// until every level is stored, so a failure hands nothing to the caller. The palette argument is
// ignored.
HRESULT D3DXCreateTextureFromFileInMemoryEx(Device* device, const void* data, uint32_t size, uint32_t width,
                                            uint32_t height, uint32_t mipLevels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                            D3DXIMAGE_INFO* info, PALETTEENTRY*, Texture** texture) {
    if (!device || !data || !texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    d3dx::Image image;
    D3DXIMAGE_INFO fileInfo{};
    if (const HRESULT hr = d3dx::DecodeImage(data, size, image, &fileInfo); FAILED(hr)) return hr;
    // Reports the file's own properties, taken before any scaling or format choice. It is filled
    // even if a later step fails.
    if (info) *info = fileInfo;
    // A key of 0 turns keying off. Keying precedes scaling because filtering blends neighbouring
    // pixels, which would leave colours that no longer equal the key.
    if (colorKey) d3dx::ApplyColorKey(image, colorKey);
    // A default dimension takes the image's own size: a 300×200 file loaded with width 150 and
    // default height becomes 150×200.
    if (IsDefault(width)) width = image.width;
    if (IsDefault(height)) height = image.height;
    if (width != image.width || height != image.height) {
        d3dx::Image scaled;
        if (const HRESULT hr = d3dx::Resample(image, width, height, filter, scaled); FAILED(hr)) return hr;
        image = std::move(scaled);
    }
    if (format == D3DFMT_UNKNOWN) format = TextureFormatFor(fileInfo.Format);
    Texture* t = nullptr;
    if (const HRESULT hr = device->CreateTexture(width, height, IsDefault(mipLevels) ? 0 : mipLevels, usage, format,
                                                 pool, &t);
        FAILED(hr))
        return hr;
    std::vector<d3dx::Image> chain;
    // The count comes from the created texture, since the requested one may have been 0. For a
    // 256×256 texture with a full chain it is 9, from 256 down to 1.
    HRESULT hr = d3dx::BuildMipChain(image, t->GetLevelCount(), chain, mipFilter);
    for (uint32_t level = 0; SUCCEEDED(hr) && level < chain.size(); ++level) hr = StoreLevel(t, level, chain[level]);
    if (FAILED(hr)) {
        // Releases the reference obtained from CreateTexture, as the caller never receives the
        // pointer.
        t->Release();
        return hr;
    }
    *texture = t;
    return D3D_OK;
}

// Reads the file in 64 KiB pieces and passes the bytes to the in-memory loader. A file that cannot
// be opened gives D3DERR_NOTAVAILABLE; one that is empty, too large or unreadable gives
// D3DXERR_INVALIDDATA.
HRESULT D3DXCreateTextureFromFileExA(Device* device, const char* path, uint32_t width, uint32_t height,
                                     uint32_t mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                     DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                     Texture** texture) {
    if (!path || !texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return D3DERR_NOTAVAILABLE;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        // Tested before the piece is added, so the buffer never grows past the limit however long
        // the file is.
        if (bytes.size() + n > d3dx::kMaxImageFileBytes) {
            std::fclose(file);
            return D3DXERR_INVALIDDATA;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    // The loop ends alike on end of file and on error; ferror tells them apart and must be asked
    // before the stream is closed.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed || bytes.empty()) return D3DXERR_INVALIDDATA;
    return D3DXCreateTextureFromFileInMemoryEx(device, bytes.data(), uint32_t(bytes.size()), width, height, mipLevels,
                                               usage, format, pool, filter, mipFilter, colorKey, info, palette, texture);
}

// Rebuilds the levels after `sourceLevel` from that level's pixels. Cube textures are refused
// before the cast to Texture.
HRESULT D3DXFilterTexture(BaseTexture* base, const PALETTEENTRY*, uint32_t sourceLevel, DWORD filter) {
    if (!base || base->isCube()) return D3DERR_INVALIDCALL;
    Texture* texture = static_cast<Texture*>(base);
    if (sourceLevel == D3DX_DEFAULT) sourceLevel = 0;
    if (sourceLevel >= texture->GetLevelCount()) return D3DERR_INVALIDCALL;
    d3dx::Image level;
    if (const HRESULT hr = ReadLevel(texture, sourceLevel, level); FAILED(hr)) return hr;
    std::vector<d3dx::Image> chain;
    // The chain counts the source level itself. With 5 levels and source 2 it has up to 3 images,
    // and images 1 and 2 go to levels 3 and 4.
    if (const HRESULT hr = d3dx::BuildMipChain(level, texture->GetLevelCount() - sourceLevel, chain, filter); FAILED(hr))
        return hr;
    // Starts at 1 because image 0 stands for the source level, which is already in place. A
    // failure part way leaves the earlier levels rewritten.
    for (uint32_t i = 1; i < chain.size(); ++i)
        if (const HRESULT hr = StoreLevel(texture, sourceLevel + i, chain[i]); FAILED(hr)) return hr;
    return D3D_OK;
}

// Copies a rectangle of caller memory to a surface, converting, keying and scaling as needed.
// `sourceRect` is required because it is the only statement of the source's size. Palettes are
// ignored.
HRESULT D3DXLoadSurfaceFromMemory(Surface* dest, const PALETTEENTRY*, const RECT* destRect, const void* source,
                                  D3DFORMAT sourceFormat, uint32_t sourcePitch, const PALETTEENTRY*,
                                  const RECT* sourceRect, DWORD filter, D3DCOLOR colorKey) {
    if (!dest || !source || !sourceRect) return D3DERR_INVALIDCALL;
    const RECT& r = *sourceRect;
    if (r.left < 0 || r.top < 0 || r.right <= r.left || r.bottom <= r.top) return D3DERR_INVALIDCALL;
    // The address of the first pixel is computed from whole bytes per pixel, so formats that
    // report 0 are refused.
    const uint32_t bpp = d3dx::BytesPerPixel(sourceFormat);
    if (bpp == 0) return D3DERR_INVALIDCALL;
    const uint32_t width = uint32_t(r.right - r.left), height = uint32_t(r.bottom - r.top);
    // With pitch 64, 4 bytes per pixel, left 2 and top 3, the first pixel is 3 × 64 + 2 × 4 = 200
    // bytes in.
    const uint8_t* first = static_cast<const uint8_t*>(source) + size_t(r.top) * sourcePitch + size_t(r.left) * bpp;
    d3dx::Image image;
    // The last row counts only its own pixels, since the rest of its pitch may lie beyond the
    // caller's memory. For 8×4 pixels of 4 bytes at pitch 64 that is 64 × 3 + 32 = 224 bytes.
    if (const HRESULT hr = d3dx::ConvertToArgb(first, size_t(sourcePitch) * (height - 1) + size_t(width) * bpp,
                                               sourcePitch, sourceFormat, width, height, image);
        FAILED(hr))
        return hr;
    if (colorKey) d3dx::ApplyColorKey(image, colorKey);
    const D3DSURFACE_DESC& desc = dest->desc();
    RECT target = {0, 0, int32_t(desc.Width), int32_t(desc.Height)};
    if (destRect) {
        // The target must be non-empty and lie wholly inside the surface; it is rejected rather
        // than clipped.
        if (destRect->left < 0 || destRect->top < 0 || destRect->right > target.right ||
            destRect->bottom > target.bottom || destRect->left >= destRect->right || destRect->top >= destRect->bottom)
            return D3DERR_INVALIDCALL;
        target = *destRect;
    }
    const uint32_t targetWidth = uint32_t(target.right - target.left), targetHeight = uint32_t(target.bottom - target.top);
    if (targetWidth != width || targetHeight != height) {
        d3dx::Image scaled;
        if (const HRESULT hr = d3dx::Resample(image, targetWidth, targetHeight, filter, scaled); FAILED(hr)) return hr;
        image = std::move(scaled);
    }
    Texture* texture = dest->texture();
    // A surface without a texture behind it has no level to lock, so it is written whole through
    // WritePixels, and a call that gives `destRect` is refused.
    if (!texture) {
        if (destRect) return D3DERR_INVALIDCALL;
        return dest->WritePixels(image.pixels.data(), image.width, image.height);
    }
    D3DLOCKED_RECT locked;
    if (const HRESULT hr = texture->LockRect(dest->level(), &locked, &target, 0); FAILED(hr)) return hr;
    // Locking a rectangle makes `pBits` point at its top-left pixel, so the size runs from there
    // to the end of the target's last row.
    const HRESULT hr = d3dx::StoreArgb(image, desc.Format, locked.pBits,
                                       size_t(locked.Pitch) * (targetHeight - 1) + size_t(targetWidth) * d3dx::BytesPerPixel(desc.Format),
                                       uint32_t(locked.Pitch));
    texture->UnlockRect(dest->level());
    return hr;
}

// Faces are square, so one `size` gives both dimensions; defaults follow D3DXCreateTexture.
HRESULT D3DXCreateCubeTexture(Device* device, uint32_t size, uint32_t mipLevels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, CubeTexture** texture) {
    if (!device || !texture) return D3DERR_INVALIDCALL;
    if (IsDefault(size)) size = 256;
    if (format == D3DFMT_UNKNOWN) format = D3DFMT_A8R8G8B8;
    return device->CreateCubeTexture(size, IsDefault(mipLevels) ? 0 : mipLevels, usage, format, pool, texture);
}

// Assembles vertex shader text into tokens. The outputs are cleared first, so after a failure
// `*compiled` is null, and after success `*errors` is. `constants` is never filled, and the flags
// are ignored.
HRESULT D3DXAssembleShader(const void* source, uint32_t length, DWORD, D3DXBuffer** constants, D3DXBuffer** compiled,
                           D3DXBuffer** errors) {
    if (constants) *constants = nullptr;
    if (compiled) *compiled = nullptr;
    if (errors) *errors = nullptr;
    if (!source || !compiled) return D3DERR_INVALIDCALL;
    std::vector<DWORD> tokens;
    std::string messages;
    const HRESULT hr =
        vs11::AssembleShader(std::string_view(static_cast<const char*>(source), length), tokens, &messages);
    if (FAILED(hr)) {
        DebugOutputF("D3DXAssembleShader: %s", messages.c_str());
        // The message goes to the debug output either way; a caller that wants it gets a copy with
        // a terminating zero, usable as a C string.
        if (errors) {
            *errors = new D3DXBuffer;
            (*errors)->bytes_.assign(messages.begin(), messages.end());
            (*errors)->bytes_.push_back(0);
        }
        return hr;
    }
    *compiled = new D3DXBuffer;
    (*compiled)->bytes_.resize(tokens.size() * sizeof(DWORD));
    std::memcpy((*compiled)->bytes_.data(), tokens.data(), tokens.size() * sizeof(DWORD));
    return D3D_OK;
}

// Sprite -----------------------------------------------------------------------------------------

namespace {

// Paired by position with kSpriteRenderValues, so both lists must be edited together. Depth states
// are absent, so the caller's depth settings stay in force while sprites draw.
constexpr D3DRENDERSTATETYPE kSpriteRenderStates[] = {
    D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND,   D3DRS_DESTBLEND,      D3DRS_BLENDOP,        D3DRS_ALPHATESTENABLE,
    D3DRS_ALPHAFUNC,        D3DRS_ALPHAREF,   D3DRS_CULLMODE,       D3DRS_LIGHTING,       D3DRS_FOGENABLE,
    D3DRS_SPECULARENABLE,   D3DRS_STENCILENABLE, D3DRS_CLIPPING,    D3DRS_FILLMODE,       D3DRS_COLORWRITEENABLE};
// Blends by source alpha: at alpha 0.25 the result is a quarter sprite and three quarters
// background. The alpha test drops pixels whose alpha is 0.
constexpr DWORD kSpriteRenderValues[] = {TRUE,           D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD,
                                         TRUE,           D3DCMP_GREATER,    0,                    D3DCULL_NONE,
                                         FALSE,          FALSE,             FALSE,                FALSE,
                                         TRUE,           D3DFILL_SOLID,     0xF};
// Catches a missing entry in either list, but not two entries in the wrong order.
static_assert(std::size(kSpriteRenderStates) == std::size(kSpriteRenderValues));

struct StageSetting {
    DWORD stage;
    D3DTEXTURESTAGESTATETYPE type;
    DWORD value;
};
// Stage 0 multiplies the texture by the vertex colour, in both colour and alpha, and stage 1 ends
// the cascade. Clamping keeps linear filtering from mixing in the opposite edge of the texture.
constexpr StageSetting kSpriteStageStates[] = {
    {0, D3DTSS_COLOROP, D3DTOP_MODULATE},   {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
    {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE},   {0, D3DTSS_ALPHAOP, D3DTOP_MODULATE},
    {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},   {0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE},
    {0, D3DTSS_TEXCOORDINDEX, 0},           {0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE},
    {0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP}, {0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP},
    {0, D3DTSS_MINFILTER, D3DTEXF_LINEAR},  {0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR},
    {0, D3DTSS_MIPFILTER, D3DTEXF_LINEAR},  {1, D3DTSS_COLOROP, D3DTOP_DISABLE},
    {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE}};

// Field order and types must match the vertex format set in Draw: position with rhw (16 bytes),
// colour (4), one pair of texture coordinates (8), 28 bytes in all.
struct SpriteVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};

}  // namespace

HRESULT D3DXCreateSprite(Device* device, D3DXSprite** sprite) {
    if (!device || !sprite) return D3DERR_INVALIDCALL;
    *sprite = new D3DXSprite(device);
    return D3D_OK;
}

// Saves each state just before overwriting it. A nested call is refused because it would save the
// sprite's own states over the caller's, and End could then no longer restore them.
HRESULT D3DXSprite::Begin() {
    if (begun_) return D3DERR_INVALIDCALL;
    Saved& s = saved_;
    s.renderStates.resize(std::size(kSpriteRenderStates));
    s.stageStates.resize(std::size(kSpriteStageStates));
    for (size_t i = 0; i < std::size(kSpriteRenderStates); ++i) {
        device_->GetRenderState(kSpriteRenderStates[i], &s.renderStates[i]);
        device_->SetRenderState(kSpriteRenderStates[i], kSpriteRenderValues[i]);
    }
    for (size_t i = 0; i < std::size(kSpriteStageStates); ++i) {
        const StageSetting& t = kSpriteStageStates[i];
        device_->GetTextureStageState(t.stage, t.type, &s.stageStates[i]);
        device_->SetTextureStageState(t.stage, t.type, t.value);
    }
    device_->GetTexture(0, &s.texture);  // held until End puts it back
    // The vertex shader and the stage 0 texture are only saved here; Draw is what replaces them.
    device_->GetVertexShader(&s.vertexShader);
    begun_ = true;
    return D3D_OK;
}

// Puts back what Begin saved, reading the same tables so that each value returns to its own state.
HRESULT D3DXSprite::End() {
    if (!begun_) return D3DERR_INVALIDCALL;
    const Saved& s = saved_;
    for (size_t i = 0; i < std::size(kSpriteRenderStates); ++i)
        device_->SetRenderState(kSpriteRenderStates[i], s.renderStates[i]);
    for (size_t i = 0; i < std::size(kSpriteStageStates); ++i)
        device_->SetTextureStageState(kSpriteStageStates[i].stage, kSpriteStageStates[i].type, s.stageStates[i]);
    device_->SetTexture(0, s.texture);
    // GetTexture added a reference in Begin. It is dropped only after the texture has been set
    // again, so the texture cannot vanish in between.
    if (s.texture) s.texture->Release();
    saved_.texture = nullptr;
    device_->SetVertexShader(s.vertexShader);
    begun_ = false;
    return D3D_OK;
}

// Draws `sourceRect` of the texture, or all of level 0 when it is null, as a quad in screen
// pixels. Null transform arguments mean scale 1, centre (0, 0) and no movement.
HRESULT D3DXSprite::Draw(BaseTexture* texture, const RECT* sourceRect, const D3DXVECTOR2* scaling,
                         const D3DXVECTOR2* rotationCenter, float rotation, const D3DXVECTOR2* translation,
                         D3DCOLOR color) {
    if (!texture || texture->isCube()) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc;
    texture->GetLevelDesc(0, &desc);
    const RECT rect = sourceRect ? *sourceRect : RECT{0, 0, int32_t(desc.Width), int32_t(desc.Height)};
    const float w = float(rect.right - rect.left), h = float(rect.bottom - rect.top);
    const D3DXVECTOR2 scale = scaling ? *scaling : D3DXVECTOR2{1, 1};
    const D3DXVECTOR2 center = rotationCenter ? *rotationCenter : D3DXVECTOR2{0, 0};
    const D3DXVECTOR2 move = translation ? *translation : D3DXVECTOR2{0, 0};
    // Scale, then rotate about the centre, then translate, as D3DX's 2D transformation does.
    const float c = std::cos(rotation), s = std::sin(rotation);
    // The centre is measured after scaling. Corner (64, 0) at scale 0.5, centre (16, 16), a
    // quarter turn and move (100, 50): the offset (16, -16) turns into (16, 16), giving (132, 82).
    const auto place = [&](float x, float y) {
        const float sx = x * scale.x - center.x, sy = y * scale.y - center.y;
        return D3DXVECTOR2{sx * c - sy * s + center.x + move.x, sx * s + sy * c + center.y + move.y};
    };
    // Texture coordinates are fractions of level 0: a left edge of 32 in a 128-wide texture gives
    // 0.25.
    const float u0 = float(rect.left) / float(desc.Width), v0 = float(rect.top) / float(desc.Height);
    const float u1 = float(rect.right) / float(desc.Width), v1 = float(rect.bottom) / float(desc.Height);
    // Top left, top right, bottom left, bottom right is the order a two-triangle strip needs;
    // going round the outline would not cover the quad.
    const D3DXVECTOR2 p[4] = {place(0, 0), place(w, 0), place(0, h), place(w, h)};
    const SpriteVertex quad[4] = {{p[0].x, p[0].y, 0, 1, color, u0, v0},
                                  {p[1].x, p[1].y, 0, 1, color, u1, v0},
                                  {p[2].x, p[2].y, 0, 1, color, u0, v1},
                                  {p[3].x, p[3].y, 0, 1, color, u1, v1}};
    // Outside a Begin/End pair each Draw saves and restores the full state itself, so bracketing a
    // run of sprites avoids that repeated work.
    const bool ownBegin = !begun_;
    if (ownBegin) Begin();
    device_->SetTexture(0, texture);
    device_->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    // The result is kept across End so that the caller sees the draw's outcome. The vertices may
    // live on the stack, as DrawPrimitiveUP is finished with them when it returns.
    const HRESULT hr = device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(SpriteVertex));
    if (ownBegin) End();
    return hr;
}

}  // namespace ombrel::gfx
