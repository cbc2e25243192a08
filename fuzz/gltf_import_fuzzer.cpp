// Arbitrary bytes as a glTF file, JSON or GLB, through the importer with no folder to read
// from: tinygltf's parsing, then every accessor, index, skin, animation and extra the importer
// follows must fail with a message or give records, and never read outside a buffer. What it
// imports must load: the records are written and parsed again as the scene loader reads them
// (textures aside, which need a device).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "gltf_import.h"
#include "scene/load/zcb_scene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly `size` bytes, so a read one past the end is caught.
    const std::vector<uint8_t> bytes(data, data + size);
    ombrel::gltf::ImportOptions options;
    options.framesPerSecond = 10;  // fewer samples a second of animation keeps each run short
    ombrel::gltf::ImportedScene scene;
    std::string error;
    const bool imported = ombrel::gltf::ImportGltf(bytes.data(), bytes.size(), "", options, scene, error);
    if (imported == !error.empty()) std::abort();
    if (!imported) return 0;
    // Without a device the loader can make no texture: the check covers everything else.
    scene.records.textures.clear();
    for (ombrel::zcb::MaterialRecord& m : scene.records.materials)
        m.diffuseTextureId = m.opacityTextureId = m.detailTextureId = m.sphereTextureId = 0;
    const std::vector<uint8_t> zcb = scene.records.Write(scene.main).bytes();
    ombrel::ZcbScene loaded(nullptr);
    if (!loaded.parse(zcb.data(), zcb.size(), "", nullptr)) std::abort();
    return 0;
}
