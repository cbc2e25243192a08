/*
 * Turns one row of a fixed table into the device settings for a draw. ApplyDrawState looks up the
 * row the pass names, fills in what depends on the view (culling side, ambient light, fog) and
 * leaves blending and fog colour to SetBlend, which a caller may use again afterwards to override
 * the row. Texture stages and vertex programs are set by separate calls. The settings live on the
 * device alone, so the last call before a draw wins, and the transforms must be set before
 * SetTransformConstants reads them back.
 */
#include "scene/draw_state.h"

#include <bit>
#include <iterator>

#include "gfx/device.h"

namespace ombrel {

using namespace gfx;

namespace {

constexpr DWORD kAllColors = 0xF;
constexpr BlendState kOpaque{};
constexpr BlendState kOver{true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true};
// The destination factor ONE does more than add light: SetBlend recognises it and switches the fog
// colour to black.
constexpr BlendState kAdded{true, D3DBLEND_SRCALPHA, D3DBLEND_ONE, true};
constexpr StencilState kNoStencil{};

// Surfaces are drawn a little nearer than their shadow volumes, and the blur amount nearer
// still, so that each pass's own surface wins the depth test against the pass before it.
constexpr DWORD kSurfaceBias = 8;
// A higher bias means nearer to the viewer, and 16 is the top of Direct3D 8's range for it, so no
// pass can be placed in front of this one by bias.
constexpr DWORD kBlurAmountBias = 16;

// clang-format off
constexpr DrawState kDrawStates[] = {
    // name                      depth test, write, function,   bias            cull              colour writes          lit    ambient fog    blend   stencil
    {"sky",                      true,  false, D3DCMP_ALWAYS,    kSurfaceBias,   FaceCull::None,  kAllColors,             false, true,  false, kOpaque, kNoStencil},
    {"opaque surface",           true,  true,  D3DCMP_LESSEQUAL, kSurfaceBias,   FaceCull::Back,  kAllColors,             true,  true,  true,  kOpaque, kNoStencil},
    {"translucent surface",      true,  true,  D3DCMP_LESSEQUAL, kSurfaceBias,   FaceCull::Back,  kAllColors,             true,  true,  true,  kOver,   kNoStencil},
    {"mirror glass",             true,  true,  D3DCMP_LESSEQUAL, 0,              FaceCull::Back,  kAllColors,             false, true,  true,  kOpaque, kNoStencil},
    {"shadow volume back faces", true,  false, D3DCMP_LESSEQUAL, 0,              FaceCull::Front, 0,                      false, false, false, kOpaque, {true, D3DCMP_ALWAYS, D3DSTENCILOP_INCR}},
    {"shadow volume front faces",true,  false, D3DCMP_LESSEQUAL, 0,              FaceCull::Back,  0,                      false, false, false, kOpaque, {true, D3DCMP_ALWAYS, D3DSTENCILOP_DECR}},
    {"shadowed lighting",        true,  false, D3DCMP_LESSEQUAL, kSurfaceBias,   FaceCull::Back,  kAllColors,             true,  false, true,  kAdded,  {true, D3DCMP_EQUAL, D3DSTENCILOP_KEEP}},
    {"blur amount",              true,  true,  D3DCMP_LESSEQUAL, kBlurAmountBias, FaceCull::Back, D3DCOLORWRITEENABLE_ALPHA, false, false, false, kOpaque, kNoStencil},
    {"post-effect quad",         false, false, D3DCMP_ALWAYS,    0,              FaceCull::None,  kAllColors,             false, false, false, kOpaque, kNoStencil},
    {"post-effect composite",    false, false, D3DCMP_ALWAYS,    0,              FaceCull::None,  kAllColors,             false, false, false,
                                 {true, D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA, false}, kNoStencil},
    {"flare",                    true,  false, D3DCMP_LESSEQUAL, 0,              FaceCull::None,  kAllColors,             false, false, true,  kOpaque, kNoStencil},
    {"flare over scene",         true,  false, D3DCMP_ALWAYS,    0,              FaceCull::None,  kAllColors,             false, false, true,  kOpaque, kNoStencil},
    {"particles",                true,  false, D3DCMP_LESSEQUAL, 0,              FaceCull::None,  kAllColors,             false, false, true,  kOpaque, kNoStencil},
    {"screen text",              false, false, D3DCMP_ALWAYS,    0,              FaceCull::None,  kAllColors,             false, false, false,
                                 {true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, false}, kNoStencil},
};
// clang-format on
static_assert(std::size(kDrawStates) == size_t(DrawStateId::Count));

// D3D culls by screen winding; a view's front faces wind clockwise, a mirrored view's the
// other way.
D3DCULL ResolveCull(FaceCull cull, bool cullCounterClockwise) {
    // Mirroring swaps which winding is the back: Back gives CCW in a normal view and CW in a
    // mirrored one, and Front gives the opposite of each.
    switch (cull) {
        case FaceCull::None: return D3DCULL_NONE;
        case FaceCull::Back: return cullCounterClockwise ? D3DCULL_CCW : D3DCULL_CW;
        case FaceCull::Front: return cullCounterClockwise ? D3DCULL_CW : D3DCULL_CCW;
    }
    return D3DCULL_NONE;
}

}  // namespace

// Rows are found by position, so they must stand in the order of DrawStateId; the static_assert
// checks their number, not their order. An id outside the table gets row 0, the sky.
const DrawState& DrawStateOf(DrawStateId id) { return kDrawStates[size_t(id) < std::size(kDrawStates) ? size_t(id) : 0]; }

void ApplyDrawState(Device* device, const RenderPass& pass) {
    const DrawState& s = DrawStateOf(pass.state);
    device->SetRenderState(D3DRS_ZENABLE, s.depthTest ? D3DZB_TRUE : D3DZB_FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, s.depthWrite);
    device->SetRenderState(D3DRS_ZFUNC, s.depthFunc);
    device->SetRenderState(D3DRS_ZBIAS, s.depthBias);
    // The table says back or front; only here does it become a winding, using the side the pass's
    // view culls.
    device->SetRenderState(D3DRS_CULLMODE, ResolveCull(s.cull, pass.cullCounterClockwise));
    device->SetRenderState(D3DRS_COLORWRITEENABLE, s.colorWrite);

    // Material colours only: the scene's meshes carry no vertex colours to light by.
    device->SetRenderState(D3DRS_LIGHTING, s.lighting);
    // With ambient off, as in the shadowed lighting pass, the sum holds only the added light;
    // otherwise the ambient term of the base pass would be counted twice.
    device->SetRenderState(D3DRS_AMBIENT, s.ambient ? pass.ambient : 0);
    device->SetRenderState(D3DRS_COLORVERTEX, FALSE);
    device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
    device->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
    device->SetRenderState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
    device->SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL);
    device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    device->SetRenderState(D3DRS_LOCALVIEWER, TRUE);
    device->SetRenderState(D3DRS_NORMALIZENORMALS, FALSE);

