// Texture coordinates generated in camera space, texture transforms, cube-map faces, specular
// highlights and vertex fog.

#include <cmath>
#include <cstring>

#include "device_fixture.h"
#include "gfx/d3dx.h"
#include "math/matrix.h"
#include "math/vector.h"

namespace ombrel::gfx::test {
namespace {

// Position, normal and one coordinate pair, in the order the FVF code prescribes: 32 bytes, passed
// as the stride.
struct LitVertex {
    float x, y, z, nx, ny, nz, u, v;
};
constexpr DWORD kLitFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

// The fixture leaves the world and view matrices alone, so positions and normals given to Draw
// serve directly as camera-space values. Draw clears, draws and reads back, which lets a test go
// straight on to Center.
class TexCoordTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        // Draw clears the colour only, so depth testing must be off for repeated quads at
        // different z.
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        // The view is 8 × 6 units and orthographic: the quad keeps its place and size at each z,
        // and clip-space w is 1.
        const Matrix projection = MatrixOrthoLH(8.0f, 6.0f, 0.1f, 100.0f);
        device->SetTransform(D3DTS_PROJECTION, &projection);
        // Shows the texture as sampled, through the default first argument. Tests that need the
        // diffuse colour override this.
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    }
    void TearDown() override {
        for (BaseTexture* t : textures) t->Release();
        DeviceTest::TearDown();
    }
    // A small quad around the screen centre with one normal and one texture coordinate.
    void Draw(Vector3 normal, float u = 0, float v = 0, float z = 4.0f) {
        const float h = 0.5f;
        const LitVertex quad[4] = {{-h, h, z, normal.x, normal.y, normal.z, u, v},
                                   {h, h, z, normal.x, normal.y, normal.z, u, v},
                                   {-h, -h, z, normal.x, normal.y, normal.z, u, v},
                                   {h, -h, z, normal.x, normal.y, normal.z, u, v}};
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->SetVertexShader(kLitFvf);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(LitVertex)), D3D_OK);
        Read();
    }
    // 2 × 2 texture: red, green on top; blue, white below.
    Texture* Quadrants() {
        Texture* t = nullptr;
        EXPECT_EQ(D3DXCreateTexture(device.get(), 2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
        D3DLOCKED_RECT locked;
        t->LockRect(0, &locked, nullptr, 0);
        const uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
        // A row is two texels, 8 bytes, and is placed by the pitch, which may be wider. The
        // centres of the four colours lie at 0.25 and 0.75 in u and v.
        for (int y = 0; y < 2; ++y) std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, texels + 2 * y, 8);
        t->UnlockRect(0);
        textures.push_back(t);
        return t;
    }
    std::vector<BaseTexture*> textures;
};

// Faces in D3D order +X, -X, +Y, -Y, +Z, -Z, each one colour.
constexpr D3DCOLOR kFaceColors[6] = {0xFFFF0000, 0xFF00FFFF, 0xFF00FF00, 0xFFFF00FF, 0xFF0000FF, 0xFFFFFF00};

TEST_F(TexCoordTest, ReflectionVectorsPickTheCubeFaceTheyPointAt) {
    CubeTexture* cube = nullptr;
    ASSERT_EQ(D3DXCreateCubeTexture(device.get(), 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube), D3D_OK);
    textures.push_back(cube);
    // The face number serves both as the D3D face index and as the index into kFaceColors, so the
    // two orders have to agree.
    for (DWORD face = 0; face < 6; ++face) {
        Surface* surface = nullptr;
        ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACES(face), 0, &surface), D3D_OK);
        const std::vector<uint32_t> texels(16, kFaceColors[face]);
        ASSERT_EQ(surface->WritePixels(texels.data(), 4, 4), D3D_OK);
        surface->Release();
    }
    device->SetTexture(0, cube);
    device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
    // The eye looks along +z at the quad's centre; R = 2(E·N)N − E with E = (0, 0, −1).
    const float k = std::sqrt(0.5f);
    struct Case {
        Vector3 normal;
        DWORD face;
    };
    // For N = (k, 0, −k), E·N = k and 2kN = (1, 0, −1); subtracting E leaves (1, 0, 0), face 0. N
    // = (1, 0, 0) is at right angles to E, so R = −E = (0, 0, 1), face 4. N = (0, 0, −1) reflects
    // straight back to (0, 0, −1), face 5.
    for (const Case& c : {Case{{k, 0, -k}, 0}, Case{{-k, 0, -k}, 1}, Case{{0, k, -k}, 2}, Case{{0, -k, -k}, 3},
                          Case{{1, 0, 0}, 4}, Case{{0, 0, -1}, 5}}) {
        Draw(c.normal);
        const D3DCOLOR e = kFaceColors[c.face];
        EXPECT_EQ(Center(), (Rgba{int(e >> 16 & 0xFF), int(e >> 8 & 0xFF), int(e & 0xFF), 255})) << "face " << c.face;
    }
}

