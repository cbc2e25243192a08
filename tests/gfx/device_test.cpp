// The device's surfaces, states and resources, checked by the pixels they produce.

#include <cmath>
#include <limits>

#include "device_fixture.h"
#include "math/matrix.h"
#include "math/vector.h"

namespace ombrel::gfx::test {
namespace {

// The field order must follow the FVF layout of position, diffuse colour, texture coordinates,
// since the draw call receives raw memory with sizeof(ScreenVertex), 28 bytes, as its stride.
struct ScreenVertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Carries no colour, so lit draws depend on the device's material.
struct LitVertex {  // D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1
    float x, y, z, nx, ny, nz, u, v;
};
constexpr DWORD kLitFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

// Two triangles covering the rectangle, wound clockwise on screen as D3D's front faces are.
void ScreenQuad(Device& device, float x1, float y1, float x2, float y2, D3DCOLOR color, float z = 0.5f) {
    // Strip order is top-left, top-right, bottom-left, bottom-right, so the two triangles share
    // the edge from top-right to bottom-left.
    const ScreenVertex quad[4] = {{x1, y1, z, 1, color, 0, 0},
                                  {x2, y1, z, 1, color, 1, 0},
                                  {x1, y2, z, 1, color, 0, 1},
                                  {x2, y2, z, 1, color, 1, 1}};
    ASSERT_EQ(device.SetVertexShader(kScreenFvf), D3D_OK);
    ASSERT_EQ(device.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex)), D3D_OK);
}

// A square facing the viewer (normal towards -z), at depth z in view space, side 2·half.
void FacingQuad(Device& device, float z, float half = 1.0f) {
    const LitVertex quad[4] = {{-half, half, z, 0, 0, -1, 0, 0},
                               {half, half, z, 0, 0, -1, 1, 0},
                               {-half, -half, z, 0, 0, -1, 0, 1},
                               {half, -half, z, 0, 0, -1, 1, 1}};
    ASSERT_EQ(device.SetVertexShader(kLitFvf), D3D_OK);
    ASSERT_EQ(device.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(LitVertex)), D3D_OK);
}

D3DMATERIAL8 WhiteMaterial() {
    // Emissive and specular stay zero, and white diffuse and ambient leave the light's own colour
    // as the result.
    D3DMATERIAL8 m{};
    m.Diffuse = {1, 1, 1, 1};
    m.Ambient = {1, 1, 1, 1};
    return m;
}

TEST_F(DeviceTest, ClearFillsTheViewportOnlyAndIgnoresTheColourMask) {
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF102030, 1.0f, 0),
              D3D_OK);
    // Masks off the colour channels, which would stop a draw from writing; the clear below must
    // still write.
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    // Covers x 8 to 23 and y 4 to 11. The checks below take two opposite corner pixels inside and
    // neighbours just outside the right, bottom and left edges.
    const D3DVIEWPORT8 corner = {8, 4, 16, 8, 0, 1};
    ASSERT_EQ(device->SetViewport(&corner), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80FF0000, 1.0f, 0), D3D_OK);
    Read();
    EXPECT_EQ(At(8, 4), (Rgba{255, 0, 0, 128}));
    EXPECT_EQ(At(23, 11), (Rgba{255, 0, 0, 128}));
    EXPECT_EQ(At(24, 11), (Rgba{0x10, 0x20, 0x30, 255}));
    EXPECT_EQ(At(8, 12), (Rgba{0x10, 0x20, 0x30, 255}));
    EXPECT_EQ(At(7, 4), (Rgba{0x10, 0x20, 0x30, 255}));
}

