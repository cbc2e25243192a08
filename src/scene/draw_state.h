#pragma once
// Device state shared by everything the scene draws: the vertex program in force and the
// texture stages each pass starts from.

#include "gfx/resources.h"
#include "gfx/types.h"
#include "math/matrix.h"

namespace ombrel {

namespace gfx {
class Device;
}

// The one-entry vertex-shader cache: selecting the program (or fixed-function format) already
// in force does nothing. It asks the device what is in force rather than remembering the last
// request itself, so code that sets a program behind its back (screen text) cannot leave it
// believing in a stale one.
void SelectVertexShader(gfx::Device* device, gfx::DWORD handle);

// No textures on stages 0 … 4, texture transforms off and each stage on its own coordinate set.
void ResetTextureStages(gfx::Device* device);

// The world × view × projection on the device, transposed into vertex registers c0 … c3 with
// c4 = (0, 0.5, 1, 2), as every program of the scene reads them.
void SetTransformConstants(gfx::Device* device);

// What an offscreen pass changes and must put back: the render target, the depth-stencil
// surface, the viewport, the view and the projection.
class RenderTargetKeeper {
public:
    explicit RenderTargetKeeper(gfx::Device* device);
    RenderTargetKeeper(const RenderTargetKeeper&) = delete;
    RenderTargetKeeper& operator=(const RenderTargetKeeper&) = delete;

    // Puts the targets and viewport back; with `transforms`, the view and projection as well.
    void Restore(bool transforms = true) const;

    gfx::Device* device;
    gfx::Ref<gfx::Surface> renderTarget;
    gfx::Ref<gfx::Surface> depthStencil;
    gfx::D3DVIEWPORT8 viewport{};
    Matrix view;
    Matrix projection;
};

inline constexpr float kPi = 3.141592654f;

inline constexpr gfx::DWORD kMeshFvf = gfx::D3DFVF_XYZ | gfx::D3DFVF_NORMAL | gfx::D3DFVF_TEX1;

}  // namespace ombrel
