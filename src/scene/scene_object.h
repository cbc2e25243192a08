#pragma once
// The placed objects of a scene: a local transform from position, rotation and scale, a world
// matrix composed through the parent chain, a bounding sphere, a visibility and up to two
// tracks. The loader fills the public fields; at run time only Update changes them.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "gfx/types.h"
#include "math/frustum.h"
#include "math/matrix.h"
#include "math/vector.h"
#include "scene/draw_state.h"
#include "scene/track.h"
#include "scene/transform_sample.h"

namespace ombrel {

namespace gfx {
class Device;
class Surface;
}  // namespace gfx

class Camera;
class RenderableObject;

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

// One picture of the scene: how it is seen, where it goes, and the object that is not drawn
// into it (a mirror or a cube-mapped mesh into its own reflection).
struct SceneView {
    Matrix view = MatrixIdentity();
    Matrix projection = MatrixIdentity();
    // The planes flares are tested against (the camera's own near and far for the main view).
    Frustum frustum;
    // The volume the device clips the view's draws to, from `view` and `projection`: whatever
    // lies wholly outside it cannot reach the picture.
    Frustum clip;
    gfx::Surface* target = nullptr;  // not owned; null: the render target and viewport in force
    gfx::D3DVIEWPORT8 viewport{};
    bool cullCounterClockwise = true;  // false for mirrored views
    const RenderableObject* leaveOut = nullptr;

    // Where the view's rays start, in world space.
    Vector3 Eye() const;
};

// The most pictures one object asks for before a frame: the six faces of a cube map.
inline constexpr size_t kMaxReflectionViews = 6;

class RenderableObject : public SceneObject {
public:
    using SceneObject::SceneObject;

    // Draws the object in one pass; objects that have nothing to draw in it draw nothing.
    virtual bool Render(const RenderPass& pass) = 0;
    // The pictures the object shows and the scene must draw before the frame that uses them
    // (a mirror's reflection, the faces of a cube map), as seen from `camera`; their number.
    virtual size_t ReflectionViews(const Camera& /*camera*/, std::span<SceneView, kMaxReflectionViews> /*views*/) {
        return 0;
    }

    // Whether anything the object draws in a pass may land inside `clip`: false only when its
    // draw box, carried into the world, lies wholly outside.
    bool MayReach(const Frustum& clip) const;
    // Whether its shadow volume from a light at `light` (world space) with range `range` may
    // land inside `clip`. Each vertex leaves the light by 5 units plus at most the range, so
    // the volume lies between the draw box and that box pushed away from the light, scaled
    // about it by the farthest push over the nearest distance: both outside one plane, and
    // the volume is too.
    bool VolumeMayReach(const Frustum& clip, const Vector3& light, float range) const;
    // Whether a surface pass of `view` may show the object, as far as the object knows: not
    // left out, and MayReach. Meshes add their visibility, mirrors the side they face.
    virtual bool MayShowIn(const SceneView& view) const { return view.leaveOut != this && MayReach(view.clip); }

    // Holds everything the object draws, in its own space, shell offsets included; set once
    // the vertices are known, and again whenever skinning or morphing moves them. Without one
    // the object is drawn in every view.
    std::optional<Box> drawBox;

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
};

}  // namespace ombrel
