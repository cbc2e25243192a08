// glTF import throughput: a GLB in memory of 1 M triangles over 200 nodes, 10 of them skinned
// meshes on chains of four joints animated for two seconds, imported with no file access. The
// floor is copying the file's buffers once; both figures count the whole file's bytes.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gltf_import.h"
#include "model_builder.h"
#include "ratio_reporter.h"

namespace ombrel::bench {
namespace {

constexpr int kNodes = 200;
constexpr int kSkinned = 10;
constexpr int kCells = 50;  // 50 × 50 quads: 5 000 triangles a mesh, 2 601 vertices
constexpr int kJoints = 4;
constexpr float kSeconds = 2.0f;

// A gently rolling grid, so positions and normals are not all alike.
film::Shape Grid(int index) {
    const float phase = float(index) * 0.37f;
    return film::Terrain(1.0f, kCells, 4.0f, [phase](float x, float z) {
        return 0.1f * std::sin(x * 3.0f + phase) * std::cos(z * 2.0f - phase);
    });
}

std::string MakeGlb() {
    gltf_example::ModelBuilder b;
    const int material = b.AddMaterial("Grey", {0.6f, 0.6f, 0.6f, 1}, -1, 0, 0.8f);
    std::vector<float> times;
    for (int k = 0; k <= 60; ++k) times.push_back(kSeconds * float(k) / 60.0f);
    for (int i = 0; i < kNodes; ++i) {
        gltf_example::NodeTransform at;
        at.translation = {float(i % 20) * 2.5f, 0, float(i / 20) * 2.5f};
        const int node = b.AddNode("Piece " + std::to_string(i), -1, at);
        const film::Shape shape = Grid(i);
        if (i % (kNodes / kSkinned) != 0) {
            b.model().nodes[size_t(node)].mesh = b.AddMesh("Grid " + std::to_string(i), shape, material);
            continue;
        }
        // A skinned grid: a chain of joints along x under the node, each vertex weighted
        // between the two joints nearest it.
        std::vector<int> joints;
        std::vector<float> inverseBind;
        for (int j = 0; j < kJoints; ++j) {
            gltf_example::NodeTransform step;
            step.translation = {j == 0 ? -1.0f : 2.0f / float(kJoints - 1), 0, 0};
            joints.push_back(b.AddNode("Joint " + std::to_string(i) + "." + std::to_string(j), j ? joints.back() : node,
                                       step));
            const float x = at.translation.x - 1.0f + 2.0f * float(j) / float(kJoints - 1);
            inverseBind.insert(inverseBind.end(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -x, 0, -at.translation.z, 1});
            std::vector<float> turn;
            for (float t : times) {
                const Quaternion q = QuaternionRotationAxis({0, 0, 1}, 0.3f * std::sin(t * 3.0f + float(j)));
                turn.insert(turn.end(), {q.x, q.y, q.z, q.w});
            }
            b.AddChannel("Sway", joints.back(), "rotation", times, turn);
        }
        gltf_example::Skinning skinning;
        film::Shape world = shape;
        for (Vector3& p : world.positions) {
            const float along = (p.x + 1.0f) / 2.0f * float(kJoints - 1);
            const int first = std::min(int(along), kJoints - 2);
            const float w = along - float(first);
            skinning.joints.push_back({uint16_t(first), uint16_t(first + 1), 0, 0});
            skinning.weights.push_back({1 - w, w, 0, 0});
            p = p + at.translation;
        }
        tinygltf::Skin skin;
        skin.joints = joints;
        skin.inverseBindMatrices = b.AddFloats(inverseBind.data(), kJoints, TINYGLTF_TYPE_MAT4, 0, false);
        b.model().skins.push_back(skin);
        const int skinned = b.AddNode("Skinned " + std::to_string(i), -1);
        b.model().nodes[size_t(skinned)].mesh = b.AddMesh("Skinned grid " + std::to_string(i), world, material, &skinning);
        b.model().nodes[size_t(skinned)].skin = int(b.model().skins.size() - 1);
    }
    return b.Write(true);
}

const std::string& Glb() {
    static const std::string glb = MakeGlb();
    return glb;
}

void BM_GltfImport1MTriangles(benchmark::State& state) {
    const std::string& glb = Glb();
    const gltf::ImportOptions options;
    size_t meshes = 0, warnings = 0;
    for (auto _ : state) {
        gltf::ImportedScene scene;
        std::string error;
        if (!gltf::ImportGltf(reinterpret_cast<const uint8_t*>(glb.data()), glb.size(), "", options, scene, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        meshes = scene.records.meshes.size();
        warnings = scene.warnings.size();
        benchmark::DoNotOptimize(scene.records.meshes.data());
    }
    state.counters["meshes"] = double(meshes);
    state.counters["warnings"] = double(warnings);
    state.counters["MiB"] = double(glb.size()) / (1 << 20);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(glb.size()));
}
BENCHMARK(BM_GltfImport1MTriangles)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The floor: the GLB's binary chunk (every buffer of the file) copied once.
void BM_MemcpyGltfBuffers(benchmark::State& state) {
    const std::string& glb = Glb();
    // GLB: a 12-byte header, the JSON chunk (length, type, data), then the BIN chunk likewise.
    uint32_t jsonLength = 0, binLength = 0;
    std::memcpy(&jsonLength, glb.data() + 12, 4);
    std::memcpy(&binLength, glb.data() + 20 + jsonLength, 4);
    const char* bin = glb.data() + 28 + jsonLength;
    std::vector<char> copy(binLength);
    for (auto _ : state) {
        std::memcpy(copy.data(), bin, binLength);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(glb.size()));
}
BENCHMARK(BM_MemcpyGltfBuffers)->Unit(benchmark::kMillisecond);

// The import builds a whole ZCB record per mesh from parsed JSON (and face lists for the
// skinned ones), so it stays far above the copy: 36 to 47 times measured (46 to 52 ms for the
// 22 MiB, about 1 ms for the copy). A single run is mostly the first touch of fresh memory,
// hence the long minimum time.
const bool kRatios = [] {
    AddRatio({"BM_GltfImport1MTriangles/min_time:3.000", "BM_MemcpyGltfBuffers", 80.0,
              "glTF import / memcpy of its buffers (1 M tris)"});
    return true;
}();

}  // namespace
}  // namespace ombrel::bench
