#include "math/frustum.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ombrel {

namespace {

Plane Scaled(float a, float b, float c, float d) {
    const float k = 1.0f / (a * a + b * b + c * c);
    return {a * k, b * k, c * k, d * k};
}

}  // namespace

Frustum Frustum::FromMatrix(const Matrix& m) {
    // Each clip bound (-w ≤ x ≤ w, -w ≤ y ≤ w, z ≤ w), pulled back through p × M, is a plane
    // made of M's columns. Near is z ≥ -w (col4 + col3) on purpose, not Direct3D's z ≥ 0
    // (col3): flare visibility depends on it. Under a perspective projection that plane lies
    // at about half the near distance, so points a little nearer than it still count.
    Frustum f;
    f.planes[Right] = Scaled(m._14 - m._11, m._24 - m._21, m._34 - m._31, m._44 - m._41);
    f.planes[Left] = Scaled(m._14 + m._11, m._24 + m._21, m._34 + m._31, m._44 + m._41);
    f.planes[Bottom] = Scaled(m._14 + m._12, m._24 + m._22, m._34 + m._32, m._44 + m._42);
    f.planes[Top] = Scaled(m._14 - m._12, m._24 - m._22, m._34 - m._32, m._44 - m._42);
    f.planes[Far] = Scaled(m._14 - m._13, m._24 - m._23, m._34 - m._33, m._44 - m._43);
    f.planes[Near] = Scaled(m._14 + m._13, m._24 + m._23, m._34 + m._33, m._44 + m._43);
    return f;
}

bool Frustum::ContainsPoint(const Vector3& p) const {
    for (const Plane& plane : planes) {
        if (PlaneDotCoord(plane, p) <= 0.0f) return false;
    }
    return true;
}

namespace {

// Whether the box lies wholly on the outer side of the plane, with the margin ExcludesBox
// describes. Written so that a NaN anywhere makes it false.
bool Outside(const Plane& p, const Box& box) {
    const Vector3& c = box.center;
    const Vector3& e = box.halfExtent;
    const float size = 1.0f + std::max({std::fabs(c.x), std::fabs(c.y), std::fabs(c.z)}) + std::max({e.x, e.y, e.z});
    const float across = std::fabs(p.a) + std::fabs(p.b) + std::fabs(p.c);
    const float reach = std::fabs(p.a) * e.x + std::fabs(p.b) * e.y + std::fabs(p.c) * e.z;
    const float slack = 1e-4f * (across * size + std::fabs(p.d));
    return PlaneDotCoord(p, c) + reach + slack < 0.0f;
}

}  // namespace

bool Frustum::ExcludesBox(const Box& box) const {
    for (const Plane& plane : planes)
        if (Outside(plane, box)) return true;
    return false;
}

bool Frustum::ExcludesHull(const Box& a, const Box& b) const {
    for (const Plane& plane : planes)
        if (Outside(plane, a) && Outside(plane, b)) return true;
    return false;
}

Box BoxAround(const Vector3* points, size_t count, size_t stride) {
    if (count == 0) return {};
    const auto at = [&](size_t i) -> const Vector3& {
        return *reinterpret_cast<const Vector3*>(reinterpret_cast<const unsigned char*>(points) + i * stride);
    };
    Vector3 low = at(0), high = at(0);
    bool notANumber = false;
    for (size_t i = 0; i < count; ++i) {
        const Vector3& p = at(i);
        notANumber |= std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z);
        low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
    if (notANumber) {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        return {{nan, nan, nan}, {nan, nan, nan}};
    }
    return {(low + high) * 0.5f, (high - low) * 0.5f};
}

Box TransformBox(const Box& box, const Matrix& m) {
    const Vector3& c = box.center;
    const Vector3& e = box.halfExtent;
    Box out;
    out.center = {c.x * m._11 + c.y * m._21 + c.z * m._31 + m._41, c.x * m._12 + c.y * m._22 + c.z * m._32 + m._42,
                  c.x * m._13 + c.y * m._23 + c.z * m._33 + m._43};
    out.halfExtent = {e.x * std::fabs(m._11) + e.y * std::fabs(m._21) + e.z * std::fabs(m._31),
                      e.x * std::fabs(m._12) + e.y * std::fabs(m._22) + e.z * std::fabs(m._32),
                      e.x * std::fabs(m._13) + e.y * std::fabs(m._23) + e.z * std::fabs(m._33)};
    return out;
}

}  // namespace ombrel
