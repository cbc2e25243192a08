/*
 * Builds rotation, view and projection matrices, and computes determinants and inverses. The
 * convention is row vectors, v × M: values are listed row by row, and translation sits in the
 * fourth row. The determinant and the inverse start from the same 2 × 2 minors.
 */
#include "math/matrix.h"

#include <cmath>

namespace ombrel {

// The angle is in radians. Row 2 is the image of the y axis, so a quarter turn takes +y to +z.
Matrix MatrixRotationX(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
}

Matrix MatrixRotationY(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
}

Matrix MatrixRotationZ(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// Expects a unit quaternion. (0, 0, sin 45°, cos 45°) has zz = zw = 0.5, which makes the first row
// (0, 1, 0), as MatrixRotationZ does for 90°.
Matrix MatrixRotationQuaternion(const Quaternion& q) {
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const float xw = q.x * q.w, yw = q.y * q.w, zw = q.z * q.w;
    return {1 - 2 * (yy + zz),
            2 * (xy + zw),
            2 * (xz - yw),
            0,
            2 * (xy - zw),
            1 - 2 * (xx + zz),
            2 * (yz + xw),
            0,
            2 * (xz + yw),
            2 * (yz - xw),
            1 - 2 * (xx + yy),
            0,
            0,
            0,
            0,
            1};
}

Matrix MatrixLookAtLH(const Vector3& eye, const Vector3& at, const Vector3& up) {
    const Vector3 zAxis = Normalize(at - eye);
    // up must not be parallel to the line of sight, since the cross product would then have no
    // direction to normalise.
    const Vector3 xAxis = Normalize(Cross(up, zAxis));
    const Vector3 yAxis = Cross(zAxis, xAxis);
    return {xAxis.x, yAxis.x, zAxis.x, 0, xAxis.y,          yAxis.y,          zAxis.y,          0,
            xAxis.z, yAxis.z, zAxis.z, 0, -Dot(xAxis, eye), -Dot(yAxis, eye), -Dot(zAxis, eye), 1};
}

// The 1 in the third row copies view z into w. With near 1 and far 101, zScale is 1.01: z = 1
// gives 0, and z = 101 gives 101, which is 1 after the division by w.
Matrix MatrixPerspectiveFovLH(float fovY, float aspect, float zNear, float zFar) {
    const float yScale = 1.0f / std::tan(fovY * 0.5f);
    const float xScale = yScale / aspect;
    const float zScale = zFar / (zFar - zNear);
    return {xScale, 0, 0, 0, 0, yScale, 0, 0, 0, 0, zScale, 1, 0, 0, -zNear * zScale, 0};
}

Matrix MatrixOrthoLH(float width, float height, float zNear, float zFar) {
    return {2 / width, 0, 0, 0, 0, 2 / height, 0, 0, 0, 0, 1 / (zFar - zNear), 0, 0, 0, zNear / (zNear - zFar), 1};
}

namespace {

// The 2 × 2 minors of the top two rows (s) and the bottom two rows (c), from which both the
// determinant and every cofactor follow (Laplace expansion by complementary minors).
struct Minors {
    // Both sets go through the column pairs 12, 13, 14, 23, 24, 34 in that order.
    float s0, s1, s2, s3, s4, s5;
    float c0, c1, c2, c3, c4, c5;
    float Determinant() const { return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0; }
};

Minors MinorsOf(const Matrix& m) {
    return {m._11 * m._22 - m._21 * m._12, m._11 * m._23 - m._21 * m._13, m._11 * m._24 - m._21 * m._14,
            m._12 * m._23 - m._22 * m._13, m._12 * m._24 - m._22 * m._14, m._13 * m._24 - m._23 * m._14,
            m._31 * m._42 - m._41 * m._32, m._31 * m._43 - m._41 * m._33, m._31 * m._44 - m._41 * m._34,
            m._32 * m._43 - m._42 * m._33, m._32 * m._44 - m._42 * m._34, m._33 * m._44 - m._43 * m._34};
}

}  // namespace

float MatrixDeterminant(const Matrix& m) { return MinorsOf(m).Determinant(); }

// out is assigned only after every term is computed, so it may be the same object as m. On a zero
// determinant it stays as it was, while determinant still receives the 0.
bool MatrixInverse(Matrix& out, const Matrix& m, float* determinant) {
    const Minors n = MinorsOf(m);
    const float det = n.Determinant();
    if (determinant) *determinant = det;
    if (det == 0.0f) return false;
    const float k = 1.0f / det;
    // These are the transposed cofactors over the determinant: the first two columns use the
    // minors of the lower rows, the last two those of the upper rows.
    out = Matrix{(m._22 * n.c5 - m._23 * n.c4 + m._24 * n.c3) * k,  (-m._12 * n.c5 + m._13 * n.c4 - m._14 * n.c3) * k,
                 (m._42 * n.s5 - m._43 * n.s4 + m._44 * n.s3) * k,  (-m._32 * n.s5 + m._33 * n.s4 - m._34 * n.s3) * k,

                 (-m._21 * n.c5 + m._23 * n.c2 - m._24 * n.c1) * k, (m._11 * n.c5 - m._13 * n.c2 + m._14 * n.c1) * k,
                 (-m._41 * n.s5 + m._43 * n.s2 - m._44 * n.s1) * k, (m._31 * n.s5 - m._33 * n.s2 + m._34 * n.s1) * k,

                 (m._21 * n.c4 - m._22 * n.c2 + m._24 * n.c0) * k,  (-m._11 * n.c4 + m._12 * n.c2 - m._14 * n.c0) * k,
                 (m._41 * n.s4 - m._42 * n.s2 + m._44 * n.s0) * k,  (-m._31 * n.s4 + m._32 * n.s2 - m._34 * n.s0) * k,

                 (-m._21 * n.c3 + m._22 * n.c1 - m._23 * n.c0) * k, (m._11 * n.c3 - m._12 * n.c1 + m._13 * n.c0) * k,
                 (-m._41 * n.s3 + m._42 * n.s1 - m._43 * n.s0) * k, (m._31 * n.s3 - m._32 * n.s1 + m._33 * n.s0) * k};
    return true;
}

}  // namespace ombrel
