#include "scene/load/animation_records.h"
#include "scene/load/zcb_scene.h"
#include "scene/load/zcb_writer.h"

namespace ombrel {

bool ZcbScene::ReadMotion(ZcbReader&) {
    SetError("Unsupported chunk MOVE");
    return false;
}

bool ZcbScene::ReadControllers(ZcbReader&) {
    SetError("Unsupported chunk CTRL");
    return false;
}

}  // namespace ombrel
