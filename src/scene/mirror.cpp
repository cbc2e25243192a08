#include "scene/mirror.h"

#include <algorithm>
#include <cmath>

#include "gfx/d3dx.h"
#include "gfx/device.h"
#include "math/matrix4.h"
#include "scene/draw_state.h"
#include "scene/scene.h"
#include "scene/shader_texts.h"
#include "scene/vertex_shader.h"

namespace ombrel {

using namespace gfx;

bool Mirror::Setup(float halfWidthValue, float halfHeightValue, uint32_t textureWidthValue, uint32_t textureHeightValue,
                   Scene* owner) {
    // A rectangle given from another corner has negative half extents; its size is the same.
    halfWidth = std::fabs(halfWidthValue);
    halfHeight = std::fabs(halfHeightValue);
    textureWidth = textureWidthValue;
    textureHeight = textureHeightValue;
    scene = owner;

    // The reflection's picture is square and spans the larger half extent both ways; a
    // rectangle shows the middle of it. Texture coordinates stop just short of the edges so that
    // filtering never wraps round to the opposite border of the reflection.
    const Vector3 facing{0.0f, 0.0f, -1.0f};
    const float extent = std::max(halfWidth, halfHeight);
    // From the picture's near edge (−1) to its far edge (1), the edges themselves exact.
    const auto across = [](float share) {
        if (share <= -1.0f) return 0.001f;
        if (share >= 1.0f) return 0.999f;
        return 0.5f + 0.499f * share;
    };
    const float uShare = extent > 0.0f ? halfWidth / extent : 0.0f;
    const float vShare = extent > 0.0f ? halfHeight / extent : 0.0f;
    const float left = across(-uShare), right = across(uShare), top = across(-vShare), bottom = across(vShare);
    vertices = {
        {{-halfWidth, halfHeight, 0.0f}, facing, left, top},
        {{halfWidth, halfHeight, 0.0f}, facing, right, top},
        {{-halfWidth, -halfHeight, 0.0f}, facing, left, bottom},
        {{halfWidth, -halfHeight, 0.0f}, facing, right, bottom},
    };
    vertexCount = 4;
    faces.assign(2, MeshFace{});
    faces[0] = {{0, 1, 2}, facing};
    faces[1] = {{1, 2, 3}, facing};
    faceCount = 2;
    boundCenter = {};
    boundRadius = std::sqrt(halfWidth * halfWidth + halfHeight * halfHeight);
    drawBox = BoxAround(&vertices[0].position, vertices.size(), sizeof(MeshVertex));
    castsShadow = false;

    mirrorTexture.reset();
    gfx::Texture* texture = nullptr;
    if (!device ||
        D3DXCreateTexture(device, textureWidth, textureHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                          D3DPOOL_DEFAULT, &texture) != D3D_OK ||
        !texture) {
        if (scene) scene->SetError("Unable to create mirror texture.");
        return false;
    }
    mirrorTexture.reset(texture);
    return true;
}

void Mirror::ComputeView(const Matrix& view, float cameraFarPlane, Matrix& mirrorView,
                         Matrix& mirrorProjection) const {
    const Matrix4 world(worldMatrix);
    const Vector3 centre{worldMatrix._41, worldMatrix._42, worldMatrix._43};
    const Vector3 facing = world.TransformPoint({0.0f, 0.0f, -1.0f}) - centre;
    Matrix4 inverseView(view);
    inverseView.InvertAffine();
    const Vector3 eye = inverseView.TransformPoint({0.0f, 0.0f, 0.0f});

    // The camera's eye mirrored through the plane, at the camera's distance from the centre.
    const float distance = Length(centre - eye);
    const Vector3 toCentre = Normalize(centre - eye);
    const Vector3 reflected = 2.0f * Dot(facing, toCentre) * facing - toCentre;
    const Vector3 virtualEye = centre + reflected * distance;
    // The virtual eye looks straight at the mirror's plane, and the projection is cut off
    // centre so that the picture is the mirror's square seen from that eye. The view stays
    // rigid: lighting, specular and fog are worked out in view space, and a view that
    // sheared the world to move the eye onto the mirror's axis would bend normals and
    // distances there; at a grazing angle surfaces that face away from every light came out
    // white.
    const Vector3 inward = -facing;
    const Vector3 onAxis = centre + inward * Dot(inward, virtualEye - centre);
    const float axisDistance = Length(onAxis - centre);
    const float halfExtent = std::max(halfWidth, halfHeight);

    Matrix4 projection;
    projection.Perspective(2.0f * std::atan(halfExtent / axisDistance), 1.0f, axisDistance, cameraFarPlane);
    const Vector3 up = world.TransformPoint({0.0f, 1.0f, 0.0f}) - centre;
    Matrix4 look;
    look.LookAt(virtualEye, virtualEye + (centre - onAxis), up);
    // Seen from behind the glass the world must come out mirrored: the view's right axis is
    // turned round, which is what makes the reflection's faces wind the other way and keeps
    // the mirror's own left and right where its texture coordinates expect them.
    look.m._11 = -look.m._11;
    look.m._21 = -look.m._21;
    look.m._31 = -look.m._31;
    look.m._41 = -look.m._41;
    if (halfExtent > 0.0f) {
        const Vector3 centreInView = look.TransformPoint(centre);
        projection.m._31 = -centreInView.x / halfExtent;
        projection.m._32 = -centreInView.y / halfExtent;
    }
    mirrorView = look.m;
    mirrorProjection = projection.m;
}

bool Mirror::CreateBuffers() {
    // The quad draws from memory; only the blur-amount program is needed, so that the glass
    // writes its own distance from focus.
    if (device && !depthShader) depthShader = CreateVertexShaderFromText(device, kMeshVertexDeclaration, kBlurAmountShaderText);
    return true;
}

size_t Mirror::ReflectionViews(const Camera& camera, std::span<SceneView, kMaxReflectionViews> views) {
    if (!mirrorTexture) return 0;
    Surface* level = nullptr;
    if (mirrorTexture->GetSurfaceLevel(0, &level) != D3D_OK || !level) return 0;
    // The texture keeps its level alive.
    level->Release();
    SceneView& view = views[0];
    ComputeView(camera.viewMatrix, camera.farPlane, view.view, view.projection);
    view.frustum = Frustum::FromViewProjection(view.view, view.projection);
    view.target = level;
    view.viewport = {0, 0, textureWidth, textureHeight, 0.0f, 1.0f};
    view.cullCounterClockwise = false;
    view.leaveOut = this;
    return 1;
}

bool Mirror::MayShowIn(const SceneView& view) const {
    if (!RenderableObject::MayShowIn(view) || vertices.size() < 3) return false;
    // The side the first triangle winds clockwise to is its front, whatever the world matrix
    // does to it; an eye on the plane or nearly so counts as in front.
    const Vector3 corner = Vec3TransformCoord(vertices[0].position, worldMatrix);
    const Vector3 front = Cross(Vec3TransformCoord(vertices[1].position, worldMatrix) - corner,
                                Vec3TransformCoord(vertices[2].position, worldMatrix) - corner);
    const Vector3 toEye = view.Eye() - corner;
    const float slack = 1e-4f * Length(front) * (1.0f + Length(toEye));
    return !(Dot(front, toEye) < -slack);
}

bool Mirror::Render(const RenderPass& pass) {
    if (drawnAtTime == lastUpdateTime) return true;
    drawnAtTime = lastUpdateTime;
    device->SetTransform(D3DTS_WORLD, &worldMatrix);
    switch (pass.state) {
        case DrawStateId::OpaqueSurface:
        case DrawStateId::TranslucentSurface: {
            ApplyDrawState(device, pass.With(DrawStateId::MirrorGlass));
            SelectVertexShader(device, kMeshFvf);
            TextureStage picture;
            picture.texture = mirrorTexture.get();
            picture.colorOp = picture.alphaOp = D3DTOP_SELECTARG1;
            picture.mipFilter = D3DTEXF_NONE;
            picture.address = D3DTADDRESS_CLAMP;
            SetTextureStage(device, 0, picture);
            DisableTextureStagesFrom(device, 1);
            break;
        }
        case DrawStateId::BlurAmount:
            if (!depthShader) return true;
            SetUpBlurAmount(pass);
            break;
        // Unlit glass gains nothing from a shadowed light, and casts no shadow.
        default: return true;
    }
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices.data(), sizeof(MeshVertex));
    return true;
}

}  // namespace ombrel