// What is drawn at the top left of the +X face is what a direction towards +X, up and towards
// +z finds: on that face u runs towards -z and v towards -y.
TEST_F(TexCoordTest, RenderedCubeFacesAreSampledTheRightWayRound) {
    CubeTexture* cube = nullptr;
    ASSERT_EQ(D3DXCreateCubeTexture(device.get(), 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &cube),
              D3D_OK);
    textures.push_back(cube);
    Surface* face = nullptr;
    Surface* back = nullptr;
    ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_POSITIVE_X, 0, &face), D3D_OK);
    ASSERT_EQ(device->GetRenderTarget(&back), D3D_OK);
    // Drawing without a depth surface works because SetUp has turned depth testing off; the same
    // holds when the back buffer is set again below without one.
    ASSERT_EQ(device->SetRenderTarget(face, nullptr), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    // Positions are pixels of the 16 × 16 face, so the quad fills its top left quarter with red
    // over the blue clear.
    struct {
        float x, y, z, rhw;
        D3DCOLOR color;
    } quad[4] = {{0, 0, 0.5f, 1, 0xFFFF0000}, {8, 0, 0.5f, 1, 0xFFFF0000}, {0, 8, 0.5f, 1, 0xFFFF0000},
                 {8, 8, 0.5f, 1, 0xFFFF0000}};
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
    // The face must stop being the target before the cube is sampled.
    ASSERT_EQ(device->SetRenderTarget(back, nullptr), D3D_OK);
    back->Release();
    face->Release();

    device->SetTexture(0, cube);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // The camera-space normal itself becomes the lookup direction, so the test chooses the texel
    // through the normal it draws with.
    device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
    // On +X, u = (−z / x + 1) / 2 and v = (−y / x + 1) / 2. The direction (1, 0.5, 0.5) gives
    // (0.25, 0.25), inside the red quarter. Normalising does not matter to the lookup, as the
    // length cancels in the division.
    Draw(Normalize(Vector3{1, 0.5f, 0.5f}));
    EXPECT_EQ(Center(), (Rgba{255, 0, 0, 255}));
    // The other three quarters have to be blue; a face that was flipped or mirrored would show its
    // red in one of them.
    for (const Vector3 n : {Vector3{1, 0.5f, -0.5f}, Vector3{1, -0.5f, 0.5f}, Vector3{1, -0.5f, -0.5f}}) {
        Draw(Normalize(n));
        EXPECT_EQ(Center(), (Rgba{0, 0, 255, 255})) << n.y << "," << n.z;
    }
}

TEST_F(TexCoordTest, CameraSpaceNormalsThroughATextureMatrixMakeASphereMap) {
    device->SetTexture(0, Quadrants());
    device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
    // COUNT2 turns the texture matrix on and hands its first two results on as u and v.
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    // u = 0.5·nx + 0.5, v = −0.5·ny + 0.5: generated vectors carry w = 1, so row 4 translates.
    Matrix m = MatrixIdentity();
    m._11 = 0.5f;
    m._22 = -0.5f;
    m._41 = 0.5f;
    m._42 = 0.5f;
    device->SetTransform(D3DTS_TEXTURE0, &m);
    const float k = 0.6f;
    struct Case {
        Vector3 normal;
        Rgba color;
    };
    // With ±0.6 the coordinates come to 0.2 and 0.8, well inside a texel. The normal (−0.6, 0.6)
    // gives u = 0.5 × −0.6 + 0.5 = 0.2 and v = −0.5 × 0.6 + 0.5 = 0.2, the red top left; the z of
    // −0.53 brings the length close to 1.
    for (const Case& c : {Case{{-k, k, -0.53f}, {255, 0, 0, 255}}, Case{{k, k, -0.53f}, {0, 255, 0, 255}},
                          Case{{-k, -k, -0.53f}, {0, 0, 255, 255}}, Case{{k, -k, -0.53f}, {255, 255, 255, 255}}}) {
        Draw(c.normal);
        EXPECT_EQ(Center(), c.color) << c.normal.x << "," << c.normal.y;
    }
}

TEST_F(TexCoordTest, TwoComponentCoordinatesTranslateThroughTheThirdRow) {
    device->SetTexture(0, Quadrants());
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    Matrix m = MatrixIdentity();
    m._31 = 0.5f;  // (u, v) is padded to (u, v, 1, 0): row 3 moves it, row 4 does not
    // These two entries are a trap: if row 4 moved the coordinates in place of row 3, the result
    // would be (0.75, 0.75), which is white and not green.
    m._41 = 0.5f;
    m._42 = 0.5f;
    device->SetTransform(D3DTS_TEXTURE0, &m);
    Draw({0, 0, -1}, 0.25f, 0.25f);
    EXPECT_EQ(Center(), (Rgba{0, 255, 0, 255}));  // (0.75, 0.25): top right
    // The matrix stays set, so red at (0.25, 0.25) shows that the flag alone decides whether it is
    // applied.
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    Draw({0, 0, -1}, 0.25f, 0.25f);
    EXPECT_EQ(Center(), (Rgba{255, 0, 0, 255}));
}

