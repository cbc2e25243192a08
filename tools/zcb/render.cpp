// zcb render: one frame of the loaded scene, drawn as the film draws it, as a PNG picture.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "gfx/d3dx/png_file.h"
#include "gfx/device.h"
#include "particles/particle_engine.h"
#include "scene/load/zcb_scene.h"
#include "verbs.h"

namespace ombrel::zcb_tool {

// One frame as the film draws it: the camera made current, SetTime, RenderFrame, between the
// device's BeginScene and EndScene; then the back buffer goes to the picture.
int Render(ZcbScene& scene, gfx::Device& device, float time, const RenderOptions& options) {
    Camera* camera = nullptr;
    if (options.camera.empty()) {
        if (scene.cameras.empty()) {
            std::fprintf(stderr, "zcb: the scene has no camera to render through\n");
            return 1;
        }
        camera = scene.cameras.front().get();
    } else {
        camera = scene.FindCameraByName(options.camera);
        if (!camera) {
            std::string names;
            for (const auto& c : scene.cameras) names += (names.empty() ? "" : ", ") + c->name;
            std::fprintf(stderr, "zcb: no camera named \"%s\" (the scene has: %s)\n", options.camera.c_str(),
                         names.empty() ? "none" : names.c_str());
            return 1;
        }
    }
    scene.currentCamera = camera;
    const float frameRate = float(scene.frameRate ? scene.frameRate : 25);
    if (options.runUp > 0.0f) {
        // The film steps its particles once per drawn frame; a frame per scene frame here.
        particleEngine().setTimeStep(1.0f / frameRate);
        for (float t = time - options.runUp * frameRate; t < time; t += 1.0f)
            for (auto& node : scene.particleSystems) node->setTime(scene.WrapTime(t));
    }
    device.BeginScene();
    scene.SetTime(time);
    scene.RenderFrame(camera->frustum, true);
    device.EndScene();

    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
    if (device.ReadBackBuffer(rgba, width, height) != gfx::D3D_OK) {
        std::fprintf(stderr, "zcb: cannot read the frame back\n");
        return 1;
    }
    // The screen shows the frame opaque; its alpha channel holds what the passes left there
    // (the blur amounts of the depth-of-field effect), which a picture viewer would show.
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    std::string error;
    if (!gfx::d3dx::WritePng(options.out, rgba.data(), width, height, error)) {
        std::fprintf(stderr, "zcb: %s\n", error.c_str());
        return 1;
    }
    if (options.repeat > 0) {
        const auto start = std::chrono::steady_clock::now();
        for (int k = 1; k <= options.repeat; ++k) {
            device.BeginScene();
            scene.SetTime(time + float(k));
            scene.RenderFrame(camera->frustum, true);
            device.EndScene();
            device.WaitForIdle();
        }
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        std::printf("%.1f ms a frame\n", took.count() / options.repeat);
        // Once more, measured pass by pass (waiting at each boundary makes it a little slower).
        PassTimes passes;
        scene.passTimes = &passes;
        device.BeginScene();
        scene.SetTime(time + float(options.repeat) + 1.0f);
        scene.RenderFrame(camera->frustum, true);
        device.EndScene();
        device.WaitForIdle();
        scene.passTimes = nullptr;
        std::printf("passes (ms):");
        for (size_t i = 0; i < size_t(FramePass::Count); ++i)
            std::printf("%s %s %.1f", i ? "," : "", kFramePassNames[i].text, passes.seconds[i] * 1e3);
        std::printf("\n");
    }
    return 0;
}

}  // namespace ombrel::zcb_tool
