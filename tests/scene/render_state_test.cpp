// Every draw starts from a whole state: a frame drawn after every state of the device was set
// to something odd looks exactly like one drawn on a fresh device, and the pictures that went
// wrong while draws inherited what the previous one left are right.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "math/quaternion.h"
#include "particles/particle_engine.h"
#include "scene/render_fixture.h"

namespace ombrel {
namespace {

using gfx::test::Near;
using gfx::test::Rgba;
using test::FlatScene;
using test::Grey;
using test::kClear;
using test::RenderTest;
using test::SceneKit;

constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};

// Where the line from `eye` to a point's image behind a mirror in the plane z = 0 meets it.
Vector3 SeenInMirrorAt(const Vector3& eye, Vector3 point) {
    point.z = -point.z;
    const float t = -eye.z / (point.z - eye.z);
    return eye + (point - eye) * t;
}

// The colour a world point shows; the picture's alpha holds what the passes left there.
class StateTest : public RenderTest {
protected:
    Rgba Seen(const Vector3& world) const {
        Rgba colour = AtWorld(world);
        colour.a = 255;
        return colour;
    }
};

// A square texture of one colour.
std::vector<uint8_t> Solid(int size, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    std::vector<uint8_t> pixels;
    for (int i = 0; i < size * size; ++i) pixels.insert(pixels.end(), {r, g, b, a});
    return pixels;
}

// Every kind of draw the frame makes, small: a textured sky box, a detail-mapped ground, shadow
// casters under a shadowing light, a fur ball, a sphere-mapped ball, a cube-mapped ball, a
// translucent box, a mirror, a flare and particles, seen through fog by a depth-of-field camera.
SceneKit EveryKindOfDraw() {
    SceneKit kit;
    kit.main.lastFrame = 1000;
    kit.main.ambientColor[0] = kit.main.ambientColor[1] = kit.main.ambientColor[2] = 0.3f;
    zcb::MaterialRecord& sky = kit.FlatMaterial("Sky", {1, 1, 1});
    sky.diffuseTextureId = kit.RawTexture("sky", 4, 4, Solid(4, 90, 120, 200)).id;
    kit.SkyBox(50.0f, sky.id);
    zcb::MaterialRecord& ground = kit.LitMaterial("Ground", {0.5f, 0.6f, 0.3f}, {1, 1, 1});
    ground.detailTextureId = kit.RawTexture("grain", 4, 4, Solid(4, 200, 180, 160)).id;
    kit.Ground("Ground", {0, 0, 0}, 60.0f, ground.id, 4);
    const uint32_t stone = kit.LitMaterial("Stone", {0.7f, 0.6f, 0.5f}, {1, 1, 1}).id;
    kit.Box("Caster", {-10, 6, 0}, {3, 3, 3}, stone, true);
    kit.Sphere("Round", {8, 5, 4}, 3.0f, stone, 8, 12, true);
    zcb::MaterialRecord& fur = kit.LitMaterial("Fur", {0.8f, 0.5f, 0.2f}, {0.8f, 0.5f, 0.2f});
    fur.shells = 0.04f;
    fur.shellLength = 0.01f;
    kit.Sphere("Cat", {0, 4, -6}, 2.5f, fur.id, 8, 12);
    zcb::MaterialRecord& shiny = kit.LitMaterial("Shiny", {1, 1, 1}, {1, 1, 1});
    shiny.sphereTextureId = kit.RawTexture("glint", 4, 4, Solid(4, 255, 220, 120)).id;
    kit.Sphere("Bauble", {-4, 3, -10}, 1.5f, shiny.id, 8, 12);
    zcb::MaterialRecord& chrome = kit.LitMaterial("Chrome", {0.3f, 0.3f, 0.3f}, {1, 1, 1});
    chrome.reflection = 0.4f;
    kit.Sphere("Churn", {5, 3, -10}, 2.0f, chrome.id, 8, 12);
    zcb::MaterialRecord& glass = kit.LitMaterial("Glass", {0.4f, 0.7f, 1.0f}, {1, 1, 1});
    glass.alpha = 0.5f;
    kit.Box("Pane", {-2, 3, -14}, {2, 2, 0.2f}, glass.id);
    kit.Mirror("Pond", {0, 0.5f, 12}, 10.0f, 6.0f, {0.7071068f, 0, 0, 0.7071068f});
    zcb::MaterialRecord& flare = kit.FlatMaterial("Flare", {1, 1, 1});
    flare.diffuseTextureId = kit.RawTexture("glow", 4, 4, Solid(4, 120, 100, 60)).id;
    flare.blendMode = 1;
    zcb::MaterialRecord& spark = kit.FlatMaterial("Spark", {1, 1, 1});
    spark.diffuseTextureId = kit.RawTexture("spark", 4, 4, Solid(4, 255, 200, 100, 160)).id;
    kit.PointLight("Sun", {-60, 80, -40}, {0.8f, 0.7f, 0.6f}, true, 5000.0f);
    kit.PointLight("Lamp", {12, 14, 6}, {0.5f, 0.4f, 0.3f}, false, 5000.0f, "Flare");
    kit.Particles("Sparks", {-6, 8, -4}, "Spark", 200, 0, 1000,
                  "public shader(x, y, z, t)\n{\n    pColor(1000, 700, 300, 800)\n    pSize(400)\n"
                  "    pVelocityD(PDSphere, 0, 0, 0, 3000)\n"
                  "    pSource(20000, PDSphere, x, y, z, 2000)\n    pMove()\n}\n");
    zcb::CameraRecord& camera = kit.Camera("Camera", {0, 14, -34}, {0, 3, 0}, 60.0f, "Fog FF706050");
    camera.depthOfField = 1;
    camera.nearEnvRange = 30.0f;
    camera.farEnvRange = 90.0f;
    return kit;
}

// Every render state the device knows, every stage state of every stage, the texture matrices,
// the textures, the lights, the material and the transforms set to values no frame asks for.
void SetOddStates(gfx::Device& device, gfx::Texture* texture) {
    using namespace gfx;
    for (DWORD state = 0; state < kRenderStateCount; ++state) device.SetRenderState(D3DRENDERSTATETYPE(state), 1);
    const struct {
        D3DRENDERSTATETYPE state;
        DWORD value;
    } renderStates[] = {
        {D3DRS_ZENABLE, D3DZB_FALSE},
        {D3DRS_FILLMODE, D3DFILL_WIREFRAME},
        {D3DRS_SHADEMODE, D3DSHADE_FLAT},
        {D3DRS_ZWRITEENABLE, FALSE},
        {D3DRS_ALPHATESTENABLE, TRUE},
        {D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR},
        {D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR},
        {D3DRS_CULLMODE, D3DCULL_CW},
        {D3DRS_ZFUNC, D3DCMP_GREATER},
        {D3DRS_ALPHAREF, 200},
        {D3DRS_ALPHAFUNC, D3DCMP_LESS},
        {D3DRS_ALPHABLENDENABLE, TRUE},
        {D3DRS_FOGENABLE, TRUE},
        {D3DRS_SPECULARENABLE, FALSE},
        {D3DRS_FOGCOLOR, 0xFF00FF00},
        {D3DRS_FOGTABLEMODE, D3DFOG_EXP},
        {D3DRS_FOGSTART, std::bit_cast<DWORD>(1.0f)},
        {D3DRS_FOGEND, std::bit_cast<DWORD>(2.0f)},
        {D3DRS_FOGDENSITY, std::bit_cast<DWORD>(5.0f)},
        {D3DRS_STENCILENABLE, TRUE},
        {D3DRS_STENCILFAIL, D3DSTENCILOP_INVERT},
        {D3DRS_STENCILZFAIL, D3DSTENCILOP_REPLACE},
        {D3DRS_STENCILPASS, D3DSTENCILOP_INCRSAT},
        {D3DRS_STENCILFUNC, D3DCMP_NEVER},
        {D3DRS_STENCILREF, 3},
        {D3DRS_STENCILMASK, 0x0F},
        {D3DRS_STENCILWRITEMASK, 0xF0},
        {D3DRS_TEXTUREFACTOR, 0x12345678},
        {D3DRS_LIGHTING, FALSE},
        {D3DRS_AMBIENT, 0xFFFF00FF},
        {D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR},
        {D3DRS_COLORVERTEX, TRUE},
        {D3DRS_LOCALVIEWER, FALSE},
        {D3DRS_NORMALIZENORMALS, TRUE},
        {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR2},
        {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR1},
        {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_COLOR1},
        {D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_COLOR2},
        {D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_BLUE},
        {D3DRS_BLENDOP, D3DBLENDOP_REVSUBTRACT},
        {D3DRS_ZBIAS, 15},
    };
    for (const auto& r : renderStates) device.SetRenderState(r.state, r.value);

    const Matrix odd = MatrixScaling(3.0f, -2.0f, 0.5f) * MatrixTranslation(0.25f, 0.5f, 0.75f);
    for (DWORD stage = 0; stage < kTextureStageCount; ++stage) {
        device.SetTexture(stage, texture);
        const struct {
            D3DTEXTURESTAGESTATETYPE type;
            DWORD value;
        } stageStates[] = {
            {D3DTSS_COLOROP, D3DTOP_ADDSIGNED},
            {D3DTSS_COLORARG1, D3DTA_DIFFUSE | D3DTA_COMPLEMENT},
            {D3DTSS_COLORARG2, D3DTA_TFACTOR},
            {D3DTSS_ALPHAOP, D3DTOP_SUBTRACT},
            {D3DTSS_ALPHAARG1, D3DTA_TFACTOR},
            {D3DTSS_ALPHAARG2, D3DTA_DIFFUSE},
            {D3DTSS_TEXCOORDINDEX, 3 | D3DTSS_TCI_CAMERASPACEPOSITION},
            {D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED},
            {D3DTSS_ADDRESSU, D3DTADDRESS_MIRROR},
            {D3DTSS_ADDRESSV, D3DTADDRESS_MIRROR},
            {D3DTSS_ADDRESSW, D3DTADDRESS_MIRROR},
            {D3DTSS_MAGFILTER, D3DTEXF_POINT},
            {D3DTSS_MINFILTER, D3DTEXF_POINT},
            {D3DTSS_MIPFILTER, D3DTEXF_POINT},
        };
        for (const auto& t : stageStates) device.SetTextureStageState(stage, t.type, t.value);
        device.SetTransform(D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + stage), &odd);
    }
    for (DWORD slot = 0; slot < 8; ++slot) {
        D3DLIGHT8 light{};
        light.Type = D3DLIGHT_POINT;
        light.Diffuse = {0.9f, 0.1f, 0.7f, 1.0f};
        light.Ambient = {0.5f, 0.5f, 0.0f, 1.0f};
        light.Position = {float(slot), 3.0f, -5.0f};
        light.Range = 1000.0f;
        light.Attenuation0 = 1.0f;
        device.SetLight(slot, &light);
        device.LightEnable(slot, true);
    }
    const D3DMATERIAL8 material = {{1, 0, 1, 0.5f}, {0, 1, 0, 1}, {1, 1, 1, 1}, {0.5f, 0, 0, 1}, 7};
    device.SetMaterial(&material);
    device.SetTransform(D3DTS_WORLD, &odd);
    device.SetTransform(D3DTS_VIEW, &odd);
    device.SetTransform(D3DTS_PROJECTION, &odd);
    device.SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
}

