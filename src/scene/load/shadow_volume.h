#pragma once
// The triangles that close a shadow volume where the authoring tool split vertices. The volume
// is the mesh itself with every vertex facing away from the light pushed far along the light
// direction; two copies of one point with different normals would be pulled apart and open a
// crack. Each split edge gets two thin triangles joining its copies, and each point held by
// three or more copies a cap. Only the mesh's own vertices are used.

#include <cstdint>
#include <vector>

namespace ombrel {

class Mesh;
namespace gfx {
class Device;
}

// Three indices per triangle, in the order they are made; empty when nothing is split.
// Positions are compared exactly (0 equals -0; NaN equals nothing). Directions taken from a
// vertex's first face (a skinned mesh's normals, every cap's inward pushes) do not exist for a
// vertex without faces in vertexFaces; a triangle that would need one is left out.
std::vector<uint16_t> BuildShadowCrackIndices(const Mesh& mesh);

// Gives `mesh` a shadowGroup (material 0) of those triangles and builds its index buffer on
// `device` at once; leaves it without one when there are none.
void BuildShadowGroup(Mesh& mesh, gfx::Device* device);

}  // namespace ombrel
