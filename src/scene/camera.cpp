#include "scene/camera.h"

namespace ombrel {

bool Camera::Update(float time) { return SceneObject::Update(time); }

}  // namespace ombrel
