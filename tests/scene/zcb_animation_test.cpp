/*
 * Tests what the motion and controller chunks of a scene file do to the objects they drive, and
 * how damaged or unfitting chunks are refused. Helpers build records, ZcbWriter turns them into
 * bytes behind a main record, and the bytes are parsed into a scene whose objects were placed
 * beforehand. Successful loads are judged by the tracks left on those objects, refusals by the
 * false result and the exact text in lastError. Table cases start from a new scene, because a
 * parse leaves tracks behind. The cases repeat the scene's object ids and names as literals, so
 * changing one means changing the others.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scene/load/animation_records.h"
#include "scene/load/zcb_scene.h"
#include "scene/load/zcb_writer.h"

namespace ombrel {
namespace {

using Bytes = std::vector<uint8_t>;

// The objects the chunks drive, placed straight into the lists as the object chunks would
// leave them. The assembly is skipped: these tests are about what the two chunks build.
class AnimatedScene : public ZcbScene {
public:
    AnimatedScene() : ZcbScene(nullptr) {
        auto box = std::make_unique<Mesh>();
        box->name = "Box";
        box->id = 1;
        box->vertexCount = 3;
        // One source number per vertex: vertices 0 and 2 follow source position 2, vertex 1
        // follows 0. The highest number is 2, so a morph needs at least three positions per
        // sample.
        box->vertexSource = {2, 0, 2};
        // The morph case expects this to have become 3 after loading, so the two numbers go
        // together.
        box->boundRadius = 2.0f;
        // Taken before the move empties box. The list holds owning pointers, so later additions do
        // not move the object.
        mesh = box.get();
        renderables.push_back(std::move(box));

        auto pivot = std::make_unique<DummyObject>();
        pivot->name = "Pivot";
        pivot->id = 4;
        dummy = pivot.get();
        renderables.push_back(std::move(pivot));

        // One position spread over more vertices than any seam makes.
        auto fan = std::make_unique<Mesh>();
        fan->name = "Fan";
        fan->id = 6;
        fan->vertexCount = 65;
        fan->vertexSource.assign(65, 0);
        renderables.push_back(std::move(fan));

        auto glass = std::make_unique<Mirror>(nullptr);
        glass->name = "Glass";
        glass->id = 5;
        glass->vertexCount = 1;
        // The source table is complete and one position reaches it, so the expected refusal rests
        // on the object being a mirror, not on its table.
        glass->vertexSource = {0};
        renderables.push_back(std::move(glass));

        // Three bones: two of skeleton 7 and one of skeleton 8 with a bone number of skeleton 7.
        for (auto [skeleton, number] : {std::pair{8, 1}, {7, 0}, {7, 1}}) {
            auto bone = std::make_unique<DummyObject>();
            bone->id = 100 + skeleton * 10 + number;
            bone->targetId = skeleton;
            bone->boneIndex = number;
            renderables.push_back(std::move(bone));
        }

        // Shares the mesh's id: the mesh must win.
        auto twin = std::make_unique<Light>();
        twin->name = "Twin";
        twin->id = 1;
        lights.push_back(std::move(twin));

        auto lamp = std::make_unique<Light>();
        lamp->name = "Lamp";
        lamp->id = 2;
        light = lamp.get();
        lights.push_back(std::move(lamp));

        auto eye = std::make_unique<Camera>();
        eye->name = "Eye";
        eye->id = 3;
        camera = eye.get();
        cameras.push_back(std::move(eye));
    }

    RenderableObject* Bone(int32_t skeleton, int32_t number) const { return FindBone(skeleton, number); }

    Mesh* mesh;
    DummyObject* dummy;
    Light* light;
    Camera* camera;

protected:
    bool Assemble() override { return true; }
};

zcb::MainRecord MainFor(uint32_t first, uint32_t last, uint32_t controllers) {
    zcb::MainRecord m;
    m.firstFrame = first;
    m.lastFrame = last;
    m.frameRate = 25;
    m.counts.controllers = controllers;
    return m;
}

// Parses a heap copy of exactly `size` bytes, so a read past the end lands outside the block.
bool Parse(ZcbScene& scene, const Bytes& file, size_t size) {
    // size must not exceed file.size(). The copy is gone when Parse returns, so nothing the tests
    // look at afterwards may point into it.
    const Bytes exact(file.begin(), file.begin() + ptrdiff_t(size));
    return scene.parse(exact.data(), exact.size(), "", nullptr);
}
bool Parse(ZcbScene& scene, const Bytes& file) { return Parse(scene, file, file.size()); }

// offset is where the chunk starts, not where the read failed, so every cut inside one chunk after
// its tag gives the same text.
std::string OverrunAt(size_t offset, const char* tag) {
    return std::string("Chunk ") + tag + " at offset " + std::to_string(offset) + " runs past the end of the file";
}

// spacing is the number of frames between samples, counted from the first frame. The default of 20
// fits five samples over 0 to 100, one per slot.
zcb::ControllerRecord Scalar(const char* field, int32_t objectId, std::vector<float> values, uint32_t spacing = 20) {
    zcb::ControllerRecord c;
    c.field = field;
    c.objectId = objectId;
    c.kind = zcb::kScalarController;
    c.spacing = spacing;
    c.values = std::move(values);
    return c;
}

// The tests expect the field text to have no effect for these kinds. values holds 3 floats per
// colour sample, 10 per transform sample and 3 for each position of a morph sample.
zcb::ControllerRecord Record(uint32_t kind, int32_t objectId, std::vector<float> values, uint32_t spacing = 50) {
    zcb::ControllerRecord c;
    c.field = "ignored";
    c.objectId = objectId;
    c.kind = kind;
    c.spacing = spacing;
    c.values = std::move(values);
    return c;
}

zcb::ControllerRecord Morph(int32_t objectId, uint32_t positions, std::vector<float> values) {
    zcb::ControllerRecord c = Record(zcb::kMorphController, objectId, std::move(values));
    c.positionCount = positions;
    return c;
}

// Two morph samples of three source positions: source i of sample s at (10 s + i, -i, s).
std::vector<float> MorphSamples() {
    // Laid out sample by sample, 18 floats in all. Position and sample both show in the numbers,
    // so a mix-up is visible: source 2 of sample 1 is (12, -2, 1).
    std::vector<float> v;
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < 3; ++i) v.insert(v.end(), {float(10 * s + i), float(-i), float(s)});
    return v;
}

Bytes ControllersFile(const std::vector<zcb::ControllerRecord>& records, uint32_t version = 2, uint32_t first = 0,
                      uint32_t last = 100) {
    ZcbWriter w;
    w.Main(MainFor(first, last, uint32_t(records.size()))).Controllers(records, version);
    return w.bytes();
}

float At(const FloatTrack& track, float time) {
    // The starting -1 remains if Evaluate writes nothing, and no test expects that value.
    float value = -1.0f;
    track.Evaluate(time, value);
    return value;
}

// ---- MOVE ----

zcb::MotionChunk Motion(int32_t skeleton, std::vector<zcb::MotionBone> bones) {
    zcb::MotionChunk chunk;
    chunk.skeletonId = skeleton;
    // The fields named unused get non-zero numbers, and one of the texts is empty, so a loader
    // that took one of the numbers for a count or an id would upset the tests.
    chunk.unusedWord = 0xCAFEF00D;
    chunk.unusedShort = 0xBEEF;
    chunk.unusedText[0] = "Bip01";
    chunk.unusedText[1] = "";
    chunk.bones = std::move(bones);
    return chunk;
}

// The last four floats are the quaternion (0, 0, 0.6, 0.8), of unit length since 0.36 + 0.64 = 1.
// A sample carries no scale; the load test expects 1 on each axis.
zcb::MotionBone MotionBone(uint32_t number, int samples) {
    zcb::MotionBone bone;
    bone.number = number;
    for (int k = 0; k < samples; ++k)
        bone.samples.push_back({float(k), float(k * 2), float(number), 0.0f, 0.0f, 0.6f, 0.8f});
    return bone;
}

Bytes MotionFile(const zcb::MotionChunk& chunk, uint32_t version = 4, uint32_t first = 0, uint32_t last = 100) {
    ZcbWriter w;
    w.Main(MainFor(first, last, 0)).Motion(chunk, version);
    return w.bytes();
}

TEST(ZcbMotion, BoneSamplesSpreadOverTheFrameRange) {
    AnimatedScene scene;
    // A track already in place must be replaced: this one has a single sample over 0 to 1, and the
    // checks below want four over 0 to 100.
    scene.Bone(7, 1)->transformTrack = std::make_unique<TransformTrack>(0.0f, 1.0f, 1);
    // Bones are listed as 1, then 0, with different sample counts, so matching by place in the
    // chunk instead of by number would fail the count checks.
    ASSERT_TRUE(Parse(scene, MotionFile(Motion(7, {MotionBone(1, 4), MotionBone(0, 2)}))));

    // n = 4 over 0 … 100: samples at 0, 25, 50, 75, which the track's step of 25 puts in
    // slots 0 to 3 in order.
    const TransformTrack* track = scene.Bone(7, 1)->transformTrack.get();
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->count(), 4);
    EXPECT_EQ(track->step(), 25);
    EXPECT_EQ(track->start(), 0.0f);
    EXPECT_EQ(track->end(), 100.0f);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const TransformSample expected{{float(k), float(k * 2), 1.0f}, {0.0f, 0.0f, 0.6f, 0.8f}, {1.0f, 1.0f, 1.0f}};
        EXPECT_EQ(track->sample(k), expected);
    }
    ASSERT_NE(scene.Bone(7, 0)->transformTrack, nullptr);
    EXPECT_EQ(scene.Bone(7, 0)->transformTrack->count(), 2);
    // The other skeleton's bone of the same number is left alone.
    EXPECT_EQ(scene.Bone(8, 1)->transformTrack, nullptr);
}

// The motion chunk directly follows the main record, so the 101 in the last case is the length of
// what the writer puts out for that record and changes with it. In the second case a good bone
// comes first, which must not save the load.
TEST(ZcbMotion, Refusals) {
    zcb::MotionBone lying = MotionBone(0, 1);
    lying.sampleCount = 0xFFFFFFFF;
    struct Case {
        const char* what;
        Bytes file;
        std::string error;
    } cases[] = {
        {"version 3", MotionFile(Motion(7, {MotionBone(0, 2)}), 3), "Invalid motion chunk"},
        {"bone number of no bone", MotionFile(Motion(7, {MotionBone(0, 2), MotionBone(2, 2)})), "Unable to find bone"},
        {"skeleton of no bone", MotionFile(Motion(9, {MotionBone(0, 2)})), "Unable to find bone"},
        // Refused before a track of four billion samples is made.
        {"sample count beyond the file", MotionFile(Motion(7, {lying})), OverrunAt(101, "MOVE")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnimatedScene scene;
        EXPECT_FALSE(Parse(scene, c.file));
        EXPECT_EQ(scene.lastError, c.error);
    }
}

// ---- CTRL ----

struct ControllerCase {
    const char* what;
    std::vector<zcb::ControllerRecord> records;
    // Runs after a successful load. ASSERT macros inside return from the lambda only, so the loop
    // goes on to the next case.
    std::function<void(AnimatedScene&)> check;
};

TEST(ZcbControllers, EachKindBuildsItsTrack) {
    const ControllerCase cases[] = {
        {"intensity",
         {Scalar("Intensity", 2, {1, 2, 3, 4, 5})},
         [](AnimatedScene& s) {
             ASSERT_NE(s.light->intensityTrack, nullptr);
             // Five samples exist but only four are checked, since a scalar track holds the one
             // before the last: Evaluate never returns the fifth value.
             for (int k = 0; k < 4; ++k) EXPECT_EQ(At(*s.light->intensityTrack, 20.0f * float(k)), float(k + 1));
         }},
        {"visibility of a dummy",
         {Scalar("VISTRACK", 4, {0.25f, 0.5f, 0.75f, 1, 1})},
         [](AnimatedScene& s) {
             ASSERT_NE(s.dummy->visibilityTrack, nullptr);
             EXPECT_EQ(At(*s.dummy->visibilityTrack, 20.0f), 0.5f);
         }},
        {"field of view in degrees",
         {Scalar("FOVTRACK", 3, {45, 90, 0, 0, 0})},
         [](AnimatedScene& s) {
             ASSERT_NE(s.camera->fovTrack, nullptr);
             EXPECT_FLOAT_EQ(At(*s.camera->fovTrack, 0.0f), 0.7853982f);
             // The loaded values are radians: 45 degrees gives 0.7853982. The factor is given by
             // its bits, so this comparison and the next are exact, where the one above allows for
             // rounding.
             EXPECT_EQ(At(*s.camera->fovTrack, 0.0f), 45.0f * std::bit_cast<float>(0x3C8EFA36u));
             EXPECT_EQ(At(*s.camera->fovTrack, 20.0f), 90.0f * std::bit_cast<float>(0x3C8EFA36u));
         }},
        {"environment ranges",
         {Scalar("NearEnvRange", 3, {5, 6}, 50), Scalar("FarEnvRange", 3, {50, 60}, 50)},
         [](AnimatedScene& s) {
             ASSERT_NE(s.camera->nearEnvTrack, nullptr);
             ASSERT_NE(s.camera->farEnvTrack, nullptr);
             EXPECT_EQ(At(*s.camera->nearEnvTrack, 0.0f), 5.0f);
             EXPECT_EQ(At(*s.camera->farEnvTrack, 0.0f), 50.0f);
         }},
        // Ten samples, step 10, spacing 2: times 0, 2 … 18 fill slots 0 and 1 five times each,
        // the last write standing, and leave the rest at zero.
        {"spacing 2 against a step of 10",
         {Scalar("Intensity", 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 2)},
         [](AnimatedScene& s) {
             const FloatTrack& t = *s.light->intensityTrack;
             EXPECT_EQ(t.step(), 10);
             EXPECT_EQ(At(t, 0.0f), 5.0f);
             EXPECT_EQ(At(t, 10.0f), 10.0f);
             EXPECT_EQ(At(t, 20.0f), 0.0f);
         }},
        {"an id shared by a mesh and a light drives the mesh",
         {Scalar("VISTRACK", 1, {0.5f, 0.5f})},
         [](AnimatedScene& s) {
             EXPECT_NE(s.mesh->visibilityTrack, nullptr);
             EXPECT_EQ(s.lights[0]->visibilityTrack, nullptr);
         }},
        {"colour",
         {Record(zcb::kColorController, 2, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f})},
         [](AnimatedScene& s) {
             ASSERT_NE(s.light->colorTrack, nullptr);
             EXPECT_EQ(s.light->colorTrack->components(), 3);
             EXPECT_EQ(s.light->colorTrack->count(), 2);
             float rgb[3];
             s.light->colorTrack->Evaluate(0.0f, rgb);
             EXPECT_EQ(rgb[0], 0.1f);
             EXPECT_EQ(rgb[2], 0.3f);
         }},
        {"transform of a camera",
         {Record(zcb::kTransformController, 3, {1, 2, 3, 0, 0, 0, 1, 4, 5, 6, 7, 8, 9, 0, 1, 0, 0, 1, 1, 1})},
         [](AnimatedScene& s) {
             ASSERT_NE(s.camera->transformTrack, nullptr);
             // Ten floats per sample: position, quaternion, scale. sample() is read directly
             // because Evaluate holds a two-sample track at its first sample.
             const TransformSample first{{1, 2, 3}, {0, 0, 0, 1}, {4, 5, 6}};
             const TransformSample second{{7, 8, 9}, {0, 1, 0, 0}, {1, 1, 1}};
             EXPECT_EQ(s.camera->transformTrack->sample(0), first);
             EXPECT_EQ(s.camera->transformTrack->sample(1), second);
         }},
        {"morph through the source numbers",
         {Morph(1, 3, MorphSamples())},
         [](AnimatedScene& s) {
             Mesh& m = *s.mesh;
             ASSERT_NE(m.morphTrack, nullptr);
             EXPECT_TRUE(m.morphed);
             EXPECT_EQ(m.boundRadius, 3.0f);
             EXPECT_EQ(m.morphTrack->vertexCount(), 3);
             // vertexSource {2, 0, 2}: vertices 0 and 2 take source 2, vertex 1 source 0.
             for (int sample = 0; sample < 2; ++sample) {
                 SCOPED_TRACE(sample);
                 // Two samples over 0 to 100 make a step of 50. A morph track holds its last row,
                 // so sample 1 can be read back at time 50, where x of vertices 0 and 2 is 10 + 2
                 // = 12.
                 const Vector3* row = m.morphTrack->Evaluate(50.0f * float(sample));
                 const float s10 = 10.0f * float(sample);
                 EXPECT_EQ(row[0], (Vector3{s10 + 2, -2, float(sample)}));
                 EXPECT_EQ(row[1], (Vector3{s10, 0, float(sample)}));
                 EXPECT_EQ(row[2], (Vector3{s10 + 2, -2, float(sample)}));
             }
         }},
        // No samples: a source table of P positions is never needed, so never made.
        {"morph without samples",
         {Morph(1, 0xFFFFFFFF, {})},
         [](AnimatedScene& s) {
             ASSERT_NE(s.mesh->morphTrack, nullptr);
             EXPECT_TRUE(s.mesh->morphed);
         }},
    };
    for (const ControllerCase& c : cases) {
        SCOPED_TRACE(c.what);
        AnimatedScene scene;
        ASSERT_TRUE(Parse(scene, ControllersFile(c.records))) << scene.lastError;
        c.check(scene);
    }
}

TEST(ZcbControllers, TracksCoverTheSceneRangeAndReplaceEarlierOnes) {
    AnimatedScene scene;
    scene.light->intensityTrack = std::make_unique<FloatTrack>(0.0f, 1.0f, 1);
    const std::vector<zcb::ControllerRecord> records = {
        Scalar("Intensity", 2, {1, 2}),
        Scalar("Intensity", 2, {7, 8, 9}),
        Scalar("VISTRACK", 4, {1, 1}),
        Scalar("FOVTRACK", 3, {1, 1}),
        Record(zcb::kColorController, 2, {1, 1, 1}),
        Record(zcb::kTransformController, 4, std::vector<float>(10, 1.0f)),
        Morph(1, 3, MorphSamples()),
    };
    // The range starts away from zero, so tracks built with a fixed start of 0 would fail the
    // checks below.
    ASSERT_TRUE(Parse(scene, ControllersFile(records, 2, 10, 110))) << scene.lastError;

    // The second controller for the intensity stands.
    EXPECT_EQ(scene.light->intensityTrack->count(), 3);
    const Track* tracks[] = {scene.light->intensityTrack.get(), scene.dummy->visibilityTrack.get(),
                             scene.camera->fovTrack.get(),      scene.light->colorTrack.get(),
                             scene.dummy->transformTrack.get(), scene.mesh->morphTrack.get()};
    for (const Track* t : tracks) {
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->start(), 10.0f);
        EXPECT_EQ(t->end(), 110.0f);
    }
    // The first sample lies at the first frame: 10 / step 34 puts it in slot 0, the second
    // (at 10 + spacing 20) too, the third at 50 in slot 1.
    EXPECT_EQ(At(*scene.light->intensityTrack, 0.0f), 8.0f);
}

// The ids pick the names seen in the messages: 1 is Box, 2 Lamp, 3 Eye, 4 Pivot, 5 Glass and 6
// Fan, while 99 belongs to nothing. Box needs source 2, so two positions per sample, numbered 0
// and 1, fall one short.
TEST(ZcbControllers, Refusals) {
    zcb::ControllerRecord wrongMode = Scalar("Intensity", 2, {1});
    wrongMode.mode = 2;
    // Both the mode and the kind are wrong here, so the message shows which check runs first.
    zcb::ControllerRecord modeBeforeKind = Record(9, 2, {1});
    modeBeforeKind.mode = 0;

    // Claims one sample of 0xFFFFFFFF positions but carries no floats, so a size worked out from
    // the count is far beyond the file.
    zcb::ControllerRecord hugeTable = Morph(1, 0xFFFFFFFF, {});
    hugeTable.sampleCount = 1;

    // Everything before the controller chunk is the main record, so the size of a file holding
    // that alone is the chunk's offset.
    const size_t ctrlAt = ZcbWriter().Main(MainFor(0, 100, 1)).size();
    const std::string overrun = OverrunAt(ctrlAt, "CTRL");
    auto lying = [](zcb::ControllerRecord c) {
        c.sampleCount = 0xFFFFFFFF;
        return c;
    };

    struct Case {
        const char* what;
        std::vector<zcb::ControllerRecord> records;
        std::string error;
        uint32_t version = 2;
    } cases[] = {
        {"version 3", {Scalar("Intensity", 2, {1})}, "Invalid anim chunk", 3},
        {"no such object", {Scalar("Intensity", 99, {1})}, "Unable to find frame"},
        {"mode 2", {wrongMode}, "Only samples mode is supported for anim controller."},
        {"mode is checked before kind", {modeBeforeKind}, "Only samples mode is supported for anim controller."},
        {"kind 3", {Record(3, 2, {1})}, "Unknown anim controller type"},
        {"lower-case field", {Scalar("vistrack", 2, {1})}, "Unknown controlled field: vistrack"},
        {"empty field", {Scalar("", 2, {1})}, "Unknown controlled field: "},
        {"intensity of a camera", {Scalar("Intensity", 3, {1})}, "Controller for Intensity: object Eye is not a light"},
        {"field of view of a light",
         {Scalar("FOVTRACK", 2, {1})},
         "Controller for FOVTRACK: object Lamp is not a camera"},
        {"near range of a mesh",
         {Scalar("NearEnvRange", 1, {1})},
         "Controller for NearEnvRange: object Box is not a camera"},
        {"far range of a dummy",
         {Scalar("FarEnvRange", 4, {1})},
         "Controller for FarEnvRange: object Pivot is not a camera"},
        {"colour of a camera",
         {Record(zcb::kColorController, 3, {1, 1, 1})},
         "Colour controller: object Eye is not a light"},
        {"morph of a light", {Morph(2, 3, MorphSamples())}, "Morph controller: object Lamp is not a mesh"},
        {"morph of a dummy", {Morph(4, 3, MorphSamples())}, "Morph controller: object Pivot is not a mesh"},
        {"morph of a mirror",
         {Morph(5, 1, {0, 0, 0})},
         "Morph controller: object Glass is a mirror, which cannot morph"},
        {"morph table too short",
         {Morph(1, 2, {0, 0, 0, 0, 0, 0})},
         "Morph controller for Box: 2 positions per sample do not reach source vertex 2"},
        {"morph row spread over too many vertices",
         {Morph(6, 1, {0, 0, 0})},
         "Morph controller for Fan: 1 positions per sample spread over 65 vertices"},
        // Counts beyond the file are refused before anything is sized by them.
        {"scalar count beyond the file", {lying(Scalar("Intensity", 2, {1}))}, overrun},
        {"colour count beyond the file", {lying(Record(zcb::kColorController, 2, {1, 1, 1}))}, overrun},
        {"transform count beyond the file",
         {lying(Record(zcb::kTransformController, 2, std::vector<float>(10, 0.0f)))},
         overrun},
        {"morph count beyond the file", {lying(Morph(1, 3, MorphSamples()))}, overrun},
        {"morph positions beyond the file", {hugeTable}, overrun},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnimatedScene scene;
        EXPECT_FALSE(Parse(scene, ControllersFile(c.records, c.version)));
        EXPECT_EQ(scene.lastError, c.error);
    }
}

TEST(ZcbControllers, MorphOfAMeshWithoutSourceNumbersIsRefused) {
    AnimatedScene scene;
    // Leaves {2, 0} for three vertices, so the load must stop before it looks up the third.
    scene.mesh->vertexSource.resize(2);
    EXPECT_FALSE(Parse(scene, ControllersFile({Morph(1, 3, MorphSamples())})));
    EXPECT_EQ(scene.lastError, "Morph controller for Box: the mesh has 2 source vertex numbers for 3 vertices");
    EXPECT_EQ(scene.mesh->morphTrack, nullptr);
}

// Every cut of a file of both chunks fails with the overrun message, except the cuts that
// fall between chunks.
TEST(ZcbAnimation, EveryCutStaysInsideTheFile) {
    const std::vector<zcb::ControllerRecord> records = {
        Scalar("Intensity", 2, {1, 2}), Record(zcb::kColorController, 2, {1, 1, 1}),
        Record(zcb::kTransformController, 4, std::vector<float>(10, 1.0f)), Morph(1, 3, MorphSamples())};
    ZcbWriter w;
    w.Main(MainFor(0, 100, uint32_t(records.size())));
    const size_t moveAt = w.size();
    w.Motion(Motion(7, {MotionBone(0, 2), MotionBone(1, 1)}));
    zcb::ControllerRecord hugeTable = Morph(1, 0xFFFFFFFF, {});
    hugeTable.sampleCount = 1;

    const size_t ctrlAt = w.size();
    w.Controllers(records);
    const Bytes file = w.bytes();

    AnimatedScene whole;
    // The whole file has to load first; otherwise the failures below could come from its content
    // rather than from the cut.
    ASSERT_TRUE(Parse(whole, file)) << whole.lastError;
    // Cuts begin at the end of the main record; shorter files are not tried here.
    for (size_t size = moveAt; size < file.size(); ++size) {
        SCOPED_TRACE(size);
        AnimatedScene scene;
        // At moveAt only the main record is left, at ctrlAt the motion chunk as well. Both still
        // load, although the main record announces four controllers that are then absent.
        const bool boundary = size == moveAt || size == ctrlAt;
        EXPECT_EQ(Parse(scene, file, size), boundary);
        if (boundary) continue;
        // A chunk opens with a four-byte tag. With moveAt at 101, sizes 102 to 104 cut the tag
        // itself and 105 up to ctrlAt - 1 cut the rest of the motion chunk; the controller chunk
        // repeats the pattern.
        const std::string expected =
            size < moveAt + 4   ? "Chunk tag at offset " + std::to_string(moveAt) + " runs past the end of the file"
            : size < ctrlAt     ? OverrunAt(moveAt, "MOVE")
            : size < ctrlAt + 4 ? "Chunk tag at offset " + std::to_string(ctrlAt) + " runs past the end of the file"
                                : OverrunAt(ctrlAt, "CTRL");
        EXPECT_EQ(scene.lastError, expected);
    }
}

}  // namespace
}  // namespace ombrel
