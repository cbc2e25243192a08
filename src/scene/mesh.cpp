#include "scene/mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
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

const D3DMATERIAL8 kUntexturedWhite = {{1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0};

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
    if (skinned || morphed) UpdateDrawBox();
    return true;
}

void Mesh::UpdateDrawBox() {
    const size_t count = UsableVertexCount(*this);
    if (count == 0) {
        drawBox.reset();
        return;
    }
    Box box = BoxAround(&vertices[0].position, count, sizeof(MeshVertex));
    // Shell n of N moves a vertex by n / N of the shell length along its normal as stored.
    float shellReach = 0.0f;
    for (const MeshGroup& group : groups) {
        const Material* material = group.material;
        if (!material || !material->hasShells) continue;
        shellReach = std::max(shellReach, material->shellCount > 0 ? std::fabs(material->shellLength)
                                                                   : std::numeric_limits<float>::infinity());
    }
    if (shellReach > 0.0f) {
        float longestNormal = 0.0f;
        // A normal that is not a number makes the box hold everything.
        for (size_t v = 0; v < count; ++v) {
            const float length = Length(vertices[v].normal);
            if (!(length <= longestNormal)) longestNormal = length;
        }
        const float grow = shellReach * longestNormal;
        box.halfExtent += Vector3{grow, grow, grow};
    }
    drawBox = box;
}

bool Mesh::Render(const RenderPass& pass) {
    if (drawnAtTime == lastUpdateTime || visibility <= 0.0f) return true;
    drawnAtTime = lastUpdateTime;
    if (!vertexBuffer) return true;
    device->SetTransform(D3DTS_WORLD, &worldMatrix);
    device->SetStreamSource(0, vertexBuffer.get(), sizeof(MeshVertex));
    if (pass.DrawsSurfaces())
        DrawSurface(pass);
    else if (pass.DrawsShadowVolumes())
        DrawShadowVolume(pass);
    else if (pass.DrawsBlurAmount())
        DrawBlurAmount(pass);
    return true;
}

void Mesh::DrawGroup(const MeshGroup& group) {
    if (!group.indexBuffer) return;
    device->SetIndices(group.indexBuffer.get(), 0);
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, vertexCount, 0, group.triangleCount);
}

void Mesh::DrawSurface(const RenderPass& pass) {
    for (const MeshGroup& group : groups) {
        if (!group.indexBuffer) continue;
        const int32_t passCount = group.material ? group.material->PassCount() : 1;
        for (int32_t p = 0; p < passCount; ++p) {
            ApplyDrawState(device, pass);
            if (group.material) {
                group.material->Apply(p, pass, envCubeTexture.get(), visibility);
            } else {
                // Without a material: lit white, untextured.
                SelectVertexShader(device, kMeshFvf);
                device->SetMaterial(&kUntexturedWhite);
                DisableTextureStagesFrom(device, 0);
            }
            DrawGroup(group);
        }
    }
}

void Mesh::DrawShadowVolume(const RenderPass& pass) {
    ApplyDrawState(device, pass);
    SelectVertexShader(device, shadowShader);
    SetTransformConstants(device);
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
    DisableTextureStagesFrom(device, 0);
    for (const MeshGroup& group : groups) DrawGroup(group);
    if (shadowGroup) DrawGroup(*shadowGroup);
}

void Mesh::SetUpBlurAmount(const RenderPass& pass) {
    ApplyDrawState(device, pass);
    SelectVertexShader(device, depthShader);
    SetTransformConstants(device);
    const float focus[4] = {pass.focusStart, pass.focusRange, 0.0f, 0.0f};
    device->SetVertexShaderConstant(5, focus, 1);
    // The program's colour, the blur amount, goes straight to the target's alpha.
    DisableTextureStagesFrom(device, 0);
}

void Mesh::DrawBlurAmount(const RenderPass& pass) {
    SetUpBlurAmount(pass);
    for (const MeshGroup& group : groups) DrawGroup(group);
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

}  // namespace

size_t Mesh::ReflectionViews(const Camera& camera, std::span<SceneView, kMaxReflectionViews> views) {
    // An invisible mesh draws nowhere, so nobody sees its cube: six views saved.
    if (!envMapped || !envCubeTexture || visibility <= 0.0f) return 0;
    const D3DVIEWPORT8 viewport{0, 0, kEnvCubeEdge, kEnvCubeEdge, 0.0f, 1.0f};
    const Matrix projection = MatrixPerspectiveFovLH(kPi / 2.0f, 1.0f, camera.nearPlane, camera.farPlane);
    const Vector3 eye{worldMatrix._41, worldMatrix._42, worldMatrix._43};
    // Faces are drawn in the camera's rotated frame, so that camera-space reflection vectors
    // address the cube directly.
    Matrix rotation = camera.viewMatrix;
    rotation._41 = rotation._42 = rotation._43 = 0.0f;
    size_t count = 0;
    for (uint32_t face = 0; face < 6; ++face) {
        Surface* target = nullptr;
        if (envCubeTexture->GetCubeMapSurface(D3DCUBEMAP_FACES(face), 0, &target) != D3D_OK || !target) continue;
        // The cube texture keeps its faces alive.
        target->Release();
        SceneView& view = views[count++];
        view.view = rotation * MatrixLookAtLH(eye, eye + kCubeFaces[face].look, kCubeFaces[face].up);
        view.projection = projection;
        view.frustum = Frustum::FromViewProjection(view.view, projection);
        view.target = target;
        view.viewport = viewport;
        view.cullCounterClockwise = true;
        view.leaveOut = this;
    }
    return count;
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
    UpdateDrawBox();

    // Skinned vertices move every frame; an index of their load-time pose would mislead.
    triangleOctree = skinned
                         ? std::make_unique<TriangleOctree>()
                         : std::make_unique<TriangleOctree>(std::span<const MeshVertex>(vertices.data(), vertexCount),
                                                            faces, boundCenter, boundRadius);

    if (envMapped) {
        CubeTexture* cube = nullptr;
        if (D3DXCreateCubeTexture(device, kEnvCubeEdge, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &cube) !=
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
