// Arbitrary sequences of particle natives with arbitrary argument cells, on a small group:
// degenerate domains, huge rates, NaN and infinite fields must never read or write outside the
// group or the argument frame.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "particles/particle_engine.h"
#include "particles/particle_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using ombrel::script::cell;
    if (size < 2) return 0;
    ombrel::ParticleEngine& engine = ombrel::particleEngine();
    engine.reset();
    engine.setCurrentGroup(engine.createGroups(1, data[0] % 48));
    engine.setTimeStep(float(data[1]) / 64.0f);
    const ombrel::script::NativeEntry* natives = ombrel::particleNatives();
    size_t at = 2;
    for (int step = 0; step < 64 && at < size; ++step) {
        const int which = data[at++] % ombrel::kParticleNativeCount;
        // The argument count varies too: a native must read nothing past what it was given.
        const int count = at < size ? data[at++] % 14 : 0;
        cell params[1 + 13] = {cell(count * 4)};
        for (int i = 0; i < count; ++i) {
            cell value = 0;
            const size_t take = size - at < 4 ? size - at : 4;
            std::memcpy(&value, data + at, take);
            at += take;
            params[1 + i] = value;
        }
        natives[which].function(nullptr, params);
        if (engine.currentGroupCount() < 0 || engine.currentGroupCount() > 48) __builtin_trap();
    }
    float vertices[48 * 32];
    const int32_t n = engine.currentGroupCount();
    if (engine.copyVertices(0, n, vertices) != n) __builtin_trap();
    return 0;
}
