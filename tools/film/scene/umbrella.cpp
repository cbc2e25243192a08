// The red umbrella: a cloth canopy of eight panels that morphs from closed to half to open, on
// a shaft with a crook handle that follows the canopy (a parent chain). It hangs on its hook by
// the barn door until the storm tears it away, flies over the yard, opens, turns and falls over
// the cat by the pond.
#include <cmath>

#include "film.h"

namespace ombrel::film {

namespace {

constexpr int kPanels = 8;
constexpr int kAround = kPanels * 4;
constexpr int kRings = 5;
constexpr float kRib = 78.0f;

// The canopy's apex is the origin; the shaft runs down −y. Outer rows first (apex, then each
// ring round), then the inner rows of rings 1 … kRings − 1 (the rim is shared).
std::vector<Vector3> CanopyPositions(float open, float flutter, float phase) {
    std::vector<Vector3> p;
    p.push_back({0, 0, 0});
    const float spread = 0.12f + open * 1.07f;  // radians from the shaft at the rim
    const auto at = [&](int ring, int k, float inward) {
        const float f = float(ring) / float(kRings);
        const float phi = spread * (0.55f + 0.45f * f);
        const float a = 2 * kPi * float(k) / float(kAround);
        // Between the ribs the cloth sags; closed, it folds into pleats.
        const int inPanel = k % 4;
        const float between = inPanel == 0 ? 0.0f : (inPanel == 2 ? 1.0f : 0.7f);
        const float sag = between * (0.06f * open + 0.25f * (1.0f - open) * f);
        const float wave = flutter * std::sin(a * 3.0f + phase + f * 4.0f) * f;
        const float r = kRib * f * std::sin(phi) * (1.0f - sag) + wave * 4.0f;
        const float y = -kRib * f * std::cos(phi) + wave * 3.0f - inward;
        return Vector3{r * std::cos(a), y, r * std::sin(a)};
    };
    for (int ring = 1; ring <= kRings; ++ring)
        for (int k = 0; k < kAround; ++k) p.push_back(at(ring, k, 0.0f));
    for (int ring = 1; ring < kRings; ++ring)
        for (int k = 0; k < kAround; ++k) p.push_back(at(ring, k, 1.6f * std::sin(kPi * float(ring) / float(kRings))));
    return p;
}

uint32_t Outer(int ring, int k) { return ring == 0 ? 0 : uint32_t(1 + (ring - 1) * kAround + (k % kAround)); }
uint32_t Inner(int ring, int k) {
    if (ring == 0) return 0;
    if (ring == kRings) return Outer(ring, k);
    return uint32_t(1 + kRings * kAround + (ring - 1) * kAround + (k % kAround));
}

// The canopy as a closed thin shell: each source position is one vertex, except that the
// panels' texture runs across each panel and back, so every vertex keeps its own position.
Shape Canopy() {
    Shape s;
    const std::vector<Vector3> p = CanopyPositions(0.0f, 0.0f, 0.0f);
    for (size_t i = 0; i < p.size(); ++i) {
        const int k = i == 0 ? 0 : int((i - 1) % kAround);
        const int ring = i == 0 ? 0 : int((i - 1) / kAround) % kRings + 1;
        const float u = std::fabs(float(k % 4) - 2.0f) / 2.0f;  // 1, 0.5, 0, 0.5 across a panel
        s.Add(p[i], {0, 1, 0}, {u, float(ring) / float(kRings)});
    }
    for (int ring = 0; ring < kRings; ++ring)
        for (int k = 0; k < kAround; ++k) {
            const uint32_t a = Outer(ring, k), b = Outer(ring, k + 1), c = Outer(ring + 1, k), d = Outer(ring + 1, k + 1);
            const uint32_t ia = Inner(ring, k), ib = Inner(ring, k + 1), ic = Inner(ring + 1, k), id = Inner(ring + 1, k + 1);
            // Outside faces up and out; inside faces down and in.
            if (ring == 0) {
                s.triangles.push_back({a, d, c});
                s.triangles.push_back({ia, ic, id});
            } else {
                s.triangles.push_back({a, d, c});
                s.triangles.push_back({a, b, d});
                s.triangles.push_back({ia, ic, id});
                s.triangles.push_back({ia, id, ib});
            }
        }
    return s;
}

Shape ShaftAndHandle() {
    Shape s = Transformed(Cylinder(1.4f, 100, 6), {0, -88, 0});
    Append(s, Transformed(Cone(2.2f, 10, 6), {0, 10, 0}));
    // The crook: short segments round a half circle below the shaft.
    for (int i = 0; i <= 6; ++i) {
        const float a = kPi * float(i) / 6.0f;
        const Vector3 c{-9 + 9 * std::cos(a), -88 - 9 * std::sin(a), 0};
        Append(s, Transformed(Cylinder(2.2f, 6, 6), c, AxisAngle({0, 0, 1}, a)));
    }
    return s;
}

Vector3 Bezier(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d, float t) {
    const float u = 1 - t;
    return a * (u * u * u) + b * (3 * u * u * t) + c * (3 * u * t * t) + d * (t * t * t);
}

}  // namespace

float UmbrellaOpen(float s) {
    if (s < story::kOpen - 0.6f) return 0.0f;
    if (s < story::kOpen + 0.4f) return 0.5f * Smoothstep(story::kOpen - 0.6f, story::kOpen + 0.4f, s);
    return 0.5f + 0.5f * Smoothstep(story::kOpen + 0.4f, story::kOpen + 1.6f, s);
}

Placement UmbrellaPlacement(float s) {
    const Quaternion hanging = AxisAngle({0, 0, 1}, kPi);  // handle up, on the hook
    const Vector3 handleOffset{-9, -88, 0};               // the crook's inside, in the canopy's frame
    Placement p;
    if (s < story::kTakeoff) {
        // Hangs from the hook; the wind swings it more and more.
        const float tug = Smoothstep(story::kTug - 1, story::kTakeoff, s);
        const float calm = Smoothstep(story::kWind, story::kWind + 8, s) * 0.05f;
        const float swing = (calm + 0.35f * tug) * std::sin(s * (3.0f + 6.0f * tug)) + 0.2f * tug * std::sin(s * 11.3f);
        const Quaternion r = Multiply(hanging, AxisAngle({1, 0, 0}, swing));
        p.rotation = Multiply(AxisAngle({0, 0, 1}, 0.1f * tug * std::sin(s * 7.7f)), r);
        p.position = place::kHook - Rotate(handleOffset, p.rotation);
        return p;
    }
    const Vector3 hookStart = place::kHook - Rotate(handleOffset, hanging);
    const Vector3 high{-40, 470, -40}, openAt{90, 430, -130};
    // It comes to rest leaning on its crook beside the cat, the canopy over her.
    const Vector3 landed = place::kShelter + Vector3{-34, 76, 4};
    const Quaternion landedRotation = Multiply(AxisAngle({0, 0, 1}, 0.28f), Heading(0.3f));
    if (s < story::kOpen) {
        // Torn away: up over the yard, tumbling.
        const float t = Smoothstep(story::kTakeoff, story::kOpen, s);
        p.position = Bezier(hookStart, hookStart + Vector3{40, 260, -30}, high + Vector3{-150, 40, 80}, high, t);
        p.rotation = Multiply(hanging, AxisAngle(Normalize(Vector3{0.6f, 0.3f, 1}), (s - story::kTakeoff) * 2.6f));
        return p;
    }
    const Quaternion flying = Multiply(hanging, AxisAngle(Normalize(Vector3{0.6f, 0.3f, 1}), (story::kOpen - story::kTakeoff) * 2.6f));
    const Quaternion upright = AxisAngle({1, 0, 0}, 0.25f);
    if (s < story::kFall) {
        // It opens and rights itself, drifting on the wind: red against the storm.
        const float t = Smoothstep(story::kOpen, story::kOpen + 2.5f, s);
        p.position = Lerp(high, openAt, Smoothstep(story::kOpen, story::kFall, s)) + Vector3{0, 12 * std::sin(s * 2), 0};
        p.rotation = Multiply(QuaternionSlerp(flying, upright, t), Heading(s * 0.9f));
        return p;
    }
    // It turns in the air and comes down over the cat.
    const float t = Smoothstep(story::kFall, story::kLanded, s);
    const Quaternion falling = Multiply(upright, Heading(story::kFall * 0.9f + (s - story::kFall) * 2.5f));
    if (s < story::kLanded) {
        p.position = Bezier(openAt, openAt + Vector3{60, -40, 40}, landed + Vector3{-40, 160, -50}, landed, t);
        p.rotation = QuaternionSlerp(falling, landedRotation, t * t);
        return p;
    }
    p.position = landed;
    p.rotation = landedRotation;
    return p;
}

void BuildUmbrella(SceneBuilder& scene) {
    SurfaceLook cloth;
    cloth.texture = scene.AddTexture("umbrella.raw", ClothTexture(111));
    cloth.specular = {0.3f, 0.25f, 0.25f};
    cloth.specularLevel = 0.3f;
    cloth.gloss = 0.5f;
    const uint32_t clothMaterial = scene.AddMaterial("UmbrellaCloth", cloth);
    SurfaceLook handle;
    handle.texture = scene.AddTexture("handle.raw", WoodTexture(112));
    handle.diffuse = {0.6f, 0.45f, 0.35f};
    handle.specular = {0.5f, 0.5f, 0.5f};
    handle.specularLevel = 0.4f;
    handle.gloss = 0.8f;
    const uint32_t handleMaterial = scene.AddMaterial("UmbrellaHandle", handle);

    const Placement start = UmbrellaPlacement(0);
    TransformSample at;
    at.position = start.position;
    at.rotation = start.rotation;
    zcb::MeshRecord& canopy = scene.AddMesh("Umbrella", {{Canopy(), clothMaterial}}, true, at);
    const int32_t canopyId = canopy.object.id;
    const uint32_t positions = uint32_t(canopy.positions.size());
    scene.AddMesh("UmbrellaShaft", {{ShaftAndHandle(), handleMaterial}}, false, {}, canopyId);

    scene.TransformTrack(canopyId, 2, [](float f) {
        const Placement p = UmbrellaPlacement(f / kFrameRate);
        TransformSample t;
        t.position = p.position;
        t.rotation = p.rotation;
        return t;
    });
    scene.MorphTrack(canopyId, positions, 10, [](float f) {
        const float s = f / kFrameRate;
        const float flutter = Smoothstep(story::kTug - 2, story::kTug, s) * (1.0f - Smoothstep(story::kLanded, story::kLanded + 1, s)) +
                              0.3f * Storminess(s);
        return CanopyPositions(UmbrellaOpen(s), 0.6f * flutter, s * 9.0f);
    });
}

}  // namespace ombrel::film
