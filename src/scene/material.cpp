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

// Camera-space normals scaled into the middle of the sphere map, v pointing down.
const Matrix kSphereMapTransform = {0.4f, 0, 0, 0, 0, -0.4f, 0, 0, 0, 0, 0, 0, 0.5f, -0.5f, 0, 1};
// The detail map tiled four times over the base coordinates.
const Matrix kDetailTransform = MatrixScaling(4.0f, 4.0f, 4.0f);

bool IsSprite(DrawStateId state) {
    return state == DrawStateId::Flare || state == DrawStateId::FlareOverScene || state == DrawStateId::Particles;
}

}  // namespace

// Each shell is the surface pushed out along its normals, lit by the six scene lights with the
// material's diffuse colour and a grey specular sum, its alpha fading towards the outermost shell.
Material::Material(gfx::Device* materialDevice) : device(materialDevice) {
    shellShader = CreateVertexShaderFromText(device, kMeshVertexDeclaration, kShellShaderText);
}

Material::~Material() {
    if (device && shellShader != 0) device->DeleteVertexShader(shellShader);
}

void Material::Apply(int32_t pass, const RenderPass& renderPass, gfx::CubeTexture* envCubeTexture, float visibility) {
    if (pass <= 0)
        ApplySurface(renderPass, envCubeTexture, visibility);
    else
        ApplyShell(pass, renderPass);
}

BlendState Material::SurfaceBlend(float alpha, DrawStateId state) const {
    const bool shadowedLight = state == DrawStateId::ShadowedLighting;
    if (alpha >= 1.0f && !shadowedLight && !IsSprite(state)) return {};
    BlendState blend{true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true};
    // Over the base pass, a shadowed light's pass adds its light, unless the material
    // replaces what is behind it anyway.
    const BlendMode mode = shadowedLight && blendMode != BlendMode::Replace ? BlendMode::Add : blendMode;
    if (mode == BlendMode::Replace) blend.destination = D3DBLEND_ZERO;
    if (mode == BlendMode::Add) blend.destination = D3DBLEND_ONE;
    // A texture without alpha fades by its own brightness instead.
    if (mode == BlendMode::MixByAlpha && diffuseTexture && !diffuseTexture->hasAlpha) blend.source = D3DBLEND_SRCCOLOR;
    return blend;
}

BlendState Material::ShellBlend(DrawStateId state) const {
    const bool adds = state == DrawStateId::ShadowedLighting && blendMode != BlendMode::Replace;
    return {true, D3DBLEND_SRCALPHA, adds ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA, true};
}

void Material::ApplySurface(const RenderPass& renderPass, gfx::CubeTexture* envCubeTexture, float visibility) {
    SelectVertexShader(device, kMeshFvf);

    const float alpha = visibility * opacity;
    d3dMaterial.Diffuse.a = d3dMaterial.Ambient.a = d3dMaterial.Specular.a = d3dMaterial.Emissive.a = alpha;
    device->SetMaterial(&d3dMaterial);
    SetBlend(device, SurfaceBlend(alpha, renderPass.state), renderPass);

    // Each present texture takes the next stage. Coordinates of the diffuse and detail maps
    // are baked into the vertices; the sphere map's come from camera-space normals.
    DWORD stage = 0;
    if (diffuseTexture) {
        TextureStage diffuse;
        diffuse.texture = diffuseTexture->deviceTexture.get();
        diffuse.transformFlags = D3DTTFF_COUNT2;
        SetTextureStage(device, stage++, diffuse);
    }
    if (sphereTexture) {
        TextureStage sphere;
        sphere.texture = sphereTexture->deviceTexture.get();
        sphere.texCoordIndex = D3DTSS_TCI_CAMERASPACENORMAL;
        sphere.transformFlags = D3DTTFF_COUNT2;
        sphere.transform = &kSphereMapTransform;
        SetTextureStage(device, stage++, sphere);
    }
    if (detailTexture) {
        TextureStage detail;
        detail.texture = detailTexture->deviceTexture.get();
        detail.transformFlags = D3DTTFF_COUNT2;
        detail.transform = &kDetailTransform;
        SetTextureStage(device, stage++, detail);
    }
    if (envMapped) {
        // Truncated, so 1.0 gives 255 and 0.5 gives 128.
        const auto factor = DWORD(std::clamp(reflectivity * 256.0f, 0.0f, 255.0f));
        device->SetRenderState(D3DRS_TEXTUREFACTOR, factor * 0x01010101u);
        // The reflection mixed over what the stages before made, by the texture factor,
        // addressed by the camera-space reflection vector as it is.
        TextureStage reflection;
        reflection.texture = envCubeTexture;
        reflection.colorOp = D3DTOP_BLENDFACTORALPHA;
        reflection.address = D3DTADDRESS_CLAMP;
        reflection.texCoordIndex = D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR;
        reflection.transformFlags = D3DTTFF_COUNT3;
        SetTextureStage(device, stage++, reflection);
    }
    DisableTextureStagesFrom(device, stage);
}

void Material::ApplyShell(int32_t pass, const RenderPass& renderPass) {
    SetBlend(device, ShellBlend(renderPass.state), renderPass);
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

    // The textures of pass 0 stay bound and keep their operations.
    PassCoordinatesThrough(device);
}

}  // namespace ombrel
