// The shadow volume's crack-closing triangles for a large shadow caster: a 30 000-vertex grid
// cut into strips whose shared columns are split, 5 000 split edges in all. Comparing every
// pair of its ~79 000 edge records would take seconds; the build should stay under 100 ms.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "ratio_reporter.h"
#include "scene/load/shadow_volume.h"
#include "scene/mesh.h"

namespace ombrel::bench {
namespace {

constexpr int kRows = 101;   // 100 split edges down each cut
constexpr int kStrips = 51;  // 50 cuts
// Points per row of each strip: 42 strips of 6 and 9 of 5 make 297, and 297 × 101 vertices
// make 29 997.
int StripWidth(int strip) { return strip < 42 ? 6 : 5; }

// Strips of a grid side by side, each with its own copy of the column it shares with its
// neighbour, so that the seams lie along those columns.
std::unique_ptr<Mesh> SplitGrid() {
    auto mesh = std::make_unique<Mesh>();
    mesh->castsShadow = true;
    MeshGroup& group = mesh->groups.emplace_back();
    int firstColumn = 0;
    for (int strip = 0; strip < kStrips; ++strip) {
        const int width = StripWidth(strip);
        const uint32_t base = uint32_t(mesh->vertices.size());
        for (int row = 0; row < kRows; ++row)
            for (int c = 0; c < width; ++c) {
                const int column = firstColumn + c;
                const float height = 0.1f * float((column * 7 + row * 3) % 5);
                mesh->vertices.push_back({{float(column), float(row), height}, {0, 0, 1}, 0, 0});
            }
        for (int row = 0; row + 1 < kRows; ++row)
            for (int c = 0; c + 1 < width; ++c) {
                const uint16_t a = uint16_t(base + uint32_t(row * width + c)), b = uint16_t(a + 1),
                               d = uint16_t(a + width), e = uint16_t(d + 1);
                group.indices.insert(group.indices.end(), {a, b, e, a, e, d});
            }
        firstColumn += width - 1;
    }
    const uint32_t vertexCount = uint32_t(mesh->vertices.size());
    mesh->vertexCount = vertexCount;
    group.triangleCount = uint32_t(group.indices.size() / 3);
    std::vector<std::vector<uint32_t>> faces(vertexCount);
    for (size_t t = 0; t < group.triangleCount; ++t) {
        MeshFace face;
        for (size_t k = 0; k < 3; ++k) {
            face.indices[k] = group.indices[t * 3 + k];
            faces[face.indices[k]].push_back(uint32_t(t));
        }
        mesh->faces.push_back(face);
    }
    mesh->faceCount = uint32_t(mesh->faces.size());
    mesh->vertexFaces.offsets.push_back(0);
    for (const auto& list : faces) {
        mesh->vertexFaces.items.insert(mesh->vertexFaces.items.end(), list.begin(), list.end());
        mesh->vertexFaces.offsets.push_back(uint32_t(mesh->vertexFaces.items.size()));
    }
    return mesh;
}

void BM_ShadowCracks30000Vertices5000Seams(benchmark::State& state) {
    const std::unique_ptr<Mesh> mesh = SplitGrid();
    size_t triangles = 0;
    for (auto _ : state) {
        const std::vector<uint16_t> indices = BuildShadowCrackIndices(*mesh);
        triangles = indices.size() / 3;
        benchmark::DoNotOptimize(indices.data());
    }
    state.counters["vertices"] = double(mesh->vertexCount);
    state.counters["seamTriangles"] = double(triangles);
}
BENCHMARK(BM_ShadowCracks30000Vertices5000Seams)->Unit(benchmark::kMillisecond);

// The budget as a benchmark of its own, so the report can show the ratio.
void BM_ShadowCracksBudget100ms(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(0.1);
}
BENCHMARK(BM_ShadowCracksBudget100ms)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

const bool kRatios = [] {
    AddRatio({"BM_ShadowCracks30000Vertices5000Seams", "BM_ShadowCracksBudget100ms/iterations:10/manual_time", 1.0,
              "crack group, 30 000 vertices, 5 000 seams / 100 ms"});
    return true;
}();

}  // namespace
}  // namespace ombrel::bench
