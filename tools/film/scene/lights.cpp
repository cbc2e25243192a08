// The lights: the setting sun (casting long shadows until the lamp comes on), the lamp over the
// barn door (on at dusk, casting the shadows of the fence, the umbrella and the cat), the sky's
// cold fill, the two house windows, and the lightning. Lights add a third of their colour as ambient
// whatever their intensity, so their file multipliers stay small and tracks do the rest.
#include <cmath>

#include "film.h"

namespace ombrel::film {

namespace {

constexpr float kFlashes[] = {87.3f, 99.2f, 100.9f, 103.2f, 108.3f, 116.2f, 121.2f, 127.6f, 133.4f, 144.8f, 151.0f};

float Flash(float s) {
    float f = 0.0f;
    for (float at : kFlashes) {
        const float d = s - at;
        if (d < 0.0f || d > 0.6f) continue;
        // A bright strike, a dip, a second flicker.
        f = std::max(f, std::exp(-d * 14.0f) + 0.6f * std::exp(-std::fabs(d - 0.22f) * 30.0f));
    }
    return f;
}

int FlashIndex(float s) {
    for (int i = 0; i < int(std::size(kFlashes)); ++i)
        if (s >= kFlashes[i] - 0.1f && s <= kFlashes[i] + 0.7f) return i;
    return -1;
}

}  // namespace

void BuildLights(SceneBuilder& scene) {
    {
        SurfaceLook flare;
        flare.diffuse = {1, 1, 1};
        flare.texture = scene.AddTexture("flare.raw", GlowTexture(64, 22.0f));
        flare.blendMode = BlendMode::Add;
        scene.AddMaterial("Flare", flare);
    }

    // One light casts the stencil shadows all film long, since each shadowing light costs a
    // whole extra pass: until the lamp comes on it is the low sun in the west-south-west, then
    // it is the lamp over the barn door. From then on a plain light carries the last of the sun.
    const Vector3 sunAt{-5200, 700, -1800};
    const Vector3 lampAt = place::kLamp + Vector3{0, -6, -8};
    const Vector3 sunColor{1.0f, 0.6f, 0.34f}, lampColor{1.0f, 0.72f, 0.38f};
    const auto sunIntensity = [](float s) { return 1.25f * (1.0f - Smoothstep(34.0f, 64.0f, s)); };
    const int32_t lamp = scene.AddLight("Lamp", sunAt, sunColor, 0.3f, true, 30000, true).object.id;
    scene.TransformTrack(lamp, 25, [sunAt, lampAt](float f) {
        TransformSample t;
        t.position = f / kFrameRate >= story::kLampOn ? lampAt : sunAt;
        return t;
    });
    scene.ColorTrack(lamp, 25, [sunColor, lampColor](float f) { return f / kFrameRate >= story::kLampOn ? lampColor : sunColor; });
    scene.FloatTrack("Intensity", lamp, 2, [sunIntensity](float f) {
        const float s = f / kFrameRate;
        if (s < story::kLampOn) return sunIntensity(s);
        // It comes on with a flicker, and wavers a little in the storm.
        const float on = Smoothstep(story::kLampOn, story::kLampOn + 0.3f, s) *
                         (s < story::kLampOn + 0.6f ? 0.6f + 0.4f * std::fabs(std::sin(s * 40.0f)) : 1.0f);
        return on * (1.5f - 0.25f * Storminess(s) * (0.5f + 0.5f * std::sin(s * 13.0f)));
    });
    const int32_t sunset = scene.AddLight("Sunset", sunAt, sunColor, 0.1f, false, 30000, false).object.id;
    scene.FloatTrack("Intensity", sunset, 10, [sunIntensity](float f) {
        const float s = f / kFrameRate;
        return s < story::kLampOn ? 0.0f : sunIntensity(s);
    });

    const int32_t fill = scene.AddLight("SkyFill", {1800, 2600, -1500}, {0.42f, 0.5f, 0.8f}, 0.5f, false, 30000, false)
                             .object.id;
    scene.FloatTrack("Intensity", fill, 10, [](float f) {
        const float s = f / kFrameRate;
        return 0.55f - 0.25f * Storminess(s) + 0.15f * Smoothstep(story::kStars - 10, story::kStars, s);
    });

    // The windows' lights sit out of sight under the ground until the house lights up.
    const float front = place::kHouse.z - 111.0f;
    for (int w = 0; w < 2; ++w) {
        const Vector3 at{place::kHouse.x + (w == 0 ? -95.0f : 65.0f), 100, front - 14};
        const int32_t id = scene.AddLight(w == 0 ? "WindowLeft" : "WindowRight", at, {1.0f, 0.7f, 0.35f}, 0.15f, false,
                                          700, true)
                               .object.id;
        scene.TransformTrack(id, 25, [at](float f) {
            TransformSample t;
            t.position = f / kFrameRate >= story::kLampOn ? at : Vector3{at.x, -20000, at.z};
            return t;
        });
        scene.FloatTrack("Intensity", id, 25, [](float f) { return f / kFrameRate >= story::kLampOn ? 0.9f : 0.0f; });
    }

    // The lightning strikes in the distance at different places; between strikes it waits
    // below the ground, where no camera sees its flare.
    const int32_t lightning =
        scene.AddLight("Lightning", {0, -20000, 0}, {0.75f, 0.82f, 1.0f}, 0.01f, false, 60000, true).object.id;
    scene.TransformTrack(lightning, 1, [](float f) {
        const float s = f / kFrameRate;
        TransformSample t;
        const int i = FlashIndex(s);
        if (i < 0) {
            t.position = {0, -20000, 0};
        } else {
            const float bearing = -0.9f + 1.7f * Hash01(uint32_t(i), 71);
            t.position = {2600 * std::sin(bearing), 900 + 500 * Hash01(uint32_t(i), 72), 2600 * std::cos(bearing) + 300};
        }
        return t;
    });
    scene.FloatTrack("Intensity", lightning, 1, [](float f) { return 3.2f * Flash(f / kFrameRate); });
    // The strikes are seen in the north, but their light must fall on the fronts the cameras
    // look at: a second light flashes with them high over the yard's south side.
    const int32_t glow = scene.AddLight("LightningGlow", {300, 2600, -2400}, {0.75f, 0.82f, 1.0f}, 0.01f, false, 60000, false)
                             .object.id;
    scene.FloatTrack("Intensity", glow, 1, [](float f) { return 2.2f * Flash(f / kFrameRate); });
}

}  // namespace ombrel::film