TEST_F(StateTest, AFrameLooksTheSameWhateverStatesItFinds) {
    const float time = 40.0f;
    particleEngine().reset();
    Load(EveryKindOfDraw());
    Draw(time);
    const std::vector<uint8_t> clean = pixels;

    Reopen(width, height);
    particleEngine().reset();
    Load(EveryKindOfDraw());
    gfx::Texture* checker = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_MANAGED, &checker), gfx::D3D_OK);
    SetOddStates(*device, checker);
    checker->Release();
    Draw(time);
    EXPECT_EQ(pixels, clean);
}

// Each state of the table is complete and written in the view's terms: back faces are the
// ones culled in a mirrored view too.
TEST_F(StateTest, DrawStatesResolveCullingForTheView) {
    using namespace gfx;
    const struct {
        DrawStateId state;
        bool cullCounterClockwise;
        DWORD cull;
    } cases[] = {
        {DrawStateId::OpaqueSurface, true, D3DCULL_CCW},
        {DrawStateId::OpaqueSurface, false, D3DCULL_CW},
        {DrawStateId::ShadowedLighting, false, D3DCULL_CW},
        {DrawStateId::ShadowVolumeBackFaces, true, D3DCULL_CW},
        {DrawStateId::ShadowVolumeBackFaces, false, D3DCULL_CCW},
        {DrawStateId::PostEffectQuad, false, D3DCULL_NONE},
        {DrawStateId::Particles, true, D3DCULL_NONE},
    };
    for (const auto& c : cases) {
        RenderPass pass;
        pass.state = c.state;
        pass.cullCounterClockwise = c.cullCounterClockwise;
        ApplyDrawState(device.get(), pass);
        DWORD cull = 0;
        device->GetRenderState(D3DRS_CULLMODE, &cull);
        EXPECT_EQ(cull, c.cull) << DrawStateOf(c.state).name << (c.cullCounterClockwise ? "" : ", mirrored");
    }
}

