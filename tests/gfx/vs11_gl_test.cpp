// The GLSL translation run on the GPU (Mesa llvmpipe, headless) against the CPU interpreter on
// random inputs, every output captured with transform feedback.
//
// Tolerances: |gpu - cpu| <= abs + rel · |cpu|. Plain arithmetic, compares, selections and
// moves are exact in both; dot products, mad and matrices may be fused or reordered by the GLSL
// compiler, which GLSL allows, so they get an absolute slack of a few ULPs of the operand
// magnitudes (inputs lie within ±4 unless a case says otherwise). exp2, log2 and pow are only
// required to be correct within a few ULPs and llvmpipe approximates them; those cases get a
// relative 1e-5 (about 2^-17).

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gfx/gl/context.h"
#include "gfx/vs11/assembler.h"
#include "gfx/vs11/glsl.h"
#include "gfx/vs11/interpreter.h"
#include "scene/shader_texts.h"

namespace ombrel::gfx::vs11 {
namespace {

// One draw's worth of random vertices per case. Each vertex is an independent run of the shader
// with its own sixteen inputs.
constexpr int kVertices = 512;
// Floats captured per vertex, in the order the varyings are listed in RunOnGpu: oPos, oD0, oD1,
// the texture coordinates, oFog, oPts. With eight texture coordinates that is 12 + 32 + 2 = 46.
// The varyings list, this sum and the unpacking offsets must change together.
constexpr int kCapturedFloats = 4 + 4 + 4 + 4 * kTexCoordCount + 1 + 1;

// Goes after the translated code, because GLSL needs vs11_main declared before it is called. The
// attributes are copied into a local array to be passed on as v. attr takes locations 0 to 15, and
// the literal sizes 16 and 8 must agree with kInputCount and kTexCoordCount.
constexpr const char* kWrapper = R"(
layout(location = 0) in vec4 attr[16];
out vec4 t_pos;
out vec4 t_d0;
out vec4 t_d1;
out vec4 t_t[8];
out float t_fog;
out float t_pts;
void main()
{
    vec4 v[16];
    for (int i = 0; i < 16; ++i) v[i] = attr[i];
    vs11_main(v, t_pos, t_d0, t_d1, t_t, t_fog, t_pts);
    gl_Position = t_pos;
}
)";

// Uploaded as raw bytes to the vertex buffer, so the layout matters: one struct is the stride and
// v[i] feeds attribute location i.
struct VertexInputs {
    Vector4 v[kInputCount];
};

// Owns one headless context and a tiny framebuffer for the whole suite. RunOnGpu draws with them
// and removes its own objects afterwards, so cases don't depend on one another's GL state.
class Vs11Gl : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        context_ = gl::Context::CreateHeadless(error);
        if (!context_) {
            // Not a failure in itself: the message is kept and SetUp skips each test with it, so
            // machines without a usable GL still pass the suite.
            setupError_ = error;
            return;
        }
        // A surfaceless context has no default framebuffer, and drawing needs a complete one
        // even with the rasteriser off.
        glGenRenderbuffers(1, &renderbuffer_);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer_);
        // One pixel is enough, since nothing is rasterised and the attachment only has to make the
        // framebuffer complete.
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 1, 1);
        glGenFramebuffers(1, &framebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer_);
    }
    static void TearDownTestSuite() {
        // The names can be deleted only while their context exists, so this comes before the
        // reset. Without a context nothing was created.
        if (context_) {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glDeleteFramebuffers(1, &framebuffer_);
            glDeleteRenderbuffers(1, &renderbuffer_);
        }
        context_.reset();
    }

    void SetUp() override {
        if (!context_) GTEST_SKIP() << "no headless GL context: " << setupError_;
    }

    // Compiles the translation with the wrapper and captures its outputs for `inputs`.
    static bool RunOnGpu(const Program& program, const std::vector<VertexInputs>& inputs, const Vector4* constants,
                         std::vector<Outputs>& results, std::string& error) {
        // #version has to be the first line of a GLSL source, so it is put in front of the
        // translation.
        const std::string source = "#version 330 core\n" + TranslateToGlsl(program) + kWrapper;
        const char* text = source.c_str();
        const GLuint shader = glCreateShader(GL_VERTEX_SHADER);
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        GLint ok = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            // The whole source is added to the message because the line numbers in a compile log
            // refer to this generated text.
            error = "compile: " + InfoLog(shader, false) + "\n" + source;
            glDeleteShader(shader);
            return false;
        }
        const GLuint prog = glCreateProgram();
        glAttachShader(prog, shader);
        const char* varyings[] = {"t_pos",  "t_d0",   "t_d1",   "t_t[0]", "t_t[1]", "t_t[2]", "t_t[3]",
                                  "t_t[4]", "t_t[5]", "t_t[6]", "t_t[7]", "t_fog",  "t_pts"};
        // Has to come before linking, since the capture list takes effect at link time.
        // Interleaved mode packs the listed varyings tightly into one record per vertex.
        glTransformFeedbackVaryings(prog, GLsizei(std::size(varyings)), varyings, GL_INTERLEAVED_ATTRIBS);
        glLinkProgram(prog);
        // The shader is still attached, so GL only marks it for deletion and frees it along with
        // the program.
        glDeleteShader(shader);
        glGetProgramiv(prog, GL_LINK_STATUS, &ok);
        if (!ok) {
            error = "link: " + InfoLog(prog, true);
            glDeleteProgram(prog);
            return false;
        }
        glUseProgram(prog);
        // Sets the program in use, hence the glUseProgram before it. If a shader reads no
        // constants the compiler may drop vs_c; the location is then -1 and GL ignores the call.
        glUniform4fv(glGetUniformLocation(prog, "vs_c"), kConstCount, &constants[0].x);

        GLuint vao = 0, buffers[2] = {};
        // A core profile refuses to draw without a vertex array object.
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glGenBuffers(2, buffers);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(inputs.size() * sizeof(VertexInputs)), inputs.data(), GL_STATIC_DRAW);
        for (GLuint i = 0; i < kInputCount; ++i) {
            glEnableVertexAttribArray(i);
            // The last argument is a byte offset into the buffer bound to GL_ARRAY_BUFFER at this
            // moment, so the input buffer must be bound first.
            glVertexAttribPointer(i, 4, GL_FLOAT, GL_FALSE, sizeof(VertexInputs),
                                  reinterpret_cast<const void*>(i * sizeof(Vector4)));
        }
        const GLsizeiptr capturedSize = GLsizeiptr(inputs.size() * kCapturedFloats * sizeof(float));
        glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, buffers[1]);
        glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER, capturedSize, nullptr, GL_STATIC_READ);
        // Binds the buffer to capture slot 0 and to the general target as well; the read-back
        // below uses the latter.
        glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, buffers[1]);

        // Capture happens before rasterisation, so discarding the primitives loses none of the
        // results.
        glEnable(GL_RASTERIZER_DISCARD);
        // The mode must match the draw call. With points, each vertex gives exactly one record, in
        // vertex order, so record i belongs to inputs[i].
        glBeginTransformFeedback(GL_POINTS);
        glDrawArrays(GL_POINTS, 0, GLsizei(inputs.size()));
        glEndTransformFeedback();
        glDisable(GL_RASTERIZER_DISCARD);

        std::vector<float> captured(inputs.size() * kCapturedFloats);
        // Waits until the draw has finished writing, so no explicit fence is needed.
        glGetBufferSubData(GL_TRANSFORM_FEEDBACK_BUFFER, 0, capturedSize, captured.data());
        results.assign(inputs.size(), Outputs{});
        for (size_t i = 0; i < inputs.size(); ++i) {
            // Unpacks one record: oPos at 0, oD0 at 4, oD1 at 8, oT[t] at 12 + 4t, then oFog at 44
            // and oPts at 45.
            const float* f = &captured[i * kCapturedFloats];
            Outputs& o = results[i];
            auto vec = [](const float* p) { return Vector4{p[0], p[1], p[2], p[3]}; };
            o.oPos = vec(f);
            o.oD0 = vec(f + 4);
            o.oD1 = vec(f + 8);
            for (int t = 0; t < kTexCoordCount; ++t) o.oT[t] = vec(f + 12 + 4 * t);
            o.oFog = f[12 + 4 * kTexCoordCount];
            o.oPts = f[13 + 4 * kTexCoordCount];
        }

        glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, 0);
        glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, 0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindVertexArray(0);
        glDeleteBuffers(2, buffers);
        glDeleteVertexArrays(1, &vao);
        glUseProgram(0);
        glDeleteProgram(prog);
        return true;
    }

    // Shaders and programs have separate log queries, so the flag must match the kind of object.
    // Logs beyond 4095 characters are cut.
    static std::string InfoLog(GLuint object, bool program) {
        char log[4096] = {};
        if (program)
            glGetProgramInfoLog(object, sizeof log, nullptr, log);
        else
            glGetShaderInfoLog(object, sizeof log, nullptr, log);
        return log;
    }

    static inline std::unique_ptr<gl::Context> context_;
    static inline std::string setupError_;
    static inline GLuint framebuffer_ = 0, renderbuffer_ = 0;
};