TEST_F(TexCoordTest, SpecularHighlightAddsAfterTheStages) {
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    // The stage passes on the diffuse colour without the highlight, so the brightness expected
    // beyond 0.25 can come only from the specular sum added afterwards.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    // Zero initialisation leaves ambient and emissive at 0, so they add nothing to the level
    // worked out below.
    D3DMATERIAL8 material{};
    material.Diffuse = {0.25f, 0.25f, 0.25f, 1};
    material.Specular = {1, 1, 1, 1};
    material.Power = 8;
    device->SetMaterial(&material);
    D3DLIGHT8 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Specular = {0.5f, 0.5f, 0.5f, 1};
    // The direction is the way the light travels, away from the eye; the vector towards the light
    // is (0, 0, −1), equal to the quad's normal.
    light.Direction = {0, 0, 1};
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    Draw({0, 0, -1});
    // Head-on: N·L = 1, and the half vector of eye and light directions is the normal, so N·H
    // is 1 at the centre and a little less at the corners; the centre lies between two corners.
    const float corner = std::pow(Dot(Vector3{0, 0, -1}, Normalize(Normalize(Vector3{-0.5f, -0.5f, -4}) + Vector3{0, 0, -1})), 8.0f);
    // Lighting is computed at the vertices, and by symmetry the four corners agree, so the
    // interpolated centre has the corner's value and not the full highlight. N·H is about 0.996
    // there, its eighth power about 0.97, and the level (0.25 + 0.485) × 255, about 187.
    const int level = int((0.25f + 0.5f * corner) * 255 + 0.5f);
    EXPECT_TRUE(Near(Center(), {level, level, level, 255}, 2));
}

// Colour sources: diffuse from the vertex (the default COLOR1), ambient and emissive from the
// material, each only where the vertex has that colour and COLORVERTEX is on.
TEST_F(TexCoordTest, MaterialSourcesPickVertexOrMaterialColours) {
    // Draw cannot be used here because its vertices have no colour; this layout puts a diffuse
    // colour where LitVertex has its coordinates.
    struct ColouredVertex {
        float x, y, z, nx, ny, nz;
        D3DCOLOR diffuse;
    };
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_AMBIENT, 0xFF404040);  // global ambient 0.25
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    D3DMATERIAL8 material{};
    // Diffuse, ambient and emissive use different channels, so a wrong source shows up as a wrong
    // channel: the vertex's yellow can never be taken for the material's blue.
    material.Diffuse = {0, 0, 1, 1};
    material.Ambient = {1, 0, 0, 1};
    material.Emissive = {0, 0.25f, 0, 1};
    device->SetMaterial(&material);
    D3DLIGHT8 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {0.5f, 0.5f, 0.5f, 1};
    light.Direction = {0, 0, 1};
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    const ColouredVertex quad[4] = {{-0.5f, 0.5f, 4, 0, 0, -1, 0xFFFFFF00}, {0.5f, 0.5f, 4, 0, 0, -1, 0xFFFFFF00},
                                    {-0.5f, -0.5f, 4, 0, 0, -1, 0xFFFFFF00}, {0.5f, -0.5f, 4, 0, 0, -1, 0xFFFFFF00}};
    struct Case {
        const char* name;
        DWORD colorVertex, diffuseSource;
        Rgba expected;  // emissive + ambient·0.25 + diffuse·0.5
    };
    // Emissive gives green 0.25 and ambient red 0.25 in each case. Yellow vertex diffuse at half
    // strength adds 0.5 to both, making 0.75 or 191; blue material diffuse adds 0.5 to blue, or
    // 128. In the last case COLOR1 is still selected, yet switching COLORVERTEX off must give the
    // material's result.
    for (const Case& c : {Case{"vertex diffuse", TRUE, D3DMCS_COLOR1, {191, 191, 0, 255}},
                          Case{"material diffuse", TRUE, D3DMCS_MATERIAL, {64, 64, 128, 255}},
                          Case{"colour vertex off", FALSE, D3DMCS_COLOR1, {64, 64, 128, 255}}}) {
        device->SetRenderState(D3DRS_COLORVERTEX, c.colorVertex);
        device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, c.diffuseSource);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ColouredVertex)), D3D_OK);
        Read();
        EXPECT_TRUE(Near(Center(), c.expected, 1)) << c.name;
    }
}

TEST_F(TexCoordTest, VertexFogUsesEyeDepthPerVertex) {
    // Lighting is off and the vertices have no colour, so the diffuse is D3D's default white.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFF00FF00);
    const float start = 10, end = 30;
    DWORD bits;
    // The float's bits are copied unchanged, because the render state takes a DWORD that is read
    // as a float.
    std::memcpy(&bits, &start, 4);
    device->SetRenderState(D3DRS_FOGSTART, bits);
    std::memcpy(&bits, &end, 4);
    device->SetRenderState(D3DRS_FOGEND, bits);
    // Clip-space w is 1 under this projection at each distance, so a factor of 0.75 can be reached
    // only from the camera-space z of 15. Green stays full because both the white and the fog
    // colour have it.
    Draw({0, 0, -1}, 0, 0, 15.0f);  // f = (30 − 15) / 20 = 0.75 of white, 0.25 of green
    EXPECT_TRUE(Near(Center(), {191, 255, 191, 255}, 2));
}

}  // namespace
}  // namespace ombrel::gfx::test
