/*
 * Moves a particle emitter along with a scene object and draws the live particles as camera-facing
 * quads. The time step stores the current time and advances the particles; the draw step reads
 * that time and those particles, so a frame must set the time before drawing. Drawing rewrites one
 * vertex stream with particle data and pairs it, through a shared index buffer, with a second
 * stream and indices that are filled once.
 */
#include "scene/particle_system_node.h"

#include <cstring>

#include "gfx/device.h"
#include "scene/draw_state.h"
#include "scene/material.h"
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
    // The shader is a bare handle rather than a Ref, so it is deleted by hand, and the device must
    // outlive the node.
    if (colorShader != 0 && device) device->DeleteVertexShader(colorShader);
}

void ParticleSystemNode::setTime(float time) {
    currentTime = time;
    // The time is stored before this test, so draw sees that the window has passed and shows
    // nothing. The negated form also turns away NaN.
    if (!(startFrame <= time && time <= endFrame)) return;
    Vector3 emitter{};
    if (helperObject) {
        helperObject->Update(time);
        const Matrix& world = helperObject->worldMatrix;
        // The fourth row of the world matrix is its translation. Without a helper the script still
        // runs, from the origin.
        emitter = {world._41, world._42, world._43};
    }
    if (system) system->update(emitter, time);
}

// Makes only what is missing: after a failure the buffers already made stay, and the next draw
// tries the rest again. Existing buffers keep the size of the capacity they were made for.
bool ParticleSystemNode::CreateBuffers(int32_t capacity) {
    const auto slots = uint32_t(capacity);
    if (!dynamicVertices) {
        VertexBuffer* buffer = nullptr;
        // Four vertices of 32 bytes per slot: centre 12, size 4, colour 16.
        if (device->CreateVertexBuffer(slots * 128, D3DUSAGE_DYNAMIC, D3DFVF_XYZ | D3DFVF_PSIZE | D3DFVF_DIFFUSE,
                                       D3DPOOL_DEFAULT, &buffer) != D3D_OK)
            return false;
        dynamicVertices.reset(buffer);
    }
    if (!cornerVertices) {
        VertexBuffer* created = nullptr;
        if (device->CreateVertexBuffer(slots * 64, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &created) != D3D_OK)
            return false;
        // Held locally until filled, so a failed lock never leaves an unfilled buffer in the
        // member.
        Ref<VertexBuffer> buffer(created);
        uint8_t* bytes = nullptr;
        if (buffer->Lock(0, 0, &bytes, 0) != D3D_OK || !bytes) return false;
        // Corner x, y and texture u, v of each slot's four vertices.
        static constexpr float kCorners[16] = {-1, -1, 0, 1, 1, -1, 1, 1, -1, 1, 0, 0, 1, 1, 1, 0};
        for (uint32_t slot = 0; slot < slots; ++slot) std::memcpy(bytes + slot * 64, kCorners, 64);
        buffer->Unlock();
        cornerVertices = std::move(buffer);
    }
    if (!indices) {
        IndexBuffer* created = nullptr;
        if (device->CreateIndexBuffer(slots * 12, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &created) !=
            D3D_OK)
            return false;
        Ref<IndexBuffer> buffer(created);
        uint8_t* bytes = nullptr;
        if (buffer->Lock(0, 0, &bytes, 0) != D3D_OK || !bytes) return false;
        for (uint32_t slot = 0; slot < slots; ++slot) {
            // Slot 2 gives 8, 9, 10 and 9, 10, 11. The two triangles wind opposite ways, so
            // culling either winding would lose half of every quad.
            const auto first = uint16_t(4 * slot);
            const uint16_t quad[6] = {first, uint16_t(first + 1), uint16_t(first + 2),
                                      uint16_t(first + 1), uint16_t(first + 2), uint16_t(first + 3)};
            std::memcpy(bytes + slot * 12, quad, sizeof quad);
        }
        buffer->Unlock();
        indices = std::move(buffer);
    }
    return true;
}

void ParticleSystemNode::draw(const RenderPass& pass) {
    if (!(startFrame <= currentTime && currentTime <= endFrame) || !system || !helperObject ||
        helperObject->visibility <= 0.0f || !device)
        return;
    const int32_t count = system->particleCount();
    const int32_t capacity = system->capacity();
    // The capacity limit keeps the 16-bit indices from wrapping: slot 16383 starts at 65532 and
    // ends at 65535. A count above capacity would draw past the buffers.
    if (count <= 0 || capacity <= 0 || capacity > kMaxParticleSystemCapacity || count > capacity) return;
    if (!CreateBuffers(capacity)) return;

    const Matrix identity = MatrixIdentity();
    device->SetTransform(D3DTS_WORLD, &identity);
    uint8_t* bytes = nullptr;
    if (dynamicVertices->Lock(0, 0, &bytes, 0) != D3D_OK || !bytes) return;
    // Vertex buffer storage is aligned for floats.
    const bool filled = system->fillVertices(reinterpret_cast<float*>(bytes));
    // Unlocked before the result is tested, so the early return cannot leave the buffer locked.
    dynamicVertices->Unlock();
    if (!filled) return;

    // Comes before the material and the depth bias, which change single settings on top of it.
    ApplyDrawState(device, pass);
    if (material) {
        material->Apply(0, pass, nullptr, 1.0f);
    } else {
        // Untextured and opaque, drawn a little nearer.
        DisableTextureStagesFrom(device, 0);
        device->SetRenderState(D3DRS_ZBIAS, 1);
    }
    PassCoordinatesThrough(device);

    Matrix view, projection;
    // Read back from the device, so the quads face whichever view is being drawn, a reflection
    // included.
    device->GetTransform(D3DTS_VIEW, &view);
    device->GetTransform(D3DTS_PROJECTION, &projection);
    SelectVertexShader(device, colorShader);
    // Counts are in registers of four floats: view fills 0 to 3, projection 4 to 7, the constants
    // 8.
    device->SetVertexShaderConstant(0, &view, 4);
    device->SetVertexShaderConstant(4, &projection, 4);
    const float constants[4] = {0.0f, 0.5f, 1.0f, 2.0f};
    device->SetVertexShaderConstant(8, constants, 1);

    device->SetStreamSource(0, dynamicVertices.get(), 32);
    device->SetStreamSource(1, cornerVertices.get(), 16);
    device->SetIndices(indices.get(), 0);
    // Only the first `count` slots are drawn: 3 particles use 12 vertices and 6 triangles.
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, uint32_t(4 * count), 0, uint32_t(2 * count));
}

}  // namespace ombrel
