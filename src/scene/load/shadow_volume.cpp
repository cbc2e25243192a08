// Pairs of edges and groups of vertices that sit on the same points are found through hash
// maps keyed on exact positions instead of by comparing every pair, but the triangles come out
// exactly as the pairwise walk makes them: same records, same order, same winding. That walk
// visits edge records i < j by ascending i, then ascending j, and vertices by ascending index;
// the maps only hand it the j (or the vertices) that would have compared equal.

#include "scene/load/shadow_volume.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "scene/mesh.h"

namespace ombrel {

namespace {

constexpr uint32_t kNoPoint = 0xFFFFFFFF;

// A position that compares equal to nothing has no point id.
struct PointKey {
    std::array<uint32_t, 3> bits;
    bool operator==(const PointKey&) const = default;
};

struct PointKeyHash {
    size_t operator()(const PointKey& k) const {
        uint64_t h = 0x9E3779B97F4A7C15ull;
        for (uint32_t b : k.bits) h = (h ^ b) * 0xBF58476D1CE4E5B9ull;
        return size_t(h ^ (h >> 31));
    }
};

// Bits that agree exactly when the floats compare equal: both zeros share one pattern. False
// for NaN, which equals nothing, not even itself.
bool ComparableBits(float value, uint32_t& bits) {
    if (value != value) return false;
    if (value == 0.0f) value = 0.0f;
    std::memcpy(&bits, &value, sizeof bits);
    return true;
}

// What the build knows of each vertex. A direction that needs a face the vertex lacks, or a
// skinned vertex without influences, is missing.
struct VertexData {
    std::vector<Vector3> position, normal, inward;
    std::vector<uint8_t> hasPosition, hasNormal, hasInward;
    std::vector<uint32_t> point;  // id of the exact position, kNoPoint when it equals nothing
};

const MeshFace* FirstFace(const Mesh& mesh, size_t v) {
    if (v >= mesh.vertexFaces.size() || mesh.vertexFaces[v].empty()) return nullptr;
    const uint32_t f = mesh.vertexFaces[v][0];
    return f < mesh.faces.size() ? &mesh.faces[f] : nullptr;
}

VertexData Describe(const Mesh& mesh) {
    const size_t count = mesh.vertices.size();
    VertexData d;
    d.position.resize(count);
    d.hasPosition.assign(count, 0);
    for (size_t v = 0; v < count; ++v) {
        if (!mesh.skinned) {
            d.position[v] = mesh.vertices[v].position;
            d.hasPosition[v] = 1;
        } else if (v < mesh.vertexSkin.size() && !mesh.vertexSkin[v].empty()) {
            d.position[v] = mesh.vertexSkin[v][0].offset;
            d.hasPosition[v] = 1;
        }
    }
    const auto known = [&](uint16_t v) { return v < count && d.hasPosition[v]; };

    d.normal.resize(count);
    d.hasNormal.assign(count, 0);
    d.inward.resize(count);
    d.hasInward.assign(count, 0);
    for (size_t v = 0; v < count; ++v) {
        if (!mesh.skinned) {
            d.normal[v] = mesh.vertices[v].normal;
            d.hasNormal[v] = 1;
        }
        const MeshFace* face = FirstFace(mesh, v);
        if (!face) continue;
        const uint16_t* i = face->indices;
        if (mesh.skinned && known(i[0]) && known(i[1]) && known(i[2])) {
            d.normal[v] = Cross(d.position[i[1]] - d.position[i[0]], d.position[i[2]] - d.position[i[0]]);
            d.hasNormal[v] = 1;
        }
        for (size_t k = 0; k < 3; ++k) {
            if (i[k] != v) continue;
            const uint16_t p = i[(k + 1) % 3], q = i[(k + 2) % 3];
            if (known(uint16_t(v)) && known(p) && known(q)) {
                d.inward[v] = (d.position[p] - d.position[v]) + (d.position[q] - d.position[v]);
                d.hasInward[v] = 1;
            }
            break;
        }
    }

    d.point.assign(count, kNoPoint);
    std::unordered_map<PointKey, uint32_t, PointKeyHash> points;
    points.reserve(count);
    for (size_t v = 0; v < count; ++v) {
        if (!d.hasPosition[v]) continue;
        PointKey key;
        const Vector3& p = d.position[v];
        if (!ComparableBits(p.x, key.bits[0]) || !ComparableBits(p.y, key.bits[1]) || !ComparableBits(p.z, key.bits[2]))
            continue;
        d.point[v] = points.try_emplace(key, uint32_t(points.size())).first->second;
    }
    return d;
}

class CrackBuilder {
public:
    explicit CrackBuilder(const Mesh& mesh) : mesh_(mesh), d_(Describe(mesh)) {}

