#pragma once
// A whole scene's records, written as one file in the order the reader needs them: MAIN with
// the counts the lists give, then TEXM, MATL, MESH (the meshes, then the sky box), CAMS, LITE,
// SHAP, HELP, one MOVE per skeleton, and CTRL. Empty lists write no chunk.

#include <vector>

#include "scene/load/animation_records.h"
#include "scene/load/material_records.h"
#include "scene/load/mesh_record.h"
#include "scene/load/object_records.h"
#include "scene/load/zcb_writer.h"

namespace ombrel::zcb {

struct SceneRecords {
    std::vector<MeshRecord> meshes;
    std::vector<MeshRecord> skyBox;  // at most one, named "SkyBox"; written after the meshes
    std::vector<MaterialRecord> materials;
    std::vector<TextureRecord> textures;
    std::vector<CameraRecord> cameras;
    std::vector<LightRecord> lights;
    std::vector<ShapeRecord> shapes;
    std::vector<HelperRecord> helpers;
    std::vector<ControllerRecord> controllers;
    std::vector<MotionChunk> motions;

    // `main` with its counts replaced by the lists' sizes.
    ZcbWriter Write(const MainRecord& main) const;
};

}  // namespace ombrel::zcb
