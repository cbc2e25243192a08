#pragma once
// Meshes from a few parametric primitives: each function takes its parameters and returns plain
// arrays (positions, normals, texture coordinates, triangles), and bigger pieces are made by
// transforming and merging them. Triangles face outwards: (p1 − p0) × (p2 − p0) points out of
// the solid. Texture coordinates have v = 0 at the top row of the image.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "math/matrix.h"
#include "math/quaternion.h"
#include "math/vector.h"

namespace ombrel::film {

using Triangle = std::array<uint32_t, 3>;

struct Shape {
    std::vector<Vector3> positions;
    std::vector<Vector3> normals;
    std::vector<Vector2> uvs;
    std::vector<Triangle> triangles;

    size_t VertexCount() const { return positions.size(); }
    uint32_t Add(const Vector3& p, const Vector3& n, Vector2 uv);
};

// An axis-aligned box centred on the origin, flat faces, each face's texture stretched over
// `uvScale` repeats per 100 units.
Shape Box(const Vector3& halfSize, float uvScale = 1.0f);

// A surface of revolution about +y. `profile` runs from the bottom to the top as (radius, y);
// a radius of 0 at either end closes the solid there with a pole, otherwise that end is capped
// with a flat disc. Profile points listed in `sharp` get a hard edge (split normals).
Shape Lathe(const std::vector<Vector2>& profile, int segments, float uRepeat = 1.0f,
            const std::vector<int>& sharp = {});

Shape Ellipsoid(const Vector3& radii, int rings, int segments);
Shape Cylinder(float radius, float height, int segments, float uRepeat = 1.0f);  // y from 0 to height
Shape Cone(float radius, float height, int segments);                             // apex at y = height

// A convex polygon in the xy plane (counter-clockwise seen from −z) pushed along z from
// −depth / 2 to depth / 2, capped at both ends. Texture: world units × uvScale / 100.
Shape Extrude(const std::vector<Vector2>& polygon, float depth, float uvScale = 1.0f);

// A grid over x and z from −half to half, y = height(x, z), facing +y; open (not a solid).
Shape Terrain(float half, int cells, float uvRepeat, const std::function<float(float, float)>& height);

// A one-sided rectangle in the xy plane facing −z.
Shape Quad(float halfWidth, float halfHeight);

Shape TransformedBy(Shape shape, const Matrix& m);
Shape Transformed(Shape shape, const Vector3& translation, const Quaternion& rotation = {0, 0, 0, 1},
                  const Vector3& scale = {1, 1, 1});
void Append(Shape& to, const Shape& from);
Shape FlipFaces(Shape shape);  // inside out: for a sky seen from within

// Checks for the shapes that cast shadows: with positions welded, every edge is shared by
// exactly two triangles running it in opposite directions.
bool IsClosed(const Shape& shape);
// Normals point away from the centroid of the shape's positions (only meaningful for convex
// pieces) and are unit length.
bool NormalsPointOut(const Shape& shape);

Quaternion AxisAngle(const Vector3& axis, float radians);
Quaternion Multiply(const Quaternion& first, const Quaternion& then);  // apply `first`, then `then`
Vector3 Rotate(const Vector3& v, const Quaternion& q);

constexpr float kPi = 3.14159265f;

}  // namespace ombrel::film
