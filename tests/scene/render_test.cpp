// The frame as a viewer sees it: small scenes written through the ZCB writer, loaded and drawn
// headless exactly as the film draws them, and pixels checked against what the geometry says.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "math/quaternion.h"
#include "scene/render_fixture.h"
#include "support/allocation_counter.h"

namespace ombrel {
namespace {

using test::FlatScene;
using test::Grey;
using test::kClear;
using test::RenderTest;
using test::SceneKit;
using gfx::test::Near;
using gfx::test::Rgba;

// A box floating over the ground under a far shadowing light, a dimmer plain light beside it.
// The ground under the box keeps the ambient and the plain light; elsewhere, and on the box's
// own lit top, the shadowing light adds its light. Lights this far away light the ground
// evenly, so per-vertex lighting gives the same value everywhere.
TEST_F(RenderTest, ShadowVolumesKeepTheShadowingLightOffWhatTheyHide) {
    SceneKit kit;
    kit.main.ambientColor[0] = kit.main.ambientColor[1] = kit.main.ambientColor[2] = 0.2f;
    const uint32_t grey = kit.LitMaterial("Grey", {0.6f, 0.6f, 0.6f}, {1, 1, 1}).id;
    kit.LitMaterial("Replace", {0.6f, 0.6f, 0.6f}, {1, 1, 1}).blendMode = 0;
    const uint32_t replace = 2;
    kit.Ground("Ground", {}, 200.0f, grey, 4);
    kit.Box("Caster", {0, 40, 0}, {10, 10, 10}, grey, true);
    kit.Box("Added", {60, 2, 0}, {5, 2, 5}, grey);
    kit.Box("Replaced", {-60, 2, 0}, {5, 2, 5}, replace);
    kit.PointLight("Sun", {0, 1000, 0}, {0.5f, 0.5f, 0.5f}, true, 5000.0f);
    kit.PointLight("Sky", {0, 1200, 0}, {0.25f, 0.25f, 0.25f}, false, 5000.0f);
    kit.Camera("Camera", {0, 120, -160}, {0, 0, 0});
    Load(kit);
    Draw(0);

    // Each light also brings an ambient part of 0.3 × its colour.
    const float base = 0.2f + 0.25f * 0.3f + 0.25f * 0.6f;
    const float sun = 0.5f * 0.3f + 0.5f * 0.6f;
    const struct {
        const char* where;
        Vector3 point;
        float expected;
    } cases[] = {
        {"ground in the shadow", {0, 0, 6}, base},
        {"ground in the open", {90, 0, 30}, base + sun},
        {"the caster's lit top", {0, 50, 0}, base + sun},
        {"additive material, lit", {60, 4, 0}, base + sun},
        // Blend mode 0 replaces the base pass with the shadowing light's pass alone.
        {"replacing material, lit", {-60, 4, 0}, sun},
    };
    for (const auto& c : cases) EXPECT_TRUE(Near(AtWorld(c.point), Grey(c.expected), 3)) << c.where;
}

// Nine plain lights all reach the device, and a tenth that casts shadows adds its light once,
// in its own pass: the ninth plain light stays out of that pass, and the shadowing light (which
// updates itself into slot 9) stays out of the base pass.
TEST_F(RenderTest, EveryPlainLightLightsTheBasePassAndOnlyIt) {
    SceneKit kit;
    const uint32_t white = kit.LitMaterial("White", {1, 1, 1}).id;
    kit.Ground("Ground", {}, 100.0f, white);
    for (int i = 0; i < 9; ++i)
        kit.PointLight("Light" + std::to_string(i), {0, 5000, float(i)}, {0.1f, 0.1f, 0.1f}, false, 1e5f);
    kit.PointLight("Shadowing", {0, 5000, 0}, {0.05f, 0.05f, 0.05f}, true, 1e5f);
    kit.Camera("Camera", {0, 50, -50}, {0, 0, 0});
    Load(kit);
    Draw(0);
    // Eight plain lights would leave 0.85, and the two leaks 1.1.
    EXPECT_TRUE(Near(AtWorld({0, 0, 0}), Grey(0.95f), 2));
}

// A red box to the right and a green one to the left, in front of a wide mirror: each shows in
// the mirror on its own side, where the line from the eye to its mirror image crosses the glass,
// seen head on and from an angle alike.
TEST_F(RenderTest, MirrorShowsWhatIsInFrontOfItReversed) {
    for (const Vector3 eye : {Vector3{0, 0, -10}, Vector3{3, 1, -10}}) {
        SceneKit kit = FlatScene();
        const uint32_t red = kit.FlatMaterial("Red", {1, 0, 0}).id;
        const uint32_t green = kit.FlatMaterial("Green", {0, 1, 0}).id;
        const Vector3 right{1.5f, 0, -3}, left{-1.5f, 0, -3};
        kit.Box("Right", right, {0.3f, 0.3f, 0.3f}, red);
        kit.Box("Left", left, {0.3f, 0.3f, 0.3f}, green);
        kit.Mirror("Mirror", {0, 0, 0}, 4.0f, 3.0f);
        kit.Camera("Camera", eye, {0, 0, 0});
        Load(kit);
        Draw(0);
        // Where the line from the eye to a point's image behind the glass (z mirrored) meets z = 0.
        const auto seenAt = [&eye](Vector3 p) {
            p.z = -p.z;
            const float t = -eye.z / (p.z - eye.z);
            return eye + (p - eye) * t;
        };
        EXPECT_TRUE(Near(AtWorld(seenAt(right)), {255, 0, 0, 255}, 2)) << "eye x " << eye.x;
        EXPECT_TRUE(Near(AtWorld(seenAt(left)), {0, 255, 0, 255}, 2)) << "eye x " << eye.x;
        // Between them the mirror shows the empty scene behind the camera: the clear colour.
        EXPECT_TRUE(Near(AtWorld(seenAt({0, 0, -3})), kClear, 2)) << "eye x " << eye.x;
    }
}

// A lit, shiny box before a mirror, seen at a grazing angle: the mirror shows the box's side lit
// about as the eye sees it directly. Lighting runs in view space, so a reflection's view must
// not bend normals there (a sheared view once turned a dim side into a white highlight).
TEST_F(RenderTest, AMirrorSeenAtAGrazingAngleLightsWhatItShowsAsTheWorldDoes) {
    const struct {
        const char* name;
        Vector3 light;
        bool lit;
    } cases[] = {
        {"light facing the side", {40, 0, -2}, true},
        {"light grazing the side", {2, 0, -40}, false},
        {"light behind the box", {-40, 0, -2}, false},
    };
    for (const auto& c : cases) {
        SceneKit kit;
        zcb::MaterialRecord& shiny = kit.LitMaterial("White", {1, 1, 1});
        shiny.specular[0] = shiny.specular[1] = shiny.specular[2] = 1.0f;
        shiny.specularLevel = 1.0f;
        shiny.gloss = 0.5f;
        kit.Box("Box", {-1, 0, -2}, {0.4f, 0.4f, 0.4f}, shiny.id);
        kit.PointLight("Light", c.light, {1, 1, 1}, false, 1000.0f);
        kit.Mirror("Mirror", {0, 0, 0}, 10.0f, 6.0f);
        const Vector3 eye{7, 0, -1};
        kit.Camera("Camera", eye, {0, 0, 0});
        Load(kit);
        Draw(0);
        // The box's face towards +x, seen directly and in the glass (its image behind the glass,
        // where the line from the eye meets z = 0).
        const Vector3 face{-0.6f, 0, -2.1f}, image{face.x, face.y, -face.z};
        const Rgba direct = AtWorld(face);
        const Rgba mirrored = AtWorld(eye + (image - eye) * (-eye.z / (image.z - eye.z)));
        EXPECT_FALSE(Near(mirrored, kClear, 8)) << c.name << ": the glass shows the box there";
        // The glass sees the side from the virtual eye, whose highlight differs a little.
        EXPECT_TRUE(Near(mirrored, direct, 24)) << c.name << ": " << mirrored << " in the glass, " << direct << " seen directly";
        EXPECT_EQ(direct.r > 128, c.lit) << c.name << ": " << direct;
    }
}

// A fully reflecting sphere inside six walls of different colours, seen from the side: each
// point of the sphere shows the wall its reflected view ray points at. A sphere-mapped ball drawn
// before it leaves the sphere map's matrix (which flattens z) on stage 0; the cube's reflection
// vectors reach it whole all the same.
TEST_F(RenderTest, CubeMappedSphereReflectsTheWallsInTheirDirections) {
    for (const bool afterASphereMap : {false, true}) {
        SceneKit kit = FlatScene();
        const struct {
            Vector3 centre, half;
            Vector3 colour;
        } walls[] = {
            {{30, 0, 0}, {1, 30, 30}, {1, 0, 0}},   {{-30, 0, 0}, {1, 30, 30}, {0, 1, 1}},
            {{0, 30, 0}, {30, 1, 30}, {0, 1, 0}},   {{0, -30, 0}, {30, 1, 30}, {1, 0, 1}},
            {{0, 0, 30}, {30, 30, 1}, {0, 0, 1}},   {{0, 0, -30}, {30, 30, 1}, {1, 1, 0}},
        };
        for (const auto& wall : walls) {
            const uint32_t material = kit.FlatMaterial("Wall", wall.colour).id;
            kit.Box("Wall", wall.centre, wall.half, material);
        }
        if (afterASphereMap) {
            zcb::MaterialRecord& shiny = kit.FlatMaterial("Shiny", {1, 1, 1});
            const std::vector<uint8_t> white(4 * 4 * 4, 255);
            shiny.sphereTextureId = kit.RawTexture("map", 4, 4, white).id;
            kit.Sphere("Bauble", {-20, 0, 20}, 1.0f, shiny.id, 8, 12);
        }
        zcb::MaterialRecord& chrome = kit.FlatMaterial("Chrome", {0.2f, 0.2f, 0.2f});
        chrome.reflection = 0.0f;  // reflectivity 1
        kit.Sphere("Ball", {0, 0, 0}, 3.0f, chrome.id, 24, 32);
        kit.Camera("Camera", {-12, 0, 0}, {0, 0, 0});
        Load(kit);
        Draw(0);

        const float d = 3.0f * 0.7071f;
        const struct {
            const char* where;
            Vector3 point;
            Rgba wall;
        } cases[] = {
            {"facing the camera: back towards −x", {-3, 0, 0}, {0, 255, 255, 255}},
            {"upper side: +y", {-d, d, 0}, {0, 255, 0, 255}},
            {"lower side: −y", {-d, -d, 0}, {255, 0, 255, 255}},
            {"camera's right is −z", {-d, 0, -d}, {255, 255, 0, 255}},
            {"camera's left is +z", {-d, 0, d}, {0, 0, 255, 255}},
        };
        for (const auto& c : cases)
            EXPECT_TRUE(Near(AtWorld(c.point), c.wall, 8)) << c.where << (afterASphereMap ? ", after a sphere map" : "");
    }
}

// A sphere map of four coloured quadrants on a white sphere: camera-space normals pointing up
// and right pick the top right quadrant, and so on round.
TEST_F(RenderTest, SphereMapFollowsCameraSpaceNormals) {
    SceneKit kit = FlatScene();
    std::vector<uint8_t> quadrants;
    const uint8_t colours[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint8_t* c = colours[(y >= 8 ? 2 : 0) + (x >= 8 ? 1 : 0)];
            quadrants.insert(quadrants.end(), c, c + 4);
        }
    const uint32_t map = kit.RawTexture("quadrants", 16, 16, quadrants).id;
    zcb::MaterialRecord& shiny = kit.FlatMaterial("Shiny", {1, 1, 1});
    shiny.sphereTextureId = map;
    kit.Sphere("Ball", {0, 0, 0}, 3.0f, shiny.id, 24, 32);
    // Looking along −x, so that camera space and world space differ.
    kit.Camera("Camera", {12, 0, 0}, {0, 0, 0});
    Load(kit);
    Draw(0);
    const float d = 3.0f * 0.6f;
    // The camera's right is +z when it looks along −x.
    const struct {
        const char* where;
        Vector3 point;
        Rgba colour;
    } cases[] = {
        {"up and left", {2.0f, d, -d}, {255, 0, 0, 255}},
        {"up and right", {2.0f, d, d}, {0, 255, 0, 255}},
        {"down and left", {2.0f, -d, -d}, {0, 0, 255, 255}},
        {"down and right", {2.0f, -d, d}, {255, 255, 255, 255}},
    };
    for (const auto& c : cases) {
        Vector3 onSphere = Normalize(c.point) * 3.0f;
        EXPECT_TRUE(Near(AtWorld(onSphere), c.colour, 12)) << c.where;
    }
}

// Shells push the surface out along its normals: just outside the sphere's own outline the
// shells cover what was background.
TEST_F(RenderTest, ShellsThickenTheSilhouette) {
    for (const bool withShells : {false, true}) {
        SceneKit kit;
        kit.main.ambientColor[0] = kit.main.ambientColor[1] = kit.main.ambientColor[2] = 0.5f;
        zcb::MaterialRecord& fur = kit.LitMaterial("Fur", {1, 0.5f, 0}, {1, 0.5f, 0});
        if (withShells) {
            fur.shells = 0.04f;        // four shells
            fur.shellLength = 0.006f;  // 0.6 units at the outermost
        }
        kit.Sphere("Ball", {0, 0, 0}, 3.0f, fur.id);
        kit.PointLight("Light", {-20, 20, -20}, {1, 1, 1});
        kit.Camera("Camera", {0, 0, -15}, {0, 0, 0});
        Load(kit);
        Draw(0);
        const Rgba outside = AtWorld({3.3f, 0, 0});
        if (withShells)
            EXPECT_FALSE(Near(outside, kClear, 8)) << "shells should cover " << outside;
        else
            EXPECT_TRUE(Near(outside, kClear, 0)) << outside;
    }
}

// Focus 49 units ahead (clip z is view z − 1): a box and the dark wall just behind it are in
// focus and keep a hard edge; a box and a wall far behind are out of focus and their edge
// spreads over several pixels.
TEST_F(RenderTest, DepthOfFieldBlursFarEdgesAndKeepsFocusedOnesSharp) {
    Reopen(320, 240);
    SceneKit kit = FlatScene();
    const uint32_t white = kit.FlatMaterial("White", {1, 1, 1}).id;
    const uint32_t black = kit.FlatMaterial("Black", {0, 0, 0}).id;
    kit.Box("NearBox", {-6, 0, 0}, {2, 2, 0.2f}, white);
    kit.Box("NearWall", {-10, 0, 3}, {10, 30, 0.5f}, black);
    kit.Box("FarBox", {30, 0, 150}, {8, 8, 0.5f}, white);
    kit.Box("FarWall", {0, 0, 170}, {200, 200, 1}, black);
    zcb::CameraRecord& cam = kit.Camera("Camera", {0, 0, -50}, {0, 0, 0});
    cam.depthOfField = 1;
    cam.nearEnvRange = 49.0f;
    cam.farEnvRange = 100.0f;
    Load(kit);
    Draw(0);

    // How many pixels along the row through a box's left edge lie strictly between the dark
    // wall and the white box: the width of the edge.
    const auto edgeWidth = [&](const Vector3& edge) {
        const auto [x, y] = PixelOf(edge);
        int between = 0;
        for (int i = x - 8; i <= x + 8; ++i) between += At(i, y).r > 25 && At(i, y).r < 230 ? 1 : 0;
        return between;
    };
    EXPECT_EQ(edgeWidth({-8, 0, -0.2f}), 0);
    EXPECT_GE(edgeWidth({22, 0, 149.5f}), 2);
}

// What lies in focus comes through the post effect as it was drawn: a fine checkerboard facing
// the camera at the focus distance looks the same with depth of field as without.
TEST_F(RenderTest, DepthOfFieldLeavesWhatIsInFocusPixelForPixel) {
    std::vector<uint8_t> checks(64 * 64 * 4);
    for (int i = 0; i < 64 * 64; ++i) {
        const uint8_t v = ((i % 64) + (i / 64)) % 2 ? 230 : 20;
        checks[size_t(i) * 4 + 0] = checks[size_t(i) * 4 + 1] = checks[size_t(i) * 4 + 2] = v;
        checks[size_t(i) * 4 + 3] = 255;
    }
    std::vector<uint8_t> frames[2];
    for (const bool depthOfField : {false, true}) {
        SceneKit kit = FlatScene();
        zcb::MaterialRecord& board = kit.FlatMaterial("Board", {1, 1, 1});
        board.diffuseTextureId = kit.RawTexture("checks", 64, 64, checks).id;
        kit.Box("Board", {0, 0, 1}, {20, 20, 1}, board.id);
        zcb::CameraRecord& cam = kit.Camera("Camera", {0, 0, -50}, {0, 0, 0});
        cam.depthOfField = depthOfField ? 1 : 0;
        cam.nearEnvRange = 49.0f;  // clip z is view z − 1: the board's face, 50 ahead, is in focus
        cam.farEnvRange = 100.0f;
        Load(kit);
        Draw(0);
        frames[depthOfField] = pixels;
    }
    ASSERT_EQ(frames[0].size(), frames[1].size());
    // Inside the board, clear of its edges, where the blur would mix in the background.
    const auto [left, top] = PixelOf({-15, 15, 0});
    const auto [right, bottom] = PixelOf({15, -15, 0});
    int worst = 0;
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            for (int c = 0; c < 3; ++c) {
                const size_t i = (size_t(y) * width + size_t(x)) * 4 + size_t(c);
                worst = std::max(worst, std::abs(int(frames[0][i]) - int(frames[1][i])));
            }
        }
    }
    // A frame drawn offscreen and composited rounds a little differently from one drawn
    // straight to the screen; reading texels at their corners differed by 90 here.
    EXPECT_LE(worst, 6) << "the largest difference of a colour channel";
}

