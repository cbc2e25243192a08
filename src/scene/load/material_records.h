#pragma once
// The TEXM and MATL chunks' records as the writer takes them. Fields the reader skips are
// written as zeros and have no member here.

#include <cstdint>
#include <string>
#include <vector>

namespace ombrel::zcb {

inline constexpr uint32_t kTexturesVersion = 2;
inline constexpr uint32_t kMaterialsVersion = 2;

// The storage byte of a texture record.
inline constexpr uint8_t kImageFileTexture = 0;  // so is every value but the two below
inline constexpr uint8_t kRawPixelTexture = 1;
inline constexpr uint8_t kQuantizedTexture = 2;

struct TextureRecord {
    std::string name;
    uint32_t id = 0;
    uint8_t storage = kImageFileTexture;
    // Written only for raw pixels, as they stand: the writer does not check that `pixels`
    // holds width × height × (3 or 4) bytes, so damaged records can be made.
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t alphaFlag = 0;  // 1: four bytes a pixel (red, green, blue, alpha), else three
    std::vector<uint8_t> pixels;
    float parameters[4] = {};
    float matrix[12] = {};  // three values for each of four rows
};

struct MaterialRecord {
    std::string name;
    uint32_t id = 0;
    uint32_t diffuseTextureId = 0;
    uint32_t opacityTextureId = 0;
    uint32_t detailTextureId = 0;
    uint32_t sphereTextureId = 0;
    float reflection = 1.0f;  // 1 − reflectivity
    float ambient[3] = {};
    float diffuse[3] = {};
    float specular[3] = {};
    uint32_t blendMode = 2;
    float gloss = 0.0f;  // × 32: the specular power
    float specularLevel = 0.0f;
    float selfIllumination = 0.0f;
    float alpha = 1.0f;
    float shells = 0.0f;  // × 100: the shell count
    float shellLength = 0.0f;
    float uvOffset[2] = {};
    float uvTiling[2] = {1.0f, 1.0f};
    float uvRotation[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
};

}  // namespace ombrel::zcb
