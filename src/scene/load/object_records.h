#pragma once
// The CAMS, LITE, SHAP and HELP chunks' records as the writer takes them. Every field of the
// layout is here, the ignored ones too, so that a test can fill them with noise and see that
// the reader steps over exactly them; left alone they are written as zeros.

#include <cstdint>

#include "scene/load/zcb_format.h"

namespace ombrel::zcb {

struct CameraRecord {
    ObjectRecord object;
    uint8_t unusedByte = 0;
    float fieldOfViewDegrees = 0.0f;
    float nearPlane = 0.0f;
    float farPlane = 0.0f;
    float unusedFloat = 0.0f;
    uint32_t unusedWord = 0;
    float nearEnvRange = 0.0f;
    float farEnvRange = 0.0f;
    uint32_t depthOfField = 0;  // any non-zero value switches it on
    uint32_t unusedTail[3] = {};
};

struct LightRecord {
    ObjectRecord object;
    uint32_t unusedWord = 0;
    uint8_t spot = 0;         // 1: spot light
    uint8_t directional = 0;  // 1: directional light (a spot flag wins)
    float color[3] = {};
    float multiplier = 0.0f;
    float unusedFloats[2] = {};
    uint8_t unusedBytes[5] = {};
    uint8_t rangeGiven = 0;  // 1: ranges[3] is the light's range
    uint8_t unusedByte1 = 0;
    float ranges[4] = {};  // only the fourth is read
    uint8_t unusedByte2 = 0;
    float innerConeDegrees = 0.0f;
    float outerConeDegrees = 0.0f;
    float unusedFloat = 0.0f;
    uint32_t unusedWords[2] = {};
    uint8_t unusedByte3 = 0;
    // The run of ignored values before the shadowing flag: f32, 2 × u32, 3 × f32, u32.
    float unusedRunFloat = 0.0f;
    uint32_t unusedRunWords[2] = {};
    float unusedRunFloats[3] = {};
    uint32_t unusedRunWord = 0;
    uint8_t shadowing = 0;  // 1: casts stencil shadows
    float unusedTail[4] = {};
    uint8_t unusedLastByte = 0;
};

struct ShapeRecord {
    ObjectRecord object;
    uint32_t splineCount = 1;  // the reader accepts only 1
    uint32_t unusedWord = 0;
    uint32_t pointCount = 4;  // the reader accepts only 4; the four points are written whatever it says
    uint8_t unusedByte = 0;
    float points[4][3] = {};  // x, y, z; the first point's x and z are the half extents
};

struct HelperRecord {
    ObjectRecord object;
    uint32_t type = 0;
    uint8_t unusedByte = 0;
    // As many as the type carries: 3 for type 1, 2 for types 2 and 3, none otherwise.
    uint32_t extra[3] = {};
};

// How many u32 values follow a helper's skipped byte.
constexpr size_t HelperExtraWords(uint32_t type) { return type == 1 ? 3 : (type == 2 || type == 3) ? 2 : 0; }

}  // namespace ombrel::zcb
