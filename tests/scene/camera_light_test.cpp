/*
 * Checks how a camera and a light turn their placement, tracks, target and parent into matrices,
 * light values and device state, and how a flare lays out its quad. The work happens in
 * Update(time), so a test first sets placement, lens and tracks, then updates once, then reads the
 * result. Tests built on a null device read the object's own members; those on the device fixture
 * read the state back from the device. The camera skips a repeated time, so a test that wants a
 * second effect has to pass a new one.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>

#include "gfx/device_fixture.h"
#include "scene/camera.h"
#include "scene/light.h"
#include "scene/scene_object.h"

namespace ombrel {
namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTolerance = 1e-4f;

// The checks are non-fatal, so a wrong x still lets y and z report, and the caller carries on.
void ExpectNear(const Vector3& actual, const Vector3& expected) {
    EXPECT_NEAR(actual.x, expected.x, kTolerance);
    EXPECT_NEAR(actual.y, expected.y, kTolerance);
    EXPECT_NEAR(actual.z, expected.z, kTolerance);
}

// Keeps the transform and the local matrix in step, since the matrix is built from the transform
// just stored. Scale is fixed at 1, so the matrix columns stay unit length.
void Place(SceneObject& object, const Vector3& position, const Quaternion& rotation = {}) {
    object.transform = {position, rotation, {1.0f, 1.0f, 1.0f}};
    object.localMatrix = LocalMatrixFromSample(object.transform);
}

// A track over frames 0 … 100 with a step of 25 whose sample 1 (frame 25) puts the object at
// `moved`; frame 0 leaves it at the origin.
std::unique_ptr<TransformTrack> MoveAtFrame25(const Vector3& moved) {
    auto track = std::make_unique<TransformTrack>(0.0f, 100.0f, 4);
    // Only sample 1 is written. The expected positions hold at frame 25 exactly; a time between
    // samples would blend in a neighbour.
    track->SetSample(25.0f, {moved, {}, {1.0f, 1.0f, 1.0f}});
    return track;
}

// Uses the view matrix as it stands, so the camera must have been updated first. The camera's own
// position maps to the origin, and z is the distance ahead of it.
Vector3 InView(const Camera& camera, const Vector3& world) { return Vec3TransformCoord(world, camera.viewMatrix); }

void SetLens(Camera& camera) {
    camera.fieldOfView = 1.0471976f;  // 60°
    camera.nearPlane = 0.1f;
    camera.farPlane = 100.0f;
}

// ---- Camera, without a device ----

TEST(CameraUpdate, WithoutTargetLooksAlongItsThirdColumn) {
    Camera camera(nullptr);
    SetLens(camera);
    // A quarter turn about y: the third column is (-1, 0, 0).
    Place(camera, {1, 2, 3}, QuaternionRotationAxis({0, 1, 0}, kPi / 2));
    ASSERT_TRUE(camera.Update(0.0f));
    // The camera stands at (1, 2, 3) and looks along −x, so (-4, 2, 3) is 5 straight ahead and
    // lands on +z. The next point is 5 above the camera and lands on +y.
    ExpectNear(InView(camera, {-4, 2, 3}), {0, 0, 5});
    ExpectNear(InView(camera, {1, 7, 3}), {0, 5, 0});
    // The sky view turns the same way but stays at the origin.
    EXPECT_EQ(camera.skyViewMatrix._41, 0.0f);
    EXPECT_EQ(camera.skyViewMatrix._42, 0.0f);
    EXPECT_EQ(camera.skyViewMatrix._43, 0.0f);
    ExpectNear(Vec3TransformCoord({-1, 0, 0}, camera.skyViewMatrix), {0, 0, 1});
}

TEST(CameraUpdate, LooksAtItsTargetWhereTheTargetIsNow) {
    Camera camera(nullptr);
    SetLens(camera);
    Place(camera, {0, 0, -10});
    DummyObject target;
    // The target is never updated by the test itself. The camera has to bring it to frame 25
    // before aiming, or it would aim at the origin instead of (10, 0, 0).
    target.transformTrack = MoveAtFrame25({10, 0, 0});
    camera.target = &target;
    ASSERT_TRUE(camera.Update(25.0f));
    EXPECT_EQ(target.lastUpdateTime, 25.0f);
    // The target is 10 to the side and 10 ahead, so it appears on the view axis at a distance of
    // √(10² + 10²) = √200.
    ExpectNear(InView(camera, {10, 0, 0}), {0, 0, std::sqrt(200.0f)});
}

TEST(CameraUpdate, ParentedCameraFollowsItsParent) {
    Camera camera(nullptr);
    SetLens(camera);
    Place(camera, {0, 0, -10});
    DummyObject parent;
    parent.transformTrack = MoveAtFrame25({5, 0, 0});
    camera.parent = &parent;
    ASSERT_TRUE(camera.Update(25.0f));
    // The parent's move of 5 in x is added to the camera's own (0, 0, -10), giving (5, 0, -10) in
    // the world. That point becomes the view origin, and the parent lies 10 ahead.
    ExpectNear(InView(camera, {5, 0, -10}), {0, 0, 0});
    ExpectNear(InView(camera, {5, 0, 0}), {0, 0, 10});
}

TEST(CameraUpdate, TracksSetFieldOfViewAndRanges) {
    Camera camera(nullptr);
    SetLens(camera);
    auto track = [](float value) {
        auto t = std::make_unique<FloatTrack>(0.0f, 100.0f, 4);
        // The same value goes into the four samples, so a time between two of them gives that
        // value too and the test can compare exactly.
        for (float time : {0.0f, 25.0f, 50.0f, 75.0f}) t->SetSample(time, value);
        return t;
    };
    camera.fovTrack = track(0.5f);
    camera.nearEnvTrack = track(3.0f);
    camera.farEnvTrack = track(30.0f);
    // Frame 40 lies between the samples at 25 and 50, so the values come from reading the tracks
    // and not from hitting a sample.
    ASSERT_TRUE(camera.Update(40.0f));
    EXPECT_EQ(camera.fieldOfView, 0.5f);
    EXPECT_EQ(camera.nearEnvRange, 3.0f);
    EXPECT_EQ(camera.farEnvRange, 30.0f);
}

// The frustum keeps the true near and far planes although the device's projection gives up
// both.
TEST(CameraUpdate, FrustumUsesTheProjectionBeforeItsDepthChange) {
    Camera camera(nullptr);
    SetLens(camera);
    ASSERT_TRUE(camera.Update(0.0f));
    struct Case {
        float z;
        bool inside;
    } const cases[] = {{0.05f, false}, {0.3f, true}, {50.0f, true}, {150.0f, false}};
    // With the planes at 0.1 and 100, z = 0.05 lies in front of the near plane and z = 150 beyond
    // the far one. The two points between them must be inside.
    for (const Case& c : cases) EXPECT_EQ(camera.frustum.ContainsPoint({0, 0, c.z}), c.inside) << "z " << c.z;
}

// ---- Camera, on a device ----

using CameraDeviceTest = gfx::test::DeviceTest;

gfx::DWORD State(gfx::Device& device, gfx::D3DRENDERSTATETYPE state) {
    // A recognisable start value: if the read fails, the result cannot pass for a zero or FALSE
    // state. The check is non-fatal because the fatal ones cannot be used in a function that
    // returns a value.
    gfx::DWORD value = 0xDEADBEEF;
    EXPECT_EQ(device.GetRenderState(state, &value), gfx::D3D_OK);
    return value;
}

Matrix Transform(gfx::Device& device, gfx::D3DTRANSFORMSTATETYPE state) {
    Matrix m{};
    EXPECT_EQ(device.GetTransform(state, &m), gfx::D3D_OK);
    return m;
}

TEST_F(CameraDeviceTest, SetsViewAndTheLinearDepthProjection) {
    Camera camera(device.get());
    SetLens(camera);
    Place(camera, {1, 2, 3}, QuaternionRotationAxis({0, 1, 0}, 0.3f));
    ASSERT_TRUE(camera.Update(0.0f));

    EXPECT_EQ(Transform(*device, gfx::D3DTS_VIEW), camera.viewMatrix);
    const Matrix p = Transform(*device, gfx::D3DTS_PROJECTION);
    // 60° stored shows as 45° vertically, at 4 : 3 whatever the back buffer's shape.
    const float yScale = 1.0f / std::tan(kPi / 8);
    EXPECT_NEAR(p._22, yScale, kTolerance);
    EXPECT_NEAR(p._11, yScale / 1.3333334f, kTolerance);
    // With row vectors these entries give a clip z of z − 1 and a w of z. Neither 0.1 nor 100
    // appears in them, which is why the frustum cannot be taken from this matrix.
    EXPECT_EQ(p._33, 1.0f);
    EXPECT_EQ(p._34, 1.0f);
    EXPECT_EQ(p._43, -1.0f);
    EXPECT_EQ(p._44, 0.0f);
}

TEST_F(CameraDeviceTest, FogFollowsTheCameraAndItsRanges) {
    Camera camera(device.get());
    SetLens(camera);
    camera.fogEnabled = true;
    // Two components lie outside 0 … 1 to show the clamping. Packed as ARGB, 1.2 becomes FF, 0.5
    // becomes 80 (127.5 rounded up), -0.1 becomes 00 and alpha 1 becomes FF.
    camera.fogColor = {1.2f, 0.5f, -0.1f, 1.0f};
    camera.nearEnvRange = 12.5f;
    camera.farEnvRange = 80.0f;
    ASSERT_TRUE(camera.Update(0.0f));
    EXPECT_EQ(State(*device, gfx::D3DRS_FOGENABLE), gfx::TRUE);
    EXPECT_EQ(State(*device, gfx::D3DRS_FOGCOLOR), 0xFFFF8000u);
    EXPECT_EQ(State(*device, gfx::D3DRS_FOGTABLEMODE), gfx::D3DFOG_LINEAR);
    // Render states are 32-bit integers, so the fog distances travel as the bit pattern of the
    // float and not as a converted number.
    EXPECT_EQ(State(*device, gfx::D3DRS_FOGSTART), std::bit_cast<gfx::DWORD>(12.5f));
    EXPECT_EQ(State(*device, gfx::D3DRS_FOGEND), std::bit_cast<gfx::DWORD>(80.0f));

    camera.fogEnabled = false;
    // The time has to change: at 0 again the camera would leave the device alone and fog would
    // stay on.
    ASSERT_TRUE(camera.Update(1.0f));
    EXPECT_EQ(State(*device, gfx::D3DRS_FOGENABLE), gfx::FALSE);
}

TEST_F(CameraDeviceTest, SameTimeLeavesTheDeviceAlone) {
    Camera camera(device.get());
    SetLens(camera);
    ASSERT_TRUE(camera.Update(5.0f));
    // Puts a foreign matrix into both device slots. If the second update at time 5 wrote anything
    // there, this matrix would be gone.
    const Matrix elsewhere = MatrixTranslation(7, 8, 9);
    ASSERT_EQ(device->SetTransform(gfx::D3DTS_VIEW, &elsewhere), gfx::D3D_OK);
    ASSERT_EQ(device->SetTransform(gfx::D3DTS_PROJECTION, &elsewhere), gfx::D3D_OK);
    ASSERT_TRUE(camera.Update(5.0f));
    EXPECT_EQ(Transform(*device, gfx::D3DTS_VIEW), elsewhere);
    EXPECT_EQ(Transform(*device, gfx::D3DTS_PROJECTION), elsewhere);
}

// ---- Light ----

// A spot light as the loader leaves it, with a file multiplier of 1.5.
void SetSpot(Light& light) {
    light.light.Type = gfx::D3DLIGHT_SPOT;
    light.baseColor = {0.2f, 0.4f, 0.6f};
    light.intensity = 1.5f;
    // This is the base colour times the multiplier: 0.2 · 1.5 = 0.3, 0.4 · 1.5 = 0.6 and 0.6 · 1.5
    // = 0.9.
    light.light.Diffuse = {0.3f, 0.6f, 0.9f, 1.0f};
}

std::unique_ptr<FloatTrack> ConstantFloat(float value) {
    auto t = std::make_unique<FloatTrack>(0.0f, 100.0f, 4);
    for (float time : {0.0f, 25.0f, 50.0f, 75.0f}) t->SetSample(time, value);
    return t;
}

std::unique_ptr<VectorTrack> ConstantColor(const float (&rgb)[3]) {
    auto t = std::make_unique<VectorTrack>(3, 0.0f, 100.0f, 4);
    for (float time : {0.0f, 25.0f, 50.0f, 75.0f}) t->SetSample(time, rgb);
    return t;
}

Vector3 Diffuse(const Light& light) { return {light.light.Diffuse.r, light.light.Diffuse.g, light.light.Diffuse.b}; }
Vector3 Vec(const gfx::D3DVECTOR& v) { return {v.x, v.y, v.z}; }

TEST(LightUpdate, WithoutTargetPointsAlongTheNegatedSecondColumn) {
    Light light(nullptr);
    SetSpot(light);
    // A quarter turn about x: the second column is (0, 0, -1).
    Place(light, {1, 2, 3}, QuaternionRotationAxis({1, 0, 0}, kPi / 2));
    ASSERT_TRUE(light.Update(0.0f));
    ExpectNear(Vec(light.light.Position), {1, 2, 3});
    ExpectNear(Vec(light.light.Direction), {0, 0, 1});
}

TEST(LightUpdate, PointsAtItsTargetUnnormalised) {
    Light light(nullptr);
    SetSpot(light);
    Place(light, {1, 2, 3});
    DummyObject target;
    Place(target, {0, 0, 0});
    // The track moves the target away from where Place put it, so the direction also shows that
    // the light updates its target first: (4, 6, 3) − (1, 2, 3) = (3, 4, 0). Its length stays 5.
    target.transformTrack = MoveAtFrame25({4, 6, 3});
    light.target = &target;
    ASSERT_TRUE(light.Update(25.0f));
    ExpectNear(Vec(light.light.Direction), {3, 4, 0});
}

TEST(LightUpdate, ColourAndIntensityTracks) {
    const float rgb[3] = {0.5f, 0.25f, 1.0f};
    struct Case {
        const char* what;
        bool colour;
        bool intensity;
        Vector3 diffuse;
        float intensityAfter;
    } const cases[] = {
        // The intensity scales the file colour afresh each frame, so it does not compound.
        {"intensity alone", false, true, {0.4f, 0.8f, 1.2f}, 2.0f},
        {"colour alone", true, false, {0.5f, 0.25f, 1.0f}, 1.5f},
        {"colour and intensity", true, true, {1.0f, 0.5f, 2.0f}, 2.0f},
        {"neither", false, false, {0.3f, 0.6f, 0.9f}, 1.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Light light(nullptr);
        SetSpot(light);
        if (c.colour) light.colorTrack = ConstantColor(rgb);
        if (c.intensity) light.intensityTrack = ConstantFloat(2.0f);
        // Several updates in a row expose a colour that is scaled on top of the last result: 0.2 ·
        // 2 = 0.4 must still be 0.4 the second time, not 0.8. A colour track on its own is used
        // unscaled, although the stored intensity is 1.5.
        for (float time : {0.0f, 1.0f, 2.0f, 30.0f, 60.0f}) {
            ASSERT_TRUE(light.Update(time));
            ExpectNear(Diffuse(light), c.diffuse);
            EXPECT_EQ(light.intensity, c.intensityAfter);
        }
    }
}

TEST(LightUpdate, FlareFollowsOnlyAFlareLight) {
    Light light(nullptr);
    SetSpot(light);
    Place(light, {4, 5, 6});
    light.flare = std::make_unique<Flare>(nullptr);
    ASSERT_TRUE(light.Update(0.0f));
    // The light has a flare object but hasFlare is not set, so the update must leave the flare as
    // it was built, position included.
    EXPECT_FALSE(light.flare->visible);
    EXPECT_FALSE(light.flare->occlusionTest);
    EXPECT_EQ(light.flare->position, (Vector3{}));

    light.hasFlare = true;
    ASSERT_TRUE(light.Update(1.0f));
    EXPECT_TRUE(light.flare->visible);
    EXPECT_TRUE(light.flare->occlusionTest);
    ExpectNear(light.flare->position, {4, 5, 6});

    // Here the light owns no flare object at all, and the update still has to succeed.
    Light bare(nullptr);
    SetSpot(bare);
    EXPECT_TRUE(bare.Update(0.0f));
}

using LightDeviceTest = gfx::test::DeviceTest;

TEST_F(LightDeviceTest, SetsAndEnablesItsDeviceLight) {
    Light light(device.get());
    SetSpot(light);
    light.lightIndex = 3;
    Place(light, {1, 2, 3});
    light.intensityTrack = ConstantFloat(2.0f);
    ASSERT_TRUE(light.Update(0.0f));

    gfx::D3DLIGHT8 set{};
    // The light must arrive in the slot named by lightIndex. Unrotated, its second column is (0,
    // 1, 0), so the direction is (0, -1, 0); the diffuse is the base colour times the track's 2.
    ASSERT_EQ(device->GetLight(3, &set), gfx::D3D_OK);
    EXPECT_EQ(set.Type, gfx::D3DLIGHT_SPOT);
    ExpectNear(Vec(set.Position), {1, 2, 3});
    ExpectNear(Vec(set.Direction), {0, -1, 0});
    ExpectNear({set.Diffuse.r, set.Diffuse.g, set.Diffuse.b}, {0.4f, 0.8f, 1.2f});
    bool enabled = false;
    ASSERT_EQ(device->GetLightEnable(3, &enabled), gfx::D3D_OK);
    EXPECT_TRUE(enabled);
}

// ---- Flare quad ----

TEST(FlareQuad, SizeAndPackedColour) {
    Flare flare(nullptr);
    for (const Flare::QuadVertex& v : flare.quad) EXPECT_EQ(v.color, 0xFFFFFFFFu);
    EXPECT_EQ(flare.quad[3].position, (Vector3{1, 1, 0}));

    flare.SetSize(60.0f, 30.0f, {1.2f, 0.5f, -0.1f, 1.0f});
    EXPECT_EQ(flare.width, 60.0f);
    EXPECT_EQ(flare.height, 30.0f);
    // The stored colour keeps the values as given, beyond 0 … 1 too; only the packed vertex colour
    // is clamped.
    EXPECT_EQ(flare.color, (Vector4{1.2f, 0.5f, -0.1f, 1.0f}));
    struct Corner {
        Vector3 position;
        float u, v;
    } const strip[4] = {{{-60, -30, 0}, 0, 1}, {{-60, 30, 0}, 0, 0}, {{60, -30, 0}, 1, 1}, {{60, 30, 0}, 1, 0}};
    // Width and height act as half extents: 60 by 30 spans -60 … 60 and -30 … 30. The corners run
    // in triangle-strip order, and v is 0 at the top edge and 1 at the bottom.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(flare.quad[i].position, strip[i].position);
        EXPECT_EQ(flare.quad[i].u, strip[i].u);
        EXPECT_EQ(flare.quad[i].v, strip[i].v);
        EXPECT_EQ(flare.quad[i].color, 0xFFFF8000u);
    }
}

}  // namespace
}  // namespace ombrel
