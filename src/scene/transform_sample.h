#pragma once

#include "math/matrix.h"
#include "math/quaternion.h"
#include "math/vector.h"

namespace ombrel {

// Ten floats, position, rotation (x, y, z, w), scale, laid out as the scene file stores them.
// The defaults are the identity so that fresh track storage is a valid pose.
struct TransformSample {
    Vector3 position{};
    Quaternion rotation{};
    Vector3 scale{1.0f, 1.0f, 1.0f};
    bool operator==(const TransformSample&) const = default;
};

static_assert(sizeof(TransformSample) == 10 * sizeof(float));

// S × R × T: scale in object space, then rotate, then place.
inline Matrix LocalMatrixFromSample(const TransformSample& s) {
    Matrix m = MatrixIdentity();
    m = MatrixMultiply(m, MatrixScaling(s.scale));
    m = MatrixMultiply(m, MatrixRotationQuaternion(s.rotation));
    return MatrixMultiply(m, MatrixTranslation(s.position));
}

}  // namespace ombrel
