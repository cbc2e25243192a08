// The barn (red boards, a tin roof, the door, the lamp over it, the umbrella's hook and a
// weather vane with a chrome ball) and the farmhouse (whitewashed stone, thatch, a chimney and
// two windows that light up at dusk), with the milk churn by the barn door.
#include <cmath>

#include "film.h"

namespace ombrel::film {

namespace {

// A gabled building: walls `width` across x, `depth` along z, eaves at `wall`, ridge at `ridge`.
Shape GableWalls(float width, float depth, float wall, float ridge, float uvScale) {
    const float w = width / 2;
    return Extrude({{-w, 0}, {w, 0}, {w, wall}, {0, ridge}, {-w, wall}}, depth, uvScale);
}

// Two roof slabs over a gable, with overhang.
Shape GableRoof(float width, float depth, float wall, float ridge, float overhang, float uvScale) {
    Shape roof;
    const float w = width / 2, rise = ridge - wall;
    const float slope = std::atan2(rise, w);
    const float half = std::sqrt(w * w + rise * rise) / 2 + overhang / 2;
    for (float side : {-1.0f, 1.0f}) {
        Shape slab = Box({half, 4, depth / 2 + overhang}, uvScale);
        const Vector3 centre{side * (w / 2 - overhang / 4), wall + rise / 2 + 4, 0};
        Append(roof, Transformed(slab, centre, AxisAngle({0, 0, 1}, side * slope * -1.0f)));
    }
    return roof;
}

}  // namespace

void BuildBuildings(SceneBuilder& scene) {
    // The barn.
    SurfaceLook boards;
    boards.texture = scene.AddTexture("barnboards.raw", PlanksTexture(61, {0.55f, 0.12f, 0.08f}, 0.35f));
    const uint32_t boardsMaterial = scene.AddMaterial("BarnBoards", boards);
    SurfaceLook tin;
    tin.texture = scene.AddTexture("tinroof.raw", TinRoofTexture(62));
    tin.specular = {0.4f, 0.4f, 0.4f};
    tin.specularLevel = 0.3f;
    tin.gloss = 0.4f;
    const uint32_t tinMaterial = scene.AddMaterial("TinRoof", tin);
    SurfaceLook door;
    door.texture = scene.AddTexture("doorboards.raw", PlanksTexture(63, {0.35f, 0.2f, 0.12f}, 0.6f));
    const uint32_t doorMaterial = scene.AddMaterial("DoorBoards", door);
    SurfaceLook dark;
    dark.diffuse = {0.05f, 0.04f, 0.03f};
    const uint32_t darkMaterial = scene.AddMaterial("Dark", dark);
    SurfaceLook iron;
    iron.diffuse = {0.12f, 0.12f, 0.13f};
    iron.specular = {0.5f, 0.5f, 0.5f};
    iron.specularLevel = 0.5f;
    const uint32_t ironMaterial = scene.AddMaterial("Iron", iron);

    TransformSample barnAt;
    barnAt.position = place::kBarn;
    scene.AddMesh("Barn", {{GableWalls(400, 280, 200, 320, 1.5f), boardsMaterial},
                           {GableRoof(400, 280, 200, 320, 24, 1.2f), tinMaterial}},
                  false, barnAt);
    Shape doorsOnly;
    Append(doorsOnly, Transformed(Box({32.5f, 86, 3}, 1.2f), {-33, 86, 0}));
    Append(doorsOnly, Transformed(Box({32.5f, 86, 3}, 1.2f), {33, 86, 0}));
    Shape braces;
    for (float side : {-33.0f, 33.0f}) {
        Append(braces, Transformed(Box({30, 4, 1.5f}, 1), {side, 150, -3.5f}));
        Append(braces, Transformed(Box({30, 4, 1.5f}, 1), {side, 25, -3.5f}));
        Append(braces, Transformed(Box({4, 70, 1.5f}, 1), {side, 88, -3.5f}, AxisAngle({0, 0, 1}, side > 0 ? 0.72f : -0.72f)));
    }
    TransformSample doorAt;
    doorAt.position = place::kBarnDoor;
    scene.AddMesh("BarnDoor", {{doorsOnly, doorMaterial}, {braces, doorMaterial}}, false, doorAt);
    // The hay loft's opening, the lamp's bracket and the umbrella's hook.
    scene.AddMesh("Loft", {{Transformed(Box({40, 35, 2}), {place::kBarn.x, 255, place::kBarnDoor.z + 1}), darkMaterial}}, false);
    Shape lampCase = Transformed(Box({3, 3, 10}), place::kLamp + Vector3{0, 14, 6});
    Append(lampCase, Transformed(Cone(12, 10, 8), place::kLamp + Vector3{0, 4, 0}));
    Append(lampCase, Transformed(Box({5, 5, 2}), place::kLamp + Vector3{0, 14, 15}));
    Shape hook = Transformed(Box({2, 2, 6}), place::kHook + Vector3{0, 0, -3});
    Append(hook, Transformed(Box({2, 5, 2}), place::kHook + Vector3{0, 4, -8}));
    Append(lampCase, hook);
    scene.AddMesh("LampAndHook", {{lampCase, ironMaterial}}, false);
    SurfaceLook bulb;
    bulb.diffuse = {1.0f, 0.85f, 0.5f};
    bulb.specular = {1.0f, 0.8f, 0.45f};
    bulb.specularLevel = 1.0f;
    bulb.selfIllumination = 1.0f;
    const uint32_t bulbMaterial = scene.AddMaterial("LampBulb", bulb);
    const int32_t bulbId =
        scene.AddMesh("LampBulb", {{Transformed(Ellipsoid({6, 7, 6}, 6, 10), place::kLamp), bulbMaterial}}, false)
            .object.id;
    scene.FloatTrack("VISTRACK", bulbId, 25, [](float f) { return f / kFrameRate >= story::kLampOn ? 1.0f : 0.0f; });

    // The weather vane on the ridge: its arrow turns into the wind; the ball is chrome.
    SurfaceLook chrome;
    // The sphere map goes on the second stage: a sphere map on the first would leave its
    // texture transform there for every plain texture drawn after it.
    chrome.diffuse = {0.9f, 0.9f, 0.9f};
    chrome.texture = scene.AddTexture("chromebase.raw", MetalTexture(82));
    chrome.sphereTexture = scene.AddTexture("chromeball.raw", ChromeSphereTexture());
    chrome.specular = {1, 1, 1};
    chrome.specularLevel = 0.8f;
    chrome.gloss = 1.5f;
    const uint32_t chromeMaterial = scene.AddMaterial("Chrome", chrome);
    const Vector3 vaneBase = place::kBarn + Vector3{0, 328, 0};
    scene.AddMesh("VanePole", {{Transformed(Cylinder(1.6f, 70, 6), vaneBase), ironMaterial}}, false);
    scene.AddMesh("VaneBall", {{Transformed(Ellipsoid({9, 9, 9}, 10, 16), vaneBase + Vector3{0, 38, 0}), chromeMaterial}},
                  false);
    Shape arrow = Box({1, 1.5f, 30});
    Append(arrow, Transformed(Extrude({{0, -6}, {0, 6}, {1, 0}}, 1.5f), {0, 0, 30}, AxisAngle({0, 1, 0}, -kPi / 2),
                              {14, 1, 1}));
    Append(arrow, Transformed(Box({0.8f, 8, 7}), {0, 0, -26}));
    TransformSample vaneAt;
    vaneAt.position = vaneBase + Vector3{0, 62, 0};
    const int32_t vaneId = scene.AddMesh("Vane", {{arrow, ironMaterial}}, false, vaneAt).object.id;
    scene.TransformTrack(vaneId, 4, [vaneAt](float f) {
        const float s = f / kFrameRate;
        TransformSample t = vaneAt;
        const float w = Windiness(s);
        t.rotation = Heading(2.2f + 0.25f * std::sin(s * 0.4f) + w * (0.5f * std::sin(s * 1.7f) + 0.3f * std::sin(s * 4.1f)));
        return t;
    });

    // The farmhouse.
    SurfaceLook plaster;
    plaster.texture = scene.AddTexture("plaster.raw", PlasterTexture(71));
    const uint32_t plasterMaterial = scene.AddMaterial("Plaster", plaster);
    SurfaceLook thatch;
    thatch.texture = scene.AddTexture("thatch.raw", ThatchTexture(72));
    const uint32_t thatchMaterial = scene.AddMaterial("Thatch", thatch);
    SurfaceLook stone;
    stone.texture = scene.AddTexture("stone.raw", StoneTexture(73));
    const uint32_t stoneMaterial = scene.AddMaterial("Stone", stone);
    TransformSample houseAt;
    houseAt.position = place::kHouse;
    Shape chimney = Transformed(Box({20, 90, 20}, 2), place::kChimney - place::kHouse - Vector3{0, 88, 0});
    scene.AddMesh("House", {{GableWalls(300, 220, 170, 270, 1.0f), plasterMaterial},
                            {GableRoof(300, 220, 170, 270, 22, 1.5f), thatchMaterial},
                            {chimney, stoneMaterial}},
                  false, houseAt);
    const float front = place::kHouse.z - 111.0f;
    scene.AddMesh("HouseDoor", {{Transformed(Box({28, 58, 3}, 1.0f), {place::kHouse.x - 20, 58, front}), doorMaterial}},
                  false);
    SurfaceLook glass;
    glass.diffuse = {0.08f, 0.09f, 0.12f};
    glass.specular = {0.6f, 0.6f, 0.7f};
    glass.specularLevel = 0.6f;
    glass.gloss = 1.0f;
    const uint32_t glassMaterial = scene.AddMaterial("WindowGlass", glass);
    SurfaceLook lit;
    lit.diffuse = {1, 1, 1};
    lit.texture = scene.AddTexture("window.raw", WindowTexture(74));
    lit.specular = {1, 1, 1};
    lit.specularLevel = 1.0f;
    lit.selfIllumination = 1.0f;
    lit.gloss = 2.0f;
    const uint32_t litMaterial = scene.AddMaterial("WindowLit", lit);
    Shape panes, frames;
    for (float x : {place::kHouse.x - 95, place::kHouse.x + 65}) {
        Append(panes, Transformed(Quad(24, 30), {x, 100, front - 0.8f}));
        Append(frames, Transformed(Box({28, 3, 3}), {x, 68, front - 1}));
    }
    scene.AddMesh("WindowFrames", {{frames, stoneMaterial}}, false);
    scene.AddMesh("WindowsDark", {{panes, glassMaterial}}, false);
    const int32_t litId = scene.AddMesh("WindowsLit", {{Transformed(panes, {0, 0, -0.6f}), litMaterial}}, false).object.id;
    scene.FloatTrack("VISTRACK", litId, 25, [](float f) { return f / kFrameRate >= story::kLampOn ? 1.0f : 0.0f; });

    // The churn shows the yard in its side (a cube reflection, rendered only while a shot shows
    // it: the cameras give it its visibility).
    SurfaceLook churn;
    churn.texture = scene.AddTexture("metal.raw", MetalTexture(81));
    churn.diffuse = {0.7f, 0.7f, 0.72f};
    churn.reflectivity = 0.65f;
    // A detail map takes the second stage so the cube map lands on the third, whose texture
    // transform nothing else sets.
    churn.detail = scene.AddTexture("metaldetail.raw", MetalTexture(83));
    churn.specular = {1, 1, 1};
    churn.specularLevel = 0.6f;
    churn.gloss = 1.2f;
    const uint32_t churnMaterial = scene.AddMaterial("ChurnMetal", churn);
    TransformSample churnAt;
    churnAt.position = place::kChurn;
    scene.AddMesh("Churn",
                  {{Lathe({{0, 0}, {22, 0}, {24, 4}, {24, 46}, {19, 56}, {12, 63}, {12, 70}, {15, 72}, {15, 77}, {0, 78}},
                          16, 1, {1, 3, 6, 8}),
                    churnMaterial}},
                  false, churnAt);
}

}  // namespace ombrel::film