// A red wall behind the camera fills a mirror's reflection; a black wall stands just behind the
// glass. Focused on the glass, the mirror shows the red (not black: its reflection runs the
// post effect into a texture its picture fits, with quads that are never culled) and keeps a
// sharp edge against the wall (the glass writes its own blur amount, not its texture's alpha).
TEST_F(StateTest, AMirrorInADepthOfFieldShotShowsItsReflectionInFocus) {
    Reopen(320, 240);
    SceneKit kit = FlatScene();
    kit.Box("Backdrop", {0, 0, 1}, {40, 40, 0.5f}, kit.FlatMaterial("Black", {0, 0, 0}).id);
    kit.Box("Behind", {0, 0, -40}, {80, 80, 0.5f}, kit.FlatMaterial("Red", {1, 0, 0}).id);
    kit.Mirror("Mirror", {0, 0, 0}, 4.0f, 3.0f);
    zcb::CameraRecord& cam = kit.Camera("Camera", {0, 0, -20}, {0, 0, 0});
    cam.depthOfField = 1;
    cam.nearEnvRange = 19.0f;  // clip z is view z − 1: the glass
    cam.farEnvRange = 60.0f;
    Load(kit);
    Draw(0);
    EXPECT_TRUE(Near(Seen({0, 0, 0}), kRed, 4)) << Seen({0, 0, 0});
    const auto [x, y] = PixelOf({-4, 0, 0});
    int between = 0;
    for (int i = x - 8; i <= x + 8; ++i) between += At(i, y).r > 25 && At(i, y).r < 230 ? 1 : 0;
    EXPECT_LE(between, 1);
}

