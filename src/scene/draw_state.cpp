#include "scene/draw_state.h"

#include "gfx/device.h"

namespace ombrel {

using namespace gfx;

void SelectVertexShader(Device* device, DWORD handle) {
    DWORD current = 0;
    if (device->GetVertexShader(&current) == D3D_OK && current == handle) return;
    device->SetVertexShader(handle);
}

void ResetTextureStages(Device* device) {
    for (DWORD stage = 0; stage <= 4; ++stage) {
        device->SetTexture(stage, nullptr);
        device->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        device->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
    }
}

void SetTransformConstants(Device* device) {
    Matrix world, view, projection;
    device->GetTransform(D3DTS_WORLD, &world);
    device->GetTransform(D3DTS_VIEW, &view);
    device->GetTransform(D3DTS_PROJECTION, &projection);
    const Matrix clip = MatrixTranspose(world * view * projection);
    device->SetVertexShaderConstant(0, &clip, 4);
    const float constants[4] = {0.0f, 0.5f, 1.0f, 2.0f};
    device->SetVertexShaderConstant(4, constants, 1);
}

RenderTargetKeeper::RenderTargetKeeper(Device* keptDevice) : device(keptDevice) {
    Surface* surface = nullptr;
    if (device->GetRenderTarget(&surface) == D3D_OK) renderTarget.reset(surface);
    surface = nullptr;
    if (device->GetDepthStencilSurface(&surface) == D3D_OK) depthStencil.reset(surface);
    device->GetViewport(&viewport);
    device->GetTransform(D3DTS_VIEW, &view);
    device->GetTransform(D3DTS_PROJECTION, &projection);
}

void RenderTargetKeeper::Restore(bool transforms) const {
    device->SetRenderTarget(renderTarget.get(), depthStencil.get());
    device->SetViewport(&viewport);
    if (!transforms) return;
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
}

}  // namespace ombrel
