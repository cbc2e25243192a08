#include "math/quaternion.h"

#include <cmath>

namespace ombrel {

// Below this 1 - cos θ, acos in float is too coarse and sin θ too close to zero for the
// slerp weights, so the endpoints are blended linearly (the two differ by a few millionths
// there). It also keeps acos away from dot products that rounding pushed just above 1.
constexpr float kSlerpLinearThreshold = 1e-5f;

Quaternion QuaternionNormalize(const Quaternion& q) {
    const float len = QuaternionLength(q);
    if (len == 0.0f) return {0.0f, 0.0f, 0.0f, 0.0f};
    return {q.x / len, q.y / len, q.z / len, q.w / len};
}

Quaternion QuaternionRotationAxis(const Vector3& axis, float angle) {
    const Vector3 n = Normalize(axis);
    const float s = std::sin(angle * 0.5f);
    return {n.x * s, n.y * s, n.z * s, std::cos(angle * 0.5f)};
}

Quaternion QuaternionSlerp(const Quaternion& a, const Quaternion& b, float t) {
    float c = QuaternionDot(a, b);
    Quaternion to = b;
    if (c < 0.0f) {
        c = -c;
        to = -b;
    }
    float ka = 1.0f - t;
    float kb = t;
    if (1.0f - c > kSlerpLinearThreshold) {
        const float theta = std::acos(c);
        const float s = std::sin(theta);
        ka = std::sin(ka * theta) / s;
        kb = std::sin(kb * theta) / s;
    }
    return a * ka + to * kb;
}

}  // namespace ombrel
