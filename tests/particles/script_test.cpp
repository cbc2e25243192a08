// Particle scripts end to end through the real compiler: the declaration text, the in-memory
// files, the natives' conversions, compile failures and the per-frame call, plus ParticleSystem.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "particles/particle_engine.h"
#include "particles/particle_script.h"
#include "particles/particle_system.h"
#include "platform/message_box.h"

namespace ombrel {
namespace {

TEST(ParticleDeclarations, TextIsByteExactAndDeclaresTheRegisteredNatives) {
    const std::string text = particleDeclarationText();
    std::vector<std::string> lines;
    size_t start = 0;
    // Moves start just past each line feed, so a last line without one would leave start short of
    // text.size() and fail the check below the loop.
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    EXPECT_EQ(start, text.size()) << "every line ends with a line feed";
    // Eleven domain constants, 39 natives and two empty lines make 52. This is an ASSERT because
    // the checks below index up to lines[51], which must exist.
    ASSERT_EQ(lines.size(), 11u + 39u + 2u);
    EXPECT_EQ(lines[0], "const PDPoint = 0; // Single point ");
    EXPECT_EQ(lines[1], "const PDLine = 1; // Line segment ");
    EXPECT_EQ(lines[2], "const PDTriangle = 2; // Triangle ");
    EXPECT_EQ(lines[3], "const PDPlane = 3; // Arbitrarily-oriented plane");
    EXPECT_EQ(lines[10], "const PDRectangle = 10; // Rhombus-shaped planar region");
    EXPECT_EQ(lines[11], "native pColor(r,g,b,a=1000);");
    EXPECT_EQ(lines[13], "native pSize(x,y=1000,z=1000);");
    EXPECT_EQ(lines[24], "native pDamping(dx,dy,dz,vlow=0,vhi=99999999);");
    EXPECT_EQ(lines[45], "native pStartingAge(age,sigma=100);");
    EXPECT_EQ(lines[49], "native pVertexBTracks(track=1);");
    EXPECT_EQ(lines[50], "");
    EXPECT_EQ(lines[51], "");
    EXPECT_EQ(text.size(), 2340u);

    const script::NativeEntry* natives = particleNatives();
    for (int i = 0; i < kParticleNativeCount; ++i) {
        ASSERT_NE(natives[i].name, nullptr);
        EXPECT_EQ(lines[size_t(11 + i)].rfind(std::string("native ") + natives[i].name + "(", 0), 0u)
            << natives[i].name;
    }
    // The table holds one more entry than the count, with a null name to mark its end.
    EXPECT_EQ(natives[kParticleNativeCount].name, nullptr);
}

TEST(ParticleScriptFiles, ReadWriteLinesAndPositions) {
    ScriptFile f;
    EXPECT_EQ(f.write("abc\ndefgh", 9), 9u);
    EXPECT_TRUE(f.atEnd());
    EXPECT_EQ(f.size(), 9u);
    // From position 1 the two bytes replace "bc", so the text becomes "aXY\ndefgh" and keeps its
    // nine bytes.
    f.setPosition(1);
    EXPECT_EQ(f.writeText("XY"), 2u);
    EXPECT_EQ(f.size(), 9u) << "overwriting inside does not grow";
    // Position 8 is the last byte, the "h". "123" replaces it and adds two more, so the end moves
    // to 8 + 3 = 11.
    f.setPosition(8);
    f.writeText("123");
    EXPECT_EQ(f.size(), 11u) << "grows exactly to the new end";
    // A position may equal the size, which is the end of the file, but may not pass it.
    EXPECT_FALSE(f.setPosition(12));
    EXPECT_TRUE(f.setPosition(11));

    f.rewind();
    char line[6];
    // The line feed is kept in the result and ends the read. The next call has room for three
    // bytes and a terminator, so it stops inside the line, and the call after it goes on from
    // there with "g123".
    EXPECT_STREQ(f.readLine(line, sizeof line), "aXY\n");
    EXPECT_STREQ(f.readLine(line, 4), "def") << "at most size - 1 bytes";
    EXPECT_STREQ(f.readLine(line, sizeof line), "g123");
    EXPECT_EQ(f.readLine(line, sizeof line), nullptr);

    f.rewind();
    char bytes[16] = {};
    // The result counts bytes, not items: 4 times 2 gives 8. The second call finds 11 - 8 = 3
    // bytes left and returns those, though they do not fill one item of four.
    EXPECT_EQ(f.read(bytes, 4, 2), 8u);
    EXPECT_EQ(f.read(bytes, 4, 2), 3u) << "clamped to the bytes left";
    EXPECT_EQ(f.getPosition(), 11);
    EXPECT_EQ(f.read(bytes, 4, 2), 0u);

    ScriptFileStore store;
    // The two texts differ in length, 5 against 6, so the size alone tells which entry find
    // returned.
    store.add("a", "first");
    store.add("a", "second");
    EXPECT_EQ(store.find("a")->data.size(), 5u) << "the first of a name wins";
    // Opening a name the store does not hold creates an empty file, which is why it is at its end
    // at once and the count rises to 3.
    script::HostFiles::Handle created = store.Open("new");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(store.count(), 3u);
    EXPECT_TRUE(store.AtEnd(created));
    // Removes just the first of the two entries, after which the second one becomes visible under
    // the same name.
    EXPECT_TRUE(store.Remove("a"));
    EXPECT_EQ(store.find("a")->data.size(), 6u);
    EXPECT_FALSE(store.Remove("missing"));
}

// Shared ground for the script tests. The particle engine and the message box answer are global,
// so both are set before a test body runs, and compile errors are gathered in errors_ for the
// tests to read.
class ParticleScripts : public ::testing::Test {
protected:
    void SetUp() override {
        particleEngine().reset();
        // With -1 a message box returns without waiting for anyone, while its text still goes to
        // stderr, where a test can capture it. TearDown puts the setting back to 0.
        platform::SetMessageBoxAnswerForTesting(-1);
    }
    void TearDown() override { platform::SetMessageBoxAnswerForTesting(0); }

