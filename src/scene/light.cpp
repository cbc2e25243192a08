#include "scene/light.h"

#include "gfx/device.h"
#include "math/color.h"

namespace ombrel {

void Flare::SetSize(float halfWidth, float halfHeight, const Vector4& quadColor) {
    width = halfWidth;
    height = halfHeight;
    color = quadColor;
    const uint32_t packed = PackColor({color.x, color.y, color.z, color.w});
    // Strip order: bottom left, top left, bottom right, top right; v runs downwards.
    quad[0] = {{-width, -height, 0.0f}, packed, 0.0f, 1.0f};
    quad[1] = {{-width, height, 0.0f}, packed, 0.0f, 0.0f};
    quad[2] = {{width, -height, 0.0f}, packed, 1.0f, 1.0f};
    quad[3] = {{width, height, 0.0f}, packed, 1.0f, 0.0f};
}

bool Light::Update(float time) {
    if (time == lastUpdateTime) return true;
    SceneObject::Update(time);

    const Vector3 position{worldMatrix._41, worldMatrix._42, worldMatrix._43};
    light.Position = {position.x, position.y, position.z};
    if (target) {
        target->Update(time);
        // Left unnormalised: the device normalises directions itself.
        light.Direction = {target->worldMatrix._41 - position.x, target->worldMatrix._42 - position.y,
                           target->worldMatrix._43 - position.z};
    } else {
        light.Direction = {-worldMatrix._12, -worldMatrix._22, -worldMatrix._32};
    }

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
