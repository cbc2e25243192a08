#pragma once
// The film's scene as records for the ZCB writer: meshes from shapes, materials, raw-pixel
// textures, cameras, lights, the pond's mirror, particle helpers, the cat's motion and every
// sampled controller. Ids are handed out in order, so the same calls give the same file.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "scene/load/animation_records.h"
#include "scene/load/material_records.h"
#include "scene/load/mesh_record.h"
#include "scene/load/object_records.h"
#include "scene/load/zcb_scene_records.h"
#include "scene/load/zcb_writer.h"
#include "scene/material.h"
#include "scene/transform_sample.h"
#include "shapes.h"
#include "textures.h"

namespace ombrel::film {

// Scene time: 25 frames a second, the whole film long (a little over its 247 s).
constexpr uint32_t kFrameRate = 25;
constexpr uint32_t kLastFrame = 6200;
inline float Frames(float seconds) { return seconds * float(kFrameRate); }

struct Part {
    Shape shape;
    uint32_t material = 0;
};

struct SurfaceLook {
    Vector3 diffuse{0.8f, 0.8f, 0.8f};
    Vector3 ambient{-1, -1, -1};  // negative: same as the diffuse colour
    Vector3 specular{0, 0, 0};
    float gloss = 0.3f;  // × 32: the specular power
    float specularLevel = 0.0f;
    float selfIllumination = 0.0f;
    float alpha = 1.0f;
    BlendMode blendMode = BlendMode::MixByAlpha;
    uint32_t texture = 0;
    uint32_t sphereTexture = 0;
    uint32_t detail = 0;
    float reflectivity = 0.0f;  // cube reflection
    int shells = 0;
    float shellLength = 0.0f;
};

class SceneBuilder {
public:
    SceneBuilder();

    int32_t NextId() { return nextId_++; }

    uint32_t AddTexture(const std::string& name, const Image& image);
    uint32_t AddMaterial(const std::string& name, const SurfaceLook& look);
    uint32_t MaterialId(const std::string& name) const;  // 0 when there is none
    int32_t FindObjectId(const std::string& name) const;  // meshes and dummies; 0 when there is none

    // A mesh of one or more material groups (at most 65 535 vertices), placed by `transform`.
    zcb::MeshRecord& AddMesh(const std::string& name, const std::vector<Part>& parts, bool castsShadow,
                             const TransformSample& transform = {}, int32_t parentId = 0);
    zcb::MeshRecord& AddSkyBox(const Shape& shape, uint32_t material);
    zcb::MeshRecord& AddDummy(const std::string& name, const TransformSample& transform = {}, int32_t parentId = 0);
    zcb::MeshRecord& AddBone(const std::string& name, int32_t skeleton, uint32_t number, int32_t parentId,
                             const Vector3& position);

    zcb::CameraRecord& AddCamera(const std::string& name, float fovDegrees, const std::string& properties,
                                 int32_t targetId);
    zcb::LightRecord& AddLight(const std::string& name, const Vector3& position, const Vector3& color,
                               float multiplier, bool shadowing, float range, bool flare);
    zcb::ShapeRecord& AddMirror(const std::string& name, const TransformSample& transform, float halfWidth,
                                float halfHeight);
    zcb::HelperRecord& AddParticles(const std::string& name, const Vector3& position, const std::string& material,
                                    int capacity, float startSeconds, float endSeconds, const std::string& script);

    // Sampled controllers over the whole scene; `spacing` frames between samples.
    void TransformTrack(int32_t objectId, uint32_t spacing, const std::function<TransformSample(float)>& at);
    void FloatTrack(const std::string& field, int32_t objectId, uint32_t spacing,
                    const std::function<float(float)>& at);
    void ColorTrack(int32_t objectId, uint32_t spacing, const std::function<Vector3(float)>& at);
    // Rows of `positionCount` positions (the mesh's source vertices) at `spacing`.
    void MorphTrack(int32_t meshId, uint32_t positionCount, uint32_t spacing,
                    const std::function<std::vector<Vector3>(float)>& at);
    void Motion(zcb::MotionChunk chunk) { records_.motions.push_back(std::move(chunk)); }

    zcb::MainRecord main;
    ZcbWriter Write() const;

    size_t TriangleCount() const;
    std::vector<std::string> CameraNames() const;
    std::vector<std::pair<std::string, size_t>> MeshTriangles() const;

private:
    int32_t nextId_ = 1;
    uint32_t nextTextureId_ = 1;
    zcb::SceneRecords records_;
};

// The number of samples that puts samples `spacing` frames apart over the scene, with one more
// at the end (tracks hold at their second-last sample).
uint32_t SampleCount(uint32_t spacing);

}  // namespace ombrel::film
