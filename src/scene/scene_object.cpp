#include "scene/scene_object.h"

#include <algorithm>
#include <cmath>

namespace ombrel {

bool SceneObject::Update(float time) {
    if (time == lastUpdateTime) return true;
    lastUpdateTime = time;

    if (parent) parent->Update(time);

    // Without a track the loader's matrix stands as built.
    if (transformTrack) {
        transformTrack->Evaluate(time, transform);
        localMatrix = LocalMatrixFromSample(transform);
    }
    if (visibilityTrack) {
        visibilityTrack->Evaluate(time, visibility);
        visibility = std::clamp(visibility, 0.0f, 1.0f);
    }

    worldMatrix = parent ? MatrixMultiply(localMatrix, parent->worldMatrix) : localMatrix;
    worldBoundCenter = Vec3TransformCoord(boundCenter, worldMatrix);
    worldBoundRadius = boundRadius * std::max({transform.scale.x, transform.scale.y, transform.scale.z});
    return true;
}

Vector3 SceneView::Eye() const {
    Matrix inverse;
    MatrixInverse(inverse, view);
    return {inverse._41, inverse._42, inverse._43};
}

bool RenderableObject::MayReach(const Frustum& clip) const {
    return !drawBox || !clip.ExcludesBox(TransformBox(*drawBox, worldMatrix));
}

bool RenderableObject::VolumeMayReach(const Frustum& clip, const Vector3& light, float range) const {
    if (!drawBox) return true;
    // The extrusion happens in the object's own space; an affine map keeps what lies between
    // two boxes between their images.
    Matrix inverseWorld;
    if (!MatrixInverse(inverseWorld, worldMatrix)) return true;
    const Vector3 origin = Vec3TransformCoord(light, inverseWorld);
    const Box& near = *drawBox;
    const Vector3 gap{std::max(std::fabs(origin.x - near.center.x) - near.halfExtent.x, 0.0f),
                      std::max(std::fabs(origin.y - near.center.y) - near.halfExtent.y, 0.0f),
                      std::max(std::fabs(origin.z - near.center.z) - near.halfExtent.z, 0.0f)};
    const float nearest = Length(gap);
    // A light inside the box pushes vertices every way.
    if (!(nearest > 0.0f)) return true;
    // A negative range pulls vertices back towards the light and past it.
    if (!(range >= 0.0f)) return true;
    const float scale = 1.0f + (5.0f + range) / nearest;
    if (!std::isfinite(scale)) return true;
    const Box far{origin + (near.center - origin) * scale, near.halfExtent * scale};
    return !clip.ExcludesHull(TransformBox(near, worldMatrix), TransformBox(far, worldMatrix));
}

}  // namespace ombrel
