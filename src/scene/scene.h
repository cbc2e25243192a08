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

// Where a frame's time goes, for benchmarks. While a Scene's passTimes is set, SetTime and every
// main-pass RenderFrame wait for the device at each pass boundary and add the time since the
// last boundary to its pass, in seconds. Waiting costs the parallelism of the renderer, so the
// frame is slower while measured.
struct PassTimes {
    static constexpr size_t kMaxShadowingLights = 8;
    double update = 0.0;       // SetTime up to the reflections
    double reflections = 0.0;  // mirrors and cube maps
    double skyAndClear = 0.0;
    double base = 0.0;
    double volumes[kMaxShadowingLights] = {};  // stencil passes of each shadowing light
    double lit[kMaxShadowingLights] = {};      // and its lighting pass
    double flares = 0.0;
    double particles = 0.0;
    double postEffect = 0.0;
};

class Scene {
public:
    // Sets lighting and depth testing on, and the dim global ambient the scenes were lit
    // against. A null device is allowed for work that never draws.
    explicit Scene(gfx::Device* sceneDevice);
    virtual ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Wraps `time` (frames) into 0 … lastFrame, then updates the current camera, the lights
    // and the renderables, runs the particle systems, updates the sky box and lets each
    // renderable prepare its frame. Always true.
    bool SetTime(float time);
    // `time` brought into 0 … lastFrame the way SetTime does it.
    float WrapTime(float time) const;

    // Opaque objects first, then transparent ones, each sweep in list order so the authored
    // order decides overlaps. Nothing is culled; the frustum is accepted for the callers'
    // symmetry and not read.
    void DrawObjects(const Frustum& frustum, const RenderPass& pass);

    // The whole scene as the current camera (or a reflection's view already on the device)
    // sees it: clear, sky box, base pass, one stencil-shadowed pass per shadowing light,
    // flares, particles and, for cameras that ask for it, the depth-of-field post effect.
    // `cullCounterClockwise` is false for mirrored views.
    void RenderFrame(const Frustum& frustum, bool cullCounterClockwise);
    // RenderFrame for a mirror or a cube face, whose view and projection are already on the
    // device and must stay.
    void RenderReflection(const Frustum& frustum, bool cullCounterClockwise);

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
    bool shadowPassActive = false;
    gfx::Ref<gfx::Texture> sceneTexture;
    gfx::Ref<gfx::Texture> blurTexture;
    gfx::Ref<gfx::Surface> offscreenDepth;
    Vector2 sceneTextureSize{};
    Vector2 blurTextureSize{};
    Vector2 screenSize{};
    std::string fileName = "scene.zcb";
    PassTimes* passTimes = nullptr;  // not owned; null: nothing is measured

private:
    // Adds the time since the last mark to `pass` (benchmarks only).
    void MarkPass(double& pass);

    void RunPostEffect(const Frustum& frustum, bool cullCounterClockwise, const RenderTargetKeeper& kept);

    int reflectionDepth_ = 0;
    double lastMark_ = 0.0;
};

}  // namespace ombrel
