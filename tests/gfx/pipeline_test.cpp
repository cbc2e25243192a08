// Texture stages, fog, alpha test, blending, stencil, depth bias and render targets, each
// against values worked out from the original platform's formulas.

#include <cmath>
#include <cstring>

#include "device_fixture.h"
#include "math/matrix.h"

namespace ombrel::gfx::test {
namespace {

// The fields stand in the order the FVF code fixes: transformed position with rhw, then diffuse,
// then one texture coordinate pair. That makes 16 + 4 + 8 = 28 bytes, and sizeof is passed as the
// stride, so a field added or moved here needs a matching change in kScreenFvf.
struct ScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};
// XYZRHW marks the position as already transformed: x and y are pixels, and no matrix or lighting
// is applied to it.
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Tests set stage and render states, draw with Quad or FullQuad, then call Read, which fetches the
// picture that Center and At look into. A pixel check without a fresh Read would see the previous
// picture.
class PipelineTest : public DeviceTest {
protected:
    // The base SetUp must run first, since the device is used right after it. The clear leaves
    // depth at 1 and stencil at 0, which the first draw of a test, and the stencil counts, start
    // from.
    void SetUp() override {
        DeviceTest::SetUp();
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0);
    }
    // The tests' references are dropped before the base class takes its own state down.
    void TearDown() override {
        for (Texture* t : textures) t->Release();
        DeviceTest::TearDown();
    }

    // Corners go top left, top right, bottom left, bottom right, so the strip's first triangle is
    // clockwise on screen and survives D3D's default culling. The texture spans the quad once,
    // from (0, 0) to (1, 1). A constant rhw gives the whole quad one eye distance 1/rhw, which is
    // what the fog test varies. A failed ASSERT leaves only this function; the calling test goes
    // on.
    void Quad(float x1, float y1, float x2, float y2, D3DCOLOR color, float z = 0.5f, float rhw = 1.0f) {
        const ScreenVertex quad[4] = {{x1, y1, z, rhw, color, 0, 0},
                                      {x2, y1, z, rhw, color, 1, 0},
                                      {x1, y2, z, rhw, color, 0, 1},
                                      {x2, y2, z, rhw, color, 1, 1}};
        ASSERT_EQ(device->SetVertexShader(kScreenFvf), D3D_OK);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex)), D3D_OK);
    }
    void FullQuad(D3DCOLOR color, float z = 0.5f) { Quad(0, 0, float(kWidth), float(kHeight), color, z); }

    // A texture of one colour (A8R8G8B8 0xAARRGGBB) in every texel of every level.
    Texture* Solid(D3DCOLOR color, uint32_t size = 4) {
        Texture* t = nullptr;
        EXPECT_EQ(device->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
        D3DLOCKED_RECT locked;
        EXPECT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
        // Rows are placed by the locked pitch, which may be larger than size × 4. Copying the
        // D3DCOLOR whole gives the B, G, R, A byte order that A8R8G8B8 has on a little-endian
        // machine.
        for (uint32_t y = 0; y < size; ++y)
            for (uint32_t x = 0; x < size; ++x)
                std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * uint32_t(locked.Pitch) + x * 4, &color, 4);
        EXPECT_EQ(t->UnlockRect(0), D3D_OK);
        textures.push_back(t);
        return t;
    }
    // Sets the operation and both arguments for colour and alpha of one stage. States stay on the
    // device until set again, so later draws in the same test inherit them; the bound texture is
    // not touched.
    void Stage(DWORD stage, DWORD colorOp, DWORD arg1, DWORD arg2, DWORD alphaOp, DWORD alphaArg1, DWORD alphaArg2) {
        device->SetTextureStageState(stage, D3DTSS_COLOROP, colorOp);
        device->SetTextureStageState(stage, D3DTSS_COLORARG1, arg1);
        device->SetTextureStageState(stage, D3DTSS_COLORARG2, arg2);
        device->SetTextureStageState(stage, D3DTSS_ALPHAOP, alphaOp);
        device->SetTextureStageState(stage, D3DTSS_ALPHAARG1, alphaArg1);
        device->SetTextureStageState(stage, D3DTSS_ALPHAARG2, alphaArg2);
    }

    std::vector<Texture*> textures;
};

