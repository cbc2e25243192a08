#pragma once
// A surface description: colours, opacity and blending, up to three textures, a texture
// coordinate transform baked into meshes once, cube-map reflection and the fur-like shell
// passes with their own vertex shader. Materials do not own their textures.

#include <cstdint>
#include <string>

#include "gfx/types.h"
#include "math/matrix.h"
#include "math/vector.h"
#include "scene/draw_state.h"

namespace ombrel {

namespace gfx {
class Device;
class CubeTexture;
}  // namespace gfx

class Texture;

/// How a transparent surface meets what is behind it: the file's number for it. A number the
/// file gives beyond these mixes by alpha.
enum class BlendMode : uint32_t {
    Replace = 0,     // the weighted colour replaces what is behind
    Add = 1,         // added to what is behind
    MixByAlpha = 2,  // mixed by alpha, or by the colour of a diffuse texture without alpha
};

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

    // Sets the device up for one pass of the material over the state `renderPass` applied: the
    // material contributes only its blending and its texture stages. Pass 0 is the lit
    // surface: the fixed-function format, the material with alpha visibility × opacity,
    // blending by blendMode, then the diffuse, sphere, detail and cube-reflection stages in
    // that order, every later stage off. Passes above 0 are shells: the shell program with its
    // constants, blended over the surface with the textures of pass 0.
    void Apply(int32_t pass, const RenderPass& renderPass, gfx::CubeTexture* envCubeTexture, float visibility);

    // How the surface at alpha `alpha` mixes with what is behind it in a pass of `state`. An
    // opaque surface replaces it, except that a shadowed light's pass adds (unless the material
    // replaces anyway) and flares and particles always blend; otherwise by blendMode.
    BlendState SurfaceBlend(float alpha, DrawStateId state) const;
    // Shells mix over the surface by their alpha, or add to it in a shadowed light's pass;
    // their fully transparent fragments are dropped.
    BlendState ShellBlend(DrawStateId state) const;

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
    BlendMode blendMode = BlendMode::MixByAlpha;
    Vector2 uvTiling{};
    Vector2 uvOffset{};
    Matrix uvRotation = MatrixIdentity();

private:
    void ApplySurface(const RenderPass& renderPass, gfx::CubeTexture* envCubeTexture, float visibility);
    void ApplyShell(int32_t pass, const RenderPass& renderPass);
};

}  // namespace ombrel
