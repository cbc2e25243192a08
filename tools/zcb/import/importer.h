#pragma once
// The importer's working state, shared by the files that fill in one kind of record each.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "accessors.h"
#include "axes.h"
#include "gltf_import.h"

namespace tinygltf {
class Model;
class Light;
class Node;
class Value;
}  // namespace tinygltf

namespace ombrel::gltf {

// Reads files the glTF file names, from its own folder and below only.
struct FileSource {
    std::string baseDirectory;  // empty: no file is read
    bool Read(const std::string& uri, std::string& bytes, std::string& error) const;
};

// All joints of every skin form one skeleton with this id; object ids count from 1 and stay far
// below it.
constexpr int32_t kSkeletonId = 1000000000;

// One piece of a mesh as the engine takes it: at most 65 535 vertices and triangles.
struct MeshPiece {
    std::vector<uint32_t> sourceVertex;  // the merged mesh's vertex each piece vertex copies
    struct Group {
        uint32_t materialId = 0;
        std::vector<std::array<uint32_t, 3>> triangles;  // piece vertex numbers, glTF winding
        bool walls = false;  // closes a double-sided sheet's shadow volume; no vertex lists them
    };
    std::vector<Group> groups;
    int32_t objectId = 0;
    size_t recordIndex = 0;  // in records.meshes
};

// Triangles of one material as they go into pieces, merged-mesh vertex numbers.
struct TriangleGroup {
    uint32_t materialId = 0;
    bool doubleSided = false;
    bool walls = false;
    std::vector<std::array<uint32_t, 3>> triangles;
};

// A glTF mesh merged over its primitives, in glTF space.
struct MergedMesh {
    std::vector<Vec3d> positions;
    std::vector<Vec3d> normals;
    std::vector<std::array<float, 2>> uvs;
    std::vector<std::vector<std::pair<uint32_t, float>>> influences;  // skin joint index, weight
    std::vector<std::vector<Vec3d>> targets;                          // morph position deltas
    std::vector<MeshPiece> pieces;
};

// One animation channel, checked and read: key times in seconds and their values.
struct Channel {
    enum Path { kTranslation, kRotation, kScale, kWeights } path = kTranslation;
    enum Interpolation { kLinear, kStep, kCubic } interpolation = kLinear;
    int node = -1;
    size_t components = 3;
    std::vector<float> times;
    std::vector<float> values;  // per key `components` values; cubic: in-tangent, value, out-tangent

    // The channel's value at `seconds`; before the first key the first value, after the last
    // key the last one.
    void Evaluate(double seconds, float* out) const;
};

// Values of an extras object: `key` when it is there and of the right kind, else `fallback`.
bool Flag(const tinygltf::Value& object, const char* key);
double Number(const tinygltf::Value& object, const char* key, double fallback);

class Importer {
public:
    Importer(const tinygltf::Model& model, const ImportOptions& options, const FileSource& files, ImportedScene& out);
    bool Run(std::string& error);

    // import_scene.cpp
    bool CollectNodes();
    bool NodeTrs(int node, Trs& trs);
    bool PlaceNode(int node, int32_t parentId);
    bool ImportMesh(int node, int32_t parentId);
    void AddBackFaces(MergedMesh& merged, std::vector<TriangleGroup>& groups, bool castsShadow);
    bool ImportCamera(int node, int32_t parentId);
    void WarnOfCameraRoll(int node);
    bool ImportParticles(int node, int32_t parentId);
    int32_t AddDummy(const std::string& name, const TransformSample& transform, int32_t parentId);

    // import_lights.cpp
    Mat4 WorldAtStart(int node);  // glTF space, animation channels at 0 s applied
    void FindPointOfInterest();
    double Illuminance(int node, const tinygltf::Light& light);
    void PrepareLights();
    bool ImportLight(int node, int32_t parentId);
    // The multiplier the brightest light of a scene gets by default: lit surfaces keep their
    // colour, with room for ambient light and highlights before they turn white.
    static constexpr double kBrightestLight = 1.0;
    Vec3d pointOfInterest{0, 0, 0};
    double sceneRadius = 0;
    double exposure = 1;  // multiplier per lux

    // import_materials.cpp
    bool ImportMaterials();
    uint32_t MaterialFor(int material);
    uint32_t TextureFor(int texture, bool keepAlpha, const std::string& where);

    // import_animation.cpp
    bool FindAnimationLength();
    bool ImportAnimations();
    std::vector<float> MorphWeightsAt(int node, double seconds) const;
    std::vector<Channel> channels;

    void Warn(const std::string& what, const std::string& where = "");
    bool Fail(const std::string& why);
    std::string NodeName(int node) const;
    // The "ombrel" object of an extras value, or a null value.
    static const tinygltf::Value& OmbrelExtras(const tinygltf::Value& extras);

    const tinygltf::Model& model;
    ImportOptions options;
    const FileSource& files;
    ImportedScene& out;
    Axes axes;
    AccessorReader accessors;
    std::string error;

    std::vector<int> order;                  // nodes of the scene, parents first
    std::vector<int> parents;                // node index to its parent's (−1: a root)
    std::vector<int32_t> nodeObject;         // node index to its object id (0: not in the scene)
    std::map<int, uint32_t> boneNumber;      // joint node to bone number
    std::map<int, MergedMesh> nodeMeshes;    // node to its mesh as imported (for morph tracks)
    std::map<int, uint32_t> materialIds;     // glTF material to record id
    std::map<std::pair<int, bool>, uint32_t> textureIds;
    uint32_t defaultMaterial = 0;
    int32_t nextId = 1;
    uint32_t lastFrame = 1;
    std::set<std::string> warned;
};

}  // namespace ombrel::gltf
