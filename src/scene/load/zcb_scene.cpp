/*
 * Turns a ZCB image into scene objects. load fetches the bytes and parse takes them from the
 * caller; both go through ReadChunks, which checks the header and hands each chunk to the reader
 * for its tag, and then through Assemble. One ZcbReader is shared by all chunks, so each reader
 * must stop exactly where the next tag begins. ReadMain stores the counts that later chunks loop
 * by, so MAIN has to come before the chunks it counts. ReadObjectRecord reads the part that placed
 * objects have in common.
 */
#include "scene/load/zcb_scene.h"

#include "archive/assets.h"
#include "archive/buffer.h"
#include "archive/qpk_archive.h"

namespace ombrel {

namespace {

using ChunkReader = bool (*)(ZcbScene&, ZcbReader&);

// Pairs a chunk tag with a plain function pointer, which the captureless lambdas in ReadChunk
// convert to.
struct ChunkKind {
    uint32_t tag;
    ChunkReader read;
};

}  // namespace

// "scenes/port/main.zcb" gives "scenes/port/". The separator is kept so that a file name can be
// appended directly.
std::string ZcbScene::BaseDirectoryOf(const std::string& name) {
    const size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

bool ZcbScene::load(const std::string& name, const QpkArchive* sourceArchive) {
    fileName = name;
    const std::string base = BaseDirectoryOf(name);
    {
        Buffer file;
        if (sourceArchive) {
            file = sourceArchive->Fetch(name);
            if (!file) {
                SetError("File " + name + " not found from QPK");
                return false;
            }
        } else {
            DiskRead status = DiskRead::CannotOpen;
            file = ReadFileFromDisk(name.c_str(), &status);
            // Tested before the empty buffer so that a file cut short while reading gets its own
            // message and not "not found".
            if (status == DiskRead::ShortRead) {
                SetError("Unable to read all data from " + name);
                return false;
            }
            if (!file) {
                SetError("File " + name + " not found from disk");
                return false;
            }
        }
        if (!ReadChunks(file.data(), file.size(), base, sourceArchive)) return false;
    }
    // The file is gone before the device buffers are made: the two never need to be held at once.
    return Assemble();
}

bool ZcbScene::parse(const uint8_t* bytes, size_t size, const std::string& base, const QpkArchive* sourceArchive) {
    // Assembly runs only when every chunk was read, as it resolves references between them.
    return ReadChunks(bytes, size, base, sourceArchive) && Assemble();
}

bool ZcbScene::ReadChunks(const uint8_t* bytes, size_t size, const std::string& base, const QpkArchive* sourceArchive) {
    // Both are set before the first chunk, because textures are found through them.
    baseDirectory = base;
    archive = sourceArchive;
    ZcbReader reader(bytes, size);
    uint32_t headerTag = 0;
    uint32_t fileType = 0;
    // A file too short for both header words counts as one without a header.
    if (size < 8 || !reader.U32(headerTag) || headerTag != zcb::kHeaderTag) {
        SetError("Invalid ZCB header tag");
        return false;
    }
    if (!reader.U32(fileType) || fileType != zcb::kFileType) {
        SetError("Invalid ZCB file type tag");
        return false;
    }
    while (!reader.AtEnd()) {
        // Taken before the tag is read, so a message gives the offset of the tag and not of the
        // data after it.
        const size_t chunkStart = reader.position();
        uint32_t tag = 0;
        if (!reader.U32(tag)) {
            SetError("Chunk tag at offset " + std::to_string(chunkStart) + " runs past the end of the file");
            return false;
        }
        if (!ReadChunk(tag, reader)) {
            // The readers leave the overrun to be reported here, in one wording for every kind.
            if (reader.overrun())
                SetError("Chunk " + zcb::TagText(tag) + " at offset " + std::to_string(chunkStart) +
                         " runs past the end of the file");
            return false;
        }
    }
    return true;
}

bool ZcbScene::ReadChunk(uint32_t tag, ZcbReader& reader) {
    // The lambdas stand inside a member function, which is what lets them call the private
    // readers.
    static constexpr ChunkKind kKinds[] = {
        {zcb::kMainTag, [](ZcbScene& scene, ZcbReader& r) { return scene.ReadMain(r); }},
        {zcb::kMeshTag, [](ZcbScene& scene, ZcbReader& r) { return scene.ReadMeshes(r); }},
        {zcb::kCamerasTag, [](ZcbScene& scene, ZcbReader& r) { return scene.ReadCameras(r); }},
        {zcb::kLightsTag, [](ZcbScene& scene, ZcbReader& r) { return scene.ReadLights(r); }},
        {zcb::kShapesTag, [](ZcbScene& scene, ZcbReader& r) { return scene.ReadShapes(r); }},
        {zcb::kHelpersTag, [](ZcbScene& scene, ZcbReader& r) { return scene.ReadHelpers(r); }},
        {zcb::kTexturesTag, [](ZcbScene& scene, ZcbReader& r) { return scene.ReadTextures(r); }},
        {zcb::kMaterialsTag, [](ZcbScene& scene, ZcbReader& r) { return scene.ReadMaterials(r); }},
        {zcb::kControllersTag, [](ZcbScene& scene, ZcbReader& r) { return scene.ReadControllers(r); }},
        {zcb::kMoveTag, [](ZcbScene& scene, ZcbReader& r) { return scene.ReadMotion(r); }},
    };
    for (const ChunkKind& kind : kKinds)
        if (kind.tag == tag) return kind.read(*this, reader);
    // An unknown tag has to end the load: without a chunk length there is no way to tell where the
    // next chunk starts.
    SetError("Unidentified parse error");
    return false;
}

bool ZcbScene::ReadMain(ZcbReader& r) {
    uint32_t version = 0;
    if (!r.U32(version)) return false;
    if (version != zcb::kMainVersion) {
        SetError("Invalid main chunk");
        return false;
    }
    // Read into locals first so a MAIN cut short leaves the values of the one before it.
    uint32_t first = 0, last = 0, rate = 0;
    // The first three floats become firstColor and the last three ambientColor; the file holds no
    // alpha, so both get 1.
    float colors[6] = {};
    std::string text;
    zcb::RecordCounts c;
    const bool ok = r.U32(first) && r.U32(last) && r.U32(rate) && r.Skip(4) && r.F32s(colors, 6) && r.String(text) &&
                    r.U32(c.meshesA) && r.U32(c.meshesB) && r.U32(c.cameras) && r.U32(c.lights) && r.U32(c.shapes) &&
                    r.U32(c.helpers) && r.U32(c.controllers) && r.U32(c.materials) && r.U32(c.textures) && r.Skip(8);
    if (!ok) return false;
    firstFrame = first;
    lastFrame = last;
    frameRate = rate;
    firstColor = {colors[0], colors[1], colors[2], 1.0f};
    ambientColor = {colors[3], colors[4], colors[5], 1.0f};
    comment = std::move(text);
    // The counts are replaced as a whole, so a second MAIN governs the chunks after it and leaves
    // the objects already read alone.
    counts = c;
    return true;
}

bool ZcbScene::ReadObjectRecord(ZcbReader& r, SceneObject& object) {
    TransformSample& t = object.transform;
    // The object is filled in place, so a record that ends early leaves it partly written; the
    // readers in zcb_objects.cpp then drop it before it reaches a list.
    const bool ok = r.String(object.name) && r.I32(object.id) && r.I32(object.parentId) && r.I32(object.targetId) &&
                    r.Skip(1) && r.F32(t.position.x) && r.F32(t.position.y) && r.F32(t.position.z) &&
                    r.F32(t.rotation.x) && r.F32(t.rotation.y) && r.F32(t.rotation.z) && r.F32(t.rotation.w) &&
                    r.F32(t.scale.x) && r.F32(t.scale.y) && r.F32(t.scale.z);
    if (!ok) return false;
    // Needs the complete transform, so it comes after the check; the properties text and the pivot
    // that follow play no part in it.
    object.localMatrix = LocalMatrixFromSample(t);
    return r.Skip(4 + 2) && r.String(object.userProperties) && r.F32s(object.pivot, 7);
}

}  // namespace ombrel
