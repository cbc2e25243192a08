#include "scene/mesh.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "gfx/d3dx.h"
#include "gfx/device.h"
#include "scene/draw_state.h"
#include "scene/material.h"
#include "scene/octree.h"
#include "scene/scene.h"
#include "scene/shader_texts.h"
#include "scene/vertex_shader.h"

namespace ombrel {

using namespace gfx;

namespace {

// The vertices the arrays really hold: a count above the CPU copy never reads past it.
size_t UsableVertexCount(const Mesh& mesh) { return std::min<size_t>(mesh.vertexCount, mesh.vertices.size()); }

// Where a rebuild writes: straight into the locked vertex buffer, or into `vertices` when the
// mesh has no buffer (no device yet). Finish() copies the buffer back into `vertices`.
class VertexTarget {
public:
    explicit VertexTarget(Mesh& mesh) : mesh_(mesh), count_(UsableVertexCount(mesh)) {
        VertexBuffer* buffer = mesh.vertexBuffer.get();
        if (!buffer) {
            data_ = mesh.vertices.data();
            return;
        }
        uint8_t* bytes = nullptr;
        if (buffer->size() < count_ * sizeof(MeshVertex) || buffer->Lock(0, 0, &bytes, 0) != D3D_OK || !bytes) return;
        // The buffer's storage comes from operator new, aligned for any vertex type.
        data_ = reinterpret_cast<MeshVertex*>(bytes);
        locked_ = true;
    }
    VertexTarget(const VertexTarget&) = delete;
    VertexTarget& operator=(const VertexTarget&) = delete;

    // Null when the lock failed: the update then leaves everything as it was.
    MeshVertex* data() const { return data_; }
    size_t count() const { return count_; }

