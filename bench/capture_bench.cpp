// What a captured frame costs after it is drawn: reading the back buffer of the headless device
// back opaque, and writing it into a pipe that another thread drains as ffmpeg would, against a
// memcpy of the same bytes, at 640 × 480 and 1280 × 960.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gfx/device.h"
#include "gfx/headless.h"
#include "ratio_reporter.h"

namespace ombrel::bench {
namespace {

void BM_CaptureReadBackAndPipe(benchmark::State& state) {
    const uint32_t width = uint32_t(state.range(0)), height = uint32_t(state.range(1));
    std::string error;
    std::unique_ptr<gfx::gl::Context> context;
    std::unique_ptr<gfx::Device> device;
    if (!gfx::CreateHeadlessDevice(width, height, context, device, error)) return state.SkipWithError(error.c_str());
    device->Clear(0, nullptr, gfx::D3DCLEAR_TARGET, 0x80204060, 1.0f, 0);

    int fds[2];
    if (pipe(fds) != 0) return state.SkipWithError("no pipe");
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);  // as large as an unprivileged process may ask
    std::thread drain([fd = fds[0]] {
        std::vector<char> sink(1 << 16);
        while (read(fd, sink.data(), sink.size()) > 0) {
        }
    });
    std::vector<uint8_t> rgba;
    uint32_t w = 0, h = 0;
    for (auto _ : state) {
        device->ReadBackBuffer(rgba, w, h);
        for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
        for (size_t done = 0; done < rgba.size();) {
            const ssize_t n = write(fds[1], rgba.data() + done, rgba.size() - done);
            if (n <= 0) break;
            done += size_t(n);
        }
    }
    close(fds[1]);
    drain.join();
    close(fds[0]);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(width) * height * 4);
    device.reset();
    context.reset();
}
BENCHMARK(BM_CaptureReadBackAndPipe)->Args({640, 480})->Args({1280, 960})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CaptureFrameMemcpy(benchmark::State& state) {
    const size_t bytes = size_t(state.range(0)) * size_t(state.range(1)) * 4;
    std::vector<uint8_t> source(bytes, 0x5A), target(bytes);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_CaptureFrameMemcpy)->Args({640, 480})->Args({1280, 960})->Unit(benchmark::kMillisecond)->UseRealTime();

// Measured 26x at 640x480 and 20x at 1280x960 (0.7 and 2.0 ms; the memcpy runs from cache): a
// frame of the film takes about 45 ms to draw, so this is under 2 % of a captured frame.
const bool kRatios = [] {
    AddRatio({"BM_CaptureReadBackAndPipe/640/480/real_time", "BM_CaptureFrameMemcpy/640/480/real_time", 40.0,
              "read-back and pipe of a 640x480 frame / memcpy of it"});
    AddRatio({"BM_CaptureReadBackAndPipe/1280/960/real_time", "BM_CaptureFrameMemcpy/1280/960/real_time", 40.0,
              "read-back and pipe of a 1280x960 frame / memcpy of it"});
    return true;
}();

}  // namespace
}  // namespace ombrel::bench
