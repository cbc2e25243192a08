#pragma once
// A glTF 2.0 model put together in memory through tinygltf: every accessor lands in the one
// buffer, so the model writes as one .gltf file with its data embedded, or as one GLB. Used by
// the example scene's generator and by the import benchmark.

#include <tiny_gltf.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "math/quaternion.h"
#include "math/vector.h"
#include "shapes.h"
#include "textures.h"

namespace ombrel::gltf_example {

struct NodeTransform {
    Vector3 translation{0, 0, 0};
    Quaternion rotation{0, 0, 0, 1};
    Vector3 scale{1, 1, 1};
};

// Up to four joints per vertex with their weights, for a skinned mesh.
struct Skinning {
    std::vector<std::array<uint16_t, 4>> joints;
    std::vector<std::array<float, 4>> weights;
};

class ModelBuilder {
public:
    ModelBuilder();

    tinygltf::Model& model() { return model_; }

    /// `count` elements of `components` floats each (1, 2, 3, 4 or 16, by `type`); `bounds`
    /// adds min and max, which POSITION and animation inputs must carry.
    int AddFloats(const float* values, size_t count, int type, int target, bool bounds);
    /// Triangle indices, 16-bit when every index fits.
    int AddIndices(const std::vector<film::Triangle>& triangles);

    /// A mesh of one primitive: the shape's positions, normals and texture coordinates.
    int AddMesh(const std::string& name, const film::Shape& shape, int material, const Skinning* skinning = nullptr);
    /// A morph target for the mesh's primitive: a position offset for every vertex. The mesh
    /// starts at weight 0 for it.
    void AddMorphTarget(int mesh, const std::vector<Vector3>& offsets);
    /// The image as an embedded PNG and a texture sampling it with repeat wrapping.
    int AddTexture(const std::string& name, const film::Image& image);
    int AddMaterial(const std::string& name, const Vector4& baseColor, int texture, float metallic, float roughness);

    /// A node under `parent` (−1: a root of the scene).
    int AddNode(const std::string& name, int parent, const NodeTransform& transform = {});

    /// One channel of animation `animation` (created on first use): `path` is "translation",
    /// "rotation", "scale" or "weights"; `values` holds one element per time, flattened.
    void AddChannel(const std::string& animation, int node, const std::string& path, const std::vector<float>& times,
                    const std::vector<float>& values, const std::string& interpolation = "LINEAR");

    /// The model as glTF JSON with its buffer embedded (base64), or as GLB.
    std::string Write(bool binary);

private:
    int AddView(const void* bytes, size_t size, int target);

    tinygltf::Model model_;
};

// The rotation that turns −z, glTF's view direction, towards `forward`, keeping +y up.
Quaternion LookRotation(const Vector3& forward, const Vector3& up = {0, 1, 0});

// Every `factor` × `factor` block of texels averaged into one: the film's textures are made for
// a big archive, an example file wants them small.
film::Image Shrunk(const film::Image& image, uint32_t factor);

}  // namespace ombrel::gltf_example