    void Finish() {
        if (!locked_) return;
        std::memcpy(mesh_.vertices.data(), data_, count_ * sizeof(MeshVertex));
        mesh_.vertexBuffer->Unlock();
        locked_ = false;
    }
    ~VertexTarget() { Finish(); }

private:
    Mesh& mesh_;
    size_t count_;
    MeshVertex* data_ = nullptr;
    bool locked_ = false;
};

// Face normals from the new positions, then each vertex's as the normalised sum of its faces'.
// Faces or face numbers outside the arrays are passed over. Without per-vertex face lists the
// vertex normals are left as they were: a zero sum would light the mesh black.
void RebuildNormals(Mesh& mesh, MeshVertex* vertex, size_t count) {
    for (MeshFace& face : mesh.faces) {
        const uint16_t* index = face.indices;
        if (index[0] >= count || index[1] >= count || index[2] >= count) continue;
        const Vector3& p0 = vertex[index[0]].position;
        face.normal = Normalize(Cross(vertex[index[1]].position - p0, vertex[index[2]].position - p0));
    }
    const size_t listed = std::min(count, mesh.vertexFaces.size());
    for (size_t v = 0; v < listed; ++v) {
        Vector3 sum{};
        for (uint32_t f : mesh.vertexFaces[v])
            if (f < mesh.faces.size()) sum += mesh.faces[f].normal;
        vertex[v].normal = Normalize(sum);
    }
}

void Skin(Mesh& mesh) {
    VertexTarget target(mesh);
    MeshVertex* vertex = target.data();
    const size_t count = target.count();
    if (!vertex || count == 0) return;

    const size_t skinnedCount = std::min(count, mesh.vertexSkin.size());
    for (size_t v = 0; v < skinnedCount; ++v) {
        const std::span<const BoneInfluence> influences = std::as_const(mesh.vertexSkin)[v];
        // An influence without a bone object pulls nothing; a single-bone vertex without one
        // stays where it was.
        if (mesh.singleBoneSkin) {
            if (!influences.empty() && influences[0].bone)
                vertex[v].position = Vec3TransformCoord(influences[0].offset, influences[0].bone->worldMatrix);
            continue;
        }
        Vector3 position{};
        for (const BoneInfluence& influence : influences)
            if (influence.bone)
                position += Vec3TransformCoord(influence.offset, influence.bone->worldMatrix) * influence.weight;
        vertex[v].position = position;
    }

    Vector3 sum{};
    for (size_t v = 0; v < count; ++v) sum += vertex[v].position;
    mesh.boundCenter = sum / static_cast<float>(count);

    RebuildNormals(mesh, vertex, count);

    // Computed once: later poses keep the first radius so the bounds do not breathe.
    if (mesh.boundRadius == 0.0f) {
        float farthest = 0.0f;
        for (size_t v = 0; v < count; ++v) farthest = std::max(farthest, Length(vertex[v].position - mesh.boundCenter));
        mesh.boundRadius = 1.5f * farthest;
    }
    target.Finish();
}

void Morph(Mesh& mesh, float time) {
    if (!mesh.morphTrack) return;
    const Vector3* positions = mesh.morphTrack->Evaluate(time);
    VertexTarget target(mesh);
    MeshVertex* vertex = target.data();
    if (!vertex) return;
    const size_t count = target.count();
    // A track for fewer vertices than the mesh moves only those it has.
    const size_t moved = std::min(count, static_cast<size_t>(mesh.morphTrack->vertexCount()));
    for (size_t v = 0; v < moved; ++v) vertex[v].position = positions[v];
    RebuildNormals(mesh, vertex, count);
    target.Finish();
}

// (u, v, 0, 1) × uvRotation, then tiling and offset; v is flipped about 1 on the way.
void BakeTextureTransform(Mesh& mesh, const Material& material) {
    const size_t count = UsableVertexCount(mesh);
    for (size_t i = 0; i < count; ++i) {
        MeshVertex& vertex = mesh.vertices[i];
        const Vector4 turned = Vec3Transform({vertex.u, vertex.v, 0.0f}, material.uvRotation);
        vertex.u = turned.x * material.uvTiling.x + material.uvOffset.x;
        vertex.v = material.uvOffset.y - (turned.y - 1.0f) * material.uvTiling.y;
    }
}

}  // namespace

Mesh::Mesh(gfx::Device* meshDevice) : RenderableObject(meshDevice) { isMesh = true; }

Mesh::~Mesh() {
    if (!device) return;
    if (shadowShader) device->DeleteVertexShader(shadowShader);
    if (depthShader) device->DeleteVertexShader(depthShader);
}

bool Mesh::Update(float time) {
    // SceneObject::Update moves lastUpdateTime, so ask first.
    const bool alreadyThere = time == lastUpdateTime;
    SceneObject::Update(time);
    if (alreadyThere) return true;

    transparent = materialTransparent || visibility < 1.0f;
    // An invisible mesh keeps its last pose.
    if (visibility <= 0.0f) return true;
    if (skinned) {
        for (SceneObject* bone : bones)
            if (bone) bone->Update(time);
        Skin(*this);
        // The skinned vertices are in world space already.
        worldMatrix = MatrixIdentity();
    }
    if (morphed) Morph(*this, time);
    return true;
}

bool Mesh::Render(const RenderPass& pass) {
    if (drawnAtTime == lastUpdateTime || visibility <= 0.0f) return true;
    drawnAtTime = lastUpdateTime;
    if (!vertexBuffer) return true;
    device->SetTransform(D3DTS_WORLD, &worldMatrix);
    device->SetStreamSource(0, vertexBuffer.get(), sizeof(MeshVertex));

    if (!pass.shadowVolumePass && !pass.depthAlphaPass) {
        device->SetRenderState(D3DRS_ZBIAS, 8);
        for (MeshGroup& group : groups) {
            if (!group.indexBuffer) continue;
            const int32_t passCount = group.material ? group.material->PassCount() : 1;
            for (int32_t p = 0; p < passCount; ++p) {
                device->SetIndices(group.indexBuffer.get(), 0);
                // A group without a material draws with whatever the last one left.
                if (group.material)
                    group.material->Apply(p, pass.cullCounterClockwise, envCubeTexture.get(), scene && scene->shadowPassActive,
                                          visibility);
                device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, vertexCount, 0, group.triangleCount);
            }
        }
        device->SetRenderState(D3DRS_ZBIAS, 0);
        return true;
    }

