// The per-frame work of animated meshes on the processor: skinning a 10 000-vertex mesh whose
// vertices follow two bones each, with both normal passes; and the flare-style ray query
// against the triangle octree of a finely cut cube, next to testing every face.

#include <benchmark/benchmark.h>

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "scene/mesh.h"
#include "scene/octree.h"

namespace ombrel::bench {
namespace {

constexpr int kGrid = 100;  // vertices per side of the skinned sheet: 10 000 vertices, 19 602 faces

// A sheet in the xy plane, every vertex pulled by two bones with weights 0.25 and 0.75.
struct SkinnedSheet {
    SkinnedSheet() {
        mesh.skinned = true;
        mesh.bones = {&left, &right};
        for (int y = 0; y < kGrid; ++y)
            for (int x = 0; x < kGrid; ++x) mesh.vertices.push_back({{float(x), float(y), 0.0f}, {}, 0.0f, 0.0f});
        mesh.vertexCount = uint32_t(mesh.vertices.size());
        std::vector<std::vector<uint32_t>> vertexFaces(mesh.vertices.size());
        for (int y = 0; y + 1 < kGrid; ++y)
            for (int x = 0; x + 1 < kGrid; ++x) {
                const auto v = uint16_t(y * kGrid + x);
                for (const MeshFace& face :
                     {MeshFace{{v, uint16_t(v + 1), uint16_t(v + kGrid)}, {}},
                      MeshFace{{uint16_t(v + 1), uint16_t(v + kGrid + 1), uint16_t(v + kGrid)}, {}}}) {
                    for (uint16_t corner : face.indices) vertexFaces[corner].push_back(uint32_t(mesh.faces.size()));
                    mesh.faces.push_back(face);
                }
            }
        mesh.faceCount = uint32_t(mesh.faces.size());
        mesh.vertexFaces.offsets.push_back(0);
        mesh.vertexSkin.offsets.push_back(0);
        for (size_t v = 0; v < mesh.vertices.size(); ++v) {
            mesh.vertexFaces.items.insert(mesh.vertexFaces.items.end(), vertexFaces[v].begin(), vertexFaces[v].end());
            mesh.vertexFaces.offsets.push_back(uint32_t(mesh.vertexFaces.items.size()));
            const Vector3 offset = mesh.vertices[v].position;
            mesh.vertexSkin.items.push_back({0, &left, 0.25f, offset});
            mesh.vertexSkin.items.push_back({1, &right, 0.75f, offset});
            mesh.vertexSkin.offsets.push_back(uint32_t(mesh.vertexSkin.items.size()));
        }
    }
    DummyObject left;
    DummyObject right;
    Mesh mesh;
};

void BM_SkinTwoBones10000Vertices(benchmark::State& state) {
    SkinnedSheet sheet;
    float time = 0.0f;
    for (auto _ : state) {
        time += 1.0f;
        sheet.right.localMatrix = MatrixRotationZ(0.01f * time);
        sheet.mesh.Update(time);
        benchmark::DoNotOptimize(sheet.mesh.vertices.back());
    }
    state.SetItemsProcessed(state.iterations() * kGrid * kGrid);
}
BENCHMARK(BM_SkinTwoBones10000Vertices);

// The cube [-1, 1]³, each side cut into n × n squares of two triangles.
struct CutCube {
    explicit CutCube(int n) {
        for (int axis = 0; axis < 3; ++axis)
            for (const float side : {-1.0f, 1.0f})
                for (int i = 0; i < n; ++i)
                    for (int j = 0; j < n; ++j) {
                        const auto base = uint16_t(vertices.size());
                        for (const auto& [di, dj] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
                            float c[3];
                            c[axis] = side;
                            c[(axis + 1) % 3] = -1.0f + 2.0f * float(i + di) / float(n);
                            c[(axis + 2) % 3] = -1.0f + 2.0f * float(j + dj) / float(n);
                            vertices.push_back({{c[0], c[1], c[2]}, {}, 0.0f, 0.0f});
                        }
                        faces.push_back({{base, uint16_t(base + 1), uint16_t(base + 2)}, {}});
                        faces.push_back({{uint16_t(base + 1), uint16_t(base + 3), uint16_t(base + 2)}, {}});
                    }
    }
    std::vector<MeshVertex> vertices;
    std::vector<MeshFace> faces;
};

// Rays from a ring around the cube towards a point near its centre. Argument 1: the octree over
// the cube's bounds; 0: one over an empty cube, whose children take no face, so every face is
// tested at the root, as without an index.
void BM_OctreeRayCastCube4800Faces(benchmark::State& state) {
    const CutCube cube(20);
    const TriangleOctree used(cube.vertices, cube.faces, {0, 0, 0}, state.range(0) ? 1.5f : 0.0f);
    int k = 0;
    for (auto _ : state) {
        const float a = 0.1f * float(k++ % 63);
        const Vector3 origin{5.0f * std::cos(a), 0.3f, 5.0f * std::sin(a)};
        const std::optional<Vector3> hit = used.RayCast(origin, Vector3{0.1f, 0.0f, 0.0f} - origin);
        benchmark::DoNotOptimize(hit);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OctreeRayCastCube4800Faces)->Arg(0)->Arg(1);

}  // namespace
}  // namespace ombrel::bench
