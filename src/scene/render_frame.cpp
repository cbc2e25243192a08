// One frame of the scene: the reflections its mirrors and cube maps show, then the camera's
// view. Every view, reflection or not, is the same named steps: clear and sky box, the base
// pass lit by the ambient colour and every light that casts no shadow, a stencil-shadowed pass
// per shadowing light, flares, particles and the depth-of-field post effect. Each step starts
// its draws from a complete state of the draw-state table, so none depends on another.

#include <algorithm>
#include <array>
#include <optional>

#include "gfx/device.h"
#include "math/color.h"
#include "scene/draw_state.h"
#include "scene/scene.h"

namespace ombrel {

using namespace gfx;

namespace {

constexpr D3DCOLOR kClearColor = 0xFF000080;  // opaque dark blue

D3DCOLOR Packed(const Vector4& color) { return PackColor({color.x, color.y, color.z, color.w}); }

}  // namespace

void Scene::RenderFrame(const Frustum& frustum, bool cullCounterClockwise) {
    if (!device || !currentCamera) return;
    const Camera& camera = *currentCamera;
    SceneView main;
    main.view = camera.viewMatrix;
    main.projection = camera.projectionMatrix;
    main.frustum = frustum;
    main.clip = Frustum::FromViewProjection(main.view, main.projection);
    main.cullCounterClockwise = cullCounterClockwise;

    StartTiming();
    DrawReflections(camera, main);
    MarkPass(FramePass::Reflections);
    DrawView(main, true);
}

void Scene::DrawReflections(const Camera& camera, const SceneView& main) {
    if (!offscreenDepth) return;
    reflections_.clear();
    reflectionViews_.clear();
    // Room for every object's most, once: a cube map that appears later allocates nothing.
    reflections_.reserve(renderables.size());
    reflectionViews_.reserve(renderables.size() * kMaxReflectionViews);
    std::array<SceneView, kMaxReflectionViews> views;
    for (const auto& object : renderables) {
        const size_t count = object->ReflectionViews(camera, views);
        if (count == 0) continue;
        reflections_.push_back({object.get(), reflectionViews_.size(), count, true});
        for (size_t i = 0; i < count; ++i) {
            views[i].clip = Frustum::FromViewProjection(views[i].view, views[i].projection);
            reflectionViews_.push_back(views[i]);
        }
    }
    // Single pictures (mirrors) before cube maps, each kind in list order: only the first
    // reflection drawn can be skipped freely (see ChooseReflections), and a mirror, which
    // shows whatever its visibility, gains most from that. Few enough for an insertion sort,
    // which allocates nothing.
    for (size_t i = 1; i < reflections_.size(); ++i)
        for (size_t j = i; j > 0 && reflections_[j].count < reflections_[j - 1].count; --j)
            std::swap(reflections_[j], reflections_[j - 1]);
    if (skipUnseen) ChooseReflections(main);

    std::optional<RenderTargetKeeper> kept;
    for (const Reflection& reflection : reflections_) {
        if (!reflection.draw) continue;
        if (!kept) kept.emplace(device);
        for (size_t i = 0; i < reflection.count; ++i) DrawView(reflectionViews_[reflection.first + i], false);
    }
    if (kept) kept->Restore(false);
}

void Scene::ChooseReflections(const SceneView& main) {
    // A reflection's views show the reflections drawn before it as drawn this frame, and those
    // drawn after it as they were last frame. So every reflection after the first is drawn
    // whenever it exists: an earlier one may need it next frame, and no frame knows the next.
    // The first is drawn only when the main view or a later reflection drawn this frame may
    // show it.
    if (reflections_.empty()) return;
    Reflection& first = reflections_.front();
    const auto shows = [&](const Reflection& other) {
        for (size_t i = 0; i < other.count; ++i)
            if (first.object->MayShowIn(reflectionViews_[other.first + i])) return true;
        return false;
    };
    first.draw = first.object->MayShowIn(main) ||
                 std::any_of(reflections_.begin() + 1, reflections_.end(), shows);
}

RenderPass Scene::ViewLook(const SceneView& view) const {
    RenderPass look;
    look.cullCounterClockwise = view.cullCounterClockwise;
    look.ambient = Packed(ambientColor);
    if (currentCamera && currentCamera->fogEnabled) {
        look.fog = true;
        look.fogColor = Packed(currentCamera->fogColor);
        look.fogStart = currentCamera->nearEnvRange;
        look.fogEnd = currentCamera->farEnvRange;
    }
    return look;
}

bool Scene::PostEffectFits(const D3DVIEWPORT8& viewport) const {
    // The blur goes into the top left of its texture at half the size.
    return float(viewport.X + viewport.Width) <= sceneTextureSize.x &&
           float(viewport.Y + viewport.Height) <= sceneTextureSize.y &&
           float(viewport.X + viewport.Width / 2) <= blurTextureSize.x &&
           float(viewport.Y + viewport.Height / 2) <= blurTextureSize.y;
}

void Scene::DrawView(const SceneView& view, bool mainView) {
    if (view.target) {
        // A target the shared depth surface cannot serve keeps its last picture.
        if (device->SetRenderTarget(view.target, offscreenDepth.get()) != D3D_OK) return;
        device->SetViewport(&view.viewport);
    }
    timingView_ = mainView;
    const RenderPass look = ViewLook(view);

    // The post effect draws the view into the scene texture first, then onto the target.
    std::optional<RenderTargetKeeper> kept;
    if (currentCamera->depthOfField && sceneTexture && blurTexture && offscreenDepth && postEffectShader != 0) {
        kept.emplace(device);
        Surface* level = nullptr;
        if (PostEffectFits(kept->viewport) && sceneTexture->GetSurfaceLevel(0, &level) == D3D_OK && level) {
            device->SetRenderTarget(level, offscreenDepth.get());
            level->Release();
            // The blur's taps reach a texel past the view's corner of the texture: cleared
            // whole, that texel holds the clear colour rather than what another view left.
            ClearWhole(sceneTextureSize, kClearColor);
            device->SetViewport(&kept->viewport);
        } else {
            kept.reset();
        }
    }

    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, kClearColor, 1.0f, kStencilClear);
    device->SetTransform(D3DTS_VIEW, &view.view);
    device->SetTransform(D3DTS_PROJECTION, &view.projection);
    DrawSky(view, look);
    MarkStep(FramePass::SkyAndClear);

