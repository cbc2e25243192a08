#pragma once

#include <array>

#include "math/matrix.h"
#include "math/vector.h"

namespace ombrel {

// a·x + b·y + c·z + d = 0; points with a positive value lie on the side the normal faces.
struct Plane {
    float a{}, b{}, c{}, d{};
    bool operator==(const Plane&) const = default;
};

inline float PlaneDotCoord(const Plane& p, const Vector3& v) { return p.a * v.x + p.b * v.y + p.c * v.z + p.d; }

// The six clip planes of a camera, normals facing inwards. Only the sign of a plane's value
// is ever used, so the planes are scaled by 1 / |n|² rather than normalised: it saves a
// square root per plane and changes no sign.
struct Frustum {
    enum Side { Right, Left, Bottom, Top, Far, Near, SideCount };

    std::array<Plane, SideCount> planes{};  // all zero by default: contains no point

    static Frustum FromMatrix(const Matrix& viewProjection);
    static Frustum FromViewProjection(const Matrix& view, const Matrix& projection) {
        return FromMatrix(MatrixMultiply(view, projection));
    }

    // Strictly inside all six planes; a point on a plane is outside.
    bool ContainsPoint(const Vector3& p) const;
};

}  // namespace ombrel
