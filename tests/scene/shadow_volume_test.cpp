/*
 * Tests the shadow build that closes cracks in a mesh: where vertices are split but share a
 * position, it must add triangles joining the copies. Meshes are made by hand or at random, and
 * the resulting index list is checked against literal indices, counts or a slow reference kept in
 * this test. Comparisons with the reference are exact, so triangle order and winding matter too.
 * The reference handles matching edges first, then corners with three or more copies, and the
 * second stage depends on which vertex pairs the first has joined.
 */
#include "scene/load/shadow_volume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include "scene/mesh.h"

namespace ombrel {
namespace {

using Triangle = std::array<uint16_t, 3>;

// A mesh as the loader leaves it: one group per list of triangles, faces in group order and
// each vertex's faces.
std::unique_ptr<Mesh> MakeMesh(const std::vector<Vector3>& positions, const std::vector<std::vector<Triangle>>& groups,
                               Vector3 normal = {0, 0, 1}) {
    auto made = std::make_unique<Mesh>();
    Mesh& mesh = *made;
    mesh.castsShadow = true;
    for (const Vector3& p : positions) mesh.vertices.push_back({p, normal, 0.0f, 0.0f});
    mesh.vertexCount = uint32_t(positions.size());
    for (const auto& triangles : groups) {
        MeshGroup& g = mesh.groups.emplace_back();
        for (const Triangle& t : triangles) {
            g.indices.insert(g.indices.end(), t.begin(), t.end());
            MeshFace face;
            for (size_t k = 0; k < 3; ++k) face.indices[k] = t[k];
            mesh.faces.push_back(face);
        }
        g.triangleCount = uint32_t(triangles.size());
    }
    mesh.faceCount = uint32_t(mesh.faces.size());
    std::vector<std::vector<uint32_t>> lists(positions.size());
    for (size_t f = 0; f < mesh.faces.size(); ++f)
        for (uint16_t v : mesh.faces[f].indices)
            if (lists[v].empty() || lists[v].back() != f) lists[v].push_back(uint32_t(f));
    // Vertex v owns the items from offsets[v] up to offsets[v + 1], so there is one offset more
    // than there are vertices.
    mesh.vertexFaces.offsets.push_back(0);
    for (const auto& list : lists) {
        mesh.vertexFaces.items.insert(mesh.vertexFaces.items.end(), list.begin(), list.end());
        mesh.vertexFaces.offsets.push_back(uint32_t(mesh.vertexFaces.items.size()));
    }
    return made;
}

std::vector<Triangle> TrianglesOf(const std::vector<uint16_t>& indices) {
    std::vector<Triangle> out;
    for (size_t i = 0; i + 2 < indices.size(); i += 3) out.push_back({indices[i], indices[i + 1], indices[i + 2]});
    return out;
}

// The build as the pairwise walk states it: every pair of edge records, every pair of vertices,
// ordered containers. Kept plain so that it is easy to check by eye.
class AllPairsReference {
public:
    explicit AllPairsReference(const Mesh& mesh) : m_(mesh) {}

