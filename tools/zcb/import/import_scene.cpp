// Nodes to objects: a dummy or a bone per node, carrying its transform, with what the node
// holds (mesh pieces, camera, light, particle system) hanging under it.

#include <algorithm>
#include <cmath>
#include <tiny_gltf.h>

#include "importer.h"

namespace ombrel::gltf {

namespace {

// Drives the whole import and builds the object records. Run takes the stages in order: nodes are
// collected, animation channels parsed, materials made, lights prepared, nodes placed and
// animations sampled, and the first stage to return false ends it. CollectNodes leaves order with
// parents before children, so PlaceNode can be given a parent's id from nodeObject. PlaceNode
// makes a dummy or a bone and hands its id to the importers of what the node holds, while
// ImportMesh keeps its merged mesh in nodeMeshes for the animation stage.
constexpr size_t kMaxPieceVertices = 65535;
// A piece's face count is written as 16 bits, so ImportMesh starts a new piece at this limit.
constexpr size_t kMaxPieceTriangles = 65535;
constexpr double kRadiansToDegrees = 57.29577951308232;
// The engine draws a camera's vertical angle as this share of its stored field of view.
constexpr double kVerticalShare = 0.75;

// Stands for extras that are not there. It lives as long as the program, so OmbrelExtras can
// return a reference to it, and Number and Flag read it as empty.
const tinygltf::Value kNull;

Vec3d Sub(const Vec3d& a, const Vec3d& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

// A cross product of length 0, as from a triangle without area, gives the y axis, so the division
// is avoided and face normals stay usable.
Vec3d UnitCross(const Vec3d& a, const Vec3d& b) {
    const Vec3d c = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const double length = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    return length > 0 ? Vec3d{c[0] / length, c[1] / length, c[2] / length} : Vec3d{0, 1, 0};
}

}  // namespace

Importer::Importer(const tinygltf::Model& gltfModel, const ImportOptions& importOptions, const FileSource& fileSource,
                   ImportedScene& scene)
    : model(gltfModel), options(importOptions), files(fileSource), out(scene), accessors(gltfModel) {
    // Lengths that do not pass through axes, such as a camera's planes, are multiplied by
    // options.scale where they are used.
    axes.scale = options.scale;
}

// The place is part of what is compared, so a warning repeated for one node appears once, and the
// same warning for another node still appears.
void Importer::Warn(const std::string& what, const std::string& where) {
    const std::string line = where.empty() ? what : what + " (" + where + ")";
    if (warned.insert(line).second) out.warnings.push_back(line);
}

// Keeps the first message and ignores later ones, and returns false so that a caller can return
// the call itself. error is not cleared again, which lets functions that return an id report
// failure through it.
bool Importer::Fail(const std::string& why) {
    if (error.empty()) error = why;
    return false;
}

// The index must be valid. Node 7 without a name is called "node 7".
std::string Importer::NodeName(int node) const {
    const std::string& name = model.nodes[size_t(node)].name;
    return name.empty() ? "node " + std::to_string(node) : name;
}

// Blender writes its custom properties' true as 1.
bool Flag(const tinygltf::Value& object, const char* key) {
    // Missing keys and values of other types, strings included, count as false.
    if (!object.IsObject() || !object.Has(key)) return false;
    const tinygltf::Value& value = object.Get(key);
    return value.IsBool() ? value.Get<bool>() : value.IsNumber() && value.GetNumberAsDouble() != 0.0;
}

// The fallback covers a missing key, a value of another type and a number that is not finite, so
// callers need no checks of their own for those.
double Number(const tinygltf::Value& object, const char* key, double fallback) {
    if (!object.IsObject() || !object.Has(key) || !object.Get(key).IsNumber()) return fallback;
    const double value = object.Get(key).GetNumberAsDouble();
    return std::isfinite(value) ? value : fallback;
}

// Gives the ombrel object inside the extras or kNull, so the result can go straight into Number
// and Flag.
const tinygltf::Value& Importer::OmbrelExtras(const tinygltf::Value& extras) {
    if (extras.IsObject() && extras.Has("ombrel") && extras.Get("ombrel").IsObject()) return extras.Get("ombrel");
    return kNull;
}

bool Importer::Run(std::string& message) {
    const tinygltf::Value& sceneExtras =
        model.scenes.empty()
            ? kNull
            : OmbrelExtras(model.scenes[size_t(std::max(model.defaultScene, 0)) % model.scenes.size()].extras);
    // && starts a stage only after the one before succeeded, and later stages read what earlier
    // ones stored: lights need the channels for the first frame, meshes need the material ids, and
    // animation tracks need the placed objects.
    const bool ok = CollectNodes() && FindAnimationLength() && [&] {
        // A scene may run longer than its animations, for its particle systems.
        const double length = Number(sceneExtras, "length", 0.0) * options.framesPerSecond;
        if (length > 1e6) return Fail("the scene's length is more than a million frames");
        // The length can only extend the scene: 10 seconds at 30 frames a second asks for 300
        // frames and leaves a longer animation alone. It is settled before nodes are placed
        // because ImportParticles takes its default end from lastFrame.
        lastFrame = std::max(lastFrame, uint32_t(std::ceil(std::max(length, 0.0))));
        out.main.firstFrame = 0;
        out.main.lastFrame = lastFrame;
        out.main.frameRate = options.framesPerSecond;
        out.main.comment = "Imported from glTF";
        const double ambient = Number(sceneExtras, "ambient", 0.2);
        for (float& c : out.main.ambientColor) c = float(ambient);
        return true;
    }() && ImportMaterials() && [this] {
        // One exposure serves all the lights, so it must be known before the first ImportLight.
        PrepareLights();
        for (int node : order) {
            const int parent = parents[size_t(node)];
            // order puts parents first, so the parent's id is already there; 0 means no parent.
            if (!PlaceNode(node, parent < 0 ? 0 : nodeObject[size_t(parent)])) return false;
        }
        return true;
    }() && ImportAnimations();
    if (ok && out.records.cameras.empty()) Warn("the scene has no camera, so nothing of it can be seen");
    if (!ok) message = error.empty() ? "the file cannot be imported" : error;
    return ok;
}

// Fills parents, order and boneNumber, and sizes nodeObject. Child, root and joint indices from
// the file are checked here, so later code can use them as subscripts.
bool Importer::CollectNodes() {
    const size_t count = model.nodes.size();
    parents.assign(count, -1);
    nodeObject.assign(count, 0);
    for (size_t n = 0; n < count; ++n)
        for (int child : model.nodes[n].children) {
            if (child < 0 || size_t(child) >= count)
                return Fail("node " + std::to_string(n) + " has a child " + std::to_string(child) + " that does not exist");
            // A node listed as a child twice, or as its own child, is refused. That leaves one
            // link upwards per node, which WorldAtStart and WarnOfCameraRoll follow to the root.
            if (parents[size_t(child)] >= 0 || size_t(child) == n)
                return Fail("node " + std::to_string(child) + " has more than one parent");
            parents[size_t(child)] = int(n);
        }
    std::vector<int> roots;
    if (!model.scenes.empty()) {
        const size_t scene = model.defaultScene >= 0 && size_t(model.defaultScene) < model.scenes.size()
                                 ? size_t(model.defaultScene)
                                 : 0;
        if (model.scenes.size() > 1) Warn("only scene " + std::to_string(scene) + " of " +
                                          std::to_string(model.scenes.size()) + " is imported");
        roots = model.scenes[scene].nodes;
    } else {
        // Without scenes, the nodes that are nobody's child become the roots.
        for (size_t n = 0; n < count; ++n)
            if (parents[n] < 0) roots.push_back(int(n));
    }
    // Parents before children; a node reached twice (a cycle, or a root that is someone's
    // child) is refused.
    std::vector<char> seen(count, 0);
    std::vector<int> stack;
    // Pushed in reverse so that they are popped in file order. Roots 0 and 3, with 1 and 2 under
    // 0, give the order 0, 1, 2, 3.
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) {
        if (*it < 0 || size_t(*it) >= count) return Fail("the scene names a node " + std::to_string(*it) + " that does not exist");
        if (parents[size_t(*it)] >= 0) return Fail("scene root node " + std::to_string(*it) + " has a parent");
        stack.push_back(*it);
    }
    while (!stack.empty()) {
        const int node = stack.back();
        stack.pop_back();
        // With one parent per node and none for a root, this is met when the scene lists the same
        // root twice.
        if (seen[size_t(node)]) return Fail("node " + std::to_string(node) + " appears twice in the scene");
        seen[size_t(node)] = 1;
        order.push_back(node);
        const std::vector<int>& children = model.nodes[size_t(node)].children;
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
    for (size_t s = 0; s < model.skins.size(); ++s)
        for (int joint : model.skins[s].joints) {
            if (joint < 0 || size_t(joint) >= count)
                return Fail("skin " + std::to_string(s) + " names a joint node " + std::to_string(joint) + " that does not exist");
            // Joints become bones when their nodes are placed, so a joint outside the scene would
            // leave its vertices nothing to follow.
            if (!seen[size_t(joint)])
                return Fail("skin " + std::to_string(s) + ": joint node " + NodeName(joint) + " is not in the scene");
            // Numbers run on through all skins, and a shared joint keeps its first one: skins with
            // joints 4, 5 and 5, 6 number them 0, 1 and 2. Bone records and skinned vertices both
            // refer to these numbers.
            if (!boneNumber.count(joint)) boneNumber.emplace(joint, uint32_t(boneNumber.size()));
        }
    return true;
}

// A dummy is a mesh record without geometry, used for plain nodes and as the aim point of cameras
// and lights. The transform is stored as given, so callers convert it to engine space first.
int32_t Importer::AddDummy(const std::string& name, const TransformSample& transform, int32_t parentId) {
    zcb::MeshRecord m;
    m.object.name = name;
    m.object.id = nextId++;
    m.object.parentId = parentId;
    m.object.transform = transform;
    m.dummy = 1;
    out.records.meshes.push_back(std::move(m));
    return out.records.meshes.back().object.id;
}

// On success trs holds finite numbers and a rotation of length 1. Parts the node leaves out keep
// what trs had on entry, so callers pass a fresh one. A matrix of 16 numbers takes the place of
// the separate parts.
bool Importer::NodeTrs(int node, Trs& trs) {
    const tinygltf::Node& n = model.nodes[size_t(node)];
    const std::string where = "node " + NodeName(node);
    if (n.matrix.size() == 16) {
        Mat4 m;
        std::copy(n.matrix.begin(), n.matrix.end(), m.begin());
        if (!DecomposeMatrix(m, trs)) Warn("a matrix with shear is imported without it", where);
    } else {
        // A matrix that is neither empty nor 16 long also comes this way and fails.
        if ((!n.translation.empty() && n.translation.size() != 3) || (!n.rotation.empty() && n.rotation.size() != 4) ||
            (!n.scale.empty() && n.scale.size() != 3) || !n.matrix.empty())
            return Fail(where + " has a transform of the wrong length");
        if (!n.translation.empty()) std::copy(n.translation.begin(), n.translation.end(), trs.translation.begin());
        if (!n.rotation.empty()) std::copy(n.rotation.begin(), n.rotation.end(), trs.rotation.begin());
        if (!n.scale.empty()) std::copy(n.scale.begin(), n.scale.end(), trs.scale.begin());
    }
    for (double v : trs.translation)
        if (!std::isfinite(v)) return Fail(where + " has a transform that is not a number");
    for (double v : trs.rotation)
        if (!std::isfinite(v)) return Fail(where + " has a transform that is not a number");
    for (double v : trs.scale)
        if (!std::isfinite(v)) return Fail(where + " has a transform that is not a number");
    const double length = std::sqrt(trs.rotation[0] * trs.rotation[0] + trs.rotation[1] * trs.rotation[1] +
                                    trs.rotation[2] * trs.rotation[2] + trs.rotation[3] * trs.rotation[3]);
    // Tested before the division; other lengths are scaled to 1.
    if (length == 0) return Fail(where + " has a rotation of length 0");
    for (double& v : trs.rotation) v /= length;
    return true;
}

// Makes the node's own object first, since its contents and its children refer to its id.
bool Importer::PlaceNode(int node, int32_t parentId) {
    const tinygltf::Node& n = model.nodes[size_t(node)];
    Trs trs;
    if (!NodeTrs(node, trs)) return false;
    const auto bone = boneNumber.find(node);
    int32_t id = 0;
    // A joint becomes a hidden mesh record tied to the same skeleton id that skinned meshes name
    // in ImportMesh, so the two can be matched by bone number.
    if (bone != boneNumber.end()) {
        zcb::MeshRecord m;
        m.object.name = NodeName(node);
        m.object.id = id = nextId++;
        m.object.parentId = parentId;
        m.object.transform = axes.Sample(trs);
        m.hidden = 1;
        m.targetId = uint32_t(kSkeletonId);
        m.boneIndex = bone->second;
        out.records.meshes.push_back(std::move(m));
    } else {
        id = AddDummy(NodeName(node), axes.Sample(trs), parentId);
    }
    // Run reads this for the node's children, and ImportAnimations as the object its transform
    // track drives.
    nodeObject[size_t(node)] = id;

    if (n.mesh >= 0 && !ImportMesh(node, id)) return false;
    if (n.camera >= 0 && !ImportCamera(node, id)) return false;
    if (n.extensions.count("KHR_lights_punctual") && !ImportLight(node, id)) return false;
    if (n.extras.IsObject() && n.extras.Has("particleSystem") && !ImportParticles(node, id)) return false;
    for (const auto& [name, value] : n.extensions)
        if (name != "KHR_lights_punctual") Warn("extension " + name + " is not imported", "node " + NodeName(node));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Meshes

bool Importer::ImportMesh(int node, int32_t nodeId) {
    // The primitives are first joined into one MergedMesh in glTF space. Then morph weights that
    // will not be animated are applied, the triangles are cut into pieces with 16-bit counts, and
    // each piece is written as a record. Conversion to engine space waits until the records are
    // written, because the morph deltas and the bind matrices are in glTF space.
    const tinygltf::Node& n = model.nodes[size_t(node)];
    const std::string where = "node " + NodeName(node);
    if (size_t(n.mesh) >= model.meshes.size()) return Fail(where + " names a mesh that does not exist");
    const tinygltf::Mesh& mesh = model.meshes[size_t(n.mesh)];
    const tinygltf::Skin* skin = nullptr;
    if (n.skin >= 0) {
        if (size_t(n.skin) >= model.skins.size()) return Fail(where + " names a skin that does not exist");
        skin = &model.skins[size_t(n.skin)];
        if (skin->joints.empty()) return Fail("skin " + std::to_string(n.skin) + " has no joints");
    }

    MergedMesh merged;
    size_t mergedBound = 0;  // an upper bound on the merged vertices: flat normals make one per corner
    for (const tinygltf::Primitive& p : mesh.primitives) {
        const auto position = p.attributes.find("POSITION");
        // Each primitive's share is held between 0 and 1 << 24 (16777216), so an odd count cannot
        // ask for a huge reservation. 8 positions with 36 indices reserve 36. This only sets room
        // aside; the vectors can still grow past it.
        const long long count = position == p.attributes.end() ? 0 : accessors.Count(position->second);
        const long long indices = p.indices >= 0 ? accessors.Count(p.indices) : count;
        mergedBound += size_t(std::max(0LL, std::min(std::max(count, indices), 1LL << 24)));
    }
    merged.positions.reserve(mergedBound);
    merged.normals.reserve(mergedBound);
    merged.uvs.reserve(mergedBound);
    merged.influences.reserve(mergedBound);
    std::vector<TriangleGroup> groups;
    size_t targetCount = 0;
    for (const tinygltf::Primitive& p : mesh.primitives) targetCount = std::max(targetCount, p.targets.size());
    merged.targets.resize(targetCount);

    for (size_t pi = 0; pi < mesh.primitives.size(); ++pi) {
        const tinygltf::Primitive& p = mesh.primitives[pi];
        const std::string primitive = "mesh " + (mesh.name.empty() ? std::to_string(n.mesh) : mesh.name) +
                                      " primitive " + std::to_string(pi);
        // A negative mode means the file gave none, and glTF's default is triangles.
        const int mode = p.mode < 0 ? TINYGLTF_MODE_TRIANGLES : p.mode;
        if (mode != TINYGLTF_MODE_TRIANGLES && mode != TINYGLTF_MODE_TRIANGLE_STRIP && mode != TINYGLTF_MODE_TRIANGLE_FAN)
            return Fail(primitive + " is drawn as points or lines; only triangles can be imported");
        const auto attribute = [&p](const char* name) {
            const auto it = p.attributes.find(name);
            return it == p.attributes.end() ? -1 : it->second;
        };
        std::vector<float> positions, normals, uvs;
        if (attribute("POSITION") < 0) return Fail(primitive + " has no positions");
        if (!accessors.Floats(attribute("POSITION"), 3, positions)) return Fail(primitive + ": " + accessors.error());
        const size_t count = positions.size() / 3;
        // Normals and texture coordinates may be missing; the empty lists then lead to face
        // normals and to coordinates of 0.
        if (attribute("NORMAL") >= 0 && !accessors.Floats(attribute("NORMAL"), 3, normals))
            return Fail(primitive + ": " + accessors.error());
        if (attribute("TEXCOORD_0") >= 0 && !accessors.Floats(attribute("TEXCOORD_0"), 2, uvs))
            return Fail(primitive + ": " + accessors.error());
        if ((!normals.empty() && normals.size() != count * 3) || (!uvs.empty() && uvs.size() != count * 2))
            return Fail(primitive + ": its attributes have different counts");
        for (const auto& [name, accessor] : p.attributes)
            if (name != "POSITION" && name != "NORMAL" && name != "TEXCOORD_0" && name.rfind("JOINTS_", 0) != 0 &&
                name.rfind("WEIGHTS_", 0) != 0)
                Warn("attribute " + name + " is not imported", where);
            else if (!skin && (name.rfind("JOINTS_", 0) == 0))
                Warn("joints without a skin on the node are not imported", where);

        std::vector<uint32_t> indices;
        if (p.indices >= 0) {
            if (!accessors.Integers(p.indices, 1, indices)) return Fail(primitive + ": " + accessors.error());
        } else {
            // Without an index list the vertices are taken in order: 0, 1, 2 and so on.
            indices.resize(count);
            for (size_t i = 0; i < count; ++i) indices[i] = uint32_t(i);
        }
        // Tested before the triangles are built, since from there on the indices serve as
        // subscripts into the vertex lists.
        for (uint32_t index : indices)
            if (index >= count)
                return Fail(primitive + ": index " + std::to_string(index) + " is beyond its " + std::to_string(count) +
                            " vertices");
        std::vector<std::array<uint32_t, 3>> triangles;
        if (mode == TINYGLTF_MODE_TRIANGLES) {
            // One or two indices left over at the end make no triangle.
            for (size_t i = 0; i + 2 < indices.size(); i += 3) triangles.push_back({indices[i], indices[i + 1], indices[i + 2]});
        } else if (mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
            // Each further index adds a triangle, and every second one would face backwards, so
            // its first two corners are swapped: 0, 1, 2, 3 gives (0, 1, 2) and (2, 1, 3).
            for (size_t i = 0; i + 2 < indices.size(); ++i)
                triangles.push_back(i % 2 == 0 ? std::array{indices[i], indices[i + 1], indices[i + 2]}
                                               : std::array{indices[i + 1], indices[i], indices[i + 2]});
        } else {
            // The triangles share the first corner: 0, 1, 2, 3 gives (0, 1, 2) and (0, 2, 3).
            for (size_t i = 1; i + 1 < indices.size(); ++i) triangles.push_back({indices[0], indices[i], indices[i + 1]});
        }

        // Skin influences.
        std::vector<std::vector<std::pair<uint32_t, float>>> influences;
        if (skin) {
            influences.resize(count);
            // A set holds four joints per vertex. Sets are read until either half of the next one
            // is missing, so a vertex can have more than four influences.
            for (int set = 0;; ++set) {
                const int jointsAccessor = attribute(("JOINTS_" + std::to_string(set)).c_str());
                const int weightsAccessor = attribute(("WEIGHTS_" + std::to_string(set)).c_str());
                if (jointsAccessor < 0 || weightsAccessor < 0) {
                    if (set == 0) return Fail(primitive + " is skinned but has no JOINTS_0 and WEIGHTS_0");
                    break;
                }
                std::vector<uint32_t> joints;
                std::vector<float> weights;
                if (!accessors.Integers(jointsAccessor, 4, joints) || !accessors.Floats(weightsAccessor, 4, weights, true))
                    return Fail(primitive + ": " + accessors.error());
                if (joints.size() != count * 4 || weights.size() != count * 4)
                    return Fail(primitive + ": its attributes have different counts");
                for (size_t v = 0; v < count; ++v)
                    for (size_t k = 0; k < 4; ++k) {
                        const float w = weights[v * 4 + k];
                        // Written as a negation so that NaN is dropped along with 0 and negative
                        // weights. The joint number of a dropped entry is not looked at.
                        if (!(w > 0.0f)) continue;
                        const uint32_t joint = joints[v * 4 + k];
                        // The number is a place in this skin's joint list, not a node; it is
                        // turned into a bone number when the record is written.
                        if (joint >= skin->joints.size())
                            return Fail(primitive + ": a vertex follows joint " + std::to_string(joint) + " of " +
                                        std::to_string(skin->joints.size()));
                        influences[v].push_back({joint, w});
                    }
            }
        }

        // Morph targets: position deltas.
        std::vector<std::vector<float>> deltas(p.targets.size());
        // A target without positions leaves its deltas empty and counts as no movement.
        for (size_t t = 0; t < p.targets.size(); ++t) {
            for (const auto& [name, accessor] : p.targets[t]) {
                if (name != "POSITION") {
                    Warn("morph target attribute " + name + " is not imported", where);
                    continue;
                }
                if (!accessors.Floats(accessor, 3, deltas[t])) return Fail(primitive + ": " + accessors.error());
                if (deltas[t].size() != count * 3) return Fail(primitive + ": a morph target has a different count");
            }
        }

        // Corners: shared vertices, or one vertex per corner with the face's normal when the
        // file gives no normals.
        const bool flat = normals.empty();
        // Where this primitive's vertices begin in the merged lists, so it has to be read before
        // any are added.
        const auto base = uint32_t(merged.positions.size());
        std::vector<uint32_t> corners;
        if (flat) {
            // Corners go in triangle by triangle, so triangle t owns corners t * 3 to t * 3 + 2,
            // which the face normals below count on.
            for (const auto& t : triangles) corners.insert(corners.end(), t.begin(), t.end());
        } else {
            corners.resize(count);
            for (size_t i = 0; i < count; ++i) corners[i] = uint32_t(i);
        }
        // The merged lists grow in step, one entry per corner, so one index fits them all. Flat
        // normals are the exception: they follow in the triangle loop, three for each triangle.
        for (size_t c = 0; c < corners.size(); ++c) {
            const uint32_t v = corners[c];
            merged.positions.push_back({positions[v * 3], positions[v * 3 + 1], positions[v * 3 + 2]});
            if (!flat) merged.normals.push_back({normals[v * 3], normals[v * 3 + 1], normals[v * 3 + 2]});
            merged.uvs.push_back(uvs.empty() ? std::array<float, 2>{0, 0} : std::array<float, 2>{uvs[v * 2], uvs[v * 2 + 1]});
            merged.influences.push_back(skin ? influences[v] : std::vector<std::pair<uint32_t, float>>{});
            // Targets this primitive lacks get zero deltas, so a target has one entry per merged
            // vertex and stays in line when later primitives are added.
            for (size_t t = 0; t < targetCount; ++t)
                merged.targets[t].push_back(t < deltas.size() && !deltas[t].empty()
                                                ? Vec3d{deltas[t][v * 3], deltas[t][v * 3 + 1], deltas[t][v * 3 + 2]}
                                                : Vec3d{0, 0, 0});
        }
        std::vector<std::array<uint32_t, 3>> groupTriangles;
        for (size_t t = 0; t < triangles.size(); ++t) {
            if (flat) {
                // With base 100, triangle 2 takes vertices 106, 107 and 108.
                const auto first = base + uint32_t(t * 3);
                groupTriangles.push_back({first, first + 1, first + 2});
                const Vec3d& p0 = merged.positions[first];
                // glTF's front faces run counter-clockwise, so this cross product points out of
                // the front.
                const Vec3d normal = UnitCross(Sub(merged.positions[first + 1], p0), Sub(merged.positions[first + 2], p0));
                for (int k = 0; k < 3; ++k) merged.normals.push_back(normal);
            } else {
                groupTriangles.push_back({base + triangles[t][0], base + triangles[t][1], base + triangles[t][2]});
            }
        }
        const bool doubleSided = p.material >= 0 && size_t(p.material) < model.materials.size() &&
                                 model.materials[size_t(p.material)].doubleSided;
        // MaterialFor returns an id even when the material does not exist, which is why error is
        // tested after the loop.
        groups.push_back({MaterialFor(p.material), doubleSided, false, std::move(groupTriangles)});
    }
    if (!error.empty()) return false;

    // Weights that never change are applied once.
    const bool morphAnimated = targetCount > 0 && [&] {
        for (const tinygltf::Animation& a : model.animations)
            for (const tinygltf::AnimationChannel& c : a.channels)
                if (c.target_node == node && c.target_path == "weights") return true;
        return false;
    }();
    if (targetCount > 0 && (!morphAnimated || skin)) {
        if (morphAnimated) Warn("morph animation on a skinned mesh is not imported", where);
        // Time 0 gives the default weights when nothing animates them, and the first frame's
        // weights for an animated skinned mesh.
        const std::vector<float> weights = MorphWeightsAt(node, 0.0);
        for (size_t t = 0; t < targetCount && t < weights.size(); ++t)
            for (size_t v = 0; v < merged.positions.size(); ++v)
                for (int k = 0; k < 3; ++k) merged.positions[v][size_t(k)] += weights[t] * merged.targets[t][v][size_t(k)];
        // Without targets ImportAnimations writes no morph track for this node, so the shape stays
        // as it was just set.
        merged.targets.clear();
    }

    const tinygltf::Value& nodeExtras = OmbrelExtras(n.extras);
    const bool castsShadow = Flag(nodeExtras, "castsShadow") || Flag(OmbrelExtras(mesh.extras), "castsShadow");
    // Comes before the pieces are cut, and before the two tables below take their size from the
    // merged positions, so whatever it leaves in the mesh and the groups is counted in.
    AddBackFaces(merged, groups, castsShadow || skin);

    // Pieces within the engine's 16-bit counts.
    std::vector<uint32_t> pieceVertex(merged.positions.size(), 0);
    // stamp holds the number of the last piece a vertex went into, counted from 1, and pieceVertex
    // its place there. Comparing stamp with merged.pieces.size() tells whether the current piece
    // has the vertex, so neither table needs clearing between pieces.
    std::vector<uint32_t> stamp(merged.positions.size(), 0);
    MeshPiece* piece = nullptr;
    size_t pieceTriangles = 0;
    for (const TriangleGroup& source : groups) {
        // Triangles of one source group share a group in the piece until a new piece begins; the
        // next source group starts its own, since material or walls may differ.
        MeshPiece::Group* group = nullptr;
        for (const auto& t : source.triangles) {
            size_t added = 0;
            // Counts the corners the piece does not have yet, at most three. A triangle that names
            // a new vertex twice counts it twice, which at worst starts a piece a little early.
            if (piece)
                for (uint32_t v : t) added += stamp[v] != merged.pieces.size();
            // With 65534 vertices in the piece, a triangle that brings two new ones would make
            // 65536, so it opens the next piece.
            if (!piece || piece->sourceVertex.size() + added > kMaxPieceVertices || pieceTriangles + 1 > kMaxPieceTriangles) {
                merged.pieces.emplace_back();
                // Taken again after each addition, since a growing vector can move its elements.
                // The group pointer belonged to the piece before and is dropped for the same step.
                piece = &merged.pieces.back();
                pieceTriangles = 0;
                group = nullptr;
            }
            if (!group) {
                piece->groups.push_back({source.materialId, {}, source.walls});
                group = &piece->groups.back();
            }
            std::array<uint32_t, 3> local{};
            for (int k = 0; k < 3; ++k) {
                const uint32_t v = t[size_t(k)];
                // A vertex used on both sides of a cut is copied into both pieces, with its own
                // local number in each.
                if (stamp[v] != merged.pieces.size()) {
                    stamp[v] = uint32_t(merged.pieces.size());
                    pieceVertex[v] = uint32_t(piece->sourceVertex.size());
                    piece->sourceVertex.push_back(v);
                }
                local[size_t(k)] = pieceVertex[v];
            }
            group->triangles.push_back(local);
            ++pieceTriangles;
        }
    }

    // Inverse bind matrices, in glTF space.
    std::vector<Mat4> inverseBind;
    if (skin) {
        // glTF takes missing inverse bind matrices as identity, so that is the starting value.
        inverseBind.assign(skin->joints.size(), Identity());
        if (skin->inverseBindMatrices >= 0) {
            std::vector<float> values;
            if (!accessors.Floats(skin->inverseBindMatrices, 16, values)) return Fail("skin " + std::to_string(n.skin) + ": " + accessors.error());
            // A list longer than the joints is accepted, and the surplus is not read.
            if (values.size() < skin->joints.size() * 16)
                return Fail("skin " + std::to_string(n.skin) + " has fewer inverse bind matrices than joints");
            for (size_t j = 0; j < skin->joints.size(); ++j)
                for (size_t k = 0; k < 16; ++k) inverseBind[j][k] = values[j * 16 + k];
        }
    }

    for (size_t pi = 0; pi < merged.pieces.size(); ++pi) {
        MeshPiece& part = merged.pieces[pi];
        zcb::MeshRecord m;
        // The first piece has the node's plain name and later ones add a number: Body, Body 2,
        // Body 3.
        m.object.name = NodeName(node) + (pi ? " " + std::to_string(pi + 1) : "");
        m.object.id = part.objectId = nextId++;
        // A skinned mesh is placed by its bones, so it gets no parent; under its node, the node's
        // transform would be added on top.
        m.object.parentId = skin ? 0 : nodeId;
        m.castsShadow = castsShadow ? 1 : 0;
        m.flags = zcb::kMeshRequired | zcb::kMeshHasTexcoords | zcb::kMeshTwoFloatTexcoords | zcb::kMeshHasNormals |
                  zcb::kMeshHasBounds;
        // Each vertex's faces serve shadow volumes and the normals of skinned and morphed
        // meshes; a still mesh without a shadow has no use for them.
        const bool listsFaces = castsShadow || skin || !merged.targets.empty();
        if (listsFaces) m.flags |= zcb::kMeshHasVertexFaces;
        const size_t vertexCount = part.sourceVertex.size();
        // Fits in 16 bits because the pieces were cut at kMaxPieceVertices.
        m.vertexCount = uint16_t(vertexCount);
        if (listsFaces) m.vertexFaces.resize(vertexCount);
        m.positions.reserve(vertexCount);
        m.normals.reserve(vertexCount);
        m.vertexSource.reserve(vertexCount);
        m.texcoordNumbers.reserve(vertexCount);
        m.texcoords.reserve(vertexCount);
        for (size_t v = 0; v < vertexCount; ++v) {
            const uint32_t s = part.sourceVertex[v];
            m.positions.push_back(axes.Point(merged.positions[s]));
            const Vec3d& normal = merged.normals[s];
            m.normals.push_back(Axes::Direction(normal[0], normal[1], normal[2]));
            // A piece has one source and one texture coordinate per vertex, so both lists simply
            // count up.
            m.vertexSource.push_back(uint32_t(v));
            m.texcoordNumbers.push_back(uint32_t(v));
            // The loader's texture bake turns v round.
            m.texcoords.push_back({merged.uvs[s][0], 1.0f - merged.uvs[s][1], 0.0f});
        }
        // Faces are numbered through all groups of the piece, in the order they are written.
        uint32_t face = 0;
        for (const MeshPiece::Group& g : part.groups) {
            zcb::MeshGroupRecord group;
            group.materialId = g.materialId;
            group.triangleCount = uint32_t(g.triangles.size());
            group.triangles.reserve(g.triangles.size());
            for (const auto& t : g.triangles) {
                // The mirrored axis turns the winding round; turning it back keeps fronts in front.
                group.triangles.push_back({uint16_t(t[0]), uint16_t(t[2]), uint16_t(t[1])});
                // Faces of a walls group are left out of the lists but still take a number, so
                // face keeps matching the triangle order.
                if (listsFaces && !g.walls)
                    for (uint32_t v : t) m.vertexFaces[v].push_back(face);
                ++face;
            }
            m.groups.push_back(std::move(group));
        }
        m.faceCount = uint16_t(face);
        if (!m.positions.empty()) {
            Vector3 low = m.positions[0], high = low;
            for (const Vector3& p : m.positions) {
                low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
                high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
            }
            // The middle of the box around the vertices. The radius then reaches the vertex
            // farthest from it, so the sphere holds them all.
            m.boundCenter = (low + high) * 0.5f;
            for (const Vector3& p : m.positions) m.boundRadius = std::max(m.boundRadius, Length(p - m.boundCenter));
        }
        if (skin) {
            m.skinned = 1;
            m.targetId = uint32_t(kSkeletonId);
            // Bones move the vertices away from where the bounds were measured, so the record does
            // not claim to have them.
            m.flags &= ~zcb::kMeshHasBounds;
            m.sourceVertexCount = uint32_t(vertexCount);
            for (size_t v = 0; v < vertexCount; ++v) {
                const uint32_t s = part.sourceVertex[v];
                // Weights are scaled to add up to 1: 0.6 and 0.2 become 0.75 and 0.25. A vertex
                // without influences gets an empty list, and the division by 0 is not reached.
                float sum = 0.0f;
                for (const auto& [joint, weight] : merged.influences[s]) sum += weight;
                std::vector<zcb::SkinInfluenceRecord> list;
                // The position is stored once per influence, carried into that joint's space by
                // its inverse bind matrix. The lookup with at succeeds because CollectNodes
                // numbered the joints of all skins.
                for (const auto& [joint, weight] : merged.influences[s])
                    list.push_back({boneNumber.at(skin->joints[joint]), weight / sum,
                                    axes.Point(TransformPoint(inverseBind[joint], merged.positions[s]))});
                m.skin.push_back(std::move(list));
            }
            // Two entries of the joint list may name the same node. The ids are sorted first
            // because unique removes only neighbouring repeats.
            for (int joint : skin->joints) m.boneIds.push_back(boneNumber.at(joint));
            std::sort(m.boneIds.begin(), m.boneIds.end());
            m.boneIds.erase(std::unique(m.boneIds.begin(), m.boneIds.end()), m.boneIds.end());
        }
        // Read before the record is added, while the size is still the index the record will get.
        part.recordIndex = out.records.meshes.size();
        out.records.meshes.push_back(std::move(m));
    }
    if (skin && !castsShadow)
        Warn("a skinned mesh always casts stencil shadows (close it, or keep shadowing lights off it)", where);
    if (skin && (!n.translation.empty() || !n.rotation.empty() || !n.scale.empty() || !n.matrix.empty()))
        Warn("a skinned mesh's node transform is ignored, as glTF asks", where);
    // Done last, because merged is moved from here and its pieces must already carry the object
    // ids that ImportAnimations gives to the morph tracks.
    nodeMeshes[node] = std::move(merged);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Cameras and particle systems (lights: import_lights.cpp)

bool Importer::ImportCamera(int node, int32_t nodeId) {
    const tinygltf::Node& n = model.nodes[size_t(node)];
    const std::string where = "node " + NodeName(node);
    if (size_t(n.camera) >= model.cameras.size()) return Fail(where + " names a camera that does not exist");
    const tinygltf::Camera& camera = model.cameras[size_t(n.camera)];
    // These values serve an orthographic camera, which has no angle of its own. A far plane of 0
    // means that none was given.
    double fov = 45.0 / kRadiansToDegrees, nearPlane = 0.01, farPlane = 0.0;
    if (camera.type == "perspective") {
        fov = camera.perspective.yfov;
        nearPlane = camera.perspective.znear;
        farPlane = camera.perspective.zfar;
        // A ratio of 0 means the file gives none and brings no warning; 16:9, about 1.78 against
        // 1.33, does.
        if (camera.perspective.aspectRatio > 0 && std::fabs(camera.perspective.aspectRatio - 4.0 / 3.0) > 0.01)
            Warn("the camera's aspect ratio is drawn at 4:3", where);
    } else {
        Warn("an orthographic camera is imported as a perspective one with a 45 degree view", where);
    }
    // Written as a negation so that NaN fails too.
    if (!(fov > 0.0) || !std::isfinite(fov)) return Fail(where + ": the camera's field of view is not a positive angle");
    // The camera's own extras win as a whole; the node's are not searched for keys missing there.
    const tinygltf::Value& extras = OmbrelExtras(camera.extras).IsObject() ? OmbrelExtras(camera.extras) : OmbrelExtras(n.extras);
    WarnOfCameraRoll(node);

    TransformSample ahead;
    // One unit ahead, given directly in engine axes, where forward is +z; a glTF camera looks
    // along -z. As a child of the same node the target moves with it, so the aim follows the
    // node's animation.
    ahead.position = {0.0f, 0.0f, 1.0f};
    const int32_t target = AddDummy(NodeName(node) + " target", ahead, nodeId);

    zcb::CameraRecord c;
    c.object.name = NodeName(node);
    c.object.id = nextId++;
    c.object.parentId = nodeId;
    c.object.targetId = target;
    if (extras.IsObject() && extras.Has("fog") && extras.Get("fog").IsString())
        c.object.userProperties = "Fog=" + extras.Get("fog").Get<std::string>();
    // A view of 45 degrees is stored as 45 / 0.75 = 60, of which the engine draws 45.
    c.fieldOfViewDegrees = float(fov * kRadiansToDegrees / kVerticalShare);
    c.nearPlane = float(nearPlane * options.scale);
    // glTF allows a perspective camera without a far plane; a million file units takes the place
    // of infinity.
    c.farPlane = float((farPlane > 0 ? farPlane : 1e6) * options.scale);
    // Fog distances are in file units like the planes, so they are scaled as well.
    c.nearEnvRange = float(Number(extras, "fogStart", 4.0) * options.scale);
    c.farEnvRange = float(Number(extras, "fogEnd", 40.0) * options.scale);
    c.depthOfField = Flag(extras, "depthOfField") ? 1 : 0;
    out.records.cameras.push_back(std::move(c));
    return true;
}

// The engine aims a camera at its target with the world's up, so a camera that is rolled (or
// looks straight up or down) at the first frame cannot be shown as the file has it.
void Importer::WarnOfCameraRoll(int node) {
    Mat4 world = Identity();
    // Walks up to the root and puts each parent's matrix in front, so the result takes the
    // camera's space to the world. A transform that cannot be read ends the check without a
    // warning.
    for (int at = node; at >= 0; at = parents[size_t(at)]) {
        Trs trs;
        if (!NodeTrs(at, trs)) return;
        world = Multiply(MatrixFromTrs(trs), world);
    }
    const auto direction = [&world](const Vec3d& d) {
        // Subtracting the moved origin takes the translation out and leaves a direction.
        const Vec3d moved = TransformPoint(world, d), origin = TransformPoint(world, {0, 0, 0});
        return Sub(moved, origin);
    };
    const auto dot = [](const Vec3d& a, const Vec3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    const Vec3d forward = UnitCross(direction({1, 0, 0}), direction({0, 1, 0}));  // the view axis, either way
    const Vec3d up = direction({0, 1, 0});
    const Vec3d worldUp{0, 1, 0};
    const std::string where = "node " + NodeName(node);
    // Within about 2.6 degrees of vertical the world's up has almost no part across the view, so a
    // roll could not be measured from it. The absolute value covers up and down alike, and the
    // open sign of forward.
    if (std::fabs(dot(forward, worldUp)) > 0.999) {
        Warn("a camera looking straight up or down is aimed with the world's up", where);
        return;
    }
    // Both ups seen along the view: the angle between them is the roll.
    const auto across = [&](const Vec3d& v) {
        // Takes away the part along the view, so what is left lies in the plane of the picture.
        const double along = dot(v, forward);
        return Vec3d{v[0] - along * forward[0], v[1] - along * forward[1], v[2] - along * forward[2]};
    };
    const Vec3d a = across(up), b = across(worldUp);
    const double lengths = std::sqrt(dot(a, a) * dot(b, b));
    // a and b are not of length 1, so the dot product is divided by their lengths, which must not
    // be 0. The cosine falls as the angle grows, so a value below that of 1 degree means a larger
    // roll.
    if (lengths > 0 && dot(a, b) / lengths < std::cos(1.0 / kRadiansToDegrees))
        Warn("the camera's roll is not kept: the engine keeps the world's up", where);
}

// Accepts a plain string naming the script, or an object with further settings. They sit directly
// in the node's extras and not under ombrel; PlaceNode has already checked that the key exists.
bool Importer::ImportParticles(int node, int32_t nodeId) {
    const std::string where = "node " + NodeName(node);
    const tinygltf::Value& system = model.nodes[size_t(node)].extras.Get("particleSystem");
    std::string scriptFile, material;
    // Times are in seconds and become frames below. The end defaults to the scene's last frame:
    // 300 at 30 frames a second gives 10 seconds.
    double capacity = 1000, start = 0, end = double(lastFrame) / options.framesPerSecond;
    if (system.IsString()) {
        scriptFile = system.Get<std::string>();
    } else if (system.IsObject() && system.Has("script") && system.Get("script").IsString()) {
        scriptFile = system.Get("script").Get<std::string>();
        if (system.Has("material") && system.Get("material").IsString()) material = system.Get("material").Get<std::string>();
        capacity = Number(system, "capacity", capacity);
        start = Number(system, "start", start);
        end = Number(system, "end", end);
    } else {
        return Fail(where + ": particleSystem names no script file");
    }
    std::string script, readError;
    if (!files.Read(scriptFile, script, readError)) return Fail(where + ": " + readError);
    // A missing or unknown material only brings a warning, and the name is written to the helper
    // as it stands.
    if (material.empty()) Warn("the particle system names no material and draws untextured", where);
    else if (std::none_of(model.materials.begin(), model.materials.end(),
                          [&material](const tinygltf::Material& m) { return m.name == material; }))
        Warn("the particle system's material " + material + " is not in the file", where);

    // The helper's text: CR LF lines, the script's own lines included.
    std::string body;
    // Carriage returns are dropped and one is put before each line feed, so scripts with LF and
    // with CR LF come out the same and no line end gets two.
    for (char c : script) {
        if (c == '\r') continue;
        if (c == '\n') body += '\r';
        body += c;
    }
    // Rounds to the nearest frame: 1.5 seconds at 30 frames a second is 45.
    const auto frame = [this](double seconds) { return std::to_string(long(std::lround(seconds * options.framesPerSecond))); };
    zcb::HelperRecord h;
    h.object.name = NodeName(node) + " particles";
    h.object.id = nextId++;
    h.object.parentId = nodeId;
    // The settings come first, one to a line, and the script's text follows them. Capacity is held
    // between 0 and 16384 and loses its fraction, so 99.9 is written as 99.
    h.object.userProperties = "ParticleSystem\r\nMaterial=" + material +
                              "\r\nCapacity=" + std::to_string(long(std::clamp(capacity, 0.0, 16384.0))) +
                              "\r\nStartFrm=" + frame(start) + "\r\nEndFrm=" + frame(end) + "\r\n" + body;
    out.records.helpers.push_back(std::move(h));
    return true;
}

}  // namespace ombrel::gltf