    SelectVertexShader(device, pass.shadowVolumePass ? shadowShader : depthShader);
    SetTransformConstants(device);
    if (pass.shadowVolumePass) {
        D3DLIGHT8 light{};
        device->GetLight(pass.shadowLightIndex, &light);
        Matrix inverseWorld;
        MatrixInverse(inverseWorld, worldMatrix);
        const Vector3 local = Vec3TransformCoord({light.Position.x, light.Position.y, light.Position.z}, inverseWorld);
        const float lightPosition[4] = {local.x, local.y, local.z, 2.0f};
        // Every vertex leaves the light by 5 units; those facing away go on by its range.
        const float push[4] = {5.0f, 5.0f, 5.0f, 0.0f};
        const float reach[4] = {light.Range, light.Falloff, light.Attenuation0, light.Attenuation1};
        device->SetVertexShaderConstant(5, lightPosition, 1);
        device->SetVertexShaderConstant(6, push, 1);
        device->SetVertexShaderConstant(7, reach, 1);
        device->SetRenderState(D3DRS_ZBIAS, 0);
    } else {
        const float focus[4] = {pass.focusStart, pass.focusRange, 0.0f, 0.0f};
        device->SetVertexShaderConstant(5, focus, 1);
        device->SetRenderState(D3DRS_ZBIAS, 16);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
    }
    ResetTextureStages(device);
    const auto drawGroup = [this](const MeshGroup& group) {
        if (!group.indexBuffer) return;
        device->SetIndices(group.indexBuffer.get(), 0);
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, vertexCount, 0, group.triangleCount);
    };
    for (const MeshGroup& group : groups) drawGroup(group);
    if (pass.shadowVolumePass && shadowGroup) drawGroup(*shadowGroup);
    device->SetRenderState(D3DRS_ZBIAS, 0);
    return true;
}

namespace {

struct CubeFace {
    Vector3 look;
    Vector3 up;
};
// In the device's face order: +X, −X, +Y, −Y, +Z, −Z.
constexpr CubeFace kCubeFaces[6] = {
    {{1, 0, 0}, {0, 1, 0}},  {{-1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, -1}},
    {{0, -1, 0}, {0, 0, 1}}, {{0, 0, 1}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}},
};
constexpr uint32_t kCubeEdge = 256;

}  // namespace

bool Mesh::PrepareFrame() {
    if (!envMapped || !envCubeTexture || !scene || !scene->offscreenDepth || !scene->currentCamera) return true;
    // An invisible mesh draws nowhere, so nobody sees its cube: six frames saved.
    if (visibility <= 0.0f) return true;
    const RenderTargetKeeper kept(device);

    const D3DVIEWPORT8 viewport{0, 0, kCubeEdge, kCubeEdge, 0.0f, 1.0f};
    device->SetViewport(&viewport);
    const Camera& camera = *scene->currentCamera;
    const Matrix projection = MatrixPerspectiveFovLH(kPi / 2.0f, 1.0f, camera.nearPlane, camera.farPlane);
    device->SetTransform(D3DTS_PROJECTION, &projection);

    const Vector3 eye{worldMatrix._41, worldMatrix._42, worldMatrix._43};
    // Faces are drawn in the camera's rotated frame, so that camera-space reflection vectors
    // address the cube directly.
    Matrix rotation = kept.view;
    rotation._41 = rotation._42 = rotation._43 = 0.0f;
    for (uint32_t face = 0; face < 6; ++face) {
        const Matrix faceView = rotation * MatrixLookAtLH(eye, eye + kCubeFaces[face].look, kCubeFaces[face].up);
        Surface* target = nullptr;
        if (envCubeTexture->GetCubeMapSurface(D3DCUBEMAP_FACES(face), 0, &target) != D3D_OK || !target) continue;
        device->SetRenderTarget(target, scene->offscreenDepth.get());
        target->Release();
        device->SetViewport(&viewport);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0);
        device->SetTransform(D3DTS_VIEW, &faceView);
        const Frustum frustum = Frustum::FromViewProjection(faceView, projection);
        scene->ResetDrawMarks();
        drawnAtTime = lastUpdateTime;  // the mesh does not reflect itself
        scene->RenderReflection(frustum, true);
    }
    kept.Restore();
    scene->ResetDrawMarks();
    return true;
}