TEST_F(DeviceTest, ScreenSpaceQuadAtIntegerCornersCoversExactlyItsPixels) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    // The background lies at depth 0.75 and the small quad at the default 0.5, so the small one is
    // nearer.
    ScreenQuad(*device, 0, 0, float(kWidth), float(kHeight), 0xFF00FF00, 0.75f);
    ScreenQuad(*device, 10, 5, 20, 9, 0xFFFF0000);
    Read();
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            // The right and bottom edges are exclusive: corners 10 and 20 cover pixels 10 to 19.
            const bool inner = x >= 10 && x < 20 && y >= 5 && y < 9;
            ASSERT_EQ(At(x, y), inner ? (Rgba{255, 0, 0, 255}) : (Rgba{0, 255, 0, 255})) << x << "," << y;
        }
}

// Screen text laid out for another screen is scaled and moved onto this one: a quad at
// (5, 2)-(10, 6) scaled by 2 and moved by (3, 1) covers (13, 5)-(23, 13) exactly; the default
// placement is back to 1:1, and nonsense is refused.
TEST_F(DeviceTest, PreTransformedScaleAndOffsetPlaceScreenQuadsExactly) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    ASSERT_EQ(device->SetPreTransformedScale(2.0f, 2.0f, 3.0f, 1.0f), D3D_OK);
    ScreenQuad(*device, 5, 2, 10, 6, 0xFFFF0000);
    // Leaving out the offsets must also reset them; with (3, 1) still in force the blue quad would
    // miss the corner.
    ASSERT_EQ(device->SetPreTransformedScale(1.0f, 1.0f), D3D_OK);
    ScreenQuad(*device, 0, 0, 2, 2, 0xFF0000FF);
    Read();
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            const bool placed = x >= 13 && x < 23 && y >= 5 && y < 13, corner = x < 2 && y < 2;
            const Rgba expected = placed ? Rgba{255, 0, 0, 255} : corner ? Rgba{0, 0, 255, 255} : Rgba{0, 0, 0, 255};
            ASSERT_EQ(At(x, y), expected) << x << "," << y;
        }
    const float infinity = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    // A scale has to be finite and above zero, while an offset has to be finite but may have
    // either sign.
    for (const float bad : {0.0f, -1.0f, infinity, nan}) EXPECT_EQ(device->SetPreTransformedScale(bad, 1.0f), D3DERR_INVALIDCALL);
    for (const float bad : {infinity, nan}) EXPECT_EQ(device->SetPreTransformedScale(1, 1, 0, bad), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetPreTransformedScale(1, 1, -5, 0), D3D_OK) << "a negative offset moves left";
}

// The lighting equation for a white material at one vertex: the test's own oracle.
float LightAt(const D3DLIGHT8& l, Vector3 p, Vector3 n) {
    // Reads just the red channels, so it suits grey lights. Positions and normals are taken as
    // given, so they must already be in the same space as the light.
    Vector3 toLight;
    float atten = 1.0f;
    if (l.Type == D3DLIGHT_DIRECTIONAL) {
        toLight = Normalize(Vector3{-l.Direction.x, -l.Direction.y, -l.Direction.z});
    } else {
        const Vector3 delta = Vector3{l.Position.x, l.Position.y, l.Position.z} - p;
        const float d = Length(delta);
        // A vertex exactly at the range is still lit.
        if (d > l.Range) return 0.0f;
        toLight = delta / d;
        atten = 1.0f / (l.Attenuation0 + l.Attenuation1 * d + l.Attenuation2 * d * d);
    }
    if (l.Type == D3DLIGHT_SPOT) {
        // The cosine of the angle between the spot's axis and the line from the light to the
        // vertex. It falls as the angle grows, so a larger rho means closer to the axis.
        const float rho = Dot(Normalize(Vector3{-l.Direction.x, -l.Direction.y, -l.Direction.z}), toLight);
        const float cosTheta = std::cos(l.Theta / 2), cosPhi = std::cos(l.Phi / 2);
        // For the spot test's cone, a point 2 units off the axis at depth 4 has rho 0.894, between
        // cosPhi 0.8 and cosTheta 0.970. The ratio is about 0.555, and with a falloff of 2 the
        // factor is about 0.31.
        atten *= rho > cosTheta ? 1.0f : rho <= cosPhi ? 0.0f : std::pow((rho - cosPhi) / (cosTheta - cosPhi), l.Falloff);
    }
    // Ambient is attenuated like diffuse, and the sum is clamped per vertex, before any
    // interpolation.
    return std::min(1.0f, atten * (l.Ambient.r + l.Diffuse.r * std::max(0.0f, Dot(n, toLight))));
}