// Both parts are added. The absolute part carries results near zero, where a relative bound alone
// would shrink to nothing.
struct Tolerance {
    float abs = 0, rel = 0;
};

// Equality comes first, so +0 matches -0 and equal infinities match, which the subtraction at the
// end could not settle because inf - inf is NaN. Two NaNs match whatever their bits. With abs 1e-6
// and rel 1e-5, a CPU value of 100 allows a difference of about 0.001.
bool Close(float gpu, float cpu, Tolerance t) {
    if (std::memcmp(&gpu, &cpu, sizeof gpu) == 0 || gpu == cpu) return true;
    if (std::isnan(gpu) && std::isnan(cpu)) return true;
    // Without this, a relative part of 1e-5 would allow an error of about 3.4e33 around FLT_MAX.
    if (std::fabs(cpu) == FLT_MAX) return false;  // the special cases must come out exactly
    return std::fabs(gpu - cpu) <= t.abs + t.rel * std::fabs(cpu);
}

// Mostly uniform values, with a share of the values the special cases hinge on.
class InputSource {
public:
    InputSource(uint32_t seed, float lo, float hi) : rng_(seed), uniform_(lo, hi) {}
    // About one value in eight comes from the table. Those ignore lo and hi, so 2.5 can turn up
    // even in a case limited to ±2.
    float Next() {
        static constexpr float kSpecial[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 2.5f, -2.5f, 2.0f};
        if (rng_() % 8 == 0) return kSpecial[rng_() % std::size(kSpecial)];
        return uniform_(rng_);
    }
    // Braced initialisation evaluates left to right, so x, y, z and w take their values in a fixed
    // order and a seed gives the same vectors again.
    Vector4 NextVector() { return {Next(), Next(), Next(), Next()}; }

private:
    std::mt19937 rng_;
    std::uniform_real_distribution<float> uniform_;
};

