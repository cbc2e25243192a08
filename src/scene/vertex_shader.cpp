/*
 * Assembles vertex program text, creates the program on the device and returns its handle, and
 * supplies the stream 0 layout such programs read.
 */
#include "scene/vertex_shader.h"

#include <cstring>

#include "gfx/d3dx.h"
#include "gfx/device.h"

namespace ombrel {

using namespace gfx;

const DWORD kMeshVertexDeclaration[] = {
    D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_REG(1, D3DVSDT_FLOAT3), D3DVSD_REG(2, D3DVSDT_FLOAT2),
    D3DVSD_END(),
};

uint32_t CreateVertexShaderFromText(Device* device, const DWORD* declaration, const char* text) {
    if (!device) return 0;
    D3DXBuffer* program = nullptr;
    if (D3DXAssembleShader(text, uint32_t(std::strlen(text)), 0, nullptr, &program, nullptr) != D3D_OK || !program)
        return 0;
    DWORD handle = 0;
    const HRESULT created =
        device->CreateVertexShader(declaration, static_cast<const DWORD*>(program->GetBufferPointer()), &handle, 0);
    // Released whether or not creation succeeded, since the handle, not the assembled code, is
    // what callers keep.
    program->Release();
    return created == D3D_OK ? handle : 0;
}

}  // namespace ombrel
