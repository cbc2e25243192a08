#pragma once
// A scene read from a ZCB file. Loading is the scene's own job: the chunks are read strictly in
// file order into the scene's lists, each by its own reader, and the references between them
// are resolved once the last chunk is in. Every failure sets lastError and ends the load; what
// was built so far stays in the lists and goes with the scene.

#include <cstddef>
#include <cstdint>
#include <string>

#include "scene/load/zcb_format.h"
#include "scene/load/zcb_reader.h"
#include "scene/scene.h"

namespace ombrel {

class QpkArchive;

class ZcbScene : public Scene {
public:
    explicit ZcbScene(gfx::Device* sceneDevice) : Scene(sceneDevice) {}

    // Fetches `name` from `sourceArchive` (no disk fallback when one is given) or from disk,
    // and parses it. On false, lastError says why.
    bool load(const std::string& name, const QpkArchive* sourceArchive);

    // Reads a ZCB image already in memory. Nothing in the scene points into `bytes` afterwards.
    bool parse(const uint8_t* bytes, size_t size, const std::string& base, const QpkArchive* sourceArchive);

    // The name up to and including its last '/' or '\\'; empty when it has neither.
    static std::string BaseDirectoryOf(const std::string& name);

    // Fills the SceneObject part of an object from the record every placed object starts with,
    // and rebuilds its local matrix. False only when the record runs past the end.
    static bool ReadObjectRecord(ZcbReader& reader, SceneObject& object);

    // Textures named in the file are looked up relative to this.
    std::string baseDirectory;
    // Where the file came from, and so where its textures come from; null for disk.
    const QpkArchive* archive = nullptr;
    // In force for each chunk: those of the last MAIN before it, all zero before any.
    zcb::RecordCounts counts;
    // The scene comment of MAIN; nothing reads it.
    std::string comment;

protected:
    // Runs once after the last chunk; its result is the load's: links materials to textures,
    // objects to parents, targets, bones and materials, builds every mesh's device buffers and
    // creates the scene-wide offscreen targets and post-effect shader.
    virtual bool Assemble();
    // The first step of Assemble: resolves the materials' texture ids and merges opacity maps
    // into the alpha of diffuse textures.
    bool LinkMaterials();
    // A skinned mesh's bones by (skeleton, bone number), and each influence's bone among them.
    bool LinkBones(Mesh& mesh);
    // The meshes flares can hide behind, into the scene's occlusion octree.
    void BuildOcclusionOctree();
    // The screen-sized and half-sized render targets and the depth surface they share.
    bool CreateOffscreenTargets();

private:
    // Everything parse does but the assembly.
    bool ReadChunks(const uint8_t* bytes, size_t size, const std::string& base, const QpkArchive* sourceArchive);
    bool ReadChunk(uint32_t tag, ZcbReader& reader);
    // One reader per chunk kind, each in the file of its family: zcb_scene.cpp (MAIN),
    // zcb_meshes.cpp (MESH), zcb_materials.cpp (TEXM, MATL), zcb_objects.cpp (CAMS, LITE,
    // SHAP, HELP), zcb_animation.cpp (MOVE, CTRL). Each consumes its whole chunk.
    bool ReadMain(ZcbReader& reader);
    bool ReadMeshes(ZcbReader& reader);
    bool ReadTextures(ZcbReader& reader);
    bool ReadMaterials(ZcbReader& reader);
    bool ReadCameras(ZcbReader& reader);
    bool ReadLights(ZcbReader& reader);
    bool ReadShapes(ZcbReader& reader);
    bool ReadHelpers(ZcbReader& reader);
    bool ReadMotion(ZcbReader& reader);
    bool ReadControllers(ZcbReader& reader);
};

}  // namespace ombrel