    std::vector<uint16_t> Build() {
        CloseSplitEdges();
        CapSharedPoints();
        return std::move(out_);
    }

private:
    struct Edge {
        uint16_t a, b, c;
        uint32_t key;
    };

    bool Has(const std::vector<uint8_t>& flags, uint16_t v) const { return v < flags.size() && flags[v]; }

    void Emit(uint16_t i0, uint16_t i1, uint16_t i2, const Vector3& P, const Vector3& Q, const Vector3& R,
              const Vector3& N) {
        const Vector3 p0 = d_.position[i0] + P, p1 = d_.position[i1] + Q, p2 = d_.position[i2] + R;
        if (Dot(Cross(p1 - p0, p2 - p0), N) < 0.0f)
            out_.insert(out_.end(), {i0, i2, i1});
        else
            out_.insert(out_.end(), {i0, i1, i2});
        emitted_.insert(EdgeKey(i0, i1));
        emitted_.insert(EdgeKey(i0, i2));
        emitted_.insert(EdgeKey(i1, i2));
    }

    static uint32_t EdgeKey(uint16_t x, uint16_t y) { return uint32_t(std::min(x, y)) << 16 | std::max(x, y); }

    // The table of unique edges in key order; of records with one key the first made stays.
    std::vector<Edge> EdgeTable() const {
        std::vector<Edge> edges;
        for (const MeshGroup& g : mesh_.groups)
            for (size_t t = 0; t + 2 < g.indices.size(); t += 3) {
                const uint16_t i0 = g.indices[t], i1 = g.indices[t + 1], i2 = g.indices[t + 2];
                for (const auto& [x, y, opposite] : {std::array{i0, i1, i2}, {i1, i2, i0}, {i2, i0, i1}}) {
                    const uint16_t a = std::min(x, y), b = std::max(x, y);
                    edges.push_back({a, b, opposite, uint32_t(a) << 16 | b});
                }
            }
        std::stable_sort(edges.begin(), edges.end(), [](const Edge& l, const Edge& r) { return l.key < r.key; });
        edges.erase(
            std::unique(edges.begin(), edges.end(), [](const Edge& l, const Edge& r) { return l.key == r.key; }),
            edges.end());
        return edges;
    }

    void CloseSplitEdges() {
        const std::vector<Edge> edges = EdgeTable();
        const size_t n = edges.size();
        // Records by their endpoints' point pair; within a pair in ascending record order.
        constexpr uint64_t kNoPair = ~uint64_t(0);
        std::vector<uint64_t> pairOf(n, kNoPair);
        std::vector<uint32_t> byPair;
        byPair.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            if (edges[i].b >= d_.point.size()) continue;  // b is the larger index
            const uint32_t pa = d_.point[edges[i].a], pb = d_.point[edges[i].b];
            if (pa == kNoPoint || pb == kNoPoint) continue;
            pairOf[i] = uint64_t(pa) << 32 | pb;
            byPair.push_back(uint32_t(i));
        }
        std::stable_sort(byPair.begin(), byPair.end(), [&](uint32_t l, uint32_t r) { return pairOf[l] < pairOf[r]; });
        struct Range {
            uint32_t begin, end;
        };
        std::unordered_map<uint64_t, Range> ranges;
        ranges.reserve(byPair.size());
        for (uint32_t k = 0; k < byPair.size();) {
            uint32_t end = k + 1;
            while (end < byPair.size() && pairOf[byPair[end]] == pairOf[byPair[k]]) ++end;
            ranges.emplace(pairOf[byPair[k]], Range{k, end});
            k = end;
        }
        const auto later = [&](uint64_t pair, uint32_t i) -> Range {
            const auto found = ranges.find(pair);
            if (found == ranges.end()) return {0, 0};
            const Range r = found->second;
            const auto first = std::upper_bound(byPair.begin() + r.begin, byPair.begin() + r.end, i);
            return {uint32_t(first - byPair.begin()), r.end};
        };

        for (uint32_t i = 0; i < n; ++i) {
            if (pairOf[i] == kNoPair) continue;
            const uint64_t reversed = pairOf[i] << 32 | pairOf[i] >> 32;
            Range same = later(pairOf[i], i);
            // A record whose two ends share one point matches the same way both ways round;
            // the same-direction test comes first.
            Range reverse = reversed == pairOf[i] ? Range{0, 0} : later(reversed, i);
            while (same.begin < same.end || reverse.begin < reverse.end) {
                const bool takeSame = reverse.begin >= reverse.end ||
                                      (same.begin < same.end && byPair[same.begin] < byPair[reverse.begin]);
                const uint32_t j = takeSame ? byPair[same.begin++] : byPair[reverse.begin++];
                Join(edges[i], edges[j], takeSame);
            }
        }
    }

