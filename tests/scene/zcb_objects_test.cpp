// CAMS, LITE, SHAP and HELP read from written files, and the particle system nodes the helpers
// carry: their properties text, their compiled scripts and their frame window.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/device.h"
#include "gfx/device_fixture.h"
#include "particles/particle_engine.h"
#include "platform/message_box.h"
#include "scene/load/object_records.h"
#include "scene/load/zcb_scene.h"
#include "scene/load/zcb_writer.h"

namespace ombrel {
namespace {

using Bytes = std::vector<uint8_t>;

// Parses a heap copy of exactly `size` bytes, so a read past the end lands outside the block.
bool Parse(ZcbScene& scene, const Bytes& file, size_t size) {
    // The copy takes the first `size` bytes, so `size` must not exceed `file.size()`. The cut test
    // passes smaller sizes to imitate a truncated file, while the overload below hands over the
    // whole of what the writer produced.
    const Bytes exact(file.begin(), file.begin() + ptrdiff_t(size));
    return scene.parse(exact.data(), exact.size(), "", nullptr);
}
bool Parse(ZcbScene& scene, const ZcbWriter& file) { return Parse(scene, file.bytes(), file.size()); }

// Sets the four object counts and leaves the rest of the record at its defaults. Tests that load
// records put this in front of the chunk, with a count equal to the number of records that follow.
zcb::MainRecord Counts(uint32_t cameras, uint32_t lights, uint32_t shapes, uint32_t helpers) {
    zcb::MainRecord m;
    m.counts.cameras = cameras;
    m.counts.lights = lights;
    m.counts.shapes = shapes;
    m.counts.helpers = helpers;
    return m;
}

// Builds the header shared by cameras, lights, shapes and helpers. Parent id and transform keep
// their defaults; a test that needs a hierarchy sets them on the returned record.
zcb::ObjectRecord Object(const std::string& name, int32_t id, const std::string& properties = "") {
    zcb::ObjectRecord o;
    o.name = name;
    o.id = id;
    o.userProperties = properties;
    return o;
}

// Lets a test compare a float bit for bit, where a decimal literal would leave doubt about the
// last digit.
uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }

// Noise in every ignored field: a reader that takes one of them for a value, or steps over the
// wrong number of bytes, reads a wrong value or loses its place.
zcb::CameraRecord NoisyCamera() {
    zcb::CameraRecord c;
    c.object = Object("Camera01", 5);
    c.unusedByte = 0xAB;
    // 90 degrees has to arrive as half pi, 1.5707964, which shows that the file holds degrees and
    // the scene radians.
    c.fieldOfViewDegrees = 90.0f;
    c.nearPlane = 0.5f;
    c.farPlane = 900.0f;
    c.unusedFloat = -7.0f;
    c.unusedWord = 0xDEADBEEF;
    c.nearEnvRange = 12.0f;
    c.farEnvRange = 340.0f;
    // Deliberately 2 and not 1: the camera test expects depth of field to be on for it, so here a
    // nonzero value counts as yes. Light flags follow a stricter rule, where 2 means no.
    c.depthOfField = 2;
    c.unusedTail[0] = c.unusedTail[1] = c.unusedTail[2] = 0xFFFFFFFF;
    return c;
}

// The flags `spot`, `directional`, `rangeGiven` and `shadowing` are left at the record's defaults,
// which the conversion test relies on to get a point light with unlimited range and no shadows.
zcb::LightRecord NoisyLight(const std::string& properties = "") {
    zcb::LightRecord l;
    l.object = Object("Omni01", 9, properties);
    l.unusedWord = 0x01010101;
    // Together with the multiplier of 2 this gives a diffuse colour of (2, 1, 0), so a reader that
    // clamps to 1 or drops the multiplier is caught.
    l.color[0] = 1.0f, l.color[1] = 0.5f, l.color[2] = 0.0f;
    l.multiplier = 2.0f;
    l.unusedFloats[0] = l.unusedFloats[1] = 77.0f;
    for (uint8_t& b : l.unusedBytes) b = 1;
    l.unusedByte1 = l.unusedByte2 = l.unusedByte3 = l.unusedLastByte = 1;
    // The first three ranges are noise. The fourth, 250, is the one that reaches the light, and
    // then only if `rangeGiven` is 1, so a range of 555 would mean the wrong slot was read.
    l.ranges[0] = l.ranges[1] = l.ranges[2] = 555.0f;
    l.ranges[3] = 250.0f;
    l.innerConeDegrees = 30.0f;
    l.outerConeDegrees = 45.0f;
    l.unusedFloat = 3.0f;
    l.unusedWords[0] = l.unusedWords[1] = 1;
    l.unusedRunFloat = 1.0f;
    l.unusedRunWords[0] = l.unusedRunWords[1] = 1;
    l.unusedRunFloats[0] = l.unusedRunFloats[1] = l.unusedRunFloats[2] = 1.0f;
    l.unusedRunWord = 1;
    l.unusedTail[0] = l.unusedTail[1] = l.unusedTail[2] = l.unusedTail[3] = 1.0f;
    return l;
}

// Four corners of a rectangle centred on the y axis and lying flat at height `y`, listed in order
// around its edge. The first corner carries the positive half extents: Shape(2, 7, 3) starts at
// (2, 7, 3) and should become a mirror with half sizes 2 and 3, the 7 playing no part.
zcb::ShapeRecord Shape(float x, float y, float z) {
    zcb::ShapeRecord s;
    s.object = Object("Mirror01", 20);
    s.unusedWord = 0xFFFFFFFF;
    s.unusedByte = 0xFF;
    s.points[0][0] = x, s.points[0][1] = y, s.points[0][2] = z;
    s.points[1][0] = -x, s.points[1][1] = y, s.points[1][2] = z;
    s.points[2][0] = -x, s.points[2][1] = y, s.points[2][2] = -z;
    s.points[3][0] = x, s.points[3][1] = y, s.points[3][2] = -z;
    return s;
}

// `extra` is always filled, but the writer puts out only as many of its bytes as the type calls
// for, none for the default type 0. The pattern of set bits makes leftover bytes stand out if the
// reader then takes them for the next helper's header.
zcb::HelperRecord Helper(const std::string& name, int32_t id, const std::string& properties = "", uint32_t type = 0) {
    zcb::HelperRecord h;
    h.object = Object(name, id, properties);
    h.type = type;
    h.unusedByte = 0xFF;
    h.extra[0] = h.extra[1] = h.extra[2] = 0xFFFFFFFF;
    return h;
}

// The properties text of a particle helper, keys and all.
std::string ParticleText(const std::string& material, const std::string& capacity, const std::string& first,
                         const std::string& last, const std::string& script) {
    return "ParticleSystem\r\nMaterial=" + material + "\r\nCapacity=" + capacity + "\r\nStartFrm=" + first +
           "\r\nEndFrm=" + last + "\r\n" + script;
}

// Emits the emitter position, then a particle whose x is the time.
const char* const kEmitterScript = "public shader(x, y, z, t)\n{\n    pVertex(x, y, z)\n    pVertex(t, 0, 0)\n}\n";

// ----------------------------------------------------------------------------------------------
// Versions and cuts

TEST(ZcbObjects, EachChunkAcceptsOnlyItsVersion) {
    // An empty `error` marks the case that must load. The chunks hold no records, so the version
    // is the one thing that can make them fail, and no MAIN chunk is needed in front.
    struct Case {
        const char* what;
        ZcbWriter file;
        const char* error;
    } cases[] = {
        {"CAMS 1", ZcbWriter().Cameras({}, 1), "Invalid camera chunk"},
        {"CAMS 3", ZcbWriter().Cameras({}, 3), "Invalid camera chunk"},
        {"LITE 2", ZcbWriter().Lights({}, 2), "Invalid light chunk"},
        {"SHAP 3", ZcbWriter().Shapes({}, 3), "Invalid shape chunk"},
        {"HELP 1", ZcbWriter().Helpers({}, 1), "Invalid helper chunk"},
        {"all current", ZcbWriter().Cameras({}).Lights({}).Shapes({}).Helpers({}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZcbScene scene(nullptr);
        EXPECT_EQ(Parse(scene, c.file), c.error[0] == '\0');
        // Checked on success too: a good load has to leave `lastError` empty.
        EXPECT_EQ(scene.lastError, c.error);
    }
}

// Every cut inside a chunk stops at the end of the buffer with the container's message; a cut
// between chunks is a shorter, valid file. The mirror comes last so that no cut reaches its
// texture, which needs a device.
TEST(ZcbObjects, EveryCutFailsInsideTheBuffer) {
    // The engine is reached through a global accessor, so it is cleared first to keep scripts from
    // earlier tests out of this one. The smoke helper below compiles a script in those cuts that
    // leave its chunk whole.
    particleEngine().reset();
    ZcbWriter file;
    // File sizes after each finished chunk. A cut at one of these is a complete, shorter file and
    // would load, so the loop leaves them out.
    std::vector<size_t> boundaries;
    file.Main(Counts(1, 2, 1, 2));
    boundaries.push_back(file.size());
    file.Cameras({NoisyCamera()});
    boundaries.push_back(file.size());
    file.Lights({NoisyLight("Flare"), NoisyLight()});
    boundaries.push_back(file.size());
    // One helper with extra bytes and one with a properties text and script, so cuts fall in both
    // the fixed fields and the long string.
    file.Helpers({Helper("Dummy", 30, "", 1),
                  Helper("Smoke", 31, ParticleText("Smoke", "8", "0", "10", "public shader(x, y, z, t) pMove()\n"))});
    boundaries.push_back(file.size());
    file.Shapes({Shape(2, 7, 3)});

    // Starts one byte past the MAIN chunk and stops one byte short of the full file. The shape is
    // therefore never read whole, which matters because the scene has no device to create the
    // mirror texture with.
    for (size_t size = boundaries[0] + 1; size < file.size(); ++size) {
        if (std::find(boundaries.begin(), boundaries.end(), size) != boundaries.end()) continue;
        ZcbScene scene(nullptr);
        // An ASSERT, so the first cut that loads by mistake ends the test instead of repeating the
        // failure for the remaining sizes.
        ASSERT_FALSE(Parse(scene, file.bytes(), size)) << "cut at " << size;
        EXPECT_NE(scene.lastError.find("runs past the end of the file"), std::string::npos)
            << "cut at " << size << ": " << scene.lastError;
    }
}

// ----------------------------------------------------------------------------------------------
// Cameras

TEST(ZcbObjects, CameraFieldsConvertAndIgnoredBytesAreSkipped) {
    // The second record follows the first directly, so its name and values come out right only if
    // the first camera used up exactly its own bytes.
    zcb::CameraRecord second = NoisyCamera();
    second.object = Object("Camera02", 6);
    second.fieldOfViewDegrees = 1.0f;
    second.depthOfField = 0;
    ZcbScene scene(nullptr);
    ASSERT_TRUE(Parse(scene, ZcbWriter().Main(Counts(2, 0, 0, 0)).Cameras({NoisyCamera(), second}))) << scene.lastError;
    ASSERT_EQ(scene.cameras.size(), 2u);
    const Camera& c = *scene.cameras[0];
    EXPECT_EQ(c.name, "Camera01");
    EXPECT_EQ(c.id, 5);
    EXPECT_EQ(c.fieldOfView, 1.5707964f);
    EXPECT_EQ(c.nearPlane, 0.5f);
    EXPECT_EQ(c.farPlane, 900.0f);
    EXPECT_EQ(c.nearEnvRange, 12.0f);
    EXPECT_EQ(c.farEnvRange, 340.0f);
    EXPECT_TRUE(c.depthOfField);
    EXPECT_FALSE(c.fogEnabled);
    EXPECT_EQ(scene.cameras[1]->name, "Camera02");
    // For 1 degree the result is the conversion factor itself, 0.0174532924 as a float. Comparing
    // bits pins that constant down exactly.
    EXPECT_EQ(Bits(scene.cameras[1]->fieldOfView), 0x3C8EFA35u);
    EXPECT_FALSE(scene.cameras[1]->depthOfField);
}

TEST(ZcbObjects, CameraFogFromProperties) {
    // The number is read as hex AARRGGBB, each byte divided by 255: 80FF0000 gives alpha 128/255 =
    // 0.5019608 and red 1. A 0x prefix is accepted, and reading stops at the first character that
    // is not a hex digit, as in "FF00FF00 and more". The word Fog must open the text in exactly
    // this case, otherwise fog stays off.
    struct Case {
        const char* properties;
        bool fog;
        Vector4 color;
    } cases[] = {
        {"Fog 80FF0000", true, {1.0f, 0.0f, 0.0f, 0.5019608f}},
        {"Fog:FF204060", true, {0x20 / 255.0f, 0x40 / 255.0f, 0x60 / 255.0f, 1.0f}},
        {"Fog 0x00000080", true, {0.0f, 0.0f, 0.5019608f, 0.0f}},
        {"Fog FF00FF00 and more", true, {0.0f, 1.0f, 0.0f, 1.0f}},
        {"Fog 123456789A", true, {1.0f, 1.0f, 1.0f, 1.0f}},  // beyond 32 bits: held at the top
        // No hex digits: fog on, transparent black.
        {"Fog", true, {}},
        {"Fog ", true, {}},
        {"Fog night", true, {}},
        {"fog 80FF0000", false, {}},
        {"FOG 80FF0000", false, {}},
        {" Fog 80FF0000", false, {}},
        {"Fo", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.properties);
        zcb::CameraRecord record = NoisyCamera();
        // Only the text is replaced, so the noise in the ignored fields remains and fog has to
        // work beside it.
        record.object.userProperties = c.properties;
        ZcbScene scene(nullptr);
        ASSERT_TRUE(Parse(scene, ZcbWriter().Main(Counts(1, 0, 0, 0)).Cameras({record}))) << scene.lastError;
        const Camera& camera = *scene.cameras[0];
        EXPECT_EQ(camera.fogEnabled, c.fog);
        // A small tolerance, since the expected values are partly rounded decimals and partly
        // divisions by 255.
        EXPECT_NEAR(camera.fogColor.x, c.color.x, 1e-6f);
        EXPECT_NEAR(camera.fogColor.y, c.color.y, 1e-6f);
        EXPECT_NEAR(camera.fogColor.z, c.color.z, 1e-6f);
        EXPECT_NEAR(camera.fogColor.w, c.color.w, 1e-6f);
    }
}

// ----------------------------------------------------------------------------------------------
// Lights

TEST(ZcbObjects, LightColourRangeAndConesConvert) {
    ZcbScene scene(nullptr);
    ASSERT_TRUE(Parse(scene, ZcbWriter().Main(Counts(0, 1, 0, 0)).Lights({NoisyLight()}))) << scene.lastError;
    ASSERT_EQ(scene.lights.size(), 1u);
    const Light& l = *scene.lights[0];
    const gfx::D3DLIGHT8& d = l.light;
    EXPECT_EQ(l.name, "Omni01");
    EXPECT_EQ(d.Type, gfx::D3DLIGHT_POINT);
    EXPECT_EQ(l.baseColor, (Vector3{1.0f, 0.5f, 0.0f}));
    EXPECT_EQ(l.intensity, 2.0f);
    // Base colour times multiplier, 1.0 * 2.0, kept above 1. The unscaled colour and the
    // multiplier stay available in `baseColor` and `intensity`.
    EXPECT_EQ(d.Diffuse.r, 2.0f);
    EXPECT_EQ(d.Diffuse.g, 1.0f);
    EXPECT_EQ(d.Diffuse.b, 0.0f);
    EXPECT_EQ(d.Diffuse.a, 1.0f);
    // Three tenths of the diffuse value: 0.3 * 2.0 = 0.6 for red and 0.3 * 1.0 = 0.3 for green.
    // Alpha is not scaled and stays 1.
    EXPECT_FLOAT_EQ(d.Ambient.r, 0.6f);
    EXPECT_FLOAT_EQ(d.Ambient.g, 0.3f);
    EXPECT_EQ(d.Ambient.b, 0.0f);
    EXPECT_EQ(d.Ambient.a, 1.0f);
    EXPECT_EQ(d.Specular.r, 1.0f);
    EXPECT_EQ(d.Specular.g, 1.0f);
    EXPECT_EQ(d.Specular.b, 1.0f);
    EXPECT_EQ(d.Specular.a, 1.0f);
    EXPECT_EQ(d.Attenuation0, 1.0f);
    EXPECT_EQ(d.Attenuation1, 0.0f);
    EXPECT_EQ(d.Attenuation2, 0.0f);
    EXPECT_EQ(d.Falloff, 1.0f);
    // The record does carry a range of 250, but without its flag the value must be ignored.
    EXPECT_EQ(d.Range, 1.8165902e19f) << "no range flag: unlimited";
    // Compared for equality, so the cone angles must be converted with this same float factor and
    // no further rounding.
    EXPECT_EQ(d.Theta, 30.0f * 0.0174532924f);
    EXPECT_EQ(d.Phi, 45.0f * 0.0174532924f);
    EXPECT_FALSE(l.shadowing);
    EXPECT_FALSE(l.hasFlare);
    EXPECT_EQ(l.flare, nullptr);
}

TEST(ZcbObjects, LightTypeRangeAndShadowFlags) {
    // The range flag works independently of the type: a directional light keeps its 250, and a
    // spot light without the flag is unlimited. When both type flags are 1, spot wins.
    struct Case {
        const char* what;
        uint8_t spot, directional, rangeGiven, shadowing;
        gfx::D3DLIGHTTYPE type;
        float range;
        bool shadows;
    } cases[] = {
        {"point", 0, 0, 0, 0, gfx::D3DLIGHT_POINT, 1.8165902e19f, false},
        {"spot", 1, 0, 1, 1, gfx::D3DLIGHT_SPOT, 250.0f, true},
        {"directional", 0, 1, 1, 0, gfx::D3DLIGHT_DIRECTIONAL, 250.0f, false},
        {"spot over directional", 1, 1, 0, 1, gfx::D3DLIGHT_SPOT, 1.8165902e19f, true},
        // A flag means yes only when it is 1.
        {"flags of 2", 2, 2, 2, 2, gfx::D3DLIGHT_POINT, 1.8165902e19f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from the noisy record with its range of 250, so the two possible ranges tell
        // apart whether the flag was honoured.
        zcb::LightRecord record = NoisyLight();
        record.spot = c.spot;
        record.directional = c.directional;
        record.rangeGiven = c.rangeGiven;
        record.shadowing = c.shadowing;
        ZcbScene scene(nullptr);
        ASSERT_TRUE(Parse(scene, ZcbWriter().Main(Counts(0, 1, 0, 0)).Lights({record}))) << scene.lastError;
        EXPECT_EQ(scene.lights[0]->light.Type, c.type);
        EXPECT_EQ(scene.lights[0]->light.Range, c.range);
        EXPECT_EQ(scene.lights[0]->shadowing, c.shadows);
    }
}

TEST(ZcbObjects, LightIndexCountsFromZeroInEachChunk) {
    ZcbScene scene(nullptr);
    ASSERT_TRUE(Parse(scene, ZcbWriter()
                                 .Main(Counts(0, 3, 0, 0))
                                 .Lights({NoisyLight(), NoisyLight(), NoisyLight()})
                                 .Main(Counts(0, 2, 0, 0))
                                 .Lights({NoisyLight(), NoisyLight()})))
        << scene.lastError;
    // Lights of both chunks are appended to one list, while `lightIndex` starts again with each
    // chunk. The fourth light thus sits at position 3 with index 0, so `lightIndex` cannot be used
    // to look up an entry in `scene.lights`.
    ASSERT_EQ(scene.lights.size(), 5u);
    const uint32_t expected[] = {0, 1, 2, 0, 1};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(scene.lights[i]->lightIndex, expected[i]) << i;
}

TEST(ZcbObjects, OnlyTheExactTextFlareGivesAFlare) {
    // Near misses: a trailing or leading space, lower case, a line end, a longer word and an empty
    // text. None of them may count as a flare.
    const char* texts[] = {"Flare", "Flare ", "flare", " Flare", "Flare\r\n", "Flares", ""};
    std::vector<zcb::LightRecord> records;
    for (const char* text : texts) records.push_back(NoisyLight(text));
    // A second match at the far end gives eight lights with flares at 0 and 7, so the order of
    // `scene.flares` can be checked across the lights without one.
    records.push_back(NoisyLight("Flare"));
    ZcbScene scene(nullptr);
    ASSERT_TRUE(Parse(scene, ZcbWriter().Main(Counts(0, uint32_t(records.size()), 0, 0)).Lights(records)))
        << scene.lastError;
    ASSERT_EQ(scene.lights.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE("light " + std::to_string(i) + " \"" + records[i].object.userProperties + "\"");
        const bool flare = i == 0 || i == records.size() - 1;
        EXPECT_EQ(scene.lights[i]->hasFlare, flare);
        EXPECT_EQ(scene.lights[i]->flare != nullptr, flare);
    }
    // Listed in light order, owned by the lights.
    ASSERT_EQ(scene.flares.size(), 2u);
    // The same objects, not copies: the scene's list holds plain pointers to what the lights own,
    // so they are valid only as long as the lights are.
    EXPECT_EQ(scene.flares[0], scene.lights.front()->flare.get());
    EXPECT_EQ(scene.flares[1], scene.lights.back()->flare.get());
    const Flare& f = *scene.flares[0];
    // These values come from the loader, not the file: the light's own colour is (1, 0.5, 0), yet
    // its flare is white.
    EXPECT_EQ(f.width, 60.0f);
    EXPECT_EQ(f.height, 60.0f);
    EXPECT_EQ(f.color, (Vector4{1.0f, 1.0f, 1.0f, 1.0f}));
    EXPECT_FALSE(f.axial);
    EXPECT_TRUE(f.noFog);
    EXPECT_FALSE(f.visible);
}

// ----------------------------------------------------------------------------------------------
// Helpers

TEST(ZcbObjects, HelperTypeDecidesItsExtraBytes) {
    // Size of a chunk with one helper of type 0, which has no extra bytes. The other types are
    // measured against it.
    const size_t base = ZcbWriter().Helpers({Helper("First", 1, "", 0)}).size();
    struct Case {
        uint32_t type;
        size_t extraBytes;
    } cases[] = {{0, 0}, {1, 12}, {2, 8}, {3, 8}, {4, 0}, {0xFFFFFFFF, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // A second helper after it reads its own name only if the first took exactly its bytes.
        const std::vector<zcb::HelperRecord> records = {Helper("First", 1, "", c.type), Helper("Second", 2)};
        // Checks the writer by itself first. If writer and reader shared the same wrong length,
        // the load below would still succeed.
        EXPECT_EQ(ZcbWriter().Helpers({records[0]}).size(), base + c.extraBytes);
        ZcbScene scene(nullptr);
        ASSERT_TRUE(Parse(scene, ZcbWriter().Main(Counts(0, 0, 0, 2)).Helpers(records))) << scene.lastError;
        ASSERT_EQ(scene.renderables.size(), 2u);
        EXPECT_EQ(scene.renderables[0]->name, "First");
        EXPECT_EQ(scene.renderables[1]->name, "Second");
        // A helper without a special text still becomes a renderable, a `DummyObject`.
        EXPECT_NE(dynamic_cast<DummyObject*>(scene.renderables[1].get()), nullptr);
        EXPECT_TRUE(scene.particleSystems.empty());
    }
}

// Fixture for helpers whose properties text may start a particle system. It clears the engine
// before each test, so that compiled scripts do not pile up from one test to the next.
class ZcbParticleHelpers : public ::testing::Test {
protected:
    void SetUp() override {
        particleEngine().reset();
        // This setting outlives the test object, so TearDown puts it back to 0. GoogleTest runs
        // TearDown after a failed ASSERT as well, so the change does not leak into other tests.
        platform::SetMessageBoxAnswerForTesting(-1);
    }
    void TearDown() override { platform::SetMessageBoxAnswerForTesting(0); }

    // Loads one helper with `properties`, quietly: compile diagnostics go to the console.
    bool Load(ZcbScene& scene, const std::string& properties) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        // The result is kept in a variable so that both captures are ended before returning,
        // whether the load worked or not. GoogleTest does not allow a new capture while the
        // previous one is still open, and the callers load in a loop.
        const bool loaded =
            Parse(scene, ZcbWriter().Main(Counts(0, 0, 0, 1)).Helpers({Helper("Emitter", 40, properties)}));
        ::testing::internal::GetCapturedStdout();
        ::testing::internal::GetCapturedStderr();
        return loaded;
    }
};

TEST_F(ZcbParticleHelpers, PropertiesTextGivesTheNodeItsValues) {
    // The longest value accepted; the test for malformed texts shows that 256 characters fail.
    const std::string longName(255, 'm');
    struct Case {
        const char* what;
        std::string text;
        std::string material;
        int32_t capacity;
        float start, end;
    } cases[] = {
        {"plain", ParticleText("Smoke", "250", "100", "200", kEmitterScript), "Smoke", 250, 100.0f, 200.0f},
        {"marker followed by letters", "ParticleSystemX" + ParticleText("A", "1", "2", "3", kEmitterScript).substr(14),
         "A", 1, 2.0f, 3.0f},
        {"keys are not checked",
         "ParticleSystem\r\n123456789Dust\r\n#########16\r\nStartAt: -5\r\n       7\r\n" + std::string(kEmitterScript),
         "Dust", 16, -5.0f, 7.0f},
        {"numbers read like atoi", ParticleText("", " 42abc", "+8", "frames", kEmitterScript), "", 42, 8.0f, 0.0f},
        {"frames beyond 32 bits are held", ParticleText("S", "0", "-99999999999", "99999999999", kEmitterScript), "S",
         0, -2147483648.0f, 2147483647.0f},
        {"a value of 255 characters", ParticleText(longName, "16384", "0", "1", kEmitterScript), longName, 16384, 0.0f,
         1.0f},
        {"a lone line feed belongs to the value", ParticleText("a\nb", "1", "0", "1", kEmitterScript), "a\nb", 1, 0.0f,
         1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZcbScene scene(nullptr);
        ASSERT_TRUE(Load(scene, c.text)) << scene.lastError;
        ASSERT_EQ(scene.particleSystems.size(), 1u);
        ASSERT_EQ(scene.renderables.size(), 1u);
        const ParticleSystemNode& node = *scene.particleSystems[0];
        // The node refers to the helper held by `renderables`; the helper is loaded as an ordinary
        // object in addition to its particle system.
        EXPECT_EQ(node.helperObject, scene.renderables[0].get());
        EXPECT_EQ(node.materialName, c.material);
        ASSERT_NE(node.system, nullptr);
        EXPECT_EQ(node.system->capacity(), c.capacity);
        EXPECT_EQ(node.startFrame, c.start);
        EXPECT_EQ(node.endFrame, c.end);
        EXPECT_EQ(node.colorShader, 0u) << "no device, no shader";
        auto* system = dynamic_cast<ParticleSystem*>(node.system.get());
        ASSERT_NE(system, nullptr);
        // Asserted before the static_cast on the next line, which would be undefined for a shader
        // of another type.
        ASSERT_NE(dynamic_cast<ParticleShaderScript*>(system->shader()), nullptr);
        EXPECT_GE(static_cast<ParticleShaderScript*>(system->shader())->shaderIndex(), 0);
    }
}

TEST_F(ZcbParticleHelpers, OtherHelpersCarryNoSystem) {
    // One letter short, wrong case, another word and no text. These are not errors: the helper
    // loads as usual and just has no system, even where the rest looks like particle properties.
    for (const char* text : {"ParticleSyste\r\n", "particleSystem\r\nMaterial=Smoke\r\n", "Dummy", ""}) {
        SCOPED_TRACE(text);
        ZcbScene scene(nullptr);
        ASSERT_TRUE(Load(scene, text)) << scene.lastError;
        EXPECT_TRUE(scene.particleSystems.empty());
        EXPECT_EQ(scene.renderables.size(), 1u);
    }
}

TEST_F(ZcbParticleHelpers, MalformedTextsAndFailedScriptsFailTheLoad) {
    const std::string script = kEmitterScript;
    const std::string prefix = "Particle system text of helper Emitter: ";
    struct Case {
        const char* what;
        std::string text;
        std::string error;
    } cases[] = {
        {"marker alone", "ParticleSystem", prefix + "line 1 does not end in CR LF"},
        {"line feeds only", "ParticleSystem\nMaterial=Smoke\nCapacity=10\nStartFrm=0\nEndFrm=9\n" + script,
         prefix + "line 1 does not end in CR LF"},
        {"four lines", "ParticleSystem\r\nMaterial=Smoke\r\nCapacity=10\r\nStartFrm=0\r\n",
         prefix + "line 5 is shorter than its 7-character key"},
        {"last line without its end", "ParticleSystem\r\nMaterial=Smoke\r\nCapacity=10\r\nStartFrm=0\r\nEndFrm=9",
         prefix + "line 5 does not end in CR LF"},
        {"carriage return without line feed", ParticleText("Smoke\rX", "10", "0", "9", script),
         prefix + "line 2 does not end in CR LF"},
        {"short key", "ParticleSystem\r\nMaterial\r\nCapacity=10\r\nStartFrm=0\r\nEndFrm=9\r\n" + script,
         prefix + "line 2 is shorter than its 9-character key"},
        {"value of 256 characters", ParticleText(std::string(256, 'm'), "10", "0", "9", script),
         prefix + "the value on line 2 is longer than 255 characters"},
        {"negative capacity", ParticleText("Smoke", "-1", "0", "9", script),
         "Particle system capacity -1 of helper Emitter is outside 0 to 16384"},
        {"capacity past 16-bit indices", ParticleText("Smoke", "16385", "0", "9", script),
         "Particle system capacity 16385 of helper Emitter is outside 0 to 16384"},
        {"capacity beyond 32 bits", ParticleText("Smoke", "99999999999", "0", "9", script),
         "Particle system capacity 99999999999 of helper Emitter is outside 0 to 16384"},
        {"syntax error", ParticleText("Smoke", "10", "0", "9", "public shader(x, y, z, t) pMove(\n"),
         "Unable to compile particle shader script."},
        {"no script", ParticleText("Smoke", "10", "0", "9", ""), "Unable to compile particle shader script."},
        {"no public shader", ParticleText("Smoke", "10", "0", "9", "public other() pMove()\n"),
         "No \"shader\" function in particle shader script."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZcbScene scene(nullptr);
        EXPECT_FALSE(Load(scene, c.text));
        EXPECT_EQ(scene.lastError, c.error);
        // A failed helper must not leave a half-built node in the list.
        EXPECT_TRUE(scene.particleSystems.empty());
    }
}

TEST_F(ZcbParticleHelpers, ScriptRunsAtTheHelperInsideItsWindowOnly) {
    zcb::HelperRecord parent = Helper("Cart", 50);
    // The parent sits at x = 10 and the emitter at x = 1 relative to it, so a world position of 11
    // proves that the script gets the combined transform.
    parent.object.transform.position = {10.0f, 0.0f, 0.0f};
    zcb::HelperRecord emitter = Helper("Chimney", 51, ParticleText("Smoke", "10", "100", "200", kEmitterScript), 1);
    emitter.object.parentId = 50;
    emitter.object.transform.position = {1.0f, 2.0f, 3.0f};
    ZcbScene scene(nullptr);
    ASSERT_TRUE(Parse(scene, ZcbWriter().Main(Counts(0, 0, 0, 2)).Helpers({parent, emitter}))) << scene.lastError;
    ASSERT_EQ(scene.particleSystems.size(), 1u);
    ParticleSystemNode& node = *scene.particleSystems[0];
    // Parsing alone leaves `parentId` as a number and does not link the objects, so the test sets
    // the pointer. Without it the emitter would be at x = 1.
    node.helperObject->parent = scene.renderables[0].get();  // as the assembly links it
    ParticleSystemBase& system = *node.system;

    // Each run of the script emits two particles, and earlier ones stay, so the count grows by 2
    // for every step inside the window: 100, 150 and 200. Both ends of the window are included.
    // Steps outside it, including the jump back to 0, add nothing and remove nothing. The total of
    // 6 stays below the capacity of 10.
    struct Step {
        float time;
        int32_t count;  // after the step
    } steps[] = {{99.5f, 0}, {100.0f, 2}, {150.0f, 4}, {200.0f, 6}, {200.5f, 6}, {300.0f, 6}, {0.0f, 6}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.time);
        node.setTime(s.time);
        // The node records the time even when the script does not run.
        EXPECT_EQ(node.currentTime, s.time);
        EXPECT_EQ(system.particleCount(), s.count);
    }
    // Outside the window the helper was not brought to the time either.
    EXPECT_EQ(node.helperObject->lastUpdateTime, 200.0f);

    // Each run: the emitter's world position, then the time as x.
    std::vector<float> vertices(size_t(system.particleCount()) * 4 * 8);
    ASSERT_TRUE(system.fillVertices(vertices.data()));
    const float times[] = {100.0f, 150.0f, 200.0f};
    for (size_t run = 0; run < 3; ++run) {
        // Run r left particles 2r and 2r + 1. For r = 1 they start at floats 64 and 96, and the
        // first three floats of each are the position of its first vertex.
        const float* emitted = &vertices[(run * 2) * 32];
        const float* timed = &vertices[(run * 2 + 1) * 32];
        EXPECT_FLOAT_EQ(emitted[0], 11.0f);
        EXPECT_FLOAT_EQ(emitted[1], 2.0f);
        EXPECT_FLOAT_EQ(emitted[2], 3.0f);
        EXPECT_FLOAT_EQ(timed[0], times[run]);
    }
}

TEST_F(ZcbParticleHelpers, NodeWithoutSystemOrHelperOnlyKeepsTheTime) {
    ParticleSystemNode node(nullptr);
    // Puts time 5 before the end of the window, so the missing system and helper are met rather
    // than avoided by a window that has already closed.
    node.endFrame = 10.0f;
    node.setTime(5.0f);
    EXPECT_EQ(node.currentTime, 5.0f);
    EXPECT_EQ(node.colorShader, 0u);
}

// ----------------------------------------------------------------------------------------------
// On a device: the particle colour shader and the mirrors

class ZcbObjectsOnDevice : public gfx::test::DeviceTest {};

TEST_F(ZcbObjectsOnDevice, ParticleNodeOwnsItsColourShader) {
    // Declared outside the inner block so the handle's value survives the node and can be tried
    // again afterwards.
    uint32_t handle = 0;
    {
        ParticleSystemNode node(device.get());
        handle = node.colorShader;
        ASSERT_NE(handle, 0u) << "the program text assembles and the declaration is accepted";
        // Shows that the handle works while the node lives; otherwise the rejection after the
        // block would prove nothing about deletion.
        EXPECT_EQ(device->SetVertexShader(handle), gfx::D3D_OK);
    }
    EXPECT_EQ(device->SetVertexShader(handle), gfx::D3DERR_INVALIDCALL) << "deleted with the node";
}

TEST_F(ZcbObjectsOnDevice, ShapeErrorsStopTheLoad) {
    // Each record differs from a valid shape in one count, so the message can be tied to that
    // check. The defaults of `splineCount` and `pointCount` are the accepted values, as the next
    // test loads them unchanged.
    zcb::ShapeRecord twoSplines = Shape(2, 7, 3);
    twoSplines.splineCount = 2;
    zcb::ShapeRecord fivePoints = Shape(2, 7, 3);
    fivePoints.pointCount = 5;
    struct Case {
        const char* what;
        zcb::ShapeRecord record;
        const char* error;
    } cases[] = {
        {"two splines", twoSplines, "Invalid shape"},
        {"five points", fivePoints, "Shape must have 4 points"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZcbScene scene(device.get());
        EXPECT_FALSE(Parse(scene, ZcbWriter().Main(Counts(0, 0, 1, 0)).Shapes({c.record})));
        EXPECT_EQ(scene.lastError, c.error);
        // The load stops before a mirror is added for the rejected shape.
        EXPECT_TRUE(scene.mirrors.empty());
    }
}

TEST_F(ZcbObjectsOnDevice, ShapeBecomesAMirrorOfItsFirstPointsHalfExtents) {
    // Different extents and a height of 0 for the second shape, so values carried over from the
    // first would show.
    zcb::ShapeRecord wide = Shape(5, 0, 1);
    wide.object = Object("Mirror02", 21);
    ZcbScene scene(device.get());
    ASSERT_TRUE(Parse(scene, ZcbWriter().Main(Counts(0, 0, 2, 0)).Shapes({Shape(2, 7, 3), wide}))) << scene.lastError;
    ASSERT_EQ(scene.mirrors.size(), 2u);
    ASSERT_EQ(scene.renderables.size(), 2u);
    // Mirrors are owned through `renderables`, and `mirrors` lists the same objects by plain
    // pointer. The positions match here because the file contains nothing but shapes.
    EXPECT_EQ(scene.mirrors[0], scene.renderables[0].get());
    EXPECT_EQ(scene.mirrors[1], scene.renderables[1].get());
    const Mirror& m = *scene.mirrors[0];
    EXPECT_EQ(m.name, "Mirror01");
    // The first point is (2, 7, 3): half width comes from x and half height from z, while y is
    // left out.
    EXPECT_EQ(m.halfWidth, 2.0f);
    EXPECT_EQ(m.halfHeight, 3.0f);
    // The texture has the same fixed size whatever the mirror's extents, and creating it is why
    // these tests need a device.
    EXPECT_EQ(m.textureWidth, 512u);
    EXPECT_EQ(m.textureHeight, 512u);
    EXPECT_NE(m.mirrorTexture, nullptr);
    EXPECT_EQ(scene.mirrors[1]->halfWidth, 5.0f);
    EXPECT_EQ(scene.mirrors[1]->halfHeight, 1.0f);
}

}  // namespace
}  // namespace ombrel
