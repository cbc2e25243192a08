/*
 * Keeps a device light in step with its animated scene object and draws the quad that can shine at
 * its position. Update works out placement, aim and colour for one time, sends the record to the
 * device and then passes the position to the flare and makes it visible. Flare::Draw reads that
 * position and the device's current view matrix, so both must be set before it runs.
 */
#include "scene/light.h"

#include <cmath>

#include "gfx/device.h"
#include "math/color.h"
#include "math/frustum.h"
#include "scene/draw_state.h"
#include "scene/material.h"
#include "scene/octree.h"

namespace ombrel {

void Flare::SetSize(float halfWidth, float halfHeight, const Vector4& quadColor) {
    width = halfWidth;
    height = halfHeight;
    color = quadColor;
    // The corners hold copies, so changing width, height or color without SetSize leaves the drawn
    // quad as it was.
    const uint32_t packed = PackColor({color.x, color.y, color.z, color.w});
    // Strip order: bottom left, top left, bottom right, top right; v runs downwards.
    quad[0] = {{-width, -height, 0.0f}, packed, 0.0f, 1.0f};
    quad[1] = {{-width, height, 0.0f}, packed, 0.0f, 0.0f};
    quad[2] = {{width, -height, 0.0f}, packed, 1.0f, 1.0f};
    quad[3] = {{width, height, 0.0f}, packed, 1.0f, 0.0f};
}

void Flare::Draw(const OcclusionOctree* occlusionOctree, const Frustum& frustum, const RenderPass& pass) {
    if (!visible) return;
    // Without the scene's "Flare" material there is nothing to draw it with.
    if (!material) return;
    Matrix view;
    device->GetTransform(gfx::D3DTS_VIEW, &view);

    RenderPass flarePass = pass.With(DrawStateId::Flare);
    if (noFog) flarePass.fog = false;
    if (occlusionTest && occlusionOctree) {
        if (!frustum.ContainsPoint(position)) return;
        Matrix inverseView;
        MatrixInverse(inverseView, view);
        const Vector3 eye = Vec3TransformCoord({0.0f, 0.0f, 0.0f}, inverseView);
        const Vector3 direction = Normalize(position - eye);
        // Only a hit nearer than the flare hides it: with the flare 10 away, a hit at 4 (16 < 100)
        // does, one at 12 does not.
        if (const std::optional<Vector3> hit = occlusionOctree->RayCast(eye, direction);
            hit && LengthSq(*hit - eye) < LengthSq(position - eye))
            return;
        // Nothing solid in front of it: the flare shines over the scene.
        flarePass.state = DrawStateId::FlareOverScene;
    }

    Matrix world;
    if (axial) {
        // The heading of the view's forward axis, ignoring pitch: _13 = 1, _33 = 0 gives π/2, and
        // _13 = _33 = 1 gives π/4.
        const float angle = view._13 > 0.0f ? kPi / 2.0f - std::atan(view._33 / view._13)
                                            : -std::atan(view._33 / view._13) - kPi / 2.0f;
        world = MatrixRotationY(angle);
    } else {
        // The view's rotation undone, so the quad lies in the screen's plane.
        world = MatrixTranspose(view);
        // Transposing moved the view's translation into the fourth column, which must be cleared
        // for the matrix to stay affine.
        world._14 = world._24 = world._34 = 0.0f;
        world._44 = 1.0f;
    }
    world._41 = position.x;
    world._42 = position.y;
    world._43 = position.z;
    device->SetTransform(gfx::D3DTS_WORLD, &world);

    ApplyDrawState(device, flarePass);
    material->Apply(0, flarePass, nullptr, 1.0f);
    // The format must match QuadVertex: 12 bytes of position, 4 of colour and 8 of texture
    // coordinates.
    SelectVertexShader(device, gfx::D3DFVF_XYZ | gfx::D3DFVF_DIFFUSE | gfx::D3DFVF_TEX1);
    device->DrawPrimitiveUP(gfx::D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex));
}

bool Light::Update(float time) {
    if (time == lastUpdateTime) return true;
    SceneObject::Update(time);

    const Vector3 position{worldMatrix._41, worldMatrix._42, worldMatrix._43};
    light.Position = {position.x, position.y, position.z};
    if (target) {
        // Brought to the same time first, or the light would aim at the target's earlier place.
        target->Update(time);
        // Left unnormalised: the device normalises directions itself.
        light.Direction = {target->worldMatrix._41 - position.x, target->worldMatrix._42 - position.y,
                           target->worldMatrix._43 - position.z};
    } else {
        light.Direction = {-worldMatrix._12, -worldMatrix._22, -worldMatrix._32};
    }

    // Stands in for the colour track when only intensity is animated; with neither track, Diffuse
    // keeps its earlier value.
    float rgb[3] = {baseColor.x, baseColor.y, baseColor.z};
    if (colorTrack) {
        colorTrack->Evaluate(time, rgb);
        light.Diffuse.r = rgb[0];
        light.Diffuse.g = rgb[1];
        light.Diffuse.b = rgb[2];
    }
    // Scaled from the unscaled colour each time, so the intensity never compounds.
    if (intensityTrack) {
        intensityTrack->Evaluate(time, intensity);
        light.Diffuse.r = rgb[0] * intensity;
        light.Diffuse.g = rgb[1] * intensity;
        light.Diffuse.b = rgb[2] * intensity;
    }

    if (device) {
        device->SetLight(lightIndex, &light);
        device->LightEnable(lightIndex, true);
    }
    if (hasFlare && flare) {
        flare->visible = true;
        flare->occlusionTest = true;
        flare->position = position;
    }
    return true;
}

}  // namespace ombrel