struct GlCase {
    const char* name;
    const char* lines;  // after "vs.1.1\nmov oPos, v0\n" unless it starts with "vs.1.1"
    Tolerance tolerance;
    float lo = -4, hi = 4;  // input and constant range
};

// Still goes through Close, so zeros of either sign and NaNs with different bits count as equal.
constexpr Tolerance kExact{0, 0};
constexpr Tolerance kFused{4e-6f, 1e-6f};
constexpr Tolerance kTranscendental{1e-6f, 1e-5f};

// Reports the first mismatch of a case and then stops. Texture coordinates are compared last, and
// only if the other outputs agree.
void CompareOnGpu(const GlCase& c, const std::vector<Outputs>& gpu, const std::vector<Outputs>& cpu,
                  const std::vector<VertexInputs>& inputs) {
    for (size_t i = 0; i < gpu.size(); ++i) {
        // g and e point at the first component, and the following n - 1 floats are read from
        // there, so the components must lie next to each other.
        auto check = [&](const char* what, const float* g, const float* e, int n) {
            for (int k = 0; k < n; ++k) {
                if (Close(g[k], e[k], c.tolerance)) continue;
                const Vector4* v = inputs[i].v;
                ADD_FAILURE() << c.name << " vertex " << i << " " << what << "."
                              << "xyzw"[k] << ": gpu " << g[k] << " cpu " << e[k] << " (v0 " << v[0].x << " " << v[0].y
                              << " " << v[0].z << " " << v[0].w << ")";
                return false;
            }
            return true;
        };
        bool ok = check("oPos", &gpu[i].oPos.x, &cpu[i].oPos.x, 4) && check("oD0", &gpu[i].oD0.x, &cpu[i].oD0.x, 4) &&
                  check("oD1", &gpu[i].oD1.x, &cpu[i].oD1.x, 4) && check("oFog", &gpu[i].oFog, &cpu[i].oFog, 1) &&
                  check("oPts", &gpu[i].oPts, &cpu[i].oPts, 1);
        for (int t = 0; ok && t < kTexCoordCount; ++t) ok = check("oT", &gpu[i].oT[t].x, &cpu[i].oT[t].x, 4);
        if (!ok) return;  // one report per case is enough to find the fault
    }
}