// A second frame at the same time starts from the camera, not from the post effect's
// orthographic projection.
TEST_F(RenderTest, AFrameAtTheSameTimeAsAPostEffectFrameLooksTheSame) {
    SceneKit kit = FlatScene();
    kit.Box("Box", {0, 0, 0}, {1, 1, 1}, kit.FlatMaterial("White", {1, 1, 1}).id);
    kit.Camera("Camera", {0, 0, -8}, {0, 0, 0}).depthOfField = 1;
    Load(kit);
    Draw(5);
    const std::vector<uint8_t> first = pixels;
    Draw(5);
    EXPECT_EQ(pixels, first);
}

// A flare is drawn over everything where its light is in view, and not at all when a solid
// mesh stands between it and the eye or its light is out of view.
TEST_F(RenderTest, FlaresShowUnlessHiddenOrOutOfView) {
    const struct {
        const char* name;
        Vector3 light;
        bool wall;
        bool shown;
    } cases[] = {
        {"in view", {0, 0, 0}, false, true},
        {"behind a wall", {0, 0, 0}, true, false},
        {"behind the camera", {0, 0, -800}, false, false},
    };
    for (const auto& c : cases) {
        SceneKit kit = FlatScene();
        kit.FlatMaterial("Flare", {1, 1, 1});
        const uint32_t grey = kit.FlatMaterial("Wall", {0.5f, 0.5f, 0.5f}).id;
        if (c.wall) kit.Box("Wall", {0, 0, -200}, {100, 100, 10}, grey, true);
        kit.PointLight("Lamp", c.light, {1, 1, 1}, false, 1000.0f, "Flare");
        kit.Camera("Camera", {0, 0, -500}, {0, 0, 0});
        Load(kit);
        Draw(0);
        EXPECT_EQ(CountPixels({255, 255, 255, 255}, 1) > 0, c.shown) << c.name;
        if (c.shown) {
            EXPECT_TRUE(Near(AtWorld(c.light), {255, 255, 255, 255}, 1)) << c.name;
        }
    }
}

