#include "scene/particle_system_node.h"

namespace ombrel {

const char* const kParticleColorShaderText = "";

ParticleSystemNode::ParticleSystemNode(gfx::Device* nodeDevice) : device(nodeDevice) {}

ParticleSystemNode::~ParticleSystemNode() = default;

void ParticleSystemNode::setTime(float time) { currentTime = time; }

}  // namespace ombrel
