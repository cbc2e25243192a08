#pragma once
// The scene's lights: one device light record each, kept in step with the light's animated
// placement, colour and intensity. A light may own a Flare, a camera-facing quad drawn where
// the light is.

#include <cstdint>
#include <memory>

#include "gfx/types.h"
#include "math/vector.h"
#include "scene/scene_object.h"
#include "scene/track.h"

namespace ombrel {

class Material;
struct Frustum;
struct OcclusionOctree;

class Flare {
public:
    explicit Flare(gfx::Device* flareDevice) : device(flareDevice) { SetSize(1.0f, 1.0f, {1.0f, 1.0f, 1.0f, 1.0f}); }
    virtual ~Flare() = default;
    Flare(const Flare&) = delete;
    Flare& operator=(const Flare&) = delete;

    // Stores the half extents and colour and rebuilds the quad.
    void SetSize(float halfWidth, float halfHeight, const Vector4& quadColor);

    // The quad at the flare's position, facing the screen (or turned about the vertical only
    // when axial), blended by its material in the view of `pass`. With occlusionTest and an
    // octree, a flare outside `frustum` or behind a mesh of the octree is not drawn, and one
    // that passes is drawn over everything.
    virtual void Draw(const OcclusionOctree* occlusionOctree, const Frustum& frustum, const RenderPass& pass);

    // Position, packed A8R8G8B8 colour, texture coordinate; drawn as a strip.
    struct QuadVertex {
        Vector3 position{};
        uint32_t color = 0;
        float u = 0.0f;
        float v = 0.0f;
    };
    static_assert(sizeof(QuadVertex) == 24);

    QuadVertex quad[4];
    gfx::Device* device;  // not owned
    float width = 1.0f;
    float height = 1.0f;
    Vector4 color{1.0f, 1.0f, 1.0f, 1.0f};
    bool axial = false;  // turns about the vertical axis only
    bool noFog = false;
    bool occlusionTest = false;
    Material* material = nullptr;  // the scene's "Flare" material; not owned
    Vector3 position{};            // world
    bool visible = false;
};

class Light : public SceneObject {
public:
    using SceneObject::SceneObject;

    // Places the light at `time`, applies its tracks and sets it on the device. Always true.
    bool Update(float time) override;

    SceneObject* target = nullptr;  // resolved after loading; not owned
    float intensity = 0.0f;
    std::unique_ptr<FloatTrack> intensityTrack;
    std::unique_ptr<VectorTrack> colorTrack;  // red, green, blue
    uint32_t lightIndex = 0;                  // the record's number in its chunk
    gfx::D3DLIGHT8 light{};
    bool hasFlare = false;
    bool shadowing = false;
    std::unique_ptr<Flare> flare;
    Vector3 baseColor{};  // as read, before any multiplier
};

}  // namespace ombrel
