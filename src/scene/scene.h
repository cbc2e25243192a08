#pragma once
// The film at run time: typed lists of objects and a few scene-wide values. The loader fills
// the lists and links the references between objects; after that, each frame is SetTime
// followed by drawing, and nothing is created or destroyed until the scene goes.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gfx/resources.h"
#include "math/frustum.h"
#include "scene/camera.h"
#include "scene/light.h"
#include "scene/scene_object.h"

namespace ombrel {

namespace gfx {
class Device;
}

// Kinds whose classes live with their own subsystems; the scene only holds them.
class Material;
class Texture;
class ParticleSystemNode;
class OcclusionOctree;
class Flare;
class Mirror;

// An owning pointer whose deleter is picked where the type is complete, so the scene can own
// kinds it only forward-declares.
template <typename T>
using Owned = std::unique_ptr<T, void (*)(T*)>;

template <typename T, typename... Args>
Owned<T> MakeOwned(Args&&... args) {
    return Owned<T>(new T(std::forward<Args>(args)...), [](T* p) { delete p; });
}

class Scene {
public:
    // Sets lighting and depth testing on, and the dim global ambient the scenes were lit
    // against. A null device is allowed for work that never draws.
    explicit Scene(gfx::Device* sceneDevice);
    virtual ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Wraps `time` (frames) into 0 … lastFrame, then updates the current camera, the lights,
    // the renderables and the sky box, and lets each renderable prepare its frame. Always true.
    bool SetTime(float time);

    // Opaque objects first, then transparent ones, each sweep in list order so the authored
    // order decides overlaps. Nothing is culled; the frustum is accepted for the callers'
    // symmetry and not read.
    void DrawObjects(const Frustum& frustum, const RenderPass& pass);

    // Lets every mesh draw again in the next pass. The sky box gets a lower mark than the
    // rest so that it never compares equal to a mesh's.
    void ResetDrawMarks();

    // Renderables first, then lights, then cameras: an id shared across lists means the
    // renderable.
    SceneObject* FindObjectById(int32_t id) const;
    Camera* FindCameraByName(const std::string& name) const;
    // The renderable of skeleton `skeletonId` (its targetId) with bone number `boneIndex`.
    RenderableObject* FindBone(int32_t skeletonId, int32_t boneIndex) const;

    void SetError(std::string text) { lastError = std::move(text); }

    std::string lastError;
    gfx::Device* device;  // not owned
    std::vector<std::unique_ptr<Camera>> cameras;
    // Meshes, mirrors and dummies.
    std::vector<std::unique_ptr<RenderableObject>> renderables;
    std::vector<std::unique_ptr<Light>> lights;
    std::vector<Owned<Material>> materials;
    std::vector<Owned<Texture>> textures;
    std::vector<Owned<ParticleSystemNode>> particleSystems;
    std::vector<Flare*> flares;    // owned by their lights
    std::vector<Mirror*> mirrors;  // owned through renderables
    // The mesh named "SkyBox", kept out of renderables so that it draws on its own terms.
    std::unique_ptr<RenderableObject> skyBox;
    Owned<OcclusionOctree> occlusionOctree{nullptr, nullptr};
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
};

}  // namespace ombrel
