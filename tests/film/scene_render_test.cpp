// The film's scene as the player loads it: every feature of the engine is present, and every
// cut's middle frame, drawn as the film draws it, is a picture (not blank, not all dark).

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "film.h"
#include "gfx/device.h"
#include "gfx/headless.h"
#include "particles/particle_engine.h"
#include "scene/camera.h"
#include "scene/light.h"
#include "scene/load/zcb_scene.h"
#include "scene/material.h"
#include "scene/mesh.h"

namespace ombrel {
namespace {

// Holds the built film as static state, so the tests of this suite share one device and one scene,
// and whatever a test changes on them stays for the next.
class FilmSceneLoaded : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        std::unique_ptr<gfx::gl::Context> context;
        std::unique_ptr<gfx::Device> device;
        ASSERT_TRUE(gfx::CreateHeadlessDevice(320, 240, context, device, error)) << error;
        context_ = context.release();
        device_ = device.release();
        const film::SceneBuilder built = film::BuildFilm(script_);
        const std::vector<uint8_t> bytes = built.Write().bytes();
        scene_ = new ZcbScene(device_);
        // A failed parse is only recorded here, and SetUp then reports error_ in each test. If
        // device creation fails above, loaded_ keeps its initial false.
        loaded_ = scene_->parse(bytes.data(), bytes.size(), "", nullptr);
        if (!loaded_) error_ = scene_->lastError;
    }
    static void TearDownTestSuite() {
        // Deletes in reverse order of creation, because the scene was built on the device and the
        // device was created together with the context. Pointers that setup never reached are
        // still null, which delete accepts.
        delete scene_;
        delete device_;
        delete context_;
    }
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can use scene_ without
    // checking it.
    void SetUp() override { ASSERT_TRUE(loaded_) << error_; }

    static gfx::gl::Context* context_;
    static gfx::Device* device_;
    static ZcbScene* scene_;
    static bool loaded_;
    static std::string error_, script_;
};
gfx::gl::Context* FilmSceneLoaded::context_ = nullptr;
gfx::Device* FilmSceneLoaded::device_ = nullptr;
ZcbScene* FilmSceneLoaded::scene_ = nullptr;
bool FilmSceneLoaded::loaded_ = false;
std::string FilmSceneLoaded::error_, FilmSceneLoaded::script_;

TEST_F(FilmSceneLoaded, ShowsEveryFeatureOfTheEngine) {
    const ZcbScene& s = *scene_;
    bool skinned = false, morphed = false, shells = false, sphere = false, cube = false;
    for (const auto& object : s.renderables) {
        if (!object->isMesh) continue;
        const auto* mesh = static_cast<const Mesh*>(object.get());
        if (mesh->skinned && mesh->bones.size() >= 4) skinned = true;
        if (mesh->morphTrack) morphed = true;
        if (mesh->envMapped) cube = true;
    }
    for (const auto& m : s.materials) {
        if (m->hasShells) shells = true;
        if (m->sphereTexture) sphere = true;
    }
    bool fog = false, depthOfField = false;
    for (const auto& c : s.cameras) {
        fog = fog || c->fogEnabled;
        depthOfField = depthOfField || c->depthOfField;
    }
    bool shadowing = false;
    for (const auto& l : s.lights) shadowing = shadowing || l->shadowing;
    EXPECT_TRUE(skinned);
    EXPECT_TRUE(morphed);
    EXPECT_TRUE(shells);
    EXPECT_TRUE(sphere);
    EXPECT_TRUE(cube);
    EXPECT_EQ(s.mirrors.size(), 1u);
    EXPECT_TRUE(fog);
    EXPECT_TRUE(depthOfField);
    EXPECT_TRUE(shadowing);
    EXPECT_FALSE(s.flares.empty());
    EXPECT_NE(s.FindMaterialByName("Flare"), nullptr);
    EXPECT_NE(s.skyBox, nullptr);
    EXPECT_GE(s.particleSystems.size(), 4u);
    // 247 * 25 = 6175 frames, which is 247 s at the 25 frames a second checked below.
    EXPECT_GE(s.lastFrame, 247u * 25u);
    EXPECT_EQ(s.frameRate, 25u);
}

