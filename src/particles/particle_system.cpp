/*
 * Ties one group of the shared engine to the script that drives it, selecting that group before
 * each run, count or copy because another system may have selected its own.
 */
#include "particles/particle_system.h"

#include "particles/particle_engine.h"

namespace ombrel {

ParticleSystem::ParticleSystem(int32_t capacity)
    : capacity_(capacity), groupId_(particleEngine().createGroups(1, capacity)) {}

ParticleSystem::~ParticleSystem() {
    shader_.reset();
    particleEngine().destroyGroup(groupId_);
}

void ParticleSystem::update(const Vector3& emitter, float time) {
    // Must come before the script runs, since its natives act on the current group.
    particleEngine().setCurrentGroup(groupId_);
    if (shader_) shader_->run(emitter, time);
}

int32_t ParticleSystem::particleCount() {
    particleEngine().setCurrentGroup(groupId_);
    return particleEngine().currentGroupCount();
}

bool ParticleSystem::fillVertices(float* destination) {
    if (!destination) return false;
    ParticleEngine& engine = particleEngine();
    engine.setCurrentGroup(groupId_);
    const int32_t n = engine.currentGroupCount();
    return engine.copyVertices(0, n, destination) == n;
}

}  // namespace ombrel
