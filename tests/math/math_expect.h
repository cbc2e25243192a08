#pragma once

// Tolerant comparisons and readable printing for the math types in test failures.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <ostream>

#include "math/matrix.h"
#include "math/quaternion.h"
#include "math/vector.h"

namespace ombrel {

inline void PrintTo(const Vector3& v, std::ostream* os) { *os << '(' << v.x << ", " << v.y << ", " << v.z << ')'; }
inline void PrintTo(const Vector4& v, std::ostream* os) {
  *os << '(' << v.x << ", " << v.y << ", " << v.z << ", " << v.w << ')';
}
inline void PrintTo(const Quaternion& q, std::ostream* os) {
  *os << '(' << q.x << ", " << q.y << ", " << q.z << ", " << q.w << ')';
}
inline void PrintTo(const Matrix& m, std::ostream* os) {
  const MatrixArray a = ToArray(m);
  for (int r = 0; r < 4; ++r) {
    *os << (r ? " (" : "(") << a[4 * r] << ", " << a[4 * r + 1] << ", " << a[4 * r + 2] << ", " << a[4 * r + 3] << ')';
  }
}

namespace test {

inline std::array<float, 3> Components(const Vector3& v) { return {v.x, v.y, v.z}; }
inline std::array<float, 4> Components(const Vector4& v) { return {v.x, v.y, v.z, v.w}; }
inline std::array<float, 4> Components(const Quaternion& q) { return {q.x, q.y, q.z, q.w}; }
inline std::array<float, 16> Components(const Matrix& m) { return ToArray(m); }

template <typename T>
::testing::AssertionResult Near(const T& actual, const T& expected, float tolerance = 1e-5f) {
  const auto a = Components(actual), e = Components(expected);
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(std::fabs(a[i] - e[i]) <= tolerance)) {
      return ::testing::AssertionFailure() << "component " << i << " differs\n  actual:   "
                                           << ::testing::PrintToString(actual)
                                           << "\n  expected: " << ::testing::PrintToString(expected);
    }
  }
  return ::testing::AssertionSuccess();
}

// A matrix no operation produces by accident, for checking that a failed call left its
// output alone.
inline Matrix Sentinel() { return {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}; }

constexpr float kPi = 3.14159265358979f;

}  // namespace test
}  // namespace ombrel