    void Join(const Edge& ei, const Edge& ej, bool sameDirection) {
        if (!Has(d_.hasPosition, ei.c) || !Has(d_.hasPosition, ej.c)) return;
        if (!Has(d_.hasNormal, ei.a) || !Has(d_.hasNormal, ei.b) || !Has(d_.hasNormal, ej.a) ||
            !Has(d_.hasNormal, ej.b))
            return;
        const std::vector<Vector3>& p = d_.position;
        const Vector3 mi = p[ei.a] + (p[ei.b] - p[ei.a]) * 0.5f;
        const Vector3 wi = p[ei.c] - mi;
        const Vector3 mj = p[ej.a] + (p[ej.b] - p[ej.a]) * 0.5f;
        const Vector3 vj = p[ej.c] - mj;
        const std::vector<Vector3>& nrm = d_.normal;
        const Vector3 normal = ((nrm[ei.a] + nrm[ei.b]) + nrm[ej.a]) + nrm[ej.b];
        Emit(ei.a, ei.b, sameDirection ? ej.a : ej.b, wi, wi, vj, normal);
        Emit(ej.a, ej.b, ei.b, vj, vj, wi, normal);
    }

    void Cap(uint16_t first, uint16_t second, uint16_t third) {
        for (uint16_t v : {first, second, third})
            if (!Has(d_.hasInward, v) || !Has(d_.hasNormal, v)) return;
        const std::vector<Vector3>& in = d_.inward;
        const std::vector<Vector3>& nrm = d_.normal;
        Emit(first, second, third, in[first], in[second], in[third], (nrm[second] + nrm[first]) + nrm[third]);
    }

    void CapSharedPoints() {
        const size_t count = d_.point.size();
        // Each point's vertices in ascending order, and where each vertex stands among them.
        std::vector<uint32_t> firstOfPoint, members, rank(count, 0);
        std::vector<uint32_t> sizeOfPoint;
        for (size_t v = 0; v < count; ++v) {
            const uint32_t id = d_.point[v];
            if (id == kNoPoint) continue;
            if (id >= sizeOfPoint.size()) sizeOfPoint.resize(size_t(id) + 1, 0);
            rank[v] = sizeOfPoint[id]++;
        }
        firstOfPoint.resize(sizeOfPoint.size() + 1, 0);
        for (size_t id = 0; id < sizeOfPoint.size(); ++id) firstOfPoint[id + 1] = firstOfPoint[id] + sizeOfPoint[id];
        members.resize(firstOfPoint.back());
        for (size_t v = 0; v < count; ++v)
            if (d_.point[v] != kNoPoint) members[firstOfPoint[d_.point[v]] + rank[v]] = uint32_t(v);

        std::vector<uint16_t> list;
        for (size_t v = 0; v < count; ++v) {
            const uint32_t id = d_.point[v];
            if (id == kNoPoint || sizeOfPoint[id] - rank[v] < 3) continue;
            list.assign(members.begin() + firstOfPoint[id] + rank[v], members.begin() + firstOfPoint[id + 1]);
            size_t head = 0;
            for (; list.size() - head > 3; ++head) {
                size_t found[2] = {0, 0}, hits = 0;
                for (size_t k = head + 1; k < list.size() && hits < 2; ++k)
                    if (emitted_.count(EdgeKey(list[head], list[k]))) found[hits++] = k;
                if (hits == 2) Cap(list[head], list[found[0]], list[found[1]]);
            }
            Cap(list[head], list[head + 1], list[head + 2]);
        }
    }

    const Mesh& mesh_;
    VertexData d_;
    std::unordered_set<uint32_t> emitted_;
    std::vector<uint16_t> out_;
};

}  // namespace

std::vector<uint16_t> BuildShadowCrackIndices(const Mesh& mesh) { return CrackBuilder(mesh).Build(); }

void BuildShadowGroup(Mesh& mesh, gfx::Device* device) {
    std::vector<uint16_t> indices = BuildShadowCrackIndices(mesh);
    if (indices.empty()) {
        mesh.shadowGroup.reset();
        return;
    }
    mesh.shadowGroup = std::make_unique<MeshGroup>();
    mesh.shadowGroup->triangleCount = uint32_t(indices.size() / 3);
    mesh.shadowGroup->indices = std::move(indices);
    // Without a device the CPU copy stays; the scene's assembly reports device failures.
    mesh.shadowGroup->CreateIndexBuffer(device);
}

}  // namespace ombrel
