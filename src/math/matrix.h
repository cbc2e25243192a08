#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <type_traits>

#include "math/quaternion.h"
#include "math/vector.h"

namespace ombrel {

// Row-major 4 × 4 for row vectors (p' = p × M), translation in _41 _42 _43. Named fields
// rather than float[4][4] so engine code reads like the Direct3D it reproduces (m._41); the
// layout is pinned below so the 64 bytes go to GL as they are, and indexed access goes
// through ToArray (std::bit_cast) instead of walking a pointer across separate members.
struct Matrix {
    float _11{}, _12{}, _13{}, _14{};
    float _21{}, _22{}, _23{}, _24{};
    float _31{}, _32{}, _33{}, _34{};
    float _41{}, _42{}, _43{}, _44{};
    bool operator==(const Matrix&) const = default;
};

static_assert(sizeof(Matrix) == 16 * sizeof(float));
static_assert(std::is_standard_layout_v<Matrix> && std::is_trivially_copyable_v<Matrix>);
static_assert(offsetof(Matrix, _21) == 4 * sizeof(float) && offsetof(Matrix, _44) == 15 * sizeof(float));

using MatrixArray = std::array<float, 16>;  // _11, _12, …, _44
inline MatrixArray ToArray(const Matrix& m) { return std::bit_cast<MatrixArray>(m); }
inline Matrix MatrixFromArray(const MatrixArray& a) { return std::bit_cast<Matrix>(a); }

inline Matrix MatrixIdentity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// (x, y, z, w) × M.
inline Vector4 Vec4Transform(const Vector4& v, const Matrix& m) {
    return {
        v.x * m._11 + v.y * m._21 + v.z * m._31 + v.w * m._41, v.x * m._12 + v.y * m._22 + v.z * m._32 + v.w * m._42,
        v.x * m._13 + v.y * m._23 + v.z * m._33 + v.w * m._43, v.x * m._14 + v.y * m._24 + v.z * m._34 + v.w * m._44};
}

// (x, y, z, 1) × M, without the divide.
inline Vector4 Vec3Transform(const Vector3& v, const Matrix& m) {
    return {v.x * m._11 + v.y * m._21 + v.z * m._31 + m._41, v.x * m._12 + v.y * m._22 + v.z * m._32 + m._42,
            v.x * m._13 + v.y * m._23 + v.z * m._33 + m._43, v.x * m._14 + v.y * m._24 + v.z * m._34 + m._44};
}

// (x, y, z, 1) × M divided by w. There is no guard for w = 0: callers pass affine matrices
// (w = 1) or points in front of the eye.
inline Vector3 Vec3TransformCoord(const Vector3& v, const Matrix& m) {
    const Vector4 r = Vec3Transform(v, m);
    return {r.x / r.w, r.y / r.w, r.z / r.w};
}

// (x, y, z, 0) × M: directions ignore the translation.
inline Vector3 Vec3TransformNormal(const Vector3& v, const Matrix& m) {
    return {v.x * m._11 + v.y * m._21 + v.z * m._31, v.x * m._12 + v.y * m._22 + v.z * m._32,
            v.x * m._13 + v.y * m._23 + v.z * m._33};
}

// a × b: a applied first, then b. Returned by value, so `m = MatrixMultiply(m, b)` is safe.
inline Matrix MatrixMultiply(const Matrix& a, const Matrix& b) {
    const Vector4 r1 = Vec4Transform({a._11, a._12, a._13, a._14}, b);
    const Vector4 r2 = Vec4Transform({a._21, a._22, a._23, a._24}, b);
    const Vector4 r3 = Vec4Transform({a._31, a._32, a._33, a._34}, b);
    const Vector4 r4 = Vec4Transform({a._41, a._42, a._43, a._44}, b);
    return {r1.x, r1.y, r1.z, r1.w, r2.x, r2.y, r2.z, r2.w, r3.x, r3.y, r3.z, r3.w, r4.x, r4.y, r4.z, r4.w};
}
inline Matrix operator*(const Matrix& a, const Matrix& b) { return MatrixMultiply(a, b); }

inline Matrix MatrixTranspose(const Matrix& m) {
    return {m._11, m._21, m._31, m._41, m._12, m._22, m._32, m._42,
            m._13, m._23, m._33, m._43, m._14, m._24, m._34, m._44};
}

inline Matrix MatrixTranslation(float x, float y, float z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }
inline Matrix MatrixTranslation(const Vector3& t) { return MatrixTranslation(t.x, t.y, t.z); }

inline Matrix MatrixScaling(float sx, float sy, float sz) {
    return {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1};
}
inline Matrix MatrixScaling(const Vector3& s) { return MatrixScaling(s.x, s.y, s.z); }

// Rotations by `angle` radians, clockwise looking along the axis towards the origin.
Matrix MatrixRotationX(float angle);
Matrix MatrixRotationY(float angle);
Matrix MatrixRotationZ(float angle);
// Expects a unit quaternion; any other length scales and shears the result.
Matrix MatrixRotationQuaternion(const Quaternion& q);

// Left-handed view matrix: the eye looks down +z towards `at`, `up` picks the roll.
Matrix MatrixLookAtLH(const Vector3& eye, const Vector3& at, const Vector3& up);
// Left-handed projection to clip z in 0 … w, with w = view-space z.
Matrix MatrixPerspectiveFovLH(float fovY, float aspect, float zNear, float zFar);
Matrix MatrixOrthoLH(float width, float height, float zNear, float zFar);

float MatrixDeterminant(const Matrix& m);
// General inverse. On a singular matrix (determinant exactly 0) returns false and leaves
// `out` untouched; `determinant`, when given, is written either way. `out` may alias `m`.
bool MatrixInverse(Matrix& out, const Matrix& m, float* determinant = nullptr);

}  // namespace ombrel
