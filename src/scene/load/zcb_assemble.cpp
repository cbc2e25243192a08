// What happens once the last chunk is in: the chunks name each other by ids and names, and
// here those names become pointers; then the device resources that need the whole scene are
// made. Runs once; its result is the load's.

#include <algorithm>

#include "gfx/d3dx.h"
#include "gfx/device.h"
#include "scene/load/zcb_scene.h"
#include "scene/shader_texts.h"
#include "scene/vertex_shader.h"

namespace ombrel {

namespace {

using namespace gfx;

const DWORD kPostEffectDeclaration[] = {
    D3DVSD_STREAM(0),
    D3DVSD_REG(0, D3DVSDT_FLOAT3),
    D3DVSD_REG(1, D3DVSDT_FLOAT2),
    D3DVSD_END(),
};

Vector2 LevelZeroSize(gfx::Texture& texture) {
    D3DSURFACE_DESC desc{};
    texture.GetLevelDesc(0, &desc);
    return {float(desc.Width), float(desc.Height)};
}

}  // namespace

bool ZcbScene::Assemble() {
    if (!LinkMaterials()) return false;

    for (auto& object : renderables) {
        if (object->parentId != 0) object->parent = FindObjectById(object->parentId);
        // Mirrors are meshes too; everything else (dummies, helpers) needs nothing more.
        Mesh* mesh = dynamic_cast<Mesh*>(object.get());
        if (!mesh) continue;
        mesh->scene = this;
        if (mesh->skinned && !LinkBones(*mesh)) return false;
        for (MeshGroup& group : mesh->groups) {
            // A group whose id names no material keeps none and draws untextured.
            group.material = FindMaterialById(group.materialId);
            if (!group.material) continue;
            if (group.material->opacity < 1.0f || group.material->hasShells) {
                mesh->transparent = true;
                mesh->materialTransparent = true;
            }
            if (group.material->envMapped) mesh->envMapped = true;
        }
        if (device && !mesh->CreateBuffers()) {
            SetError("Unable to create buffers for " + mesh->name);
            return false;
        }
    }

    if (skyBox) {
        skyBox->scene = this;
        for (MeshGroup& group : skyBox->groups) group.material = FindMaterialById(group.materialId);
        if (device && !skyBox->CreateBuffers()) {
            SetError("Unable to create skybox from " + skyBox->name);
            return false;
        }
    }

    Material* flareMaterial = FindMaterialByName("Flare");
    for (auto& light : lights) {
        if (light->parentId != 0) light->parent = FindObjectById(light->parentId);
        if (light->targetId != 0) light->target = FindObjectById(light->targetId);
        if (light->flare) light->flare->material = flareMaterial;
    }
    for (auto& camera : cameras) {
        if (camera->parentId != 0) camera->parent = FindObjectById(camera->parentId);
        if (camera->targetId != 0) camera->target = FindObjectById(camera->targetId);
    }
    for (auto& node : particleSystems) node->material = FindMaterialByName(node->materialName);

    BuildOcclusionOctree();

    // Tools and tests that never draw load without a device: the scene is linked, and nothing
    // is created on a device.
    if (!device) return true;
    if (!CreateOffscreenTargets()) return false;
    postEffectShader = CreateVertexShaderFromText(device, kPostEffectDeclaration, kPostEffectShaderText);
    return true;
}

// Flares hide behind the solid, unmoving-shaped meshes: those that cast shadows and are
// neither skinned nor morphed (their triangle octrees hold their true shape). Their world
// matrices may still move; the octree refits to them before each frame's flares.
void ZcbScene::BuildOcclusionOctree() {
    std::vector<Mesh*> occluders;
    for (auto& object : renderables) {
        Mesh* mesh = dynamic_cast<Mesh*>(object.get());
        if (!mesh || !mesh->castsShadow || mesh->skinned || mesh->morphed || !mesh->triangleOctree) continue;
        occluders.push_back(mesh);
    }
    // Split by where the meshes are at load; only the search's speed depends on it.
    occlusionOctree->Build(occluders);
}

bool ZcbScene::LinkBones(Mesh& mesh) {
    mesh.bones.clear();
    for (uint32_t boneNumber : mesh.boneIds) {
        SceneObject* bone = FindBone(mesh.targetId, int32_t(boneNumber));
        if (!bone) {
            SetError("Invalid bones in " + mesh.name);
            return false;
        }
        mesh.bones.push_back(bone);
    }
    for (BoneInfluence& influence : mesh.vertexSkin.items) {
        influence.bone = nullptr;
        for (SceneObject* bone : mesh.bones) {
            if (uint32_t(bone->boneIndex) == influence.boneNumber) {
                influence.bone = bone;
                break;
            }
        }
        // Skinning reads every influence's bone; one the mesh does not list would leave a
        // vertex following nothing.
        if (!influence.bone) {
            SetError("Invalid bones in " + mesh.name + ": a vertex follows bone " +
                     std::to_string(influence.boneNumber) + ", which the mesh does not list");
            return false;
        }
    }
    return true;
}

bool ZcbScene::CreateOffscreenTargets() {
    gfx::Surface* backBuffer = nullptr;
    D3DSURFACE_DESC screen{};
    if (device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &backBuffer) == D3D_OK && backBuffer) {
        backBuffer->GetDesc(&screen);
        backBuffer->Release();
    }
    screenSize = {float(screen.Width), float(screen.Height)};

    // Reflections run the post effect too, so its textures hold the largest picture of any
    // view: the screen, a mirror's texture or a cube face.
    uint32_t pictureWidth = std::max(screen.Width, kEnvCubeEdge);
    uint32_t pictureHeight = std::max(screen.Height, kEnvCubeEdge);
    for (const Mirror* mirror : mirrors) {
        pictureWidth = std::max(pictureWidth, mirror->textureWidth);
        pictureHeight = std::max(pictureHeight, mirror->textureHeight);
    }
    gfx::Texture* created = nullptr;
    if (D3DXCreateTexture(device, pictureWidth, pictureHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                          D3DPOOL_DEFAULT, &created) != D3D_OK ||
        !created) {
        SetError("Offscreen buffer 1 creation failed.");
        return false;
    }
    sceneTexture.reset(created);
    created = nullptr;
    if (D3DXCreateTexture(device, pictureWidth / 2, pictureHeight / 2, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                          D3DPOOL_DEFAULT, &created) != D3D_OK ||
        !created) {
        SetError("Offscreen buffer 2 creation failed.");
        return false;
    }
    blurTexture.reset(created);
    // The device may round sizes up; drawing samples by the sizes it gave.
    sceneTextureSize = LevelZeroSize(*sceneTexture);
    blurTextureSize = LevelZeroSize(*blurTexture);

    // Every offscreen pass shares this depth surface, so it covers the scene texture, which
    // covers every other target. (Devices that round the scene texture up to powers of two
    // made it larger by themselves.)
    const uint32_t depthWidth = uint32_t(sceneTextureSize.x);
    const uint32_t depthHeight = uint32_t(sceneTextureSize.y);
    gfx::Surface* depth = nullptr;
    if (device->CreateDepthStencilSurface(depthWidth, depthHeight, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, &depth) !=
            D3D_OK ||
        !depth) {
        SetError("Offscreen depth buffer creation failed.");
        return false;
    }
    offscreenDepth.reset(depth);
    return true;
}

}  // namespace ombrel
