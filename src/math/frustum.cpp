#include "math/frustum.h"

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

}  // namespace ombrel
