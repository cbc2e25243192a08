#include "scene/material.h"

#include <algorithm>

#include "gfx/device.h"
#include "scene/draw_state.h"
#include "scene/shader_texts.h"
#include "scene/texture.h"
#include "scene/vertex_shader.h"

namespace ombrel {

using namespace gfx;

namespace {

// A texture stage filtered linearly, its colour made by `colorOp` and its alpha modulated, both
// from the texture and what the stages before it made.
void TextureStage(Device* device, DWORD stage, D3DTEXTUREOP colorOp, D3DTEXTUREADDRESS address,
                  D3DTEXTURETRANSFORMFLAGS transform) {
    device->SetTextureStageState(stage, D3DTSS_COLOROP, colorOp);
    device->SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(stage, D3DTSS_COLORARG2, D3DTA_CURRENT);
    device->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(stage, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
    device->SetTextureStageState(stage, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(stage, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(stage, D3DTSS_MIPFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(stage, D3DTSS_ADDRESSU, address);
    device->SetTextureStageState(stage, D3DTSS_ADDRESSV, address);
    device->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, transform);
}

// Texture modulated with what the stages before it made, tiled.
void ModulateStage(Device* device, DWORD stage) {
    TextureStage(device, stage, D3DTOP_MODULATE, D3DTADDRESS_WRAP, D3DTTFF_COUNT2);
}

// Camera-space normals scaled into the middle of the sphere map, v pointing down.
const Matrix kSphereMapTransform = {0.4f, 0, 0, 0, 0, -0.4f, 0, 0, 0, 0, 0, 0, 0.5f, -0.5f, 0, 1};

}  // namespace

// Each shell is the surface pushed out along its normals, lit by the six scene lights with the
// material's diffuse colour and a grey specular sum, its alpha fading towards the outermost shell.
Material::Material(gfx::Device* materialDevice) : device(materialDevice) {
    shellShader = CreateVertexShaderFromText(device, kMeshVertexDeclaration, kShellShaderText);
}

Material::~Material() {
    if (device && shellShader != 0) device->DeleteVertexShader(shellShader);
}

void Material::Apply(int32_t pass, bool cullCounterClockwise, gfx::CubeTexture* envCubeTexture,
                     bool shadowPassActive, float visibility) {
    if (pass <= 0)
        ApplySurface(cullCounterClockwise, envCubeTexture, shadowPassActive, visibility);
    else
        ApplyShell(pass);
}

void Material::ApplySurface(bool cullCounterClockwise, gfx::CubeTexture* envCubeTexture, bool shadowPassActive,
                            float visibility) {
    SelectVertexShader(device, kMeshFvf);

    const float alpha = visibility * opacity;
    d3dMaterial.Diffuse.a = d3dMaterial.Ambient.a = d3dMaterial.Specular.a = d3dMaterial.Emissive.a = alpha;
    device->SetMaterial(&d3dMaterial);

    if (alpha >= 1.0f && !shadowPassActive) {
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, cullCounterClockwise ? D3DCULL_CCW : D3DCULL_CW);
    } else {
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        device->SetRenderState(D3DRS_ALPHAREF, 0);
        device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        // Over the base pass, a shadowed light's pass adds its light, unless the material
        // replaces what is behind it anyway.
        const uint32_t mode = (shadowPassActive && blendMode != 0) ? 1 : blendMode;
        if (mode <= 2) {
            device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
            device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        }
        if (mode == 0) device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
        if (mode == 1) device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
        if (mode == 2) {
            device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
            // A texture without alpha fades by its own brightness instead.
            if (diffuseTexture && !diffuseTexture->hasAlpha) device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCCOLOR);
        }
    }

    DWORD stage = 0;
    if (diffuseTexture) {
        device->SetTexture(stage, diffuseTexture->deviceTexture.get());
        // Its coordinates are baked into the vertices; a sphere or detail matrix another material
        // left on this stage would otherwise carry over to them.
        const Matrix identity = MatrixIdentity();
        device->SetTransform(D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + stage), &identity);
        ModulateStage(device, stage);
        device->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, 0);
        ++stage;
    }
    if (sphereTexture) {
        device->SetTexture(stage, sphereTexture->deviceTexture.get());
        device->SetTransform(D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + stage), &kSphereMapTransform);
        ModulateStage(device, stage);
        device->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
        ++stage;
    }
    if (detailTexture) {
        device->SetTexture(stage, detailTexture->deviceTexture.get());
        const Matrix tiled = MatrixScaling(4.0f, 4.0f, 4.0f);
        device->SetTransform(D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + stage), &tiled);
        ModulateStage(device, stage);
        device->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, 0);
        ++stage;
    }
    if (envMapped) {
        // Truncated, so 1.0 gives 255 and 0.5 gives 128.
        const auto factor = DWORD(std::clamp(reflectivity * 256.0f, 0.0f, 255.0f));
        device->SetRenderState(D3DRS_TEXTUREFACTOR, factor * 0x01010101u);
        device->SetTexture(stage, envCubeTexture);
        // The reflection mixed over what the stages before made, by the texture factor.
        TextureStage(device, stage, D3DTOP_BLENDFACTORALPHA, D3DTADDRESS_CLAMP, D3DTTFF_COUNT3);
        device->SetTextureStageState(stage, D3DTSS_ADDRESSW, D3DTADDRESS_CLAMP);
        device->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
        ++stage;
    }
    for (; stage <= 3; ++stage) device->SetTexture(stage, nullptr);
}

void Material::ApplyShell(int32_t pass) {
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    if (hasShells) {
        SelectVertexShader(device, shellShader);
        SetTransformConstants(device);
        const float share = float(pass) / float(shellCount);
        const float shell[4] = {float(pass) * shellLength / float(shellCount), 1.0f - share, 32.0f, 0.0f};
        device->SetVertexShaderConstant(5, shell, 1);
    }

    Matrix world, view, inverseWorld, inverseView;
    device->GetTransform(D3DTS_WORLD, &world);
    device->GetTransform(D3DTS_VIEW, &view);
    MatrixInverse(inverseWorld, world);
    MatrixInverse(inverseView, view);
    for (DWORD i = 0; i < 6; ++i) {
        bool enabled = false;
        device->GetLightEnable(i, &enabled);
        float position[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        float color[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        if (enabled) {
            D3DLIGHT8 light{};
            device->GetLight(i, &light);
            const Vector3 local = Vec3TransformCoord({light.Position.x, light.Position.y, light.Position.z}, inverseWorld);
            position[0] = local.x;
            position[1] = local.y;
            position[2] = local.z;
            color[0] = light.Diffuse.r;
            color[1] = light.Diffuse.g;
            color[2] = light.Diffuse.b;
            color[3] = light.Diffuse.a;
        }
        device->SetVertexShaderConstant(8 + 2 * i, position, 1);
        device->SetVertexShaderConstant(9 + 2 * i, color, 1);
    }
    device->SetVertexShaderConstant(6, &d3dMaterial.Diffuse, 1);
    const Vector3 eye = Vec3TransformCoord(Vec3TransformCoord({0.0f, 0.0f, 0.0f}, inverseView), inverseWorld);
    const float eyeConstant[4] = {eye.x, eye.y, eye.z, 1.0f};
    device->SetVertexShaderConstant(7, eyeConstant, 1);

    for (DWORD stage = 0; stage <= 4; ++stage) {
        device->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        device->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
    }
}

}  // namespace ombrel
