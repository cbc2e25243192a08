// The film's slowest moments (as a whole-film benchmark finds them), drawn headless at
// 640 × 480 exactly as the film draws them, each against the least any picture of that moment
// can cost: every object the camera can see drawn once, in one pass without light or texture
// (the blur-amount program, which writes only alpha). `ratio_to_single_pass` is the frame's
// time over that pass's. The second argument draws everything everywhere, as the scene did
// before it learnt to skip what cannot reach a picture.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "film.h"
#include "gfx/device.h"
#include "gfx/headless.h"
#include "particles/particle_engine.h"
#include "scene/load/zcb_scene.h"

namespace ombrel::bench {
namespace {

struct Moment {
    const char* what;
    double filmMs;
};
// Barn with the churn's cube map, the storm's wide shot, the barn door, the cat's close-up.
constexpr Moment kSlowest[] = {{"barn", 23700}, {"storm wide", 86800}, {"door", 109467}, {"close-up", 148400}};

// The cut showing `filmMs` and the scene frame it shows then.
bool FindShot(const std::string& script, double filmMs, std::string& camera, float& sceneFrame) {
    std::istringstream in(script);
    double start = 0, end = 0, offset = 0;
    std::string name;
    while (in >> start >> end >> offset >> name) {
        if (filmMs < start || filmMs >= end) continue;
        camera = name;
        sceneFrame = float((filmMs - start + offset) * 25.0 / 1000.0);
        return true;
    }
    return false;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_FilmSlowestFrame640x480(benchmark::State& state) {
    const Moment& moment = kSlowest[state.range(0)];
    const bool drawEverything = state.range(1) != 0;
    std::string error;
    std::unique_ptr<gfx::gl::Context> context;
    std::unique_ptr<gfx::Device> device;
    if (!gfx::CreateHeadlessDevice(640, 480, context, device, error)) return state.SkipWithError(error.c_str());
    {
        std::string script;
        const std::vector<uint8_t> bytes = film::BuildFilm(script).Write().bytes();
        ZcbScene scene(device.get());
        if (!scene.parse(bytes.data(), bytes.size(), "", nullptr)) return state.SkipWithError(scene.lastError.c_str());
        std::string cameraName;
        float sceneFrame = 0;
        if (!FindShot(script, moment.filmMs, cameraName, sceneFrame)) return state.SkipWithError("no cut at that moment");
        Camera* camera = scene.FindCameraByName(cameraName);
        if (!camera) return state.SkipWithError("the cut's camera is missing");
        scene.currentCamera = camera;
        scene.skipUnseen = !drawEverything;
        particleEngine().setTimeStep(0.04f);
        scene.SetTime(sceneFrame);

        const auto draw = [&](auto&& what) {
            const auto begun = std::chrono::steady_clock::now();
            device->BeginScene();
            what();
            device->EndScene();
            device->WaitForIdle();
            return Seconds(std::chrono::steady_clock::now() - begun);
        };
        const auto frame = [&] { scene.RenderFrame(camera->frustum, true); };
        const auto singlePass = [&] {
            device->Clear(0, nullptr, gfx::D3DCLEAR_TARGET | gfx::D3DCLEAR_ZBUFFER | gfx::D3DCLEAR_STENCIL, 0, 1.0f, 0);
            device->SetTransform(gfx::D3DTS_VIEW, &camera->viewMatrix);
            device->SetTransform(gfx::D3DTS_PROJECTION, &camera->projectionMatrix);
            RenderPass pass;
            pass.state = DrawStateId::BlurAmount;
            pass.focusStart = camera->nearEnvRange;
            pass.focusRange = camera->farEnvRange - camera->nearEnvRange;
            scene.DrawObjects(Frustum::FromViewProjection(camera->viewMatrix, camera->projectionMatrix), pass);
            scene.ResetDrawMarks();
        };
        // Once each before measuring, so that the device's programs exist.
        draw(frame);
        draw(singlePass);
        double frameSeconds = 0, passSeconds = 0;
        for (auto _ : state) {
            frameSeconds += draw(frame);
            state.PauseTiming();
            passSeconds += draw(singlePass);
            state.ResumeTiming();
        }
        state.SetLabel(std::string(moment.what) + (drawEverything ? ", everything drawn" : ""));
        state.counters["ratio_to_single_pass"] = passSeconds > 0 ? frameSeconds / passSeconds : 0.0;
        state.counters["single_pass_ms"] = passSeconds / double(state.iterations()) * 1000.0;
    }
    device.reset();
    context.reset();
}
BENCHMARK(BM_FilmSlowestFrame640x480)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace ombrel::bench
