/*
 * Checks the vector helpers on small inputs worked out by hand, with exact equality where the
 * result must match to the bit and a tolerance elsewhere.
 */
#include "math/vector.h"

#include <gtest/gtest.h>

#include "math_expect.h"

namespace ombrel {
namespace {

using test::Near;

// The formula is the same in either handedness; a swapped operand flips every sign.
TEST(VectorTest, CrossFollowsTheBasisRule) {
  struct Case {
    Vector3 a, b, expected;
  };
  // The last row has no zero components, so both products count in each result: x is 2 * 6 - 3 * 5
  // = -3.
  const Case cases[] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
      {{1, 2, 3}, {4, 5, 6}, {-3, 6, -3}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cross(c.a, c.b), c.expected) << testing::PrintToString(c.a) << " × " << testing::PrintToString(c.b);
  }
}

TEST(VectorTest, LengthAndDot) {
  EXPECT_FLOAT_EQ(Length(Vector3{1, 2, 2}), 3.0f);
  EXPECT_FLOAT_EQ(LengthSq(Vector3{1, 2, 2}), 9.0f);
  EXPECT_FLOAT_EQ(Length(Vector2{3, 4}), 5.0f);
  EXPECT_FLOAT_EQ(Length(Vector4{1, 1, 1, 1}), 2.0f);
  EXPECT_FLOAT_EQ(Dot(Vector3{1, 2, 3}, Vector3{4, -5, 6}), 12.0f);
}

TEST(VectorTest, NormalizeGivesUnitLengthAndKeepsZero) {
  EXPECT_TRUE(Near(Normalize(Vector3{3, 0, -4}), Vector3{0.6f, 0, -0.8f}));
  EXPECT_TRUE(Near(Normalize(Vector4{0, 2, 0, 0}), Vector4{0, 1, 0, 0}));
  EXPECT_EQ(Normalize(Vector2{0, 5}), (Vector2{0, 1}));
  // Dividing by a zero length would give NaN, which is unequal even to itself and would fail here.
  EXPECT_EQ(Normalize(Vector3{}), Vector3{});
  EXPECT_EQ(Normalize(Vector4{}), Vector4{});
}

TEST(VectorTest, LerpIsExactAtTheStartAndLinearBetween) {
  const Vector3 a{0.1f, -7.3f, 1e6f}, b{5, 5, 5};
  // The mixed magnitudes would expose any rounding in the sum at t = 0.
  EXPECT_EQ(Lerp(a, b, 0.0f), a);
  EXPECT_TRUE(Near(Lerp(Vector3{0, 2, -4}, Vector3{4, 2, 0}, 0.25f), Vector3{1, 2, -3}));
}

}  // namespace
}  // namespace ombrel