bool Mesh::CreateBuffers() {
    if (!device || vertices.size() < vertexCount) return false;

    const auto textured = std::find_if(groups.begin(), groups.end(), [](const MeshGroup& g) { return g.material; });
    if (textured != groups.end()) BakeTextureTransform(*this, *textured->material);

    // A mesh without vertices has nothing to draw and no buffer (the device takes no empty one).
    if (vertexCount > 0) {
        const uint32_t bytes = vertexCount * uint32_t(sizeof(MeshVertex));
        VertexBuffer* created = nullptr;
        if (device->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1,
                                       D3DPOOL_MANAGED, &created) != D3D_OK ||
            !created)
            return false;
        Ref<VertexBuffer> buffer(created);
        uint8_t* data = nullptr;
        if (buffer->Lock(0, 0, &data, 0) != D3D_OK || !data) return false;
        std::memcpy(data, vertices.data(), bytes);
        buffer->Unlock();
        vertexBuffer = std::move(buffer);
    }

    for (MeshGroup& group : groups)
        if (!group.CreateIndexBuffer(device)) return false;

    // Skinned vertices move every frame; an index of their load-time pose would mislead.
    triangleOctree = skinned
                         ? std::make_unique<TriangleOctree>()
                         : std::make_unique<TriangleOctree>(std::span<const MeshVertex>(vertices.data(), vertexCount),
                                                            faces, boundCenter, boundRadius);

    if (envMapped) {
        CubeTexture* cube = nullptr;
        if (D3DXCreateCubeTexture(device, 256, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &cube) !=
                D3D_OK ||
            !cube) {
            if (scene) scene->SetError("Unable to create cube env texture.");
            return false;
        }
        envCubeTexture.reset(cube);
    }

    // Like every program of the scene, a failure leaves handle 0 and is not reported.
    if (!shadowShader)
        shadowShader = CreateVertexShaderFromText(device, kMeshVertexDeclaration, kShadowVolumeShaderText);
    if (!depthShader) depthShader = CreateVertexShaderFromText(device, kMeshVertexDeclaration, kBlurAmountShaderText);
    return true;
}

bool MeshGroup::CreateIndexBuffer(gfx::Device* device) {
    if (indexBuffer) return true;
    // An empty group draws nothing and needs no buffer (the device takes no empty one).
    if (triangleCount == 0) return true;
    const size_t indexCount = size_t(triangleCount) * 3;
    // A count beyond the CPU copy would copy from outside it.
    if (!device || indices.size() < indexCount || indexCount * sizeof(uint16_t) > UINT32_MAX) return false;
    const auto bytes = uint32_t(indexCount * sizeof(uint16_t));
    IndexBuffer* created = nullptr;
    if (device->CreateIndexBuffer(bytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &created) != D3D_OK ||
        !created)
        return false;
    Ref<IndexBuffer> buffer(created);
    uint8_t* data = nullptr;
    if (buffer->Lock(0, 0, &data, 0) != D3D_OK || !data) return false;
    std::memcpy(data, indices.data(), bytes);
    buffer->Unlock();
    indexBuffer = std::move(buffer);
    indices.clear();
    indices.shrink_to_fit();
    return true;
}

std::vector<uint16_t> MeshGroup::ReadIndices() const {
    if (!indexBuffer) return indices;
    uint8_t* data = nullptr;
    if (indexBuffer->Lock(0, 0, &data, D3DLOCK_READONLY) != D3D_OK || !data) return {};
    std::vector<uint16_t> copy(indexBuffer->size() / sizeof(uint16_t));
    std::memcpy(copy.data(), data, copy.size() * sizeof(uint16_t));
    indexBuffer->Unlock();
    return copy;
}

}  // namespace ombrel
