#pragma once
// The device's shadow of every state, its GL objects and caches. Internal to src/gfx: the
// front end (device.cpp) fills it, the draw path (draw.cpp) turns it into GL calls and the
// program generator (ffp_program.cpp) into GLSL.

#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "gfx/device.h"
#include "gfx/program_key.h"

namespace ombrel::gfx {

/// Where one vertex register comes from.
struct VertexElement {
    uint8_t stream = 0;
    uint8_t type = 0xFF;  // D3DVSDT_*, 0xFF: absent
    uint16_t offset = 0;
};

struct VertexShader {
    std::vector<VertexElement> inputs;  // by register v0..v15
    std::vector<std::array<float, 4>> declConstants;
    std::vector<uint32_t> declConstantRegisters;
    std::string glsl;                   // vs11_main and vs_c
    uint32_t id = 0;
    bool live = false;
};

struct LightSlot {
    D3DLIGHT8 light{};
    bool enabled = false;
    bool set = false;
};

struct GlProgram {
    GLuint program = 0;
    // Uniform locations.
    GLint worldView = -1, projection = -1, normalMatrix = -1, view = -1;
    GLint lights = -1;  // first of the light block array
    GLint material = -1, ambient = -1, textureMatrices = -1, stageColors = -1, fog = -1, alphaRef = -1;
    GLint pixelAdjust = -1, viewportRect = -1, fogColor = -1, constants = -1;
    uint64_t uploadedVersion = 0;
};

struct DeviceState {
    explicit DeviceState(gl::Context& c) : context(c) {}

    gl::Context& context;
    bool clipControl = false;

    // Render and stage states by their D3D numbers.
    std::array<DWORD, kRenderStateCount> renderStates{};
    std::array<std::array<DWORD, kTextureStageStateCount>, kTextureStageCount> stageStates{};
    std::array<BaseTexture*, kTextureStageCount> textures{};

    Matrix world = MatrixIdentity(), view = MatrixIdentity(), projection = MatrixIdentity();
    std::array<Matrix, kTextureStageCount> textureMatrices;
    std::vector<LightSlot> lights;
    D3DMATERIAL8 material{};
    D3DVIEWPORT8 viewport{};
    std::array<float, 4> preTransformedScale{1.0f, 1.0f, 0.0f, 0.0f};  // x and y factors, then offsets

    struct Stream {
        VertexBuffer* buffer = nullptr;
        DWORD stride = 0;
    };
    std::array<Stream, 16> streams{};
    IndexBuffer* indices = nullptr;
    DWORD baseVertexIndex = 0;
    DWORD vertexShader = 0;  // FVF code, or a handle with bit 0 set
    std::vector<VertexShader> shaders;  // by handle >> 16; slot 0 unused
    uint32_t shaderGeneration = 0;      // keeps a reused slot from matching an old program
    std::array<std::array<float, 4>, 96> constants{};

    // Targets.
    Surface* backBuffer = nullptr;
    Surface* autoDepth = nullptr;
    Surface* renderTarget = nullptr;
    Surface* depthStencil = nullptr;
    GLuint backBufferFbo = 0;
    std::unordered_map<uint64_t, GLuint> fbos;  // by (colour surface, depth surface)
    GLuint readFbo = 0;  // read-back of any colour surface
    int presentWidth = 0, presentHeight = 0;

    // Draw path.
    GLuint vao = 0;
    GLuint streamBuffer = 0;  // for DrawPrimitiveUP
    uint32_t streamBufferSize = 0, streamBufferOffset = 0;
    std::array<GLuint, kTextureStageCount> samplers{};
    std::unordered_map<ProgramKey, GlProgram, ProgramKeyHash> programs;
    uint64_t stateVersion = 1;  // bumped when anything a uniform carries changes

    // What GL currently has, to skip redundant calls.
    struct GlCache {
        GLuint program = 0;
        GLuint fbo = ~0u;
        GLuint arrayBuffer = 0, elementBuffer = 0;
        uint64_t fixedState = ~0ull;
        uint64_t stencilState = ~0ull;
        std::array<GLuint, kTextureStageCount> textures{};
        std::array<GLenum, kTextureStageCount> targets{};
        std::array<uint32_t, kTextureStageCount> samplerState{};
        uint32_t attribMask = 0;
        std::array<int, 4> viewport{-1, -1, -1, -1};
        float depthMin = -1, depthMax = -1;
    } cache;

    bool inScene = false;
};

}  // namespace ombrel::gfx
