#include "math/quaternion.h"

#include <gtest/gtest.h>

#include <cmath>

#include "math_expect.h"

namespace ombrel {
namespace {

using test::kPi;
using test::Near;

// Rotations about y by a few angles: (0, sin a/2, 0, cos a/2).
Quaternion AboutY(float degrees) {
  const float half = degrees * kPi / 360;
  return {0, std::sin(half), 0, std::cos(half)};
}

TEST(QuaternionTest, RotationAxisUsesTheHalfAngleAndAUnitAxis) {
  const float h = std::sqrt(0.5f);
  EXPECT_TRUE(Near(QuaternionRotationAxis({0, 2, 0}, kPi / 2), Quaternion{0, h, 0, h}));
  EXPECT_TRUE(Near(QuaternionRotationAxis({0, 0, -3}, kPi), Quaternion{0, 0, -1, 0}));
}

TEST(QuaternionTest, NormalizeScalesToUnitLengthAndKeepsZero) {
  EXPECT_TRUE(Near(QuaternionNormalize({0, 3, 0, 4}), Quaternion{0, 0.6f, 0, 0.8f}));
  EXPECT_EQ(QuaternionNormalize({0, 0, 0, 0}), (Quaternion{0, 0, 0, 0}));
}

TEST(QuaternionTest, SlerpFollowsTheArc) {
  struct Case {
    Quaternion a, b;
    float t;
    Quaternion expected;
  };
  const Case cases[] = {
      {{}, AboutY(90), 0.5f, AboutY(45)},  // a linear blend would give (0, 0.354, 0, 0.854)
      {{}, AboutY(90), 0.25f, AboutY(22.5f)},
      {{}, AboutY(90), 0.0f, {}},
      {{}, AboutY(90), 1.0f, AboutY(90)},
      {AboutY(-60), AboutY(100), 0.75f, AboutY(60)},
      // -b is the same rotation; the long way round would give (0, -0.924, 0, 0.383).
      {{}, -AboutY(90), 0.5f, AboutY(45)},
      {AboutY(170), AboutY(-170), 0.5f, AboutY(180)},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Near(QuaternionSlerp(c.a, c.b, c.t), c.expected))
        << testing::PrintToString(c.a) << " → " << testing::PrintToString(c.b) << " at " << c.t;
  }
}

// Nearly equal inputs are blended with the weights (1 - t, t) and not renormalised; inputs
// that are not unit show it plainly.
TEST(QuaternionTest, SlerpOfNearlyEqualRotationsIsLinear) {
  struct Case {
    Quaternion a, b;
    float t;
    Quaternion expected;
  };
  const Quaternion q = AboutY(37);
  const Case cases[] = {
      {{0, 0, 0, 1}, {0, 0, 0, 2}, 0.5f, {0, 0, 0, 1.5f}},
      {{0, 0, 0, 1}, {0, 0, 0, -3}, 0.25f, {0, 0, 0, 1.5f}},  // -b is nearer
      {q, -q, 0.3f, q},                                      // q and -q: the same rotation throughout
      {q, q, 0.6f, q},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Near(QuaternionSlerp(c.a, c.b, c.t), c.expected))
        << testing::PrintToString(c.a) << " → " << testing::PrintToString(c.b) << " at " << c.t;
  }
}

}  // namespace
}  // namespace ombrel
