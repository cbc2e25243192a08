/*
 * Checks how a Scene advances its objects in time, draws them, finds them and destroys them. The
 * recording objects append what happens to them to one shared log, and tests compare that log with
 * the exact sequence they expect, so an extra, missing or misplaced call fails. The fixture owns
 * both the log and the scene, and its Add helpers hand back plain pointers to objects the scene
 * owns, good until the scene is reset. Lookups by id, name and bone are tested with duplicates and
 * near misses.
 */
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ombrel {
namespace {

using Log = std::vector<std::string>;

// Objects that write what is done to them, and when they go, into a shared log.
class RecordingObject : public DummyObject {
public:
    RecordingObject(Log& log, std::string tag) : log_(log) { name = std::move(tag); }
    ~RecordingObject() override { log_.push_back("delete " + name); }
    bool Update(float time) override {
        log_.push_back("update " + name);
        // Forwarded because the SetTime tests read lastUpdateTime from the object, and nothing in
        // this class sets it.
        return DummyObject::Update(time);
    }
    size_t ReflectionViews(const Camera&, std::span<SceneView, kMaxReflectionViews>) override {
        log_.push_back("reflections of " + name);
        return 0;
    }
    bool Render(const RenderPass& pass) override {
        log_.push_back("render " + name);
        passes.push_back(pass);
        return true;
    }
    std::vector<RenderPass> passes;

private:
    Log& log_;
};

template <typename Base>
class Recording : public Base {
public:
    // The base depends on the template parameter, so name is found only through this->; a bare
    // name would not compile.
    Recording(Log& log, std::string tag) : log_(log) { this->name = std::move(tag); }
    ~Recording() override { log_.push_back("delete " + this->name); }
    bool Update(float time) override {
        log_.push_back("update " + this->name);
        return Base::Update(time);
    }

private:
    Log& log_;
};

class SceneTest : public ::testing::Test {
protected:
    RecordingObject* AddRenderable(const std::string& tag, int32_t id = 0, bool transparent = false) {
        auto o = std::make_unique<RecordingObject>(log, tag);
        o->id = id;
        o->transparent = transparent;
        scene->renderables.push_back(std::move(o));
        // o is empty after the move, so the pointer comes from the list. The cast down is valid
        // because the object just pushed is a RecordingObject.
        return static_cast<RecordingObject*>(scene->renderables.back().get());
    }
    Light* AddLight(const std::string& tag, int32_t id = 0) {
        scene->lights.push_back(std::make_unique<Recording<Light>>(log, tag));
        scene->lights.back()->id = id;
        return scene->lights.back().get();
    }
    Camera* AddCamera(const std::string& tag, int32_t id = 0) {
        scene->cameras.push_back(std::make_unique<Recording<Camera>>(log, tag));
        scene->cameras.back()->id = id;
        return scene->cameras.back().get();
    }

    // Declared before scene so that it is destroyed after it: the objects' destructors still write
    // here while the scene goes.
    Log log;
    std::unique_ptr<Scene> scene = std::make_unique<Scene>(nullptr);
};

TEST_F(SceneTest, SetTimeWrapsPastTheLastFrameOnly) {
    scene->lastFrame = 100;
    RecordingObject* o = AddRenderable("o");
    struct Case {
        float in, out;
    } const cases[] = {
        {100.0f, 100.0f},  // equal stays
        {250.0f, 50.0f},   // 2.5 × lastFrame
        {300.0f, 100.0f},  // wraps down to exactly lastFrame and stops there
        {0.0f, 0.0f},      //
        {-5.0f, -5.0f},    // no wrap below zero
        {100.5f, 0.5f},
    };
    for (const Case& c : cases) {
        scene->SetTime(c.in);
        EXPECT_FLOAT_EQ(o->lastUpdateTime, c.out) << "time " << c.in;
    }
}

// A zero-length scene has nothing to wrap into; the time passes through rather than hanging.
TEST_F(SceneTest, SetTimeWithoutAFrameRangeKeepsTheTime) {
    RecordingObject* o = AddRenderable("o");
    scene->SetTime(5.0f);
    EXPECT_EQ(o->lastUpdateTime, 5.0f);
}

// Cameras and lights first, since renderables may aim or light by them; the current camera
// only. Reflections wait for the frame.
TEST_F(SceneTest, SetTimeUpdatesInFrameOrderAndDrawsNothing) {
    scene->lastFrame = 100;
    AddRenderable("a");
    AddLight("light");
    AddRenderable("b");
    AddCamera("other");
    scene->currentCamera = AddCamera("current");
    auto sky = std::make_unique<Recording<Mesh>>(log, "sky");
    scene->skyBox = std::move(sky);

    scene->SetTime(10.0f);
    // The whole log is compared, so it also shows that the camera named other was not updated and
    // that no render or reflections entry appeared.
    EXPECT_EQ(log,
              (Log{"update current", "update light", "update a", "update b", "update sky"}));
}

// The transparent sweep of a base pass draws in the translucent state; other passes reach
// both sweeps as they are. The object a view leaves out is passed over.
TEST_F(SceneTest, DrawObjectsSweepsOpaqueThenTransparentPassingThePassThrough) {
    RecordingObject* a = AddRenderable("a");
    AddRenderable("b", 0, true);
    RecordingObject* c = AddRenderable("c");
    RecordingObject* d = AddRenderable("d", 0, true);
    RenderPass base;
    base.cullCounterClockwise = false;
    base.fog = true;
    base.fogColor = 0xFF102030;
    RenderPass blur = base.With(DrawStateId::BlurAmount);
    blur.focusStart = 12.5f;
    blur.focusRange = 40.0f;

    scene->DrawObjects(Frustum{}, base);
    scene->DrawObjects(Frustum{}, blur, c);
    // The second call leaves out c, so c renders once and the others twice. That is why passes is
    // read at index 1 only for objects other than c.
    EXPECT_EQ(log, (Log{"render a", "render c", "render b", "render d", "render a", "render b", "render d"}));
    ASSERT_EQ(a->passes.size(), 2u);
    EXPECT_EQ(a->passes[0], base);
    EXPECT_EQ(d->passes[0], base.With(DrawStateId::TranslucentSurface));
    EXPECT_EQ(a->passes[1], blur);
    EXPECT_EQ(d->passes[1], blur);
}

TEST_F(SceneTest, ResetDrawMarksTouchesMeshesAndTheSkyBoxOnly) {
    RecordingObject* mesh = AddRenderable("mesh");
    // Set by hand on an object that derives from DummyObject, so the test holds only if the reset
    // goes by this flag and not by the object's C++ type.
    mesh->isMesh = true;
    mesh->drawnAtTime = 5.0f;
    RecordingObject* dummy = AddRenderable("dummy");
    dummy->drawnAtTime = 5.0f;
    scene->skyBox = std::make_unique<Mesh>();
    scene->skyBox->isMesh = true;

    scene->ResetDrawMarks();
    EXPECT_EQ(mesh->drawnAtTime, -1e9f);
    EXPECT_EQ(dummy->drawnAtTime, 5.0f);
    EXPECT_EQ(scene->skyBox->drawnAtTime, -1e11f);
}

TEST_F(SceneTest, FindObjectByIdPrefersRenderablesThenLights) {
    // Cameras go in first, so the order of insertion cannot explain the result. Id 7 is held by
    // all three kinds, 8 by a light and a camera, 9 by a camera alone.
    AddCamera("camera 7", 7);
    AddCamera("camera 8", 8);
    AddCamera("camera 9", 9);
    AddLight("light 7", 7);
    AddLight("light 8", 8);
    AddRenderable("renderable 7", 7);
    struct Case {
        int32_t id;
        const char* name;
    } const cases[] = {{7, "renderable 7"}, {8, "light 8"}, {9, "camera 9"}};
    for (const Case& c : cases) {
        const SceneObject* found = scene->FindObjectById(c.id);
        ASSERT_NE(found, nullptr) << c.id;
        EXPECT_EQ(found->name, c.name);
    }
    EXPECT_EQ(scene->FindObjectById(10), nullptr);
}

TEST_F(SceneTest, FindCameraByNameIsExactAndTakesTheFirst) {
    Camera* first = AddCamera("Cut", 1);
    AddCamera("Cut", 2);
    EXPECT_EQ(scene->FindCameraByName("Cut"), first);
    EXPECT_EQ(scene->FindCameraByName("cut"), nullptr);
    EXPECT_EQ(scene->FindCameraByName("Cut "), nullptr);
}

TEST_F(SceneTest, FindBoneMatchesSkeletonAndBoneNumber) {
    // Placed ahead of the wanted bone with the same bone number, so a search that ignored targetId
    // would return this one.
    RecordingObject* otherSkeleton = AddRenderable("other");
    otherSkeleton->targetId = 4;
    otherSkeleton->boneIndex = 2;
    RecordingObject* bone = AddRenderable("bone");
    bone->targetId = 3;
    bone->boneIndex = 2;
    EXPECT_EQ(scene->FindBone(3, 2), bone);
    EXPECT_EQ(scene->FindBone(3, 1), nullptr);
}

// Renderables and lights go before cameras; the non-owning lists are only emptied.
TEST_F(SceneTest, DestructionGoesByListOrder) {
    AddCamera("camera");
    AddLight("light");
    AddRenderable("renderable");
    // With a null entry in mirrors, a destructor that touched what the list points at would fail
    // here.
    scene->mirrors.push_back(nullptr);
    scene.reset();
    EXPECT_EQ(log, (Log{"delete renderable", "delete light", "delete camera"}));
}

}  // namespace
}  // namespace ombrel
