// Double-sided materials. The engine culls back faces, so a double-sided sheet gets a back of
// its own: a copy of each vertex with the normal turned round and each triangle wound the
// other way, lit and drawn like any front.
//
// Shadow volumes push each vertex that faces away from the light out of it, and close cracks
// where copies of one point are pulled apart, telling inside from outside by the copies'
// normals. A sheet's two sides at one point have opposite normals, which tells it nothing: a
// caster's back copy therefore sits a hair behind the front (so no crack joins the two sides),
// and the sheet's rim gets thin walls from front to back, wound with both sides so that they
// close one outward-facing surface round the sheet. The walls have no area where the mesh is
// drawn and are in no vertex's face list, so rebuilt normals ignore them.

#include <algorithm>
#include <cmath>
#include <map>

#include "importer.h"

namespace ombrel::gltf {

namespace {

// How far behind the front a caster's back sits, as a share of the mesh's size: far above a
// float's resolution anywhere in the mesh, far below anything a picture shows.
constexpr double kBackOffset = 1e-5;

}  // namespace

void Importer::AddBackFaces(MergedMesh& merged, std::vector<TriangleGroup>& groups, bool castsShadow) {
    // Edges by the points at their ends, not by vertex number: a mesh with hard edges has
    // several vertices on one point, and an edge between them is no rim.
    std::map<Vec3d, uint32_t> pointIds;
    std::vector<uint32_t> point(merged.positions.size(), 0);
    for (size_t v = 0; v < merged.positions.size(); ++v)
        point[v] = pointIds.try_emplace(merged.positions[v], uint32_t(pointIds.size())).first->second;
    std::map<std::pair<uint32_t, uint32_t>, int> edgeUses;
    const auto key = [&point](uint32_t a, uint32_t b) { return std::minmax(point[a], point[b]); };
    bool any = false;
    for (const TriangleGroup& g : groups) {
        if (!g.doubleSided) continue;
        for (const auto& t : g.triangles)
            for (int k = 0; k < 3; ++k) ++edgeUses[key(t[size_t(k)], t[size_t((k + 1) % 3)])];
        any = any || !g.triangles.empty();
    }
    // A closed surface never shows its inside: its back would only cost vertices.
    const bool open = std::any_of(edgeUses.begin(), edgeUses.end(), [](const auto& e) { return e.second == 1; });
    if (!any || !open) return;

    double offset = 0;
    if (castsShadow) {
        Vec3d low = merged.positions[0], high = low;
        for (const Vec3d& p : merged.positions)
            for (size_t k = 0; k < 3; ++k) low[k] = std::min(low[k], p[k]), high[k] = std::max(high[k], p[k]);
        offset = kBackOffset * std::sqrt((high[0] - low[0]) * (high[0] - low[0]) + (high[1] - low[1]) * (high[1] - low[1]) +
                                         (high[2] - low[2]) * (high[2] - low[2]));
    }
    std::vector<uint32_t> back(merged.positions.size(), UINT32_MAX);
    const auto backOf = [&](uint32_t v) {
        if (back[v] != UINT32_MAX) return back[v];
        back[v] = uint32_t(merged.positions.size());
        const Vec3d n = merged.normals[v];
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        Vec3d p = merged.positions[v];
        if (length > 0)
            for (size_t k = 0; k < 3; ++k) p[k] -= offset * n[k] / length;
        merged.positions.push_back(p);
        merged.normals.push_back({-n[0], -n[1], -n[2]});
        merged.uvs.push_back(merged.uvs[v]);
        merged.influences.push_back(merged.influences[v]);
        for (std::vector<Vec3d>& target : merged.targets) target.push_back(target[v]);
        return back[v];
    };

    std::vector<TriangleGroup> walls;
    for (TriangleGroup& g : groups) {
        if (!g.doubleSided) continue;
        TriangleGroup rim{g.materialId, false, true, {}};
        const size_t fronts = g.triangles.size();
        for (size_t i = 0; i < fronts; ++i) {
            const std::array<uint32_t, 3> t = g.triangles[i];
            g.triangles.push_back({backOf(t[0]), backOf(t[2]), backOf(t[1])});
            if (!castsShadow) continue;
            for (size_t k = 0; k < 3; ++k) {
                const uint32_t a = t[k], b = t[(k + 1) % 3];
                if (edgeUses[key(a, b)] != 1) continue;
                // The front runs a to b and the back b' to a'; the wall runs each the other way.
                rim.triangles.push_back({b, a, backOf(a)});
                rim.triangles.push_back({b, backOf(a), backOf(b)});
            }
        }
        if (!rim.triangles.empty()) walls.push_back(std::move(rim));
    }
    for (TriangleGroup& w : walls) groups.push_back(std::move(w));
}

}  // namespace ombrel::gltf
