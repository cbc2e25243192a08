#include "math/frustum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "math_expect.h"

namespace ombrel {

inline void PrintTo(const Plane& p, std::ostream* os) {
  *os << '(' << p.a << ", " << p.b << ", " << p.c << ", " << p.d << ')';
}
// Found by test::Near through argument-dependent lookup.
inline std::array<float, 4> Components(const Plane& p) { return {p.a, p.b, p.c, p.d}; }

inline void PrintTo(const Box& b, std::ostream* os) {
  *os << "centre " << testing::PrintToString(b.center) << " half " << testing::PrintToString(b.halfExtent);
}

namespace {

using test::kPi;
using test::Near;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

bool IsNaNBox(const Box& b) {
  for (const float v : {b.center.x, b.center.y, b.center.z, b.halfExtent.x, b.halfExtent.y, b.halfExtent.z}) {
    if (!std::isnan(v)) return false;
  }
  return true;
}

// A camera at z = -5 looking at the origin with a 90° square view, near 1 and far 11.
// In world space the side planes are |x| < z + 5 and |y| < z + 5, far is z < 6, and near is
// view z > 11/21 (world z > -4.476), half the near distance.
class FrustumTest : public testing::Test {
 protected:
  const Matrix view = MatrixLookAtLH({0, 0, -5}, {0, 0, 0}, {0, 1, 0});
  // PerspectiveFovLH(π/2, 1, 1, 11) written out, so that the side planes come out exact
  // and points on them test as on them.
  const Matrix projection{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.1f, 1, 0, 0, -1.1f, 0};
  const Frustum frustum = Frustum::FromViewProjection(view, projection);
};

TEST_F(FrustumTest, PlanesComeFromTheColumnsScaledByTheInverseSquaredNormal) {
  const Plane expected[] = {
      {-0.5f, 0, 0.5f, 2.5f},                // right
      {0.5f, 0, 0.5f, 2.5f},                 // left
      {0, 0.5f, 0.5f, 2.5f},                 // bottom
      {0, -0.5f, 0.5f, 2.5f},                // top
      {0, 0, -10, 60},                       // far: (0, 0, -0.1, 0.6) / 0.01
      {0, 0, 2.1f / 4.41f, 9.4f / 4.41f},    // near: (0, 0, 2.1, 9.4) / 4.41
  };
  for (int i = 0; i < Frustum::SideCount; ++i) {
    EXPECT_TRUE(Near(frustum.planes[i], expected[i], 1e-3f)) << "plane " << i;
  }
}

TEST_F(FrustumTest, ContainsOnlyPointsStrictlyInside) {
  struct Case {
    Vector3 p;
    bool inside;
  };
  const Case cases[] = {
      {{0, 0, 0}, true},
      {{4.9f, 4.9f, 0}, true},
      {{5, 0, 0}, false},  // on the right plane
      {{-5, 0, 0}, false},
      {{0, 5, 0}, false},
      {{0, -5, 0}, false},
      {{5.1f, 0, 0}, false},
      {{0, 0, 5.9f}, true},
      {{0, 0, 6.1f}, false},
      {{0, 0, -4.3f}, true},  // nearer than the near plane but past half of it
      {{0, 0, -4.6f}, false},
      {{0, 0, -6}, false},  // behind the eye
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frustum.ContainsPoint(c.p), c.inside) << testing::PrintToString(c.p);
  }
}

TEST(FrustumDefaultTest, ContainsNothing) {
  EXPECT_FALSE(Frustum{}.ContainsPoint({0, 0, 0}));
}

// The same camera with the near and far planes as the camera draws them, depth (z − 1) / z:
// there is no far plane, which leaves a plane of zeros and infinities.
Matrix WithoutFarPlane(Matrix projection) {
  projection._33 = 1;
  projection._43 = -1;
  return projection;
}

class FrustumExclusionTest : public FrustumTest {
 protected:
  const Frustum noFar = Frustum::FromViewProjection(view, WithoutFarPlane(MatrixPerspectiveFovLH(kPi / 2, 1, 1, 11)));
  // A reflected view turns the winding over; the planes must still face inwards.
  const Frustum mirrored = Frustum::FromViewProjection(view * MatrixScaling(-1, 1, 1), projection);
  const Frustum none{};
};

TEST_F(FrustumExclusionTest, ExcludesOnlyBoxesWhollyOutsideOnePlane) {
  const Vector3 unit{1, 1, 1};
  // The right plane is x < z + 5: a flat box at z = 0 whose near face is `gap` past x = 5.
  const auto beyondRight = [](float gap) { return Box{{5.5f + gap, 0, 0}, {0.5f, 0.5f, 0}}; };
  struct Case {
    const char* name;
    const Frustum* frustum;
    Box box;
    bool excluded;
  };
  const Case cases[] = {
      {"in front", &frustum, {{0, 0, 0}, unit}, false},
      {"behind the eye", &frustum, {{0, 0, -10}, unit}, true},
      {"beside the view", &frustum, {{20, 0, 0}, unit}, true},
      {"below the view", &frustum, {{0, -20, 0}, unit}, true},
      {"beyond the far plane", &frustum, {{0, 0, 20}, unit}, true},
      {"straddling the right plane", &frustum, {{5, 0, 0}, unit}, false},
      // Every corner outside some plane, but no plane has them all.
      {"holding the whole view", &frustum, {{0, 0, 0}, {100, 100, 100}}, false},
      {"grazing the right plane within the margin", &frustum, beyondRight(1e-3f), false},
      {"clear of the right plane by more than the margin", &frustum, beyondRight(1e-2f), true},
      {"not a number", &frustum, {{kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN}}, false},
      {"beside, one extent not a number", &frustum, {{20, 0, 0}, {1, kNaN, 1}}, false},
      {"default frustum", &none, {{0, 0, -10}, unit}, false},
      {"no far plane, very far in front", &noFar, {{0, 0, 1e6f}, unit}, false},
      {"no far plane, behind the eye", &noFar, {{0, 0, -10}, unit}, true},
      {"no far plane, beside the view", &noFar, {{20, 0, 0}, unit}, true},
      {"mirrored view, in front", &mirrored, {{0, 0, 0}, unit}, false},
      {"mirrored view, behind the eye", &mirrored, {{0, 0, -10}, unit}, true},
      {"mirrored view, beside the view", &mirrored, {{20, 0, 0}, unit}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.frustum->ExcludesBox(c.box), c.excluded) << c.name << ": " << testing::PrintToString(c.box);
  }
}

// The hull of two boxes on either side of the view crosses it, although neither box is seen.
TEST_F(FrustumExclusionTest, ExcludesAHullOnlyWhenBothBoxesAreOutsideTheSamePlane) {
  const Box right{{20, 0, 0}, {1, 1, 1}};
  const Box left{{-20, 0, 0}, {1, 1, 1}};
  const Box farRight{{40, 0, 5}, {1, 1, 1}};
  ASSERT_TRUE(frustum.ExcludesBox(right) && frustum.ExcludesBox(left));
  EXPECT_FALSE(frustum.ExcludesHull(right, left));
  EXPECT_FALSE(frustum.ExcludesHull(left, right));
  EXPECT_TRUE(frustum.ExcludesHull(right, farRight));
  // The hull reaches in front of the eye: behind it and beside it share no plane.
  EXPECT_FALSE(frustum.ExcludesHull(Box{{0, 0, -10}, {1, 1, 1}}, Box{{0, 0, 20}, {1, 1, 1}}));
}

struct Vertex {
  float u, v;
  Vector3 position;
  float w;
};

// Neighbours far larger than any position, so that reading past a position or at the wrong
// stride shows in the box.
TEST(BoxAroundTest, HoldsEveryPositionAtTheStride) {
  const Vertex vertices[] = {
      {100, 100, {1, -2, 3}, 100}, {100, 100, {-1, 4, 3}, 100}, {100, 100, {0, 0, -5}, 100}};
  const Box box = BoxAround(&vertices[0].position, 3, sizeof(Vertex));
  EXPECT_TRUE(Near(box.center, Vector3{0, 1, -1}));
  EXPECT_TRUE(Near(box.halfExtent, Vector3{1, 3, 4}));

  const Vector3 single{7, 8, 9};
  const Box point = BoxAround(&single, 1);
  EXPECT_TRUE(Near(point.center, single));
  EXPECT_TRUE(Near(point.halfExtent, Vector3{0, 0, 0}));
}

// std::min and std::max drop a NaN in their second argument, so one anywhere but first
// would otherwise vanish into an ordinary box.
TEST(BoxAroundTest, ANaNInAnyPositionOrComponentGivesABoxOfNaN) {
  for (int at = 0; at < 3; ++at) {
    for (int component = 0; component < 3; ++component) {
      Vector3 points[] = {{1, 2, 3}, {4, 5, 6}, {-1, -2, -3}};
      float* p = &points[at].x;
      p[component] = kNaN;
      EXPECT_TRUE(IsNaNBox(BoxAround(points, 3))) << "point " << at << " component " << component;
    }
  }
}

// The box around the eight transformed corners; TransformBox must give it without visiting them.
Box CornerBox(const Box& box, const Matrix& m) {
  Vector3 corners[8];
  for (int i = 0; i < 8; ++i) {
    const Vector3 sign{i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f};
    const Vector3 corner{box.center.x + sign.x * box.halfExtent.x, box.center.y + sign.y * box.halfExtent.y,
                         box.center.z + sign.z * box.halfExtent.z};
    corners[i] = Vec3TransformCoord(corner, m);
  }
  return BoxAround(corners, 8);
}

TEST(TransformBoxTest, IsTheSmallestBoxHoldingEveryTransformedCorner) {
  const Box box{{1, -2, 0.5f}, {0.5f, 2, 3}};
  // Rows are images of the axes: y leans into x and z.
  const Matrix shear{1, 0, 0, 0, 0.5f, 1, -0.25f, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  struct Case {
    const char* name;
    Matrix m;
  };
  const Case cases[] = {
      {"identity", MatrixIdentity()},
      {"translation", MatrixTranslation(3, -4, 5)},
      {"rotation about x", MatrixRotationX(0.7f)},
      {"rotation about y", MatrixRotationY(-2.1f)},
      {"rotation about z", MatrixRotationZ(kPi / 4)},
      {"uneven scale", MatrixScaling(2, 0.5f, 3)},
      {"mirror", MatrixScaling(-1, 1, 1)},
      {"mirror and rotation", MatrixScaling(1, -2, 1) * MatrixRotationY(0.4f)},
      {"shear", shear * MatrixTranslation(1, 1, 1)},
      {"everything", MatrixScaling(2, -1, 0.5f) * MatrixRotationY(0.7f) * MatrixRotationX(-1.2f) * shear *
                         MatrixTranslation(3, -4, 5)},
  };
  for (const Case& c : cases) {
    const Box expected = CornerBox(box, c.m);
    const Box actual = TransformBox(box, c.m);
    EXPECT_TRUE(Near(actual.center, expected.center, 1e-4f)) << c.name;
    EXPECT_TRUE(Near(actual.halfExtent, expected.halfExtent, 1e-4f)) << c.name;
  }
}

}  // namespace
}  // namespace ombrel
