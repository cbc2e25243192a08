#pragma once
// The MOVE and CTRL chunks' records as the writer takes them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::zcb {

constexpr uint32_t kMotionVersion = 4;
constexpr uint32_t kControllersVersion = 2;

// One bone's motion: a position and a rotation quaternion (x, y, z, w) per sample.
struct MotionBone {
    uint32_t number = 0;  // the bone object's boneIndex
    std::vector<std::array<float, 7>> samples;
    // Written instead of samples.size() when set, to make files whose count lies.
    std::optional<uint32_t> sampleCount;
};

// The motion of one skeleton.
struct MotionChunk {
    int32_t skeletonId = 0;  // the targetId of the skeleton's bone objects
    uint32_t unusedWord = 0;
    uint16_t unusedShort = 0;
    std::string unusedText[2];
    std::vector<MotionBone> bones;
};

enum ControllerKind : uint32_t {
    kScalarController = 1,
    kColorController = 2,
    kTransformController = 6,
    kMorphController = 7,
};

constexpr uint32_t kSamplesMode = 1;

struct ControllerRecord {
    std::string field;  // the controlled field, read for scalar controllers only
    uint32_t unusedA = 0;
    int32_t objectId = 0;
    uint32_t unusedB = 0;
    uint32_t kind = kScalarController;
    uint32_t mode = kSamplesMode;
    // Morph only: the positions per sample (P), which the mesh's vertexSource numbers index.
    uint32_t positionCount = 0;
    uint32_t spacing = 1;  // frames between samples
    // All samples one after the other: 1 float each for scalars, 3 for colours, 10 for
    // transforms (TransformSample order), positionCount × 3 for morphs.
    std::vector<float> values;
    // Written instead of the count the values make, to make files whose count lies.
    std::optional<uint32_t> sampleCount;

    // Floats per sample for this kind; 1 for kinds the reader refuses.
    size_t FloatsPerSample() const {
        switch (kind) {
            case kColorController:
                return 3;
            case kTransformController:
                return 10;
            case kMorphController:
                return size_t(positionCount) * 3;
            default:
                return 1;
        }
    }
};

}  // namespace ombrel::zcb