    // A compiled system with capacity `capacity`; fails the test when the script does not compile.
    std::unique_ptr<ParticleSystem> System(const std::string& text, int32_t capacity = 100) {
        auto system = std::make_unique<ParticleSystem>(capacity);
        // The sink captures this, so a shader must not outlive the fixture. Systems held in a test
        // body meet that, since they are destroyed before it.
        auto shader = std::make_unique<ParticleShaderScript>([this](const char* m) { errors_.push_back(m); });
        // An EXPECT, because ASSERT macros return without a value and cannot be used in a function
        // that returns one. The system is therefore handed back even when the compile failed.
        EXPECT_TRUE(shader->compile(text)) << (errors_.empty() ? "" : errors_.back());
        system->attachShader(std::move(shader));
        return system;
    }
    // The lookup gives null once a system has gone, so call this with a live system only.
    const ParticleGroup& Group(const ParticleSystem& s) { return *particleEngine().group(s.groupId()); }

    std::vector<std::string> errors_;
};

TEST_F(ParticleScripts, EachFrameBirthsTwoParticlesAtTheOriginAndMovesThem) {
    // A rate of 4000 is 4 per time unit, and a step of 0.5 makes that two births a frame. The
    // velocity set at the end of frame one stays in the engine state, so the pair born in frame
    // two starts with (0, 1, 0) and moves 0.5 in y.
    auto system = System(
        "public shader(x, y, z, t)\n"
        "{\n"
        "    pTimeStep(500)\n"
        "    pSource(4000, PDPoint, 0, 0, 0)\n"
        "    pVelocity(0, 1000, 0)\n"
        "    pMove()\n"
        "}\n");
    EXPECT_EQ(scriptFileStore().count(), 0u) << "the store is emptied after a compile";
    system->update({}, 0.0f);
    EXPECT_EQ(system->particleCount(), 2);
    system->update({}, 1.0f);
    ASSERT_EQ(system->particleCount(), 4);
    EXPECT_EQ(particleEngine().state().timeStep, 0.5f);
    const ParticleGroup& g = Group(*system);
    // Born before the velocity was set, the first pair stands still; the second pair moves.
    EXPECT_EQ(g.particles[0].position, Vector3{});
    EXPECT_EQ(g.particles[0].age, 1.0f);
    EXPECT_EQ(g.particles[2].position, (Vector3{0, 0.5f, 0}));
    EXPECT_EQ(g.particles[3].age, 0.5f);
}

TEST_F(ParticleScripts, NativesConvertThousandthsAndFillTheDeclaredDefaults) {
    // The call is pasted into a shader body that runs for one frame, and check then looks at the
    // engine state it left.
    struct Case {
        const char* call;
        std::function<void(const ParticleEngineState&)> check;
    };
    // Expected values are often written as the product, such as 250 * 0.001f, to get the same
    // float rounding as the conversion, since EXPECT_EQ compares exactly. Domain types pass
    // through unscaled, while omitted arguments take the declared default before scaling:
    // pSize(500) becomes (0.5, 1, 1).
    const Case cases[] = {
        {"pSize(500)",
         [](const ParticleEngineState& s) {
             EXPECT_EQ(s.sizeDomain.type, PDPoint);
             EXPECT_EQ(s.sizeDomain.p1, (Vector3{0.5f, 1.0f, 1.0f}));
         }},
        {"pColor(250, 500, -750)",
         [](const ParticleEngineState& s) {
             EXPECT_EQ(s.colorDomain.p1, (Vector3{250 * 0.001f, 500 * 0.001f, -750 * 0.001f}));
             EXPECT_EQ(s.alpha, 1.0f);
         }},
        {"pColorD(300, PDSphere, 1, 2, 3, 4000, 1000)",
         [](const ParticleEngineState& s) {
             EXPECT_EQ(s.alpha, 300 * 0.001f);
             EXPECT_EQ(s.colorDomain.type, PDSphere);
             EXPECT_EQ(s.colorDomain.p1, (Vector3{0.001f, 0.002f, 0.003f}));
             EXPECT_EQ(s.colorDomain.radius1, 4.0f);
         }},
        {"pStartingAge(2500)",
         [](const ParticleEngineState& s) {
             EXPECT_EQ(s.startingAge, 2.5f);
             EXPECT_EQ(s.ageSigma, 100 * 0.001f);
         }},
        {"pVertexBTracks(0)", [](const ParticleEngineState& s) { EXPECT_FALSE(s.vertexBTracks); }},
        {"pVertexBTracks(0); pVertexBTracks()", [](const ParticleEngineState& s) { EXPECT_TRUE(s.vertexBTracks); }},
        {"pTimeStep(-20)", [](const ParticleEngineState& s) { EXPECT_EQ(s.timeStep, -20 * 0.001f); }},
        {"pVertexBD(PDRectangle, 0, 0, 0, 1000, 0, 0, 0, 2000, 0)",
         [](const ParticleEngineState& s) {
             EXPECT_EQ(s.vertexBDomain.type, PDRectangle);
             EXPECT_EQ(s.vertexBDomain.v, (Vector3{0, 2, 0})) << "a6 ... a8 reach the domain";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // The state belongs to the engine and not to a system, so without this reset a value set
        // by one case could make a later one pass.
        particleEngine().reset();
        auto system = System(std::string("public shader(x, y, z, t) { ") + c.call + "; }\n");
        system->update({}, 0.0f);
        c.check(particleEngine().state());
    }
}

TEST_F(ParticleScripts, ActionNativesPassFlagsDomainsAndDefaults) {
    // The order matters: the velocity domain must be set before the source draws from it, and the
    // sink can only remove what is already born. The source makes 50 particles in a box centred on
    // the origin, and with no pMove they stay where they were born.
    auto system = System(
        "public shader(x, y, z, t)\n"
        "{\n"
        "    pTimeStep(1000)\n"
        "    pVelocityD(PDTriangle, 0, 0, 0, 1000, 0, 0, 0, 0, 1000)\n"
        "    pSource(50000, PDBox, -1000, -1000, -1000, 1000, 1000, 1000)\n"
        "    pSink(1, PDPlane, 0, 0, 0, 1, 0, 0)\n"  // keeps x < 0
        "    pKillOld(0, 1)\n"                       // kills nothing: no age is below 0
        "}\n");
    system->update({}, 0.0f);
    const ParticleGroup& g = Group(*system);
    // About half of the 50 random births should survive the sink. The wide bounds leave room for
    // chance, yet still show that some particles were removed and some kept.
    ASSERT_GT(g.count, 5);
    ASSERT_LT(g.count, 50);
    for (int i = 0; i < g.count; ++i) {
        const Particle& p = g.particles[i];
        EXPECT_LT(p.position.x, 0.0f);
        EXPECT_EQ(p.velocity.y, 0.0f);
        // The velocity triangle has its corners at (0, 0, 0), (1, 0, 0) and (0, 0, 1), so x and z
        // are not negative and add up to at most 1. The extra 0.0001 allows for float rounding.
        EXPECT_TRUE(p.velocity.x >= 0 && p.velocity.z >= 0 && p.velocity.x + p.velocity.z <= 1.0001f);
    }
}

TEST_F(ParticleScripts, ShaderReceivesEmitterAndTimeInTruncatedThousandths) {
    // Passing the four arguments straight to pColor makes them readable afterwards as the colour
    // and alpha in the engine state.
    auto system = System("public shader(x, y, z, t) { pColor(x, y, z, t); }\n");
    struct Case {
        Vector3 emitter;
        float time;
        script::cell expected[4];
    };
    // Truncation goes towards zero: 1.2345 gives 1234 and -0.0019 gives -1, not -2. Values too
    // large for a cell stop at its limits and NaN becomes 0.
    const Case cases[] = {
        {{1.2345f, 0, -0.5f}, 10.5f, {1234, 0, -500, 10500}},
        {{-0.0019f, 0.0009f, 2}, 0.0f, {-1, 0, 2000, 0}},
        {{1e30f, -1e30f, NAN},
         3000.25f,
         {std::numeric_limits<script::cell>::max(), std::numeric_limits<script::cell>::min(), 0, 3000250}},
    };
    for (const Case& c : cases) {
        system->update(c.emitter, c.time);
        const ParticleEngineState& s = particleEngine().state();
        EXPECT_EQ(s.colorDomain.p1.x, float(c.expected[0]) * 0.001f);
        EXPECT_EQ(s.colorDomain.p1.y, float(c.expected[1]) * 0.001f);
        EXPECT_EQ(s.colorDomain.p1.z, float(c.expected[2]) * 0.001f);
        EXPECT_EQ(s.alpha, float(c.expected[3]) * 0.001f);
    }
}

TEST_F(ParticleScripts, CompileFailuresReportThroughTheSinkAndTheMessageBox) {
    // The box field says whether the failure must also raise a message box, or reach the sink
    // alone.
    struct Case {
        const char* text;
        const char* message;
        bool box;
    };
    // The first script has a syntax error. The other two have none, but lack a public function
    // named shader: the last one defines it without public and calls it from other.
    const Case cases[] = {
        {"public shader(x, y, z, t)\n{\n    pSize(500;\n}\n", "Unable to compile particle shader script.", true},
        {"public other(x, y, z, t) pMove()\n", "No \"shader\" function in particle shader script.", false},
        {"shader(x, y, z, t) pMove()\npublic other() shader(0, 0, 0, 0)\n",
         "No \"shader\" function in particle shader script.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        errors_.clear();
        ParticleShaderScript shader([this](const char* m) { errors_.push_back(m); });
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(shader.compile(c.text));
        const std::string err = ::testing::internal::GetCapturedStderr();
        const std::string out = ::testing::internal::GetCapturedStdout();
        // Must hold before errors_[0] is read.
        ASSERT_EQ(errors_.size(), 1u);
        EXPECT_EQ(errors_[0], c.message);
        EXPECT_EQ(shader.shaderIndex(), -1);
        // Compared in both directions, so a box that appears for a missing shader function fails
        // as well.
        EXPECT_EQ(err.find("[Error in script] ") != std::string::npos, c.box) << err;
        if (c.box) {
            EXPECT_EQ(out.rfind("SmallScript.sma(55) error [", 0), 0u) << out;
        }
        shader.run({}, 0.0f);  // does nothing
    }
    // The failed compile leaves its source behind; the next one must still compile its own.
    auto system = System("public shader(x, y, z, t) pVertex(1000, 0, 0)\n");
    system->update({}, 0.0f);
    EXPECT_EQ(system->particleCount(), 1);
}

TEST_F(ParticleScripts, RunTimeErrorsEndOnlyThatCall) {
    // Time arrives in thousandths, so t = 2.0 gives index 2000 / 1000 = 2, past the last element
    // of a[2].
    auto system = System(
        "public shader(x, y, z, t)\n"
        "{\n"
        "    pVertex(0, 0, 0)\n"
        "    new a[2]\n"
        "    a[t / 1000] = 1\n"  // out of bounds from t = 2 on
        "    pVertex(0, 0, 0)\n"
        "}\n");
    for (float t : {0.0f, 2.0f, 1.0f}) system->update({}, t);
    // The frames add 2, 1 and 2 particles. The failed call keeps the vertex made before the error,
    // and the next call runs in full.
    EXPECT_EQ(system->particleCount(), 5);
}

// A shader that never ends is stopped at its budget: what it did before stays, every frame runs
// it again, and the debugger output names it once. A script that works through a thousand
// particles a call is nowhere near the budget.
TEST_F(ParticleScripts, AnEndlessShaderStopsAtItsBudgetAndIsNamedOnce) {
    auto endless = std::make_unique<ParticleSystem>(100);
    auto shader = std::make_unique<ParticleShaderScript>([this](const char* m) { errors_.push_back(m); }, "Loop");
    ASSERT_TRUE(shader->compile("public shader(x, y, z, t)\n{\n    pVertex(0, 0, 0)\n    for (;;) {}\n}\n"));
    endless->attachShader(std::move(shader));
    // Three frames of 1000 vertices exactly fill the capacity of 3000, so a call cut short would
    // show in the count.
    auto busy = System(
        "public shader(x, y, z, t)\n"
        "{\n"
        "    for (new i = 0; i < 1000; i++) pVertex(i, 0, 0)\n"
        "}\n",
        3000);

    testing::internal::CaptureStderr();
    for (float t : {0.0f, 1.0f, 2.0f}) {
        endless->update({}, t);
        busy->update({}, t);
    }
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(endless->particleCount(), 3);
    EXPECT_EQ(busy->particleCount(), 3000);
    const std::string message = "Particle shader script Loop ran past its budget of 200000 steps";
    const size_t first = output.find(message);
    EXPECT_NE(first, std::string::npos) << output;
    EXPECT_EQ(output.find(message, first + 1), std::string::npos) << output;
    // Looks beyond the first output line for the bare word, which also catches a message naming
    // the other script.
    EXPECT_EQ(output.find("budget", output.find('\n') + 1), std::string::npos) << "only one message: " << output;
}

TEST_F(ParticleScripts, SystemsKeepTheirOwnGroupsAndFillVertices) {
    auto a = System("public shader(x, y, z, t) pVertex(x, y, z)\n", 2);
    auto b = System("public shader(x, y, z, t) { pVertex(x, y, z); pVertex(x, y, z); }\n", 10);
    EXPECT_NE(a->groupId(), b->groupId());
    EXPECT_EQ(a->capacity(), 2);
    for (int frame = 0; frame < 3; ++frame) {
        a->update({1, 2, 3}, 0.0f);
        b->update({4, 5, 6}, 0.0f);
    }
    EXPECT_EQ(a->particleCount(), 2) << "capacity";
    EXPECT_EQ(b->particleCount(), 6);
    // Each particle takes 32 floats, as four vertices of eight, and b holds six particles.
    std::vector<float> vertices(size_t(6 * 32));
    EXPECT_FALSE(b->fillVertices(nullptr));
    ASSERT_TRUE(b->fillVertices(vertices.data()));
    // The last vertex of the last particle: 5 * 32 skips five particles and 3 * 8 skips three
    // vertices. Its x is the emitter's 4 after the trip through thousandths, and its z sits two
    // floats on.
    EXPECT_EQ(vertices[5 * 32 + 3 * 8], 4000 * 0.001f);
    EXPECT_EQ(vertices[5 * 32 + 3 * 8 + 2], 6000 * 0.001f);

    ParticleSystem bare(3);
    bare.update({}, 0.0f);  // no shader: nothing runs
    EXPECT_EQ(bare.particleCount(), 0);
    // Having no particles counts as success, unlike a null buffer.
    EXPECT_TRUE(bare.fillVertices(vertices.data()));

    // A system takes its group with it, so loading a scene again leaves nothing behind.
    const int32_t id = a->groupId();
    // The id was copied beforehand because a is null from here on.
    a.reset();
    EXPECT_EQ(particleEngine().group(id), nullptr);
}

}  // namespace
}  // namespace ombrel
