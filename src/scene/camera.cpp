#include "scene/camera.h"

#include <bit>

#include "gfx/device.h"
#include "math/color.h"

namespace ombrel {

namespace {

Vector3 TranslationOf(const Matrix& m) { return {m._41, m._42, m._43}; }

// The stored angle is wider than the one the film shows.
constexpr float kVerticalShare = 0.75f;

}  // namespace

bool Camera::Update(float time) {
    // Returning before anything else leaves the device alone as well: whatever changed the
    // transforms since is not undone.
    if (time == lastUpdateTime) return true;
    SceneObject::Update(time);

    if (fovTrack) fovTrack->Evaluate(time, fieldOfView);
    if (nearEnvTrack) nearEnvTrack->Evaluate(time, nearEnvRange);
    if (farEnvTrack) farEnvTrack->Evaluate(time, farEnvRange);

    const Vector3 eye = TranslationOf(worldMatrix);
    Vector3 lookAt;
    if (target) {
        target->Update(time);
        lookAt = TranslationOf(target->worldMatrix);
    } else {
        lookAt = eye + Vector3{worldMatrix._13, worldMatrix._23, worldMatrix._33};
    }
    viewMatrix = MatrixLookAtLH(eye, lookAt, {0.0f, 1.0f, 0.0f});
    skyViewMatrix = viewMatrix;
    skyViewMatrix._41 = skyViewMatrix._42 = skyViewMatrix._43 = 0.0f;

    Matrix projection = MatrixPerspectiveFovLH(fieldOfView * kVerticalShare, aspect, nearPlane, farPlane);
    // Flares are tested against the true near and far planes...
    frustum = Frustum::FromViewProjection(viewMatrix, projection);
    // ...while drawing uses a depth that is view z − 1 over view z: nothing beyond farPlane
    // is clipped, the near plane sits at 1, and the blur-amount program reads depth linearly.
    projection._33 = 1.0f;
    projection._43 = -1.0f;
    projectionMatrix = projection;

    if (!device) return true;
    device->SetTransform(gfx::D3DTS_VIEW, &viewMatrix);
    device->SetTransform(gfx::D3DTS_PROJECTION, &projection);
    if (fogEnabled) {
        device->SetRenderState(gfx::D3DRS_FOGENABLE, gfx::TRUE);
        device->SetRenderState(gfx::D3DRS_FOGCOLOR, PackColor({fogColor.x, fogColor.y, fogColor.z, fogColor.w}));
        device->SetRenderState(gfx::D3DRS_FOGTABLEMODE, gfx::D3DFOG_LINEAR);
        device->SetRenderState(gfx::D3DRS_FOGSTART, std::bit_cast<gfx::DWORD>(nearEnvRange));
        device->SetRenderState(gfx::D3DRS_FOGEND, std::bit_cast<gfx::DWORD>(farEnvRange));
    } else {
        device->SetRenderState(gfx::D3DRS_FOGENABLE, gfx::FALSE);
    }
    return true;
}

}  // namespace ombrel
