#pragma once
// Spatial indexes for ray queries: a TriangleOctree over one mesh's faces in object space, and
// the scene's OcclusionOctree over meshes, which flares cast their visibility rays against.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "math/vector.h"

namespace ombrel {

class Mesh;
struct MeshVertex;
struct MeshFace;

// Face numbers of one mesh by region of its object space. A node covers the box
// [boxMin, boxMax) and lists the faces with at least one vertex inside it; the root lists every
// face whatever its box. The corners are copied at build time, so later changes to the mesh's
// vertices (morphing) do not move the index.
struct TriangleOctree {
public:
    // A node with more faces than this, and depth left, splits into eight.
    static constexpr size_t kSplitFaceCount = 64;
    static constexpr int kRootDepth = 3;
    // How far each lower half reaches past the middle, so that children overlap slightly.
    static constexpr float kOverlap = 0.01f;

    struct Node {
        Vector3 boxMin{};
        Vector3 boxMax{};
        std::vector<uint32_t> faces;
        bool hasChildren = false;
        std::unique_ptr<Node> children[8];  // child k takes the upper half of x, y, z for bits 0, 1, 2 of k

        // Where the ray search looks: the box around every corner of the listed faces. A face
        // reaches into children that do not list it (none of its corners is inside them), so
        // the search cannot go by the node's own box.
        Vector3 reachMin{};
        Vector3 reachMax{};
        // Listed faces that no child took (at the root: faces with no corner in the cube).
        std::vector<uint32_t> unclaimed;
    };

    // An empty root: no faces, a zero box.
    TriangleOctree() = default;
    // The cube of half-size `halfSize` around `center`. Faces naming a vertex outside
    // `vertices` are left out.
    TriangleOctree(std::span<const MeshVertex> vertices, std::span<const MeshFace> faces, const Vector3& center,
                   float halfSize);

    const Node& root() const { return root_; }

    // The nearest point at or beyond `origin` along `direction` (any length but zero) where the
    // ray meets a face, from either side; none when it meets nothing.
    std::optional<Vector3> RayCast(const Vector3& origin, const Vector3& direction) const;

private:
    void Split(Node& node, int depthLeft);
    void SetReach(Node& node) const;
    void Cast(const Node& node, const Vector3& origin, const Vector3& direction, float& nearest) const;

    Node root_;
    std::vector<std::array<Vector3, 3>> corners_;  // by face number
};

// Meshes by region of world space, for the rays that decide whether a flare is hidden. Nodes
// are split at build time by where the meshes are then; their boxes are refitted to where the
// meshes are now before each query round, so meshes that move along their tracks stay found.
struct OcclusionOctree {
    // A node with more meshes than this, and depth left, splits into eight.
    static constexpr size_t kSplitMeshCount = 8;
    static constexpr int kRootDepth = 3;

    Vector3 boxMin{};
    Vector3 boxMax{};
    std::vector<Mesh*> meshes;  // not owned
    bool hasChildren = false;
    std::unique_ptr<OcclusionOctree> children[8];

    // Replaces the contents with `members`, which must have their triangle octrees.
    void Build(std::span<Mesh* const> members);
    // Each node's box around its meshes' world bounds as they are now.
    void Refit();
    // The nearest point along the ray (from `origin`, along the unit `direction`) where it meets
    // a visible member's faces; none when it meets nothing.
    std::optional<Vector3> RayCast(const Vector3& origin, const Vector3& direction) const;

private:
    void Split(int depthLeft);
    void Cast(const Vector3& origin, const Vector3& direction, float& nearest, Vector3& hit) const;
};

}  // namespace ombrel
