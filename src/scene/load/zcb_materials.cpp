#include "scene/load/material_records.h"
#include "scene/load/zcb_scene.h"
#include "scene/load/zcb_writer.h"

namespace ombrel {

bool ZcbScene::ReadTextures(ZcbReader&) {
    SetError("Unsupported chunk TEXM");
    return false;
}

bool ZcbScene::ReadMaterials(ZcbReader&) {
    SetError("Unsupported chunk MATL");
    return false;
}

bool ZcbScene::LinkMaterials() { return true; }

}  // namespace ombrel
