/*
 * Fills or inverts the 4 × 4 matrix held in `m`, for row vectors with the translation in the last
 * row. Each method works in locals and assigns `m` as its last step, so a refused view or
 * projection leaves the old matrix in place. Both builders test their divisors before dividing,
 * and their bool result tells whether `m` changed.
 */
#include "math/matrix4.h"

#include <cmath>

namespace ombrel {

namespace {

constexpr float kMinLookLength = 1e-6f;
constexpr float kMinDepthRange = 0.01f;
constexpr float kMinHalfFovSine = 0.01f;

// up with its component along the unit `forward` removed.
Vector3 Orthogonalised(const Vector3& up, const Vector3& forward) { return up - forward * Dot(up, forward); }

}  // namespace

Matrix4& Matrix4::InvertAffine() {
    const Matrix& a = m;
    // Cofactors of the upper 3 × 3, already transposed into the adjugate.
    const float c11 = a._22 * a._33 - a._23 * a._32;
    const float c12 = a._13 * a._32 - a._12 * a._33;
    const float c13 = a._12 * a._23 - a._13 * a._22;
    const float c21 = a._23 * a._31 - a._21 * a._33;
    const float c22 = a._11 * a._33 - a._13 * a._31;
    const float c23 = a._13 * a._21 - a._11 * a._23;
    const float c31 = a._21 * a._32 - a._22 * a._31;
    const float c32 = a._12 * a._31 - a._11 * a._32;
    const float c33 = a._11 * a._22 - a._12 * a._21;
    const float k = 1.0f / (a._11 * c11 + a._12 * c21 + a._13 * c31);
    Matrix r{c11 * k, c12 * k, c13 * k, 0, c21 * k, c22 * k, c23 * k, 0, c31 * k, c32 * k, c33 * k, 0, 0, 0, 0, 1};
    // From p' = p × A + t follows p = p' × A⁻¹ − t × A⁻¹, so the new translation is the negated
    // old one sent through the inverted 3 × 3. The upper part of `r` must therefore be filled
    // first.
    const Vector3 t = -Vec3TransformNormal({a._41, a._42, a._43}, r);
    r._41 = t.x;
    r._42 = t.y;
    r._43 = t.z;
    m = r;
    return *this;
}

bool Matrix4::LookAt(const Vector3& eye, const Vector3& target, const Vector3& up) {
    Vector3 forward = target - eye;
    const float distance = Length(forward);
    if (distance < kMinLookLength) return false;
    forward = forward / distance;

    Vector3 trueUp = Orthogonalised(up, forward);
    float upLength = Length(trueUp);
    for (const Vector3& fallback : {Vector3{0, 1, 0}, Vector3{0, 0, 1}}) {
        if (upLength >= kMinLookLength) break;
        trueUp = Orthogonalised(fallback, forward);
        upLength = Length(trueUp);
    }
    if (upLength < kMinLookLength) return false;
    trueUp = trueUp / upLength;
    const Vector3 right = Cross(trueUp, forward);

    m = Matrix{right.x, trueUp.x, forward.x, 0, right.y,          trueUp.y,          forward.y,          0,
               right.z, trueUp.z, forward.z, 0, -Dot(eye, right), -Dot(eye, trueUp), -Dot(eye, forward), 1};
    return true;
}

bool Matrix4::Perspective(float fov, float aspectFactor, float zNear, float zFar) {
    const float halfSine = std::sin(fov * 0.5f);
    if (std::fabs(zFar - zNear) < kMinDepthRange || std::fabs(halfSine) < kMinHalfFovSine) {
        return false;
    }
    const float cot = std::cos(fov * 0.5f) / halfSine;
    // Maps near to 0 and far to 1 after the divide by w = z: with near 1 and far 101, zScale is
    // 1.01, so z = 101 gives 102.01 − 1.01 = 101, over w = 101.
    const float zScale = zFar / (zFar - zNear);
    m = Matrix{cot * aspectFactor, 0, 0, 0, 0, cot, 0, 0, 0, 0, zScale, 1, 0, 0, -zNear * zScale, 0};
    return true;
}

}  // namespace ombrel
