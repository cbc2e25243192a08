// The particle engine per frame: a 100 000-particle fountain, pMove against memcpy of the same
// bytes, and the quadratic pairwise actions at 2 000 particles.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "particles/particle_engine.h"
#include "ratio_reporter.h"

namespace ombrel::bench {
namespace {

// A private engine per benchmark: the program's shared one is left to the program.
std::unique_ptr<ParticleEngine> FilledEngine(int32_t capacity, float ageSpan) {
    auto e = std::make_unique<ParticleEngine>();
    e->setCurrentGroup(e->createGroups(1, capacity));
    e->setTimeStep(1.0f);
    e->pVelocityD(PDCone, 0, 0, 0, 0, 10, 0, 2, 0, 0);
    e->pSource(float(capacity), Domain(PDDisc, 0, 1, 0, 0, 1, 0, 1, 0));
    ParticleGroup& g = *e->state().currentGroup;
    // Ages spread evenly, so that kill-old removes a steady trickle each frame.
    for (int32_t i = 0; i < g.count; ++i) g.particles[i].age = ageSpan * float(i) / float(g.count);
    return e;
}

constexpr int32_t kFountain = 100000;
constexpr float kLifetime = 2.0f;
constexpr float kFrameStep = 0.02f;

void BM_ParticleFountainFrame100k(benchmark::State& state) {
    auto e = FilledEngine(kFountain, kLifetime);
    e->setTimeStep(kFrameStep);
    const Domain emitter(PDDisc, 0, 1, 0, 0, 1, 0, 1, 0);
    const Domain floor(PDPlane, 0, 0, 0, 0, 1, 0);
    int64_t particles = 0;
    for (auto _ : state) {
        e->pSource(float(kFountain) / kLifetime, emitter);  // replaces what kill-old removes
        e->pGravity({0, -9.81f, 0});
        e->pDamping({0.99f, 0.99f, 0.99f});
        e->pBounce(0.1f, 0.6f, 0.05f, floor);
        e->pMove();
        e->pKillOld(kLifetime);
        particles += e->currentGroupCount();
    }
    state.SetItemsProcessed(particles);
    state.counters["live"] = double(e->currentGroupCount());
}
BENCHMARK(BM_ParticleFountainFrame100k)->Unit(benchmark::kMicrosecond);

constexpr int32_t kMoveCount = 1000000;

void BM_ParticleMove1M(benchmark::State& state) {
    auto e = FilledEngine(kMoveCount, 0.0f);
    e->setTimeStep(1e-6f);
    for (auto _ : state) {
        e->pMove();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kMoveCount);
    state.SetBytesProcessed(int64_t(state.iterations()) * kMoveCount * int64_t(sizeof(Particle)));
}
BENCHMARK(BM_ParticleMove1M)->Unit(benchmark::kMillisecond);

void BM_MemcpyParticles1M(benchmark::State& state) {
    const size_t bytes = size_t(kMoveCount) * sizeof(Particle);
    std::vector<float> from(bytes / sizeof(float), 1.0f), to(bytes / sizeof(float), 0.0f);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kMoveCount * int64_t(sizeof(Particle)));
}
BENCHMARK(BM_MemcpyParticles1M)->Unit(benchmark::kMillisecond);

// The pairwise actions visit n (n - 1) / 2 pairs in their fixed order; 2 000 particles is
// about two million pairs per call.
void BM_ParticlePairwise2000(benchmark::State& state) {
    auto e = FilledEngine(2000, 1.0f);
    e->setTimeStep(1e-6f);  // keeps the cloud from collapsing or blowing up over many calls
    const bool gravitate = state.range(0) == 0;
    for (auto _ : state) {
        if (gravitate) {
            e->pGravitate();
        } else {
            e->pMatchVelocity();
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2000 * 1999 / 2);
    state.SetLabel(gravitate ? "pGravitate, pairs/s" : "pMatchVelocity, pairs/s");
}
BENCHMARK(BM_ParticlePairwise2000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

const bool kRatios = [] {
    AddRatio({"BM_ParticleMove1M", "BM_MemcpyParticles1M", 2.0, "pMove / memcpy (1 000 000 particles)"});
    return true;
}();

}  // namespace
}  // namespace ombrel::bench
