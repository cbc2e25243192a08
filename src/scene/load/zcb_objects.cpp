// The placed objects that are not meshes: cameras, lights (with their flares), the shapes that
// become mirrors and the helpers, some of which carry a particle system and its script.

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include "particles/particle_script.h"
#include "particles/particle_system.h"
#include "scene/load/object_records.h"
#include "scene/load/zcb_scene.h"
#include "scene/load/zcb_writer.h"

namespace ombrel {

namespace {

// Each reader accepts exactly one version and ends the load on another, since a record of a
// different length would put every later read in the chunk out of step.
constexpr uint32_t kCamerasVersion = 2;
constexpr uint32_t kLightsVersion = 3;
constexpr uint32_t kShapesVersion = 2;
constexpr uint32_t kHelpersVersion = 2;

// The file stores angles in degrees; this is the factor the scenes were built with, kept to
// the bit rather than computed from pi.
constexpr float kDegreesToRadians = 0.0174532924f;
// Maps a colour byte to the range 0 to 1: 0x80 is 128 and becomes about 0.502.
constexpr float kByteToUnit = 0.0039215689f;  // 1/255
// The range of a light whose record gives none: far enough to reach everything.
const float kUnlimitedLightRange = std::sqrt(3.3e38f);

constexpr uint32_t kMirrorTextureSize = 512;

// A fog colour from the camera's properties text: "Fog", one separator character, then
// AARRGGBB in hex. The hex is read the way the %lx conversion reads it (leading blanks, an
// optional 0x, digits up to the first non-digit); no digits at all give 0, transparent black.
Vector4 FogColorFrom(const std::string& properties) {
    // Stays 0 for text of four characters or fewer. For a bare "Fog" the length test also keeps
    // the pointer from being moved past the string's terminating zero.
    unsigned long long value = 0;
    if (properties.size() > 4) value = std::strtoull(properties.c_str() + 4, nullptr, 16);
    // More than eight significant digits are held at FFFFFFFF, opaque white, instead of losing
    // their top digits.
    const auto argb = static_cast<uint32_t>(value > 0xFFFFFFFFull ? 0xFFFFFFFFull : value);
    const auto channel = [argb](int shift) { return static_cast<float>((argb >> shift) & 0xFF) * kByteToUnit; };
    // Alpha is the top byte of the number but the last component of the vector. "Fog 80FF4000"
    // gives red 1.0, green about 0.251, blue 0 and alpha about 0.502.
    return {channel(16), channel(8), channel(0), channel(24)};
}

// What a "ParticleSystem" helper's properties text holds after its marker line.
struct ParticleSystemText {
    std::string materialName;
    // The numbers stay as text here so that an error message can quote the capacity as it was
    // written.
    std::string capacity;
    std::string firstFrame;
    std::string lastFrame;
    // Everything after the fifth line, with its line breaks.
    std::string script;
};

constexpr size_t kParticleMarkerLength = 14;  // "ParticleSystem"
constexpr size_t kParticleValueLimit = 255;

// A prefix test, so more text may follow on the marker line. A text shorter than the marker
// compares unequal, because compare clamps the length to what is there.
bool IsParticleSystemText(const std::string& properties) {
    return properties.compare(0, kParticleMarkerLength, "ParticleSystem") == 0;
}

// Reads one CR LF line of the text from `position`: `keyLength` characters of any content, then
// the value up to the carriage return, which must be followed by a line feed. On success moves
// `position` past the line feed. A well-formed text never fails here, so every failure names
// the line and what is wrong with it.
bool ReadParticleLine(const std::string& text, size_t& position, size_t keyLength, int lineNumber, std::string* value,
                      std::string& error) {
    const std::string line = "line " + std::to_string(lineNumber);
    const size_t valueStart = position + keyLength;
    // The second test catches a carriage return inside the key. With a line starting at 16 and a
    // 9-character key the value starts at 25, so a carriage return at 20 is an error here; without
    // the test the value would be taken from the next line.
    if (valueStart > text.size() || text.find('\r', position) < valueStart) {
        error = line + " is shorter than its " + std::to_string(keyLength) + "-character key";
        return false;
    }
    // A carriage return directly after the key is accepted and gives an empty value.
    const size_t end = text.find('\r', valueStart);
    // The bounds test must come before text[end + 1] is looked at, as the carriage return may be
    // the last character.
    if (end == std::string::npos || end + 1 >= text.size() || text[end + 1] != '\n') {
        error = line + " does not end in CR LF";
        return false;
    }
    // The length limit applies only to values that are kept, so the rest of the marker line, read
    // with a null value, may be of any length. 255 characters pass and 256 fail.
    if (value) {
        if (end - valueStart > kParticleValueLimit) {
            error = "the value on " + line + " is longer than " + std::to_string(kParticleValueLimit) + " characters";
            return false;
        }
        value->assign(text, valueStart, end - valueStart);
    }
    position = end + 2;
    return true;
}

bool SplitParticleSystemText(const std::string& text, ParticleSystemText& out, std::string& error) {
    size_t position = 0;
    const bool ok = ReadParticleLine(text, position, kParticleMarkerLength, 1, nullptr, error) &&
                    ReadParticleLine(text, position, 9, 2, &out.materialName, error) &&
                    ReadParticleLine(text, position, 9, 3, &out.capacity, error) &&
                    ReadParticleLine(text, position, 9, 4, &out.firstFrame, error) &&
                    ReadParticleLine(text, position, 7, 5, &out.lastFrame, error);
    if (!ok) return false;
    out.script.assign(text, position);
    return true;
}

// atoi's reading (leading blanks, a sign, digits up to the first non-digit, 0 when there are
// none), with values beyond 32 bits held at the nearest end instead of being undefined.
int32_t IntegerFrom(const std::string& value) {
    // strtoll itself stops at the ends of long long, so the two tests below see an ordered value
    // even for a very long number. "12abc" gives 12 and "99999999999" gives 2147483647.
    const long long parsed = std::strtoll(value.c_str(), nullptr, 10);
    if (parsed > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (parsed < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(parsed);
}

}  // namespace

// ----------------------------------------------------------------------------------------------
// Readers

bool ZcbScene::ReadCameras(ZcbReader& r) {
    // A read that runs out of bytes returns false without a message in all four readers here;
    // ReadChunks sees the reader's overrun flag and reports it.
    uint32_t version = 0;
    if (!r.U32(version)) return false;
    if (version != kCamerasVersion) {
        SetError("Invalid camera chunk");
        return false;
    }
    for (uint32_t i = 0; i < counts.cameras; ++i) {
        auto camera = std::make_unique<Camera>(device);
        float fieldOfViewDegrees = 0.0f;
        uint32_t depthOfField = 0;
        // The order and sizes must match ZcbWriter::Cameras, with each Skip covering its unused
        // fields. A wrong size would not fail here but shift all that follows, as nothing in the
        // record marks where it ends.
        const bool ok = ReadObjectRecord(r, *camera) && r.Skip(1) && r.F32(fieldOfViewDegrees) &&
                        r.F32(camera->nearPlane) && r.F32(camera->farPlane) && r.Skip(4 + 4) &&
                        r.F32(camera->nearEnvRange) && r.F32(camera->farEnvRange) && r.U32(depthOfField) &&
                        r.Skip(3 * 4);
        if (!ok) return false;
        camera->fieldOfView = fieldOfViewDegrees * kDegreesToRadians;
        // A whole word in which any nonzero value turns the effect on, unlike the light flags,
        // which must be exactly 1.
        camera->depthOfField = depthOfField != 0;
        // Only the first three characters are tested, so a text that gives no colour still turns
        // fog on, with transparent black.
        if (camera->userProperties.compare(0, 3, "Fog") == 0) {
            camera->fogEnabled = true;
            camera->fogColor = FogColorFrom(camera->userProperties);
        }
        cameras.push_back(std::move(camera));
    }
    return true;
}

bool ZcbScene::ReadLights(ZcbReader& r) {
    uint32_t version = 0;
    if (!r.U32(version)) return false;
    if (version != kLightsVersion) {
        SetError("Invalid light chunk");
        return false;
    }
    for (uint32_t i = 0; i < counts.lights; ++i) {
        auto light = std::make_unique<Light>(device);
        // One-byte flags that count as set only when they equal 1.
        uint8_t spot = 0, directional = 0, rangeGiven = 0, shadowing = 0;
        float color[3] = {};
        float multiplier = 0.0f;
        float ranges[4] = {};
        float innerCone = 0.0f, outerCone = 0.0f;
        // Mirrors ZcbWriter::Lights field by field. The long skip after the cones is 4 + 8 + 1 +
        // 28 = 41 bytes, its bracketed part being the unusedRun fields, and the last one is 17
        // bytes.
        const bool ok = ReadObjectRecord(r, *light) && r.Skip(4) && r.U8(spot) && r.U8(directional) &&
                        r.F32s(color, 3) && r.F32(multiplier) && r.Skip(2 * 4 + 5) && r.U8(rangeGiven) && r.Skip(1) &&
                        r.F32s(ranges, 4) && r.Skip(1) && r.F32(innerCone) && r.F32(outerCone) &&
                        r.Skip(4 + 2 * 4 + 1 + (4 + 2 * 4 + 3 * 4 + 4)) && r.U8(shadowing) && r.Skip(4 * 4 + 1);
        if (!ok) return false;

        light->lightIndex = i;
        gfx::D3DLIGHT8& d = light->light;
        // Clears what is not set below, including Attenuation1 and Attenuation2. With Attenuation0
        // at 1 the light then keeps its full strength up to its range.
        d = {};
        // Spot wins when both flags are set, and a light with neither is a point light.
        d.Type = spot == 1 ? gfx::D3DLIGHT_SPOT : directional == 1 ? gfx::D3DLIGHT_DIRECTIONAL : gfx::D3DLIGHT_POINT;
        light->baseColor = {color[0], color[1], color[2]};
        light->intensity = multiplier;
        // The product is not clamped: white with a multiplier of 2 gives a diffuse of 2.0 and an
        // ambient of 0.6. The unscaled colour and the multiplier are kept beside it in baseColor
        // and intensity.
        d.Diffuse = {color[0] * multiplier, color[1] * multiplier, color[2] * multiplier, 1.0f};
        d.Ambient = {d.Diffuse.r * 0.3f, d.Diffuse.g * 0.3f, d.Diffuse.b * 0.3f, 1.0f};
        d.Specular = {1.0f, 1.0f, 1.0f, 1.0f};
        d.Attenuation0 = 1.0f;
        // Only the last of the four ranges is used. The fallback is about 1.8e19, whose square
        // still fits in a float, so squared distances can be compared with it without overflow.
        d.Range = rangeGiven == 1 ? ranges[3] : kUnlimitedLightRange;
        d.Theta = innerCone * kDegreesToRadians;
        d.Phi = outerCone * kDegreesToRadians;
        d.Falloff = 1.0f;
        light->shadowing = shadowing == 1;

        // The whole text must match, unlike the prefix tests for fog and particle systems; a
        // trailing line break is enough to leave the light without a flare.
        if (light->userProperties == "Flare") {
            light->hasFlare = true;
            auto flare = std::make_unique<Flare>(device);
            flare->axial = false;
            flare->noFog = true;
            flare->SetSize(60.0f, 60.0f, {1.0f, 1.0f, 1.0f, 1.0f});
            // The list gets a plain pointer and the light takes ownership on the next line. The
            // pointer has to be taken first, because the move empties `flare`; the object itself
            // stays where it is.
            flares.push_back(flare.get());
            light->flare = std::move(flare);
        }
        lights.push_back(std::move(light));
    }
    return true;
}

// Every shape becomes a mirror, so a record has to be one spline of four points.
bool ZcbScene::ReadShapes(ZcbReader& r) {
    uint32_t version = 0;
    if (!r.U32(version)) return false;
    if (version != kShapesVersion) {
        SetError("Invalid shape chunk");
        return false;
    }
    for (uint32_t i = 0; i < counts.shapes; ++i) {
        auto mirror = std::make_unique<Mirror>(device);
        uint32_t splineCount = 0, pointCount = 0;
        if (!ReadObjectRecord(r, *mirror) || !r.U32(splineCount)) return false;
        // Checked before reading on, since the reads below fit only a record with a single spline.
        if (splineCount != 1) {
            SetError("Invalid shape");
            return false;
        }
        if (!r.Skip(4) || !r.U32(pointCount)) return false;
        if (pointCount != 4) {
            SetError("Shape must have 4 points");
            return false;
        }
        // Four corners of x, y and z. Only points[0] and points[2], the first corner's x and z,
        // are used; the rest must still be read to bring the cursor to the next record.
        float points[4 * 3] = {};
        if (!r.Skip(1) || !r.F32s(points, 4 * 3)) return false;
        // The rectangle is centred on the object, so its first corner gives the half extents.
        if (!mirror->Setup(points[0], points[2], kMirrorTextureSize, kMirrorTextureSize, this)) return false;
        // `mirrors` only refers to the object and `renderables` owns it, so the pointer is taken
        // before the move below.
        mirrors.push_back(mirror.get());
        renderables.push_back(std::move(mirror));
    }
    return true;
}

bool ZcbScene::ReadHelpers(ZcbReader& r) {
    uint32_t version = 0;
    if (!r.U32(version)) return false;
    if (version != kHelpersVersion) {
        SetError("Invalid helper chunk");
        return false;
    }
    for (uint32_t i = 0; i < counts.helpers; ++i) {
        auto helper = std::make_unique<DummyObject>(device);
        // The type decides how many extra words end the record. The writer asks the same
        // HelperExtraWords, which keeps the two in step.
        uint32_t type = 0;
        if (!ReadObjectRecord(r, *helper) || !r.U32(type) || !r.Skip(1 + 4 * zcb::HelperExtraWords(type))) return false;

        if (IsParticleSystemText(helper->userProperties)) {
            ParticleSystemText text;
            std::string error;
            if (!SplitParticleSystemText(helper->userProperties, text, error)) {
                SetError("Particle system text of helper " + helper->name + ": " + error);
                return false;
            }
            // IntegerFrom clamps, so "9999999999" arrives as 2147483647 and does not wrap round to
            // some other number. A text without digits gives 0, which is allowed.
            const int32_t capacity = IntegerFrom(text.capacity);
            if (capacity < 0 || capacity > kMaxParticleSystemCapacity) {
                SetError("Particle system capacity " + text.capacity + " of helper " + helper->name +
                         " is outside 0 to " + std::to_string(kMaxParticleSystemCapacity));
                return false;
            }
            auto node = std::make_unique<ParticleSystemNode>(device);
            // A plain pointer to an object that `renderables` owns from the end of this pass;
            // moving the unique_ptr does not change the address.
            node->helperObject = helper.get();
            node->materialName = text.materialName;
            auto system = std::make_unique<ParticleSystem>(capacity);
            // The callback holds the scene's address, so the scene has to stay in place for as
            // long as the script may report through it.
            auto script = std::make_unique<ParticleShaderScript>([this](const char* message) { SetError(message); },
                                                                 "of helper " + helper->name);
            // Nothing of this helper is in the scene's lists yet, so a script that does not
            // compile drops the node, the system and the helper together.
            if (!script->compile(text.script)) return false;
            system->attachShader(std::move(script));
            node->system = std::move(system);
            node->startFrame = static_cast<float>(IntegerFrom(text.firstFrame));
            node->endFrame = static_cast<float>(IntegerFrom(text.lastFrame));
            particleSystems.push_back(std::move(node));
        }
        // The helper joins the list whether or not it carries a particle system.
        renderables.push_back(std::move(helper));
    }
    return true;
}

// ----------------------------------------------------------------------------------------------
// Writers

ZcbWriter& ZcbWriter::Cameras(const std::vector<zcb::CameraRecord>& records, uint32_t version) {
    // No record count goes into the chunk: the reader takes it from MAIN, which must agree with
    // the size of `records`. The other writers below work the same way.
    U32(zcb::kCamerasTag).U32(version);
    for (const zcb::CameraRecord& c : records) {
        Object(c.object).U8(c.unusedByte).F32(c.fieldOfViewDegrees).F32(c.nearPlane).F32(c.farPlane);
        F32(c.unusedFloat).U32(c.unusedWord).F32(c.nearEnvRange).F32(c.farEnvRange).U32(c.depthOfField);
        // The three words that ReadCameras passes over with its last Skip.
        for (uint32_t word : c.unusedTail) U32(word);
    }
    return *this;
}

ZcbWriter& ZcbWriter::Lights(const std::vector<zcb::LightRecord>& records, uint32_t version) {
    U32(zcb::kLightsTag).U32(version);
    for (const zcb::LightRecord& l : records) {
        Object(l.object).U32(l.unusedWord).U8(l.spot).U8(l.directional);
        for (float f : l.color) F32(f);
        F32(l.multiplier);
        // These floats and the bytes after them make up the 13 bytes, 2 * 4 + 5, that ReadLights
        // skips before rangeGiven.
        for (float f : l.unusedFloats) F32(f);
        for (uint8_t b : l.unusedBytes) U8(b);
        U8(l.rangeGiven).U8(l.unusedByte1);
        for (float f : l.ranges) F32(f);
        U8(l.unusedByte2).F32(l.innerConeDegrees).F32(l.outerConeDegrees).F32(l.unusedFloat);
        for (uint32_t w : l.unusedWords) U32(w);
        // From unusedRunFloat to unusedRunWord is the 28-byte group in brackets in ReadLights.
        U8(l.unusedByte3).F32(l.unusedRunFloat);
        for (uint32_t w : l.unusedRunWords) U32(w);
        for (float f : l.unusedRunFloats) F32(f);
        U32(l.unusedRunWord).U8(l.shadowing);
        for (float f : l.unusedTail) F32(f);
        U8(l.unusedLastByte);
    }
    return *this;
}

ZcbWriter& ZcbWriter::Shapes(const std::vector<zcb::ShapeRecord>& records, uint32_t version) {
    U32(zcb::kShapesTag).U32(version);
    for (const zcb::ShapeRecord& s : records) {
        // Both counts are written as the record gives them, while the loop below writes the whole
        // points array whatever pointCount says. A count other than 1 or 4 therefore produces a
        // chunk that ReadShapes refuses.
        Object(s.object).U32(s.splineCount).U32(s.unusedWord).U32(s.pointCount).U8(s.unusedByte);
        for (const auto& point : s.points) F32(point[0]).F32(point[1]).F32(point[2]);
    }
    return *this;
}

ZcbWriter& ZcbWriter::Helpers(const std::vector<zcb::HelperRecord>& records, uint32_t version) {
    U32(zcb::kHelpersTag).U32(version);
    for (const zcb::HelperRecord& h : records) {
        Object(h.object).U32(h.type).U8(h.unusedByte);
        // `extra` must hold at least as many words as the type calls for.
        for (size_t k = 0; k < zcb::HelperExtraWords(h.type); ++k) U32(h.extra[k]);
    }
    return *this;
}

}  // namespace ombrel
