#include "scene/scene.h"

#include <chrono>
#include <cmath>

#include "gfx/device.h"

namespace ombrel {

namespace {

template <typename List>
auto FindFirst(const List& list, auto&& match) -> decltype(list.front().get()) {
    for (const auto& object : list)
        if (match(*object)) return object.get();
    return nullptr;
}

}  // namespace

Scene::Scene(gfx::Device* sceneDevice) : device(sceneDevice) {
    if (!device) return;
    device->SetRenderState(gfx::D3DRS_LIGHTING, gfx::TRUE);
    device->SetRenderState(gfx::D3DRS_ZENABLE, gfx::D3DZB_TRUE);
    device->SetRenderState(gfx::D3DRS_AMBIENT, 0x00050505);
}

Scene::~Scene() {
    // Device resources go before the objects that might still name them.
    if (postEffectShader != 0 && device) device->DeleteVertexShader(postEffectShader);
    sceneTexture.reset();
    blurTexture.reset();
    offscreenDepth.reset();
    // Objects before what they refer to: renderables and lights hold materials and flares.
    renderables.clear();
    lights.clear();
    cameras.clear();
    materials.clear();
    textures.clear();
    particleSystems.clear();
    skyBox.reset();
    occlusionOctree.reset();
    flares.clear();
    mirrors.clear();
}

float Scene::WrapTime(float time) const {
    const auto length = static_cast<float>(lastFrame);
    // Repeated subtraction rather than fmod: the times it yields are the ones the film was
    // timed with. A scene of length 0 cannot wrap, and a time so large that subtracting no
    // longer moves it would never leave the loop.
    if (length > 0.0f) {
        while (time > length) {
            const float next = time - length;
            if (next == time) return std::isfinite(time) ? std::fmod(time, length) : 0.0f;
            time = next;
        }
    }
    return time;
}

namespace {

double Seconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

}  // namespace

void Scene::StartTiming() {
    if (!passTimes || !device) return;
    device->WaitForIdle();
    lastMark_ = Seconds();
}

void Scene::MarkPass(FramePass pass) {
    if (!passTimes || !device) return;
    device->WaitForIdle();
    const double now = Seconds();
    (*passTimes)[pass] += now - lastMark_;
    lastMark_ = now;
}

void Scene::MarkStep(FramePass pass) {
    if (timingView_) MarkPass(pass);
}

bool Scene::SetTime(float time) {
    StartTiming();
    time = WrapTime(time);
    if (currentCamera) currentCamera->Update(time);
    for (auto& light : lights) light->Update(time);
    for (auto& object : renderables) object->Update(time);
    for (auto& node : particleSystems) node->setTime(time);
    if (skyBox) skyBox->Update(time);
    MarkPass(FramePass::Update);
    return true;
}

void Scene::DrawObjects(const Frustum& clip, const RenderPass& pass, const RenderableObject* leaveOut) {
    const auto drawn = [&](const RenderableObject& object) {
        return &object != leaveOut && (!skipUnseen || object.MayReach(clip));
    };
    for (auto& object : renderables)
        if (!object->transparent && drawn(*object)) object->Render(pass);
    const RenderPass second =
        pass.state == DrawStateId::OpaqueSurface ? pass.With(DrawStateId::TranslucentSurface) : pass;
    for (auto& object : renderables)
        if (object->transparent && drawn(*object)) object->Render(second);
}

void Scene::ResetDrawMarks() {
    for (auto& object : renderables)
        if (object->isMesh) object->drawnAtTime = -1e9f;
    if (skyBox) skyBox->drawnAtTime = -1e11f;
}

SceneObject* Scene::FindObjectById(int32_t id) const {
    const auto byId = [id](const SceneObject& o) { return o.id == id; };
    if (SceneObject* found = FindFirst(renderables, byId)) return found;
    if (SceneObject* found = FindFirst(lights, byId)) return found;
    return FindFirst(cameras, byId);
}

Camera* Scene::FindCameraByName(const std::string& name) const {
    return FindFirst(cameras, [&name](const Camera& c) { return c.name == name; });
}

RenderableObject* Scene::FindBone(int32_t skeletonId, int32_t boneIndex) const {
    // A skinned mesh carries its skeleton's id as well, but it is never one of the bones.
    return FindFirst(renderables, [=](const RenderableObject& o) {
        return !o.isMesh && o.targetId == skeletonId && o.boneIndex == boneIndex;
    });
}

Material* Scene::FindMaterialById(uint32_t id) const {
    return FindFirst(materials, [id](const Material& m) { return m.id == id; });
}

Material* Scene::FindMaterialByName(const std::string& name) const {
    return FindFirst(materials, [&name](const Material& m) { return m.name == name; });
}

Texture* Scene::FindTextureById(uint32_t id) const {
    return FindFirst(textures, [id](const Texture& t) { return t.id == id; });
}

}  // namespace ombrel
