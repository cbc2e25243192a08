#pragma once
// The utility functions the film calls next to the device, under their D3DX names: textures
// from sizes, from image files in memory or on disk, mip filtering, surface loading, cube
// textures, the vs.1.1 assembler and the screen sprite. Images keep their own size (no
// power-of-two stretching); D3DX_DEFAULT mip levels mean the whole chain.

#include <cstdint>
#include <vector>

#include "gfx/device.h"
#include "gfx/types.h"

namespace ombrel::gfx {

struct PALETTEENTRY;  // palettes are never used; the parameters stay for the familiar shape

inline constexpr DWORD D3DX_FILTER_NONE = 1;
inline constexpr DWORD D3DX_FILTER_POINT = 2;
inline constexpr DWORD D3DX_FILTER_LINEAR = 3;
inline constexpr DWORD D3DX_FILTER_TRIANGLE = 4;
inline constexpr DWORD D3DX_FILTER_BOX = 5;
inline constexpr DWORD D3DX_FILTER_DITHER = 0x80000;

HRESULT D3DXCreateTexture(Device* device, uint32_t width, uint32_t height, uint32_t mipLevels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, Texture** texture);

HRESULT D3DXCreateTextureFromFileInMemoryEx(Device* device, const void* data, uint32_t size, uint32_t width,
                                            uint32_t height, uint32_t mipLevels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                            D3DXIMAGE_INFO* info, PALETTEENTRY* palette, Texture** texture);

HRESULT D3DXCreateTextureFromFileExA(Device* device, const char* path, uint32_t width, uint32_t height,
                                     uint32_t mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                     DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                     Texture** texture);

/// Rebuilds every level below `sourceLevel` (D3DX_DEFAULT: 0) from the one above it.
HRESULT D3DXFilterTexture(BaseTexture* texture, const PALETTEENTRY* palette, uint32_t sourceLevel, DWORD filter);

/// Converts `sourceRect` of the source pixels into `destRect` of the surface (null: all of it),
/// resampling with `filter` when the sizes differ.
HRESULT D3DXLoadSurfaceFromMemory(Surface* dest, const PALETTEENTRY* destPalette, const RECT* destRect,
                                  const void* source, D3DFORMAT sourceFormat, uint32_t sourcePitch,
                                  const PALETTEENTRY* sourcePalette, const RECT* sourceRect, DWORD filter,
                                  D3DCOLOR colorKey);

HRESULT D3DXCreateCubeTexture(Device* device, uint32_t size, uint32_t mipLevels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, CubeTexture** texture);

/// A block of bytes handed out by the assembler: the shader tokens or the error text.
class D3DXBuffer {
public:
    void* GetBufferPointer() { return bytes_.data(); }
    uint32_t GetBufferSize() const { return uint32_t(bytes_.size()); }
    uint32_t Release() {
        delete this;
        return 0;
    }
    std::vector<uint8_t> bytes_;
};

/// Assembles vs.1.1 text into the tokens CreateVertexShader takes; errors as text on failure.
HRESULT D3DXAssembleShader(const void* source, uint32_t length, DWORD flags, D3DXBuffer** constants,
                           D3DXBuffer** compiled, D3DXBuffer** errors);

struct D3DXVECTOR2 {
    float x, y;
};

/// Draws textured rectangles in screen pixels with its own blend and stage state, restoring the
/// device's state at End.
class D3DXSprite {
public:
    HRESULT Begin();
    HRESULT End();
    /// The source rectangle (null: the whole texture) scaled, rotated about `rotationCenter` by
    /// `rotation` radians and moved by `translation`; colour modulates texel colour and alpha.
    HRESULT Draw(BaseTexture* texture, const RECT* sourceRect, const D3DXVECTOR2* scaling,
                 const D3DXVECTOR2* rotationCenter, float rotation, const D3DXVECTOR2* translation, D3DCOLOR color);
    uint32_t Release() {
        delete this;
        return 0;
    }

private:
    friend HRESULT D3DXCreateSprite(Device* device, D3DXSprite** sprite);
    explicit D3DXSprite(Device* device) : device_(device) {}

    struct Saved {
        std::vector<DWORD> renderStates;
        std::vector<DWORD> stageStates;
        BaseTexture* texture = nullptr;
        DWORD vertexShader = 0;
    };
    Device* device_;
    Saved saved_;
    bool begun_ = false;
};

HRESULT D3DXCreateSprite(Device* device, D3DXSprite** sprite);

}  // namespace ombrel::gfx
