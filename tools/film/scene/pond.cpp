// The pond: a still mirror lying in the yard, framed by a rim of stones, with reeds at one end.
// It reflects the sky, the farm and the cat looking in.
#include <cmath>

#include "film.h"

namespace ombrel::film {

void BuildPond(SceneBuilder& scene) {
    SurfaceLook stone;
    stone.texture = scene.AddTexture("pondstone.raw", StoneTexture(101));
    const uint32_t stoneMaterial = scene.AddMaterial("PondStone", stone);
    SurfaceLook reed;
    reed.diffuse = {0.25f, 0.32f, 0.12f};
    const uint32_t reedMaterial = scene.AddMaterial("Reed", reed);

    // Stones all round the water's edge, each a squashed ball of its own size and turn.
    Shape rim;
    const float hx = place::kPondHalfX, hz = place::kPondHalfZ;
    const float perimeter = 4 * (hx + hz);
    int i = 0;
    for (float d = 0; d < perimeter; d += 19.0f, ++i) {
        Vector3 p;
        if (d < 2 * hx) p = {-hx + d, 0, -hz};
        else if (d < 2 * hx + 2 * hz) p = {hx, 0, -hz + (d - 2 * hx)};
        else if (d < 4 * hx + 2 * hz) p = {hx - (d - 2 * hx - 2 * hz), 0, hz};
        else p = {-hx, 0, hz - (d - 4 * hx - 2 * hz)};
        const float size = 10.0f + 5.0f * Hash01(uint32_t(i), 1);
        Append(rim, Transformed(Ellipsoid({size * 1.2f, size * 0.55f, size}, 4, 7),
                                place::kPond + p + Vector3{0, 1, 0}, Heading(Hash01(uint32_t(i), 2) * 6.0f)));
    }
    scene.AddMesh("PondRim", {{rim, stoneMaterial}}, false);
    Shape reeds;
    for (int k = 0; k < 14; ++k) {
        const Vector3 p = place::kPond + Vector3{hx - 10 - 30 * Hash01(uint32_t(k), 5), 0, -hz + 15 + 120 * Hash01(uint32_t(k), 6)};
        Append(reeds, Transformed(Cone(2.2f, 45 + 35 * Hash01(uint32_t(k), 7), 5), p,
                                  AxisAngle(Normalize(Vector3{Hash01(uint32_t(k), 8) - 0.5f, 0, 1}), 0.15f)));
    }
    scene.AddMesh("Reeds", {{reeds, reedMaterial}}, false);

    // The water: a mirror facing up (its own −z turned to +y).
    TransformSample water;
    water.position = place::kPond + Vector3{0, 2, 0};
    water.rotation = AxisAngle({1, 0, 0}, kPi / 2);
    scene.AddMirror("Pond", water, hx, hz);
}

}  // namespace ombrel::film