    // Gathers one record per edge, emits two triangles for each matching pair of records, then
    // caps the corners. Results pile up in out_ and emitted_, so each instance is good for one
    // run.
    std::vector<uint16_t> Run() {
        struct Record {
            uint16_t a, b, c;
        };
        // The key holds the lower vertex number in its high half, so iterating the map yields
        // records sorted by a, then b. That order fixes the order of the output.
        std::map<uint32_t, Record> table;
        for (const MeshGroup& g : m_.groups)
            for (size_t t = 0; t < g.indices.size(); t += 3) {
                const uint16_t i0 = g.indices[t], i1 = g.indices[t + 1], i2 = g.indices[t + 2];
                const uint16_t edges[3][3] = {{i0, i1, i2}, {i1, i2, i0}, {i2, i0, i1}};
                for (const auto& e : edges) {
                    const uint16_t a = std::min(e[0], e[1]), b = std::max(e[0], e[1]);
                    // The first triangle to use an edge keeps the record, including its opposite
                    // vertex c. Two triangles sharing both vertex numbers therefore leave one
                    // record and no seam.
                    table.try_emplace(uint32_t(a) << 16 | b, Record{a, b, e[2]});
                }
            }
        std::vector<Record> list;
        for (const auto& [key, r] : table) list.push_back(r);
        for (size_t i = 0; i < list.size(); ++i)
            for (size_t j = i + 1; j < list.size(); ++j) {
                const Record &ri = list[i], &rj = list[j];
                const auto ai = Position(ri.a), bi = Position(ri.b), aj = Position(rj.a), bj = Position(rj.b);
                if (!ai || !bi || !aj || !bj) continue;
                // Endpoints are compared by position, in either direction. An edge whose ends
                // coincide could satisfy both tests, so same is settled first.
                const bool same = *ai == *aj && *bi == *bj;
                const bool reverse = !same && *ai == *bj && *bi == *aj;
                if (!same && !reverse) continue;
                const auto ci = Position(ri.c), cj = Position(rj.c);
                const auto n = Sum({Normal(ri.a), Normal(ri.b), Normal(rj.a), Normal(rj.b)});
                if (!ci || !cj || !n) continue;
                // Push from the middle of the edge towards the opposite vertex. For (1, 2) in the
                // Seam mesh the middle is (0.5, 0.5, 0) and c lies at the origin, giving (-0.5,
                // -0.5, 0).
                const Vector3 wi = *ci - (*ai + (*bi - *ai) * 0.5f);
                const Vector3 vj = *cj - (*aj + (*bj - *aj) * 0.5f);
                // The third vertex is the copy of ri.a on the other edge, so which end of rj that
                // is depends on the direction. The two triangles share a diagonal and together
                // span the gap between the edges.
                Emit(ri.a, ri.b, same ? rj.a : rj.b, wi, wi, vj, *n);
                Emit(rj.a, rj.b, ri.b, vj, vj, wi, *n);
            }
        for (uint16_t i = 0; i < m_.vertices.size(); ++i) {
            const auto pi = Position(i);
            if (!pi) continue;
            // Only later vertices are gathered, so a corner is visited again from its next copy:
            // four copies give lists of four, three and two, and the last is too short to cap.
            std::vector<uint16_t> l = {i};
            for (uint16_t j = uint16_t(i + 1); j < m_.vertices.size(); ++j)
                if (Position(j) && *Position(j) == *pi) l.push_back(j);
            if (l.size() < 3) continue;
            while (l.size() > 3) {
                // While more than three copies remain, the first is capped with the first two
                // later copies it already shares an emitted triangle with, then dropped. With
                // fewer than two such copies it is dropped without a cap.
                std::vector<size_t> hits;
                for (size_t k = 1; k < l.size(); ++k)
                    if (emitted_.count({std::min(l[0], l[k]), std::max(l[0], l[k])})) hits.push_back(k);
                if (hits.size() >= 2) Cap(l[0], l[hits[0]], l[hits[1]]);
                l.erase(l.begin());
            }
            Cap(l[0], l[1], l[2]);
        }
        return out_;
    }

private:
    // A skinned mesh takes its position from the vertex's first skin entry, and a vertex without
    // entries has none. Callers skip such vertices.
    std::optional<Vector3> Position(uint16_t v) const {
        if (!m_.skinned) return m_.vertices[v].position;
        if (m_.vertexSkin.size() <= v || m_.vertexSkin[v].empty()) return std::nullopt;
        return m_.vertexSkin[v][0].offset;
    }
    std::optional<std::array<uint16_t, 3>> FirstFace(uint16_t v) const {
        if (m_.vertexFaces.size() <= v || m_.vertexFaces[v].empty()) return std::nullopt;
        const uint16_t* i = m_.faces[m_.vertexFaces[v][0]].indices;
        return std::array<uint16_t, 3>{i[0], i[1], i[2]};
    }
    std::optional<Vector3> Normal(uint16_t v) const {
        if (!m_.skinned) return m_.vertices[v].normal;
        const auto f = FirstFace(v);
        if (!f) return std::nullopt;
        const auto a = Position((*f)[0]), b = Position((*f)[1]), c = Position((*f)[2]);
        if (!a || !b || !c) return std::nullopt;
        return Cross(*b - *a, *c - *a);
    }
    // Turns the first face until v leads, keeping its winding, and adds the two edges that leave
    // v. The loop ends because a face listed for v has v as a corner. Vertex 0 of Seam gets (1, 0,
    // 0) + (0, 1, 0) = (1, 1, 0).
    std::optional<Vector3> Inward(uint16_t v) const {
        const auto f = FirstFace(v);
        if (!f) return std::nullopt;
        auto t = *f;
        while (t[0] != v) t = {t[1], t[2], t[0]};
        const auto pv = Position(v), pp = Position(t[1]), pq = Position(t[2]);
        if (!pv || !pp || !pq) return std::nullopt;
        return (*pp - *pv) + (*pq - *pv);
    }
    // One missing term leaves no sum. Terms are added left to right, and rounding depends on that
    // order, so reordering them could flip a winding whose product is close to zero.
    static std::optional<Vector3> Sum(std::initializer_list<std::optional<Vector3>> terms) {
        Vector3 s{};
        bool firstTerm = true;
        for (const auto& t : terms) {
            if (!t) return std::nullopt;
            s = firstTerm ? *t : s + *t;
            firstTerm = false;
        }
        return s;
    }
    // Both kinds of cap sum normal(second) + normal(first) + normal(third).
    void Cap(uint16_t a, uint16_t b, uint16_t c) {
        const auto ia = Inward(a), ib = Inward(b), ic = Inward(c);
        const auto n = Sum({Normal(b), Normal(a), Normal(c)});
        if (!ia || !ib || !ic || !n) return;
        Emit(a, b, c, *ia, *ib, *ic, *n);
    }
    // The pushes serve only to choose the winding: unpushed, the triangle has coinciding corners
    // and no area. For (1, 2, 3) in Seam the pushed points are (0.5, -0.5), (-0.5, 0.5) and (1.5,
    // 0.5) in x and y; the cross product has z = -2, so a normal along +z swaps the last two
    // indices.
    void Emit(uint16_t i0, uint16_t i1, uint16_t i2, Vector3 p, Vector3 q, Vector3 r, Vector3 n) {
        const Vector3 p0 = *Position(i0) + p, p1 = *Position(i1) + q, p2 = *Position(i2) + r;
        if (Dot(Cross(p1 - p0, p2 - p0), n) < 0.0f)
            out_.insert(out_.end(), {i0, i2, i1});
        else
            out_.insert(out_.end(), {i0, i1, i2});
        for (auto [x, y] : {std::pair{i0, i1}, {i0, i2}, {i1, i2}}) emitted_.insert({std::min(x, y), std::max(x, y)});
    }

