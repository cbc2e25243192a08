#pragma once
// The scene's lights. The class is a plain scene object until the light's own state (device
// light, colour and intensity tracks, its flare) joins it.

#include "scene/scene_object.h"

namespace ombrel {

class Light : public SceneObject {
public:
    using SceneObject::SceneObject;
};

}  // namespace ombrel
