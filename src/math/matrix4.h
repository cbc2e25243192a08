#pragma once

#include "math/matrix.h"
#include "math/vector.h"

namespace ombrel {

// The small matrix class of the mirror code. Unlike the free functions it leaves the matrix
// as it was when asked for a degenerate view or projection (an eye in the mirror's plane,
// an edge-on mirror) instead of filling it with infinities.
class Matrix4 {
public:
    Matrix4() : m(MatrixIdentity()) {}
    explicit Matrix4(const Matrix& from) : m(from) {}
    Matrix4(const Matrix4&) = default;
    Matrix4& operator=(const Matrix4&) = default;
    virtual ~Matrix4() = default;

    void SetIdentity() { m = MatrixIdentity(); }

    // b × a: b applied first.
    static Matrix4 Multiply(const Matrix4& a, const Matrix4& b) { return Matrix4(MatrixMultiply(b.m, a.m)); }

    // p × M with w = 1 and no division.
    Vector3 TransformPoint(const Vector3& p) const {
        const Vector4 r = Vec3Transform(p, m);
        return {r.x, r.y, r.z};
    }

    // Inverts in place, assuming the last column is (0, 0, 0, 1). No guard for a singular
    // 3 × 3: mirrors and cameras are never scaled flat.
    Matrix4& InvertAffine();

    // View from `eye` towards `target`, with `up` made orthogonal to the view direction and
    // replaced by +y, then +z when it is parallel to it. Returns false, leaving the matrix
    // unchanged, when eye and target coincide or no up can be found.
    bool LookAt(const Vector3& eye, const Vector3& target, const Vector3& up);

    // Left-handed perspective; _11 is cot(fov / 2) × aspectFactor. Returns false, leaving
    // the matrix unchanged, when |far − near| < 0.01 or |sin(fov / 2)| < 0.01.
    bool Perspective(float fov, float aspectFactor, float zNear, float zFar);

    Matrix m;
};

}  // namespace ombrel