    DrawBase(view, look);
    MarkStep(FramePass::Base);

    for (const auto& light : lights)
        if (light->shadowing) DrawShadowedLight(view, look, *light);
    DrawFlares(view, look);
    MarkStep(FramePass::Flares);
    DrawParticles(look);
    MarkStep(FramePass::Particles);

    if (kept) {
        DrawPostEffect(view, look, *kept);
        MarkStep(FramePass::PostEffect);
    }
}

void Scene::ClearWhole(const Vector2& size, D3DCOLOR color) {
    const D3DVIEWPORT8 whole{0, 0, DWORD(size.x), DWORD(size.y), 0.0f, 1.0f};
    device->SetViewport(&whole);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, color, 1.0f, 0);
}

void Scene::SwitchOffLights() {
    // Every slot a light of the scene may hold: lights update themselves into their own slots,
    // and plain lights are numbered on past eight.
    const size_t slots = std::max<size_t>(8, lights.size());
    for (DWORD i = 0; i < slots; ++i) device->LightEnable(i, false);
}

void Scene::DrawSky(const SceneView& view, const RenderPass& look) {
    if (!skyBox) return;
    // Round the eye whatever the view: its own orientation without its position.
    Matrix around = view.view;
    around._41 = around._42 = around._43 = 0.0f;
    device->SetTransform(D3DTS_VIEW, &around);
    skyBox->Render(look.With(DrawStateId::Sky));
    device->SetTransform(D3DTS_VIEW, &view.view);
}

void Scene::DrawBase(const SceneView& view, const RenderPass& look) {
    SwitchOffLights();
    DWORD lightNumber = 0;
    for (const auto& light : lights) {
        if (light->shadowing) continue;
        device->SetLight(lightNumber, &light->light);
        device->LightEnable(lightNumber, true);
        ++lightNumber;
    }
    DrawObjects(view.clip, look.With(DrawStateId::OpaqueSurface), view.leaveOut);
    ResetDrawMarks();
}

void Scene::DrawShadowedLight(const SceneView& view, const RenderPass& look, const Light& light) {
    device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, kStencilClear);
    SwitchOffLights();
    device->SetLight(0, &light.light);
    device->LightEnable(0, true);

    // Depth-fail counting: back faces behind the scene count up, front faces down, so a pixel
    // inside a volume ends away from the cleared value. The object a reflection leaves out
    // still casts its shadow into it. A volume wholly outside the view changes no stencil value.
    const Vector3 origin{light.light.Position.x, light.light.Position.y, light.light.Position.z};
    for (const DrawStateId faces : {DrawStateId::ShadowVolumeBackFaces, DrawStateId::ShadowVolumeFrontFaces}) {
        const RenderPass volumes = look.With(faces);
        for (const auto& object : renderables)
            if (object->castsShadow && (!skipUnseen || object->VolumeMayReach(view.clip, origin, light.light.Range)))
                object->Render(volumes);
        ResetDrawMarks();
    }
    MarkStep(FramePass::ShadowVolumes);

    // The light added where the stencil still holds the cleared value.
    DrawObjects(view.clip, look.With(DrawStateId::ShadowedLighting), view.leaveOut);
    ResetDrawMarks();
    MarkStep(FramePass::ShadowedLighting);
}

void Scene::DrawFlares(const SceneView& view, const RenderPass& look) {
    if (flares.empty()) return;
    // Far flares first, so near ones draw over them.
    std::sort(flares.begin(), flares.end(), [](const Flare* a, const Flare* b) { return a->position.z > b->position.z; });
    if (occlusionOctree) occlusionOctree->Refit();
    for (Flare* flare : flares) flare->Draw(occlusionOctree.get(), view.frustum, look);
}

