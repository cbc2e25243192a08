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
#include "gfx/headless.h"
#include "scene/load/zcb_scene.h"
#include "scene/scene_kit.h"

namespace ombrel::bench {
namespace {

constexpr double kFrameBudget = 1.0 / 30.0;

void BM_FilmShapedFrame640x480(benchmark::State& state) {
    const bool perPass = state.range(0) != 0;
    std::string error;
    std::unique_ptr<gfx::gl::Context> context;
    std::unique_ptr<gfx::Device> device;
    if (!gfx::CreateHeadlessDevice(640, 480, context, device, error)) return state.SkipWithError(error.c_str());
    int triangles = 0;
    {
        const std::vector<uint8_t> bytes = test::FilmShapedScene(triangles).Bytes();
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
        const double total = times.Total();
        for (size_t i = 0; i < size_t(FramePass::Count); ++i)
            state.counters[kFramePassNames[i].key] = total > 0 ? times.seconds[i] / total : 0.0;
        state.counters["measured_ms"] = total / frames * 1000.0;
    }
    device.reset();
    context.reset();
}
// 0: the frame as the film runs it; 1: waiting at every pass to tell where the time goes.
BENCHMARK(BM_FilmShapedFrame640x480)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace ombrel::bench
