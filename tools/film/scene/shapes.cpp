/*
 * Builds triangle meshes for boxes, surfaces of revolution, extruded polygons, height fields and
 * quads, and then moves, merges, inverts and checks them. The builders add vertices through Add,
 * use the index it hands back in their triangles, and pass those through Facing so that winding
 * follows a wanted direction instead of the listed order. Ellipsoid, Cylinder and Cone are
 * profiles handed to Lathe. Positions, normals and uvs share one index, so their lengths must stay
 * equal. IsClosed welds by exact coordinates, so vertices meant to coincide must be computed
 * identically.
 */
#include "shapes.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace ombrel::film {

uint32_t Shape::Add(const Vector3& p, const Vector3& n, Vector2 uv) {
    positions.push_back(p);
    normals.push_back(n);
    uvs.push_back(uv);
    return uint32_t(positions.size() - 1);
}

namespace {

// Orders the corners so the face points along `outward`.
Triangle Facing(const Shape& s, Triangle t, const Vector3& outward) {
    const Vector3& a = s.positions[t[0]];
    // Swapping two corners reverses the cross product. Corners (0,0,0), (1,0,0), (0,1,0) give
    // (0,0,1), so with an outward of (0,0,-1) the dot product is -1 and the last two change
    // places. A zero-area triangle gives 0 and keeps its order.
    if (Dot(Cross(s.positions[t[1]] - a, s.positions[t[2]] - a), outward) < 0.0f) std::swap(t[1], t[2]);
    return t;
}

// The cross product is as long as twice the area, so this catches triangles whose doubled area is
// under 1e-5. The bound is absolute: real faces must stay well above it in whatever units the
// profile uses.
bool Degenerate(const Shape& s, const Triangle& t) {
    const Vector3& a = s.positions[t[0]];
    return LengthSq(Cross(s.positions[t[1]] - a, s.positions[t[2]] - a)) < 1e-10f;
}

}  // namespace

// Each face has four vertices of its own, 24 in all, because a corner where three faces meet needs
// three different normals.
Shape Box(const Vector3& half, float uvScale) {
    Shape s;
    const Vector3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const float extent[3] = {half.x, half.y, half.z};
    for (int axis = 0; axis < 3; ++axis)
        for (float side : {-1.0f, 1.0f}) {
            const Vector3 n = axes[axis] * side;
            // The two axes spanning the face: z and y for the x faces, x and z for the y faces, x
            // and y for the z faces. Textures therefore stand upright on the four sides.
            const int ua = axis == 1 ? 0 : (axis == 0 ? 2 : 0), va = axis == 1 ? 2 : 1;
            const Vector3 u = axes[ua], v = axes[va];
            const uint32_t base = uint32_t(s.positions.size());
            for (int c = 0; c < 4; ++c) {
                // Bit 0 of c picks the side along u and bit 1 the side along v, so c = 2 is the
                // corner at -u, +v. The two triangles below depend on this numbering to share the
                // diagonal from corner 1 to corner 2.
                const float su = c & 1 ? 1.0f : -1.0f, sv = c & 2 ? 1.0f : -1.0f;
                const Vector3 p = n * extent[axis] + u * (su * extent[ua]) + v * (sv * extent[va]);
                // su + 1 is 0 or 2, which spans the full width: a half size of 50 at uvScale 1
                // runs from 0 to 1.
                const float tu = (su + 1) * extent[ua] * uvScale / 100.0f;
                const float tv = (1 - sv) * extent[va] * uvScale / 100.0f;
                s.Add(p, n, {tu, tv});
            }
            s.triangles.push_back(Facing(s, {base, base + 1, base + 2}, n));
            s.triangles.push_back(Facing(s, {base + 1, base + 3, base + 2}, n));
        }
    return s;
}

