// MESH chunk throughput: a ~40 MiB scene of grid meshes with texture coordinates, normals and
// per-vertex face lists, as the film's bigger objects carry, read with no device. One run has
// no shadow casters, the other makes every mesh cast one, so the crack build is in the figure.
// A third run loads the same image the way the film does, on a headless device: the assembly
// after the chunks builds every mesh's vertex and index buffers, octree and programs.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "gfx/device.h"
#include "gfx/gl/context.h"
#include "ratio_reporter.h"
#include "scene/load/mesh_record.h"
#include "scene/load/zcb_scene.h"
#include "scene/load/zcb_writer.h"

namespace ombrel::bench {
namespace {

constexpr int kGridSide = 45;  // 2 070 vertices with the seam's copies, 3 872 triangles
constexpr size_t kTargetBytes = size_t(40) << 20;

class ChunksOnlyScene : public ZcbScene {
public:
    ChunksOnlyScene() : ZcbScene(nullptr) {}

protected:
    bool Assemble() override { return true; }
};

// A grid with a seam down its middle column, split into two groups.
zcb::MeshRecord GridMesh(int index, bool castsShadow) {
    zcb::MeshRecord m;
    m.object.name = "Grid" + std::to_string(index);
    m.object.id = index + 1;
    m.castsShadow = castsShadow ? 1 : 0;
    m.flags |= zcb::kMeshHasTexcoords | zcb::kMeshTwoFloatTexcoords | zcb::kMeshHasNormals | zcb::kMeshHasVertexFaces |
               zcb::kMeshHasBounds | zcb::kMeshShortIndices | 0x1;
    const int n = kGridSide;
    m.sourceVertexCount = uint32_t(n * n);
    m.sourceTexcoordCount = uint32_t(n * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            m.positions.push_back({float(x), float(y), float((x * y) % 7) * 0.1f});
            m.texcoords.push_back({float(x) / float(n), float(y) / float(n), 0.0f});
            m.normals.push_back({0, 0, 1});
        }
    // The middle column's vertices are split: the right half uses copies pointing to the same
    // positions, appended after the grid.
    std::vector<uint16_t> column(static_cast<size_t>(n));
    for (uint32_t v = 0; v < uint32_t(n * n); ++v) m.vertexSource.push_back(v);
    for (int y = 0; y < n; ++y) {
        const uint32_t source = uint32_t(y * n + n / 2);
        column[size_t(y)] = uint16_t(m.vertexSource.size());
        m.vertexSource.push_back(source);
        m.normals.push_back({0, 0, 1});
    }
    m.vertexCount = uint16_t(m.vertexSource.size());
    m.texcoordNumbers = m.vertexSource;
    const auto vertex = [&](int x, int y, bool rightHalf) {
        return x == n / 2 && rightHalf ? column[size_t(y)] : uint16_t(y * n + x);
    };
    m.groups.resize(2);
    for (int y = 0; y + 1 < n; ++y)
        for (int x = 0; x + 1 < n; ++x) {
            const bool right = x >= n / 2;
            const uint16_t a = vertex(x, y, right), b = vertex(x + 1, y, right), d = vertex(x, y + 1, right),
                           e = vertex(x + 1, y + 1, right);
            auto& g = m.groups[right ? 1 : 0];
            g.triangles.push_back({a, b, e});
            g.triangles.push_back({a, e, d});
        }
    m.vertexFaces.resize(m.vertexCount);
    uint32_t face = 0;
    for (auto& g : m.groups) {
        g.materialId = uint32_t(&g - m.groups.data());
        g.triangleCount = uint32_t(g.triangles.size());
        for (const auto& t : g.triangles) {
            for (uint16_t v : t) m.vertexFaces[v].push_back(face);
            ++face;
        }
    }
    m.faceCount = uint16_t(face);
    m.sourceFaceCount = face;
    m.boundCenter = {float(n) / 2, float(n) / 2, 0};
    m.boundRadius = float(n);
    return m;
}

const std::vector<uint8_t>& SceneImage(bool castsShadow) {
    static std::vector<uint8_t> images[2];
    std::vector<uint8_t>& image = images[castsShadow ? 1 : 0];
    if (!image.empty()) return image;
    const size_t perMesh = ZcbWriter().Meshes({GridMesh(0, false)}).size() - ZcbWriter().Meshes({}).size();
    const size_t count = kTargetBytes / perMesh;
    std::vector<zcb::MeshRecord> records;
    for (size_t i = 0; i < count; ++i) records.push_back(GridMesh(int(i), castsShadow));
    zcb::MainRecord main;
    main.counts.meshesA = uint32_t(count);
    image = ZcbWriter().Main(main).Meshes(records).bytes();
    return image;
}

void BM_ZcbMeshParse40MiB(benchmark::State& state) {
    const bool castsShadow = state.range(0) != 0;
    const std::vector<uint8_t>& image = SceneImage(castsShadow);
    size_t meshes = 0;
    for (auto _ : state) {
        ChunksOnlyScene scene;
        if (!scene.parse(image.data(), image.size(), "", nullptr)) {
            state.SkipWithError(scene.lastError.c_str());
            break;
        }
        meshes = scene.renderables.size();
        benchmark::DoNotOptimize(scene.renderables.data());
    }
    state.counters["meshes"] = double(meshes);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
    state.SetLabel(castsShadow ? "every mesh casts a shadow" : "no shadow casters");
}
BENCHMARK(BM_ZcbMeshParse40MiB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ZcbLoadWithDevice40MiB(benchmark::State& state) {
    const std::vector<uint8_t>& image = SceneImage(false);
    std::string error;
    const std::unique_ptr<gfx::gl::Context> context = gfx::gl::Context::CreateHeadless(error);
    std::unique_ptr<gfx::Device> device;
    gfx::D3DPRESENT_PARAMETERS parameters;
    parameters.BackBufferWidth = 640;
    parameters.BackBufferHeight = 480;
    if (!context || gfx::Device::Create(*context, parameters, device) != gfx::D3D_OK) {
        state.SkipWithError(("no headless device: " + error).c_str());
        return;
    }
    for (auto _ : state) {
        ZcbScene scene(device.get());
        if (!scene.parse(image.data(), image.size(), "", nullptr)) {
            state.SkipWithError(scene.lastError.c_str());
            break;
        }
        benchmark::DoNotOptimize(scene.renderables.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
    state.SetLabel("parse and assembly, no shadow casters");
}
BENCHMARK(BM_ZcbLoadWithDevice40MiB)->Unit(benchmark::kMillisecond);

// The floor for reading the image once: copying it.
void BM_MemcpyMeshImage40MiB(benchmark::State& state) {
    const std::vector<uint8_t>& image = SceneImage(false);
    std::vector<uint8_t> copy(image.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), image.data(), image.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(image.size()));
}
BENCHMARK(BM_MemcpyMeshImage40MiB)->Unit(benchmark::kMillisecond);

const bool kRatios = [] {
    AddRatio({"BM_ZcbMeshParse40MiB/0", "BM_MemcpyMeshImage40MiB", 8.0, "MESH parse / memcpy (40 MiB, no shadows)"});
    return true;
}();

}  // namespace
}  // namespace ombrel::bench
