#pragma once
// How everything the scene draws sets up the device. Every draw starts from one complete,
// named draw state of one table, applied whole, and sets its texture stages whole as well, so
// no draw depends on what an earlier one left behind. A state is written in terms of the view
// (which faces are its back faces, its fog, its ambient light); a RenderPass carries the view's
// values to every draw of one pass.

#include <cstdint>

#include "gfx/resources.h"
#include "gfx/types.h"
#include "math/matrix.h"

namespace ombrel {

namespace gfx {
class Device;
}

enum class DrawStateId : uint8_t {
    Sky,                     // behind everything, unlit, unfogged
    OpaqueSurface,           // the base pass's first sweep
    TranslucentSurface,      // its second sweep
    MirrorGlass,             // a mirror's picture, unlit
    ShadowVolumeBackFaces,   // depth-fail counting: back faces count up...
    ShadowVolumeFrontFaces,  // ...front faces count down
    ShadowedLighting,        // one shadowing light added where no volume covers
    BlurAmount,              // depth-of-field blur amount into alpha
    PostEffectQuad,          // screen quads of the post effect
    PostEffectComposite,     // the sharp frame over the blurred one
    Flare,                   // a flare tested against the depth buffer
    FlareOverScene,          // a flare the occlusion test let through
    Particles,
    ScreenText,              // fades, titles, subtitles and the scroller
    Count
};

// Which faces a state culls, relative to the view: a mirrored view turns the winding round,
// and its back faces are still the ones culled.
enum class FaceCull : uint8_t { None, Back, Front };

// How a draw mixes with what is behind it. Blending always adds the two weighted terms; the
// alpha test, when on, discards fragments of alpha 0.
struct BlendState {
    bool enable = false;
    gfx::D3DBLEND source = gfx::D3DBLEND_ONE;
    gfx::D3DBLEND destination = gfx::D3DBLEND_ZERO;
    bool alphaTest = false;
};

// Stencil use of a state; the reference is always the cleared value, kStencilClear.
struct StencilState {
    bool enable = false;
    gfx::D3DCMPFUNC test = gfx::D3DCMP_ALWAYS;
    gfx::D3DSTENCILOP depthFail = gfx::D3DSTENCILOP_KEEP;  // stencil and depth passes keep
};

struct DrawState {
    const char* name;
    bool depthTest;
    bool depthWrite;
    gfx::D3DCMPFUNC depthFunc;
    gfx::DWORD depthBias;
    FaceCull cull;
    gfx::DWORD colorWrite;  // D3DCOLORWRITEENABLE_* bits
    bool lighting;
    bool ambient;  // the view's ambient light; off for a light added over the base pass
    bool fog;      // the view's fog, when it has one
    BlendState blend;
    StencilState stencil;
};

const DrawState& DrawStateOf(DrawStateId id);

// The stencil value outside every shadow volume: volumes count up and down from it.
inline constexpr gfx::DWORD kStencilClear = 127;

// What every draw of one pass of one view needs: the state it starts from, what the view lends
// that state, and for the special passes the shadowing light or the focus.
struct RenderPass {
    DrawStateId state = DrawStateId::OpaqueSurface;
    // true for normal views (counter-clockwise faces culled), false for mirrored ones.
    bool cullCounterClockwise = true;
    bool fog = false;
    gfx::D3DCOLOR fogColor = 0;
    float fogStart = 0.0f;
    float fogEnd = 0.0f;
    gfx::D3DCOLOR ambient = 0;
    uint32_t shadowLightIndex = 0;  // the device light whose volumes are drawn
    float focusStart = 0.0f;
    float focusRange = 0.0f;

    // The same view and values in another state.
    RenderPass With(DrawStateId other) const {
        RenderPass pass = *this;
        pass.state = other;
        return pass;
    }
    // The lit surface of meshes: the sky box, either sweep of the base pass, a shadowed light.
    bool DrawsSurfaces() const {
        return state == DrawStateId::Sky || state == DrawStateId::OpaqueSurface ||
               state == DrawStateId::TranslucentSurface || state == DrawStateId::ShadowedLighting;
    }
    bool DrawsShadowVolumes() const {
        return state == DrawStateId::ShadowVolumeBackFaces || state == DrawStateId::ShadowVolumeFrontFaces;
    }
    bool DrawsBlurAmount() const { return state == DrawStateId::BlurAmount; }
    bool operator==(const RenderPass&) const = default;
};

// Sets every render state the device draws by from `pass.state`, resolved for the pass's view.
void ApplyDrawState(gfx::Device* device, const RenderPass& pass);

// Blending over what the state set: a material's or a shell's. A blend that adds its colour
// fogs toward black, so that a surface fogged once in the base pass is not fogged again.
void SetBlend(gfx::Device* device, const BlendState& blend, const RenderPass& pass);

// One texture stage, whole: what it samples and how, how it mixes, and where its coordinates
// come from.
struct TextureStage {
    gfx::BaseTexture* texture = nullptr;
    gfx::D3DTEXTUREOP colorOp = gfx::D3DTOP_MODULATE;
    gfx::DWORD colorArg1 = gfx::D3DTA_TEXTURE;
    gfx::DWORD colorArg2 = gfx::D3DTA_CURRENT;
    gfx::D3DTEXTUREOP alphaOp = gfx::D3DTOP_MODULATE;
    gfx::DWORD alphaArg1 = gfx::D3DTA_TEXTURE;
    gfx::DWORD alphaArg2 = gfx::D3DTA_CURRENT;
    gfx::D3DTEXTUREFILTERTYPE filter = gfx::D3DTEXF_LINEAR;  // magnification and minification
    gfx::D3DTEXTUREFILTERTYPE mipFilter = gfx::D3DTEXF_LINEAR;
    gfx::D3DTEXTUREADDRESS address = gfx::D3DTADDRESS_WRAP;  // u, v and w
    gfx::DWORD texCoordIndex = 0;                           // a coordinate set, or D3DTSS_TCI_*
    gfx::D3DTEXTURETRANSFORMFLAGS transformFlags = gfx::D3DTTFF_DISABLE;
    const Matrix* transform = nullptr;  // null: the identity
};

void SetTextureStage(gfx::Device* device, gfx::DWORD stage, const TextureStage& setup);
// Stages `first` and up off: no texture, colour and alpha disabled, each on its own coordinate
// set with no transform.
void DisableTextureStagesFrom(gfx::Device* device, gfx::DWORD first);

// For a vertex program, which hands stage i its coordinate set i as it is: every stage on its
// own set with no transform, textures and operations left as they are.
void PassCoordinatesThrough(gfx::Device* device);

// The screen text's state: drawn over the frame without depth, fog or culling, the glyph
// texture blended over the text colour and its alpha fading the text.
void ApplyScreenTextState(gfx::Device* device);

// The one-entry vertex-shader cache: selecting the program (or fixed-function format) already
// in force does nothing. It asks the device what is in force rather than remembering the last
// request itself, so code that sets a program behind its back (screen text) cannot leave it
// believing in a stale one.
void SelectVertexShader(gfx::Device* device, gfx::DWORD handle);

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
