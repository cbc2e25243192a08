#include "scene/load/zcb_scene.h"

namespace ombrel {

bool ZcbScene::Assemble() { return LinkMaterials(); }

}  // namespace ombrel
