#include "scene/mirror.h"

#include <cmath>

#include "gfx/d3dx.h"
#include "scene/scene.h"

namespace ombrel {

using namespace gfx;

bool Mirror::Setup(float halfWidthValue, float halfHeightValue, uint32_t textureWidthValue, uint32_t textureHeightValue,
                   Scene* owner) {
    halfWidth = halfWidthValue;
    halfHeight = halfHeightValue;
    textureWidth = textureWidthValue;
    textureHeight = textureHeightValue;
    scene = owner;

    // Texture coordinates stop just short of the edges so that filtering never wraps round to
    // the opposite border of the reflection.
    const Vector3 facing{0.0f, 0.0f, -1.0f};
    vertices = {
        {{-halfWidth, halfHeight, 0.0f}, facing, 0.001f, 0.001f},
        {{halfWidth, halfHeight, 0.0f}, facing, 0.999f, 0.001f},
        {{-halfWidth, -halfHeight, 0.0f}, facing, 0.001f, 0.999f},
        {{halfWidth, -halfHeight, 0.0f}, facing, 0.999f, 0.999f},
    };
    vertexCount = 4;
    faces.assign(2, MeshFace{});
    faces[0] = {{0, 1, 2}, facing};
    faces[1] = {{1, 2, 3}, facing};
    faceCount = 2;
    boundCenter = {};
    boundRadius = std::sqrt(halfWidth * halfWidth + halfHeight * halfHeight);
    castsShadow = false;

    mirrorTexture.reset();
    gfx::Texture* texture = nullptr;
    if (!device ||
        D3DXCreateTexture(device, textureWidth, textureHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                          D3DPOOL_DEFAULT, &texture) != D3D_OK ||
        !texture) {
        if (scene) scene->SetError("Unable to create mirror texture.");
        return false;
    }
    mirrorTexture.reset(texture);
    return true;
}

}  // namespace ombrel
