#pragma once

#include "math/vector.h"

namespace ombrel {

// (x, y, z, w) with w the scalar part. A default quaternion is the identity rotation, the
// same as a default transform sample.
struct Quaternion {
    float x{}, y{}, z{}, w{1.0f};
    bool operator==(const Quaternion&) const = default;
};

inline Quaternion operator+(const Quaternion& a, const Quaternion& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
inline Quaternion operator-(const Quaternion& q) { return {-q.x, -q.y, -q.z, -q.w}; }
inline Quaternion operator*(const Quaternion& q, float s) { return {q.x * s, q.y * s, q.z * s, q.w * s}; }
inline Quaternion operator*(float s, const Quaternion& q) { return q * s; }

inline float QuaternionDot(const Quaternion& a, const Quaternion& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
inline float QuaternionLengthSq(const Quaternion& q) { return QuaternionDot(q, q); }
inline float QuaternionLength(const Quaternion& q) { return std::sqrt(QuaternionDot(q, q)); }

// Zero stays zero, as with the vectors.
Quaternion QuaternionNormalize(const Quaternion& q);

// Rotation by `angle` radians about `axis` (normalised here, so any non-zero axis will do);
// positive angles turn clockwise looking down the axis towards the origin (left-handed).
Quaternion QuaternionRotationAxis(const Vector3& axis, float angle);

// Spherical interpolation from a (t = 0) to b (t = 1) along the shorter arc: b is negated
// when a·b < 0, so q and -q interpolate as the same rotation. The result is not renormalised.
Quaternion QuaternionSlerp(const Quaternion& a, const Quaternion& b, float t);

}  // namespace ombrel