// Lays out rings of vertices, joins consecutive rings with bands of triangles, then caps open
// ends. The profile needs at least two points, since both end normals come from a segment.
Shape Lathe(const std::vector<Vector2>& profile, int segments, float uRepeat, const std::vector<int>& sharp) {
    Shape s;
    const int count = int(profile.size());
    // Each profile point becomes one ring, or two where the profile has a hard edge.
    struct Ring {
        int point;
        Vector2 normal2;  // (radial, y)
        uint32_t first;
    };
    std::vector<Vector2> segmentNormal;
    for (int i = 0; i + 1 < count; ++i) {
        const Vector2 d = profile[size_t(i + 1)] - profile[size_t(i)];
        // The direction turned a quarter clockwise: a wall rising by d = (0, 2) gets (1, 0),
        // straight away from the axis. This holds only for a profile listed from bottom to top.
        segmentNormal.push_back(Normalize(Vector2{d.y, -d.x}));
    }
    float total = 0.0f;
    std::vector<float> along(size_t(count), 0.0f);
    for (int i = 1; i < count; ++i) {
        // v follows the length along the profile, not the height, so flat stretches get their
        // share of the texture. Points (1,0), (1,3), (0,3) lie at 0, 3 and 4, giving v = 1, 0.25
        // and 0.
        total += Length(profile[size_t(i)] - profile[size_t(i - 1)]);
        along[size_t(i)] = total;
    }
    std::vector<Ring> rings;
    for (int i = 0; i < count; ++i) {
        const bool hard = std::find(sharp.begin(), sharp.end(), i) != sharp.end();
        std::vector<Vector2> normals;
        // An end point touches one segment and takes its normal, so listing it in `sharp` has no
        // effect.
        if (i == 0) {
            normals.push_back(segmentNormal.front());
        } else if (i == count - 1) {
            normals.push_back(segmentNormal.back());
        } else if (hard) {
            // The order matters: the first ring finishes the band below with that band's normal,
            // the second starts the band above with its own.
            normals.push_back(segmentNormal[size_t(i - 1)]);
            normals.push_back(segmentNormal[size_t(i)]);
        } else {
            normals.push_back(Normalize(segmentNormal[size_t(i - 1)] + segmentNormal[size_t(i)]));
        }
        for (const Vector2& n2 : normals) {
            Ring ring{i, n2, uint32_t(s.positions.size())};
            const Vector2 p = profile[size_t(i)];
            // One more vertex than segments, because the first and last column share a position
            // but need different u values, 0 and uRepeat.
            for (int k = 0; k <= segments; ++k) {
                // The seam's last column repeats the first exactly, so the solid stays closed.
                const float a = 2 * kPi * float(k % segments) / float(segments);
                const float c = std::cos(a), sn = std::sin(a);
                s.Add({p.x * c, p.y, p.x * sn}, Normalize(Vector3{n2.x * c, n2.y, n2.x * sn}),
                      {uRepeat * float(k) / float(segments), 1.0f - along[size_t(i)] / std::max(total, 1e-6f)});
            }
            rings.push_back(ring);
        }
    }
    for (size_t r = 0; r + 1 < rings.size(); ++r) {
        if (rings[r].point == rings[r + 1].point) continue;  // the two rings of one hard edge
        for (int k = 0; k < segments; ++k) {
            const uint32_t a = rings[r].first + uint32_t(k), b = rings[r + 1].first + uint32_t(k);
            const Vector3 mid = (s.positions[a] + s.positions[b + 1]) * 0.5f;
            const Vector3 out = Normalize(s.normals[a] + s.normals[b + 1]);
            for (Triangle t : {Triangle{a, b, b + 1}, Triangle{a, b + 1, a + 1}}) {
                // Where a ring has radius 0 its vertices coincide and one triangle of each pair
                // collapses. Keeping it would repeat an edge of its neighbour and make IsClosed
                // fail.
                if (Degenerate(s, t)) continue;
                (void)mid;
                s.triangles.push_back(Facing(s, t, out));
            }
        }
    }
    // Flat caps where the profile does not come back to the axis.
    for (int end = 0; end < 2; ++end) {
        const Vector2 p = end == 0 ? profile.front() : profile.back();
        if (p.x <= 0.0f) continue;
        const Vector3 n{0, end == 0 ? -1.0f : 1.0f, 0};
        // Caps need their own vertices, as their normal is vertical and the wall's is not. The rim
        // repeats the ring's position formula, so the two weld exactly.
        const uint32_t centre = s.Add({0, p.y, 0}, n, {0.5f, 0.5f});
        const uint32_t first = uint32_t(s.positions.size());
        for (int k = 0; k <= segments; ++k) {
            const float a = 2 * kPi * float(k % segments) / float(segments);
            s.Add({p.x * std::cos(a), p.y, p.x * std::sin(a)}, n, {0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)});
        }
        for (int k = 0; k < segments; ++k)
            s.triangles.push_back(Facing(s, {centre, first + uint32_t(k), first + uint32_t(k) + 1}, n));
    }
    return s;
}

Shape Ellipsoid(const Vector3& radii, int rings, int segments) {
    std::vector<Vector2> profile;
    for (int r = 0; r <= rings; ++r) {
        const float a = -kPi / 2 + kPi * float(r) / float(rings);
        profile.push_back({std::cos(a), std::sin(a)});
    }
    // The cosine of a rounded quarter turn is not exactly 0. A leftover radius would spread the
    // pole over a tiny circle that does not weld.
    profile.front().x = profile.back().x = 0.0f;
    Shape s = Lathe(profile, segments);
    for (size_t i = 0; i < s.positions.size(); ++i) {
        Vector3& p = s.positions[i];
        p = {p.x * radii.x, p.y * radii.y, p.z * radii.z};
        Vector3& n = s.normals[i];
        // Normals divide by the radii where positions multiply, which keeps them perpendicular to
        // the stretched surface. With radii (2, 1, 1), the normal (0.707, 0.707, 0) becomes
        // (0.447, 0.894, 0). No radius may be 0.
        n = Normalize(Vector3{n.x / radii.x, n.y / radii.y, n.z / radii.z});
    }
    return s;
}