// A white box in front of a mirror, lit on the side that faces the glass by a shadowing light
// and by nothing else: the mirror shows that side lit, as the shadowed pass of a mirrored view
// culls the faces turned away from the mirror's eye.
TEST_F(StateTest, AMirrorShowsTheLightOfAShadowingLight) {
    SceneKit kit;
    const uint32_t white = kit.LitMaterial("White", {1, 1, 1}).id;
    kit.Box("Lit", {1.5f, 0, -3}, {0.3f, 0.3f, 0.3f}, white);
    kit.Mirror("Mirror", {0, 0, 0}, 4.0f, 3.0f);
    kit.PointLight("Lamp", {0, 0, -1.5f}, {1, 1, 1}, true, 1000.0f);
    const Vector3 eye{0, 0, -10};
    kit.Camera("Camera", eye, {0, 0, 0});
    Load(kit);
    Draw(0);
    // N·L runs from 0.55 to 0.70 over the face; its middle is near 0.62.
    const Rgba lit = Seen(SeenInMirrorAt(eye, {1.5f, 0, -2.7f}));
    EXPECT_TRUE(Near(lit, Grey(0.62f), 16)) << lit;
}

// Past the fog's end a surface is the fog colour, also where a shadowing light adds its light:
// an added pass fogs toward black.
TEST_F(StateTest, FogIsAddedOnceUnderAShadowingLight) {
    SceneKit kit;
    const uint32_t white = kit.LitMaterial("White", {1, 1, 1}).id;
    kit.Box("Near", {-3, 0, 0}, {1, 1, 1}, white);
    kit.Box("Far", {30, 0, 200}, {10, 10, 1}, white);
    kit.PointLight("Lamp", {0, 0, -30}, {1, 1, 1}, true, 5000.0f);
    zcb::CameraRecord& cam = kit.Camera("Camera", {0, 0, -10}, {0, 0, 0}, 60.0f, "Fog FF804020");
    cam.nearEnvRange = 20.0f;
    cam.farEnvRange = 100.0f;
    Load(kit);
    Draw(0);
    EXPECT_TRUE(Near(Seen({30, 0, 199}), {128, 64, 32, 255}, 2)) << Seen({30, 0, 199});
    // Before the fog starts, the light alone.
    EXPECT_GT(AtWorld({-3, 0, -1}).r, 200);
}

