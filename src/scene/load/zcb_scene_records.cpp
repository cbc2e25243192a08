/*
 * Builds one file image from lists of records, taking the MAIN counts from those lists so that a
 * reader looping by them consumes exactly what was written.
 */
#include "scene/load/zcb_scene_records.h"

namespace ombrel::zcb {

ZcbWriter SceneRecords::Write(const MainRecord& main) const {
    MainRecord m = main;
    m.counts = {};
    // The sky box shares the MESH chunk and so the count: 12 meshes and a sky box give 13, and
    // meshesB stays 0.
    m.counts.meshesA = uint32_t(meshes.size() + skyBox.size());
    m.counts.cameras = uint32_t(cameras.size());
    m.counts.lights = uint32_t(lights.size());
    m.counts.shapes = uint32_t(shapes.size());
    m.counts.helpers = uint32_t(helpers.size());
    m.counts.controllers = uint32_t(controllers.size());
    m.counts.materials = uint32_t(materials.size());
    m.counts.textures = uint32_t(textures.size());
    std::vector<MeshRecord> all = meshes;
    all.insert(all.end(), skyBox.begin(), skyBox.end());

    ZcbWriter writer;
    // MAIN goes first because the readers loop by its counts.
    writer.Main(m);
    if (!textures.empty()) writer.Textures(textures);
    if (!materials.empty()) writer.Materials(materials);
    if (!all.empty()) writer.Meshes(all);
    if (!cameras.empty()) writer.Cameras(cameras);
    if (!lights.empty()) writer.Lights(lights);
    if (!shapes.empty()) writer.Shapes(shapes);
    if (!helpers.empty()) writer.Helpers(helpers);
    for (const MotionChunk& motion : motions) writer.Motion(motion);
    if (!controllers.empty()) writer.Controllers(controllers);
    return writer;
}

}  // namespace ombrel::zcb
