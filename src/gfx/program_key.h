#pragma once
// Everything about the device state that changes the generated GLSL, packed into plain bytes so
// that two states needing the same program compare and hash equal. Values (matrices, colours,
// light parameters) are uniforms and are not part of the key.

#include <cstdint>
#include <cstring>
#include <string>

#include "gfx/types.h"

namespace ombrel::gfx {

inline constexpr uint32_t kMaxLights = 64;    // enabled lights that light one draw
inline constexpr uint32_t kLightVectors = 7;  // vec4s per light: diffuse, specular, ambient,
                                              // eye position, eye direction, attenuation + range,
                                              // spot cosines + falloff

enum class VertexMode : uint8_t { Transform, PreTransformed, Shader };
enum class FogMode : uint8_t { None, TableW, TableZ, Vertex };
enum class TextureKind : uint8_t { None, Flat, Cube };

struct StageKey {
    uint8_t colorOp, colorArg1, colorArg2;
    uint8_t alphaOp, alphaArg1, alphaArg2;
    uint8_t texCoordIndex;   // the vertex coordinate set (or oTn)
    uint8_t texCoordGen;     // D3DTSS_TCI_* >> 16
    uint8_t transformCount;  // D3DTTFF_COUNTn, 0 when disabled
    uint8_t projected;
    uint8_t texture;         // TextureKind
    bool operator==(const StageKey&) const = default;
};

struct ProgramKey {
    VertexMode vertexMode;
    uint8_t shaderId[4];      // vs11 shaders: slot and generation, so a reused slot gets new programs
    uint8_t hasNormal, hasDiffuse, hasSpecular, texCoordSets;
    uint8_t texCoordSizes[8];  // components per set, 1..4
    uint8_t lighting, colorVertex, localViewer, normalizeNormals, specularEnable;
    uint8_t diffuseSource, ambientSource, specularSource, emissiveSource;
    uint8_t lightCount;
    uint8_t lightTypes[kMaxLights];
    FogMode fog;
    uint8_t alphaFunc;  // D3DCMP_*, 0 when the alpha test is off
    uint8_t clipControl;
    uint8_t stageCount;  // stages before the first disabled one
    StageKey stages[kTextureStageCount];

    ProgramKey() { std::memset(this, 0, sizeof *this); }
    bool operator==(const ProgramKey& other) const { return std::memcmp(this, &other, sizeof *this) == 0; }
};
static_assert(std::is_trivially_copyable_v<ProgramKey>);

struct ProgramKeyHash {
    size_t operator()(const ProgramKey& key) const {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&key);
        uint64_t h = 1469598103934665603ull;  // FNV-1a
        for (size_t i = 0; i < sizeof key; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
        return size_t(h);
    }
};

/// The vertex and fragment shader texts for a key. `shaderGlsl` is the translated vs.1.1 code
/// (vs11_main) when the key uses a shader.
void GenerateProgram(const ProgramKey& key, const std::string& shaderGlsl, std::string& vertex, std::string& fragment);

// Attribute locations of the generated programs.
inline constexpr int kAttribPosition = 0;
inline constexpr int kAttribNormal = 1;
inline constexpr int kAttribDiffuse = 2;
inline constexpr int kAttribSpecular = 3;
inline constexpr int kAttribTexCoord0 = 4;  // 4..11
// Shader programs take v0..v15 at locations 0..15.

}  // namespace ombrel::gfx
