/*
 * Splits a column-major affine matrix into translation, per-axis scale and a unit quaternion, the
 * reverse of MatrixFromTrs. Column lengths give the scale, the columns divided by them give the
 * rotation, and the result tells whether those three parts can rebuild the matrix.
 */
#include "axes.h"

namespace ombrel::gltf {

bool DecomposeMatrix(const Mat4& m, Trs& out) {
    out.translation = {m[12], m[13], m[14]};
    Vec3d column[3];
    for (int c = 0; c < 3; ++c) column[c] = {m[size_t(c * 4)], m[size_t(c * 4 + 1)], m[size_t(c * 4 + 2)]};
    const auto length = [](const Vec3d& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); };
    const auto dot = [](const Vec3d& a, const Vec3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    double s[3] = {length(column[0]), length(column[1]), length(column[2])};
    // A zero length would divide by zero below; the sum is non-finite as soon as one length is, so
    // one test covers all three.
    if (s[0] == 0 || s[1] == 0 || s[2] == 0 || !std::isfinite(s[0] + s[1] + s[2])) {
        out.rotation = {0, 0, 0, 1};
        out.scale = {s[0], s[1], s[2]};
        return false;
    }
    // A mirroring matrix keeps its handedness in a negative x scale.
    const Vec3d cross = {column[0][1] * column[1][2] - column[0][2] * column[1][1],
                         column[0][2] * column[1][0] - column[0][0] * column[1][2],
                         column[0][0] * column[1][1] - column[0][1] * column[1][0]};
    // For diag(1, 1, -1) the dot is -1, so scale becomes (-1, 1, 1) and the rotation a half turn
    // about y.
    if (dot(cross, column[2]) < 0) s[0] = -s[0];
    double r[3][3];  // r[c][row]
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row) r[c][row] = column[c][size_t(row)] / s[c];
    const double tolerance = 1e-4;
    // Dividing by the lengths leaves the cosine between two columns, so the tolerance doesn't
    // depend on scale; only s[0] can be negative here.
    const bool orthogonal = std::fabs(dot(column[0], column[1])) / (std::fabs(s[0]) * s[1]) < tolerance &&
                            std::fabs(dot(column[0], column[2])) / (std::fabs(s[0]) * s[2]) < tolerance &&
                            std::fabs(dot(column[1], column[2])) / (s[1] * s[2]) < tolerance;
    // Rotation matrix (column vectors) to quaternion; m(row, col) = r[col][row].
    const double trace = r[0][0] + r[1][1] + r[2][2];
    double x, y, z, w;
    // Each branch divides by the largest quaternion component, keeping the divisor away from zero
    // near half turns. Identity has trace 3, so k = 0.25 and w = 1.
    if (trace > 0) {
        const double k = 0.5 / std::sqrt(trace + 1.0);
        w = 0.25 / k;
        x = (r[1][2] - r[2][1]) * k;
        y = (r[2][0] - r[0][2]) * k;
        z = (r[0][1] - r[1][0]) * k;
    } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
        const double k = 2.0 * std::sqrt(1.0 + r[0][0] - r[1][1] - r[2][2]);
        w = (r[1][2] - r[2][1]) / k;
        x = 0.25 * k;
        y = (r[1][0] + r[0][1]) / k;
        z = (r[2][0] + r[0][2]) / k;
    } else if (r[1][1] > r[2][2]) {
        const double k = 2.0 * std::sqrt(1.0 + r[1][1] - r[0][0] - r[2][2]);
        w = (r[2][0] - r[0][2]) / k;
        x = (r[1][0] + r[0][1]) / k;
        y = 0.25 * k;
        z = (r[2][1] + r[1][2]) / k;
    } else {
        const double k = 2.0 * std::sqrt(1.0 + r[2][2] - r[0][0] - r[1][1]);
        w = (r[0][1] - r[1][0]) / k;
        x = (r[2][0] + r[0][2]) / k;
        y = (r[2][1] + r[1][2]) / k;
        z = 0.25 * k;
    }
    // Sheared columns aren't a true rotation, so the quaternion may not come out at unit length.
    const double n = std::sqrt(x * x + y * y + z * z + w * w);
    out.rotation = {x / n, y / n, z / n, w / n};
    out.scale = {s[0], s[1], s[2]};
    return orthogonal;
}

}  // namespace ombrel::gltf
