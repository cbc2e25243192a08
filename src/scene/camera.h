#pragma once
// The scene's cameras. The class is a plain scene object until the camera's own state (its
// frustum, field of view and environment ranges with their tracks) joins it.

#include "scene/scene_object.h"

namespace ombrel {

class Camera : public SceneObject {
public:
    using SceneObject::SceneObject;
};

}  // namespace ombrel
