#include "scene/material.h"

namespace ombrel {

const char* const kShellShaderText = "";

Material::Material(gfx::Device* materialDevice) : device(materialDevice) {}

Material::~Material() = default;

}  // namespace ombrel
