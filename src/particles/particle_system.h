#pragma once
// A particle system of the scene: one engine group plus the script that drives it each frame.
// Drawing belongs to the scene node; this side only runs the script and hands out vertices.

#include <cstdint>
#include <memory>

#include "math/vector.h"
#include "particles/particle_script.h"

namespace ombrel {

class ParticleSystemBase {
public:
    virtual ~ParticleSystemBase() = default;
    virtual void update(const Vector3& emitter, float time) = 0;
    virtual int32_t particleCount() = 0;
    virtual int32_t capacity() = 0;
    /// Four 32-byte vertices per live particle; false when the destination is null or the copy
    /// came up short.
    virtual bool fillVertices(float* destination) = 0;
};

class ParticleSystem : public ParticleSystemBase {
public:
    /// Creates the system's group at once.
    explicit ParticleSystem(int32_t capacity);
    /// Frees the group too: nothing else names it, and a scene loaded again would otherwise
    /// leave one group behind per system each time.
    ~ParticleSystem() override;
    ParticleSystem(const ParticleSystem&) = delete;
    ParticleSystem& operator=(const ParticleSystem&) = delete;

    void attachShader(std::unique_ptr<ParticleShader> shader) { shader_ = std::move(shader); }
    ParticleShader* shader() const { return shader_.get(); }
    int32_t groupId() const { return groupId_; }

    void update(const Vector3& emitter, float time) override;
    int32_t particleCount() override;
    int32_t capacity() override { return capacity_; }
    bool fillVertices(float* destination) override;

private:
    int32_t capacity_;
    int32_t groupId_;
    std::unique_ptr<ParticleShader> shader_;
};

}  // namespace ombrel