// One particle of known colour and size at the emitter: a square of twice its size facing
// the camera, seen from the front and from an angle alike.
TEST_F(RenderTest, ParticlesAreCameraFacingSquaresOfTheirColourAndSize) {
    for (const Vector3 eye : {Vector3{0, 0, -20}, Vector3{14, 6, -14}}) {
        SceneKit kit = FlatScene();
        kit.Particles("Spark", {0, 0, 0}, "", 8, 0, 100,
                      "public shader(x, y, z, t)\n{\n    pColor(1000, 500, 0)\n    pSize(2000)\n"
                      "    pVertex(x, y, z)\n}\n");
        kit.Camera("Camera", eye, {0, 0, 0});
        Load(kit);
        Draw(1);
        const Rgba orange{255, 128, 0, 255};
        EXPECT_TRUE(Near(AtWorld({0, 0, 0}), orange, 2));
        // Size 2 draws a square 4 units across: in view space the corners lie 2 units off the
        // centre along the camera's own axes, whatever its orientation.
        const Matrix& view = camera->viewMatrix;
        const Vector3 right{view._11, view._21, view._31}, up{view._12, view._22, view._32};
        EXPECT_TRUE(Near(AtWorld(right * 1.8f + up * 1.8f), orange, 2));
        EXPECT_TRUE(Near(AtWorld(right * 2.3f), kClear, 2));
        EXPECT_TRUE(Near(AtWorld(up * -2.3f), kClear, 2));
    }
}

