// The D3DX-style helpers on a real device: textures from image files, mip filtering, surface
// loading, the assembler and the screen sprite.

#include <cstring>

#include "device_fixture.h"
#include "gfx/d3dx.h"

namespace ombrel::gfx::test {
namespace {

// An uncompressed 32-bit TGA, top-left origin, from A8R8G8B8 texels (rows top first).
std::vector<uint8_t> Tga(uint32_t width, uint32_t height, const std::vector<uint32_t>& argb) {
    // 0x28 combines the top-origin bit (0x20) with eight alpha bits (0x08). Without the origin bit
    // the rows would be taken as bottom first.
    std::vector<uint8_t> file = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(width), uint8_t(width >> 8),
                                 uint8_t(height), uint8_t(height >> 8), 32, 0x28};
    for (uint32_t texel : argb) {
        // The file stores each texel low byte first, so 0xFFFF0000 is written as 00 00 FF FF.
        const uint8_t bgra[4] = {uint8_t(texel), uint8_t(texel >> 8), uint8_t(texel >> 16), uint8_t(texel >> 24)};
        file.insert(file.end(), bgra, bgra + 4);
    }
    return file;
}

// Reads one texel of a level through a read-only lock. Rows are stepped by the returned pitch,
// which may exceed the width, and the texel is taken as 4 bytes, so the texture must have a 32-bit
// format.
uint32_t Texel(Texture* t, uint32_t level, uint32_t x, uint32_t y) {
    D3DLOCKED_RECT locked;
    EXPECT_EQ(t->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    uint32_t value;
    std::memcpy(&value, static_cast<uint8_t*>(locked.pBits) + y * uint32_t(locked.Pitch) + x * 4, 4);
    t->UnlockRect(level);
    return value;
}

TEST_F(DeviceTest, TexturesFromImageFilesKeepTheirSizeAndBuildTheirChain) {
    // 6 × 2: not a power of two, left half red, right half blue.
    std::vector<uint32_t> texels(12);
    for (uint32_t i = 0; i < 12; ++i) texels[i] = (i % 6) < 3 ? 0xFFFF0000 : 0xFF0000FF;
    const std::vector<uint8_t> file = Tga(6, 2, texels);
    Texture* t = nullptr;
    D3DXIMAGE_INFO info{};
    // Zero width and height take the size from the file, and D3DX_DEFAULT levels ask for the full
    // chain. The 6 × 2 size must come back as it is, not rounded to powers of two.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device.get(), file.data(), uint32_t(file.size()), 0, 0, D3DX_DEFAULT,
                                                  0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                  &info, nullptr, &t),
              D3D_OK);
    EXPECT_EQ(info.Width, 6u);
    EXPECT_EQ(info.Height, 2u);
    EXPECT_EQ(info.Format, D3DFMT_A8R8G8B8);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(t->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 6u);
    EXPECT_EQ(desc.Height, 2u);
    EXPECT_EQ(t->GetLevelCount(), 3u);  // 6×2, 3×1, 1×1
    EXPECT_EQ(Texel(t, 0, 0, 1), 0xFFFF0000u);
    EXPECT_EQ(Texel(t, 0, 5, 0), 0xFF0000FFu);
    // Refilter from a changed level 0: the chain follows.
    D3DLOCKED_RECT locked;
    ASSERT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 6; ++x) {
            const uint32_t green = 0xFF00FF00;
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * uint32_t(locked.Pitch) + x * 4, &green, 4);
        }
    t->UnlockRect(0);
    ASSERT_EQ(D3DXFilterTexture(t, nullptr, D3DX_DEFAULT, D3DX_DEFAULT), D3D_OK);
    // This 1 × 1 level was reduced from red and blue before, so pure green shows that the whole
    // chain was rebuilt from the new level 0.
    EXPECT_EQ(Texel(t, 2, 0, 0), 0xFF00FF00u);
    t->Release();

    const uint8_t garbage[] = {1, 2, 3, 4, 5, 6, 7, 8};
    // t still holds the pointer released above, so the null check below shows that a failed call
    // clears its output.
    EXPECT_TRUE(FAILED(D3DXCreateTextureFromFileInMemoryEx(device.get(), garbage, sizeof garbage, 0, 0, 1, 0,
                                                           D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT,
                                                           0, nullptr, nullptr, &t)));
    EXPECT_EQ(t, nullptr);
}

