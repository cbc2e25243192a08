// One frame of the scene: clear, sky box, the base pass lit by the ambient colour and every
// light that casts no shadow, a stencil-shadowed pass per shadowing light, flares, particles
// and the depth-of-field post effect. Reflections run the same frame into their own targets.

#include <algorithm>
#include <bit>

#include "gfx/device.h"
#include "math/color.h"
#include "scene/draw_state.h"
#include "scene/scene.h"

namespace ombrel {

using namespace gfx;

namespace {

// The stencil value outside every shadow volume: volumes count up and down from it.
constexpr DWORD kStencilClear = 127;
constexpr D3DCOLOR kClearColor = 0xFF000080;  // opaque dark blue

DWORD PackedAmbient(const Vector4& ambient) { return PackColor({ambient.x, ambient.y, ambient.z, ambient.w}); }

// Every light slot a light of the scene may hold: the first eight, and one per light beyond
// them (lights update themselves into their own slots, and plain lights are numbered on past
// eight). Switching off only the first eight would leave a ninth light shining into the
// shadowed passes, and a shadowing light in a slot past eight lighting the base pass.
void DisableLights(Device* device, size_t lightCount) {
    const size_t slots = std::max<size_t>(8, lightCount);
    for (DWORD i = 0; i < slots; ++i) device->LightEnable(i, false);
}

}  // namespace

void Scene::RenderReflection(const Frustum& frustum, bool cullCounterClockwise) {
    ++reflectionDepth_;
    RenderFrame(frustum, cullCounterClockwise);
    --reflectionDepth_;
}

void Scene::RenderFrame(const Frustum& frustum, bool cullCounterClockwise) {
    if (!device) return;
    Camera* camera = currentCamera;
    // A main pass starts from the camera's own view and projection, whatever a post effect or
    // a reflection left on the device since the camera last moved.
    if (reflectionDepth_ == 0 && camera) {
        device->SetTransform(D3DTS_VIEW, &camera->viewMatrix);
        device->SetTransform(D3DTS_PROJECTION, &camera->projectionMatrix);
    }
    const bool postEffect = camera && camera->depthOfField && sceneTexture && blurTexture && offscreenDepth &&
                            postEffectShader != 0;

    std::optional<RenderTargetKeeper> kept;
    if (postEffect) {
        kept.emplace(device);
        Surface* level = nullptr;
        if (sceneTexture->GetSurfaceLevel(0, &level) == D3D_OK && level) {
            device->SetRenderTarget(level, offscreenDepth.get());
            level->Release();
        }
        device->SetViewport(&kept->viewport);
    }

    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, kClearColor, 1.0f, kStencilClear);
    device->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
    device->SetRenderState(D3DRS_COLORVERTEX, FALSE);
    device->SetRenderState(D3DRS_AMBIENT, PackedAmbient(ambientColor));
    device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    device->SetRenderState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
    device->SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL);

    if (skyBox) {
        Matrix view;
        device->GetTransform(D3DTS_VIEW, &view);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
        device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_FOGENABLE, FALSE);
        if (camera) device->SetTransform(D3DTS_VIEW, &camera->skyViewMatrix);
        skyBox->Render(RenderPass{});
        device->SetTransform(D3DTS_VIEW, &view);
        device->SetRenderState(D3DRS_FOGENABLE, camera && camera->fogEnabled ? TRUE : FALSE);
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        device->SetRenderState(D3DRS_CULLMODE, cullCounterClockwise ? D3DCULL_CCW : D3DCULL_CW);
        device->SetRenderState(D3DRS_LIGHTING, TRUE);
    }

    if (passTimes) MarkPass(passTimes->skyAndClear);
    shadowPassActive = false;
    DisableLights(device, lights.size());
    DWORD lightNumber = 0;
    for (const auto& light : lights) {
        if (light->shadowing) continue;
        device->SetLight(lightNumber, &light->light);
        device->LightEnable(lightNumber, true);
        ++lightNumber;
    }
    device->SetRenderState(D3DRS_AMBIENT, PackedAmbient(ambientColor));

    RenderPass surface;
    surface.cullCounterClockwise = cullCounterClockwise;
    DrawObjects(frustum, surface);
    ResetDrawMarks();
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    if (passTimes) MarkPass(passTimes->base);

    RenderPass volume = surface;
    volume.shadowVolumePass = true;
    size_t shadowingLight = 0;
    for (const auto& light : lights) {
        if (!light->shadowing) continue;
        const size_t timed = std::min(shadowingLight++, PassTimes::kMaxShadowingLights - 1);
        device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, kStencilClear);
        DisableLights(device, lights.size());
        device->SetLight(0, &light->light);
        device->LightEnable(0, true);

        // Depth-fail counting: back faces behind the scene count up, front faces down, so a
        // pixel inside a volume ends away from the cleared value.
        device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
        device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
        device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
        device->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_INCR);
        for (const auto& object : renderables)
            if (object->castsShadow) object->Render(volume);
        ResetDrawMarks();
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        device->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_DECR);
        for (const auto& object : renderables)
            if (object->castsShadow) object->Render(volume);
        ResetDrawMarks();
        if (passTimes) MarkPass(passTimes->volumes[timed]);

        device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
        device->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
        device->SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
        device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
        device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
        device->SetRenderState(D3DRS_STENCILREF, kStencilClear);
        device->SetRenderState(D3DRS_AMBIENT, 0);
        shadowPassActive = true;
        DrawObjects(frustum, surface);
        ResetDrawMarks();
        shadowPassActive = false;
        device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
        if (passTimes) MarkPass(passTimes->lit[timed]);
    }
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);

    if (!flares.empty()) {
        // Far flares first, so near ones draw over them.
        std::sort(flares.begin(), flares.end(), [](const Flare* a, const Flare* b) { return a->position.z > b->position.z; });
        if (occlusionOctree) occlusionOctree->Refit();
        for (Flare* flare : flares) flare->Draw(occlusionOctree.get(), frustum);
    }
    if (passTimes) MarkPass(passTimes->flares);
    for (const auto& node : particleSystems) node->draw();
    if (passTimes) MarkPass(passTimes->particles);

    if (postEffect) {
        RunPostEffect(frustum, cullCounterClockwise, *kept);
        if (passTimes) MarkPass(passTimes->postEffect);
    }
}