    const Mesh& m_;
    std::set<std::pair<uint16_t, uint16_t>> emitted_;
    std::vector<uint16_t> out_;
};

// Two triangles (0, 1, 2) and (3, 5, 4); 3 and 4 repeat the positions of 1 and 2.
std::unique_ptr<Mesh> Seam(Vector3 normal = {0, 0, 1}) {
    return MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{{0, 1, 2}}, {{3, 5, 4}}},
                    normal);
}

TEST(ShadowVolume, SeamGetsTwoTrianglesAcrossIt) {
    auto made = Seam();
    Mesh& mesh = *made;
    BuildShadowGroup(mesh, nullptr);
    ASSERT_NE(mesh.shadowGroup, nullptr);
    EXPECT_EQ(mesh.shadowGroup->materialId, 0u);
    EXPECT_EQ(mesh.shadowGroup->triangleCount, 2u);
    const std::vector<uint16_t>& indices = mesh.shadowGroup->indices;
    ASSERT_EQ(indices.size(), 6u);
    EXPECT_EQ(std::set<uint16_t>(indices.begin(), indices.end()), (std::set<uint16_t>{1, 2, 3, 4}));
    EXPECT_EQ(indices, AllPairsReference(mesh).Run());
}

TEST(ShadowVolume, WindingFollowsTheReferenceNormal) {
    // Records (1, 2) and (3, 4) match in the same direction: (1, 2, 3) then (3, 4, 2). Pushed
    // towards their opposite vertices the first turns clockwise seen from +z, the second
    // counter-clockwise.
    struct Case {
        const char* what;
        Vector3 normal;
        std::vector<uint16_t> indices;
    } cases[] = {
        {"zero product keeps the order", {0, 0, 0}, {1, 2, 3, 3, 4, 2}},
        {"normals along +z flip the first", {0, 0, 1}, {1, 3, 2, 3, 4, 2}},
        {"normals along -z flip the second", {0, 0, -1}, {1, 2, 3, 3, 2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(BuildShadowCrackIndices(*Seam(c.normal)), c.indices);
    }
}

TEST(ShadowVolume, ClosedMeshWithoutSplitsHasNoGroup) {
    // A tetrahedron whose triangles share all four vertices. The faces are split over two groups,
    // yet their edges use the same vertex numbers, so a group boundary alone makes no seam.
    auto made =
        MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{{0, 2, 1}, {0, 1, 3}}, {{0, 3, 2}, {1, 2, 3}}});
    Mesh& mesh = *made;
    BuildShadowGroup(mesh, nullptr);
    EXPECT_EQ(mesh.shadowGroup, nullptr);
}