    // Fog needs both sides to agree: a fogged state stays clear in a view without fog, and an
    // unfogged state such as the sky stays clear in a foggy one.
    device->SetRenderState(D3DRS_FOGENABLE, s.fog && pass.fog);
    device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
    // Render states are DWORDs, so the distances travel as raw float bits; a numeric cast would
    // turn 1.0f into the integer 1, which reads back as a tiny float.
    device->SetRenderState(D3DRS_FOGSTART, std::bit_cast<DWORD>(pass.fogStart));
    device->SetRenderState(D3DRS_FOGEND, std::bit_cast<DWORD>(pass.fogEnd));
    // Also writes the fog colour, which is why it is not set with the other fog states above.
    SetBlend(device, s.blend, pass);

    device->SetRenderState(D3DRS_STENCILENABLE, s.stencil.enable);
    device->SetRenderState(D3DRS_STENCILFUNC, s.stencil.test);
    device->SetRenderState(D3DRS_STENCILREF, kStencilClear);
    device->SetRenderState(D3DRS_STENCILMASK, 0xFFFFFFFFu);
    device->SetRenderState(D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu);
    device->SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
    // Only fragments that fail the depth test count. From 127, a surface inside one volume has
    // just the back face behind it and ends at 128, so the EQUAL test of the lighting pass rejects
    // it. A surface in front of the volume has both faces behind it: 127 + 1 - 1 = 127, lit. One
    // beyond the volume fails neither and also stays at 127.
    device->SetRenderState(D3DRS_STENCILZFAIL, s.stencil.depthFail);
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
}

void SetBlend(Device* device, const BlendState& blend, const RenderPass& pass) {
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, blend.enable);
    device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    device->SetRenderState(D3DRS_SRCBLEND, blend.source);
    device->SetRenderState(D3DRS_DESTBLEND, blend.destination);
    // Set whether or not blending is on, so an opaque draw can still cut out fragments of alpha 0.
    device->SetRenderState(D3DRS_ALPHATESTENABLE, blend.alphaTest);
    device->SetRenderState(D3DRS_ALPHAREF, 0);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    // Over a surface already fogged in the base pass, an added light must only fade with distance.
    // If fog leaves 30% of the surface colour, black fog adds 30% of the light; the real fog
    // colour would add another 70% of itself on top. The enable check matters because a disabled
    // blend may still name ONE as its destination.
    const bool adds = blend.enable && blend.destination == D3DBLEND_ONE;
    device->SetRenderState(D3DRS_FOGCOLOR, adds ? 0 : pass.fogColor);
}

