// vs.1.1 shaders drawn through the device: declarations with one and two streams, constants
// from the API and from the declaration, and the fixed-function pixel stages behind them.

#include <cstring>

#include "device_fixture.h"
#include "gfx/vs11/assembler.h"

namespace ombrel::gfx::test {
namespace {

// A test assembles a shader with Create, fills its streams with Buffer, and then sets shader,
// streams and stages itself. Nothing is cleared or set up beyond the base class, so each drawing
// test clears before it draws.
class ShaderDrawTest : public DeviceTest {
protected:
    // Runs the text through the project's own assembler, so a failure may come from either step;
    // assembler messages are printed with the first check. The declaration is passed without a
    // length and has to end with D3DVSD_END. The handle stays 0 if creation leaves it unset.
    DWORD Create(const char* text, const std::vector<DWORD>& declaration) {
        std::vector<DWORD> tokens;
        std::string errors;
        EXPECT_EQ(vs11::AssembleShader(text, tokens, &errors), D3D_OK) << errors;
        DWORD handle = 0;
        EXPECT_EQ(device->CreateVertexShader(declaration.data(), tokens.data(), &handle, 0), D3D_OK);
        return handle;
    }
    // The FVF is 0 because the layout comes from the shader's declaration. The fixture owns the
    // buffer and releases it in TearDown, so the result can be passed straight to SetStreamSource.
    VertexBuffer* Buffer(const void* data, uint32_t bytes) {
        VertexBuffer* vb = nullptr;
        EXPECT_EQ(device->CreateVertexBuffer(bytes, 0, 0, D3DPOOL_MANAGED, &vb), D3D_OK);
        uint8_t* p = nullptr;
        vb->Lock(0, 0, &p, 0);
        std::memcpy(p, data, bytes);
        vb->Unlock();
        buffers.push_back(vb);
        return vb;
    }
    void TearDown() override {
        for (VertexBuffer* vb : buffers) vb->Release();
        DeviceTest::TearDown();
    }
    std::vector<VertexBuffer*> buffers;
};

// Clip-space corners of the whole screen as a strip, wound clockwise on screen.
const float kCorners[4][3] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};

TEST_F(ShaderDrawTest, TransformsWithConstantRowsAndColoursFromConstants) {
    // m4x4 takes c0 to c3 as the four rows, so the colour has to sit in c4. The stream supplies
    // three floats, and v0.w is filled with 1.
    const DWORD handle = Create("vs.1.1\nm4x4 oPos, v0, c0\nmov oD0, c4\n",
                                {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_END()});
    // The count passed below is in registers of four floats. The first four rows are the identity
    // and leave the corners as they are; the fifth is the colour, 0.2 × 255 = 51 up to 0.8 × 255 =
    // 204.
    const float rows[5][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {0.2f, 0.4f, 0.6f, 0.8f}};
    ASSERT_EQ(device->SetVertexShaderConstant(0, rows, 5), D3D_OK);
    ASSERT_EQ(device->SetVertexShader(handle), D3D_OK);
    device->SetStreamSource(0, Buffer(kCorners, sizeof kCorners), 12);
    // The stage passes the shader's oD0 through. COLORARG2 is left at its default, CURRENT, which
    // in stage 0 means the diffuse colour.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    Read();
    EXPECT_TRUE(Near(Center(), {51, 102, 153, 204}));
    // Opposite corners are checked as well, so a position that was scaled or shifted would show
    // the black clear.
    EXPECT_TRUE(Near(At(0, 0), {51, 102, 153, 204}));
    EXPECT_TRUE(Near(At(kWidth - 1, kHeight - 1), {51, 102, 153, 204}));
}

TEST_F(ShaderDrawTest, TwoStreamsAndDeclaredConstants) {
    // Stream 0: positions; stream 1: a colour per vertex. c1 comes from the declaration.
    const DWORD handle = Create("vs.1.1\nmov oPos, v0\nmul oD0, v1, c1\n",
                                {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_STREAM(1),
                                 D3DVSD_SKIP(1), D3DVSD_REG(1, D3DVSDT_D3DCOLOR), D3DVSD_CONST(1, 1), 0x3F800000,
                                 0x3F000000, 0x3F800000, 0x3F800000, D3DVSD_END()});
    const struct {
        float pad;
        D3DCOLOR color;
    } colors[4] = {{0, 0xFFFF8040}, {0, 0xFFFF8040}, {0, 0xFFFF8040}, {0, 0xFFFF8040}};
    device->SetStreamSource(0, Buffer(kCorners, sizeof kCorners), 12);
    device->SetStreamSource(1, Buffer(colors, sizeof colors), 8);
    ASSERT_EQ(device->SetVertexShader(handle), D3D_OK);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    Read();
    // 0xFFFF8040 reaches v1 as red, green, blue, alpha, so green is 128 × 0.5 = 64 and the other
    // channels stay.
    EXPECT_TRUE(Near(Center(), {255, 64, 64, 255}));  // green halved by c1.y
    // Deleting the shader makes its handle unusable.
    ASSERT_EQ(device->DeleteVertexShader(handle), D3D_OK);
    EXPECT_EQ(device->SetVertexShader(handle), D3DERR_INVALIDCALL);
    // The deleted shader was the current one, and the refused SetVertexShader puts nothing in its
    // place, so drawing has to fail too.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3DERR_INVALIDCALL);
}

TEST_F(ShaderDrawTest, RejectsBadDeclarationsAndTokens) {
    std::vector<DWORD> tokens;
    ASSERT_EQ(vs11::AssembleShader("vs.1.1\nmov oPos, v0\n", tokens, nullptr), D3D_OK);
    DWORD handle = 0;
    // The vertex data types run from 0 to 7, so 9 names none of them.
    const DWORD badType[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, 9), D3DVSD_END()};
    EXPECT_EQ(device->CreateVertexShader(badType, tokens.data(), &handle, 0), D3DERR_INVALIDCALL);
    // The device is given no length, so it has to give up on a declaration without an end token
    // before it has read these 2000 entries.
    std::vector<DWORD> unterminated(2000, D3DVSD_STREAM(0));
    EXPECT_EQ(device->CreateVertexShader(unterminated.data(), tokens.data(), &handle, 0), D3DERR_INVALIDCALL);
    // A valid declaration here makes the shader tokens the one possible reason for the refusal.
    const DWORD good[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_END()};
    const DWORD garbage[] = {0x12345678, 0xFFFFFFFF};
    EXPECT_EQ(device->CreateVertexShader(good, garbage, &handle, 0), D3DERR_INVALIDCALL);
}

}  // namespace
}  // namespace ombrel::gfx::test
