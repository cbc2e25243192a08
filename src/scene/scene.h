#pragma once
// The film at run time: typed lists of objects and a few scene-wide values. The loader fills
// the lists and links the references between objects; after that, each frame is SetTime
// followed by drawing, and nothing is created or destroyed until the scene goes.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gfx/resources.h"
#include "math/frustum.h"
#include "scene/camera.h"
#include "scene/draw_state.h"
#include "scene/frame_passes.h"
#include "scene/light.h"
#include "scene/material.h"
#include "scene/mesh.h"
#include "scene/mirror.h"
#include "scene/octree.h"
#include "scene/particle_system_node.h"
#include "scene/scene_object.h"
#include "scene/texture.h"

namespace ombrel {

namespace gfx {
class Device;
}

class Scene {
public:
    // Sets lighting and depth testing on, and the dim global ambient the scenes were lit
    // against. A null device is allowed for work that never draws.
    explicit Scene(gfx::Device* sceneDevice);
    virtual ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Wraps `time` (frames) into 0 … lastFrame, then updates the current camera, the lights
    // and the renderables, runs the particle systems and updates the sky box. Draws nothing.
    // Always true.
    bool SetTime(float time);
    // `time` brought into 0 … lastFrame the way SetTime does it.
    float WrapTime(float time) const;

    // Opaque objects first, then transparent ones, each sweep in list order so the authored
    // order decides overlaps; `leaveOut` is passed over, and with skipUnseen so is every
    // object whose draw box lies outside `clip`. A base pass's second sweep draws in the
    // translucent-surface state.
    void DrawObjects(const Frustum& clip, const RenderPass& pass, const RenderableObject* leaveOut = nullptr);

    // The frame as the current camera sees it, into the render target in force: first every
    // reflection a renderable shows (mirrors, cube maps), each a whole view of its own into its
    // own target, then the view itself. A view is drawn as named steps, each starting from its
    // own complete draw state: clear and sky box, base pass, volumes and lighting per shadowing
    // light, flares, particles and, for cameras that ask for it, the depth-of-field post effect.
    // `frustum` is the camera's (flares are tested against it); `cullCounterClockwise` is false
    // for a mirrored view. Without a current camera nothing is drawn. With skipUnseen, what
    // cannot reach a picture is not drawn (see the scene README); the pixels are the same.
    void RenderFrame(const Frustum& frustum, bool cullCounterClockwise);

    // Lets every mesh draw again in the next pass. The sky box gets a lower mark than the
    // rest so that it never compares equal to a mesh's.
    void ResetDrawMarks();

    // Renderables first, then lights, then cameras: an id shared across lists means the
    // renderable.
    SceneObject* FindObjectById(int32_t id) const;
    Camera* FindCameraByName(const std::string& name) const;
    // The bone object (never a mesh) of skeleton `skeletonId` (its targetId) with bone number
    // `boneIndex`.
    RenderableObject* FindBone(int32_t skeletonId, int32_t boneIndex) const;
    Material* FindMaterialById(uint32_t id) const;
    // Exact, case-sensitive.
    Material* FindMaterialByName(const std::string& name) const;
    Texture* FindTextureById(uint32_t id) const;

    void SetError(std::string text) { lastError = std::move(text); }

    std::string lastError;
    gfx::Device* device;  // not owned
    std::vector<std::unique_ptr<Camera>> cameras;
    // Meshes, mirrors and dummies.
    std::vector<std::unique_ptr<RenderableObject>> renderables;
    std::vector<std::unique_ptr<Light>> lights;
    std::vector<std::unique_ptr<Material>> materials;
    std::vector<std::unique_ptr<Texture>> textures;
    std::vector<std::unique_ptr<ParticleSystemNode>> particleSystems;
    std::vector<Flare*> flares;    // owned by their lights
    std::vector<Mirror*> mirrors;  // owned through renderables
    // The mesh named "SkyBox", kept out of renderables so that it draws on its own terms.
    std::unique_ptr<Mesh> skyBox;
    // Created empty; nothing is inserted yet, so flare rays meet nothing.
    std::unique_ptr<OcclusionOctree> occlusionOctree = std::make_unique<OcclusionOctree>();
    Camera* currentCamera = nullptr;  // chosen by the shell before SetTime
    uint32_t firstFrame = 0;
    uint32_t lastFrame = 0;
    uint32_t frameRate = 0;
    uint32_t postEffectShader = 0;  // 0: none
    // First colour of the scene record; nothing reads it at run time.
    Vector4 firstColor{0.0f, 0.0f, 0.0f, 1.0f};
    Vector4 ambientColor{0.0f, 0.0f, 0.0f, 1.0f};
    gfx::Ref<gfx::Texture> sceneTexture;
    gfx::Ref<gfx::Texture> blurTexture;
    gfx::Ref<gfx::Surface> offscreenDepth;
    Vector2 sceneTextureSize{};
    Vector2 blurTextureSize{};
    Vector2 screenSize{};
    std::string fileName = "scene.zcb";
    PassTimes* passTimes = nullptr;  // not owned; null: nothing is measured
    // Objects outside a view, shadow volumes outside it and reflections nobody can see are
    // passed over. False draws everything everywhere, to check that skipping changes nothing.
    bool skipUnseen = true;

private:
    // With passTimes: waits for the device and starts measuring from now...
    void StartTiming();
    // ...and adds the time since the last mark to `pass`; MarkStep only in the main view.
    void MarkPass(FramePass pass);
    void MarkStep(FramePass pass);

    void DrawReflections(const Camera& camera, const SceneView& main);
    // Which gathered reflections the frame needs drawn (see DrawReflections).
    void ChooseReflections(const SceneView& main);
    void DrawView(const SceneView& view, bool mainView);
    // The camera's fog and the scene's ambient light, lent to every state of a view.
    RenderPass ViewLook(const SceneView& view) const;
    void DrawSky(const SceneView& view, const RenderPass& look);
    void DrawBase(const SceneView& view, const RenderPass& look);
    void DrawShadowedLight(const SceneView& view, const RenderPass& look, const Light& light);
    void DrawFlares(const SceneView& view, const RenderPass& look);
    void DrawParticles(const RenderPass& look);
    // Whether the post effect's textures hold a picture of `viewport`.
    bool PostEffectFits(const gfx::D3DVIEWPORT8& viewport) const;
    void DrawPostEffect(const SceneView& view, const RenderPass& look, const RenderTargetKeeper& kept);
    void SwitchOffLights();
    // Clears the whole of the render target in force, `size` texels, whatever the viewport.
    void ClearWhole(const Vector2& size, gfx::D3DCOLOR color);

    // One object's reflection views for this frame: reflectionViews_[first, first + count).
    struct Reflection {
        RenderableObject* object;
        size_t first;
        size_t count;
        bool draw;
    };
    // Filled each frame; their capacity stays, so after the first frame nothing is allocated.
    std::vector<Reflection> reflections_;
    std::vector<SceneView> reflectionViews_;
    bool timingView_ = false;  // the view being drawn is the main one, and timed
    double lastMark_ = 0.0;
};

}  // namespace ombrel
