#include "scene/scene_object.h"

#include <algorithm>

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

}  // namespace ombrel
