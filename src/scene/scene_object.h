#pragma once
// The placed objects of a scene: a local transform from position, rotation and scale, a world
// matrix composed through the parent chain, a bounding sphere, a visibility and up to two
// tracks. The loader fills the public fields; at run time only Update changes them.

#include <cstdint>
#include <memory>
#include <string>

#include "math/matrix.h"
#include "math/vector.h"
#include "scene/track.h"
#include "scene/transform_sample.h"

namespace ombrel {

namespace gfx {
class Device;
}

class SceneObject {
public:
    explicit SceneObject(gfx::Device* drawingDevice = nullptr) : device(drawingDevice) {}
    virtual ~SceneObject() = default;
    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;

    // Brings the object (and its parent first) to `time`; does nothing when already there, so
    // an object reached as a parent, a target and a list member works once per time.
    // Always true.
    virtual bool Update(float time);

    // Far below any scene time, so the first Update always runs.
    float lastUpdateTime = -1e8f;
    // Built from `transform` by the loader, and again on each Update with a transform track.
    Matrix localMatrix = MatrixIdentity();
    Matrix worldMatrix = MatrixIdentity();
    // Kept from the object record; nothing reads it at run time.
    float pivot[7] = {};
    gfx::Device* device = nullptr;  // not owned
    TransformSample transform;
    Vector3 boundCenter{};
    float boundRadius = 0.0f;
    Vector3 worldBoundCenter{};
    // Scaled by the object's own scale only: a parent's scale does not reach it.
    float worldBoundRadius = 0.0f;
    bool isMesh = false;
    std::string name;
    std::string userProperties;
    int32_t id = 0;
    int32_t parentId = 0;  // 0: no parent
    // Look-at target of cameras and lights; skeleton of skinned meshes and bones.
    int32_t targetId = 0;
    int32_t boneIndex = 0;
    std::unique_ptr<TransformTrack> transformTrack;
    std::unique_ptr<FloatTrack> visibilityTrack;
    float visibility = 1.0f;
    SceneObject* parent = nullptr;  // resolved from parentId after loading; not owned
};

// What a renderable's Render draws this pass.
struct RenderPass {
    // true for normal views (counter-clockwise faces culled), false for mirrored ones.
    bool cullCounterClockwise = true;
    // Shadow volumes into the stencil buffer instead of colour.
    bool shadowVolumePass = false;
    // The depth-of-field blur amount into alpha.
    bool depthAlphaPass = false;
    uint32_t shadowLightIndex = 0;
    float focusStart = 0.0f;
    float focusRange = 0.0f;
    bool operator==(const RenderPass&) const = default;
};

class RenderableObject : public SceneObject {
public:
    using SceneObject::SceneObject;

    virtual bool Render(const RenderPass& pass) = 0;
    // Once per frame after every object is updated: the place for off-screen work such as
    // reflections and cube maps, which must not start inside another object's pass.
    virtual bool PrepareFrame() = 0;

    // Drawn in the second, transparent sweep.
    bool transparent = false;
    // A material of the object is see-through or has shells; set after loading.
    bool materialTransparent = false;
    bool castsShadow = false;
    // The time a mesh last drew at, so it draws once per pass however often it is reached.
    // It lives here rather than on meshes so that the scene can reset it without knowing
    // the mesh class; only objects with isMesh use it.
    float drawnAtTime = -1e9f;
};

// A placeholder in the hierarchy (a pivot, a bone): it moves children but draws nothing.
class DummyObject : public RenderableObject {
public:
    using RenderableObject::RenderableObject;
    bool Render(const RenderPass&) override { return true; }
    bool PrepareFrame() override { return true; }
};

}  // namespace ombrel
