#include "math/matrix4.h"

#include <gtest/gtest.h>

#include <cmath>

#include "math_expect.h"

namespace ombrel {
namespace {

using test::kPi;
using test::Near;

TEST(Matrix4Test, ConstructsAsIdentityOrFromAMatrix) {
  EXPECT_EQ(Matrix4().m, MatrixIdentity());
  Matrix4 a(test::Sentinel());
  EXPECT_EQ(a.m, test::Sentinel());
  a.SetIdentity();
  EXPECT_EQ(a.m, MatrixIdentity());
}

// Multiply(a, b) applies b first: the reverse of MatrixMultiply's argument order.
TEST(Matrix4Test, MultiplyAppliesTheSecondArgumentFirst) {
  const Matrix4 translate(MatrixTranslation(1, 0, 0));
  const Matrix4 turn(MatrixRotationY(kPi / 2));
  EXPECT_TRUE(Near(Matrix4::Multiply(translate, turn).TransformPoint({1, 0, 0}), Vector3{1, 0, -1}));
  EXPECT_TRUE(Near(Matrix4::Multiply(turn, translate).TransformPoint({1, 0, 0}), Vector3{0, 0, -2}));
}

TEST(Matrix4Test, TransformPointDoesNotDivideByW) {
  const Matrix4 m(Matrix{2, 0, 0, 1, 0, 2, 0, 0, 0, 0, 2, 0, 1, 1, 1, 5});
  EXPECT_TRUE(Near(m.TransformPoint({1, 2, 3}), Vector3{3, 5, 7}));
}

TEST(Matrix4Test, InvertAffine) {
  struct Case {
    const char* name;
    Matrix m;
    Matrix inverse;
  };
  const Case cases[] = {
      {"turn then move",
       MatrixRotationY(kPi / 2) * MatrixTranslation(1, 2, 3),
       {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 3, -2, -1, 1}},
      // The last column is ignored and comes back as (0, 0, 0, 1).
      {"scaled, with junk in the last column",
       {0, 0, -2, 7, 0, 2, 0, 7, 2, 0, 0, 7, 1, 2, 3, 3},
       {0, 0, 0.5f, 0, 0, 0.5f, 0, 0, -0.5f, 0, 0, 0, 1.5f, -1, -0.5f, 1}},
      {"sheared",
       {1, 0, 0, 0, 2, 1, 0, 0, 0, 0, 4, 0, 2, 3, 4, 1},
       {1, 0, 0, 0, -2, 1, 0, 0, 0, 0, 0.25f, 0, 4, -3, -1, 1}},
  };
  for (const Case& c : cases) {
    Matrix4 m(c.m);
    EXPECT_TRUE(Near(m.InvertAffine().m, c.inverse)) << c.name;
  }
}

TEST(Matrix4Test, LookAt) {
  struct Case {
    const char* name;
    Vector3 eye, target, up;
    Matrix expected;
  };
  const Case cases[] = {
      {"off the axes", {1, 2, 3}, {4, 6, 3}, {0, 0, 1},
       {-0.8f, 0, 0.6f, 0, 0.6f, 0, 0.8f, 0, 0, 1, 0, 0, -0.4f, -3, -2.2f, 1}},
      {"up made orthogonal", {0, 0, -2}, {0, 0, 0}, {0, 1, 1},
       {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 2, 1}},
      {"straight down, up falls back to +z", {0, 10, 0}, {0, 0, 0}, {0, 1, 0},
       {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 10, 1}},
      {"up along the view, falls back to +y", {0, 0, 0}, {3, 0, 0}, {2, 0, 0},
       {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1}},
      {"no up at all", {0, 0, 0}, {3, 0, 0}, {0, 0, 0},
       {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    Matrix4 m(test::Sentinel());
    EXPECT_TRUE(m.LookAt(c.eye, c.target, c.up)) << c.name;
    EXPECT_TRUE(Near(m.m, c.expected)) << c.name;
  }
}

TEST(Matrix4Test, LookAtWithoutADirectionLeavesTheMatrixAlone) {
  const Vector3 eye{1, 2, 3};
  for (const Vector3& target : {eye, eye + Vector3{5e-7f, 0, 0}}) {
    Matrix4 m(test::Sentinel());
    EXPECT_FALSE(m.LookAt(eye, target, {0, 1, 0}));
    EXPECT_EQ(m.m, test::Sentinel());
  }
}

TEST(Matrix4Test, Perspective) {
  Matrix4 m(test::Sentinel());
  ASSERT_TRUE(m.Perspective(kPi / 2, 0.75f, 1, 11));
  EXPECT_TRUE(Near(m.m, Matrix{0.75f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.1f, 1, 0, 0, -1.1f, 0}));

  // The mirror's form: fov = 2 atan(s / k) gives cot(fov / 2) = k / s.
  ASSERT_TRUE(m.Perspective(2 * std::atan(0.5f), 1, 2, 4));
  EXPECT_TRUE(Near(m.m, Matrix{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 1, 0, 0, -4, 0}));
}

TEST(Matrix4Test, PerspectiveGuardsLeaveTheMatrixAlone) {
  struct Case {
    float fov, zNear, zFar;
    bool applied;
  };
  const Case cases[] = {
      {kPi / 2, 1, 1.005f, false},  // depth range under 0.01
      {kPi / 2, 1, 0.995f, false},  // the same range, reversed
      {kPi / 2, 1, 1.02f, true},
      {kPi / 2, 3, 1, true},  // a reversed but wide range is accepted
      {0.019f, 1, 10, false},  // sin(fov / 2) under 0.01
      {-0.019f, 1, 10, false},
      {-kPi / 2, 1, 10, true},  // the guard is on the size of the sine, not its sign
      {0.021f, 1, 10, true},
      {2 * kPi, 1, 10, false},  // sin(π) ≈ 0 as well
  };
  for (const Case& c : cases) {
    Matrix4 m(test::Sentinel());
    EXPECT_EQ(m.Perspective(c.fov, 1, c.zNear, c.zFar), c.applied) << c.fov << ' ' << c.zNear << ' ' << c.zFar;
    EXPECT_EQ(m.m == test::Sentinel(), !c.applied) << c.fov << ' ' << c.zNear << ' ' << c.zFar;
  }
}

}  // namespace
}  // namespace ombrel
