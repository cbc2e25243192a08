// The land and what stands on it: the terrain (a flat yard among low hills), the fences with
// their gate, the trees, and the hay the cat sleeps in.
#include <cmath>

#include "film.h"

namespace ombrel::film {

namespace {

float Ground(float x, float z) {
    const float r = Length(Vector2{x, (z - 200.0f) * 0.8f});
    const float rise = Smoothstep(950.0f, 2600.0f, r);
    const float rolling = TileFbm(x / 6000.0f + 0.5f, z / 6000.0f + 0.5f, 4, 3, 5) - 0.4f;
    return rise * rise * 420.0f + rolling * 160.0f * rise - 4.0f * (1.0f - rise);
}

// A fence run from `a` to `b`: posts every `spacing` and two rails, all closed boxes.
Shape FenceRun(const Vector3& a, const Vector3& b, float spacing) {
    Shape s;
    const Vector3 d = b - a;
    const float length = Length(Vector2{d.x, d.z});
    const float heading = std::atan2(d.x, d.z);
    const int posts = int(length / spacing) + 1;
    for (int i = 0; i < posts; ++i) {
        const float t = posts > 1 ? float(i) / float(posts - 1) : 0.0f;
        const float lean = (Hash01(uint32_t(i), 3) - 0.5f) * 0.08f;
        Append(s, Transformed(Box({4, 48, 4}, 1), a + d * t + Vector3{0, 46, 0}, AxisAngle({1, 0, 0}, lean)));
    }
    for (float y : {34.0f, 72.0f})
        Append(s, Transformed(Box({2.5f, 4, length / 2 - 2}, 2), a + d * 0.5f + Vector3{0, y, 0}, Heading(heading)));
    return s;
}

// A trunk and a crown of a few lumpy blobs.
void Tree(uint32_t seed, float height, Shape& trunk, Shape& s) {
    trunk = Cylinder(10.0f + height * 0.02f, height * 0.55f, 8, 2);
    const int blobs = 3;
    for (int i = 0; i < blobs; ++i) {
        const float a = Hash01(seed, uint32_t(i)) * 6.283f;
        const float r = height * (0.28f - 0.05f * float(i));
        Shape crown = Ellipsoid({r, r * 0.85f, r}, 7, 10);
        // Lumpy leaves: push each vertex in or out by noise on its direction.
        for (size_t v = 0; v < crown.positions.size(); ++v) {
            const Vector3 n = Normalize(crown.positions[v]);
            const float bump = 0.8f + 0.4f * Hash01(seed + uint32_t(i), uint32_t(std::lround(n.x * 4) + 9),
                                                    uint32_t(std::lround(n.y * 4) * 17 + std::lround(n.z * 4) + 99));
            crown.positions[v] = crown.positions[v] * bump;
        }
        Append(s, Transformed(crown, {std::cos(a) * height * 0.12f, height * (0.62f + 0.14f * float(i)),
                                      std::sin(a) * height * 0.12f}));
    }
}

}  // namespace

void BuildYard(SceneBuilder& scene) {
    SurfaceLook grass;
    grass.texture = scene.AddTexture("grass.raw", GrassTexture(11));
    grass.diffuse = {0.9f, 0.9f, 0.85f};
    const uint32_t grassMaterial = scene.AddMaterial("Grass", grass);
    scene.AddMesh("Terrain", {{Terrain(3000.0f, 44, 24.0f, Ground), grassMaterial}}, false);

    SurfaceLook wood;
    wood.texture = scene.AddTexture("fencewood.raw", WoodTexture(21));
    const uint32_t woodMaterial = scene.AddMaterial("FenceWood", wood);
    // The fence in front of the barn stands between the lamp and the yard: its shadows fall
    // across the yard once the lamp is on.
    scene.AddMesh("FenceWest", {{FenceRun({-600, 0, -40}, {-170, 0, -40}, 72), woodMaterial}}, true);
    Shape far = FenceRun({-900, 0, -480}, {900, 0, -480}, 90);
    Append(far, FenceRun({900, 0, -480}, {900, 0, 500}, 90));
    scene.AddMesh("FenceFar", {{far, woodMaterial}}, false);

    // The gate hangs on the last post and swings when the wind comes.
    Shape gate;
    for (float y : {22.0f, 50.0f, 78.0f}) Append(gate, Transformed(Box({45, 3, 2}, 2), {45, y, 0}));
    Append(gate, Transformed(Box({3, 40, 2.5f}, 1), {4, 50, 0}));
    Append(gate, Transformed(Box({3, 40, 2.5f}, 1), {87, 50, 0}));
    Append(gate, Transformed(Box({2, 52, 2}, 1), {45, 50, 0}, AxisAngle({0, 0, 1}, 0.95f)));
    TransformSample hinge;
    hinge.position = {-166, 0, -40};
    hinge.rotation = Heading(kPi / 2);
    const int32_t gateId = scene.AddMesh("Gate", {{gate, woodMaterial}}, true, hinge).object.id;
    scene.TransformTrack(gateId, 4, [](float frame) {
        const float s = frame / float(kFrameRate);
        TransformSample t;
        t.position = {-166, 0, -40};
        const float wind = Smoothstep(story::kWind, story::kWind + 6, s) * (1.0f - Smoothstep(story::kStormEnds, 160, s));
        const float swing = 0.15f + wind * (0.7f + 0.45f * std::sin(s * 2.1f) + 0.2f * std::sin(s * 5.3f));
        // local +x runs along the gate; turning about y opens it into the yard
        t.rotation = Heading(-kPi / 2 - swing + kPi);
        return t;
    });

    SurfaceLook bark;
    bark.texture = scene.AddTexture("bark.raw", BarkTexture(31));
    const uint32_t barkMaterial = scene.AddMaterial("Bark", bark);
    SurfaceLook leaves;
    leaves.texture = scene.AddTexture("foliage.raw", FoliageTexture(32));
    const uint32_t leafMaterial = scene.AddMaterial("Foliage", leaves);
    const Vector3 trees[] = {{-780, 0, 520}, {-640, 0, 700}, {720, 0, 140}, {860, 0, 460}, {-1150, 0, -260},
                             {820, 0, -760}, {-700, 0, -760}, {420, 0, 820}, {-980, 0, 260}};
    Shape trunks, crowns;
    for (size_t i = 0; i < std::size(trees); ++i) {
        const float height = 260.0f + 140.0f * Hash01(uint32_t(i), 7);
        Shape trunk, crown;
        Tree(uint32_t(i) * 13 + 5, height, trunk, crown);
        const Vector3 at = trees[i] + Vector3{0, Ground(trees[i].x, trees[i].z), 0};
        Append(trunks, Transformed(trunk, at, Heading(float(i))));
        Append(crowns, Transformed(crown, at, Heading(float(i))));
    }
    scene.AddMesh("Trees", {{trunks, barkMaterial}, {crowns, leafMaterial}}, false);

    SurfaceLook hay;
    hay.texture = scene.AddTexture("hay.raw", HayTexture(51));
    const uint32_t hayMaterial = scene.AddMaterial("Hay", hay);
    Shape hayShape = Lathe({{0, 0}, {95, 0}, {100, 40}, {80, 95}, {40, 130}, {0, 140}}, 14, 3);
    hayShape = Transformed(hayShape, place::kHay + Vector3{-40, 0, 60});
    const Vector3 bales[] = {{-600, 0, 120}, {-560, 0, -5}, {-600, 0, 45}, {-590, 68, 80}};
    for (size_t i = 0; i < std::size(bales); ++i) {
        Shape bale = Transformed(Cylinder(34, 80, 12, 2), {0, -40, 0});
        Append(hayShape, Transformed(bale, bales[i] + Vector3{0, 34, 0},
                                     Multiply(AxisAngle({0, 0, 1}, kPi / 2), Heading(0.4f + float(i) * 0.9f))));
    }
    scene.AddMesh("Hay", {{hayShape, hayMaterial}}, false);
}

}  // namespace ombrel::film