// A red plate carried from the left to the right, once by the bone it is skinned to and once
// by its morph track: its pixels go with it.
TEST_F(RenderTest, SkinnedAndMorphedMeshesMoveTheirPixels) {
    const auto skinned = [](SceneKit& kit, zcb::MeshRecord& plate) {
        constexpr uint32_t kSkeleton = 900;
        SceneKit::SkinToBone(plate, kSkeleton, 0);
        kit.Bone("Bone", kSkeleton, 0, {0, 0, 0});  // last: adding a mesh moves `plate`
        zcb::MotionChunk motion;
        motion.skeletonId = kSkeleton;
        // Four samples 25 frames apart; a track holds at its second-last one.
        const std::array<float, 7> left{-4, 0, 0, 0, 0, 0, 1}, right{4, 0, 0, 0, 0, 0, 1};
        motion.bones.push_back({0, {left, left, right, right}, std::nullopt});
        kit.Motion(motion);
    };
    const auto morphed = [](SceneKit& kit, zcb::MeshRecord& plate) {
        zcb::ControllerRecord morph;
        morph.objectId = plate.object.id;
        morph.kind = zcb::kMorphController;
        morph.positionCount = uint32_t(plate.positions.size());
        morph.spacing = 50;
        for (float shift : {-4.0f, 4.0f})
            for (const Vector3& p : plate.positions) morph.values.insert(morph.values.end(), {p.x + shift, p.y, p.z});
        kit.Controller(morph);
    };
    const struct {
        const char* name;
        std::function<void(SceneKit&, zcb::MeshRecord&)> animate;
    } cases[] = {{"skinned", skinned}, {"morphed", morphed}};
    for (const auto& c : cases) {
        SceneKit kit = FlatScene();
        const uint32_t red = kit.FlatMaterial("Red", {1, 0, 0}).id;
        zcb::MeshRecord& plate = kit.Box("Plate", {0, 0, 0}, {1, 1, 0.1f}, red);
        c.animate(kit, plate);
        kit.Camera("Camera", {0, 0, -12}, {0, 0, 0});
        Load(kit);
        const Rgba redPixel{255, 0, 0, 255};
        Draw(0);
        EXPECT_TRUE(Near(AtWorld({-4, 0, -0.1f}), redPixel, 2)) << c.name;
        EXPECT_TRUE(Near(AtWorld({4, 0, -0.1f}), kClear, 2)) << c.name;
        Draw(50);
        EXPECT_TRUE(Near(AtWorld({-4, 0, -0.1f}), kClear, 2)) << c.name;
        EXPECT_TRUE(Near(AtWorld({4, 0, -0.1f}), redPixel, 2)) << c.name;
    }
}

