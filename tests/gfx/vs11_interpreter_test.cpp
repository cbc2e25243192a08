// The interpreter against values worked out by hand: each instruction and its special cases,
// then the program's own shaders on one vertex each.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "gfx/vs11/assembler.h"
#include "gfx/vs11/interpreter.h"
#include "scene/shader_texts.h"

namespace ombrel::gfx::vs11 {
namespace {

Program Assemble(const std::string& text) {
    Program program;
    std::string errors;
    EXPECT_EQ(AssembleProgram(text, program, &errors), D3D_OK) << errors << "\n" << text;
    return program;
}

void ExpectVector(const Vector4& actual, const Vector4& expected) {
    const float a[4] = {actual.x, actual.y, actual.z, actual.w};
    const float e[4] = {expected.x, expected.y, expected.z, expected.w};
    for (int k = 0; k < 4; ++k) {
        if (std::fabs(e[k]) == FLT_MAX || e[k] == 0.0f)
            EXPECT_EQ(a[k], e[k]) << "component "
                                  << "xyzw"[k];
        else
            EXPECT_NEAR(a[k], e[k], 2e-6f * std::fabs(e[k])) << "component "
                                                             << "xyzw"[k];
    }
}

// Constants the instruction cases read: c0-c3 hold the transpose of the row-vector matrix
// scale 2 then translate (10, 20, 30), as an application loads a D3DX matrix for m4x4.
struct Constants {
    Vector4 c[kConstCount] = {};
    Constants() {
        c[0] = {2, 0, 0, 10};
        c[1] = {0, 2, 0, 20};
        c[2] = {0, 0, 2, 30};
        c[3] = {0, 0, 0, 1};
        c[9] = {9, 9, 9, 9};
        c[10] = {10, 20, 30, 40};
        c[11] = {1, -2, 3, -0.0f};
        c[12] = {2, 2, 2, 2};
        c[13] = {0, 0.5f, 0, 0.5f};
        c[95] = {95, 95, 95, 95};
    }
};

struct InstructionCase {
    const char* lines;  // write oT0, which is neither saturated nor used elsewhere
    Vector4 v0, v1;
    Vector4 expected;
};

constexpr Vector4 k1234{1, 2, 3, 4};

TEST(Vs11Interpreter, Instructions) {
    const InstructionCase cases[] = {
        // Modifiers and masks.
        {"mov oT0, v0.wzyx", k1234, {}, {4, 3, 2, 1}},
        {"mov oT0, v0.y", k1234, {}, {2, 2, 2, 2}},
        {"mov oT0, v0.zx", k1234, {}, {3, 1, 1, 1}},
        {"mov oT0, -v0.xyzz", k1234, {}, {-1, -2, -3, -3}},
        {"mov oT0.yw, v0", k1234, {}, {0, 2, 0, 4}},  // x, z keep the unwritten (0, 0, 0, 1)
        {"mov r0, c10\nmov r0.xz, v0\nmov oT0, r0", k1234, {}, {1, 20, 3, 40}},
        // Arithmetic.
        {"add oT0, v0, c10", k1234, {}, {11, 22, 33, 44}},
        {"sub oT0, v0, -c10.x", k1234, {}, {11, 12, 13, 14}},
        {"mul oT0, v0, c10.x", k1234, {}, {10, 20, 30, 40}},
        {"mov r1, v1\nmad oT0, v0, r1, c10", k1234, {2, 2, 2, 2}, {12, 24, 36, 48}},
        {"dp3 oT0, v0, c10", k1234, {}, {140, 140, 140, 140}},
        {"dp4 oT0, v0, c10", k1234, {}, {300, 300, 300, 300}},
        {"min oT0, v0, c11", {1, -3, 2, 0.0f}, {}, {1, -3, 2, -0.0f}},
        {"max oT0, v0, c11", {1, -3, 2, 0.0f}, {}, {1, -2, 3, 0.0f}},
        {"slt oT0, v0, c12", k1234, {}, {1, 0, 0, 0}},
        {"sge oT0, v0, c12", k1234, {}, {0, 1, 1, 1}},
        // Scalar instructions: with no swizzle written the last component (.w) is read.
        {"rcp oT0, v0", k1234, {}, {0.25f, 0.25f, 0.25f, 0.25f}},
        {"rcp oT0, v0.x", {0, 0, 0, 0}, {}, {FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX}},
        {"rcp oT0, v0.x", {-0.0f, 0, 0, 0}, {}, {FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX}},
        {"rcp oT0, v0.x", {1, 0, 0, 0}, {}, {1, 1, 1, 1}},
        {"rcp oT0, v0.x", {-2, 0, 0, 0}, {}, {-0.5f, -0.5f, -0.5f, -0.5f}},
        {"rsq oT0, v0.y", {0, 0, 0, 0}, {}, {FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX}},
        {"rsq oT0, v0.y", {0, 1, 0, 0}, {}, {1, 1, 1, 1}},
        {"rsq oT0, v0.y", {0, -1, 0, 0}, {}, {1, 1, 1, 1}},
        {"rsq oT0, v0.y", {0, -4, 0, 0}, {}, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"rsq oT0, v0.y", {0, 16, 0, 0}, {}, {0.25f, 0.25f, 0.25f, 0.25f}},
        {"exp oT0, v0.x", {3, 0, 0, 0}, {}, {8, 8, 8, 8}},
        {"exp oT0, v0.x", {-0.5f, 0, 0, 0}, {}, {0.70710678f, 0.70710678f, 0.70710678f, 0.70710678f}},
        {"log oT0, v0.x", {-0.25f, 0, 0, 0}, {}, {-2, -2, -2, -2}},
        {"log oT0, v0.x", {0, 0, 0, 0}, {}, {-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX}},
        {"expp oT0, v0.x", {2.5f, 0, 0, 0}, {}, {4, 0.5f, 5.6568542f, 1}},
        {"expp oT0, v0.x", {0, 0, 0, 0}, {}, {1, 0, 1, 1}},
        {"expp oT0, v0.x", {-1.25f, 0, 0, 0}, {}, {0.25f, 0.75f, 0.42044820f, 1}},
        {"logp oT0, v0.x", {8, 0, 0, 0}, {}, {3, 1, 3, 1}},
        {"logp oT0, v0.x", {-6, 0, 0, 0}, {}, {2, 1.5f, 2.5849625f, 1}},
        {"logp oT0, v0.x", {0.75f, 0, 0, 0}, {}, {-1, 1.5f, -0.41503750f, 1}},
        {"logp oT0, v0.x", {0, 0, 0, 0}, {}, {-FLT_MAX, 1, -FLT_MAX, 1}},
        // lit: s = (N.L, N.H, -, P).
        {"lit oT0, v0", {0.5f, 0.5f, 0, 2}, {}, {1, 0.5f, 0.25f, 1}},
        {"lit oT0, v0", {-0.5f, 0.8f, 0, 2}, {}, {1, 0, 0, 1}},
        {"lit oT0, v0", {0.5f, -0.5f, 0, 2}, {}, {1, 0.5f, 0, 1}},
        {"lit oT0, v0", {0.5f, 0.3f, 0, 0}, {}, {1, 0.5f, 1, 1}},
        {"lit oT0, v0", {1, 2, 0, 200}, {}, {1, 1, std::exp2(127.9961f), 1}},    // P clamped, not +inf
        {"lit oT0, v0", {1, 2, 0, -200}, {}, {1, 1, std::exp2(-127.9961f), 1}},  // and not 0
        {"lit oT0.xw, v0", {-1, -1, 0, 0}, {}, {1, 0, 0, 1}},
        // frc and dst.
        {"frc oT0.xy, v0", {-1.25f, 2.75f, 5, 5}, {}, {0.75f, 0.75f, 0, 1}},
        {"frc oT0.y, v0", {-1.25f, -0.5f, 5, 5}, {}, {0, 0.5f, 0, 1}},
        {"dst oT0, v0, c13", {0, 4, 4, 0}, {}, {1, 2, 4, 0.5f}},  // d = 2: (1, d, d², 1/d)
        // Matrices over the transposed D3DX matrix in c0-c3: (1, 2, 3, 1) · M.
        {"m4x4 oT0, v0, c0", {1, 2, 3, 1}, {}, {12, 24, 36, 1}},
        {"mov r0, c10\nm4x3 r0, v0, c0\nmov oT0, r0", {1, 2, 3, 1}, {}, {12, 24, 36, 40}},
        {"mov r0, c10\nm3x3 r0, v0, c0\nmov oT0, r0", {1, 2, 3, 5}, {}, {2, 4, 6, 40}},
        {"m3x4 oT0, v0, c0", {1, 2, 3, 5}, {}, {2, 4, 6, 0}},
        {"mov r0, c10\nm3x2 r0, v0, c0\nmov oT0, r0", {1, 2, 3, 5}, {}, {2, 4, 30, 40}},
        {"mov r4, c0\nmov r5, c1\nmov r6, c2\nmov r7, c3\nm4x4 oT0, v0, r4", {1, 2, 3, 1}, {}, {12, 24, 36, 1}},
        // Relative addressing: a0.x rounds half up; reads outside c0-c95 give 0.
        {"mov a0.x, v1.x\nmov oT0, c[a0.x + 2]", {}, {8, 0, 0, 0}, {10, 20, 30, 40}},
        {"mov a0.x, v1.x\nmov oT0, c[a0.x + 2]", {}, {7.5f, 0, 0, 0}, {10, 20, 30, 40}},
        {"mov a0.x, v1.x\nmov oT0, c[a0.x + 2]", {}, {7.49f, 0, 0, 0}, {9, 9, 9, 9}},
        {"mov a0.x, v1.x\nmov oT0, c[a0.x + 2]", {}, {-2.5f, 0, 0, 0}, {2, 0, 0, 10}},
        {"mov a0.x, v1.x\nmov oT0, c[a0.x + 12]", {}, {-2.6f, 0, 0, 0}, {9, 9, 9, 9}},
        {"mov a0.x, v1.x\nmov oT0, c[a0.x + 1]", {}, {94, 0, 0, 0}, {95, 95, 95, 95}},
        {"mov a0.x, v1.x\nmov oT0, c[a0.x + 2]", {}, {94, 0, 0, 0}, {0, 0, 0, 0}},
        {"mov a0.x, v1.x\nmov oT0, c[a0.x + 2]", {}, {-3, 0, 0, 0}, {0, 0, 0, 0}},
        {"mov a0.x, v1.x\nmov oT0, c[a0.x + 95]", {}, {1e30f, 0, 0, 0}, {0, 0, 0, 0}},
        {"mov a0.x, v1.x\nmov oT0, c[a0.x + 0]", {}, {-1e30f, 0, 0, 0}, {0, 0, 0, 0}},
        {"mov a0.x, v1.y\nmov oT0, -c[a0.x + 1].y", {}, {0, 9, 0, 0}, {-20, -20, -20, -20}},
        // The matrix rows past c95 read 0 too.
        {"mov a0.x, v1.x\nm4x4 oT0, v0, c[a0.x + 0]", k1234, {95, 0, 0, 0}, {950, 0, 0, 0}},
        {"mov a0.x, v1.x\nm4x4 oT0, v0, c[a0.x + 1]", {1, 1, 1, 1}, {92, 0, 0, 0}, {0, 0, 380, 0}},
    };
    const Constants constants;
    for (const InstructionCase& c : cases) {
        SCOPED_TRACE(c.lines);
        const Program program = Assemble(std::string("vs.1.1\nmov oPos, c12\n") + c.lines + "\n");
        Vector4 inputs[kInputCount] = {c.v0, c.v1};
        Outputs out;
        Execute(program, inputs, constants.c, out, Saturation::None);
        ExpectVector(out.oT[0], c.expected);
    }
}

TEST(Vs11Interpreter, UnwrittenOutputsAndSaturation) {
    const Constants constants;
    Vector4 inputs[kInputCount] = {{-2, 0.5f, 3, 1}};
    Outputs out;
    Execute(Assemble("vs.1.1\nmov oPos, v0\n"), inputs, constants.c, out);
    ExpectVector(out.oD0, {1, 1, 1, 1});
    ExpectVector(out.oD1, {0, 0, 0, 0});
    for (const Vector4& t : out.oT) ExpectVector(t, {0, 0, 0, 1});
    EXPECT_EQ(out.oFog, 1.0f);
    EXPECT_EQ(out.oPts, 0.0f);

    // Colours and fog reach the pixel stage clamped; texture coordinates, position and point
    // size do not.
    const Program all =
        Assemble("vs.1.1\nmov oPos, v0\nmov oD0, v0\nmov oD1, -v0\nmov oT5, v0\nmov oFog, v0.x\nmov oPts, v0.z\n");
    Execute(all, inputs, constants.c, out);
    ExpectVector(out.oPos, {-2, 0.5f, 3, 1});
    ExpectVector(out.oD0, {0, 0.5f, 1, 1});
    ExpectVector(out.oD1, {1, 0, 0, 0});
    ExpectVector(out.oT[5], {-2, 0.5f, 3, 1});
    EXPECT_EQ(out.oFog, 0.0f);
    EXPECT_EQ(out.oPts, 3.0f);
    Execute(all, inputs, constants.c, out, Saturation::None);
    ExpectVector(out.oD0, {-2, 0.5f, 3, 1});
    EXPECT_EQ(out.oFog, -2.0f);
}

// Identity rows in c0-c3 and c4 = (0, 0.5, 1, 2), as the mesh passes set them up.
void MeshConstants(Vector4* c) {
    c[0] = {1, 0, 0, 0};
    c[1] = {0, 1, 0, 0};
    c[2] = {0, 0, 1, 0};
    c[3] = {0, 0, 0, 1};
    c[4] = {0, 0.5f, 1, 2};
}

TEST(Vs11ProgramShaders, PostEffectOffsetsTheQuadCoordinates) {
    // A 640 × 480 screen in a 1024 × 512 scene texture; quad vertex 3 (x 1, y 1, u 1, v 0).
    Vector4 c[kConstCount] = {};
    c[0] = {0, 0.5f, 1, 2};
    c[1] = {0.01f, 0.02f, 0.03f, -0.04f};
    c[2] = {320, 240, 0, 0};
    Vector4 v[kInputCount] = {{320, 240, 1, 1}, {0.625f, 0, 0, 1}};
    Outputs out;
    Execute(Assemble(kPostEffectShaderText), v, c, out);
    ExpectVector(out.oPos, {1, 1, 1, 1});
    ExpectVector(out.oT[0], {0.615f, -0.02f, 0, 1});
    ExpectVector(out.oT[1], {0.635f, 0.02f, 0, 1});
    ExpectVector(out.oT[2], {0.595f, 0.04f, 0, 1});
    ExpectVector(out.oT[3], {0.655f, -0.04f, 0, 1});
}

TEST(Vs11ProgramShaders, DepthShaderGivesTheBlurAmount) {
    Vector4 c[kConstCount] = {};
    MeshConstants(c);
    c[5] = {10, 5, 0, 0};  // focus start 10
    const Program program = Assemble(kBlurAmountShaderText);
    struct {
        float z, blur;
    } const cases[] = {{25, 1}, {14, 0.4f}, {6, 0.4f}, {10, 0}};
    for (const auto& k : cases) {
        Vector4 v[kInputCount] = {{1, 2, k.z, 1}, {}, {0.25f, 0.75f, 0, 1}};
        Outputs out;
        Execute(program, v, c, out);
        ExpectVector(out.oPos, {1, 2, k.z, 1});
        ExpectVector(out.oD0, {k.blur, k.blur, k.blur, k.blur});
        ExpectVector(out.oT[0], {0.25f, 0.75f, 0, 1});
    }
}

TEST(Vs11ProgramShaders, ShadowShaderPushesBackFacingVerticesFurther) {
    Vector4 c[kConstCount] = {};
    MeshConstants(c);
    c[5] = {0, 10, 0, 2};   // light above the origin
    c[6] = {5, 5, 5, 0};    // extrusion
    c[7] = {100, 0, 0, 1};  // light range
    const Program program = Assemble(kShadowVolumeShaderText);
    Outputs out;
    Vector4 facing[kInputCount] = {{0, 0, 0, 1}, {0, 1, 0, 1}, {0.5f, 0.5f, 0, 1}};
    Execute(program, facing, c, out);
    ExpectVector(out.oPos, {0, -5, 0, 1});
    ExpectVector(out.oD0, {0, 0, 1, 0.5f});
    ExpectVector(out.oT[0], {0.5f, 0.5f, 0, 1});
    Vector4 away[kInputCount] = {{0, 0, 0, 1}, {0, -1, 0, 1}, {0.5f, 0.5f, 0, 1}};
    Execute(program, away, c, out);
    ExpectVector(out.oPos, {0, -105, 0, 1});
}

TEST(Vs11ProgramShaders, ShellShaderSumsDiffuseAndSpecular) {
    Vector4 c[kConstCount] = {};
    MeshConstants(c);
    c[5] = {0.5f, 0.25f, 32, 0};   // shell offset, alpha factor, specular power
    c[6] = {0.8f, 0.6f, 0.4f, 1};  // material diffuse
    c[7] = {0, 0, 10, 1};          // eye
    c[8] = {0, 0, 10, 1};          // light 0 at the eye, white
    c[9] = {1, 1, 1, 0};
    for (int i = 1; i < 6; ++i) c[8 + 2 * i] = {0, 0, 0, 1};  // disabled lights, at the origin
    // The vertex sits at the origin too: a disabled light's direction is 0 · rsq(0) = 0 (with an
    // infinite rsq it would be NaN), so its half vector is V and its specular term 1^32 = 1.
    Vector4 v[kInputCount] = {{0, 0, 0, 1}, {0, 0, 1, 1}, {0.25f, 0.75f, 0, 1}};
    Outputs out;
    Execute(Assemble(kShellShaderText), v, c, out, Saturation::None);
    ExpectVector(out.oPos, {0, 0, 0.5f, 1});
    ExpectVector(out.oD0, {0.8f + 6, 0.6f + 6, 0.4f + 6, 0.25f});
    ExpectVector(out.oT[0], {0.25f, 0.75f, 0, 1});
}

TEST(Vs11ProgramShaders, ParticleQuadFacesTheCamera) {
    Vector4 c[kConstCount] = {};
    // View: translate by (0, 0, 5); projection rows (2,0,0,0) (0,3,0,0) (0,0,1,1) (0,0,-1,0);
    // both as rows, untransposed.
    c[0] = {1, 0, 0, 0};
    c[1] = {0, 1, 0, 0};
    c[2] = {0, 0, 1, 0};
    c[3] = {0, 0, 5, 1};
    c[4] = {2, 0, 0, 0};
    c[5] = {0, 3, 0, 0};
    c[6] = {0, 0, 1, 1};
    c[7] = {0, 0, -1, 0};
    c[8] = {0, 0.5f, 1, 2};
    // Centre (1, 2, 3), size 0.5, corner (-1, 1), texture (0, 0).
    Vector4 v[kInputCount] = {{1, 2, 3, 1}, {0.5f, 0, 0, 1}, {0.1f, 0.2f, 0.3f, 0.4f}, {-1, 1, 0, 1}, {0, 0, 0, 1}};
    Outputs out;
    Execute(Assemble(kParticleColorShaderText), v, c, out);
    // View space (1, 2, 8) + corner × 0.5 = (0.5, 2.5, 8), then projected.
    ExpectVector(out.oPos, {1, 7.5f, 7, 8});
    ExpectVector(out.oD0, {0.1f, 0.2f, 0.3f, 0.4f});
    ExpectVector(out.oT[0], {0, 0, 0, 1});
}

}  // namespace
}  // namespace ombrel::gfx::vs11
