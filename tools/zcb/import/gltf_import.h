#pragma once
// glTF 2.0 scenes (JSON or GLB) turned into the records of a ZCB scene and the textures it
// names. The mapping is described in this folder's README.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scene/load/zcb_format.h"
#include "scene/load/zcb_scene_records.h"

namespace ombrel::gltf {

struct ImportOptions {
    uint32_t framesPerSecond = 30;
    float scale = 100.0f;  // engine units per glTF metre
    // The illuminance, in lux, that a light gives at multiplier 1; 0: the brightest light of
    // the scene gets the importer's default.
    double exposureLux = 0;
};

// A texture the scene's records name: RGBA pixels, or RGB where the material is opaque (an
// alpha channel would make the loader draw it as a blend).
struct ImportedTexture {
    uint32_t textureId = 0;  // the TextureRecord that names it
    std::string stem;        // unique within the import: "N" for the N-th texture written
    uint32_t width = 0;
    uint32_t height = 0;
    int channels = 4;
    std::vector<uint8_t> pixels;
};

struct ImportedScene {
    zcb::MainRecord main;
    zcb::SceneRecords records;
    std::vector<ImportedTexture> textures;
    std::vector<std::string> warnings;  // one line each, without a trailing line feed
};

/// Imports a glTF file held in memory. Buffers, images and particle scripts the file names are
/// read from `baseDirectory` and the folders below it; with an empty `baseDirectory` no file is
/// read at all. On false `error` says why, in one line.
bool ImportGltf(const uint8_t* data, size_t size, const std::string& baseDirectory, const ImportOptions& options,
                ImportedScene& scene, std::string& error);

/// Imports the glTF or GLB file at `path`.
bool ImportGltfFile(const std::string& path, const ImportOptions& options, ImportedScene& scene, std::string& error);

/// Writes the scene to `outputPath` and its textures as PNG files named OUTSTEM-STEM.png into
/// `textureDirectory` (empty: the scene's folder); the texture records name them relative to
/// the scene's folder. Nothing is left half-written on failure.
bool WriteImportedScene(ImportedScene& scene, const std::string& outputPath, const std::string& textureDirectory,
                        std::string& error);

}  // namespace ombrel::gltf
