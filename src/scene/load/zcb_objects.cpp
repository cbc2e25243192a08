#include "scene/load/object_records.h"
#include "scene/load/zcb_scene.h"
#include "scene/load/zcb_writer.h"

namespace ombrel {

bool ZcbScene::ReadCameras(ZcbReader&) {
    SetError("Unsupported chunk CAMS");
    return false;
}

bool ZcbScene::ReadLights(ZcbReader&) {
    SetError("Unsupported chunk LITE");
    return false;
}

bool ZcbScene::ReadShapes(ZcbReader&) {
    SetError("Unsupported chunk SHAP");
    return false;
}

bool ZcbScene::ReadHelpers(ZcbReader&) {
    SetError("Unsupported chunk HELP");
    return false;
}

}  // namespace ombrel