// Linear fog: untouched before its start, the fog colour beyond its end.
TEST_F(RenderTest, FogReachesItsColourAtTheFarRange) {
    SceneKit kit = FlatScene();
    const uint32_t white = kit.FlatMaterial("White", {1, 1, 1}).id;
    kit.Box("Near", {-3, 0, 0}, {1, 1, 1}, white);
    kit.Box("Far", {30, 0, 200}, {10, 10, 1}, white);
    zcb::CameraRecord& cam = kit.Camera("Camera", {0, 0, -10}, {0, 0, 0}, 60.0f, "Fog FF804020");
    cam.nearEnvRange = 20.0f;
    cam.farEnvRange = 100.0f;
    Load(kit);
    Draw(0);
    EXPECT_TRUE(Near(AtWorld({-3, 0, -1}), {255, 255, 255, 255}, 2));
    EXPECT_TRUE(Near(AtWorld({30, 0, 199}), {128, 64, 32, 255}, 2));
}

// The sky box sits round the eye wherever the camera is, and behind everything else.
TEST_F(RenderTest, SkyBoxIgnoresCameraTranslationAndStaysBehind) {
    SceneKit kit = FlatScene();
    // The sky is drawn unlit: its colour comes from its texture.
    const std::vector<uint8_t> blue = {64, 128, 255, 255, 64, 128, 255, 255, 64, 128, 255, 255, 64, 128, 255, 255};
    zcb::MaterialRecord& skyMaterial = kit.FlatMaterial("Sky", {1, 1, 1});
    skyMaterial.diffuseTextureId = kit.RawTexture("sky", 2, 2, blue).id;
    kit.SkyBox(5.0f, skyMaterial.id);
    kit.Box("Box", {0, 0, 0}, {2, 2, 2}, kit.FlatMaterial("White", {1, 1, 1}).id);
    kit.Camera("Camera", {0, 0, -100}, {0, 0, 0});
    Load(kit);
    Draw(0);
    const Rgba sky{64, 128, 255, 255};
    // A sky box of 5 units seen from 100 units away would be a small square; it fills the
    // background instead.
    EXPECT_TRUE(Near(At(0, 0), sky, 2));
    EXPECT_TRUE(Near(At(int(width) - 1, int(height) - 1), sky, 2));
    EXPECT_TRUE(Near(AtWorld({0, 0, -2}), {255, 255, 255, 255}, 2));
}

