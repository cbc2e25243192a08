/*
 * Builds small scene files in memory with ZcbWriter, parses them with a scene whose assembly is
 * stubbed out, and checks the renderables, sky box or error text that come back. Helper functions
 * make records with telling values, and a test changes a field or flag before writing, so writer
 * and reader are exercised together. Sizes are also checked against hand-counted layouts, which
 * catches a mistake that writer and reader share. The last tests damage or shorten finished files
 * to check that reading stops with the expected message.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "scene/load/mesh_record.h"
#include "scene/load/zcb_scene.h"
#include "scene/load/zcb_writer.h"

namespace ombrel {
namespace {

using Bytes = std::vector<uint8_t>;
using zcb::MeshRecord;

// The assembly links bones and materials this file does not provide; only the chunk is tested.
class MeshScene : public ZcbScene {
public:
    // The scene gets no device, which is why the shadow group test expects its index list to stay
    // in memory.
    MeshScene() : ZcbScene(nullptr) {}

protected:
    // Returning true leaves the result of parse to the reading of the file alone.
    bool Assemble() override { return true; }
};

// MAIN goes in before the mesh chunk because the reader takes the number of records from its
// counts, not from the chunk. All records are counted in meshesA; the test that needs meshesB as
// well builds its own MAIN.
Bytes FileOf(const std::vector<MeshRecord>& records, uint32_t version = zcb::kMeshChunkVersion) {
    zcb::MainRecord main;
    main.counts.meshesA = uint32_t(records.size());
    return ZcbWriter().Main(main).Meshes(records, version).bytes();
}

// Parses a heap copy of exactly `size` bytes, so a read past the end lands outside the block.
bool Parse(ZcbScene& scene, const Bytes& file, size_t size) {
    // The size must not exceed the file's, or the end iterator would lie beyond the source vector.
    const Bytes exact(file.begin(), file.begin() + ptrdiff_t(size));
    return scene.parse(exact.data(), exact.size(), "", nullptr);
}
bool Parse(ZcbScene& scene, const Bytes& file) { return Parse(scene, file, file.size()); }

zcb::ObjectRecord Object(const std::string& name, int32_t id) {
    zcb::ObjectRecord o;
    o.name = name;
    o.id = id;
    o.parentId = 77;
    o.targetId = 5;  // meshes read their own
    o.transform.position = {1.0f, 2.0f, 3.0f};
    o.transform.rotation = {0.0f, 0.6f, 0.0f, 0.8f};
    o.transform.scale = {2.0f, 2.0f, 2.0f};
    o.userProperties = "cast=1\r\n";
    for (int i = 0; i < 7; ++i) o.pivot[i] = float(i) + 0.5f;
    return o;
}

// Two triangles in two groups over four vertices whose positions come from a shuffled table.
MeshRecord StaticQuad(const std::string& name = "Quad", int32_t id = 1) {
    // The default flags are kept, since a record with flags 0 is refused. Tests therefore add bits
    // with |= and do not assign the field.
    MeshRecord m;
    m.object = Object(name, id);
    m.sourceFaceCount = 2;
    m.sourceVertexCount = 4;
    m.faceCount = 2;
    // Each group holds a material id, the triangle count of its header and the triangles. Faces
    // are numbered on through the groups, so the triangle of the second group is face 1.
    m.groups = {{11, 1, {{0, 1, 2}}}, {12, 1, {{0, 2, 3}}}};
    m.vertexCount = 4;
    // The order is reversed so that ignoring the table would be noticed: vertex 0 takes position
    // 3, which is (0, 1, 0), not (0, 0, 0).
    m.vertexSource = {3, 2, 1, 0};
    m.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    return m;
}

// Three vertices on two source vertices, each of these with its own bones.
MeshRecord SkinnedTriangle(const std::string& name = "Skin", int32_t id = 2) {
    MeshRecord m;
    m.object = Object(name, id);
    m.skinned = 1;
    m.targetId = 900;
    m.sourceVertexCount = 2;
    m.sourceFaceCount = 1;
    // One list for each source vertex. The first weights add up to 4 and so normalise to 0.25,
    // 0.25 and 0.5; the second list holds a single weight of 3, which becomes 1. The results are
    // exact in float, so tests can compare them with ==.
    m.skin = {{{4, 1.0f, {1, 0, 0}}, {5, 1.0f, {2, 0, 0}}, {6, 2.0f, {3, 0, 0}}}, {{7, 3.0f, {0, 1, 0}}}};
    m.boneIds = {4, 5, 6, 7};
    m.faceCount = 1;
    m.groups = {{3, 1, {{0, 1, 2}}}};
    m.vertexCount = 3;
    // Vertices 0 and 2 share source vertex 0 and must end up with equal influences, while vertex 1
    // takes the list of source vertex 1.
    m.vertexSource = {0, 1, 0};
    // Values that occur nowhere else, so that a skinned vertex wrongly filled from this table
    // would not read as zero.
    m.positions = {{9, 9, 9}, {9, 9, 9}};
    m.flags |= zcb::kMeshHasVertexFaces;
    m.vertexFaces = {{0}, {0}, {0}};
    return m;
}

// Carries no mesh data at all; the reader must turn it into a DummyObject from its object record.
MeshRecord Dummy(const std::string& name, int32_t id) {
    MeshRecord m;
    m.object = Object(name, id);
    m.dummy = 1;
    return m;
}

template <typename T>
T* As(const std::unique_ptr<RenderableObject>& object) {
    // Gives null when the object has another type, so tests can check the class that was created.
    // The scene keeps ownership, and the pointer is valid only as long as the scene is.
    return dynamic_cast<T*>(object.get());
}

// The two single bytes are the terminators of the name and the user properties. The size thus
// changes with the strings, so offsets into a file must be worked out for the record at hand.
size_t ObjectRecordSize(const zcb::ObjectRecord& o) {
    return zcb::kObjectRecordFixedBytes + o.name.size() + 1 + o.userProperties.size() + 1;
}

// Bytes of a record after its object record and the four flag bytes.
size_t BodySize(const MeshRecord& m) {
    // Subtracting the size of a chunk without records removes whatever the writer puts around
    // them, which leaves one record. The object record and the flag bytes then come off as well.
    return ZcbWriter().Meshes({m}).size() - ZcbWriter().Meshes({}).size() - ObjectRecordSize(m.object) - 4;
}

// The file is otherwise valid, so the version is the sole reason for the refusal.
TEST(ZcbMeshes, ChunkVersionMustBeSix) {
    MeshScene scene;
    EXPECT_FALSE(Parse(scene, FileOf({StaticQuad()}, 5)));
    EXPECT_EQ(scene.lastError, "Invalid mesh chunk");
}

TEST(ZcbMeshes, RecordCountIsBothMainCounts) {
    zcb::MainRecord main;
    main.counts.meshesA = 1;
    main.counts.meshesB = 2;
    // The three records need 1 + 2 from the two counts. A reader using just one of them would stop
    // early and never reach "C". The dummy in the middle takes up one of the counted records too.
    const Bytes file = ZcbWriter().Main(main).Meshes({StaticQuad("A", 1), Dummy("B", 2), StaticQuad("C", 3)}).bytes();
    MeshScene scene;
    ASSERT_TRUE(Parse(scene, file)) << scene.lastError;
    ASSERT_EQ(scene.renderables.size(), 3u);
    EXPECT_EQ(scene.renderables[2]->name, "C");

    // Before any MAIN there are no records to read: the next chunk tag meets the first record.
    MeshScene early;
    EXPECT_FALSE(Parse(early, ZcbWriter().Meshes({StaticQuad()}).bytes()));
}

// Each case pins the bytes one flag or form adds to the body against the file layout, and the
// record must read back with the cursor exactly at the chunk's end.
TEST(ZcbMeshes, BodyLayoutFollowsFlags) {
    // Fills the optional lists while leaving their flags off. The first case shows that such lists
    // add no bytes, so another case can often be made by setting a flag alone. The source counts
    // 5, 4, 3 and 2 differ, so a size computed from the wrong one does not match.
    const auto base = [] {
        MeshRecord m;
        m.object = Object("Layout", 1);
        m.sourceFaceCount = 5;
        m.sourceVertexCount = 4;
        m.sourceTexcoordCount = 3;
        m.sourceColorCount = 2;
        m.faceCount = 1;
        m.groups = {{0, 1, {{0, 1, 2}}}};
        m.vertexCount = 3;
        m.vertexSource = {0, 1, 2};
        m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        m.texcoordNumbers = {0, 1, 2};
        m.texcoords = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        m.normals = m.positions;
        m.colors = m.positions;
        m.vertexFaces = {{0}, {0}, {0}};
        return m;
    };
    // marker, skinned, shadow (3); F V T C flags (20); skip (1); V×12 source positions (48);
    // F×8 (40); face count, group count (4); one group header (20); n and one triangle (8);
    // three u16 (6); vertexSource (12); P and its table (40); the two trailing counts (8).
    constexpr size_t kBase = 3 + 20 + 1 + 48 + 40 + 4 + 20 + 8 + 6 + 12 + 40 + 8;
    // The added size is spelled out as a sum in file order, not taken from the writer. Bounds, for
    // example, add a centre of 12 bytes and a radius of 4. Bit 0x2 adds a face list only together
    // with texture coordinates, hence the case where it stands alone and adds 0.
    struct Case {
        const char* what;
        std::function<void(MeshRecord&)> change;
        size_t added;
    } cases[] = {
        {"nothing flagged", [](MeshRecord&) {}, 0},
        {"u32 face list", [](MeshRecord& m) { m.flags |= 0x1; }, 5 * 3 * 4},
        {"u16 face list", [](MeshRecord& m) { m.flags |= 0x1 | zcb::kMeshShortIndices; }, 5 * 3 * 2},
        {"0x2 alone skips nothing", [](MeshRecord& m) { m.flags |= 0x2; }, 0},
        {"texcoords, J = 3, with their face list", [](MeshRecord& m) { m.flags |= zcb::kMeshHasTexcoords | 0x2; },
         3 * 3 * 4 + 5 * 3 * 4 + 3 * 4 + 4 + 3 * 3 * 4},
        {"texcoords, J = 2", [](MeshRecord& m) { m.flags |= zcb::kMeshHasTexcoords | zcb::kMeshTwoFloatTexcoords; },
         3 * 2 * 4 + 3 * 4 + 4 + 3 * 2 * 4},
        {"colours with their u16 face list",
         [](MeshRecord& m) { m.flags |= zcb::kMeshHasColors | 0x4 | zcb::kMeshShortIndices; },
         2 * 12 + 5 * 3 * 2 + 4 + 3 * 12},
        {"face marks", [](MeshRecord& m) { m.flags |= zcb::kMeshFaceMarks; }, 5},
        {"adjacency 1 + 2",
         [](MeshRecord& m) {
             // Two counts of 4 bytes come first, then 1 + 2 entries of 12 bytes, 44 in all.
             m.flags |= zcb::kMeshHasAdjacency;
             m.adjacencyCountA = 1;
             m.adjacencyCountB = 2;
         },
         8 + 3 * 12},
        {"bounds", [](MeshRecord& m) { m.flags |= zcb::kMeshHasBounds; }, 16},
        {"extra block", [](MeshRecord& m) { m.flags |= zcb::kMeshHasExtraBlock; }, 88},
        {"face words", [](MeshRecord& m) { m.flags |= zcb::kMeshFaceWords; }, 12},
        {"normals", [](MeshRecord& m) { m.flags |= zcb::kMeshHasNormals; }, 4 + 36},
        {"vertex faces", [](MeshRecord& m) { m.flags |= zcb::kMeshHasVertexFaces; }, 4 + 3 * 8},
        {"trailing lists 2 and 3",
         [](MeshRecord& m) {
             // Setting the counts is enough to make the writer emit the entries, 16 bytes for each
             // of the first list and 12 for each of the second. The counts themselves are already
             // part of the base size.
             m.trailingQuadCount = 2;
             m.trailingTripleCount = 3;
         },
         2 * 16 + 3 * 12},
        {"hidden: skeleton and bone number", [](MeshRecord& m) { m.hidden = 1; }, 8},
        {"single-bone skin of 4 with 2 bones",
         [](MeshRecord& m) {
             // The skeleton id takes 4 bytes, each of the four source vertices 16, the bone count
             // 4 and each bone 8. The 48 bytes of source positions drop out, since a skinned
             // record has none, so the body grows by 40.
             m.skinned = 1;
             m.flags |= zcb::kMeshSingleBoneSkin;
             m.skin.assign(4, {{1, 1.0f, {}}});
             m.boneIds = {1, 2};
         },
         4 + 4 * 16 + 4 + 2 * 8 - 4 * 12},
        {"multi-bone skin of 4 with 5 influences",
         [](MeshRecord& m) {
             // Here each source vertex has its own 4-byte influence count, and an influence takes
             // 20 bytes, 4 more than in the single-bone form because the weight is stored. The sum
             // is 4 + 16 + 100 + 4 + 8 - 48 = 84.
             m.skinned = 1;
             m.skin = {{{1, 1.0f, {}}, {2, 1.0f, {}}}, {{1, 1.0f, {}}}, {{1, 1.0f, {}}}, {{1, 1.0f, {}}}};
             m.boneIds = {1};
         },
         4 + 4 * 4 + 5 * 20 + 4 + 8 - 4 * 12},
    };
    // Each case starts from a fresh base record, so flags do not carry over from one case to the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MeshRecord m = base();
        c.change(m);
        // The base is 210 bytes, so the bounds case must give 226. This checks the writer by
        // itself; the parse below then checks that the reader consumes the same number of bytes.
        EXPECT_EQ(BodySize(m), kBase + c.added);
        MeshScene scene;
        EXPECT_TRUE(Parse(scene, FileOf({m}))) << scene.lastError;
    }
}

TEST(ZcbMeshes, DummyRecordIsObjectRecordAnd32Bytes) {
    const MeshRecord dummy = Dummy("Pivot", 9);
    // The 4 flag bytes and 28 further bytes make up the 32 of the test's name.
    EXPECT_EQ(ZcbWriter().Meshes({dummy}).size() - ZcbWriter().Meshes({}).size(),
              ObjectRecordSize(dummy.object) + 4 + 28);
    MeshScene scene;
    ASSERT_TRUE(Parse(scene, FileOf({dummy}))) << scene.lastError;
    ASSERT_EQ(scene.renderables.size(), 1u);
    const DummyObject* object = As<DummyObject>(scene.renderables[0]);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->name, "Pivot");
    EXPECT_EQ(object->id, 9);
    EXPECT_EQ(object->parentId, 77);
    EXPECT_EQ(object->localMatrix, LocalMatrixFromSample(dummy.object.transform));
    // The matrix carries the placement; the transform is not copied.
    EXPECT_EQ(object->transform, TransformSample{});
}

// Being hidden decides the class even though the record has a full skin. The mesh data must still
// be read through to its end, and the skeleton id 900 replaces the 5 of the object record.
TEST(ZcbMeshes, HiddenSkinnedBoneBecomesDummyWithSkeletonAndBone) {
    MeshRecord bone = SkinnedTriangle("Bone03", 40);
    bone.hidden = 1;
    bone.boneIndex = 3;
    bone.flags |= zcb::kMeshHasBounds;
    bone.boundCenter = {1, 2, 3};
    bone.boundRadius = 2.0f;
    MeshScene scene;
    ASSERT_TRUE(Parse(scene, FileOf({bone}))) << scene.lastError;
    ASSERT_EQ(scene.renderables.size(), 1u);
    const DummyObject* object = As<DummyObject>(scene.renderables[0]);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->targetId, 900);
    EXPECT_EQ(object->boneIndex, 3);
    EXPECT_EQ(object->name, "Bone03");
    EXPECT_EQ(object->id, 40);
    EXPECT_EQ(object->userProperties, "cast=1\r\n");
    EXPECT_EQ(object->pivot[6], 6.5f);
    EXPECT_EQ(object->localMatrix, LocalMatrixFromSample(bone.object.transform));
    EXPECT_EQ(object->boundCenter, (Vector3{1, 2, 3}));
    // The stored radius is 2; it grows by half because the record is skinned, even though the
    // result is a dummy.
    EXPECT_EQ(object->boundRadius, 3.0f);
    EXPECT_EQ(scene.skyBox, nullptr);
}

// The sky box is held apart from the renderables, so a mesh that becomes one must be missing from
// that list. When a second one arrives, the first is in neither place: ids 1, 2 and 3 leave 3 as
// the sky box and 2 as the lone renderable.
TEST(ZcbMeshes, SkyBoxIsTheVisibleMeshNamedExactlySo) {
    const auto hidden = [](MeshRecord m) {
        m.hidden = 1;
        return m;
    };
    struct Case {
        const char* what;
        std::vector<MeshRecord> records;
        int32_t skyBoxId;  // 0: none
        std::vector<int32_t> renderableIds;
    } cases[] = {
        {"visible SkyBox", {StaticQuad("SkyBox", 1)}, 1, {}},
        {"hidden SkyBox is a dummy", {hidden(StaticQuad("SkyBox", 1))}, 0, {1}},
        {"other letter case is ordinary", {StaticQuad("skybox", 1)}, 0, {1}},
        {"a later one replaces", {StaticQuad("SkyBox", 1), StaticQuad("X", 2), StaticQuad("SkyBox", 3)}, 3, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MeshScene scene;
        ASSERT_TRUE(Parse(scene, FileOf(c.records))) << scene.lastError;
        // Zero can stand for no sky box because the ids in the cases start at 1.
        EXPECT_EQ(scene.skyBox ? scene.skyBox->id : 0, c.skyBoxId);
        std::vector<int32_t> ids;
        for (const auto& r : scene.renderables) ids.push_back(r->id);
        EXPECT_EQ(ids, c.renderableIds);
    }
}

// Follows one static mesh from record to scene. The index tables are shuffled so that each lookup
// gives a different answer from plain vertex order.
TEST(ZcbMeshes, StaticMeshFields) {
    MeshRecord m = StaticQuad();
    m.flags |= zcb::kMeshHasTexcoords | zcb::kMeshHasNormals | zcb::kMeshHasVertexFaces | zcb::kMeshHasBounds;
    // Each vertex names its entry in the table below: vertex 0 takes entry 2, that is 0.5 and 0.6,
    // and vertex 3 takes entry 1. The third component is 9 throughout and must not turn up in u or
    // v.
    m.texcoordNumbers = {2, 2, 0, 1};
    m.texcoords = {{0.1f, 0.2f, 9.0f}, {0.3f, 0.4f, 9.0f}, {0.5f, 0.6f, 9.0f}};
    // Normals are stored one for each vertex and do not go through vertexSource. Vertex 2
    // therefore gets (1, 0, 0); going through the source table would give it (0, 1, 0).
    m.normals = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}};
    m.vertexFaces = {{0, 1}, {0}, {0, 1}, {1}};
    m.boundCenter = {0.5f, 0.5f, 0};
    m.boundRadius = 2.0f;
    MeshScene scene;
    ASSERT_TRUE(Parse(scene, FileOf({m}))) << scene.lastError;
    const Mesh* mesh = As<Mesh>(scene.renderables.at(0));
    ASSERT_NE(mesh, nullptr);
    EXPECT_FALSE(mesh->skinned);
    EXPECT_FALSE(mesh->hidden);
    EXPECT_FALSE(mesh->castsShadow);
    EXPECT_EQ(mesh->targetId, 5);  // the object record's: only skinned and hidden meshes carry one
    EXPECT_EQ(mesh->meshFlags, m.flags);
    EXPECT_EQ(mesh->vertexCount, 4u);
    EXPECT_EQ(mesh->faceCount, 2u);
    ASSERT_EQ(mesh->vertices.size(), 4u);
    EXPECT_EQ(mesh->vertexSource, (std::vector<uint32_t>{3, 2, 1, 0}));
    EXPECT_EQ(mesh->vertices[0].position, (Vector3{0, 1, 0}));
    EXPECT_EQ(mesh->vertices[3].position, (Vector3{0, 0, 0}));
    EXPECT_EQ(mesh->vertices[0].u, 0.5f);
    EXPECT_EQ(mesh->vertices[0].v, 0.6f);
    EXPECT_EQ(mesh->vertices[3].u, 0.3f);
    EXPECT_EQ(mesh->vertices[2].normal, (Vector3{1, 0, 0}));
    ASSERT_EQ(mesh->groups.size(), 2u);
    EXPECT_EQ(mesh->groups[1].materialId, 12u);
    EXPECT_EQ(mesh->groups[1].triangleCount, 1u);
    EXPECT_EQ(mesh->groups[1].indices, (std::vector<uint16_t>{0, 2, 3}));
    ASSERT_EQ(mesh->faces.size(), 2u);
    // The face list joins the triangles of all groups in order, so face 1 is the triangle of the
    // second group and ends in vertex 3.
    EXPECT_EQ(mesh->faces[1].indices[2], 3);
    ASSERT_EQ(mesh->vertexFaces.size(), 4u);
    EXPECT_EQ(std::vector<uint32_t>(mesh->vertexFaces[0].begin(), mesh->vertexFaces[0].end()),
              (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(mesh->vertexFaces[3].size(), 1u);
    EXPECT_EQ(mesh->boundCenter, (Vector3{0.5f, 0.5f, 0}));
    // A static mesh keeps the stored radius; the growth by half applies to skinned ones.
    EXPECT_EQ(mesh->boundRadius, 2.0f);
    // The shadow byte is 0 here, so no shadow group is built although normals and vertex faces are
    // present.
    EXPECT_EQ(mesh->shadowGroup, nullptr);
}

TEST(ZcbMeshes, TwoFloatTexcoordsAndMissingListsStayZero) {
    MeshRecord m = StaticQuad();
    m.flags |= zcb::kMeshHasTexcoords | zcb::kMeshTwoFloatTexcoords;
    // Vertex 1 reads entry 1. With two floats for each entry it starts 8 bytes into the table;
    // reading three for each would give it wrong values.
    m.texcoordNumbers = {0, 1, 1, 0};
    m.texcoords = {{0.1f, 0.2f, 0}, {0.3f, 0.4f, 0}};
    MeshScene scene;
    ASSERT_TRUE(Parse(scene, FileOf({m}))) << scene.lastError;
    const Mesh* mesh = As<Mesh>(scene.renderables.at(0));
    EXPECT_EQ(mesh->vertices[1].u, 0.3f);
    EXPECT_EQ(mesh->vertices[1].v, 0.4f);
    // Without their flags, normals stay zero and the vertex face lists stay empty, so code using
    // them has to allow for that.
    EXPECT_EQ(mesh->vertices[1].normal, (Vector3{}));
    EXPECT_TRUE(mesh->vertexFaces.empty());
}

TEST(ZcbMeshes, MultiBoneSkinIsNormalisedAndCopiedPerVertex) {
    MeshScene scene;
    ASSERT_TRUE(Parse(scene, FileOf({SkinnedTriangle()}))) << scene.lastError;
    const Mesh* mesh = As<Mesh>(scene.renderables.at(0));
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(mesh->skinned);
    EXPECT_FALSE(mesh->singleBoneSkin);
    EXPECT_EQ(mesh->targetId, 900);
    EXPECT_EQ(mesh->boneIds, (std::vector<uint32_t>{4, 5, 6, 7}));
    ASSERT_EQ(mesh->vertexSkin.size(), 3u);
    // Collects the weights of one vertex in stored order, so that comparing the lists also checks
    // how many influences there are.
    const auto weights = [&](size_t v) {
        std::vector<float> w;
        for (const BoneInfluence& b : mesh->vertexSkin[v]) w.push_back(b.weight);
        return w;
    };
    EXPECT_EQ(weights(0), (std::vector<float>{0.25f, 0.25f, 0.5f}));
    EXPECT_EQ(weights(1), (std::vector<float>{1.0f}));
    EXPECT_EQ(weights(2), weights(0));
    // Vertex 2 uses source vertex 0, whose third influence is bone 6 with offset (3, 0, 0).
    // Normalising changes the weights but not the bone numbers or offsets.
    EXPECT_EQ(mesh->vertexSkin[2][2].boneNumber, 6u);
    EXPECT_EQ(mesh->vertexSkin[2][2].offset, (Vector3{3, 0, 0}));
    EXPECT_EQ(mesh->vertexSkin[1][0].offset, (Vector3{0, 1, 0}));
    // Skinned vertices take no position from the table.
    EXPECT_EQ(mesh->vertices[0].position, (Vector3{}));
}

TEST(ZcbMeshes, SingleBoneSkinKeepsOneInfluenceOfWeightOne) {
    MeshRecord m = SkinnedTriangle();
    m.flags |= zcb::kMeshSingleBoneSkin;
    // The weight 0.3 does not reach the mesh, since the single-bone form stores only bone number
    // and offset. Vertex 1 gets bone 9, and vertex 2 gets the offset of source vertex 0.
    m.skin = {{{8, 0.3f, {1, 2, 3}}}, {{9, 0.3f, {4, 5, 6}}}};
    MeshScene scene;
    ASSERT_TRUE(Parse(scene, FileOf({m}))) << scene.lastError;
    const Mesh* mesh = As<Mesh>(scene.renderables.at(0));
    EXPECT_TRUE(mesh->singleBoneSkin);
    ASSERT_EQ(mesh->vertexSkin.size(), 3u);
    ASSERT_EQ(mesh->vertexSkin[1].size(), 1u);
    EXPECT_EQ(mesh->vertexSkin[1][0].boneNumber, 9u);
    EXPECT_EQ(mesh->vertexSkin[1][0].weight, 1.0f);
    EXPECT_EQ(mesh->vertexSkin[2][0].offset, (Vector3{1, 2, 3}));
}

TEST(ZcbMeshes, AllZeroWeightsStayZero) {
    MeshRecord m = SkinnedTriangle();
    // The weights add up to 0, so dividing by the sum would give NaN, which fails the comparisons
    // with 0 below. Vertex 1 is the one that uses this source vertex.
    m.skin[1] = {{7, 0.0f, {}}, {8, 0.0f, {}}};
    MeshScene scene;
    ASSERT_TRUE(Parse(scene, FileOf({m}))) << scene.lastError;
    const Mesh* mesh = As<Mesh>(scene.renderables.at(0));
    EXPECT_EQ(mesh->vertexSkin[1][0].weight, 0.0f);
    EXPECT_EQ(mesh->vertexSkin[1][1].weight, 0.0f);
}

// A static mesh follows its shadow byte, while a skinned one casts a shadow even when the byte is
// 0. Bounds are read only when flagged, and a skinned radius of 2 becomes 3.
TEST(ZcbMeshes, BoundsAndShadowFlags) {
    struct Case {
        const char* what;
        bool skinned;
        bool bounds;
        uint8_t shadowByte;
        float radius;
        bool castsShadow;
    } cases[] = {
        {"static without bounds", false, false, 1, 0.0f, true},
        {"static with bounds", false, true, 0, 2.0f, false},
        {"skinned radius grows by half", true, true, 0, 3.0f, true},
        {"skinned without bounds", true, false, 0, 0.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MeshRecord m = c.skinned ? SkinnedTriangle() : StaticQuad();
        m.castsShadow = c.shadowByte;
        // Set in all cases, even those without the flag, so a centre and radius of zero prove that
        // unflagged bounds do not reach the mesh.
        m.boundCenter = {4, 5, 6};
        m.boundRadius = 2.0f;
        if (c.bounds) m.flags |= zcb::kMeshHasBounds;
        MeshScene scene;
        ASSERT_TRUE(Parse(scene, FileOf({m}))) << scene.lastError;
        const Mesh* mesh = As<Mesh>(scene.renderables.at(0));
        EXPECT_EQ(mesh->boundRadius, c.radius);
        EXPECT_EQ(mesh->boundCenter, c.bounds ? (Vector3{4, 5, 6}) : Vector3{});
        EXPECT_EQ(mesh->castsShadow, c.castsShadow);
    }
}

TEST(ZcbMeshes, ShadowCasterGetsItsGroupAtOnce) {
    // A seam along the edge 1–2: vertices 3 and 4 repeat the positions of 1 and 2.
    MeshRecord m;
    // Six vertices use four positions: 1 and 3 share entry 1, and 2 and 4 share entry 2. The two
    // triangles have no vertex index in common, so their shared edge can be found only by way of
    // the positions.
    m.object = Object("Seam", 1);
    m.castsShadow = 1;
    m.flags |= zcb::kMeshHasNormals | zcb::kMeshHasVertexFaces;
    m.faceCount = 2;
    m.groups = {{1, 1, {{0, 1, 2}}}, {2, 1, {{3, 5, 4}}}};
    m.vertexCount = 6;
    m.vertexSource = {0, 1, 2, 1, 2, 3};
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}};
    m.normals.assign(6, {0, 0, 1});
    m.vertexFaces = {{0}, {0}, {0}, {1}, {1}, {1}};
    MeshScene scene;
    ASSERT_TRUE(Parse(scene, FileOf({m}))) << scene.lastError;
    const Mesh* mesh = As<Mesh>(scene.renderables.at(0));
    ASSERT_NE(mesh->shadowGroup, nullptr);
    EXPECT_EQ(mesh->shadowGroup->materialId, 0u);
    // The triangles of materials 1 and 2 are merged into one group with material 0. Two triangles
    // make the six indices checked below; the seam adds none.
    EXPECT_EQ(mesh->shadowGroup->triangleCount, 2u);
    EXPECT_EQ(mesh->shadowGroup->indices.size(), 6u);  // no device: the CPU copy stays
}

TEST(ZcbMeshes, RefusedRecords) {
    // Takes the record by value, so each change applies to a copy and the table can be written in
    // one expression.
    const auto with = [](MeshRecord m, const std::function<void(MeshRecord&)>& change) {
        change(m);
        return m;
    };
    struct Case {
        const char* what;
        MeshRecord record;
        std::string error;
    } cases[] = {
        {"instance", with(StaticQuad(), [](MeshRecord& m) { m.instance = 1; }), "Instances are not supported"},
        {"format marker 2", with(StaticQuad(), [](MeshRecord& m) { m.formatMarker = 2; }), "Cannot load mesh Quad"},
        {"flags without 0x10000", with(StaticQuad(), [](MeshRecord& m) { m.flags = 0; }), "Cannot load mesh Quad"},
        {"group count differs from its header",
         with(StaticQuad(),
              [](MeshRecord& m) {
                  // Adds a triangle while the header count stays at 1. The reader has to compare
                  // the two numbers, since either could be used to walk the list.
                  m.groups[1].triangles.push_back({1, 2, 3});
              }),
         "Mesh Quad: group 1 holds 2 triangles, its header says 1"},
        {"groups and face count disagree", with(StaticQuad(), [](MeshRecord& m) { m.faceCount = 3; }),
         "Mesh Quad: its groups hold 2 triangles, its face count says 3"},
        {"triangle beyond the vertices", with(StaticQuad(), [](MeshRecord& m) { m.groups[1].triangles[0][2] = 4; }),
         "Mesh Quad: face 1 refers to vertex 4 of 4"},
        {"position beyond the table", with(StaticQuad(), [](MeshRecord& m) { m.vertexSource[2] = 4; }),
         "Mesh Quad: vertex 2 refers to position 4 of 4"},
        {"skinned source beyond V", with(SkinnedTriangle(), [](MeshRecord& m) { m.vertexSource[1] = 2; }),
         "Mesh Skin: vertex 1 refers to source vertex 2 of 2"},
        {"texcoord beyond the table",
         with(StaticQuad(),
              [](MeshRecord& m) {
                  // The table has a single entry, so number 0 is valid for the first three
                  // vertices and 1 on the last is the first value out of range. The other range
                  // cases also use an index equal to the count.
                  m.flags |= zcb::kMeshHasTexcoords;
                  m.texcoordNumbers = {0, 0, 0, 1};
                  m.texcoords = {{0, 0, 0}};
              }),
         "Mesh Quad: vertex 3 refers to texture coordinate 1 of 1"},
        {"vertex face beyond the faces",
         with(SkinnedTriangle(),
              [](MeshRecord& m) {
                  // The mesh has one face, number 0, so the second entry of this list points past
                  // the end.
                  m.vertexFaces[2] = {0, 1};
              }),
         "Mesh Skin: vertex 2 refers to face 1 of 1"},
        {"a source vertex following too many bones",
         with(SkinnedTriangle(), [](MeshRecord& m) { m.skin[1].assign(257, m.skin[1][0]); }),
         "Mesh Skin: source vertex 1 follows 257 bones, more than 256"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MeshScene scene;
        // The valid record in front shows that the failure belongs to the second one and that
        // loading had already begun.
        EXPECT_FALSE(Parse(scene, FileOf({StaticQuad("Before", 7), c.record})));
        EXPECT_EQ(scene.lastError, c.error);
        // Records before the refused one stay in the scene, which goes with them.
        EXPECT_EQ(scene.renderables.size(), 1u);
    }
}

// Counts that claim more than the file holds end the read as a cut file would, before anything
// is sized from them. The counts are patched into written files, which cannot hold that much.
TEST(ZcbMeshes, OversizedCountsRunPastTheEnd) {
    MeshRecord adjacency = StaticQuad();
    adjacency.flags |= zcb::kMeshHasAdjacency;
    const MeshRecord quad = StaticQuad(), skin = SkinnedTriangle();
    struct Case {
        const char* what;
        // A reference to one of the locals above, which outlive the table.
        const MeshRecord& record;
        ptrdiff_t offset;  // into the body; negative: from the end of the file
    } cases[] = {
        {"source faces", quad, 3},
        {"skin of V lists", skin, 3 + 4 + 4},
        {"first influence list", skin, 3 + 4 + 20 + 1},
        {"adjacency", adjacency, 3 + 20 + 1 + 4 * 12 + 2 * 8},
        {"first trailing list", quad, -8},
        {"second trailing list", quad, -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = FileOf({c.record});
        // A file without records ends where the first object record would start. Adding that
        // record and its four flag bytes gives the start of the body, the point from which the
        // positive offsets count.
        const size_t body = FileOf({}).size() + ObjectRecordSize(c.record.object) + 4;
        // Negative offsets reach the two trailing counts, which are the last 8 bytes because both
        // lists are empty. For the skin, offset 11 passes three single bytes, the skeleton id and
        // the face count, and lands on V.
        const size_t at = c.offset < 0 ? file.size() - size_t(-c.offset) : body + size_t(c.offset);
        // Stored with the low byte first, these bytes read as 0x7FFFFFFF, the largest positive
        // 32-bit signed number. The count is therefore huge even if it is read as signed.
        for (size_t k = 0; k < 4; ++k) file[at + k] = k == 3 ? 0x7F : 0xFF;
        MeshScene scene;
        EXPECT_FALSE(Parse(scene, file));
        // The offset 101 is where the mesh chunk starts after the file's start and MAIN. It has to
        // be updated if the size of either changes.
        EXPECT_EQ(scene.lastError, "Chunk MESH at offset 101 runs past the end of the file");
    }
}

TEST(ZcbMeshes, EveryCutFailsInsideTheBuffer) {
    MeshRecord full = StaticQuad("Full", 1);
    full.castsShadow = 1;
    // Switches on nearly all the optional blocks in one record. The three low bits bring in the
    // face lists, here in their 32-bit form because the short index flag is not set.
    full.flags |= zcb::kMeshHasTexcoords | zcb::kMeshHasNormals | zcb::kMeshHasVertexFaces | zcb::kMeshHasColors |
                  zcb::kMeshHasBounds | zcb::kMeshHasAdjacency | 0x7 | zcb::kMeshFaceMarks | zcb::kMeshFaceWords |
                  zcb::kMeshHasExtraBlock;
    full.texcoordNumbers = {0, 0, 0, 0};
    full.texcoords = {{1, 2, 3}};
    full.normals.assign(4, {0, 0, 1});
    full.colors.assign(4, {});
    full.vertexFaces = {{0, 1}, {0}, {0, 1}, {1}};
    full.trailingQuadCount = 1;
    full.trailingTripleCount = 1;
    MeshRecord single = SkinnedTriangle("Single", 3);
    single.flags |= zcb::kMeshSingleBoneSkin;
    // Skinned and hidden together, so cuts also fall inside the bone number, which the other
    // skinned records here lack.
    MeshRecord bone = SkinnedTriangle("Bone", 4);
    bone.hidden = 1;
    const Bytes file = FileOf({full, SkinnedTriangle(), single, bone, Dummy("D", 5)});
    {
        // The whole file must load first; otherwise the failures below could come from a bad
        // record instead of the cut.
        MeshScene scene;
        ASSERT_TRUE(Parse(scene, file)) << scene.lastError;
        ASSERT_EQ(scene.renderables.size(), 5u);
    }
    // An empty mesh chunk is 8 bytes long, so this is the offset of its tag.
    const size_t meshChunk = FileOf({}).size() - 8;
    // Begins right after the 4-byte tag, inside the version, and ends one byte short of the whole
    // file.
    for (size_t size = meshChunk + 4; size < file.size(); ++size) {
        MeshScene scene;
        // ASSERT ends the test at the first wrong cut and prints its size, where EXPECT could
        // report thousands of them.
        ASSERT_FALSE(Parse(scene, file, size)) << size;
        ASSERT_EQ(scene.lastError,
                  "Chunk MESH at offset " + std::to_string(meshChunk) + " runs past the end of the file")
            << size;
    }
}

}  // namespace
}  // namespace ombrel