Shape Cylinder(float radius, float height, int segments, float uRepeat) {
    return Lathe({{radius, 0}, {radius, height}}, segments, uRepeat);
}

Shape Cone(float radius, float height, int segments) { return Lathe({{radius, 0}, {0, height}}, segments); }

Shape Extrude(const std::vector<Vector2>& polygon, float depth, float uvScale) {
    Shape s;
    const float hz = depth / 2;
    const size_t n = polygon.size();
    const float k = uvScale / 100.0f;
    // Sides.
    float run = 0.0f;
    for (size_t i = 0; i < n; ++i) {
        const Vector2 a = polygon[i], b = polygon[(i + 1) % n];
        const Vector2 d = b - a;
        // Points outwards only for the corner order the header asks for. Facing follows this
        // normal, so a reversed polygon would turn its sides inwards as well.
        const Vector3 normal = Normalize(Vector3{d.y, -d.x, 0});
        const float len = Length(d);
        const uint32_t base = uint32_t(s.positions.size());
        s.Add({a.x, a.y, -hz}, normal, {run * k, 0});
        s.Add({b.x, b.y, -hz}, normal, {(run + len) * k, 0});
        s.Add({a.x, a.y, hz}, normal, {run * k, depth * k});
        s.Add({b.x, b.y, hz}, normal, {(run + len) * k, depth * k});
        // u carries on round the outline: a square with sides of 100 at uvScale 1 covers 0 to 1,
        // then 1 to 2, and so on.
        run += len;
        s.triangles.push_back(Facing(s, {base, base + 1, base + 2}, normal));
        s.triangles.push_back(Facing(s, {base + 1, base + 3, base + 2}, normal));
    }
    // Caps as fans (the polygon is convex).
    for (float side : {-1.0f, 1.0f}) {
        const Vector3 normal{0, 0, side};
        const uint32_t base = uint32_t(s.positions.size());
        for (const Vector2& p : polygon) s.Add({p.x, p.y, side * hz}, normal, {p.x * k, -p.y * k});
        // A polygon of n points gives n - 2 triangles, all from its first point: four points give
        // (0,1,2) and (0,2,3).
        for (uint32_t i = 1; i + 1 < n; ++i) s.triangles.push_back(Facing(s, {base, base + i, base + i + 1}, normal));
    }
    return s;
}

Shape Terrain(float half, int cells, float uvRepeat, const std::function<float(float, float)>& height) {
    Shape s;
    const float step = 2 * half / float(cells);
    for (int z = 0; z <= cells; ++z)
        for (int x = 0; x <= cells; ++x) {
            const float px = -half + step * float(x), pz = -half + step * float(z);
            const float e = step * 0.5f;
            // Slope from heights half a cell to either side, so `height` must also answer half a
            // cell beyond the grid's border. For height 0.5x and a step of 2, this is (-1, 2, 0)
            // before normalising.
            const Vector3 n =
                Normalize(Vector3{height(px - e, pz) - height(px + e, pz), 2 * e, height(px, pz - e) - height(px, pz + e)});
            s.Add({px, height(px, pz), pz}, n, {uvRepeat * float(x) / float(cells), uvRepeat * float(z) / float(cells)});
        }
    const auto at = [cells](int z, int x) { return uint32_t(z * (cells + 1) + x); };
    for (int z = 0; z < cells; ++z)
        for (int x = 0; x < cells; ++x) {
            s.triangles.push_back(Facing(s, {at(z, x), at(z + 1, x), at(z + 1, x + 1)}, {0, 1, 0}));
            s.triangles.push_back(Facing(s, {at(z, x), at(z + 1, x + 1), at(z, x + 1)}, {0, 1, 0}));
        }
    return s;
}

Shape Quad(float hw, float hh) {
    Shape s;
    const Vector3 n{0, 0, -1};
    s.Add({-hw, hh, 0}, n, {0, 0});
    s.Add({hw, hh, 0}, n, {1, 0});
    s.Add({-hw, -hh, 0}, n, {0, 1});
    s.Add({hw, -hh, 0}, n, {1, 1});
    s.triangles.push_back(Facing(s, {0, 1, 2}, n));
    s.triangles.push_back(Facing(s, {1, 3, 2}, n));
    return s;
}

