/*
 * Finds where a ray first meets scene geometry, in two stages. Meshes are sorted into a tree by
 * world position; a ray that reaches a mesh is taken into its object space, where a second tree
 * narrows down the triangles, and the hit is brought back to world space for comparison. Both
 * searches pass one shrinking nearest value by reference, so boxes beyond the best hit are skipped
 * and children need no sorting by distance. The world boxes follow moving meshes only when Refit
 * runs again before the rays.
 */
#include "scene/octree.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "math/matrix.h"
#include "scene/mesh.h"

namespace ombrel {

namespace {

Vector3 Min(const Vector3& a, const Vector3& b) { return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)}; }
Vector3 Max(const Vector3& a, const Vector3& b) { return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}; }

// The part of the ray's parameter range [0, limit] inside the closed box, or false. Axes the
// ray runs parallel to are decided by the origin alone, so no 0 × infinity arises.
bool RayMeetsBox(const Vector3& origin, const Vector3& direction, const Vector3& boxMin, const Vector3& boxMax,
                 float limit) {
    // Each axis cuts the range down to where the ray is between that axis's two planes. Callers
    // pass their nearest hit as the limit, so a box wholly beyond it is missed. Origin 0,
    // direction 2 and planes at 4 and 6 leave [2, 3].
    float enter = 0.0f;
    float leave = limit;
    const float o[3] = {origin.x, origin.y, origin.z};
    const float d[3] = {direction.x, direction.y, direction.z};
    const float lo[3] = {boxMin.x, boxMin.y, boxMin.z};
    const float hi[3] = {boxMax.x, boxMax.y, boxMax.z};
    for (int axis = 0; axis < 3; ++axis) {
        if (d[axis] == 0.0f) {
            if (o[axis] < lo[axis] || o[axis] > hi[axis]) return false;
            continue;
        }
        const float inverse = 1.0f / d[axis];
        float t0 = (lo[axis] - o[axis]) * inverse;
        float t1 = (hi[axis] - o[axis]) * inverse;
        if (t0 > t1) std::swap(t0, t1);
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
        // Equality passes, so a box with no thickness, as around faces in one axis-aligned plane,
        // can still be met.
        if (enter > leave) return false;
    }
    return true;
}

// Möller–Trumbore without culling; edges count as inside so that a ray through the edge two
// faces share meets one of them.
std::optional<float> RayMeetsTriangle(const Vector3& origin, const Vector3& direction,
                                      const std::array<Vector3, 3>& corner) {
    const Vector3 edge1 = corner[1] - corner[0];
    const Vector3 edge2 = corner[2] - corner[0];
    const Vector3 p = Cross(direction, edge2);
    const float determinant = Dot(edge1, p);
    if (determinant == 0.0f) return std::nullopt;  // parallel to the plane, or a degenerate face
    const float inverse = 1.0f / determinant;
    const Vector3 s = origin - corner[0];
    // u and v are the weights of corners 1 and 2 at the hit, and 1 - u - v that of corner 0; the
    // point is inside when none is negative.
    const float u = Dot(s, p) * inverse;
    if (u < 0.0f || u > 1.0f) return std::nullopt;
    const Vector3 q = Cross(s, edge1);
    const float v = Dot(direction, q) * inverse;
    if (v < 0.0f || u + v > 1.0f) return std::nullopt;
    // t counts lengths of direction: with a direction of length 2, a hit 6 units away gives 3.
    const float t = Dot(edge2, q) * inverse;
    if (t < 0.0f) return std::nullopt;
    return t;
}

}  // namespace

TriangleOctree::TriangleOctree(std::span<const MeshVertex> vertices, std::span<const MeshFace> faces,
                               const Vector3& center, float halfSize) {
    // Sized for every face so that a face number indexes it directly. The entry of a skipped face
    // is never read, because no node lists it.
    corners_.resize(faces.size());
    root_.faces.reserve(faces.size());
    for (size_t f = 0; f < faces.size(); ++f) {
        const uint16_t* index = faces[f].indices;
        if (index[0] >= vertices.size() || index[1] >= vertices.size() || index[2] >= vertices.size()) continue;
        corners_[f] = {vertices[index[0]].position, vertices[index[1]].position, vertices[index[2]].position};
        root_.faces.push_back(uint32_t(f));
    }
    const Vector3 half{halfSize, halfSize, halfSize};
    root_.boxMin = center - half;
    root_.boxMax = center + half;
    Split(root_, kRootDepth);
    // Comes after Split because it descends into the children made there.
    SetReach(root_);
}

