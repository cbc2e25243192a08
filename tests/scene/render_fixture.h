#pragma once
// Drawing tests' fixture: small scenes written through the ZCB writer, loaded and drawn headless
// exactly as the film draws them, and the picture read back to check against the geometry.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gfx/d3dx/png_file.h"
#include "gfx/device.h"
#include "gfx/device_fixture.h"
#include "gfx/headless.h"
#include "scene/load/zcb_scene.h"
#include "scene/scene_kit.h"

namespace ombrel::test {

using gfx::test::Near;
using gfx::test::Rgba;

// The clear colour of every frame: opaque dark blue.
inline constexpr Rgba kClear{0, 0, 128, 255};

inline int Byte(float value) { return int(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f); }
inline Rgba Grey(float value) { return {Byte(value), Byte(value), Byte(value), 255}; }

class RenderTest : public ::testing::Test {
protected:
    void Open(uint32_t w, uint32_t h) {
        std::string error;
        ASSERT_TRUE(gfx::CreateHeadlessDevice(w, h, context, device, error)) << error;
        width = w;
        height = h;
    }
    void SetUp() override { Open(128, 96); }
    void TearDown() override {
        scene.reset();
        device.reset();
        context.reset();
    }
    // A second size needs a device of its own.
    void Reopen(uint32_t w, uint32_t h) {
        TearDown();
        Open(w, h);
    }

    void Load(const SceneKit& kit) {
        scene = std::make_unique<ZcbScene>(device.get());
        const std::vector<uint8_t> bytes = kit.Bytes();
        ASSERT_TRUE(scene->parse(bytes.data(), bytes.size(), "", nullptr)) << scene->lastError;
    }

    // One frame as the film draws it, read back.
    void Draw(float time, const std::string& cameraName = "", bool cullCounterClockwise = true) {
        camera = cameraName.empty() ? scene->cameras.front().get() : scene->FindCameraByName(cameraName);
        ASSERT_NE(camera, nullptr);
        scene->currentCamera = camera;
        device->BeginScene();
        scene->SetTime(time);
        scene->RenderFrame(camera->frustum, cullCounterClockwise);
        device->EndScene();
        uint32_t w = 0, h = 0;
        ASSERT_EQ(device->ReadBackBuffer(pixels, w, h), gfx::D3D_OK);
        // OMBREL_TEST_PICTURES=DIR keeps every frame as a picture, to look at.
        if (const char* folder = std::getenv("OMBREL_TEST_PICTURES")) {
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            const std::string path = std::string(folder) + "/" + info->name() + "-" + std::to_string(frameNumber++) + ".png";
            std::string error;
            EXPECT_TRUE(gfx::d3dx::WritePng(path, pixels.data(), w, h, error)) << error;
        }
    }

    Rgba At(int x, int y) const {
        x = std::clamp(x, 0, int(width) - 1);
        y = std::clamp(y, 0, int(height) - 1);
        const uint8_t* p = pixels.data() + (size_t(y) * width + size_t(x)) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    // The pixel a world point lands on through the current camera.
    std::pair<int, int> PixelOf(const Vector3& world) const {
        const Vector4 clip = Vec3Transform(world, camera->viewMatrix * camera->projectionMatrix);
        return {int((clip.x / clip.w + 1.0f) * 0.5f * float(width)),
                int((1.0f - clip.y / clip.w) * 0.5f * float(height))};
    }
    Rgba AtWorld(const Vector3& world) const {
        const auto [x, y] = PixelOf(world);
        return At(x, y);
    }
    int CountPixels(const Rgba& colour, int tolerance = 2) const {
        int count = 0;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                if (Near(At(int(x), int(y)), colour, tolerance)) ++count;
        return count;
    }

    std::unique_ptr<gfx::gl::Context> context;
    std::unique_ptr<gfx::Device> device;
    std::unique_ptr<ZcbScene> scene;
    Camera* camera = nullptr;
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;
    int frameNumber = 0;
};

// Lit by the white ambient light alone, flat materials show their own colour.
inline SceneKit FlatScene() {
    SceneKit kit;
    kit.main.ambientColor[0] = kit.main.ambientColor[1] = kit.main.ambientColor[2] = 1.0f;
    return kit;
}

}  // namespace ombrel::test
