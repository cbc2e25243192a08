#pragma once
// glTF space (right-handed, Y up, metres, column vectors) to the engine's (left-handed, Y up,
// `scale` units per metre, row vectors): z changes sign and lengths are scaled. Arithmetic in
// glTF space is done in doubles on column-major 4 × 4 matrices, as the file stores them.

#include <array>
#include <cmath>

#include "math/quaternion.h"
#include "math/vector.h"
#include "scene/transform_sample.h"

namespace ombrel::gltf {

using Mat4 = std::array<double, 16>;  // column-major: element (row r, column c) at [c * 4 + r]
using Vec3d = std::array<double, 3>;

// A node's local transform in glTF terms; rotation (x, y, z, w).
struct Trs {
    Vec3d translation{0, 0, 0};
    std::array<double, 4> rotation{0, 0, 0, 1};
    Vec3d scale{1, 1, 1};
};

inline Mat4 Identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

inline Mat4 Multiply(const Mat4& a, const Mat4& b) {
    Mat4 m{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[size_t(k * 4 + r)] * b[size_t(c * 4 + k)];
            m[size_t(c * 4 + r)] = sum;
        }
    return m;
}

inline Vec3d TransformPoint(const Mat4& m, const Vec3d& p) {
    return {m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12], m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
            m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]};
}

inline Mat4 MatrixFromTrs(const Trs& t) {
    const double x = t.rotation[0], y = t.rotation[1], z = t.rotation[2], w = t.rotation[3];
    const double r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),
                         2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
                         2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y)};
    Mat4 m{};
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row) m[size_t(c * 4 + row)] = r[c * 3 + row] * t.scale[size_t(c)];
    m[12] = t.translation[0], m[13] = t.translation[1], m[14] = t.translation[2], m[15] = 1;
    return m;
}

// Translation, rotation and scale of an affine matrix; false when it shears (or is singular),
// in which case the result is the nearest rotation with the columns' lengths.
bool DecomposeMatrix(const Mat4& m, Trs& out);

struct Axes {
    float scale = 100.0f;

    Vector3 Point(double x, double y, double z) const {
        return {float(x * scale), float(y * scale), float(-z * scale)};
    }
    Vector3 Point(const Vec3d& p) const { return Point(p[0], p[1], p[2]); }
    static Vector3 Direction(double x, double y, double z) { return {float(x), float(y), float(-z)}; }
    static Quaternion Rotation(const std::array<double, 4>& q) {
        return {float(-q[0]), float(-q[1]), float(q[2]), float(q[3])};
    }
    TransformSample Sample(const Trs& t) const {
        TransformSample s;
        s.position = Point(t.translation);
        s.rotation = Rotation(t.rotation);
        s.scale = {float(t.scale[0]), float(t.scale[1]), float(t.scale[2])};
        return s;
    }
};

}  // namespace ombrel::gltf
