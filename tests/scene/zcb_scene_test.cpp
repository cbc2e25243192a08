/*
 * Builds ZCB files in memory with ZcbWriter and checks what ZcbScene, and beneath it ZcbReader,
 * make of them. Bytes go from a sample record through the writer to parse, which reads chunks into
 * the scene and then runs Assemble; tests compare the scene's public fields and lastError.
 * ProbeScene replaces the assembly, so a test can tell a file that failed while being read from
 * one that got through. Scenes are built with a null device, which limits what can load. The
 * ZcbLoad tests add the step before parse, fetching the file from disk or an archive.
 */
#include "scene/load/zcb_scene.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive/bytes.h"
#include "archive/qpk_archive.h"
#include "archive/qpk_writer.h"
#include "archive/test_files.h"
#include "scene/load/animation_records.h"
#include "scene/load/zcb_writer.h"
#include "scene/sample_scene.h"

namespace ombrel {
namespace {

using Bytes = std::vector<uint8_t>;

// Records that the assembly ran and can fail it, to see what parse hands on to it.
class ProbeScene : public ZcbScene {
public:
    ProbeScene() : ZcbScene(nullptr) {}
    // Counts the runs rather than setting a flag, so the tests can tell not reached (0) from
    // reached exactly once (1).
    int assembled = 0;
    bool assembleResult = true;

protected:
    // Does not call the base version, so a probe scene links nothing and accepts records, such as
    // SampleMain's counts, that no chunks back up.
    bool Assemble() override {
        ++assembled;
        if (!assembleResult) SetError("assembly refused");
        return assembleResult;
    }
};

// Parses a heap copy of exactly `size` bytes, so a read past the end lands outside the block.
bool Parse(ZcbScene& scene, const Bytes& file, size_t size) {
    // A prefix of a longer vector would leave readable bytes behind the cut and hide an overread.
    // `size` must not exceed file.size().
    const Bytes exact(file.begin(), file.begin() + ptrdiff_t(size));
    return scene.parse(exact.data(), exact.size(), "", nullptr);
}
bool Parse(ZcbScene& scene, const Bytes& file) { return Parse(scene, file, file.size()); }

// Each value differs from the field's default and from its neighbours, so a swapped or skipped
// field shows up in a comparison. The unused fields are filled too, so a reader that takes one for
// a real value gives a visibly wrong result.
zcb::MainRecord SampleMain() {
    zcb::MainRecord m;
    m.firstFrame = 10;
    m.lastFrame = 4000;
    m.frameRate = 25;
    m.unused = 0xDEADBEEF;
    m.firstColor[0] = 0.1f, m.firstColor[1] = 0.2f, m.firstColor[2] = 0.3f;
    m.ambientColor[0] = 0.4f, m.ambientColor[1] = 0.5f, m.ambientColor[2] = 0.6f;
    m.comment = "farm at dusk";
    m.counts = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    m.unusedTail[0] = 0xFFFFFFFF;
    return m;
}

// The writer's constructor already puts down the 8-byte file header, tag first and type second, so
// bytes() with no chunk added is a header and nothing else.
Bytes Header(uint32_t tag, uint32_t type) { return ZcbWriter(tag, type).bytes(); }
Bytes Prefix(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + ptrdiff_t(n)); }

// A file shorter than 8 bytes gets the tag message even when its first four bytes are right, as in
// the case with the tag alone. The type is looked at once the tag is accepted.
TEST(ZcbScene, HeaderChecks) {
    const Bytes good = Header(zcb::kHeaderTag, zcb::kFileType);
    struct Case {
        const char* what;
        Bytes file;
        const char* error;  // null: loads
    } cases[] = {
        {"empty", {}, "Invalid ZCB header tag"},
        {"tag alone", Prefix(good, 4), "Invalid ZCB header tag"},
        {"one byte short", Prefix(good, 7), "Invalid ZCB header tag"},
        {"question mark", Header(zcb::Tag("ZCB?"), zcb::kFileType), "Invalid ZCB header tag"},
        {"file type 0x1001", Header(zcb::kHeaderTag, 0x1001), "Invalid ZCB file type tag"},
        {"file type in the wrong order", Header(zcb::kHeaderTag, 0x00100000), "Invalid ZCB file type tag"},
        {"header alone", good, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeScene scene;
        EXPECT_EQ(Parse(scene, c.file), c.error == nullptr);
        EXPECT_EQ(scene.lastError, c.error ? c.error : "");
        // A bare header is a valid file with no chunks, and it still goes through assembly once.
        EXPECT_EQ(scene.assembled, c.error ? 0 : 1);
    }
}

TEST(ZcbScene, NullBufferIsAMissingHeader) {
    ZcbScene scene(nullptr);
    // The size of 100 would pass a length check, so the pointer needs a check of its own.
    EXPECT_FALSE(scene.parse(nullptr, 100, "", nullptr));
    EXPECT_EQ(scene.lastError, "Invalid ZCB header tag");
}

TEST(ZcbScene, AssemblyResultIsTheLoadResult) {
    ProbeScene scene;
    scene.assembleResult = false;
    EXPECT_FALSE(Parse(scene, ZcbWriter().Main(SampleMain()).bytes()));
    EXPECT_EQ(scene.assembled, 1);
    // The text set inside Assemble must survive to the caller; parse may not replace it with a
    // message of its own.
    EXPECT_EQ(scene.lastError, "assembly refused");
}

TEST(ZcbScene, ParseKeepsBaseDirectoryAndArchive) {
    QpkArchive archive;
    ZcbScene scene(nullptr);
    const Bytes file = ZcbWriter().bytes();
    // The archive is not opened: parse just has to keep the pointer. The real Assemble runs here,
    // so an empty scene must also assemble without a device.
    ASSERT_TRUE(scene.parse(file.data(), file.size(), "data\\scene\\", &archive));
    EXPECT_EQ(scene.baseDirectory, "data\\scene\\");
    EXPECT_EQ(scene.archive, &archive);
}

TEST(ZcbScene, MainFillsSceneValuesAndCounts) {
    ZcbScene scene(nullptr);
    ASSERT_TRUE(Parse(scene, ZcbWriter().Main(SampleMain()).bytes())) << scene.lastError;
    EXPECT_EQ(scene.firstFrame, 10u);
    EXPECT_EQ(scene.lastFrame, 4000u);
    EXPECT_EQ(scene.frameRate, 25u);
    // The record holds three floats for a colour; the fourth component, 1.0, is supplied by the
    // reader.
    EXPECT_EQ(scene.firstColor, (Vector4{0.1f, 0.2f, 0.3f, 1.0f}));
    EXPECT_EQ(scene.ambientColor, (Vector4{0.4f, 0.5f, 0.6f, 1.0f}));
    EXPECT_EQ(scene.comment, "farm at dusk");
    EXPECT_EQ(scene.counts, (zcb::RecordCounts{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(scene.lastError, "");
}

// The writer and the reader could drift together; the byte count pins both to the layout.
TEST(ZcbScene, MainWithEmptyCommentIs93BytesWithItsTag) {
    zcb::MainRecord m;
    const Bytes file = ZcbWriter().Main(m).bytes();
    // The first 8 bytes are the file header. The 93 include the zero byte that ends the empty
    // comment.
    EXPECT_EQ(file.size(), 8u + 93u);
    ZcbScene scene(nullptr);
    EXPECT_TRUE(Parse(scene, file)) << scene.lastError;
    EXPECT_EQ(scene.comment, "");
}

TEST(ZcbScene, SecondMainOverwritesTheFirst) {
    // Fields left at their defaults matter as much as the two set here: firstFrame must go from 10
    // back to 0 and the comment back to empty, so the second record replaces the first and is not
    // merged into it.
    zcb::MainRecord second;
    second.lastFrame = 7;
    second.counts.textures = 2;
    ZcbScene scene(nullptr);
    ASSERT_TRUE(Parse(scene, ZcbWriter().Main(SampleMain()).Main(second).bytes())) << scene.lastError;
    EXPECT_EQ(scene.firstFrame, 0u);
    EXPECT_EQ(scene.lastFrame, 7u);
    EXPECT_EQ(scene.ambientColor, (Vector4{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(scene.comment, "");
    // textures is the last of the nine counts, hence the 2 at the end.
    EXPECT_EQ(scene.counts, (zcb::RecordCounts{0, 0, 0, 0, 0, 0, 0, 0, 2}));
}

// Tags are compared exactly, a zero tag does not count as an end mark, and the header tag is
// refused once the header is past. A known tag with the wrong version gets the chunk's own message
// instead of the general one.
TEST(ZcbScene, ChunkTagMessages) {
    struct Case {
        const char* what;
        Bytes file;
        std::string error;
    } cases[] = {
        {"MAIN of version 3", ZcbWriter().Main(SampleMain(), 3).bytes(), "Invalid main chunk"},
        {"MAIN of version 1 after a good one", ZcbWriter().Main(SampleMain()).Main(SampleMain(), 1).bytes(),
         "Invalid main chunk"},
        {"lower-case tag", ZcbWriter().U32(zcb::Tag("main")).U32(2).bytes(), "Unidentified parse error"},
        {"zero tag", ZcbWriter().U32(0).bytes(), "Unidentified parse error"},
        {"header tag as a chunk", ZcbWriter().U32(zcb::kHeaderTag).bytes(), "Unidentified parse error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeScene scene;
        EXPECT_FALSE(Parse(scene, c.file));
        EXPECT_EQ(scene.lastError, c.error);
        // Holds for the file whose first MAIN was good as well: one bad chunk anywhere keeps the
        // assembly from running.
        EXPECT_EQ(scene.assembled, 0);
    }
}

// The tag picks the reader: each refuses a version it does not know with its own message.
TEST(ZcbScene, EachTagReachesItsOwnReader) {
    struct Case {
        const char* tag;
        const char* error;
    } const cases[] = {
        {"MESH", "Invalid mesh chunk"},     {"CAMS", "Invalid camera chunk"}, {"LITE", "Invalid light chunk"},
        {"SHAP", "Invalid shape chunk"},    {"HELP", "Invalid helper chunk"}, {"TEXM", "Invalid texture chunk"},
        {"MATL", "Invalid material chunk"}, {"CTRL", "Invalid anim chunk"},   {"MOVE", "Invalid motion chunk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        ProbeScene scene;
        // Reads the four characters low byte first, as they lie in the file: "MESH" becomes
        // 0x4853454D.
        const uint32_t tag = ReadU32LE(reinterpret_cast<const uint8_t*>(c.tag));
        // The file ends right after version 99, so the version must be refused before any of the
        // body is read; otherwise the error would be about running past the end.
        EXPECT_FALSE(Parse(scene, ZcbWriter().Main(SampleMain()).U32(tag).U32(99).bytes()));
        EXPECT_EQ(scene.lastError, c.error);
        EXPECT_EQ(scene.assembled, 0);
    }
}

// Without a device every chunk reads and links except what must make device resources: the
// mirror's texture, which the device-less sample keeps for its last chunk.
TEST(ZcbScene, WithoutADeviceEverythingButTheMirrorLoads) {
    const Bytes file = test::SampleSceneWithoutDevice().bytes();
    ZcbScene scene(nullptr);
    // A failed parse does not clear the scene, which is why the objects read before the mirror can
    // be examined below.
    EXPECT_FALSE(Parse(scene, file));
    EXPECT_EQ(scene.lastError, "Unable to create mirror texture.");
    EXPECT_EQ(scene.renderables.size(), 6u);  // five from MESH (the sky box apart) and the helper
    ASSERT_TRUE(scene.skyBox);
    EXPECT_EQ(scene.cameras.size(), 1u);
    EXPECT_EQ(scene.lights.size(), 1u);
    EXPECT_EQ(scene.materials.size(), 2u);
    ASSERT_EQ(scene.particleSystems.size(), 1u);
    EXPECT_TRUE(scene.lights[0]->colorTrack);
    EXPECT_TRUE(scene.cameras[0]->fovTrack);
}

// A skinned mesh carries its skeleton's id and bone number 0 as well; listed before its bones,
// it must neither take bone 0's motion nor stand in for bone 0 in its own skin.
TEST(ZcbScene, ASkinnedMeshListedBeforeItsBonesIsNoneOfThem) {
    zcb::MainRecord main;
    main.lastFrame = 100;
    main.frameRate = 25;
    // Matches the three meshes written below, the skinned one included.
    main.counts.meshesA = 3;
    zcb::MotionChunk motion;
    // The same 50 is given to the skin and both bones; skeleton id and bone number together pick
    // the object that a motion belongs to.
    motion.skeletonId = 50;
    for (uint32_t number = 0; number < 2; ++number)
        motion.bones.push_back({number, {{float(number), 1.0f, 2.0f, 0.0f, 0.0f, 0.0f, 1.0f}}, {}});
    const Bytes file =
        ZcbWriter()
            .Main(main)
            .Meshes({test::SkinnedStrip(50), test::Bone("Bone0", 2, 0, 50, 0), test::Bone("Bone1", 3, 2, 50, 1)})
            .Motion(motion)
            .bytes();
    ZcbScene scene(nullptr);
    ASSERT_TRUE(Parse(scene, file)) << scene.lastError;
    ASSERT_EQ(scene.renderables.size(), 3u);
    ASSERT_TRUE(scene.renderables[0]->isMesh);
    // The cast is unchecked, so it relies on the isMesh assertion just before it.
    const auto& skin = static_cast<const Mesh&>(*scene.renderables[0]);
    SceneObject* bone0 = scene.renderables[1].get();
    SceneObject* bone1 = scene.renderables[2].get();
    // The list is indexed by bone number, not by place in the file: bone 0 is renderable 1,
    // because the skin itself is renderable 0.
    EXPECT_EQ(skin.bones, (std::vector<SceneObject*>{bone0, bone1}));
    EXPECT_EQ(skin.vertexSkin.items[0].bone, bone0);
    EXPECT_FALSE(skin.transformTrack);
    EXPECT_TRUE(bone0->transformTrack);
    EXPECT_TRUE(bone1->transformTrack);
}

TEST(ZcbScene, EveryCutOfTheFileFailsInsideItsBounds) {
    const Bytes file = ZcbWriter().Main(SampleMain()).Main(SampleMain()).bytes();
    // Both chunks are identical, so the second starts halfway through what follows the header.
    // With the 12-letter comment a MAIN takes 93 + 12 = 105 bytes, the file 218, and the second
    // chunk begins at 113.
    const size_t secondMain = 8 + (file.size() - 8) / 2;
    // Starts at 9 because 8 bytes are a bare header, which loads.
    for (size_t cut = 9; cut < file.size(); ++cut) {
        if (cut == secondMain) continue;  // a whole first chunk: loads
        SCOPED_TRACE(cut);
        ProbeScene scene;
        EXPECT_FALSE(Parse(scene, file, cut));
        const size_t chunk = cut < secondMain ? 8 : secondMain;
        const std::string where = " at offset " + std::to_string(chunk) + " runs past the end of the file";
        // With fewer than four bytes the chunk cannot be named yet. A cut at 115 leaves two bytes
        // and reports the tag at offset 113; a cut at 117 leaves the whole tag and reports MAIN at
        // 113.
        EXPECT_EQ(scene.lastError, (cut - chunk < 4 ? "Chunk tag" : "Chunk MAIN") + where);
        EXPECT_EQ(scene.assembled, 0);
        // A MAIN cut short changes nothing; the whole one before it stays in force.
        EXPECT_EQ(scene.lastFrame, cut < secondMain ? 0u : 4000u);
        EXPECT_EQ(scene.counts.textures, cut < secondMain ? 0u : 9u);
    }
    ProbeScene whole;
    EXPECT_TRUE(Parse(whole, file, secondMain));
}

zcb::ObjectRecord SampleObject() {
    zcb::ObjectRecord o;
    o.name = "Barn";
    o.id = 17;
    o.parentId = 3;
    o.targetId = -1;
    o.unusedByte = 0xAA;
    o.transform.position = {1.0f, 2.0f, 3.0f};
    o.transform.rotation = {0.0f, 0.70710677f, 0.0f, 0.70710677f};
    // Unequal scale combined with a rotation makes the local matrix depend on the order in which
    // the two are applied.
    o.transform.scale = {2.0f, 2.0f, 0.5f};
    o.unusedWord = 0x12345678;
    o.unusedShort = 0xBEEF;
    o.userProperties = "cast=1\r\nlayer=2";
    for (int i = 0; i < 7; ++i) o.pivot[i] = float(i) + 0.5f;
    return o;
}

TEST(ZcbObjectRecord, FillsTheObjectAndItsLocalMatrix) {
    const zcb::ObjectRecord o = SampleObject();
    ZcbWriter w;
    w.Object(o).U32(0xCAFEF00D);  // whatever follows must stay unread
    const Bytes& b = w.bytes();
    // Skips the writer's file header, since a ZcbReader starts at the record itself.
    ZcbReader reader(b.data() + 8, b.size() - 8);
    DummyObject object;
    ASSERT_TRUE(ZcbScene::ReadObjectRecord(reader, object));
    // Both strings count with their ending zero, here 4 + 1 + 15 + 1 = 21 bytes beyond the fixed
    // part. The four bytes written after the record must not be included.
    EXPECT_EQ(reader.position(), zcb::kObjectRecordFixedBytes + o.name.size() + 1 + o.userProperties.size() + 1);
    EXPECT_EQ(object.name, "Barn");
    EXPECT_EQ(object.id, 17);
    EXPECT_EQ(object.parentId, 3);
    EXPECT_EQ(object.targetId, -1);
    EXPECT_EQ(object.transform, o.transform);
    EXPECT_EQ(object.localMatrix, LocalMatrixFromSample(o.transform));
    EXPECT_EQ(object.userProperties, "cast=1\r\nlayer=2");
    for (int i = 0; i < 7; ++i) EXPECT_EQ(object.pivot[i], float(i) + 0.5f);
}

TEST(ZcbObjectRecord, EveryCutFailsInsideItsBounds) {
    const Bytes record = [] {
        ZcbWriter w;
        w.Object(SampleObject());
        // Copies the record out while the writer that owns the bytes still exists.
        return Bytes(w.bytes().begin() + 8, w.bytes().end());
    }();
    // Starts at 0, so an empty buffer is covered, and stops one short of the full record, which
    // would succeed.
    for (size_t cut = 0; cut < record.size(); ++cut) {
        SCOPED_TRACE(cut);
        const Bytes exact = Prefix(record, cut);
        ZcbReader reader(exact.data(), exact.size());
        DummyObject object;
        EXPECT_FALSE(ZcbScene::ReadObjectRecord(reader, object));
        EXPECT_TRUE(reader.overrun());
        EXPECT_LE(reader.position(), cut);
    }
}

// A failed read leaves the cursor where it was and every later read fails too, so a reader
// may check once after a run of fields.
TEST(ZcbReader, FailureSticks) {
    const uint8_t bytes[] = {'a', 'b', 1, 2, 3};
    ZcbReader r(bytes, sizeof bytes);
    std::string s;
    uint32_t v = 0;
    uint8_t u = 0;
    EXPECT_FALSE(r.String(s));  // no zero byte
    EXPECT_EQ(r.position(), 0u);
    // The byte 'a' is there to be read; the call fails purely because the string before it did.
    EXPECT_FALSE(r.U8(u));
    EXPECT_TRUE(r.overrun());

    const uint8_t three[] = {1, 2, 3};
    ZcbReader shortWord(three, sizeof three);
    EXPECT_FALSE(shortWord.U32(v));
    EXPECT_EQ(shortWord.position(), 0u);
    // One byte would fit in the three, so this failure too comes from the earlier one.
    EXPECT_FALSE(shortWord.Skip(1));
}

// The base is everything up to and including the last separator of either kind: "a/b\\c.zcb" keeps
// four characters. Without a separator it is empty.
TEST(ZcbScene, BaseDirectory) {
    const std::pair<const char*, const char*> cases[] = {
        {"data\\scene\\farmi.zcb", "data\\scene\\"},
        {"farmi.zcb", ""},
        {"a/b\\c.zcb", "a/b\\"},
        {"a\\b/c.zcb", "a\\b/"},
        {"/farmi.zcb", "/"},
        {"dir/", "dir/"},
        {"", ""},
    };
    for (const auto& [name, base] : cases) EXPECT_EQ(ZcbScene::BaseDirectoryOf(name), base) << name;
}

class ZcbLoad : public ::testing::Test {
protected:
    test::ScratchDir dir;
    Bytes file = ZcbWriter().Main(SampleMain()).bytes();
};

TEST_F(ZcbLoad, FromDisk) {
    const std::string path = dir.Write("farmi.zcb", file);
    ZcbScene scene(nullptr);
    ASSERT_TRUE(scene.load(path, nullptr)) << scene.lastError;
    EXPECT_EQ(scene.fileName, path);
    // Path("") must therefore end in a separator, as a base directory does.
    EXPECT_EQ(scene.baseDirectory, dir.Path(""));
    EXPECT_EQ(scene.archive, nullptr);
    EXPECT_EQ(scene.lastFrame, 4000u);
}

TEST_F(ZcbLoad, DiskFailures) {
    const std::string missing = dir.Path("missing.zcb");
    const std::string directory = dir.Path("");
    // On some systems a directory can be opened and fails only when read, so it has to end in the
    // same message as a missing file.
    for (const std::string& name : {missing, directory}) {
        ZcbScene scene(nullptr);
        EXPECT_FALSE(scene.load(name, nullptr));
        EXPECT_EQ(scene.lastError, "File " + name + " not found from disk");
        EXPECT_EQ(scene.fileName, name);
    }
}

TEST_F(ZcbLoad, ParseErrorsPassThrough) {
    const std::string path = dir.Write("bad.zcb", Header(zcb::kHeaderTag, 0x1001));
    ZcbScene scene(nullptr);
    EXPECT_FALSE(scene.load(path, nullptr));
    // load must hand on the message from parse and not cover it with its own "not found" text.
    EXPECT_EQ(scene.lastError, "Invalid ZCB file type tag");
}

TEST_F(ZcbLoad, FromArchiveWithoutDiskFallback) {
    const std::string onDiskOnly = dir.Write("disk.zcb", file);
    const std::string qpk = dir.Path("data.qpk");
    QpkWriter writer;
    ASSERT_TRUE(writer.Begin(qpk));
    ASSERT_TRUE(writer.Add("data\\scene\\farmi.zcb", file.data(), uint32_t(file.size()), 1));
    ASSERT_TRUE(writer.Finish()) << writer.error();
    QpkArchive archive;
    ASSERT_TRUE(archive.Open(qpk));

    ZcbScene scene(nullptr);
    ASSERT_TRUE(scene.load("data\\scene\\farmi.zcb", &archive)) << scene.lastError;
    EXPECT_EQ(scene.baseDirectory, "data\\scene\\");
    EXPECT_EQ(scene.archive, &archive);
    EXPECT_EQ(scene.frameRate, 25u);

    ZcbScene missing(nullptr);
    // This file exists on disk and would load with a null archive. Once an archive is given, it is
    // the sole place searched.
    EXPECT_FALSE(missing.load(onDiskOnly, &archive));
    EXPECT_EQ(missing.lastError, "File " + onDiskOnly + " not found from QPK");
}

}  // namespace
}  // namespace ombrel
