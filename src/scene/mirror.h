#pragma once
// A flat rectangle that shows the scene as seen through it from a virtual eye behind it. Its
// geometry is a fixed quad; the image comes from a render-target texture refreshed each frame.

#include <cstdint>

#include "scene/mesh.h"

namespace ombrel {

class Mirror : public Mesh {
public:
    explicit Mirror(gfx::Device* mirrorDevice) : Mesh(mirrorDevice) {}

    // Stores the sizes (half extents as magnitudes), builds the quad facing local -Z and its bounds, and creates the
    // render-target texture. On failure sets "Unable to create mirror texture." on the scene.
    bool Setup(float halfWidthValue, float halfHeightValue, uint32_t textureWidthValue, uint32_t textureHeightValue,
               Scene* owner);
    // The quad needs no buffers of its own: it draws from memory. Creates the blur-amount
    // program.
    bool CreateBuffers() override;
    // The scene into mirrorTexture from the virtual eye behind the mirror, with reversed
    // winding and the mirror left out.
    size_t ReflectionViews(const Camera& camera, std::span<SceneView, kMaxReflectionViews> views) override;
    // The glass shows whatever its visibility, and only to eyes on the side it faces (its back
    // faces are culled in every pass).
    bool MayShowIn(const SceneView& view) const override;
    // The textured quad, unlit, at any visibility, in the base pass; its distance
    // from focus in the blur-amount pass; nothing in the others.
    bool Render(const RenderPass& pass) override;

    // The view and projection the reflection is drawn with, from the mirror's world matrix and
    // the camera view `view`.
    void ComputeView(const Matrix& view, float cameraFarPlane, Matrix& mirrorView, Matrix& mirrorProjection) const;

    uint32_t textureWidth = 0;
    uint32_t textureHeight = 0;
    float halfWidth = 0.0f;
    float halfHeight = 0.0f;
    gfx::Ref<gfx::Texture> mirrorTexture;
};

}  // namespace ombrel
