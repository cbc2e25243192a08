#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "scene/load/animation_records.h"
#include "scene/load/zcb_scene.h"
#include "scene/load/zcb_writer.h"

namespace ombrel {

namespace {

// The field-of-view samples are stored in degrees; this is the factor the film was made with,
// one bit away from the nearest float to π/180.
constexpr float kDegreesToRadians = 0.0174532942f;
static_assert(std::bit_cast<uint32_t>(kDegreesToRadians) == 0x3C8EFA36);

constexpr size_t kMotionSampleBytes = 7 * sizeof(float);
constexpr size_t kTransformSampleBytes = 10 * sizeof(float);
constexpr size_t kPositionBytes = 3 * sizeof(float);
constexpr uint64_t kMaxVerticesPerPosition = 64;

// A count is checked against the bytes left before anything is sized by it, so a damaged
// count cannot ask for more memory than the file could fill. Falling short is a read past
// the end, which parse reports.
bool FileHolds(ZcbReader& r, uint32_t count, uint64_t bytesEach) {
    if (bytesEach == 0 || count <= r.remaining() / bytesEach) return true;
    return r.Skip(r.remaining() + 1);
}

// Tracks count in int32; a count beyond that could only come with a file of many gigabytes.
int32_t TrackCount(uint32_t count) {
    return static_cast<int32_t>(std::min<uint32_t>(count, std::numeric_limits<int32_t>::max()));
}

bool Refuse(ZcbScene& scene, std::string text) {
    scene.SetError(std::move(text));
    return false;
}

// The samples of a controller lie `spacing` frames apart from the first frame, whatever the
// track's own step; the time is accumulated as the files were written.
struct SampleClock {
    float time;
    float spacing;
    float Next() {
        const float now = time;
        time += spacing;
        return now;
    }
};

bool ReadScalar(ZcbScene& scene, ZcbReader& r, SceneObject& object, const std::string& field) {
    std::unique_ptr<FloatTrack>* destination = nullptr;
    float factor = 1.0f;
    if (field == "Intensity") {
        auto* light = dynamic_cast<Light*>(&object);
        if (!light) return Refuse(scene, "Controller for " + field + ": object " + object.name + " is not a light");
        destination = &light->intensityTrack;
    } else if (field == "VISTRACK") {
        destination = &object.visibilityTrack;
    } else if (field == "FOVTRACK" || field == "NearEnvRange" || field == "FarEnvRange") {
        auto* camera = dynamic_cast<Camera*>(&object);
        if (!camera) return Refuse(scene, "Controller for " + field + ": object " + object.name + " is not a camera");
        if (field == "FOVTRACK") {
            destination = &camera->fovTrack;
            factor = kDegreesToRadians;
        } else {
            destination = field == "NearEnvRange" ? &camera->nearEnvTrack : &camera->farEnvTrack;
        }
    } else {
        return Refuse(scene, "Unknown controlled field: " + field);
    }

    uint32_t count = 0, spacing = 0;
    if (!r.U32(count) || !r.U32(spacing) || !FileHolds(r, count, sizeof(float))) return false;
    auto track = std::make_unique<FloatTrack>(float(scene.firstFrame), float(scene.lastFrame), TrackCount(count));
    SampleClock clock{float(scene.firstFrame), float(spacing)};
    for (uint32_t k = 0; k < count; ++k) {
        float value = 0.0f;
        if (!r.F32(value)) return false;
        track->SetSample(clock.Next(), value * factor);
    }
    *destination = std::move(track);
    return true;
}

bool ReadColor(ZcbScene& scene, ZcbReader& r, SceneObject& object) {
    auto* light = dynamic_cast<Light*>(&object);
    if (!light) return Refuse(scene, "Colour controller: object " + object.name + " is not a light");
    uint32_t count = 0, spacing = 0;
    if (!r.U32(count) || !r.U32(spacing) || !FileHolds(r, count, kPositionBytes)) return false;
    auto track = std::make_unique<VectorTrack>(3, float(scene.firstFrame), float(scene.lastFrame), TrackCount(count));
    SampleClock clock{float(scene.firstFrame), float(spacing)};
    for (uint32_t k = 0; k < count; ++k) {
        float rgb[3];
        if (!r.F32s(rgb, 3)) return false;
        track->SetSample(clock.Next(), rgb);
    }
    light->colorTrack = std::move(track);
    return true;
}

TransformSample SampleFrom(const float (&f)[10]) {
    return {{f[0], f[1], f[2]}, {f[3], f[4], f[5], f[6]}, {f[7], f[8], f[9]}};
}

bool ReadTransform(ZcbScene& scene, ZcbReader& r, SceneObject& object) {
    uint32_t count = 0, spacing = 0;
    if (!r.U32(count) || !r.U32(spacing) || !FileHolds(r, count, kTransformSampleBytes)) return false;
    auto track = std::make_unique<TransformTrack>(float(scene.firstFrame), float(scene.lastFrame), TrackCount(count));
    SampleClock clock{float(scene.firstFrame), float(spacing)};
    for (uint32_t k = 0; k < count; ++k) {
        float f[10];
        if (!r.F32s(f, 10)) return false;
        track->SetSample(clock.Next(), SampleFrom(f));
    }
    object.transformTrack = std::move(track);
    return true;
}

bool ReadMorph(ZcbScene& scene, ZcbReader& r, SceneObject& object) {
    auto* mesh = dynamic_cast<Mesh*>(&object);
    if (!mesh) return Refuse(scene, "Morph controller: object " + object.name + " is not a mesh");
    // A mirror draws its own fixed quad, so morphed positions would never be seen.
    if (dynamic_cast<Mirror*>(mesh))
        return Refuse(scene, "Morph controller: object " + object.name + " is a mirror, which cannot morph");
    const size_t vertexCount = mesh->vertexCount;
    if (mesh->vertexSource.size() < vertexCount)
        return Refuse(scene, "Morph controller for " + object.name + ": the mesh has " +
                                 std::to_string(mesh->vertexSource.size()) + " source vertex numbers for " +
                                 std::to_string(vertexCount) + " vertices");

    uint32_t positionCount = 0, count = 0, spacing = 0;
    if (!r.U32(positionCount) || !r.U32(count) || !r.U32(spacing)) return false;
    if (vertexCount > 0) {
        const uint32_t largest = *std::max_element(mesh->vertexSource.begin(),
                                                   mesh->vertexSource.begin() + static_cast<ptrdiff_t>(vertexCount));
        if (positionCount <= largest)
            return Refuse(scene, "Morph controller for " + object.name + ": " + std::to_string(positionCount) +
                                     " positions per sample do not reach source vertex " + std::to_string(largest));
    }
    // The track keeps a row of every vertex per sample, so a row of few positions spread over
    // many vertices costs more memory than the file holds; seams split a position over a few
    // vertices, never over dozens.
    if (vertexCount > uint64_t(positionCount) * kMaxVerticesPerPosition)
        return Refuse(scene, "Morph controller for " + object.name + ": " + std::to_string(positionCount) +
                                 " positions per sample spread over " + std::to_string(vertexCount) + " vertices");
    if (!FileHolds(r, count, uint64_t(positionCount) * kPositionBytes)) return false;

    auto track = std::make_unique<MorphTrack>(float(scene.firstFrame), float(scene.lastFrame), TrackCount(count),
                                              static_cast<int32_t>(vertexCount));
    // The source table is sized by P only once samples are known to follow. Without source
    // positions every row is empty (the check above leaves no vertices then), and there is
    // nothing to read however many samples the record claims.
    if (positionCount > 0 && count > 0) {
        std::vector<Vector3> source(positionCount);
        std::vector<Vector3> row(vertexCount);
        SampleClock clock{float(scene.firstFrame), float(spacing)};
        for (uint32_t k = 0; k < count; ++k) {
            for (Vector3& p : source)
                if (!r.F32(p.x) || !r.F32(p.y) || !r.F32(p.z)) return false;
            for (size_t v = 0; v < vertexCount; ++v) row[v] = source[mesh->vertexSource[v]];
            track->SetSample(clock.Next(), row.data());
        }
    }
    mesh->morphTrack = std::move(track);
    mesh->morphed = true;
    // Morphed vertices leave the loaded bounds; the margin is what the film was made with.
    mesh->boundRadius *= 1.5f;
    return true;
}

bool ReadController(ZcbScene& scene, ZcbReader& r) {
    std::string field;
    int32_t objectId = 0;
    if (!r.String(field) || !r.Skip(4) || !r.I32(objectId)) return false;
    SceneObject* object = scene.FindObjectById(objectId);
    if (!object) return Refuse(scene, "Unable to find frame");

    uint32_t kind = 0, mode = 0;
    if (!r.Skip(4) || !r.U32(kind) || !r.U32(mode)) return false;
    if (mode != zcb::kSamplesMode) return Refuse(scene, "Only samples mode is supported for anim controller.");
    switch (kind) {
        case zcb::kScalarController:
            return ReadScalar(scene, r, *object, field);
        case zcb::kColorController:
            return ReadColor(scene, r, *object);
        case zcb::kTransformController:
            return ReadTransform(scene, r, *object);
        case zcb::kMorphController:
            return ReadMorph(scene, r, *object);
        default:
            return Refuse(scene, "Unknown anim controller type");
    }
}

}  // namespace

bool ZcbScene::ReadMotion(ZcbReader& r) {
    uint32_t version = 0;
    if (!r.U32(version)) return false;
    if (version != zcb::kMotionVersion) return Refuse(*this, "Invalid motion chunk");
    int32_t skeletonId = 0;
    uint32_t boneCount = 0;
    std::string ignored;
    if (!r.I32(skeletonId) || !r.U32(boneCount) || !r.Skip(4 + 2) || !r.String(ignored) || !r.String(ignored))
        return false;

    const float first = float(firstFrame);
    const float last = float(lastFrame);
    for (uint32_t b = 0; b < boneCount; ++b) {
        int32_t number = 0;
        if (!r.I32(number)) return false;
        RenderableObject* bone = FindBone(skeletonId, number);
        if (!bone) return Refuse(*this, "Unable to find bone");
        uint32_t count = 0;
        if (!r.U32(count) || !FileHolds(r, count, kMotionSampleBytes)) return false;

        auto track = std::make_unique<TransformTrack>(first, last, TrackCount(count));
        SampleClock clock{first, (last - first) / float(count)};
        for (uint32_t k = 0; k < count; ++k) {
            float f[7];
            if (!r.F32s(f, 7)) return false;
            // Bones are not scaled by their motion.
            track->SetSample(clock.Next(), {{f[0], f[1], f[2]}, {f[3], f[4], f[5], f[6]}, {1.0f, 1.0f, 1.0f}});
        }
        bone->transformTrack = std::move(track);
    }
    return true;
}

bool ZcbScene::ReadControllers(ZcbReader& r) {
    uint32_t version = 0;
    if (!r.U32(version)) return false;
    if (version != zcb::kControllersVersion) return Refuse(*this, "Invalid anim chunk");
    for (uint32_t i = 0; i < counts.controllers; ++i)
        if (!ReadController(*this, r)) return false;
    return true;
}

ZcbWriter& ZcbWriter::Motion(const zcb::MotionChunk& chunk, uint32_t version) {
    U32(zcb::kMoveTag).U32(version).U32(uint32_t(chunk.skeletonId)).U32(uint32_t(chunk.bones.size()));
    U32(chunk.unusedWord).U16(chunk.unusedShort).String(chunk.unusedText[0]).String(chunk.unusedText[1]);
    for (const zcb::MotionBone& bone : chunk.bones) {
        U32(bone.number).U32(bone.sampleCount.value_or(uint32_t(bone.samples.size())));
        for (const auto& sample : bone.samples)
            for (float f : sample) F32(f);
    }
    return *this;
}

ZcbWriter& ZcbWriter::Controllers(const std::vector<zcb::ControllerRecord>& records, uint32_t version) {
    U32(zcb::kControllersTag).U32(version);
    for (const zcb::ControllerRecord& c : records) {
        String(c.field).U32(c.unusedA).U32(uint32_t(c.objectId)).U32(c.unusedB).U32(c.kind).U32(c.mode);
        if (c.kind == zcb::kMorphController) U32(c.positionCount);
        const size_t perSample = c.FloatsPerSample();
        const size_t count = perSample == 0 ? 0 : c.values.size() / perSample;
        U32(c.sampleCount.value_or(uint32_t(count))).U32(c.spacing);
        for (float f : c.values) F32(f);
    }
    return *this;
}

}  // namespace ombrel