// A material with a sphere map or a detail map on stage 0, drawn before a mirror, leaves its
// coordinate generation and matrix there; the mirror's picture must not be addressed through
// them.
TEST_F(StateTest, TextureCoordinateStatesDoNotReachTheMirror) {
    for (const bool sphere : {true, false}) {
        SceneKit kit = FlatScene();
        zcb::MaterialRecord& mapped = kit.FlatMaterial("Mapped", {1, 1, 1});
        const uint32_t map = kit.RawTexture("map", 4, 4, Solid(4, 255, 255, 255)).id;
        (sphere ? mapped.sphereTextureId : mapped.detailTextureId) = map;
        kit.Sphere("Ball", {0, 2.5f, -3}, 0.5f, mapped.id, 8, 12);
        const Vector3 right{1.5f, 0, -3}, left{-1.5f, 0, -3};
        kit.Box("Right", right, {0.3f, 0.3f, 0.3f}, kit.FlatMaterial("Red", {1, 0, 0}).id);
        kit.Box("Left", left, {0.3f, 0.3f, 0.3f}, kit.FlatMaterial("Green", {0, 1, 0}).id);
        kit.Mirror("Mirror", {0, 0, 0}, 4.0f, 3.0f);
        const Vector3 eye{0, 0, -10};
        kit.Camera("Camera", eye, {0, 0, 0});
        Load(kit);
        Draw(0);
        const char* which = sphere ? "after a sphere map" : "after a detail map";
        EXPECT_TRUE(Near(Seen(SeenInMirrorAt(eye, right)), kRed, 2)) << which;
        EXPECT_TRUE(Near(Seen(SeenInMirrorAt(eye, left)), kGreen, 2)) << which;
        EXPECT_TRUE(Near(Seen(SeenInMirrorAt(eye, {0, 0, -3})), kClear, 2)) << which;
    }
}

// A second frame at the same time right after a depth-of-field frame starts from the camera:
// the mirror's reflection is taken from the camera's eye, not from the post effect's
// orthographic view at the origin.
TEST_F(StateTest, ReflectionsAtARepeatedTimeAfterAPostEffectFrameLookTheSame) {
    SceneKit kit = FlatScene();
    const Vector3 right{1.5f, 0, -3}, left{-1.5f, 0, -3};
    kit.Box("Right", right, {0.3f, 0.3f, 0.3f}, kit.FlatMaterial("Red", {1, 0, 0}).id);
    kit.Box("Left", left, {0.3f, 0.3f, 0.3f}, kit.FlatMaterial("Green", {0, 1, 0}).id);
    kit.Mirror("Mirror", {0, 0, 0}, 4.0f, 3.0f);
    const Vector3 eye{0, 0, -10};
    zcb::CameraRecord& cam = kit.Camera("Camera", eye, {0, 0, 0});
    cam.depthOfField = 1;
    cam.nearEnvRange = 9.0f;
    cam.farEnvRange = 200.0f;
    Load(kit);
    Draw(5);
    const std::vector<uint8_t> first = pixels;
    EXPECT_TRUE(Near(Seen(SeenInMirrorAt(eye, right)), kRed, 6));
    Draw(5);
    EXPECT_EQ(pixels, first);
}

// A rectangle given from its negative corner is the same mirror.
TEST_F(StateTest, AMirrorGivenFromItsNegativeCornerShowsTheSamePicture) {
    std::vector<uint8_t> pictures[2];
    for (const float sign : {1.0f, -1.0f}) {
        SceneKit kit = FlatScene();
        kit.Box("Right", {1.5f, 0, -3}, {0.3f, 0.3f, 0.3f}, kit.FlatMaterial("Red", {1, 0, 0}).id);
        kit.Box("Left", {-1.5f, 0, -3}, {0.3f, 0.3f, 0.3f}, kit.FlatMaterial("Green", {0, 1, 0}).id);
        kit.Mirror("Mirror", {0, 0, 0}, 4.0f * sign, 3.0f * sign);
        kit.Camera("Camera", {0, 0, -10}, {0, 0, 0});
        Load(kit);
        Draw(0);
        pictures[sign > 0 ? 0 : 1] = pixels;
    }
    EXPECT_EQ(pictures[1], pictures[0]);
}

// Seen from the front at 320 × 240, a ball of radius 3 with four shells reaching 2 units out
// has its outermost shells' outlines (with perspective) at about 4.15, 4.72 and 5.30 units from
// its centre in the plane z = 0.
class FurTest : public StateTest {
protected:
    static constexpr Vector3 kEye{0, 0, -15};
    static zcb::MaterialRecord& Fur(SceneKit& kit, const Vector3& color) {
        zcb::MaterialRecord& fur = kit.LitMaterial("Fur", color, color);
        fur.shells = 0.04f;       // four shells
        fur.shellLength = 0.02f;  // 2 units at the outermost
        return fur;
    }
};

