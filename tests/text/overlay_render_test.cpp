// Fonts and overlays drawn on a headless 640 × 480 device: the atlas textures, and frames at
// the film's landmark times read back pixel by pixel. With OMBREL_TEXT_PNG_DIR set, each frame
// is also written there as a PNG to look at.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "font_images.h"
#include "gfx/d3dx.h"
#include "gfx/device.h"
#include "gfx/headless.h"
#include "scene/draw_state.h"
#include "text/bitmap_font.h"
#include "text/overlays.h"
#include "text/tga_image.h"

extern "C" int stbi_write_png(const char* filename, int w, int h, int comp, const void* data, int stride_in_bytes);

namespace ombrel {
namespace {

constexpr gfx::D3DCOLOR kSceneColour = 0xFF305070;  // stands in for the scene under the overlays

struct Rgb {
    int r, g, b;
};

class OverlayRender : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(gfx::CreateHeadlessDevice(640, 480, context, device, error)) << error;

        const test::Bytes sheet = test::FontTga(32, BitmapFont::DefaultCharacterSet());
        TgaImage image;
        ASSERT_TRUE(DecodeTga(sheet.data(), sheet.size(), image, error)) << error;
        bold = std::make_unique<BitmapFont>(device.get(), image, nullptr);
        fine = std::make_unique<BitmapFont>(device.get(), image, nullptr);
        ASSERT_TRUE(bold->ok() && fine->ok());
        bold->spacing = 1.0f;
        fine->spacing = 8.0f;
        const test::Bytes white = test::WhiteTga();
        ASSERT_EQ(gfx::D3DXCreateTextureFromFileInMemoryEx(
                      device.get(), white.data(), uint32_t(white.size()), 0, 0, 1, 0, gfx::D3DFMT_A8R8G8B8,
                      gfx::D3DPOOL_MANAGED, gfx::D3DX_DEFAULT, gfx::D3DX_DEFAULT, 0, nullptr, nullptr, &whiteTexture),
                  gfx::D3D_OK);

        OverlayTexts texts;
        texts.subtitles[1] = "The wind came down\nfrom the hills that night.";
        texts.subtitles[37] = "And the lamps went out.";
        texts.credits[0] = "Ombrel";
        texts.credits[2] = "Story";
        texts.credits[3] = "The Lantern Crew";
        for (size_t i = 0; i < kGreetingLineCount; ++i) texts.greetings[i] = "greetings to crew " + std::to_string(i);
        overlays = std::make_unique<Overlays>(device.get(), bold.get(), fine.get(), whiteTexture, texts);
    }
    void TearDown() override {
        overlays.reset();
        bold.reset();
        fine.reset();
        if (whiteTexture) whiteTexture->Release();
        device.reset();
        context.reset();
    }

    // One frame as the film draws it, the scene replaced by a plain clear.
    void Frame(uint32_t t, const char* name) {
        device->BeginScene();
        device->Clear(0, nullptr, gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER, kSceneColour, 1.0f, 0);
        ApplyScreenTextState(device.get());
        overlays->DrawFades(t);
        overlays->DrawCaptions(t);
        overlays->DrawScroller(float(t));
        device->EndScene();
        device->Present();
        uint32_t w = 0, h = 0;
        ASSERT_EQ(device->ReadBackBuffer(pixels, w, h), gfx::D3D_OK);
        if (const char* dir = std::getenv("OMBREL_TEXT_PNG_DIR"))
            stbi_write_png((std::string(dir) + "/" + name + ".png").c_str(), 640, 480, 4, pixels.data(), 640 * 4);
    }
    Rgb At(int x, int y) const {
        const uint8_t* p = &pixels[(size_t(y) * 640 + size_t(x)) * 4];
        return {p[0], p[1], p[2]};
    }
    // Light pixels of the box: the text's ink, softened by the atlas's mip levels.
    int WhiteIn(int x0, int y0, int x1, int y1) const {
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const Rgb c = At(x, y);
                count += c.r > 150 && c.g > 150 && c.b > 150;
            }
        return count;
    }

    std::unique_ptr<gfx::gl::Context> context;
    std::unique_ptr<gfx::Device> device;
    std::unique_ptr<BitmapFont> bold, fine;
    gfx::Texture* whiteTexture = nullptr;
    std::unique_ptr<Overlays> overlays;
    std::vector<uint8_t> pixels;
};

