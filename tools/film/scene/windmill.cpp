// The windmill on the hill behind the farm: a tapering tower with a cap, and four sails on a hub
// that turns slowly at dusk and fast in the storm. The sails hang from the hub (a parent chain),
// so only the hub carries a track.
#include <cmath>

#include "film.h"

namespace ombrel::film {

namespace {

// The hub's angle in radians: the integral of a speed that follows the wind.
float SailAngle(float seconds) {
    float angle = 0.0f;
    const float dt = 0.05f;
    for (float s = 0.0f; s < seconds; s += dt) angle += dt * (0.25f + 2.4f * (Windiness(s) - 0.15f));
    return angle;
}

}  // namespace

void BuildWindmill(SceneBuilder& scene) {
    SurfaceLook tower;
    tower.texture = scene.AddTexture("millboards.raw", PlanksTexture(91, {0.78f, 0.74f, 0.66f}, 0.5f));
    const uint32_t towerMaterial = scene.AddMaterial("MillBoards", tower);
    SurfaceLook cap;
    cap.texture = scene.AddTexture("millcap.raw", PlanksTexture(92, {0.25f, 0.22f, 0.2f}, 0.2f));
    const uint32_t capMaterial = scene.AddMaterial("MillCap", cap);
    SurfaceLook sail;
    sail.texture = scene.AddTexture("sailwood.raw", WoodTexture(93));
    sail.diffuse = {0.95f, 0.9f, 0.8f};
    const uint32_t sailMaterial = scene.AddMaterial("SailWood", sail);

    const float height = place::kHub.y - 20.0f;
    Shape body = Lathe({{75, 0}, {66, height * 0.5f}, {42, height}}, 8, 4, {});
    Shape roof = Transformed(Lathe({{48, 0}, {40, 22}, {0, 60}}, 8, 2), {0, height, 0});
    TransformSample at;
    at.position = place::kWindmill;
    scene.AddMesh("Windmill", {{body, towerMaterial}, {roof, capMaterial}}, false, at);

    TransformSample hubAt;
    hubAt.position = place::kHub;
    const int32_t hubId = scene.AddDummy("WindmillHub", hubAt).object.id;
    scene.TransformTrack(hubId, 2, [hubAt](float f) {
        TransformSample t = hubAt;
        t.rotation = AxisAngle({0, 0, 1}, -SailAngle(f / kFrameRate));
        return t;
    });
    Shape sails = Transformed(Cylinder(9, 18, 8), {0, 0, 0}, AxisAngle({1, 0, 0}, kPi / 2));
    for (int i = 0; i < 4; ++i) {
        const Quaternion r = AxisAngle({0, 0, 1}, kPi / 2 * float(i));
        Append(sails, Transformed(Box({3, 120, 3}), Rotate({0, 125, -4}, r), r));
        // The lattice: a frame of slats to one side of the stock.
        Shape lattice;
        for (int k = 0; k < 5; ++k) Append(lattice, Transformed(Box({22, 1.5f, 1}), {24, 70 + 40 * float(k), -5}));
        for (float x : {6.0f, 44.0f}) Append(lattice, Transformed(Box({1.5f, 92, 1}), {x, 152, -5}));
        Append(sails, Transformed(lattice, {0, 0, 0}, r));
    }
    scene.AddMesh("Sails", {{sails, sailMaterial}}, false, {}, hubId);
}

}  // namespace ombrel::film