void SetTextureStage(Device* device, DWORD stage, const TextureStage& setup) {
    device->SetTexture(stage, setup.texture);
    device->SetTextureStageState(stage, D3DTSS_COLOROP, setup.colorOp);
    device->SetTextureStageState(stage, D3DTSS_COLORARG1, setup.colorArg1);
    device->SetTextureStageState(stage, D3DTSS_COLORARG2, setup.colorArg2);
    device->SetTextureStageState(stage, D3DTSS_ALPHAOP, setup.alphaOp);
    device->SetTextureStageState(stage, D3DTSS_ALPHAARG1, setup.alphaArg1);
    device->SetTextureStageState(stage, D3DTSS_ALPHAARG2, setup.alphaArg2);
    device->SetTextureStageState(stage, D3DTSS_MAGFILTER, setup.filter);
    device->SetTextureStageState(stage, D3DTSS_MINFILTER, setup.filter);
    device->SetTextureStageState(stage, D3DTSS_MIPFILTER, setup.mipFilter);
    device->SetTextureStageState(stage, D3DTSS_ADDRESSU, setup.address);
    device->SetTextureStageState(stage, D3DTSS_ADDRESSV, setup.address);
    device->SetTextureStageState(stage, D3DTSS_ADDRESSW, setup.address);
    device->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, setup.texCoordIndex);
    device->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, setup.transformFlags);
    // A stage without a matrix gets the identity written explicitly, so one left by an earlier
    // draw cannot move its coordinates.
    static const Matrix kIdentity = MatrixIdentity();
    device->SetTransform(D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + stage), setup.transform ? setup.transform : &kIdentity);
}

void DisableTextureStagesFrom(Device* device, DWORD first) {
    TextureStage off;
    off.colorOp = D3DTOP_DISABLE;
    off.alphaOp = D3DTOP_DISABLE;
    for (DWORD stage = first; stage < kTextureStageCount; ++stage) {
        // The default coordinate set is 0, so each stage needs its own index here. A `first` at or
        // past kTextureStageCount changes nothing.
        off.texCoordIndex = stage;
        SetTextureStage(device, stage, off);
    }
}

void PassCoordinatesThrough(Device* device) {
    for (DWORD stage = 0; stage < kTextureStageCount; ++stage) {
        // Both settings belong to fixed-function coordinate handling; a transform or generated
        // coordinates left from such a draw would otherwise alter what the program outputs.
        device->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        device->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
    }
}

void ApplyScreenTextState(Device* device) {
    // The default pass has no fog and no ambient light, so the text does not depend on the view
    // being drawn.
    ApplyDrawState(device, RenderPass{}.With(DrawStateId::ScreenText));
    // Glyphs over the text colour by their own alpha; the text's alpha fades them.
    TextureStage glyphs;
    // The second colour argument stays D3DTA_CURRENT, which in stage 0 is the diffuse colour, here
    // the text colour. Alpha keeps the default modulate: a glyph alpha of 0.5 under a text alpha
    // of 0.5 gives 0.25.
    glyphs.colorOp = D3DTOP_BLENDTEXTUREALPHA;
    glyphs.alphaArg2 = D3DTA_DIFFUSE;
    glyphs.address = D3DTADDRESS_CLAMP;
    SetTextureStage(device, 0, glyphs);
    DisableTextureStagesFrom(device, 1);
}

void SelectVertexShader(Device* device, DWORD handle) {
    DWORD current = 0;
    // If the query fails, the program is set anyway, so a failure costs a redundant call and not a
    // wrong shader.
    if (device->GetVertexShader(&current) == D3D_OK && current == handle) return;
    device->SetVertexShader(handle);
}

void SetTransformConstants(Device* device) {
    Matrix world, view, projection;
    device->GetTransform(D3DTS_WORLD, &world);
    device->GetTransform(D3DTS_VIEW, &view);
    device->GetTransform(D3DTS_PROJECTION, &projection);
    // Vectors are rows here, so world comes first in the product. Transposing puts each column of
    // it in one register, and a program gets each clip coordinate from one four-component dot
    // product.
    const Matrix clip = MatrixTranspose(world * view * projection);
    device->SetVertexShaderConstant(0, &clip, 4);
    const float constants[4] = {0.0f, 0.5f, 1.0f, 2.0f};
    device->SetVertexShaderConstant(4, constants, 1);
}

// Captures the state at construction, so it must be made before the offscreen pass changes
// anything. Nothing is put back automatically: the owner calls Restore, which is const and may be
// called more than once. A surface the device does not return leaves its reference as it was
// constructed.
RenderTargetKeeper::RenderTargetKeeper(Device* keptDevice) : device(keptDevice) {
    Surface* surface = nullptr;
    if (device->GetRenderTarget(&surface) == D3D_OK) renderTarget.reset(surface);
    surface = nullptr;
    if (device->GetDepthStencilSurface(&surface) == D3D_OK) depthStencil.reset(surface);
    device->GetViewport(&viewport);
    device->GetTransform(D3DTS_VIEW, &view);
    device->GetTransform(D3DTS_PROJECTION, &projection);
}

void RenderTargetKeeper::Restore(bool transforms) const {
    // Targets go first because in Direct3D 8 setting a render target resets the viewport to cover
    // all of it, which would discard a viewport restored earlier.
    device->SetRenderTarget(renderTarget.get(), depthStencil.get());
    device->SetViewport(&viewport);
    if (!transforms) return;
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
}

}  // namespace ombrel
