#pragma once

#include <array>
#include <cstddef>

#include "math/matrix.h"
#include "math/vector.h"

namespace ombrel {

// a·x + b·y + c·z + d = 0; points with a positive value lie on the side the normal faces.
struct Plane {
    float a{}, b{}, c{}, d{};
    bool operator==(const Plane&) const = default;
};

inline float PlaneDotCoord(const Plane& p, const Vector3& v) { return p.a * v.x + p.b * v.y + p.c * v.z + p.d; }

// An axis-aligned box by its centre and half extents. A box with a component that is not a
// number holds everything: nothing is ever found outside it.
struct Box {
    Vector3 center{};
    Vector3 halfExtent{};
};

// The smallest box holding every position's point.
Box BoxAround(const Vector3* points, size_t count, size_t stride = sizeof(Vector3));
// The axis-aligned box that holds `box` carried through the affine `m` (row vectors, v × m).
Box TransformBox(const Box& box, const Matrix& m);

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
    // Whether the box lies wholly outside one plane, so that nothing in it can be seen. The
    // test leaves a margin for the rounding of the planes and of the device's own transform:
    // a box that only grazes a plane counts as inside. A plane or a box that is not a number
    // excludes nothing.
    bool ExcludesBox(const Box& box) const;
    // The same for everything between two boxes (their convex hull): both lie wholly outside
    // one and the same plane.
    bool ExcludesHull(const Box& a, const Box& b) const;
};

}  // namespace ombrel