// Texel (0.8, 0.4, 0.2, 0.5) = 0x80CC6633, diffuse (0.5, 1, 0.25, 1) = 0xFF80FF40,
// texture factor (0.2, 0.2, 1, 0.25) = 0x403333FF.
TEST_F(PipelineTest, StageOperationsCombineTheirArguments) {
    device->SetTexture(0, Solid(0x80CC6633));
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0x403333FF);
    struct Case {
        const char* name;
        DWORD op, arg1, arg2;
        Rgba expected;
    };
    // C and A are modifier bits, ORed onto a source: T | C reads 1 − texture, T | A reads the
    // texture's alpha in all three colour channels.
    const DWORD T = D3DTA_TEXTURE, D = D3DTA_DIFFUSE, F = D3DTA_TFACTOR, C = D3DTA_COMPLEMENT, A = D3DTA_ALPHAREPLICATE;
    // In bytes the texture is (204, 102, 51, 128), the diffuse (128, 255, 64, 255) and the
    // factor's alpha 64. Modulate gives red 204 × 128 / 255 = 102. The texture alpha blend weighs
    // the texture by 128 / 255, so red is 204 × 0.502 + 128 × 0.498 = 166. The factor alpha blend
    // uses 64 / 255 instead: 204 × 0.251 + 128 × 0.749 = 147.
    const Case cases[] = {
        {"select texture", D3DTOP_SELECTARG1, T, D, {204, 102, 51, 255}},
        {"select diffuse", D3DTOP_SELECTARG2, T, D, {128, 255, 64, 255}},
        {"modulate", D3DTOP_MODULATE, T, D, {102, 102, 13, 255}},
        {"add saturates", D3DTOP_ADD, T, D, {255, 255, 115, 255}},
        {"texture alpha blend", D3DTOP_BLENDTEXTUREALPHA, T, D, {166, 178, 57, 255}},
        {"factor alpha blend", D3DTOP_BLENDFACTORALPHA, T, D, {147, 217, 61, 255}},
        {"factor", D3DTOP_SELECTARG1, F, D, {51, 51, 255, 255}},
        {"complement", D3DTOP_SELECTARG1, T | C, D, {51, 153, 204, 255}},
        {"alpha replicate", D3DTOP_SELECTARG1, T | A, D, {128, 128, 128, 255}},
    };
    for (const Case& c : cases) {
        // The alpha operation picks the diffuse alpha whatever the colour operation does, which is
        // why each expected alpha is 255 although the texture's is 128.
        Stage(0, c.op, c.arg1, c.arg2, D3DTOP_SELECTARG2, T, D);
        FullQuad(0xFF80FF40);
        Read();
        // The tolerance of 1 absorbs rounding: the texture alpha blend's blue comes to about 57.5
        // and may land on either side.
        EXPECT_TRUE(Near(Center(), c.expected, 1)) << c.name;
    }
}

