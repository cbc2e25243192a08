#include "scene/load/mesh_record.h"
#include "scene/load/zcb_scene.h"
#include "scene/load/zcb_writer.h"

namespace ombrel {

bool ZcbScene::ReadMeshes(ZcbReader&) {
    SetError("Unsupported chunk MESH");
    return false;
}

}  // namespace ombrel
