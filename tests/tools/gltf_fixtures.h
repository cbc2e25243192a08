#pragma once
// Small glTF 2.0 models built in code for the importer's tests, written as JSON with embedded
// buffers or as GLB, and the glTF side of their expected values: nodes, skins and morph targets
// evaluated at a time the way the glTF format defines them, in its own right-handed,
// column-vector space. Nothing here knows the engine's conventions.

#include <tiny_gltf.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ombrel::test {

using Vec3d = std::array<double, 3>;
using Quatd = std::array<double, 4>;  // x, y, z, w

// Column vectors, m[row][column]: p' = M × p, translation in the last column.
struct Mat4d {
    double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

Mat4d operator*(const Mat4d& a, const Mat4d& b);
Mat4d Compose(const Vec3d& translation, const Quatd& rotation, const Vec3d& scale);
// Of an affine matrix.
Mat4d InverseAffine(const Mat4d& a);
Vec3d TransformPoint(const Mat4d& a, const Vec3d& p);
Vec3d TransformDirection(const Mat4d& a, const Vec3d& d);
Quatd AxisAngle(const Vec3d& axis, double radians);

class GltfModel {
public:
    // Version 2.0, one buffer, one scene (the default) with no nodes yet.
    GltfModel();

    // An accessor of floats, `components` per element (1, 3, 4 or 16), with its min and max.
    int Floats(const std::vector<float>& values, int components);
    int Points(const std::vector<Vec3d>& points);
    int Indices(const std::vector<uint16_t>& indices);
    // JOINTS_0: four unsigned shorts per vertex.
    int Joints(const std::vector<std::array<uint16_t, 4>>& joints);
    // Bytes in a view of their own, such as an encoded image.
    int View(const std::vector<uint8_t>& bytes);

    // A node under `parent` (-1: a root of the scene).
    int Node(const std::string& name, int parent = -1, const Vec3d& translation = {0, 0, 0},
             const Quatd& rotation = {0, 0, 0, 1}, const Vec3d& scale = {1, 1, 1});
    // A mesh of one indexed triangle primitive; `normals` and `uvs` may be empty.
    int TriangleMesh(const std::string& name, const std::vector<Vec3d>& positions, const std::vector<Vec3d>& normals,
                     const std::vector<std::array<float, 2>>& uvs, const std::vector<uint16_t>& indices,
                     int material = -1);
    int Material(const std::string& name, const std::array<double, 4>& baseColor);
    // `path` is "translation", "rotation", "scale" or "weights"; `values` as the sampler's
    // output (three per key for CUBICSPLINE: in-tangent, value, out-tangent).
    void Channel(int node, const std::string& path, const std::string& interpolation, const std::vector<float>& times,
                 const std::vector<float>& values);

    std::string Json() const;
    std::vector<uint8_t> Glb() const;
    // Json() or Glb() into a file; false when it cannot be written.
    bool Save(const std::string& path, bool binary) const;

    // Values as the accessor holds them, one after the other (normalised integers left raw).
    std::vector<double> Read(int accessor) const;

    // The node's local and world matrices at `seconds`, its animation channels applied.
    Mat4d Local(int node, double seconds) const;
    Mat4d World(int node, double seconds) const;
    // The morph weights of the mesh of `node` at `seconds`.
    std::vector<double> Weights(int node, double seconds) const;
    // Where each vertex of the first primitive of the mesh of `node` is in world space at
    // `seconds`: skinned by the node's skin, or morphed and placed by the node's world matrix.
    std::vector<Vec3d> WorldVertices(int node, double seconds) const;

    tinygltf::Model model;

private:
    std::string Write(bool binary) const;
    int Accessor(const std::vector<uint8_t>& bytes, int componentType, int type, size_t count, int target);
    // The sampler's output at `seconds` for a channel of `path`, `width` values per key.
    std::vector<double> Sample(const tinygltf::AnimationSampler& sampler, const std::string& path, size_t width,
                               double seconds) const;
    int Parent(int node) const;
};

// The six scenes the importer's tests import. Node names are those the tests look up.
namespace fixtures {
// "Tri" at (1, 2, 3) holding one triangle facing +z, material "Blue" (base colour
// (0.2, 0.4, 0.8), metallic 0.25, roughness 0.5).
GltfModel Triangle();
// "Pivot" (translated, rotated, non-uniformly scaled) over "Cube" (placed by a matrix) holding a cube with a
// `textureRgba` solid-colour PNG texture in a buffer view, self-illuminated so that it shows
// its texture's colour; camera "View" and a directional light "Sun" look at it along −z.
GltfModel TexturedCube(const std::array<uint8_t, 4>& textureRgba);
// Joints "Root" and "Tip" over a strip of quads "Strip" along y; the tip turns over one second.
GltfModel SkinnedStrip();
// "Quad" with one position morph target, its weight animated LINEAR over one second.
GltfModel MorphingQuad();
// "Eye" with a perspective camera, moved on a cubic spline over two seconds and turned in two
// steps at 0.5 and 1 seconds.
GltfModel AnimatedCamera();
// "Bulb" (point), "Spot" (spot) and "Sun" (directional) through KHR_lights_punctual.
GltfModel ThreeLights();
}  // namespace fixtures

}  // namespace ombrel::test
