#pragma once
// Small scenes for drawing tests and benchmarks, written through the ZCB writer: boxes,
// spheres and planes with outward faces, flat-coloured and textured materials, cameras, lights,
// mirrors and particle helpers. The MAIN record's counts follow from what was added.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "math/quaternion.h"
#include "math/vector.h"
#include "scene/load/animation_records.h"
#include "scene/load/material_records.h"
#include "scene/load/mesh_record.h"
#include "scene/load/object_records.h"
#include "scene/load/zcb_scene_records.h"
#include "scene/load/zcb_writer.h"

namespace ombrel::test {

class SceneKit {
public:
    SceneKit();

    // Every id handed out is unique across the kinds, as object ids must be.
    int32_t NextId() { return nextId_++; }

    static zcb::ObjectRecord Object(const std::string& name, int32_t id, const Vector3& position,
                                    const std::string& properties = "");

    // Meshes; each returns its record, already added, for further changes.
    zcb::MeshRecord& Box(const std::string& name, const Vector3& position, const Vector3& halfSize, uint32_t materialId,
                         bool castsShadow = false);
    zcb::MeshRecord& Sphere(const std::string& name, const Vector3& position, float radius, uint32_t materialId,
                            int rings = 16, int segments = 24, bool castsShadow = false);
    // A square in the xz plane facing +y.
    zcb::MeshRecord& Ground(const std::string& name, const Vector3& position, float halfSize, uint32_t materialId,
                            int cells = 1);
    // Faces inwards, for the mesh named "SkyBox".
    zcb::MeshRecord& SkyBox(float halfSize, uint32_t materialId);
    zcb::MeshRecord& Dummy(const std::string& name, const Vector3& position);
    // A hidden bone of skeleton `skeleton`, moved by the motion of that skeleton.
    zcb::MeshRecord& Bone(const std::string& name, uint32_t skeleton, uint32_t number, const Vector3& position);
    // Makes `mesh` follow bone `number` of `skeleton` rigidly: every vertex one influence,
    // its offset its position.
    static void SkinToBone(zcb::MeshRecord& mesh, uint32_t skeleton, uint32_t number);

    // A material lit only by the ambient colour, showing `color` under white ambient light.
    zcb::MaterialRecord& FlatMaterial(const std::string& name, const Vector3& color);
    // Diffuse `color` with a matching ambient, no specular.
    zcb::MaterialRecord& LitMaterial(const std::string& name, const Vector3& color, const Vector3& ambient = {});
    zcb::TextureRecord& RawTexture(const std::string& name, uint32_t width, uint32_t height,
                                   const std::vector<uint8_t>& rgba);

    // Looks at `target` (through a dummy object placed there).
    zcb::CameraRecord& Camera(const std::string& name, const Vector3& position, const Vector3& target,
                              float fieldOfViewDegrees = 60.0f, const std::string& properties = "");
    zcb::LightRecord& PointLight(const std::string& name, const Vector3& position, const Vector3& color,
                                 bool shadowing = false, float range = 1000.0f, const std::string& properties = "");
    // A mirror facing its local −z; rotated by `rotation`.
    zcb::ShapeRecord& Mirror(const std::string& name, const Vector3& position, float halfWidth, float halfHeight,
                             const Quaternion& rotation = {0, 0, 0, 1});
    zcb::HelperRecord& Particles(const std::string& name, const Vector3& position, const std::string& material,
                                 int capacity, int startFrame, int endFrame, const std::string& script);
    zcb::ControllerRecord& Controller(zcb::ControllerRecord record);
    void Motion(zcb::MotionChunk chunk) { records_.motions.push_back(std::move(chunk)); }

    zcb::MainRecord main;
    ZcbWriter Write() const;
    std::vector<uint8_t> Bytes() const { return Write().bytes(); }

private:
    zcb::MeshRecord& AddMesh(const std::string& name, const Vector3& position, const std::vector<Vector3>& positions,
                             const std::vector<Vector3>& normals, const std::vector<std::array<float, 2>>& uvs,
                             std::vector<std::array<uint16_t, 3>> triangles, uint32_t materialId, bool castsShadow);

    int32_t nextId_ = 1;
    uint32_t nextMaterialId_ = 1;
    uint32_t nextTextureId_ = 1;
    zcb::SceneRecords records_;
};

// A scene shaped like the film's for benchmarks and for looking at: about 100 000 triangles in
// 150 meshes, two shadowing lights over 20 casters, a mirror, a cube-mapped ball, flares, depth
// of field and four particle systems of 2 000 particles. `triangles` receives the count.
SceneKit FilmShapedScene(int& triangles);

}  // namespace ombrel::test