// Where only the outermost shell (alpha 0) covers, an opaque fur writes no depth: a particle
// behind it shows.
TEST_F(FurTest, TheOutermostShellHidesNothing) {
    Reopen(320, 240);
    SceneKit kit = FlatScene();
    kit.Sphere("Ball", {0, 0, 0}, 3.0f, Fur(kit, {1, 0.5f, 0}).id, 16, 24);
    // On the line of sight through (5, 0, 0), behind the ball.
    kit.Particles("Spark", {6.67f, 0, 5}, "", 8, 0, 100,
                  "public shader(x, y, z, t)\n{\n    pColor(0, 0, 1000)\n    pSize(1000)\n    pVertex(x, y, z)\n}\n");
    kit.Camera("Camera", kEye, {0, 0, 0});
    Load(kit);
    Draw(1);
    EXPECT_TRUE(Near(Seen({5.0f, 0, 0}), {0, 0, 255, 255}, 2)) << Seen({5.0f, 0, 0});
}

// Black shells over a grey wall darken it by their alpha once. A shadowing light's pass adds
// the shells' light (none: they are black) instead of blending them over the wall again.
TEST_F(FurTest, ShellsAddUnderAShadowingLight) {
    Reopen(320, 240);
    SceneKit kit = FlatScene();
    kit.Box("Wall", {0, 0, 20}, {60, 60, 1}, kit.FlatMaterial("Grey", {0.8f, 0.8f, 0.8f}).id);
    kit.Sphere("Ball", {0, 0, 0}, 3.0f, Fur(kit, {0, 0, 0}).id, 16, 24);
    // At the camera, so that no shell vertex near the outline catches a highlight.
    kit.PointLight("Lamp", kEye, {1, 1, 1}, true, 5000.0f);
    kit.Camera("Camera", kEye, {0, 0, 0});
    Load(kit);
    Draw(0);
    // Covered by the third shell (alpha 0.25) and the outermost (alpha 0).
    EXPECT_TRUE(Near(Seen({4.45f, 0, 0}), Grey(0.8f * 0.75f), 3)) << Seen({4.45f, 0, 0});
}

// An opaque particle material draws each particle's whole square, blended by the particle's
// alpha; an additive flare adds its light to the wall behind it.
TEST_F(StateTest, FlaresAndParticlesBlendByTheirMaterialsWhateverTheirOpacity) {
    SceneKit kit = FlatScene();
    kit.FlatMaterial("Spark", {1, 1, 1});
    kit.Particles("Spark", {0, 0, 0}, "Spark", 8, 0, 100,
                  "public shader(x, y, z, t)\n{\n    pColor(1000, 500, 0, 500)\n    pSize(2000)\n"
                  "    pVertex(x, y, z)\n}\n");
    kit.Camera("Camera", {0, 0, -20}, {0, 0, 0});
    Load(kit);
    Draw(1);
    const Rgba half{128, 64, 64, 255};  // orange at alpha 0.5 over the dark blue
    for (const Vector3 corner : {Vector3{1.8f, 1.8f, 0}, {-1.8f, 1.8f, 0}, {1.8f, -1.8f, 0}, {-1.8f, -1.8f, 0}})
        EXPECT_TRUE(Near(Seen(corner), half, 3)) << corner.x << ", " << corner.y << ": " << Seen(corner);

    SceneKit lit = FlatScene();
    zcb::MaterialRecord& flare = lit.FlatMaterial("Flare", {1, 1, 1});
    flare.diffuseTextureId = lit.RawTexture("glow", 4, 4, Solid(4, 64, 64, 64)).id;
    flare.blendMode = 1;
    lit.Box("Wall", {0, 0, 300}, {400, 400, 1}, lit.FlatMaterial("Grey", {0.5f, 0.5f, 0.5f}).id);
    lit.PointLight("Lamp", {0, 0, 0}, {1, 1, 1}, false, 1000.0f, "Flare");
    lit.Camera("Camera", {0, 0, -500}, {0, 0, 0});
    Load(lit);
    Draw(0);
    // The wall shows its colour and the lamp's ambient share; the flare adds its texture.
    const Rgba wall = Seen({100, 0, 0});
    EXPECT_TRUE(Near(wall, Grey(0.5f + 0.3f * 0.5f), 2)) << wall;
    EXPECT_TRUE(Near(Seen({0, 0, 0}), {wall.r + 64, wall.g + 64, wall.b + 64, 255}, 2)) << Seen({0, 0, 0});
}

}  // namespace
}  // namespace ombrel
