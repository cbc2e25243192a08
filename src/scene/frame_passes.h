#pragma once
// The named steps of one frame, in the order they run, and where a frame's time goes among
// them. The one table of names serves the pass timers, the benchmark's shares and every tool
// that prints them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace ombrel {

enum class FramePass : uint8_t {
    Update,            // SetTime: objects to the scene time
    Reflections,       // mirrors and cube maps, each a whole view of its own
    SkyAndClear,       // clear and sky box
    Base,              // every surface, lit by the ambient colour and the plain lights
    ShadowVolumes,     // per shadowing light: its volumes into the stencil buffer...
    ShadowedLighting,  // ...and its light added where they do not reach
    Flares,
    Particles,
    PostEffect,        // depth of field
    Count
};

struct FramePassName {
    const char* text;  // for people
    const char* key;   // for JSON
};

inline constexpr FramePassName kFramePassNames[] = {
    {"scene update", "scene_update"},
    {"reflections", "reflections"},
    {"sky and clear", "sky_and_clear"},
    {"base pass", "base_pass"},
    {"shadow volumes", "shadow_volumes"},
    {"shadowed lighting", "shadowed_lighting"},
    {"flares", "flares"},
    {"particles", "particles"},
    {"post effect", "post_effect"},
};
static_assert(std::size(kFramePassNames) == size_t(FramePass::Count));

// Where a frame's time goes, for benchmarks. While a Scene's passTimes is set, SetTime and every
// main-view RenderFrame wait for the device at each pass boundary and add the time since the
// last boundary to its pass, in seconds. Waiting costs the parallelism of the renderer, so the
// frame is slower while measured.
struct PassTimes {
    std::array<double, size_t(FramePass::Count)> seconds{};

    double& operator[](FramePass pass) { return seconds[size_t(pass)]; }
    double Total() const {
        double total = 0.0;
        for (double s : seconds) total += s;
        return total;
    }
};

}  // namespace ombrel