// A one-sided quad facing the camera is drawn in a normal pass and culled in a mirrored one.
TEST_F(RenderTest, MirroredPassesFlipTheWinding) {
    SceneKit kit = FlatScene();
    kit.Ground("Floor", {0, 0, 0}, 5.0f, kit.FlatMaterial("White", {1, 1, 1}).id);
    kit.Camera("Camera", {0, 10, -10}, {0, 0, 0});
    Load(kit);
    Draw(0, "", true);
    EXPECT_TRUE(Near(AtWorld({0, 0, 0}), {255, 255, 255, 255}, 2));
    Draw(1, "", false);
    EXPECT_TRUE(Near(AtWorld({0, 0, 0}), kClear, 2));
}

// How a material blends in each kind of pass: by opacity and mode in the base pass, always
// in a shadowed light's pass (adding, unless the mode replaces) and as a flare or particle;
// shells mix over the surface, and add in a shadowed light's pass.
TEST_F(RenderTest, MaterialBlendingByPassAndMode) {
    using namespace gfx;
    const DrawStateId base = DrawStateId::OpaqueSurface, lit = DrawStateId::ShadowedLighting;
    const struct {
        BlendMode blendMode;
        float alpha;
        DrawStateId state;
        BlendState expected;
    } cases[] = {
        {BlendMode::MixByAlpha, 1.0f, base, {false, D3DBLEND_ONE, D3DBLEND_ZERO, false}},
        {BlendMode::MixByAlpha, 0.5f, base, {true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true}},
        {BlendMode::Replace, 0.5f, base, {true, D3DBLEND_SRCALPHA, D3DBLEND_ZERO, true}},
        {BlendMode::Add, 0.5f, base, {true, D3DBLEND_SRCALPHA, D3DBLEND_ONE, true}},
        {BlendMode::MixByAlpha, 1.0f, lit, {true, D3DBLEND_SRCALPHA, D3DBLEND_ONE, true}},
        {BlendMode::Replace, 1.0f, lit, {true, D3DBLEND_SRCALPHA, D3DBLEND_ZERO, true}},
        {BlendMode::Add, 1.0f, DrawStateId::Flare, {true, D3DBLEND_SRCALPHA, D3DBLEND_ONE, true}},
        {BlendMode::MixByAlpha, 1.0f, DrawStateId::Particles, {true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, true}},
    };
    for (const auto& c : cases) {
        Material material(device.get());
        material.blendMode = c.blendMode;
        const BlendState blend = material.SurfaceBlend(c.alpha, c.state);
        const std::string where = "mode " + std::to_string(uint32_t(c.blendMode)) + " at " + std::to_string(c.alpha) + " in " +
                                  DrawStateOf(c.state).name;
        EXPECT_EQ(blend.enable, c.expected.enable) << where;
        EXPECT_EQ(blend.source, c.expected.source) << where;
        EXPECT_EQ(blend.destination, c.expected.destination) << where;
        EXPECT_EQ(blend.alphaTest, c.expected.alphaTest) << where;
    }
    Material fur(device.get());
    EXPECT_EQ(fur.ShellBlend(base).destination, D3DBLEND_INVSRCALPHA);
    EXPECT_EQ(fur.ShellBlend(lit).destination, D3DBLEND_ONE);
    EXPECT_TRUE(fur.ShellBlend(base).alphaTest);
    fur.blendMode = BlendMode::Replace;
    EXPECT_EQ(fur.ShellBlend(lit).destination, D3DBLEND_INVSRCALPHA);
}

