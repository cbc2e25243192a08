#pragma once
// A surface description: colours, opacity and blending, up to three textures, a texture
// coordinate transform baked into meshes once, cube-map reflection and the fur-like shell
// passes with their own vertex shader. Materials do not own their textures.

#include <cstdint>
#include <string>

#include "gfx/types.h"
#include "math/matrix.h"
#include "math/vector.h"

namespace ombrel {

namespace gfx {
class Device;
class CubeTexture;
}  // namespace gfx

class Texture;

class Material {
public:
    // Sets the defaults and creates the shell shader; a failure to create it leaves the
    // handle 0 and is not reported.
    explicit Material(gfx::Device* materialDevice);
    ~Material();
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;

    // The surface, plus one pass per shell.
    int32_t PassCount() const { return hasShells ? shellCount + 1 : 1; }

    // Sets the device up for one pass. Pass 0 is the lit surface: the fixed-function format,
    // the material with alpha visibility × opacity, blending by blendMode (additive over the
    // base pass while a shadowed light is drawn, unless the mode replaces), then the diffuse,
    // sphere, detail and cube-reflection stages in that order. Passes above 0 are shells: the
    // shell program with its constants, blended over the surface with the textures of pass 0.
    void Apply(int32_t pass, bool cullCounterClockwise, gfx::CubeTexture* envCubeTexture, bool shadowPassActive,
               float visibility);

    gfx::Device* device;  // not owned
    std::string name;
    uint32_t id = 0;
    // As read; 0 or an id no texture has means none.
    uint32_t diffuseTextureId = 0;
    uint32_t sphereTextureId = 0;
    uint32_t detailTextureId = 0;
    uint32_t opacityTextureId = 0;
    // Resolved from the ids after loading; not owned.
    Texture* diffuseTexture = nullptr;
    Texture* sphereTexture = nullptr;
    Texture* detailTexture = nullptr;
    gfx::D3DMATERIAL8 d3dMaterial{};
    float opacity = 1.0f;
    float reflectivity = 0.0f;
    bool envMapped = false;
    uint32_t shellShader = 0;  // 0: none
    bool hasShells = false;
    int32_t shellCount = 0;
    float shellLength = 0.0f;
    uint32_t blendMode = 2;
    Vector2 uvTiling{};
    Vector2 uvOffset{};
    Matrix uvRotation = MatrixIdentity();

private:
    void ApplySurface(bool cullCounterClockwise, gfx::CubeTexture* envCubeTexture, bool shadowPassActive,
                      float visibility);
    void ApplyShell(int32_t pass);
};

}  // namespace ombrel