// A node of 64 faces stays a leaf and one of 65 splits. The node keeps its full list after handing
// the faces out, since SetReach and the empty test in Cast read it.
void TriangleOctree::Split(Node& node, int depthLeft) {
    if (node.faces.size() <= kSplitFaceCount || depthLeft <= 0) return;
    node.hasChildren = true;
    const Vector3 middle = (node.boxMin + node.boxMax) * 0.5f;
    const Vector3 lowerEnd = middle + Vector3{kOverlap, kOverlap, kOverlap};
    for (int k = 0; k < 8; ++k) {
        auto child = std::make_unique<Node>();
        child->boxMin = {(k & 1) ? middle.x : node.boxMin.x, (k & 2) ? middle.y : node.boxMin.y,
                         (k & 4) ? middle.z : node.boxMin.z};
        child->boxMax = {(k & 1) ? node.boxMax.x : lowerEnd.x, (k & 2) ? node.boxMax.y : lowerEnd.y,
                         (k & 4) ? node.boxMax.z : lowerEnd.z};
        node.children[k] = std::move(child);
    }
    // Which children hold a point, decided once per corner rather than once per child: along
    // each axis a point is in the lower half, the upper half or (in the overlap) both.
    const auto halves = [](float v, float low, float mid, float lowEnd, float high) {
        // Bit 0 stands for the lower half, bit 1 for the upper. In a cube from -1 to 1 the halves
        // are [-1, 0.01) and [0, 1), so 0.005 gives 3 and 1 gives 0. The limits must match the
        // child boxes above.
        return unsigned(v >= low && v < lowEnd) | unsigned(v >= mid && v < high) << 1;
    };
    const auto childrenHolding = [&](const Vector3& p) {
        const unsigned x = halves(p.x, node.boxMin.x, middle.x, lowerEnd.x, node.boxMax.x);
        const unsigned y = halves(p.y, node.boxMin.y, middle.y, lowerEnd.y, node.boxMax.y);
        const unsigned z = halves(p.z, node.boxMin.z, middle.z, lowerEnd.z, node.boxMax.z);
        unsigned mask = 0;
        // With x = 3, y = 1 and z = 2 the point is in children 4 and 5, so the mask is 48.
        for (unsigned k = 0; k < 8; ++k)
            if ((x >> (k & 1) & 1) && (y >> (k >> 1 & 1) & 1) && (z >> (k >> 2 & 1) & 1)) mask |= 1u << k;
        return mask;
    };
    for (uint32_t f : node.faces) {
        const auto& corner = corners_[f];
        const unsigned mask = childrenHolding(corner[0]) | childrenHolding(corner[1]) | childrenHolding(corner[2]);
        // Only the root can have such faces (those with no corner in the cube): the children
        // of any other node cover its whole box.
        if (!mask) node.unclaimed.push_back(f);
        for (unsigned k = 0; k < 8; ++k)
            if (mask >> k & 1) node.children[k]->faces.push_back(f);
    }
    for (auto& child : node.children) Split(*child, depthLeft - 1);
}

void TriangleOctree::SetReach(Node& node) const {
    if (node.faces.empty()) {
        // A placeholder only: Cast leaves a node with no faces before reading its reach.
        node.reachMin = node.reachMax = node.boxMin;
    } else {
        // Seeded from a real corner, as a zero start would stretch the box to the origin.
        node.reachMin = node.reachMax = corners_[node.faces.front()][0];
        for (uint32_t f : node.faces)
            for (const Vector3& p : corners_[f]) {
                node.reachMin = Min(node.reachMin, p);
                node.reachMax = Max(node.reachMax, p);
            }
    }
    if (node.hasChildren)
        for (auto& child : node.children) SetReach(*child);
}

std::optional<Vector3> TriangleOctree::RayCast(const Vector3& origin, const Vector3& direction) const {
    if (direction == Vector3{}) return std::nullopt;
    // Infinity leaves the first box test unbounded and, if still there afterwards, means no hit.
    float nearest = std::numeric_limits<float>::infinity();
    Cast(root_, origin, direction, nearest);
    if (std::isinf(nearest)) return std::nullopt;
    return origin + direction * nearest;
}

void TriangleOctree::Cast(const Node& node, const Vector3& origin, const Vector3& direction, float& nearest) const {
    if (node.faces.empty() || !RayMeetsBox(origin, direction, node.reachMin, node.reachMax, nearest)) return;
    const auto test = [&](uint32_t f) {
        if (const std::optional<float> t = RayMeetsTriangle(origin, direction, corners_[f]); t && *t < nearest)
            nearest = *t;
    };
    if (!node.hasChildren) {
        for (uint32_t f : node.faces) test(f);
        return;
    }
    // Every other listed face is in at least one child, whose reach encloses the whole face. One
    // listed by several children may be tested again, which changes nothing.
    for (uint32_t f : node.unclaimed) test(f);
    for (const auto& child : node.children) Cast(*child, origin, direction, nearest);
}

