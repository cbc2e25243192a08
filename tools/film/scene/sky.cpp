// The sky at dusk all round (the sky box, drawn unlit from its texture), and the storm's low
// cloud: a dome inside the sky that the storm cameras' fog turns to cloud colour, shown only
// while the storm lasts.
#include "film.h"

namespace ombrel::film {

void BuildSky(SceneBuilder& scene) {
    SurfaceLook sky;
    sky.diffuse = {1, 1, 1};
    sky.texture = scene.AddTexture("sky.raw", SkyTexture(41));
    const uint32_t skyMaterial = scene.AddMaterial("Sky", sky);
    scene.AddSkyBox(FlipFaces(Ellipsoid({1000, 1000, 1000}, 16, 32)), skyMaterial);

    SurfaceLook cloud;
    cloud.diffuse = {0.12f, 0.13f, 0.16f};
    cloud.ambient = {0.3f, 0.32f, 0.36f};
    const uint32_t cloudMaterial = scene.AddMaterial("StormCloud", cloud);
    const int32_t dome =
        scene.AddMesh("StormCloud", {{FlipFaces(Ellipsoid({5000, 2500, 5000}, 8, 16)), cloudMaterial}}, false).object.id;
    scene.FloatTrack("VISTRACK", dome, 25, [](float frame) {
        const float s = frame / float(kFrameRate);
        return s > story::kThunder - 1.0f && s < story::kStormEnds + 6.0f ? 1.0f : 0.0f;
    });
}

float Storminess(float s) {
    return Smoothstep(story::kThunder - 4.0f, story::kStorm, s) * (1.0f - Smoothstep(story::kStormEnds, story::kRainStops, s));
}

float Windiness(float s) {
    return 0.15f + 0.85f * Smoothstep(story::kWind - 1.0f, story::kWind + 5.0f, s) *
                       (1.0f - Smoothstep(story::kStormEnds, story::kRainStops + 2.0f, s));
}

}  // namespace ombrel::film