// run is passed in because RunOnGpu is a protected member of the fixture: the test bodies may name
// it, this free function may not. A failed ASSERT here only leaves this function, so the remaining
// cases still run.
void RunCase(const GlCase& c, uint32_t seed,
             bool (*run)(const Program&, const std::vector<VertexInputs>&, const Vector4*, std::vector<Outputs>&,
                         std::string&)) {
    SCOPED_TRACE(c.name);
    // The added line writes oPos, which the assembler demands of each shader. Cases with their own
    // version line must write it themselves.
    const std::string text = std::string_view(c.lines).starts_with("vs.1.1")
                                 ? std::string(c.lines)
                                 : std::string("vs.1.1\nmov oPos, v0\n") + c.lines + "\n";
    Program program;
    std::string errors;
    ASSERT_EQ(AssembleProgram(text, program, &errors), D3D_OK) << errors;

    InputSource source(seed, c.lo, c.hi);
    Vector4 constants[kConstCount];
    // Constants are drawn before the inputs from the same generator, so changing this order
    // changes the data behind each seed.
    for (Vector4& k : constants) k = source.NextVector();
    std::vector<VertexInputs> inputs(kVertices);
    for (VertexInputs& vertex : inputs)
        for (Vector4& v : vertex.v) v = source.NextVector();

    std::vector<Outputs> gpu, cpu(kVertices);
    ASSERT_TRUE(run(program, inputs, constants, gpu, errors)) << errors;
    // The interpreter gets the same program, inputs and constants, so a difference can come only
    // from the two ways of executing it.
    for (int i = 0; i < kVertices; ++i) Execute(program, inputs[size_t(i)].v, constants, cpu[size_t(i)]);
    CompareOnGpu(c, gpu, cpu, inputs);
}

