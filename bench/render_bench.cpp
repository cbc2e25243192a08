// One frame of a scene shaped like the film's, drawn headless at 640 × 480 on the software
// renderer a viewer without a graphics card has: about 100 000 triangles in 150 meshes, two
// shadowing lights over 20 casters, a mirror, a cube-mapped ball, depth of field and four
// particle systems of 2 000 particles. Reported per frame against the 33.3 ms a 30 fps film
// allows, and pass by pass as shares of a frame.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "gfx/device.h"
#include "gfx/gl/context.h"
#include "scene/load/zcb_scene.h"
#include "scene/scene_kit.h"

namespace ombrel::bench {
namespace {

constexpr double kFrameBudget = 1.0 / 30.0;

test::SceneKit FilmShapedScene(int& triangles) {
    test::SceneKit kit;
    kit.main.lastFrame = 1000;
    kit.main.ambientColor[0] = kit.main.ambientColor[1] = kit.main.ambientColor[2] = 0.15f;
    const uint32_t ground = kit.LitMaterial("Ground", {0.4f, 0.5f, 0.3f}, {1, 1, 1}).id;
    const uint32_t stone = kit.LitMaterial("Stone", {0.6f, 0.55f, 0.5f}, {1, 1, 1}).id;
    const uint32_t paint = kit.LitMaterial("Paint", {0.7f, 0.2f, 0.1f}, {1, 1, 1}).id;
    zcb::MaterialRecord& chrome = kit.LitMaterial("Chrome", {0.3f, 0.3f, 0.3f}, {1, 1, 1});
    chrome.reflection = 0.3f;
    const uint32_t chromeId = chrome.id;
    kit.FlatMaterial("Flare", {1, 1, 1});
    kit.FlatMaterial("Spark", {1, 0.8f, 0.4f}).blendMode = 1;

    const auto count = [&](const zcb::MeshRecord& m) { triangles += int(m.groups[0].triangles.size()); };
    count(kit.Ground("Ground", {0, 0, 0}, 400.0f, ground, 40));
    for (int i = 0; i < 20; ++i)  // shadow casters
        count(kit.Sphere("Caster" + std::to_string(i), {float(i % 5) * 60 - 120, 20, float(i / 5) * 60 - 60}, 12.0f,
                         stone, 16, 24, true));
    for (int i = 0; i < 100; ++i)  // fences, crates, posts
        count(kit.Box("Box" + std::to_string(i), {float(i % 10) * 40 - 180, 5, float(i / 10) * 40 + 100},
                      {4, 5, 4}, paint));
    for (int i = 0; i < 28; ++i)  // the dense set pieces
        count(kit.Sphere("Piece" + std::to_string(i), {float(i % 7) * 50 - 150, 30, float(i / 7) * 50 - 300}, 15.0f,
                         paint, 40, 48));
    count(kit.Sphere("Churn", {0, 25, -120}, 15.0f, chromeId, 24, 32));
    kit.Mirror("Pond", {0, 1, 40}, 60.0f, 40.0f, {0.7071068f, 0, 0, 0.7071068f});

    kit.PointLight("Sun", {-300, 400, -200}, {0.8f, 0.7f, 0.6f}, true, 5000.0f);
    kit.PointLight("Lamp", {50, 80, 0}, {0.6f, 0.5f, 0.3f}, true, 5000.0f, "Flare");
    kit.PointLight("Fill", {200, 300, 300}, {0.2f, 0.2f, 0.3f}, false, 5000.0f);
    kit.PointLight("Window", {-80, 40, 60}, {0.3f, 0.25f, 0.1f}, false, 5000.0f, "Flare");
    for (int i = 0; i < 4; ++i)
        kit.Particles("Sparks" + std::to_string(i), {float(i) * 60 - 90, 40, 0}, "Spark", 2000, 0, 1000,
                      "public shader(x, y, z, t)\n{\n    pColor(1000, 700, 300, 800)\n    pSize(600)\n"
                      "    pVelocityD(PDSphere, 0, 0, 0, 20000)\n"
                      "    pSource(200000000, PDSphere, x, y, z, 8000)\n    pMove()\n}\n");
    zcb::CameraRecord& camera = kit.Camera("Camera", {0, 120, -380}, {0, 20, 0});
    camera.depthOfField = 1;
    camera.nearEnvRange = 300.0f;
    camera.farEnvRange = 900.0f;
    return kit;
}

void BM_FilmShapedFrame640x480(benchmark::State& state) {
    const bool perPass = state.range(0) != 0;
    std::string error;
    std::unique_ptr<gfx::gl::Context> context = gfx::gl::Context::CreateHeadless(error);
    if (!context) return state.SkipWithError(error.c_str());
    gfx::D3DPRESENT_PARAMETERS parameters;
    parameters.BackBufferWidth = 640;
    parameters.BackBufferHeight = 480;
    parameters.EnableAutoDepthStencil = true;
    parameters.AutoDepthStencilFormat = gfx::D3DFMT_D24S8;
    std::unique_ptr<gfx::Device> device;
    if (gfx::Device::Create(*context, parameters, device) != gfx::D3D_OK)
        return state.SkipWithError("no device");
    int triangles = 0;
    {
        const std::vector<uint8_t> bytes = FilmShapedScene(triangles).Bytes();
        ZcbScene scene(device.get());
        if (!scene.parse(bytes.data(), bytes.size(), "", nullptr)) return state.SkipWithError(scene.lastError.c_str());
        Camera* camera = scene.cameras.front().get();
        scene.currentCamera = camera;
        PassTimes times;
        if (perPass) scene.passTimes = &times;

        float time = 0.0f;
        for (auto _ : state) {
            device->BeginScene();
            scene.SetTime(time);
            scene.RenderFrame(camera->frustum, true);
            device->EndScene();
            device->Present();
            device->WaitForIdle();
            time += 1.0f;
        }
        const double frames = double(state.iterations());
        state.counters["triangles"] = triangles;
        if (!perPass) {
            state.counters["budget_ratio"] =
                benchmark::Counter(kFrameBudget, benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
            return;
        }
        double total = times.update + times.reflections + times.skyAndClear + times.base + times.flares +
                       times.particles + times.postEffect;
        for (size_t i = 0; i < PassTimes::kMaxShadowingLights; ++i) total += times.volumes[i] + times.lit[i];
        const auto share = [&](const char* name, double seconds) { state.counters[name] = seconds / total; };
        share("update", times.update);
        share("reflections", times.reflections);
        share("sky+clear", times.skyAndClear);
        share("base", times.base);
        share("sun_volumes", times.volumes[0]);
        share("sun_lit", times.lit[0]);
        share("lamp_volumes", times.volumes[1]);
        share("lamp_lit", times.lit[1]);
        share("flares", times.flares);
        share("particles", times.particles);
        share("post", times.postEffect);
        state.counters["measured_ms"] = total / frames * 1000.0;
    }
    device.reset();
    context.reset();
}
// 0: the frame as the film runs it; 1: waiting at every pass to tell where the time goes.
BENCHMARK(BM_FilmShapedFrame640x480)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace ombrel::bench
