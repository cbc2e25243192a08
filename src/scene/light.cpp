#include "scene/light.h"

namespace ombrel {

void Flare::SetSize(float halfWidth, float halfHeight, const Vector4& quadColor) {
    width = halfWidth;
    height = halfHeight;
    color = quadColor;
}

bool Light::Update(float time) { return SceneObject::Update(time); }

}  // namespace ombrel
