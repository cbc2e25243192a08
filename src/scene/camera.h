#pragma once
// A camera of the scene. When it is the current one, its Update turns its animated placement
// into the device's view and projection, the frustum flares are tested against, and the linear
// fog its environment ranges describe. The same ranges drive the depth-of-field effect.

#include <memory>

#include "math/frustum.h"
#include "math/matrix.h"
#include "math/vector.h"
#include "scene/scene_object.h"
#include "scene/track.h"

namespace ombrel {

class Camera : public SceneObject {
public:
    using SceneObject::SceneObject;

    // Places the camera at `time` and sets the device view, projection and fog. Always true.
    bool Update(float time) override;

    Matrix viewMatrix = MatrixIdentity();
    // viewMatrix without its translation, for the sky box.
    Matrix skyViewMatrix = MatrixIdentity();
    // The projection as set on the device, with the depth change (clip z = view z − 1).
    Matrix projectionMatrix = MatrixIdentity();
    float nearPlane = 0.0f;
    float farPlane = 0.0f;
    float fieldOfView = 0.0f;  // radians
    // Width over height of the picture. The film was framed for 4 : 3 and keeps that shape
    // unless a player widens the view to fill another; the vertical angle stays the same.
    float aspect = kFilmAspect;
    static constexpr float kFilmAspect = 1.3333334f;
    bool fogEnabled = false;
    Vector4 fogColor{};         // red, green, blue, alpha
    float nearEnvRange = 0.0f;  // fog start and focus start
    float farEnvRange = 0.0f;   // fog end
    bool depthOfField = false;
    Frustum frustum;
    std::unique_ptr<FloatTrack> nearEnvTrack;
    std::unique_ptr<FloatTrack> farEnvTrack;
    std::unique_ptr<FloatTrack> fovTrack;  // radians
    SceneObject* target = nullptr;         // resolved after loading; not owned
};

}  // namespace ombrel