TEST_F(PipelineTest, CascadeCarriesCurrentAndStopsAtTheFirstDisabledStage) {
    device->SetTexture(0, Solid(0xFF808080));
    device->SetTexture(1, Solid(0xFF0000FF));
    device->SetTexture(2, Solid(0xFFFFFFFF));
    // Stage 0 yields 0x80 / 255 × (255, 128, 0) = (128, 64, 0), which stage 1 reads as CURRENT and
    // adds to its blue texture.
    Stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
    Stage(1, D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT);
    Stage(2, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT);
    // This stage is set up to run but comes after the disabled one, so it must leave no trace in
    // the result.
    Stage(3, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
    FullQuad(0xFFFF8000);  // (1, 0.5, 0) × 0.5 + (0, 0, 1)
    Read();
    EXPECT_TRUE(Near(Center(), {128, 64, 255, 255}, 1));
    // Without a texture a stage whose first colour argument is the texture ends the cascade.
    device->SetTexture(1, nullptr);
    FullQuad(0xFFFF8000);
    Read();
    EXPECT_TRUE(Near(Center(), {128, 64, 0, 255}, 1));
}

TEST_F(PipelineTest, AlphaTestKeepsPixelsPassingTheReference) {
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    // The cases sit right on the edges of this value: 0x81 is greater, 0x80 is equal and 0x7F is
    // less.
    device->SetRenderState(D3DRS_ALPHAREF, 0x80);
    struct Case {
        DWORD func;
        D3DCOLOR color;
        bool kept;
    };
    const Case cases[] = {{D3DCMP_GREATER, 0x81FFFFFF, true},  {D3DCMP_GREATER, 0x80FFFFFF, false},
                          {D3DCMP_GREATEREQUAL, 0x80FFFFFF, true}, {D3DCMP_LESS, 0x7FFFFFFF, true},
                          {D3DCMP_EQUAL, 0x81FFFFFF, false},  {D3DCMP_NEVER, 0xFFFFFFFF, false},
                          {D3DCMP_ALWAYS, 0x00FFFFFF, true}};
    // Selecting the diffuse alpha makes the quad's own alpha the value under test, with no texture
    // involved.
    Stage(0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    for (const Case& c : cases) {
        // Black goes back in before each case, so a rejected quad leaves green at 0 instead of
        // showing the last white one. Depth is not cleared: the quads share z = 0.5 and pass D3D's
        // default LESSEQUAL against each other.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->SetRenderState(D3DRS_ALPHAFUNC, c.func);
        FullQuad(c.color);
        Read();
        // With blending off, alpha decides only whether the pixel is written, so even alpha 0
        // under ALWAYS gives full green.
        EXPECT_EQ(Center().g, c.kept ? 255 : 0) << "func " << c.func << " alpha " << (c.color >> 24);
    }
}

// The device leaves out a test passing only alpha above 0 where nothing such a fragment does
// would show: added by its alpha, with no depth or stencil write. The picture must be the one
// the test gives, down to alphas that round to 0 in the target's eight bits.
TEST_F(PipelineTest, AlphaTestOfAnAdditivePassChangesNoPixelWhetherKeptOrLeftOut) {
    Stage(0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    device->SetRenderState(D3DRS_ALPHAREF, 0);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    // With ALWAYS, the depth values written in one run but not in the other cannot change which
    // pixels are drawn.
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    // Alpha from 0 at the left to 3/255 at the right, so that many pixels fall below half a step.
    const auto draw = [&](bool depthWrites) {
        // A mid grey target leaves room above: adding at most 3 to 128 cannot saturate and hide a
        // difference.
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x80808080, 1.0f, 0);
        device->SetRenderState(D3DRS_ZWRITEENABLE, depthWrites);
        // White times alpha adds 0 to 3 steps across the width. Up to about a sixth of it, where
        // alpha is below 0.5 / 255, fragments above 0 pass the test yet add less than half a step.
        const ScreenVertex ramp[4] = {{0, 0, 0.5f, 1, 0x00FFFFFF, 0, 0},
                                      {float(kWidth), 0, 0.5f, 1, 0x03FFFFFF, 1, 0},
                                      {0, float(kHeight), 0.5f, 1, 0x00FFFFFF, 0, 1},
                                      {float(kWidth), float(kHeight), 0.5f, 1, 0x03FFFFFF, 1, 1}};
        device->SetVertexShader(kScreenFvf);
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, ramp, sizeof(ScreenVertex));
        Read();
        return pixels;
    };
    const std::vector<uint8_t> tested = draw(true);
    const std::vector<uint8_t> untested = draw(false);
    EXPECT_EQ(tested, untested);
    // Guards the comparison above: two pictures without any ramp would be equal too.
    EXPECT_NE(At(kWidth - 1, 0), At(0, 0)) << "the ramp adds something at its bright end";
}

TEST_F(PipelineTest, BlendFactorsMixSourceAndDestination) {
    Stage(0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    struct Case {
        DWORD src, dst;
        Rgba expected;  // source (1, 0.5, 0, 0.25) = 0x40FF8000 over destination (0, 0, 1, 1)
    };
    // The factors apply to alpha as well as colour. For SRCALPHA / INVSRCALPHA, with 64 / 255 =
    // 0.251, blue is 255 × 0.749 = 191 and alpha 64 × 0.251 + 255 × 0.749 = 207. ZERO / SRCCOLOR
    // multiplies the destination by the source, leaving just alpha 64; SRCCOLOR / ZERO squares the
    // source, so green is 128 × 128 / 255 = 64 and alpha 16.
    const Case cases[] = {{D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, {64, 32, 191, 207}},
                          {D3DBLEND_ONE, D3DBLEND_ONE, {255, 128, 255, 255}},
                          {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, {0, 0, 0, 64}},
                          {D3DBLEND_SRCCOLOR, D3DBLEND_ZERO, {255, 64, 0, 16}}};
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    for (const Case& c : cases) {
        // The destination is part of each sum, so it has to be restored before each case.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
        device->SetRenderState(D3DRS_SRCBLEND, c.src);
        device->SetRenderState(D3DRS_DESTBLEND, c.dst);
        FullQuad(0x40FF8000);
        Read();
        EXPECT_TRUE(Near(Center(), c.expected, 1)) << c.src << "/" << c.dst;
    }
}

TEST_F(PipelineTest, ColourWriteMaskKeepsMaskedChannels) {
    Stage(0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_BLUE);
    // The quad's alpha of 0 also tests the mask: alpha is not among the written channels, so the
    // target keeps 255 there and 0x20 in green.
    FullQuad(0x00FFFFFF);
    Read();
    EXPECT_EQ(Center(), (Rgba{255, 0x20, 255, 255}));
}

// Shadow volumes count depth-test failures: front faces behind the scene increment, back faces
// decrement, and the count is what the stencil test later reads.
TEST_F(PipelineTest, StencilCountsDepthFailuresWithWrapAndSaturation) {
    Stage(0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    // Drawn while depth writes are still on: the 0.5 it leaves is what the quads at 0.8 fail
    // against and the one at 0.2 passes.
    FullQuad(0xFF000000, 0.5f);  // the scene's depth
    device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    // With depth and colour writes off, the counting quads change nothing but the stencil, so each
    // is tested against the same scene depth.
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    // INCR and DECR are the wrapping forms in D3D; INCRSAT and DECRSAT are the clamping ones, and
    // DECRSAT would leave 0 in the last strip instead of 255.
    device->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_INCR);
    // The counting quads overlap so that four strips of 16 pixels result: x 0–16 is hit twice and
    // holds 2, 16–32 holds 1, 32–48 stays 0, and 48–64 is decremented to 255.
    Quad(0, 0, 32, 48, 0, 0.8f);  // behind: fails the depth test, counts
    Quad(0, 0, 16, 48, 0, 0.8f);
    Quad(0, 0, 64, 48, 0, 0.2f);  // in front: passes, no count
    device->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_DECR);
    Quad(48, 0, 64, 48, 0, 0.8f);  // wraps 0 → 255
    // Show the counts: colour where stencil equals the reference.
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    // Depth must play no part while the counts are shown, and the zfail operation goes back to
    // KEEP so that these draws cannot alter what they read.
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    device->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    const struct {
        DWORD ref;
        D3DCOLOR color;
    } shows[] = {{2, 0xFFFF0000}, {1, 0xFF00FF00}, {0, 0xFF0000FF}, {255, 0xFFFFFFFF}};
    // The references differ, so a pixel matches at most one of them and takes that colour whatever
    // the order of the draws.
    for (const auto& show : shows) {
        device->SetRenderState(D3DRS_STENCILREF, show.ref);
        FullQuad(show.color);
    }
    Read();
    // One sample inside each strip, for the counts 2, 1, 0 and 255 in turn.
    EXPECT_EQ(At(8, 10), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(At(20, 10), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(At(40, 10), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(At(56, 10), (Rgba{255, 255, 255, 255}));
}

TEST_F(PipelineTest, DepthBiasPullsCoplanarGeometryForward) {
    Stage(0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    // LESS rejects equal depth, so the second quad can win only if the bias really moves it
    // nearer.
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    for (DWORD bias : {8u, 16u}) {
        // Depth has to be reset too: the biased quad of the previous round would otherwise still
        // lie in front of the new red one.
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device->SetRenderState(D3DRS_ZBIAS, 0);
        FullQuad(0xFFFF0000, 0.6f);
        device->SetRenderState(D3DRS_ZBIAS, bias);
        FullQuad(0xFF00FF00, 0.6f);
        Read();
        EXPECT_EQ(Center(), (Rgba{0, 255, 0, 255})) << "bias " << bias;
        EXPECT_EQ(At(0, 0), (Rgba{0, 255, 0, 255})) << "bias " << bias;
    }
    // No clear here: the depth left by the last green quad is in place, so an unbiased quad at the
    // same z must fail and the green stay.
    device->SetRenderState(D3DRS_ZBIAS, 0);
    FullQuad(0xFF0000FF, 0.6f);  // without bias the coplanar quad loses to LESS
    Read();
    EXPECT_EQ(Center(), (Rgba{0, 255, 0, 255}));
}

TEST_F(PipelineTest, TableFogBlendsTowardsTheFogColourByEyeDepth) {
    // Perspective projection: fog runs on eye distance w. XYZRHW vertices carry 1/w directly.
    const Matrix projection = MatrixPerspectiveFovLH(1.0f, 1.0f, 1.0f, 100.0f);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FF);
    const float start = 10.0f, end = 30.0f;
    DWORD bits;
    // Render states are DWORDs, and the fog distances are passed as the bit pattern of a float.
    // Assigning the float would convert 10.0 to the integer 10, which reads back as a tiny number.
    std::memcpy(&bits, &start, 4);
    device->SetRenderState(D3DRS_FOGSTART, bits);
    std::memcpy(&bits, &end, 4);
    device->SetRenderState(D3DRS_FOGEND, bits);
    Stage(0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    // The distances cover both clamped ends and two points between: w = 5 gives f = 1.25, clamped
    // to 1, and w = 40 gives −0.5, clamped to 0.
    for (float w : {5.0f, 15.0f, 25.0f, 40.0f}) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        // z stays 0.5 for each distance while rhw changes, so fog taken from z would give four
        // equal colours and fail.
        Quad(0, 0, float(kWidth), float(kHeight), 0xFFFF0000, 0.5f, 1.0f / w);
        Read();
        // f is the share of the quad's own colour: w = 15 gives 0.75, so red 191 and blue 64.
        const float f = std::clamp((end - w) / (end - start), 0.0f, 1.0f);
        const int red = int(f * 255 + 0.5f), blue = int((1 - f) * 255 + 0.5f);
        EXPECT_TRUE(Near(Center(), {red, 0, blue, 255}, 2)) << "w " << w;
    }
}

// What is drawn at the top left of a texture target is sampled at the top left (u, v = 0).
TEST_F(PipelineTest, RenderTargetTexturesKeepTheirOrientation) {
    Texture* target = nullptr;
    ASSERT_EQ(device->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target), D3D_OK);
    // Handed to the fixture before the next ASSERT, so the texture is released even if the test
    // returns early.
    textures.push_back(target);
    Surface* level = nullptr;
    Surface* back = nullptr;
    Surface* depth = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &level), D3D_OK);
    // Both getters add a reference. The old surfaces are kept so that drawing can return to the
    // back buffer with its depth surface, and are released once they are set again.
    ASSERT_EQ(device->GetRenderTarget(&back), D3D_OK);
    ASSERT_EQ(device->GetDepthStencilSurface(&depth), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(level, nullptr), D3D_OK);
    Stage(0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    // The texture is bound without a depth surface, so depth testing is turned off; it stays off
    // for the draw to the back buffer.
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    // Covers the top left quarter of the 32 × 32 target; the rest keeps the blue of the clear.
    Quad(0, 0, 16, 16, 0xFFFF0000);
    // The back buffer must be the target again before the texture is sampled, as a texture cannot
    // be read while it is being drawn to.
    ASSERT_EQ(device->SetRenderTarget(back, depth), D3D_OK);
    back->Release();
    depth->Release();
    level->Release();

    device->SetTexture(0, target);
    Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    FullQuad(0xFFFFFFFF);
    Read();
    // Red belongs in this corner only. A vertical flip would move it to the bottom left sample, a
    // mirrored u to the top right one.
    EXPECT_EQ(At(2, 2), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(At(kWidth - 3, 2), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(At(2, kHeight - 3), (Rgba{0, 0, 255, 255}));
}

// Filling a texture between draws must not disturb what the stages have bound.
TEST_F(PipelineTest, TexturesUpdatedBetweenDrawsStayBound) {
    Texture* sampled = Solid(0xFFFF0000);
    device->SetTexture(0, sampled);
    Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    FullQuad(0xFFFFFFFF);
    Texture* other = Solid(0xFF00FF00);  // created and filled while stage 0 holds `sampled`
    D3DLOCKED_RECT locked;
    // A lock without the read-only flag counts as a write whether or not bytes change, so this
    // touches a texture that is not the bound one just before the next draw.
    ASSERT_EQ(other->LockRect(0, &locked, nullptr, 0), D3D_OK);
    other->UnlockRect(0);
    FullQuad(0xFFFFFFFF);
    Read();
    EXPECT_EQ(Center(), (Rgba{255, 0, 0, 255}));

    // A texture deleted after use may hand its GL name to the next one made.
    Texture* gone = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &gone), D3D_OK);
    device->SetTexture(0, gone);
    FullQuad(0xFFFFFFFF);
    // Unbinding comes first, so that the Release below drops the last reference while the texture
    // is no longer in use.
    device->SetTexture(0, nullptr);
    gone->Release();  // the device let go of it too: deleted now
    // If the new texture gets the old GL name, a device that compared names alone would believe it
    // already bound or set up. Blue shows that the new one is really sampled.
    device->SetTexture(0, Solid(0xFF0000FF));
    FullQuad(0xFFFFFFFF);
    Read();
    EXPECT_EQ(Center(), (Rgba{0, 0, 255, 255}));
}

// The quad is wound clockwise on screen, as D3D's front faces are; drawn reversed it is
// counter-clockwise.
TEST_F(PipelineTest, CullModesRemoveTheWindingTheyName) {
    Stage(0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    const ScreenVertex clockwise[3] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                       {64, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                       {0, 48, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
    // Swapping the last two vertices reverses the winding and covers the same pixels, so only
    // culling can tell the two triangles apart.
    const ScreenVertex counter[3] = {clockwise[0], clockwise[2], clockwise[1]};
    struct Case {
        DWORD cull;
        bool clockwiseShown, counterShown;
    };
    for (const Case& c : {Case{D3DCULL_CCW, true, false}, Case{D3DCULL_CW, false, true}, Case{D3DCULL_NONE, true, true}}) {
        device->SetRenderState(D3DRS_CULLMODE, c.cull);
        device->SetVertexShader(kScreenFvf);
        // std::pair deduces a pointer from each array, which gives both pairs one type and lets
        // them share the list.
        for (const auto& [vertices, shown] : {std::pair{clockwise, c.clockwiseShown}, std::pair{counter, c.counterShown}}) {
            device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
            ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, sizeof(ScreenVertex)), D3D_OK);
            Read();
            // The point (10, 10) lies inside the triangle, since 10 / 64 + 10 / 48 is about 0.36
            // and the slanted edge is at 1.
            EXPECT_EQ(At(10, 10).r, shown ? 255 : 0) << "cull " << c.cull;
        }
    }
}

TEST_F(PipelineTest, BadCallsFailWithoutGlErrors) {
    Texture* t = Solid(0xFFFFFFFF);
    D3DLOCKED_RECT locked;
    // The texture is 4 × 4 with a single level, so a rectangle reaching 5 and level 3 both lie
    // outside it.
    const RECT outside = {0, 0, 5, 5};
    EXPECT_EQ(t->LockRect(0, &locked, &outside, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(t->LockRect(3, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetVertexShader(D3DFVF_XYZ), D3D_OK);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);  // no stream
    VertexBuffer* vb = nullptr;
    // 36 bytes hold three XYZ vertices of 12 bytes, enough for one triangle from vertex 0.
    // Starting at vertex 1 would need bytes 12 to 48.
    ASSERT_EQ(device->CreateVertexBuffer(36, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vb), D3D_OK);
    device->SetStreamSource(0, vb, 12);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 1), D3DERR_INVALIDCALL);  // past the end
    IndexBuffer* ib = nullptr;
    ASSERT_EQ(device->CreateIndexBuffer(6, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib), D3D_OK);
    uint8_t* bytes = nullptr;
    ASSERT_EQ(ib->Lock(0, 0, &bytes, 0), D3D_OK);
    // The index buffer itself is large enough; what is out of range is the value 3, in a vertex
    // buffer holding vertices 0 to 2.
    const uint16_t indices[3] = {0, 1, 3};
    std::memcpy(bytes, indices, 6);
    ib->Unlock();
    device->SetIndices(ib, 0);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 3, 0, 1), D3DERR_INVALIDCALL);  // index 3
    // Whatever this call does to `t`, the texture made at the top is still listed in `textures`
    // and released from there.
    EXPECT_EQ(device->CreateTexture(0, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3DERR_INVALIDCALL);
    vb->Release();
    ib->Release();
    // Rejected calls must be stopped before they reach GL, or the error they raise would still be
    // pending here.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
}  // namespace ombrel::gfx::test