void Scene::RunPostEffect(const Frustum& frustum, bool cullCounterClockwise, const RenderTargetKeeper& kept) {
    const Camera& camera = *currentCamera;
    device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_ALPHA);
    RenderPass blurAmount;
    blurAmount.cullCounterClockwise = cullCounterClockwise;
    blurAmount.depthAlphaPass = true;
    blurAmount.focusStart = camera.nearEnvRange;
    blurAmount.focusRange = camera.farEnvRange - camera.nearEnvRange;
    DrawObjects(frustum, blurAmount);
    ResetDrawMarks();
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);

    // The quads cover the target the frame was meant for: the screen in the main pass, the
    // reflection's own viewport in a reflection pass.
    const float width = float(kept.viewport.Width);
    const float height = float(kept.viewport.Height);
    const Matrix projection = MatrixOrthoLH(width, height, 0.0f, 1.0f);
    const Matrix identity = MatrixIdentity();
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetTransform(D3DTS_VIEW, &identity);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    for (DWORD stage = 0; stage <= 3; ++stage) {
        device->SetTextureStageState(stage, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
        device->SetTextureStageState(stage, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
        device->SetTextureStageState(stage, D3DTSS_MIPFILTER, D3DTEXF_NONE);
    }
    device->SetRenderState(D3DRS_LIGHTING, FALSE);

    SelectVertexShader(device, postEffectShader);
    const float c0[4] = {0.0f, 0.5f, 1.0f, 2.0f};
    const float c1[4] = {0.003f, 0.003f, 0.003f, -0.003f};
    const float c2[4] = {width * 0.5f, height * 0.5f, 0.0f, 0.0f};
    device->SetVertexShaderConstant(0, c0, 1);
    device->SetVertexShaderConstant(1, c1, 1);
    device->SetVertexShaderConstant(2, c2, 1);
    struct QuadVertex {
        float x, y, z, u, v;
    };
    static constexpr float kTemplate[4][4] = {{-1, -1, 0, 1}, {-1, 1, 0, 0}, {1, -1, 1, 1}, {1, 1, 1, 0}};
    QuadVertex quad[4];
    for (int i = 0; i < 4; ++i)
        quad[i] = {kTemplate[i][0] * width * 0.5f, kTemplate[i][1] * height * 0.5f, 1.0f,
                   kTemplate[i][2] * width / sceneTextureSize.x, kTemplate[i][3] * height / sceneTextureSize.y};

    Surface* level = nullptr;
    if (blurTexture->GetSurfaceLevel(0, &level) == D3D_OK && level) {
        device->SetRenderTarget(level, offscreenDepth.get());
        level->Release();
    }
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0x00000000, 1.0f, 0);
    D3DVIEWPORT8 half = kept.viewport;
    half.Width /= 2;
    half.Height /= 2;
    device->SetViewport(&half);

    // Four diagonal taps, each later one mixed in at 127/255.
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0x7F7F7F7F);
    for (DWORD stage = 0; stage <= 3; ++stage) device->SetTexture(stage, sceneTexture.get());
    const float taps[4] = {0.002f, 0.002f, 0.002f, -0.002f};
    device->SetVertexShaderConstant(1, taps, 1);
    for (DWORD stage = 0; stage <= 3; ++stage) {
        device->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
        device->SetTextureStageState(stage, D3DTSS_COLOROP, stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_BLENDFACTORALPHA);
        device->SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(stage, D3DTSS_COLORARG2, D3DTA_CURRENT);
        device->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        device->SetTextureStageState(stage, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
        device->SetTextureStageState(stage, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
    }
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex));

    SelectVertexShader(device, D3DFVF_XYZ | D3DFVF_TEX1);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    kept.Restore(false);

    // The blurred frame fills the target, then the sharp one goes over it where in focus.
    device->SetTexture(0, blurTexture.get());
    for (DWORD stage = 1; stage <= 3; ++stage) device->SetTexture(stage, nullptr);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex));
    device->SetTexture(0, sceneTexture.get());
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCALPHA);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex));

    device->SetTexture(0, nullptr);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
}

}  // namespace ombrel
