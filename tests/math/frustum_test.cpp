#include "math/frustum.h"

#include <gtest/gtest.h>

#include "math_expect.h"

namespace ombrel {

inline void PrintTo(const Plane& p, std::ostream* os) {
  *os << '(' << p.a << ", " << p.b << ", " << p.c << ", " << p.d << ')';
}
// Found by test::Near through argument-dependent lookup.
inline std::array<float, 4> Components(const Plane& p) { return {p.a, p.b, p.c, p.d}; }

namespace {

using test::Near;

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

}  // namespace
}  // namespace ombrel
