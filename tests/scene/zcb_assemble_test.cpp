/*
 * Runs the assembly step of a scene load on objects placed by hand, and checks the links, flags,
 * device resources and error texts that come out. A test fills the scene's lists through the
 * fixture's helpers, keeps the raw pointers they return, then calls Load, which parses a file of
 * one MAIN chunk so that no reader adds objects of its own. The lists own the objects, so those
 * pointers die with the scene, and the scene in turn has to go before the device it was built on.
 * The last test makes its own scene with no device at all.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gfx/device.h"
#include "gfx/device_fixture.h"
#include "scene/load/zcb_scene.h"
#include "scene/load/zcb_writer.h"

namespace ombrel {
namespace {

using gfx::test::DeviceTest;

// A mesh whose buffers can be refused, to see how the assembly reports it.
class RefusingMesh : public Mesh {
public:
    using Mesh::Mesh;
    // Read at the moment CreateBuffers is called, so it has to be set before Load.
    bool refuse = false;
    int buffersBuilt = 0;
    bool CreateBuffers() override {
        // Counted before the answer is given, so a refused attempt counts as well and zero means
        // the assembly never asked.
        ++buffersBuilt;
        return !refuse;
    }
};

// The objects are put straight into the lists, as the chunk readers would have left them;
// a file of MAIN alone then runs the assembly over them.
class AssembleTest : public DeviceTest {
public:
    void SetUp() override {
        DeviceTest::SetUp();
        // The scene takes the device pointer, so the base fixture has to be set up first.
        scene = std::make_unique<ZcbScene>(device.get());
    }
    void TearDown() override {
        // Dropped before the base fixture is torn down, so that what the scene holds is released
        // while the device still exists.
        scene.reset();
        DeviceTest::TearDown();
    }

    bool Load() {
        // The empty base path and the null archive are enough here, because a file of MAIN alone
        // names no image to look for.
        const std::vector<uint8_t> file = ZcbWriter().Main(zcb::MainRecord{}).bytes();
        return scene->parse(file.data(), file.size(), "", nullptr);
    }

    // Fits lists that hold exactly T; renderables are held by a base type and need the helpers
    // below. The returned pointer stays good when the list grows, because only the unique_ptr
    // moves, not the object.
    template <typename T>
    T* Add(std::vector<std::unique_ptr<T>>& list, const std::string& name, int32_t id) {
        list.push_back(std::make_unique<T>(device.get()));
        list.back()->name = name;
        list.back()->id = id;
        return list.back().get();
    }
    RefusingMesh* AddMesh(const std::string& name, int32_t id) {
        scene->renderables.push_back(std::make_unique<RefusingMesh>(device.get()));
        // The cast is sound because the element pushed just above is a RefusingMesh.
        auto* mesh = static_cast<RefusingMesh*>(scene->renderables.back().get());
        mesh->name = name;
        mesh->id = id;
        return mesh;
    }
    DummyObject* AddDummy(const std::string& name, int32_t id, int32_t skeleton = 0, int32_t bone = 0) {
        scene->renderables.push_back(std::make_unique<DummyObject>(device.get()));
        auto* dummy = static_cast<DummyObject*>(scene->renderables.back().get());
        dummy->name = name;
        dummy->id = id;
        // A bone is found by the pair of targetId and boneIndex, so the skeleton's number goes
        // where other objects keep the id of their target.
        dummy->targetId = skeleton;
        dummy->boneIndex = bone;
        return dummy;
    }
    Material* AddMaterial(const std::string& name, uint32_t id) {
        scene->materials.push_back(std::make_unique<Material>(device.get()));
        scene->materials.back()->name = name;
        scene->materials.back()->id = id;
        return scene->materials.back().get();
    }

    std::unique_ptr<ZcbScene> scene;
};

TEST_F(AssembleTest, MainAloneCreatesTheOffscreenTargetsAndThePostEffect) {
    ASSERT_TRUE(Load()) << scene->lastError;
    EXPECT_EQ(scene->screenSize.x, float(kWidth));
    EXPECT_EQ(scene->screenSize.y, float(kHeight));
    ASSERT_TRUE(scene->sceneTexture);
    ASSERT_TRUE(scene->blurTexture);
    ASSERT_TRUE(scene->offscreenDepth);
    // Reflections run the post effect too: its textures hold the screen or a 256 cube face,
    // whichever is larger, and the blur texture half of that.
    const uint32_t pictureWidth = std::max(kWidth, 256u), pictureHeight = std::max(kHeight, 256u);
    gfx::D3DSURFACE_DESC desc{};
    scene->blurTexture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, pictureWidth / 2);
    EXPECT_EQ(desc.Height, pictureHeight / 2);
    EXPECT_EQ(desc.Usage, gfx::DWORD(gfx::D3DUSAGE_RENDERTARGET));
    EXPECT_EQ(scene->sceneTextureSize.x, float(pictureWidth));
    EXPECT_EQ(scene->blurTextureSize.y, float(pictureHeight / 2));
    // Shared by every offscreen pass: the scene texture, which holds every other target.
    EXPECT_EQ(scene->offscreenDepth->desc().Width, uint32_t(scene->sceneTextureSize.x));
    EXPECT_EQ(scene->offscreenDepth->desc().Height, uint32_t(scene->sceneTextureSize.y));
    EXPECT_EQ(scene->offscreenDepth->desc().Format, gfx::D3DFMT_D24S8);
    // Zero stands for no shader; it is what a scene without a device keeps.
    EXPECT_NE(scene->postEffectShader, 0u);
}

TEST_F(AssembleTest, ParentsAndTargetsResolveRenderablesFirst) {
    // The camera and the mesh share id 5 on purpose: only then does the result show which list is
    // searched first.
    Camera* camera = Add(scene->cameras, "camera", 5);
    Light* light = Add(scene->lights, "light", 6);
    RefusingMesh* mesh = AddMesh("mesh", 5);
    DummyObject* child = AddDummy("child", 7);
    child->parentId = 6;   // only the light has it
    light->targetId = 5;   // the mesh and the camera both do
    light->parentId = 99;  // nothing has it
    camera->targetId = 7;
    camera->parentId = 6;

    ASSERT_TRUE(Load()) << scene->lastError;
    EXPECT_EQ(child->parent, light);
    EXPECT_EQ(light->target, mesh);
    EXPECT_EQ(light->parent, nullptr);
    EXPECT_EQ(camera->target, child);
    EXPECT_EQ(camera->parent, light);
    // The assembly also gives each renderable its way back to the scene and builds its buffers,
    // once and not once per reference.
    EXPECT_EQ(mesh->scene, scene.get());
    EXPECT_EQ(mesh->buffersBuilt, 1);
}

// Either an opacity below 1 or a shell makes a mesh transparent, and reflectivity makes it
// environment mapped. The sky box carries the same material in every case, yet its own flags have
// to stay false.
TEST_F(AssembleTest, MaterialsMarkTheirMeshes) {
    struct Case {
        const char* what;
        float opacity;
        int32_t shells;
        float reflectivity;
        bool transparent;
        bool envMapped;
    } const cases[] = {
        {"opaque", 1.0f, 0, 0.0f, false, false},
        {"a step below opaque", 0.99f, 0, 0.0f, true, false},
        {"shells at full opacity", 1.0f, 4, 0.0f, true, false},
        {"reflective", 1.0f, 0, 0.5f, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty scene, so no object or flag of the case before can
        // satisfy its checks. The assignment destroys the old scene and every pointer into it.
        scene = std::make_unique<ZcbScene>(device.get());
        Material* material = AddMaterial(c.what, 3);
        material->opacity = c.opacity;
        material->shellCount = c.shells;
        // No material reader runs here, so the fields derived from others, this one and envMapped,
        // are filled by hand.
        material->hasShells = c.shells > 0;
        material->reflectivity = c.reflectivity;
        material->envMapped = c.reflectivity != 0.0f;
        AddMaterial("other", 4);
        RefusingMesh* mesh = AddMesh("mesh", 1);
        // The material under test sits on the second group and an opaque one on the first, so a
        // pass that looked at the first group alone would miss it.
        mesh->groups.resize(2);
        mesh->groups[0].materialId = 4;
        mesh->groups[1].materialId = 3;
        scene->skyBox = std::make_unique<RefusingMesh>(device.get());
        scene->skyBox->groups.resize(1);
        scene->skyBox->groups[0].materialId = 3;

        ASSERT_TRUE(Load()) << scene->lastError;
        EXPECT_EQ(mesh->groups[1].material, material);
        EXPECT_EQ(mesh->transparent, c.transparent);
        EXPECT_EQ(mesh->materialTransparent, c.transparent);
        EXPECT_EQ(mesh->envMapped, c.envMapped);
        EXPECT_EQ(scene->skyBox->groups[0].material, material);
        EXPECT_FALSE(scene->skyBox->envMapped);
        EXPECT_FALSE(scene->skyBox->transparent);
    }
}

TEST_F(AssembleTest, AGroupNamingNoMaterialKeepsNone) {
    RefusingMesh* mesh = AddMesh("mesh", 1);
    mesh->groups.resize(1);
    // No material has this id. The miss is not an error: the load succeeds and the group is left
    // without a material.
    mesh->groups[0].materialId = 12;
    ASSERT_TRUE(Load()) << scene->lastError;
    EXPECT_EQ(mesh->groups[0].material, nullptr);
    EXPECT_FALSE(mesh->transparent);
}

TEST_F(AssembleTest, SkinnedMeshesFindTheirBonesBySkeletonAndNumber) {
    // The decoy has the right bone number under skeleton 8 and comes first in the list, so a match
    // by number alone would pick it.
    AddDummy("other skeleton's bone 2", 10, 8, 2);
    DummyObject* bone2 = AddDummy("bone 2", 11, 9, 2);
    DummyObject* bone5 = AddDummy("bone 5", 12, 9, 5);
    RefusingMesh* mesh = AddMesh("skin", 13);
    mesh->skinned = true;
    mesh->targetId = 9;
    // Out of order and with 5 twice: the bones have to come out one for each entry, in this order,
    // with the duplicate kept.
    mesh->boneIds = {5, 2, 5};
    // The offsets cut the three influences into runs, items 0 and 1 and then item 2, and end at
    // the item count.
    mesh->vertexSkin.offsets = {0, 2, 3};
    mesh->vertexSkin.items.resize(3);
    mesh->vertexSkin.items[0].boneNumber = 2;
    mesh->vertexSkin.items[1].boneNumber = 5;
    mesh->vertexSkin.items[2].boneNumber = 5;

    ASSERT_TRUE(Load()) << scene->lastError;
    EXPECT_EQ(mesh->bones, (std::vector<SceneObject*>{bone5, bone2, bone5}));
    EXPECT_EQ(mesh->vertexSkin.items[0].bone, bone2);
    EXPECT_EQ(mesh->vertexSkin.items[1].bone, bone5);
    EXPECT_EQ(mesh->vertexSkin.items[2].bone, bone5);
}

TEST_F(AssembleTest, FailuresNameTheirObject) {
    struct Case {
        const char* what;
        // A lambda that captures nothing converts to this pointer. It receives the fixture as an
        // argument because the scene it fills is made only inside the loop.
        void (*arrange)(AssembleTest&);
        const char* error;
    } const cases[] = {
        {"missing bone",
         [](AssembleTest& t) {
             // No dummy exists in this scene, so bone 3 of skeleton 9 cannot be found.
             RefusingMesh* mesh = t.AddMesh("skin", 1);
             mesh->skinned = true;
             mesh->targetId = 9;
             mesh->boneIds = {3};
         },
         "Invalid bones in skin"},
        {"influence of an unlisted bone",
         [](AssembleTest& t) {
             // Here the listed bone 3 does exist, so the mesh's own list resolves and the failure
             // comes from the vertex that follows bone 4.
             t.AddDummy("bone", 2, 9, 3);
             RefusingMesh* mesh = t.AddMesh("skin", 1);
             mesh->skinned = true;
             mesh->targetId = 9;
             mesh->boneIds = {3};
             mesh->vertexSkin.offsets = {0, 1};
             mesh->vertexSkin.items.resize(1);
             mesh->vertexSkin.items[0].boneNumber = 4;
         },
         "Invalid bones in skin: a vertex follows bone 4, which the mesh does not list"},
        {"mesh buffers", [](AssembleTest& t) { t.AddMesh("rock", 1)->refuse = true; },
         "Unable to create buffers for rock"},
        {"sky box buffers",
         [](AssembleTest& t) {
             auto sky = std::make_unique<RefusingMesh>(t.scene->device);
             sky->name = "SkyBox";
             sky->refuse = true;
             t.scene->skyBox = std::move(sky);
         },
         "Unable to create skybox from SkyBox"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scene = std::make_unique<ZcbScene>(device.get());
        c.arrange(*this);
        EXPECT_FALSE(Load());
        EXPECT_EQ(scene->lastError, c.error);
        // None of these failures may leave a scene texture behind.
        EXPECT_FALSE(scene->sceneTexture);
    }
}

TEST_F(AssembleTest, FlaresAndParticleSystemsFindTheirMaterialsByName) {
    Light* light = Add(scene->lights, "light", 1);
    light->flare = std::make_unique<Flare>(device.get());
    scene->particleSystems.push_back(std::make_unique<ParticleSystemNode>(device.get()));
    scene->particleSystems.back()->materialName = "Smoke";
    scene->particleSystems.push_back(std::make_unique<ParticleSystemNode>(device.get()));
    scene->particleSystems.back()->materialName = "smoke";
    // The lower-case name comes first in the list, so a comparison that ignored case would take it
    // for the flare.
    AddMaterial("flare", 1);
    Material* flare = AddMaterial("Flare", 2);
    Material* smoke = AddMaterial("Smoke", 3);

    ASSERT_TRUE(Load()) << scene->lastError;
    EXPECT_EQ(light->flare->material, flare);
    EXPECT_EQ(scene->particleSystems[0]->material, smoke);
    // "smoke" differs from "Smoke" by case alone and finds nothing, which leaves the pointer null
    // without failing the load.
    EXPECT_EQ(scene->particleSystems[1]->material, nullptr);
}

TEST_F(AssembleTest, AFlareWithoutAFlareMaterialKeepsNone) {
    Light* light = Add(scene->lights, "light", 1);
    light->flare = std::make_unique<Flare>(device.get());
    AddMaterial("flare", 1);
    ASSERT_TRUE(Load()) << scene->lastError;
    EXPECT_EQ(light->flare->material, nullptr);
}

// Tools that never draw load without a device: everything is linked, nothing is created.
TEST(AssembleWithoutDevice, LinksButCreatesNothing) {
    ZcbScene scene(nullptr);
    scene.renderables.push_back(std::make_unique<RefusingMesh>());
    auto* mesh = static_cast<RefusingMesh*>(scene.renderables.back().get());
    // If the assembly did call CreateBuffers, the refusal would fail the load as well as raise the
    // count.
    mesh->refuse = true;
    const std::vector<uint8_t> file = ZcbWriter().Main(zcb::MainRecord{}).bytes();
    ASSERT_TRUE(scene.parse(file.data(), file.size(), "", nullptr)) << scene.lastError;
    EXPECT_EQ(mesh->scene, &scene);
    EXPECT_EQ(mesh->buffersBuilt, 0);
    EXPECT_FALSE(scene.sceneTexture);
    EXPECT_EQ(scene.postEffectShader, 0u);
}

}  // namespace
}  // namespace ombrel