// Lighting is computed per vertex and interpolated: a small quad's centre pixel lies on the
// diagonal of its strip, halfway between the top-right and bottom-left vertices.
class LightingTest : public DeviceTest {
protected:
    void SetUp() override {
        // Must run first, because the lines below use the device it creates.
        DeviceTest::SetUp();
        // Without depth testing, Probe can clear the colour target alone between draws.
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        const D3DMATERIAL8 material = WhiteMaterial();
        device->SetMaterial(&material);
        const Matrix projection = MatrixOrthoLH(8.0f, 6.0f, 0.1f, 100.0f);  // 8 pixels per unit
        device->SetTransform(D3DTS_PROJECTION, &projection);
    }
    // Draws a probe centred on pixel (px, py) at depth z and checks its centre.
    void Probe(const D3DLIGHT8& light, uint32_t px, uint32_t py, float z, const char* what) {
        // Turns the pixel into view units, with y pointing up: pixel (50, 10) becomes (2.25,
        // 1.75). With h = 0.25 the quad is 4 pixels wide and high.
        const float ex = float(px) / 8.0f - 4.0f, ey = 3.0f - float(py) / 8.0f, h = 0.25f;
        const LitVertex quad[4] = {{ex - h, ey + h, z, 0, 0, -1, 0, 0},
                                   {ex + h, ey + h, z, 0, 0, -1, 1, 0},
                                   {ex - h, ey - h, z, 0, 0, -1, 0, 1},
                                   {ex + h, ey - h, z, 0, 0, -1, 1, 1}};
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->SetVertexShader(kLitFvf);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(LitVertex)), D3D_OK);
        Read();
        // Averages the light at the two ends of the diagonal, since the device interpolates vertex
        // colours. Evaluating the equation at the centre itself would give a slightly different
        // value for a point or spot light.
        const float value = (LightAt(light, {ex + h, ey + h, z}, {0, 0, -1}) + LightAt(light, {ex - h, ey - h, z}, {0, 0, -1})) / 2;
        const int level = int(value * 255.0f + 0.5f);
        EXPECT_TRUE(Near(At(px, py), {level, level, level, 255}, 2)) << what << " at pixel " << px << "," << py;
    }
};

TEST_F(LightingTest, EachLightTypeFollowsTheLightingEquation) {
    D3DLIGHT8 directional{};
    directional.Type = D3DLIGHT_DIRECTIONAL;
    directional.Diffuse = {0.5f, 0.5f, 0.5f, 1};
    // Already of unit length, and its cosine with the quad's normal is 0.8, so the expected value
    // is 0.5 * 0.8 = 0.4, level 102.
    directional.Direction = {0.6f, 0, 0.8f};
    D3DLIGHT8 point{};
    point.Type = D3DLIGHT_POINT;
    point.Diffuse = {1, 1, 1, 1};
    point.Position = {0, 0, 0};
    point.Range = 100;
    point.Attenuation0 = 1;
    // At distance 4 the attenuation is 1 / (1 + 0.5 * 4), a third.
    point.Attenuation1 = 0.5f;
    D3DLIGHT8 outOfRange = point;
    // The quads lie at depth 4, so a range of 3.9 leaves both probes black.
    outOfRange.Range = 3.9f;
    outOfRange.Ambient = {1, 1, 1, 1};  // beyond its range a light gives not even ambient
    D3DLIGHT8 inRange = outOfRange;
    // Reaches the centre probe, whose vertices are about 4.02 away, but not the one at (50, 10),
    // whose nearer tested vertex is about 4.72 away.
    inRange.Range = 4.5f;
    inRange.Ambient = {0.25f, 0.25f, 0.25f, 1};
    struct Case {
        const char* name;
        D3DLIGHT8 light;
    };
    for (const Case& c : {Case{"directional", directional}, Case{"point", point}, Case{"out of range", outOfRange},
                          Case{"ambient in range", inRange}}) {
        device->SetLight(0, &c.light);
        device->LightEnable(0, TRUE);
        Probe(c.light, 32, 24, 4.0f, c.name);
        Probe(c.light, 50, 10, 4.0f, c.name);
    }
}

