/*
 * Pins down the matrix conventions with results worked out by hand: points are row vectors
 * multiplied from the left, translation sits in the fourth row, views look along +z, and depth
 * runs from 0 to 1. Near absorbs rounding, while EXPECT_EQ is kept for values that must come out
 * exactly. test::Sentinel, which holds 1 to 16 in row order, serves both as an asymmetric matrix
 * for layout checks and as a recognisable fill for output arguments.
 */
#include "math/matrix.h"

#include <gtest/gtest.h>

#include <cmath>

#include "math_expect.h"

namespace ombrel {
namespace {

using test::kPi;
using test::Near;

// The bytes go to GL unchanged, so the field order is part of the interface.
TEST(MatrixTest, StoresRowsInOrderWithTranslationInTheFourthRow) {
  // The index is 4 * row + column, so the fourth row starts at 12. Stored by columns, the same
  // values would sit at 3, 7 and 11.
  const MatrixArray a = ToArray(MatrixTranslation(7, 8, 9));
  EXPECT_EQ(a[12], 7.0f);
  EXPECT_EQ(a[13], 8.0f);
  EXPECT_EQ(a[14], 9.0f);
  EXPECT_EQ(ToArray(test::Sentinel())[4], 5.0f);  // _21
  EXPECT_EQ(MatrixTranspose(test::Sentinel()),
            (Matrix{1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16}));
}

// The left operand is applied first: translating then turning 90° about y is not the same
// as turning then translating.
TEST(MatrixTest, MultiplyAppliesTheLeftMatrixFirst) {
  const Matrix t = MatrixTranslation(1, 2, 3);
  const Matrix r = MatrixRotationY(kPi / 2);
  const Vector3 p{1, 0, 0};

  // Moving first gives (2, 2, 3), and the quarter turn sends (x, y, z) to (z, y, -x), hence (3, 2,
  // -2). Turning first gives (0, 0, -1), which then moves to (1, 2, 2).
  EXPECT_TRUE(Near(Vec3TransformCoord(p, t * r), Vector3{3, 2, -2}));
  EXPECT_TRUE(Near(Vec3TransformCoord(p, r * t), Vector3{1, 2, 2}));
  EXPECT_TRUE(Near(t * r, Matrix{0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 3, 2, -1, 1}));
  EXPECT_TRUE(Near(MatrixMultiply(r, t), Matrix{0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 2, 3, 1}));
}

// An object's local matrix: scale, then rotate, then translate.
TEST(MatrixTest, ScaleRotateTranslateComposesALocalMatrix) {
  const float h = std::sqrt(0.5f);
  const Matrix local = MatrixScaling(2, 3, 4) * MatrixRotationQuaternion({0, h, 0, h}) * MatrixTranslation(10, 20, 30);
  EXPECT_TRUE(Near(local, Matrix{0, 0, -2, 0, 0, 3, 0, 0, 4, 0, 0, 0, 10, 20, 30, 1}));
  // The steps are (2, 3, 4) after scaling, (4, 3, -2) after the turn and (14, 23, 28) after the
  // move.
  EXPECT_TRUE(Near(Vec3TransformCoord({1, 1, 1}, local), Vector3{14, 23, 28}));
}

TEST(MatrixTest, RotationsMatchTheirQuaternions) {
  const float h = std::sqrt(0.5f);
  const float c30 = std::sqrt(3.0f) / 2;
  struct Case {
    const char* name;
    Matrix rotation;
    Quaternion quaternion;
    Matrix expected;
  };
  // Quaternions are (axis * sin(a/2), cos(a/2)): 60° about y gives sin 30° = 0.5 and cos 30° =
  // c30. Both builders are compared with a written-out matrix, because comparing them with each
  // other would miss a sign error they share.
  const Case cases[] = {
      {"x 90°", MatrixRotationX(kPi / 2), {h, 0, 0, h}, {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1}},
      {"y 90°", MatrixRotationY(kPi / 2), {0, h, 0, h}, {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}},
      {"z 90°", MatrixRotationZ(kPi / 2), {0, 0, h, h}, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
      {"y 60°",
       MatrixRotationY(kPi / 3),
       {0, 0.5f, 0, c30},
       {0.5f, 0, -c30, 0, 0, 1, 0, 0, c30, 0, 0.5f, 0, 0, 0, 0, 1}},
      {"x -120°",
       MatrixRotationX(-2 * kPi / 3),
       {-c30, 0, 0, 0.5f},
       {1, 0, 0, 0, 0, -0.5f, -c30, 0, 0, c30, -0.5f, 0, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Near(c.rotation, c.expected)) << c.name;
    EXPECT_TRUE(Near(MatrixRotationQuaternion(c.quaternion), c.expected)) << c.name;
  }
}

TEST(MatrixTest, QuaternionAboutYReproducesRotationYAtAnyAngle) {
  // At 4.0 the half angle is 2 radians and w is negative, so the quaternion formula is also tried
  // beyond half a turn.
  for (float a : {0.0f, 0.3f, -1.2f, 2.5f, kPi, 4.0f}) {
    const Quaternion q{0, std::sin(a / 2), 0, std::cos(a / 2)};
    EXPECT_TRUE(Near(MatrixRotationQuaternion(q), MatrixRotationY(a))) << a;
  }
}

TEST(MatrixTest, LookAtLH) {
  struct Case {
    Vector3 eye, at, up;
    Matrix expected;
  };
  // In the last case forward is (3, 4, 0) / 5. Up x forward is (-1.6, 1.2, 0), which normalises to
  // the right axis (-0.8, 0.6, 0), and forward x right gives the true up (0, 0, 1). The fourth row
  // holds minus the dot product of the eye with each axis, for example -(-0.8 + 1.2) = -0.4.
  const Case cases[] = {
      {{0, 0, -5}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1}},
      // Looking down -x: world +z is to the right.
      {{2, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 2, 1}},
      // Off the axes, with an up vector that is neither unit nor orthogonal to start with.
      {{1, 2, 3},
       {4, 6, 3},
       {0.6f, 0.8f, 2},
       {-0.8f, 0, 0.6f, 0, 0.6f, 0, 0.8f, 0, 0, 1, 0, 0, -0.4f, -3, -2.2f, 1}},
  };
  for (const Case& c : cases) {
    const Matrix view = MatrixLookAtLH(c.eye, c.at, c.up);
    EXPECT_TRUE(Near(view, c.expected)) << testing::PrintToString(c.eye);
    // The target always lands straight ahead on +z.
    EXPECT_TRUE(Near(Vec3TransformCoord(c.at, view), Vector3{0, 0, Length(c.at - c.eye)}));
  }
}

TEST(MatrixTest, PerspectiveFovLHMapsNearToZeroAndFarToOne) {
  const Matrix p = MatrixPerspectiveFovLH(kPi / 2, 2, 1, 11);
  // The y scale is cot(45°) = 1 and x is that over the aspect, 0.5. Depth uses 11 / (11 - 1) = 1.1
  // and -1 * 1.1.
  EXPECT_TRUE(Near(p, Matrix{0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.1f, 1, 0, 0, -1.1f, 0}));
  EXPECT_TRUE(Near(Vec3TransformCoord({0, 0, 1}, p), Vector3{0, 0, 0}));
  EXPECT_TRUE(Near(Vec3TransformCoord({4, -2, 11}, p), Vector3{2.0f / 11, -2.0f / 11, 1}));
  // w is the eye distance, which is what fog and the depth-of-field shader read.
  EXPECT_TRUE(Near(Vec3Transform({0, 0, 6}, p), Vector4{0, 0, 5.5f, 6}));

  EXPECT_TRUE(Near(MatrixPerspectiveFovLH(kPi / 3, 1, 1, 2),
                   Matrix{std::sqrt(3.0f), 0, 0, 0, 0, std::sqrt(3.0f), 0, 0, 0, 0, 2, 1, 0, 0, -2, 0}));
}

TEST(MatrixTest, OrthoLH) {
  const Matrix o = MatrixOrthoLH(800, 600, 2, 6);
  EXPECT_TRUE(Near(o, Matrix{0.0025f, 0, 0, 0, 0, 1.0f / 300, 0, 0, 0, 0, 0.25f, 0, 0, 0, -0.5f, 1}));
  // Half the width and height map to 1 in size, and z = 6 gives 6 * 0.25 - 0.5 = 1.
  EXPECT_TRUE(Near(Vec3TransformCoord({400, -300, 6}, o), Vector3{1, -1, 1}));
  EXPECT_TRUE(Near(Vec3TransformCoord({-400, 300, 2}, o), Vector3{-1, 1, 0}));
}

TEST(MatrixTest, TransformsTreatWDifferently) {
  // A projective last column, so that the point forms differ.
  const Matrix m{2, 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 0, 1, 2, 3, 2};
  const Vector3 v{1, 2, 3};
  // The w column gives 2 * 1 + 2 = 4 for the implied w of 1. The coord form divides by that 4; the
  // normal form skips both the fourth row and the divide.
  EXPECT_TRUE(Near(Vec3Transform(v, m), Vector4{3, 6, 9, 4}));
  EXPECT_TRUE(Near(Vec3TransformCoord(v, m), Vector3{0.75f, 1.5f, 2.25f}));
  EXPECT_TRUE(Near(Vec3TransformNormal(v, m), Vector3{2, 4, 6}));
  EXPECT_TRUE(Near(Vec4Transform({1, 2, 3, 0}, m), Vector4{2, 4, 6, 2}));
  EXPECT_TRUE(Near(Vec4Transform({1, 2, 3, 2}, m), Vector4{4, 8, 12, 6}));
}

TEST(MatrixTest, InverseOfKnownMatrices) {
  struct Case {
    const char* name;
    Matrix m;
    float determinant;
    Matrix inverse;
  };
  const Case cases[] = {
      {"scale then translate",
       MatrixScaling(2, 4, 8) * MatrixTranslation(1, 2, 3),
       64,
       {0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.125f, 0, -0.5f, -0.5f, -0.375f, 1}},
      {"perspective",
       MatrixPerspectiveFovLH(kPi / 2, 2, 1, 11),
       0.55f,
       {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, -1.0f / 1.1f, 0, 0, 1, 1}},
      {"dense",
       {2, 1, -1, -2, -1, -3, -1, 1, 3, 1, 2, -1, -1, -1, -2, -1},
       16,
       // Multiples of 1/16, exact in float.
       {0.625f, 0.375f, -0.1875f, -0.6875f, 0.25f, -0.25f, -0.375f, -0.375f,
        -0.75f, -0.25f, 0.625f, 0.625f, 0.625f, 0.375f, -0.6875f, -1.1875f}},
  };
  for (const Case& c : cases) {
    Matrix out = test::Sentinel();
    float det = 0;
    ASSERT_TRUE(MatrixInverse(out, c.m, &det)) << c.name;
    // The tolerance scales with the determinant, which is positive in each case; a negative one
    // would make the tolerance negative.
    EXPECT_NEAR(det, c.determinant, 1e-5f * c.determinant) << c.name;
    EXPECT_TRUE(Near(out, c.inverse)) << c.name;
    EXPECT_NEAR(MatrixDeterminant(c.m), c.determinant, 1e-5f * c.determinant) << c.name;
  }
}

TEST(MatrixTest, InverseMayOverwriteItsInput) {
  Matrix m = MatrixTranslation(1, 2, 3);
  // Input and output are the same object, so no element may be overwritten while it is still
  // needed.
  ASSERT_TRUE(MatrixInverse(m, m));
  EXPECT_EQ(m, MatrixTranslation(-1, -2, -3));
}

TEST(MatrixTest, InverseOfASingularMatrixFailsAndLeavesTheOutputAlone) {
  const Matrix singular[] = {
      MatrixScaling(1, 0, 1),
      Matrix{},
      {1, 2, 3, 4, 1, 2, 3, 4, 0, 0, 1, 0, 0, 0, 0, 1},  // two equal rows
      MatrixOrthoLH(800, 600, 0, 1) * MatrixScaling(1, 1, 0),
  };
  for (const Matrix& m : singular) {
    Matrix out = test::Sentinel();
    // Starting from 1 shows that the zero determinant is really written even though the call
    // fails.
    float det = 1;
    EXPECT_FALSE(MatrixInverse(out, m, &det)) << testing::PrintToString(m);
    EXPECT_EQ(out, test::Sentinel());
    EXPECT_EQ(det, 0.0f);
  }
}

}  // namespace
}  // namespace ombrel
