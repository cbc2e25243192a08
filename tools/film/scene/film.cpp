/*
 * Passes one scene builder through the set pieces and cameras in turn, then adds a track that
 * shows the churn only around its own shots.
 */
#include "film.h"

#include <algorithm>

namespace ombrel::film {

// The edges must differ, since their gap is the divisor; x outside them clamps to 0 or 1.
float Smoothstep(float a, float b, float x) {
    const float t = std::min(1.0f, std::max(0.0f, (x - a) / (b - a)));
    return t * t * (3 - 2 * t);
}

float Lerp(float a, float b, float t) { return a + (b - a) * t; }

Quaternion Heading(float heading) { return AxisAngle({0, 1, 0}, heading); }

SceneBuilder BuildFilm(std::string& script) {
    SceneBuilder scene;
    scene.main.ambientColor[0] = 0.16f;
    scene.main.ambientColor[1] = 0.15f;
    scene.main.ambientColor[2] = 0.2f;
    BuildSky(scene);
    BuildYard(scene);
    BuildBuildings(scene);
    BuildWindmill(scene);
    BuildPond(scene);
    BuildUmbrella(scene);
    BuildCat(scene);
    BuildLights(scene);
    BuildWeather(scene);
    script = BuildCameras(scene);

    const std::vector<std::pair<float, float>> shots = ChurnShots();
    // The churn is found by name, so it must already be in the scene.
    scene.FloatTrack("VISTRACK", scene.FindObjectId("Churn"), 1, [&shots](float f) {
        const float s = f / kFrameRate;
        // A shot from 10 to 12 s gives 1 from 9.8 to 12.2 s.
        for (const auto& [start, end] : shots)
            if (s >= start - 0.2f && s <= end + 0.2f) return 1.0f;
        return 0.0f;
    });
    return scene;
}

}  // namespace ombrel::film