TEST_F(Vs11Gl, EveryInstructionMatchesTheInterpreter) {
    // Some ranges are chosen to reach edges. Relative addressing draws from -10 to 100, which
    // takes a0.x + 3 past both ends of the 96 constants, so the two sides must also agree on reads
    // out of range. The saturated outputs case uses ±2 to get values below 0 and above 1.
    const GlCase cases[] = {
        {"moves", "mov oT0, v0.wzyx\nmov oT1, -v1.y\nmov oT2.yw, v2.zx\nmov r3.xz, v3\nmov r3.yw, -c3\nmov oT3, r3",
         kExact},
        {"add sub mul", "add oT0, v0, c0\nsub oT1, v1, -c1.zxyw\nmul oT2, v2, c2.y", kExact},
        {"mad", "mov r1, v1\nmad oT3, v0, r1, c3\nmad oT4.xz, -v4.w, c4, r1.zyx", kFused},
        {"dp3 dp4", "dp3 oT0, v0, c0\ndp4 oT1, v1, -c1.wzyx", kFused},
        {"rcp rsq", "rcp oT0, v0\nrcp oT1, v1.x\nrsq oT2, -v2.y\nrsq oT3.yz, v3", kFused},
        {"min max", "min oT0, v0, c0\nmax oT1, v1, c1\nmax oT2, v2, -v2.yxwz", kExact},
        {"slt sge", "slt oT2, v2, c2\nsge oT3, v3, c3\nsge oT4, v4, v4.yxwz", kExact},
        {"exp log", "exp oT0, v0.x\nlog oT1, v1.y\nexp oT2, -v2\nlog oT3.w, v3", kTranscendental},
        {"expp logp", "expp oT2, v2.z\nlogp oT3, v3.w\nexpp oT4.yw, v4\nlogp oT5, -v5.x", kTranscendental},
        {"lit", "lit oT0, v0\nlit oT1.yz, v1.xyxy\nlit oT2, -v2", kTranscendental},
        {"lit power clamp", "lit oT0, v0", kTranscendental, -200, 200},
        {"frc dst", "frc oT0.xy, v0\nfrc oT1.y, v1\ndst oT2, v2, c2\ndst oT3.yw, -v3, c3", kExact},
        {"matrices",
         "m4x4 oT0, v0, c0\nm4x3 oT1, v1, c4\nm3x4 oT2, v2, c8\nm3x3 oT3, v3, c12\nm3x2 oT4, v4, c16\n"
         "mov r4, c20\nmov r5, c21\nmov r6, c22\nmov r7, c23\nm4x4 oT5, v5, r4",
         kFused},
        {"relative addressing",
         "mov a0.x, v1.x\nmov oT0, c[a0.x + 3]\nmov a0.x, v2.y\nm4x4 oT1, v3, c[a0.x + 90]\nmov oT2, -c[a0.x].wzyx",
         kFused, -10, 100},
        {"saturated outputs", "mov oD0, v0\nmov oD1, -v1\nmov oFog, v2.z\nmov oPts, v3.w", kExact, -2, 2},
        {"nop and partial position", "vs.1.1\nnop\nmov oPos.xy, v0\nmov oPos.zw, -v1.yyzx\nnop", kExact},
    };
    // Fixed seeds make a failure repeatable, and a different one per case keeps the data from
    // being the same each time.
    uint32_t seed = 1;
    for (const GlCase& c : cases) RunCase(c, seed++, RunOnGpu);
    // GL keeps an error until it is asked for, so one query after the loop covers the calls of all
    // the cases.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(Vs11Gl, ProgramShadersMatchTheInterpreter) {
    // pow inside lit and normalisations through rsq compound the transcendental error.
    constexpr Tolerance kShader{1e-5f, 1e-5f};
    // The constants are random here too, not the values the program would set, so the shaders are
    // compared on arbitrary data within ±4.
    const GlCase cases[] = {
        {"shadow", kShadowVolumeShaderText, kShader},
        {"depth", kBlurAmountShaderText, kShader},
        {"shell", kShellShaderText, kShader},
        {"post effect", kPostEffectShaderText, kShader},
        {"particle", kParticleColorShaderText, kShader},
    };
    // Starts well above the 16 seeds of the previous test, so the two tests share no data.
    uint32_t seed = 100;
    for (const GlCase& c : cases) RunCase(c, seed++, RunOnGpu);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
}  // namespace ombrel::gfx::vs11
