// One frame's scene update: 1 000 objects with transform and visibility tracks, in chains of
// four so that parents are reached both from the list and through their children.

#include <benchmark/benchmark.h>

#include <memory>

#include "scene/scene.h"

namespace ombrel::bench {
namespace {

constexpr int kObjects = 1000;
constexpr int kChain = 4;
constexpr int32_t kFrames = 3000;
constexpr int32_t kSamples = 1000;

std::unique_ptr<Scene> AnimatedScene() {
    auto scene = std::make_unique<Scene>(nullptr);
    scene->lastFrame = kFrames;
    for (int i = 0; i < kObjects; ++i) {
        auto o = std::make_unique<DummyObject>();
        o->transformTrack = std::make_unique<TransformTrack>(0.0f, float(kFrames), kSamples);
        o->visibilityTrack = std::make_unique<FloatTrack>(0.0f, float(kFrames), kSamples);
        for (int s = 0; s < kSamples; ++s) {
            TransformSample sample;
            sample.position = {float(s), float(i), 0.0f};
            sample.rotation = QuaternionRotationAxis({0, 1, 0}, 0.01f * float(s + i));
            const float t = float(s * o->transformTrack->step());
            o->transformTrack->SetSample(t, sample);
            o->visibilityTrack->SetSample(t, float(s % 2));
        }
        if (i % kChain != 0) o->parent = scene->renderables.back().get();
        scene->renderables.push_back(std::move(o));
    }
    return scene;
}

void BM_SceneSetTime1000Animated(benchmark::State& state) {
    auto scene = AnimatedScene();
    float time = 0.0f;
    for (auto _ : state) {
        time += 0.37f;  // never a whole sample, so every track interpolates
        scene->SetTime(time);
        benchmark::DoNotOptimize(scene->renderables.back()->worldMatrix);
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_SceneSetTime1000Animated);

}  // namespace
}  // namespace ombrel::bench
