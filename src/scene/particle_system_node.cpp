#include "scene/particle_system_node.h"

#include "gfx/device.h"
#include "scene/scene_object.h"
#include "scene/shader_texts.h"
#include "scene/vertex_shader.h"

namespace ombrel {

namespace {

using namespace gfx;

// Stream 0 is rewritten every frame with what the particles are; stream 1 holds the quad
// corners and texture coordinates that never change.
const DWORD kParticleVertexDeclaration[] = {
    D3DVSD_STREAM(0),
    D3DVSD_REG(0, D3DVSDT_FLOAT3),  // centre
    D3DVSD_REG(1, D3DVSDT_FLOAT1),  // size
    D3DVSD_REG(2, D3DVSDT_FLOAT4),  // red, green, blue, alpha
    D3DVSD_STREAM(1),
    D3DVSD_REG(3, D3DVSDT_FLOAT2),  // corner
    D3DVSD_REG(4, D3DVSDT_FLOAT2),  // texture coordinate
    D3DVSD_END(),
};

}  // namespace

// The corner is added in view space, so every quad faces the camera whatever its orientation.
ParticleSystemNode::ParticleSystemNode(gfx::Device* nodeDevice)
    : device(nodeDevice),
      colorShader(CreateVertexShaderFromText(nodeDevice, kParticleVertexDeclaration, kParticleColorShaderText)) {}

ParticleSystemNode::~ParticleSystemNode() {
    dynamicVertices.reset();
    cornerVertices.reset();
    indices.reset();
    system.reset();
    if (colorShader != 0 && device) device->DeleteVertexShader(colorShader);
}

void ParticleSystemNode::setTime(float time) {
    currentTime = time;
    if (!(startFrame <= time && time <= endFrame)) return;
    Vector3 emitter{};
    if (helperObject) {
        helperObject->Update(time);
        const Matrix& world = helperObject->worldMatrix;
        emitter = {world._41, world._42, world._43};
    }
    if (system) system->update(emitter, time);
}

}  // namespace ombrel