namespace {

// The world box around a mesh's bounding cube, as its world matrix places it now.
void WorldBox(const Mesh& mesh, Vector3& boxMin, Vector3& boxMax) {
    const float r = mesh.boundRadius;
    boxMin = Vector3{1, 1, 1} * std::numeric_limits<float>::max();
    boxMax = -boxMin;
    for (int corner = 0; corner < 8; ++corner) {
        // All eight corners are needed, as rotation can make any of them outermost: a cube turned
        // 45 degrees about one axis reaches about 1.41 r along the other two.
        const Vector3 local = mesh.boundCenter + Vector3{corner & 1 ? r : -r, corner & 2 ? r : -r, corner & 4 ? r : -r};
        const Vector3 world = Vec3TransformCoord(local, mesh.worldMatrix);
        boxMin = Min(boxMin, world);
        boxMax = Max(boxMax, world);
    }
}

// Rays give up beyond this distance, as the scene's far reach.
constexpr float kRayReach = 9999999.0f;

}  // namespace

void OcclusionOctree::Build(std::span<Mesh* const> members) {
    meshes.assign(members.begin(), members.end());
    hasChildren = false;
    for (auto& child : children) child.reset();
    // Split cuts at the middle of the box, so the box must be current first.
    Refit();
    Split(kRootDepth);
    Refit();
}

void OcclusionOctree::Split(int depthLeft) {
    if (meshes.size() <= kSplitMeshCount || depthLeft == 0) return;
    const Vector3 middle = (boxMin + boxMax) * 0.5f;
    for (auto& child : children) child = std::make_unique<OcclusionOctree>();
    for (Mesh* mesh : meshes) {
        Vector3 low, high;
        WorldBox(*mesh, low, high);
        const Vector3 centre = (low + high) * 0.5f;
        // Each mesh goes to exactly one child, by the centre of its world box. With the middle at
        // 0, a centre of (5, -2, 0) gives 1 | 0 | 4 = 5.
        const int k = (centre.x >= middle.x ? 1 : 0) | (centre.y >= middle.y ? 2 : 0) | (centre.z >= middle.z ? 4 : 0);
        children[k]->meshes.push_back(mesh);
    }
    // Meshes all in one place would split for ever into the same child.
    for (auto& child : children)
        if (child->meshes.size() == meshes.size()) {
            // The node stays a leaf with its own list intact, which is why that list is cleared
            // only after this check.
            for (auto& c : children) c.reset();
            return;
        }
    hasChildren = true;
    meshes.clear();
    for (auto& child : children) {
        child->Refit();
        child->Split(depthLeft - 1);
    }
}

void OcclusionOctree::Refit() {
    // An empty node keeps this inside-out box. Merging it leaves the parent's box unchanged, and
    // Cast recognises it by boxMin.x > boxMax.x.
    boxMin = Vector3{1, 1, 1} * std::numeric_limits<float>::max();
    boxMax = -boxMin;
    for (Mesh* mesh : meshes) {
        Vector3 low, high;
        WorldBox(*mesh, low, high);
        boxMin = Min(boxMin, low);
        boxMax = Max(boxMax, high);
    }
    if (!hasChildren) return;
    for (auto& child : children) {
        child->Refit();
        boxMin = Min(boxMin, child->boxMin);
        boxMax = Max(boxMax, child->boxMax);
    }
}

std::optional<Vector3> OcclusionOctree::RayCast(const Vector3& origin, const Vector3& direction) const {
    // Serves both as a world distance and as the ray parameter limit in the box tests; the two
    // agree only for a unit direction.
    float nearest = kRayReach;
    Vector3 hit = origin + direction * kRayReach;
    Cast(origin, direction, nearest, hit);
    if (nearest >= kRayReach) return std::nullopt;
    return hit;
}

void OcclusionOctree::Cast(const Vector3& origin, const Vector3& direction, float& nearest, Vector3& hit) const {
    if (boxMin.x > boxMax.x || !RayMeetsBox(origin, direction, boxMin, boxMax, nearest)) return;
    for (const Mesh* mesh : meshes) {
        if (mesh->visibility <= 0.0f || !mesh->triangleOctree) continue;
        Matrix inverse;
        if (!MatrixInverse(inverse, mesh->worldMatrix)) continue;
        const Vector3 localOrigin = Vec3TransformCoord(origin, inverse);
        // Not normalised again: under a mesh scale of 2 it has length 0.5, which the triangle
        // search accepts.
        const Vector3 localDirection = Vec3TransformNormal(direction, inverse);
        const std::optional<Vector3> localHit = mesh->triangleOctree->RayCast(localOrigin, localDirection);
        if (!localHit) continue;
        const Vector3 worldHit = Vec3TransformCoord(*localHit, mesh->worldMatrix);
        // Measured in world space, because object-space lengths differ with each mesh's scale.
        const float distance = Length(worldHit - origin);
        if (distance < nearest) {
            nearest = distance;
            hit = worldHit;
        }
    }
    if (hasChildren)
        for (const auto& child : children) child->Cast(origin, direction, nearest, hit);
}

}  // namespace ombrel