// Every level of an atlas loads from the whole full-size buffer, so each is a reduction of it.
TEST_F(DeviceTest, SurfaceLoadingFillsEachLevelFromTheWholeBuffer) {
    Texture* t = nullptr;
    ASSERT_EQ(D3DXCreateTexture(device.get(), 8, 8, 4, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
    std::vector<uint32_t> buffer(64, 0x00000000);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 4; ++x) buffer[y * 8 + x] = 0xFFFFFFFF;  // left half white
    const RECT whole = {0, 0, 8, 8};
    // The source rectangle and the pitch (8 texels × 4 bytes = 32) stay the same for each level;
    // only the destination surface shrinks, from 8 × 8 to 1 × 1. GetSurfaceLevel hands out a
    // reference, which is released in each round.
    for (uint32_t level = 0; level < t->GetLevelCount(); ++level) {
        Surface* surface = nullptr;
        ASSERT_EQ(t->GetSurfaceLevel(level, &surface), D3D_OK);
        ASSERT_EQ(D3DXLoadSurfaceFromMemory(surface, nullptr, nullptr, buffer.data(), D3DFMT_A8R8G8B8, 32, nullptr,
                                            &whole, D3DX_FILTER_TRIANGLE, 0),
                  D3D_OK);
        surface->Release();
    }
    EXPECT_EQ(Texel(t, 0, 3, 5), 0xFFFFFFFFu);
    // Level 1 is 4 × 4, so the white edge falls exactly between columns 1 and 2 and neither may
    // pick up any of the other half.
    EXPECT_EQ(Texel(t, 1, 1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Texel(t, 1, 2, 0), 0x00000000u);
    const uint32_t last = Texel(t, 3, 0, 0);  // 1 × 1: half white, half transparent black
    // The mean of 255 and 0 is 127.5, so the tolerance of 1 allows rounding either way.
    EXPECT_NEAR(int(last >> 24), 128, 1);
    EXPECT_NEAR(int(last & 0xFF), 128, 1);
    t->Release();
}

TEST_F(DeviceTest, AssemblerHandsOutTokensOrErrorText) {
    const char good[] = "vs.1.1\nmov oPos, v0\n";
    D3DXBuffer* compiled = nullptr;
    D3DXBuffer* errors = nullptr;
    // sizeof counts the terminating zero, which is not part of the source, hence the - 1.
    ASSERT_EQ(D3DXAssembleShader(good, sizeof good - 1, 0, nullptr, &compiled, &errors), D3D_OK);
    ASSERT_NE(compiled, nullptr);
    const DWORD declaration[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_END()};
    DWORD handle = 0;
    // Creating a shader from the buffer shows that the device accepts the tokens. The declaration
    // feeds v0, the one input the shader reads.
    EXPECT_EQ(device->CreateVertexShader(declaration, static_cast<const DWORD*>(compiled->GetBufferPointer()), &handle, 0),
              D3D_OK);
    compiled->Release();
    const char bad[] = "vs.1.1\nmov oPos, q9\n";
    // compiled still points to the released buffer, so the call must set it to null itself when it
    // fails. q9 is no register, and it stands on the second line of the source.
    EXPECT_TRUE(FAILED(D3DXAssembleShader(bad, sizeof bad - 1, 0, nullptr, &compiled, &errors)));
    EXPECT_EQ(compiled, nullptr);
    ASSERT_NE(errors, nullptr);
    EXPECT_NE(std::string(static_cast<const char*>(errors->GetBufferPointer())).find("line 2"), std::string::npos);
    errors->Release();
}

// The fade: an 8 × 8 white texture scaled to cover the screen, tinted and half transparent.
TEST_F(DeviceTest, SpriteDrawsScaledTintedAndRestoresState) {
    Texture* white = nullptr;
    ASSERT_EQ(D3DXCreateTexture(device.get(), 8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &white), D3D_OK);
    D3DLOCKED_RECT locked;
    white->LockRect(0, &locked, nullptr, 0);
    std::memset(locked.pBits, 0xFF, 8 * 8 * 4);
    white->UnlockRect(0);
    D3DXSprite* sprite = nullptr;
    ASSERT_EQ(D3DXCreateSprite(device.get(), &sprite), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0);
    // 8 texels times kWidth / 8 gives kWidth pixels, and likewise for the height, so the sprite
    // covers the whole target. Checking two opposite corners below confirms it.
    const D3DXVECTOR2 scale = {float(kWidth) / 8, float(kHeight) / 8};
    ASSERT_EQ(sprite->Begin(), D3D_OK);
    ASSERT_EQ(sprite->Draw(white, nullptr, &scale, nullptr, 0, nullptr, 0x80FF0000), D3D_OK);
    ASSERT_EQ(sprite->End(), D3D_OK);
    Read();
    // Tint alpha 0x80 is 128 / 255 = 0.502. Over opaque blue, red becomes 255 × 0.502 = 128, blue
    // 255 × 0.498 = 127, and alpha 128 × 0.502 + 255 × 0.498 = 191.
    EXPECT_TRUE(Near(At(0, 0), {128, 0, 127, 191}, 1));
    EXPECT_TRUE(Near(At(kWidth - 1, kHeight - 1), {128, 0, 127, 191}, 1));
    // Starts at 1 so that the check below cannot pass unless GetRenderState really writes FALSE.
    // Drawing the tint needs blending, so this shows that the sprite put the state back.
    DWORD blend = 1;
    device->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
    EXPECT_EQ(blend, FALSE);
    sprite->Release();
    white->Release();
}

}  // namespace
}  // namespace ombrel::gfx::test