// The pixels probed lie 0, 0.5, 1, 1.5, 2.25 and 3.25 units off the axis. Since a probe's vertices
// sit 0.25 to either side, the one at pixel 40 straddles the inner edge, and the one at pixel 58
// has both ends outside the outer cone.
TEST_F(LightingTest, SpotConeIsFullInsideThetaDarkOutsidePhiAndCurvedBetween) {
    D3DLIGHT8 spot{};
    spot.Type = D3DLIGHT_SPOT;
    spot.Diffuse = {1, 1, 1, 1};
    spot.Direction = {0, 0, 1};
    spot.Range = 100;
    spot.Attenuation0 = 1;
    spot.Theta = 2 * std::atan(1.0f / 4.0f);  // full light within 1 unit of the axis at depth 4
    spot.Phi = 2 * std::atan(3.0f / 4.0f);    // none beyond 3 units
    spot.Falloff = 2;
    device->SetLight(0, &spot);
    device->LightEnable(0, TRUE);
    // Eye x = pixel / 8 - 4: inside, at the inner edge, on the curve, outside.
    for (uint32_t px : {32u, 36u, 40u, 44u, 50u, 58u}) Probe(spot, px, 24, 4.0f, "spot");
}

TEST_F(DeviceTest, LightsBeyondTheEighthLightToo) {
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    const D3DMATERIAL8 material = WhiteMaterial();
    device->SetMaterial(&material);
    D3DLIGHT8 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {0.1f, 0.1f, 0.1f, 1};
    light.Direction = {0, 0, 1};
    for (DWORD i = 0; i < 10; ++i) {
        // Even indices leave gaps, so the device has to go by which lights are enabled and cannot
        // assume that they are numbered without holes.
        device->SetLight(i * 2, &light);
        device->LightEnable(i * 2, TRUE);  // lights 0, 2, ..., 18
    }
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    FacingQuad(*device, 0.5f);
    Read();
    // Ten lights of 0.1 add up to full white; a device that stopped at eight would give 204.
    EXPECT_TRUE(Near(Center(), {255, 255, 255, 255}, 1));
    device->LightEnable(18, FALSE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    FacingQuad(*device, 0.5f);
    Read();
    // Nine lights give 0.9 * 255 = 229.5, which rounds to 230.
    EXPECT_TRUE(Near(Center(), {230, 230, 230, 255}, 1));
    // Starts as true so that a call that leaves it unwritten fails the check below.
    bool enabled = true;
    ASSERT_EQ(device->GetLightEnable(18, &enabled), D3D_OK);
    EXPECT_FALSE(enabled);
}

TEST_F(DeviceTest, ProgramsAreCachedByState) {
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    ScreenQuad(*device, 0, 0, 8, 8, 0xFFFFFFFF);
    // Counted after the first draw, so the program that draw needed is already included. The next
    // quad differs just in position and colour and must reuse it.
    const size_t programs = device->programCount();
    ScreenQuad(*device, 8, 8, 16, 16, 0xFF00FFFF);
    EXPECT_EQ(device->programCount(), programs);
    // Alpha testing changes the state that selects a program, so the next draw must add exactly
    // one.
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    ScreenQuad(*device, 8, 8, 16, 16, 0xFF00FFFF);
    EXPECT_EQ(device->programCount(), programs + 1);
}

}  // namespace
}  // namespace ombrel::gfx::test