// A fan of `copies` triangles around a point, each with its own copy of the point (vertices
// 0 … copies − 1) and rim vertices shared with its neighbours.
std::unique_ptr<Mesh> Fan(int copies) {
    std::vector<Vector3> positions(size_t(copies), Vector3{0, 0, 1});
    std::vector<Triangle> triangles;
    for (int k = 0; k < copies; ++k) {
        const float angle = 6.2831853f * float(k) / float(copies);
        positions.push_back({std::cos(angle), std::sin(angle), 0});
    }
    // The remainder closes the ring: with four copies the last triangle is (3, 7, 4), sharing rim
    // vertex 4 with the first, (0, 4, 5).
    for (int k = 0; k < copies; ++k)
        triangles.push_back({uint16_t(k), uint16_t(copies + k), uint16_t(copies + (k + 1) % copies)});
    return MakeMesh(positions, {triangles});
}

TEST(ShadowVolume, SharedCornersAreCapped) {
    struct Case {
        int copies;
        std::vector<uint16_t> capFirstVertices;  // caps are the triangles of copies alone
    } cases[] = {{3, {0}}, {4, {0, 1, 1}}};
    // Three copies give one cap, starting at 0. Four give a cap of 0, 1 and 3, the joined
    // neighbours of copy 0, then one of 1, 2 and 3, and that one again when the walk starts at
    // copy 1, hence 0, 1, 1. A winding flip leaves the first index in place.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.copies);
        const auto made = Fan(c.copies);
        const Mesh& mesh = *made;
        const std::vector<uint16_t> indices = BuildShadowCrackIndices(mesh);
        std::vector<uint16_t> capFirst;
        for (const Triangle& t : TrianglesOf(indices))
            if (t[0] < c.copies && t[1] < c.copies && t[2] < c.copies) capFirst.push_back(t[0]);
        EXPECT_EQ(capFirst, c.capFirstVertices);
        EXPECT_EQ(indices, AllPairsReference(mesh).Run());
    }
}

TEST(ShadowVolume, ZerosMatchAndNaNsDoNot) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        Vector3 copyOf1, copyOf2;
        size_t triangles;
    } cases[] = {
        {"-0 equals 0", {1, -0.0f, 0}, {-0.0f, 1, 0}, 2},
        {"NaN equals nothing", {1, 0, 0}, {0, 1, nan}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto made = Seam();
        Mesh& mesh = *made;
        mesh.vertices[3].position = c.copyOf1;
        mesh.vertices[4].position = c.copyOf2;
        EXPECT_EQ(BuildShadowCrackIndices(mesh).size(), c.triangles * 3);
    }
}

