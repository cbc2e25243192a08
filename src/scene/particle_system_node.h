#pragma once
// A particle system placed in the scene: a helper object gives the emitter its position and
// visibility, a ParticleSystem runs its script inside the node's frame window, and the node
// owns the device resources that draw the particles as camera-facing quads.

#include <cstdint>
#include <memory>
#include <string>

#include "gfx/resources.h"
#include "particles/particle_system.h"
#include "scene/draw_state.h"

namespace ombrel {

class Material;
class SceneObject;

class ParticleSystemNode {
public:
    // Creates the colour shader; the buffers wait for the first draw.
    explicit ParticleSystemNode(gfx::Device* nodeDevice);
    ~ParticleSystemNode();
    ParticleSystemNode(const ParticleSystemNode&) = delete;
    ParticleSystemNode& operator=(const ParticleSystemNode&) = delete;

    // Inside startFrame … endFrame (both included) brings the helper to `time` and runs the
    // script once at its position; outside, the particles keep their state.
    void setTime(float time);
    // Inside the window, with a visible helper and live particles: the particles as quads
    // facing the camera in the state of `pass` (particles), blended by the node's material (its
    // first pass), or untextured and opaque without one. The buffers are made on the first
    // draw that has particles.
    void draw(const RenderPass& pass);

    gfx::Device* device;  // not owned
    gfx::Ref<gfx::VertexBuffer> dynamicVertices;
    gfx::Ref<gfx::VertexBuffer> cornerVertices;
    gfx::Ref<gfx::IndexBuffer> indices;
    uint32_t colorShader = 0;
    std::unique_ptr<ParticleSystemBase> system;
    Material* material = nullptr;  // resolved from materialName after loading; not owned
    std::string materialName;
    SceneObject* helperObject = nullptr;  // owned by the scene
    float startFrame = 0.0f;
    float endFrame = 0.0f;
    float currentTime = 0.0f;

private:
    bool CreateBuffers(int32_t capacity);
};

// The most particles one node can draw: each slot is a quad of four vertices addressed by
// 16-bit indices, so the last slot's last vertex must stay within 65535.
inline constexpr int32_t kMaxParticleSystemCapacity = 16384;

}  // namespace ombrel