void Scene::DrawParticles(const RenderPass& look) {
    const RenderPass particles = look.With(DrawStateId::Particles);
    for (const auto& node : particleSystems) node->draw(particles);
}

void Scene::DrawPostEffect(const SceneView& view, const RenderPass& look, const RenderTargetKeeper& kept) {
    const Camera& camera = *currentCamera;
    device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    RenderPass blurAmount = look.With(DrawStateId::BlurAmount);
    blurAmount.focusStart = camera.nearEnvRange;
    blurAmount.focusRange = camera.farEnvRange - camera.nearEnvRange;
    DrawObjects(view.clip, blurAmount, view.leaveOut);
    ResetDrawMarks();

    // The quads cover the target the view was meant for: the screen in the main view, the
    // reflection's own viewport in a reflection.
    const float width = float(kept.viewport.Width);
    const float height = float(kept.viewport.Height);
    const Matrix projection = MatrixOrthoLH(width, height, 0.0f, 1.0f);
    const Matrix identity = MatrixIdentity();
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetTransform(D3DTS_VIEW, &identity);
    const RenderPass quads = look.With(DrawStateId::PostEffectQuad);
    ApplyDrawState(device, quads);

    SelectVertexShader(device, postEffectShader);
    const float c0[4] = {0.0f, 0.5f, 1.0f, 2.0f};
    const float c2[4] = {width * 0.5f, height * 0.5f, 0.0f, 0.0f};
    device->SetVertexShaderConstant(0, c0, 1);
    device->SetVertexShaderConstant(2, c2, 1);
    struct QuadVertex {
        float x, y, z, u, v;
    };
    static constexpr float kTemplate[4][4] = {{-1, -1, 0, 1}, {-1, 1, 0, 0}, {1, -1, 1, 1}, {1, 1, 1, 0}};
    // The device puts a pixel's centre on whole coordinates, so a quad whose texture
    // coordinates run from edge to edge samples each pixel at the corner of its texel, a 2 × 2
    // average of its neighbours. The coordinates move by half a pixel of the target drawn into:
    // the composite then reads every texel of the frame at its centre, sharp where in focus,
    // and each half-size pixel of the blur averages the 2 × 2 texels it covers.
    const auto makeQuad = [&](QuadVertex(&quad)[4], float texelsPerPixel) {
        const float du = 0.5f * texelsPerPixel / sceneTextureSize.x, dv = 0.5f * texelsPerPixel / sceneTextureSize.y;
        for (int i = 0; i < 4; ++i)
            quad[i] = {kTemplate[i][0] * width * 0.5f, kTemplate[i][1] * height * 0.5f, 1.0f,
                       kTemplate[i][2] * width / sceneTextureSize.x + du,
                       kTemplate[i][3] * height / sceneTextureSize.y + dv};
    };
    QuadVertex halfSize[4], quad[4];
    makeQuad(halfSize, 2.0f);
    makeQuad(quad, 1.0f);

    Surface* level = nullptr;
    if (blurTexture->GetSurfaceLevel(0, &level) == D3D_OK && level) {
        device->SetRenderTarget(level, offscreenDepth.get());
        level->Release();
    }
    D3DVIEWPORT8 half = kept.viewport;
    half.Width /= 2;
    half.Height /= 2;
    // The composite below reads a texel past the half-size picture too.
    ClearWhole(blurTextureSize, 0x00000000);
    device->SetViewport(&half);

    // Four diagonal taps of the frame at half size, each later one mixed in at 127/255.
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0x7F7F7F7F);
    const float taps[4] = {0.002f, 0.002f, 0.002f, -0.002f};
    device->SetVertexShaderConstant(1, taps, 1);
    TextureStage tap;
    tap.texture = sceneTexture.get();
    tap.mipFilter = D3DTEXF_NONE;
    tap.address = D3DTADDRESS_CLAMP;
    tap.alphaOp = D3DTOP_SELECTARG1;
    for (DWORD stage = 0; stage <= 3; ++stage) {
        tap.colorOp = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_BLENDFACTORALPHA;
        tap.texCoordIndex = stage;
        SetTextureStage(device, stage, tap);
    }
    DisableTextureStagesFrom(device, 4);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, halfSize, sizeof(QuadVertex));
    kept.Restore(false);

    // The blurred frame fills the target, then the sharp one goes over it by its blur amount:
    // sharp × (1 − a) + blurred × a.
    SelectVertexShader(device, D3DFVF_XYZ | D3DFVF_TEX1);
    TextureStage picture = tap;
    picture.texture = blurTexture.get();
    picture.colorOp = D3DTOP_SELECTARG1;
    picture.texCoordIndex = 0;
    SetTextureStage(device, 0, picture);
    DisableTextureStagesFrom(device, 1);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex));

    ApplyDrawState(device, look.With(DrawStateId::PostEffectComposite));
    picture.texture = sceneTexture.get();
    SetTextureStage(device, 0, picture);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex));
    device->SetTexture(0, nullptr);
}

}  // namespace ombrel