TEST(ShadowVolume, WithoutFaceListsSeamsStayAndCapsGo) {
    auto made = Fan(3);
    Mesh& mesh = *made;
    mesh.vertexFaces = {};
    // Static normals need no faces, so the three seams stay; the cap needs inward pushes.
    const std::vector<uint16_t> indices = BuildShadowCrackIndices(mesh);
    EXPECT_EQ(indices.size(), 3u * 2 * 3);
    EXPECT_EQ(indices, AllPairsReference(mesh).Run());
    mesh.skinned = true;
    // One entry per vertex, at its old position, so the copies still coincide and only the missing
    // faces can empty the result.
    for (const MeshVertex& v : mesh.vertices) {
        mesh.vertexSkin.offsets.push_back(uint32_t(mesh.vertexSkin.items.size()));
        mesh.vertexSkin.items.push_back({0, nullptr, 1.0f, v.position});
    }
    mesh.vertexSkin.offsets.push_back(uint32_t(mesh.vertexSkin.items.size()));
    // A skinned mesh's normals come from faces as well: nothing is left.
    EXPECT_TRUE(BuildShadowCrackIndices(mesh).empty());
}

// Meshes of triangles over a small lattice of points, so that edges and corners repeat often,
// with split copies and some vertices on no face at all.
std::unique_ptr<Mesh> RandomMesh(std::mt19937& rng, bool skinned) {
    // Three values per axis give 27 points for 20 to 59 vertices, so a mesh of 28 or more must
    // repeat a position.
    std::uniform_int_distribution<int> coordinate(0, 2);
    std::uniform_int_distribution<int> pick(0, 99);
    const size_t vertexCount = 20 + size_t(pick(rng)) % 40;
    std::vector<Vector3> positions;
    for (size_t v = 0; v < vertexCount; ++v) {
        Vector3 p{float(coordinate(rng)), float(coordinate(rng)), float(coordinate(rng))};
        if (p.x == 0.0f && pick(rng) < 30) p.x = -0.0f;
        positions.push_back(p);
    }
    std::uniform_int_distribution<int> vertex(0, int(vertexCount) - 1);
    std::vector<std::vector<Triangle>> groups(1 + size_t(pick(rng)) % 3);
    const int triangles = 10 + pick(rng) % 50;
    for (int t = 0; t < triangles; ++t) {
        Triangle tri{uint16_t(vertex(rng)), uint16_t(vertex(rng)), uint16_t(vertex(rng))};
        if (tri[0] == tri[1] || tri[1] == tri[2] || tri[0] == tri[2]) continue;
        groups[size_t(pick(rng)) % groups.size()].push_back(tri);
    }
    std::uniform_real_distribution<float> component(-1.0f, 1.0f);
    auto made = MakeMesh(positions, groups);
    Mesh& mesh = *made;
    for (MeshVertex& v : mesh.vertices) v.normal = {component(rng), component(rng), component(rng)};
    if (skinned) {
        mesh.skinned = true;
        for (MeshVertex& v : mesh.vertices) {
            mesh.vertexSkin.offsets.push_back(uint32_t(mesh.vertexSkin.items.size()));
            mesh.vertexSkin.items.push_back({1, nullptr, 0.5f, v.position});
            // The second entry lies elsewhere, so a build that matched by any entry but the first
            // would differ from the reference.
            if (pick(rng) < 50) mesh.vertexSkin.items.push_back({2, nullptr, 0.5f, {9, 9, 9}});
            v.position = {component(rng), 0, 0};  // skinned meshes place vertices by the offsets
        }
        mesh.vertexSkin.offsets.push_back(uint32_t(mesh.vertexSkin.items.size()));
    }
    return made;
}

TEST(ShadowVolume, MatchesThePairwiseWalkOnRandomMeshes) {
    std::mt19937 rng(20261215);
    size_t emitted = 0;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        auto made = RandomMesh(rng, round % 2 == 1);
        Mesh& mesh = *made;
        // Rounds 3, 10, 17 and so on lose their face lists. They alternate between skinned and
        // static meshes, as odd rounds are skinned.
        if (round % 7 == 3) mesh.vertexFaces = {};
        const std::vector<uint16_t> expected = AllPairsReference(mesh).Run();
        ASSERT_EQ(BuildShadowCrackIndices(mesh), expected);
        emitted += expected.size();
    }
    EXPECT_GT(emitted, 0u);  // the meshes do exercise the build
}

}  // namespace
}  // namespace ombrel
