#include "scene/material.h"

#include "gfx/device.h"
#include "scene/shader_texts.h"
#include "scene/vertex_shader.h"

namespace ombrel {

// Each shell is the surface pushed out along its normals, lit by the six scene lights with the
// material's diffuse colour and a grey specular sum, its alpha fading towards the outermost shell.
Material::Material(gfx::Device* materialDevice) : device(materialDevice) {
    shellShader = CreateVertexShaderFromText(device, kMeshVertexDeclaration, kShellShaderText);
}

Material::~Material() {
    if (device && shellShader != 0) device->DeleteVertexShader(shellShader);
}

}  // namespace ombrel