// The reflection's texture factor; the shell program's constants.
TEST_F(RenderTest, MaterialPassesSetTheirConstants) {
    using namespace gfx;
    const RenderPass pass;
    for (const auto& [reflectivity, factor] : {std::pair{1.0f, 0xFFFFFFFFu}, {0.5f, 0x80808080u}, {0.0f, 0u}}) {
        Material material(device.get());
        material.envMapped = true;
        material.reflectivity = reflectivity;
        material.Apply(0, pass, nullptr, 1.0f);
        DWORD textureFactor = 0;
        device->GetRenderState(D3DRS_TEXTUREFACTOR, &textureFactor);
        EXPECT_EQ(textureFactor, factor) << reflectivity;
    }

    Material fur(device.get());
    fur.hasShells = true;
    fur.shellCount = 4;
    fur.shellLength = 2.0f;
    EXPECT_EQ(fur.PassCount(), 5);
    for (int shell = 1; shell <= 4; ++shell) {
        fur.Apply(shell, pass, nullptr, 1.0f);
        float constants[4] = {};
        device->GetVertexShaderConstant(5, constants, 1);
        EXPECT_FLOAT_EQ(constants[0], 0.5f * float(shell)) << shell;         // pushed out by shell/4 of the length
        EXPECT_FLOAT_EQ(constants[1], 1.0f - 0.25f * float(shell)) << shell;  // alpha 0.75, 0.5, 0.25, 0
    }
}

// Once its buffers exist and its programs are made, a frame with every kind of pass (shadows,
// a mirror, a cube map, flares, particles, depth of field) allocates nothing.
TEST_F(RenderTest, AFrameAllocatesNothing) {
    int triangles = 0;
    Load(test::FilmShapedScene(triangles));
    Camera* film = scene->cameras.front().get();
    scene->currentCamera = film;
    const auto frame = [&](float time) {
        device->BeginScene();
        scene->SetTime(time);
        scene->RenderFrame(film->frustum, true);
        device->EndScene();
        device->Present();
    };
    for (float time = 0.0f; time < 2.0f; time += 1.0f) frame(time);
    const long before = test::AllocationCount();
    for (float time = 2.0f; time < 4.0f; time += 1.0f) frame(time);
    EXPECT_EQ(test::AllocationCount() - before, 0);
}

}  // namespace
}  // namespace ombrel
