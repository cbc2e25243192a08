#pragma once
// A texture of the scene: one 32-bit A8R8G8B8 device texture with its full mipmap chain, and
// whether its alpha channel means anything. Materials refer to textures by id; the scene owns
// them all.

#include <cstdint>
#include <string>

#include "gfx/resources.h"
#include "math/matrix.h"

namespace ombrel {

namespace gfx {
class Device;
}

class Texture {
public:
    explicit Texture(gfx::Device* textureDevice) : device(textureDevice) {}

    gfx::Device* device;  // not owned
    gfx::Ref<gfx::Texture> deviceTexture;
    // For image files, the path as authored; empty for textures built while linking.
    std::string name;
    uint32_t id = 0;
    uint32_t width = 0;  // of level 0
    uint32_t height = 0;
    bool hasAlpha = false;
    // Authoring values carried along (and copied to textures derived from this one); nothing
    // draws with them. The file fills the first three columns of the matrix.
    float parameters[4] = {};
    Matrix parameterMatrix = MatrixIdentity();
};

}  // namespace ombrel