// Normals go through the inverse transpose, which keeps them perpendicular under uneven scaling,
// so m must be invertible.
Shape TransformedBy(Shape s, const Matrix& m) {
    Matrix inverse;
    MatrixInverse(inverse, m);
    const Matrix normalMatrix = MatrixTranspose(inverse);
    for (Vector3& p : s.positions) p = Vec3TransformCoord(p, m);
    for (Vector3& n : s.normals) n = Normalize(Vec3TransformNormal(n, normalMatrix));
    // A mirroring transform turns the faces inside out; turn them back.
    const Vector3 x{m._11, m._12, m._13}, y{m._21, m._22, m._23}, z{m._31, m._32, m._33};
    if (Dot(Cross(x, y), z) < 0.0f)
        for (Triangle& t : s.triangles) std::swap(t[1], t[2]);
    return s;
}

Shape Transformed(Shape s, const Vector3& t, const Quaternion& r, const Vector3& scale) {
    // Vectors are rows here, so the product reads left to right: scale, then rotate, then
    // translate.
    return TransformedBy(std::move(s), MatrixScaling(scale) * MatrixRotationQuaternion(r) * MatrixTranslation(t));
}

void Append(Shape& to, const Shape& from) {
    // Has to be read before the insertions, as it is the offset for the incoming indices. `from`
    // must not be `to` itself, since a vector cannot insert its own range.
    const uint32_t base = uint32_t(to.positions.size());
    to.positions.insert(to.positions.end(), from.positions.begin(), from.positions.end());
    to.normals.insert(to.normals.end(), from.normals.begin(), from.normals.end());
    to.uvs.insert(to.uvs.end(), from.uvs.begin(), from.uvs.end());
    for (Triangle t : from.triangles) to.triangles.push_back({t[0] + base, t[1] + base, t[2] + base});
}

// Winding and normals are reversed together so that they keep agreeing.
Shape FlipFaces(Shape s) {
    for (Triangle& t : s.triangles) std::swap(t[1], t[2]);
    for (Vector3& n : s.normals) n = -n;
    return s;
}

bool IsClosed(const Shape& s) {
    // Weld by exact position, as the shadow-volume builder does.
    std::map<std::tuple<float, float, float>, uint32_t> weld;
    std::vector<uint32_t> id(s.positions.size());
    for (size_t i = 0; i < s.positions.size(); ++i) {
        const Vector3& p = s.positions[i];
        // A position seen before returns its old id; a new one gets the next number. The 24
        // vertices of a Box weld to 8 ids.
        id[i] = weld.emplace(std::make_tuple(p.x, p.y, p.z), uint32_t(weld.size())).first->second;
    }
    std::map<std::pair<uint32_t, uint32_t>, int> directed;
    for (const Triangle& t : s.triangles)
        for (int e = 0; e < 3; ++e) ++directed[{id[t[size_t(e)]], id[t[size_t((e + 1) % 3)]]}];
    for (const auto& [edge, count] : directed) {
        // A count of 2 means two triangles run the edge the same way, and a missing reverse means
        // a border, as round a Terrain or a Quad.
        if (count != 1) return false;
        const auto back = directed.find({edge.second, edge.first});
        if (back == directed.end() || back->second != 1) return false;
    }
    return !s.triangles.empty();
}

bool NormalsPointOut(const Shape& s) {
    Vector3 centre{};
    for (const Vector3& p : s.positions) centre += p;
    // The lower limit of 1 avoids dividing by zero; an empty shape passes the whole check, unlike
    // in IsClosed.
    centre = centre / float(std::max<size_t>(s.positions.size(), 1));
    for (size_t i = 0; i < s.positions.size(); ++i) {
        if (std::fabs(Length(s.normals[i]) - 1.0f) > 1e-3f) return false;
        if (Dot(s.normals[i], s.positions[i] - centre) < -1e-4f) return false;
    }
    for (const Triangle& t : s.triangles) {
        const Vector3 a = s.positions[t[0]];
        const Vector3 n = Cross(s.positions[t[1]] - a, s.positions[t[2]] - a);
        const Vector3 mid = (a + s.positions[t[1]] + s.positions[t[2]]) / 3.0f;
        if (Dot(n, mid - centre) < 0.0f) return false;
    }
    return true;
}

Quaternion AxisAngle(const Vector3& axis, float radians) { return QuaternionRotationAxis(axis, radians); }

Quaternion Multiply(const Quaternion& a, const Quaternion& b) {
    // b ⊗ a: a's rotation first.
    return {b.w * a.x + b.x * a.w + b.y * a.z - b.z * a.y, b.w * a.y - b.x * a.z + b.y * a.w + b.z * a.x,
            b.w * a.z + b.x * a.y - b.y * a.x + b.z * a.w, b.w * a.w - b.x * a.x - b.y * a.y - b.z * a.z};
}

// Uses the same rotation matrix as Transformed, so directions turned here agree with shapes turned
// there.
Vector3 Rotate(const Vector3& v, const Quaternion& q) { return Vec3TransformNormal(v, MatrixRotationQuaternion(q)); }

}  // namespace ombrel::film
