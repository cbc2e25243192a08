#pragma once

#include <cmath>

namespace ombrel {

// Plain float vectors laid out like their Direct3D counterparts, so arrays of them can be
// copied into vertex buffers unchanged. Arithmetic stays in float on purpose: results must
// round the way the original float code did.
struct Vector2 {
    float x{}, y{};
    bool operator==(const Vector2&) const = default;
};

struct Vector3 {
    float x{}, y{}, z{};
    bool operator==(const Vector3&) const = default;
};

struct Vector4 {
    float x{}, y{}, z{}, w{};
    bool operator==(const Vector4&) const = default;
};

inline Vector2 operator+(Vector2 a, Vector2 b) { return {a.x + b.x, a.y + b.y}; }
inline Vector2 operator-(Vector2 a, Vector2 b) { return {a.x - b.x, a.y - b.y}; }
inline Vector2 operator-(Vector2 v) { return {-v.x, -v.y}; }
inline Vector2 operator*(Vector2 v, float s) { return {v.x * s, v.y * s}; }
inline Vector2 operator*(float s, Vector2 v) { return v * s; }

inline Vector3 operator+(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vector3 operator-(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vector3 operator-(const Vector3& v) { return {-v.x, -v.y, -v.z}; }
inline Vector3 operator*(const Vector3& v, float s) { return {v.x * s, v.y * s, v.z * s}; }
inline Vector3 operator*(float s, const Vector3& v) { return v * s; }
// Scales by the reciprocal: one division instead of three, as the original helpers did.
inline Vector3 operator/(const Vector3& v, float s) { return v * (1.0f / s); }
inline Vector3& operator+=(Vector3& a, const Vector3& b) { return a = a + b; }
inline Vector3& operator-=(Vector3& a, const Vector3& b) { return a = a - b; }
inline Vector3& operator*=(Vector3& v, float s) { return v = v * s; }

inline Vector4 operator+(const Vector4& a, const Vector4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
inline Vector4 operator-(const Vector4& a, const Vector4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
inline Vector4 operator-(const Vector4& v) { return {-v.x, -v.y, -v.z, -v.w}; }
inline Vector4 operator*(const Vector4& v, float s) { return {v.x * s, v.y * s, v.z * s, v.w * s}; }
inline Vector4 operator*(float s, const Vector4& v) { return v * s; }

inline float Dot(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }
inline float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float Dot(const Vector4& a, const Vector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

inline Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline float LengthSq(Vector2 v) { return Dot(v, v); }
inline float LengthSq(const Vector3& v) { return Dot(v, v); }
inline float LengthSq(const Vector4& v) { return Dot(v, v); }
inline float Length(Vector2 v) { return std::sqrt(LengthSq(v)); }
inline float Length(const Vector3& v) { return std::sqrt(LengthSq(v)); }
inline float Length(const Vector4& v) { return std::sqrt(LengthSq(v)); }

// A zero vector normalises to zero rather than NaN: degenerate faces and coincident points
// occur in real content, and a NaN would spread through every later transform.
inline Vector2 Normalize(Vector2 v) {
    const float len = Length(v);
    return len == 0.0f ? Vector2{} : Vector2{v.x / len, v.y / len};
}
inline Vector3 Normalize(const Vector3& v) {
    const float len = Length(v);
    return len == 0.0f ? Vector3{} : Vector3{v.x / len, v.y / len, v.z / len};
}
inline Vector4 Normalize(const Vector4& v) {
    const float len = Length(v);
    return len == 0.0f ? Vector4{} : Vector4{v.x / len, v.y / len, v.z / len, v.w / len};
}

// a + (b - a) t: exact at t = 0, which the track sampler relies on for whole frames.
inline Vector2 Lerp(Vector2 a, Vector2 b, float t) { return a + (b - a) * t; }
inline Vector3 Lerp(const Vector3& a, const Vector3& b, float t) { return a + (b - a) * t; }
inline Vector4 Lerp(const Vector4& a, const Vector4& b, float t) { return a + (b - a) * t; }

}  // namespace ombrel
