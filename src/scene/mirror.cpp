#include "scene/mirror.h"

namespace ombrel {

bool Mirror::Setup(float, float, uint32_t, uint32_t, Scene*) { return false; }

}  // namespace ombrel
