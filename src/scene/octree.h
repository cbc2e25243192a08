#pragma once
// Spatial indexes for ray queries: a TriangleOctree over one mesh's faces in object space, and
// the scene's OcclusionOctree over meshes, which flares cast their visibility rays against.

#include <cstdint>
#include <memory>
#include <vector>

#include "math/vector.h"

namespace ombrel {

class Mesh;

// Face numbers of one mesh by region of its object space: a node covers the box
// [boxMin, boxMax) and lists the faces with at least one vertex inside it.
struct TriangleOctree {
    Vector3 boxMin{};
    Vector3 boxMax{};
    std::vector<uint32_t> faces;
    bool hasChildren = false;
    std::unique_ptr<TriangleOctree> children[8];
};

struct OcclusionOctree {
    Vector3 boxMin{};
    Vector3 boxMax{};
    std::vector<Mesh*> meshes;  // not owned
    bool hasChildren = false;
    std::unique_ptr<OcclusionOctree> children[8];
};

}  // namespace ombrel
