// Vertex shaders: a stream declaration (which register reads which bytes of which stream, and
// constants loaded when the shader is set) plus a vs.1.1 token stream, translated to GLSL once.

#include <cstring>

#include "gfx/d3dx/debug_output.h"
#include "gfx/device.h"
#include "gfx/device_state.h"
#include "gfx/vs11/glsl.h"
#include "gfx/vs11/program.h"

namespace ombrel::gfx {
namespace {

constexpr uint32_t kDeclarationTokenLimit = 1024;  // far past any real declaration; a missing end stops here
constexpr uint32_t kTypeBytes[] = {4, 8, 12, 16, 4, 4, 4, 8};  // by D3DVSDT_*

// Fills the shader's inputs and declared constants; false for a malformed declaration.
bool ParseDeclaration(const DWORD* tokens, VertexShader& shader) {
    shader.inputs.assign(16, VertexElement{});
    uint32_t stream = 0;
    uint32_t offsets[16] = {};
    for (uint32_t i = 0; i < kDeclarationTokenLimit; ++i) {
        const DWORD token = tokens[i];
        if (token == D3DVSD_END()) return true;
        switch (token >> 29) {
            case 0: break;  // nop
            case 1:         // stream selector
                stream = token & 0xF;
                break;
            case 2:  // stream data: a register, or bytes skipped
                if (token & (1u << 28)) {
                    offsets[stream] += ((token >> 16) & 0xF) * 4;
                } else {
                    const uint32_t type = (token >> 16) & 0xF, reg = token & 0x1F;
                    if (type >= std::size(kTypeBytes) || reg >= 16) return false;
                    shader.inputs[reg] = {uint8_t(stream), uint8_t(type), uint16_t(offsets[stream])};
                    offsets[stream] += kTypeBytes[type];
                }
                break;
            case 4: {  // constants: count registers of four floats follow
                const uint32_t count = (token >> 25) & 0xF, first = token & 0x7F;
                if (first + count > 96 || i + 4 * count >= kDeclarationTokenLimit) return false;
                for (uint32_t c = 0; c < count; ++c) {
                    std::array<float, 4> value;
                    std::memcpy(value.data(), tokens + i + 1 + 4 * c, 16);
                    shader.declConstants.push_back(value);
                    shader.declConstantRegisters.push_back(first + c);
                }
                i += 4 * count;
                break;
            }
            default: return false;  // tessellator and extension tokens are not supported
        }
    }
    return false;
}

}  // namespace

HRESULT Device::CreateVertexShader(const DWORD* declaration, const DWORD* function, DWORD* handle, DWORD) {
    if (!declaration || !function || !handle) return D3DERR_INVALIDCALL;
    DeviceState& s = *state_;
    VertexShader shader;
    if (!ParseDeclaration(declaration, shader)) {
        DebugOutputF("CreateVertexShader: malformed declaration");
        return D3DERR_INVALIDCALL;
    }
    vs11::Program program;
    std::string error;
    if (FAILED(vs11::DecodeShader(function, program, &error))) {
        DebugOutputF("CreateVertexShader: %s", error.c_str());
        return D3DERR_INVALIDCALL;
    }
    shader.glsl = vs11::TranslateToGlsl(program);
    shader.live = true;
    // Reuse a deleted slot so handles stay small (the program key keeps 16 bits of them).
    size_t index = 1;
    while (index < s.shaders.size() && s.shaders[index].live) ++index;
    if (index >= 0xFFFF) return D3DERR_OUTOFVIDEOMEMORY;
    shader.id = uint32_t(index) | (s.shaderGeneration++ << 16);
    if (index == s.shaders.size()) s.shaders.push_back(std::move(shader));
    else s.shaders[index] = std::move(shader);
    *handle = DWORD(index) << 16 | 1;
    return D3D_OK;
}

HRESULT Device::DeleteVertexShader(DWORD handle) {
    DeviceState& s = *state_;
    const DWORD index = handle >> 16;
    if (!(handle & 1) || index == 0 || index >= s.shaders.size() || !s.shaders[index].live) return D3DERR_INVALIDCALL;
    s.shaders[index] = VertexShader{};
    if (s.vertexShader == handle) s.vertexShader = 0;
    return D3D_OK;
}

}  // namespace ombrel::gfx