TEST_F(FilmSceneLoaded, EveryCutsMiddleFrameIsAPicture) {
    std::istringstream in(script_);
    double start = 0, end = 0, offset = 0;
    std::string name;
    particleEngine().setTimeStep(0.04f);
    while (in >> start >> end >> offset >> name) {
        SCOPED_TRACE(name + " at " + std::to_string(start / 1000) + " s");
        Camera* camera = scene_->FindCameraByName(name);
        ASSERT_NE(camera, nullptr);
        // Converts the cut's midpoint from film milliseconds to scene frames. A cut from 21000 to
        // 25000 with offset 21000 gives 2000 + 21000 = 23000 ms, or frame 575.
        const float time = float((start + end) / 2 - start + offset) * 25.0f / 1000.0f;
        scene_->currentCamera = camera;
        device_->BeginScene();
        scene_->SetTime(time);
        scene_->RenderFrame(camera->frustum, true);
        device_->EndScene();
        std::vector<uint8_t> rgba;
        uint32_t w = 0, h = 0;
        ASSERT_EQ(device_->ReadBackBuffer(rgba, w, h), gfx::D3D_OK);
        std::set<uint32_t> colours;
        double brightness = 0;
        for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
            // Keeps the top five bits of red, green and blue, so near shades count as one colour:
            // 200 and 207 both become 25. Slight noise on a flat picture therefore adds few
            // entries to the set.
            colours.insert(uint32_t(rgba[i] >> 3) << 10 | uint32_t(rgba[i + 1] >> 3) << 5 | uint32_t(rgba[i + 2] >> 3));
            brightness += rgba[i] + rgba[i + 1] + rgba[i + 2];
        }
        // The mean over the three colour channels on a 0 to 255 scale, with alpha left out; the
        // limit of 15 is about 6 % of full brightness.
        brightness /= double(w) * h * 3;
        EXPECT_GT(colours.size(), 60u);
        EXPECT_GT(brightness, 15.0);
    }
}

// What is skipped as unseen (objects outside a view, volumes outside it, reflections nobody can
// see) must be exactly what could not reach the picture: each cut's middle frame, and the
// moments the whole film is slowest to draw, come out the same with everything drawn.
TEST_F(FilmSceneLoaded, SkippingTheUnseenChangesNoPixel) {
    // One point of the film on two clocks: filmMs in milliseconds of the film, sceneFrame in the
    // frames that SetTime takes.
    struct Moment {
        double filmMs;
        std::string camera;
        double sceneFrame;
    };
    std::vector<Moment> moments;
    std::istringstream in(script_);
    double start = 0, end = 0, offset = 0;
    std::string name;
    std::vector<std::pair<Moment, double>> cuts;  // each cut's start and end
    while (in >> start >> end >> offset >> name) {
        // Captures the row's variables by reference, so it has to be called while that row is
        // still the current one; the Moment it returns keeps its own copy of the name.
        const auto at = [&](double ms) { return Moment{ms, name, (ms - start + offset) * 25.0 / 1000.0}; };
        moments.push_back(at((start + end) / 2));
        // The start is kept as a Moment so that a slow time can be counted on from it. In a cut
        // starting at 30000 ms on frame 750, 30900 ms gives 22.5 + 750 = frame 772.5. A time
        // exactly on a boundary belongs to the cut that starts there.
        cuts.push_back({at(start), end});
    }
    // The slowest frames of a whole-film benchmark before anything was skipped.
    for (const double slow : {30900.0, 86800.0, 107700.0, 108067.0, 108133.0, 109467.0, 110533.0})
        for (const auto& [cut, cutEnd] : cuts)
            if (slow >= cut.filmMs && slow < cutEnd)
                moments.push_back({slow, cut.camera, (slow - cut.filmMs) * 25.0 / 1000.0 + cut.sceneFrame});

    particleEngine().setTimeStep(0.04f);
    // Draws the scene at whatever time and camera are already set. The read-back uses EXPECT
    // because gtest's ASSERT macros need a function returning void, and this one returns the
    // pixels.
    const auto draw = [&](bool skipUnseen) {
        scene_->skipUnseen = skipUnseen;
        device_->BeginScene();
        scene_->RenderFrame(scene_->currentCamera->frustum, true);
        device_->EndScene();
        std::vector<uint8_t> rgba;
        uint32_t w = 0, h = 0;
        EXPECT_EQ(device_->ReadBackBuffer(rgba, w, h), gfx::D3D_OK);
        return rgba;
    };
    for (const Moment& moment : moments) {
        SCOPED_TRACE(moment.camera + " at " + std::to_string(moment.filmMs / 1000) + " s");
        Camera* camera = scene_->FindCameraByName(moment.camera);
        ASSERT_NE(camera, nullptr);
        scene_->currentCamera = camera;
        // Particle systems move on at every SetTime, so both pictures are of one update.
        scene_->SetTime(float(moment.sceneFrame));
        // Skipping first, so that whatever it leaves undrawn holds another moment's pictures.
        const std::vector<uint8_t> skipping = draw(true);
        const std::vector<uint8_t> everything = draw(false);
        ASSERT_EQ(skipping.size(), everything.size());
        size_t differing = 0;
        // Counts bytes, not pixels, and includes alpha; the sizes were asserted equal first, so
        // one index serves both pictures.
        for (size_t i = 0; i < skipping.size(); ++i) differing += skipping[i] != everything[i];
        EXPECT_EQ(differing, 0u);
    }
    // The scene is shared by the suite, so the flag must not stay off for a test that runs later.
    scene_->skipUnseen = true;
}

}  // namespace
}  // namespace ombrel