bool IsColour(const Rgb& c, gfx::D3DCOLOR colour, int tolerance = 2) {
    return std::abs(c.r - int(colour >> 16 & 0xFF)) <= tolerance &&
           std::abs(c.g - int(colour >> 8 & 0xFF)) <= tolerance && std::abs(c.b - int(colour & 0xFF)) <= tolerance;
}

TEST_F(OverlayRender, AtlasesHaveEightFilteredLevels) {
    ASSERT_EQ(bold->atlasCount(), 1u);  // the narrow test glyphs fit one atlas
    gfx::Texture* atlas = bold->atlas(0);
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->GetLevelCount(), 8u);
    gfx::D3DSURFACE_DESC desc;
    ASSERT_EQ(atlas->GetLevelDesc(7, &desc), gfx::D3D_OK);
    EXPECT_EQ(desc.Width, 2u);
}

// The screen text's state is whole: whatever depth, fog, culling, alpha test, stencil, colour
// mask or stage states the frame left, the fades and text look the same.
TEST_F(OverlayRender, TextLooksTheSameWhateverTheFrameLeft) {
    using namespace gfx;
    for (const uint32_t t : {4000u, 24500u}) {
        Frame(t, "clean");
        const std::vector<uint8_t> clean = pixels;
        const struct {
            D3DRENDERSTATETYPE state;
            DWORD value;
        } left[] = {
            {D3DRS_ZFUNC, D3DCMP_NEVER},         {D3DRS_FOGENABLE, TRUE},
            {D3DRS_FOGCOLOR, 0xFF00FF00},        {D3DRS_FOGTABLEMODE, D3DFOG_LINEAR},
            {D3DRS_CULLMODE, D3DCULL_CW},        {D3DRS_ALPHATESTENABLE, TRUE},
            {D3DRS_ALPHAREF, 250},               {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
            {D3DRS_STENCILENABLE, TRUE},         {D3DRS_STENCILFUNC, D3DCMP_NEVER},
            {D3DRS_COLORWRITEENABLE, 8},         {D3DRS_DESTBLEND, D3DBLEND_ONE},
        };
        for (const auto& l : left) device->SetRenderState(l.state, l.value);
        device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
        device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
        device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
        device->SetTexture(1, whiteTexture);
        Frame(t, "after odd states");
        EXPECT_EQ(pixels, clean) << t << " ms";
    }
}

TEST_F(OverlayRender, BlackOpeningTitleCardSubtitleAndScroller) {
    Frame(0, "t0000000-opening");
    EXPECT_TRUE(IsColour(At(320, 240), 0x000000));
    Frame(100, "t0000100-clear");
    EXPECT_TRUE(IsColour(At(320, 240), kSceneColour));

    // The first title, centred on (320, 240) over the black hold.
    Frame(4000, "t0004000-title");
    EXPECT_TRUE(IsColour(At(20, 20), 0x000000));
    EXPECT_GT(WhiteIn(160, 224, 480, 256), 200);
    EXPECT_EQ(WhiteIn(0, 0, 640, 200), 0);

    // The two-line subtitle: left-aligned at x 50, its last line ending at y 424.
    Frame(24500, "t0024500-subtitle");
    EXPECT_TRUE(IsColour(At(320, 100), kSceneColour));
    EXPECT_GT(WhiteIn(50, 376, 300, 400), 100);
    EXPECT_GT(WhiteIn(50, 400, 300, 424), 100);
    EXPECT_EQ(WhiteIn(0, 0, 48, 480), 0);
    EXPECT_EQ(WhiteIn(0, 426, 640, 480), 0);

    Frame(187000, "t0187000-last-subtitle");
    EXPECT_GT(WhiteIn(50, 400, 400, 424), 100);

    // The scroller over black: credits right-aligned on x 560, the greetings on 520.
    for (uint32_t t = 190000; t <= 195000; t += 20) overlays->DrawScroller(float(t));
    Frame(195000, "t0195000-credits");
    EXPECT_GT(WhiteIn(400, 0, 561, 480), 100);
    EXPECT_EQ(WhiteIn(562, 0, 640, 480), 0);
    for (uint32_t t = 195000; t <= 222000; t += 20) overlays->DrawScroller(float(t));
    Frame(222000, "t0222000-greetings");
    EXPECT_GT(WhiteIn(300, 0, 521, 480), 100);
    EXPECT_EQ(WhiteIn(522, 0, 640, 480), 0);
}

}  // namespace
}  // namespace ombrel
