/*
 * Checks the mesh from its vertex arithmetic to its device resources, then the triangle octree
 * used for ray casts and the mirror, which is a mesh of one quad. The helpers build geometry in
 * memory the way a loaded file would leave it; CreateBuffers then moves it to the device, and
 * Update(time) poses skinned or morphed vertices and refreshes normals. CreateBuffers comes before
 * Update where a test looks at the vertex buffer. Octree tests construct the tree directly from
 * vertices and faces, with a centre and a half size.
 */
#include "scene/mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "gfx/device_fixture.h"
#include "scene/material.h"
#include "scene/mirror.h"
#include "scene/octree.h"
#include "scene/scene.h"

namespace ombrel {
namespace {

constexpr float kTolerance = 1e-5f;

::testing::AssertionResult Near(const Vector3& actual, const Vector3& expected, float tolerance = kTolerance) {
    // A NaN component makes its comparison false, so it ends in the failure below and cannot slip
    // through as near.
    if (std::fabs(actual.x - expected.x) <= tolerance && std::fabs(actual.y - expected.y) <= tolerance &&
        std::fabs(actual.z - expected.z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << actual.x << ", " << actual.y << ", " << actual.z
                                         << "), expected (" << expected.x << ", " << expected.y << ", " << expected.z
                                         << ")";
}

// Flattens one list per vertex into a shared item array plus offsets. The items of vertex v are
// those from offsets[v] up to offsets[v + 1], so there is one offset more than there are vertices.
// Lists of sizes 1, 0 and 2 give the offsets 0, 1, 1, 3; an empty list simply repeats the offset.
template <typename T>
PerVertexLists<T> Lists(const std::vector<std::vector<T>>& perVertex) {
    PerVertexLists<T> lists;
    lists.offsets.push_back(0);
    for (const auto& items : perVertex) {
        lists.items.insert(lists.items.end(), items.begin(), items.end());
        lists.offsets.push_back(uint32_t(lists.items.size()));
    }
    return lists;
}

// Positions and triangles, with the per-vertex face lists a well-formed file carries.
void SetGeometry(Mesh& mesh, const std::vector<Vector3>& positions, const std::vector<MeshFace>& faces) {
    mesh.vertices.clear();
    // Normals start at zero and so do the texture coordinates. A test that finds a unit normal
    // later knows that the update computed it.
    for (const Vector3& p : positions) mesh.vertices.push_back({p, {}, 0.0f, 0.0f});
    mesh.vertexCount = uint32_t(positions.size());
    mesh.faces = faces;
    mesh.faceCount = uint32_t(faces.size());
    std::vector<std::vector<uint32_t>> vertexFaces(positions.size());
    // Turns the face list round: each face is entered under its three corners. The indices are
    // used unchecked, so they must be smaller than the number of positions. A face that named a
    // vertex twice would be listed twice there.
    for (uint32_t f = 0; f < faces.size(); ++f)
        for (uint16_t v : faces[f].indices) vertexFaces[v].push_back(f);
    mesh.vertexFaces = Lists(vertexFaces);
    // One group takes all the triangles, in face order, and replaces whatever groups the mesh had.
    // Its triangle count has to match its indices, because CreateIndexBuffer refuses a group that
    // holds too few.
    MeshGroup group;
    group.triangleCount = uint32_t(faces.size());
    for (const MeshFace& face : faces) group.indices.insert(group.indices.end(), face.indices, face.indices + 3);
    mesh.groups.clear();
    mesh.groups.push_back(std::move(group));
}

// Two bones: one turned a quarter about z and moved along x, one moved along y. A skinned
// triangle follows them with the weights 0.25 and 0.75.
struct SkinnedTriangle {
    // The mesh and its influences keep pointers to the two bones inside this object, so it must
    // stay where it was built. The bones are declared before the mesh and therefore outlive it.
    explicit SkinnedTriangle(gfx::Device* device = nullptr) : mesh(device) {
        // Vectors are rows, so the left matrix applies first: turn, then move. The other order
        // would swing the shift of 10 round onto the y axis.
        turned.localMatrix =
            MatrixMultiply(MatrixRotationZ(std::numbers::pi_v<float> / 2), MatrixTranslation(10, 0, 0));
        raised.localMatrix = MatrixTranslation(0, 20, 0);
        SetGeometry(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}, {}}});
        mesh.skinned = true;
        mesh.bones = {&turned, &raised};
        std::vector<std::vector<BoneInfluence>> skin;
        // The second bone gets the doubled offset, so a mix-up of the two influences changes the
        // result. The offsets member is initialised before this body runs, although it is declared
        // last.
        for (const Vector3& offset : offsets)
            skin.push_back({{0, &turned, 0.25f, offset}, {1, &raised, 0.75f, offset * 2.0f}});
        mesh.vertexSkin = Lists(skin);
    }
    // Where a vertex goes when it follows only the turned bone: (x, y) → (−y, x), then +10 x.
    static Vector3 Turned(const Vector3& p) { return {10.0f - p.y, p.x, p.z}; }
    static Vector3 Raised(const Vector3& p) { return {p.x, p.y + 20.0f, p.z}; }

    DummyObject turned;
    DummyObject raised;
    Mesh mesh;
    const Vector3 offsets[3] = {{1, 2, 3}, {2, 0, 1}, {0, 3, 0}};
};

// Without a device the arithmetic runs on the CPU copy alone, so the maths needs no GL.
TEST(MeshSkinning, SingleBoneFollowsTheFirstInfluenceWhateverItsWeightAndMultiBoneSumsWeighted) {
    for (const bool singleBone : {true, false}) {
        SCOPED_TRACE(singleBone ? "single bone" : "weighted");
        SkinnedTriangle t;
        t.mesh.singleBoneSkin = singleBone;
        // A skinned mesh must ignore its own matrix: the bones already place the vertices in the
        // world, and applying this shift as well would move them by 5 on each axis.
        t.mesh.localMatrix = MatrixTranslation(5, 5, 5);
        ASSERT_TRUE(t.mesh.Update(1.0f));
        for (size_t v = 0; v < 3; ++v) {
            // For vertex 0 the offset is (1, 2, 3). A single bone gives (10 − 2, 1, 3) = (8, 1,
            // 3), with the weight 0.25 unused. Weighted, it is 0.25 · (8, 1, 3) + 0.75 · (2, 24,
            // 6) = (3.5, 18.25, 5.25).
            const Vector3 o = t.offsets[v];
            const Vector3 expected =
                singleBone ? SkinnedTriangle::Turned(o)
                           : SkinnedTriangle::Turned(o) * 0.25f + SkinnedTriangle::Raised(o * 2.0f) * 0.75f;
            EXPECT_TRUE(Near(t.mesh.vertices[v].position, expected)) << "vertex " << v;
        }
        // The bones were brought to the mesh's time, and the vertices are in world space.
        EXPECT_EQ(t.turned.lastUpdateTime, 1.0f);
        EXPECT_EQ(t.raised.lastUpdateTime, 1.0f);
        EXPECT_EQ(t.mesh.worldMatrix, MatrixIdentity());
    }
}

TEST(MeshSkinning, NormalsAndBoundsFromTheNewPositions) {
    // A tent: two faces meeting along the edge 0–1 at a right angle.
    Mesh mesh;
    // The bone only shifts the vertices, so the shape and the face normals remain those of the
    // offsets, while the centre moves along.
    DummyObject bone;
    bone.localMatrix = MatrixTranslation(1, 2, 3);
    const std::vector<Vector3> offsets = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
    SetGeometry(mesh, offsets, {{{0, 1, 2}, {}}, {{0, 3, 1}, {}}});
    mesh.skinned = true;
    mesh.singleBoneSkin = true;
    mesh.bones = {&bone};
    std::vector<std::vector<BoneInfluence>> skin;
    for (const Vector3& offset : offsets) skin.push_back({{0, &bone, 1.0f, offset}});
    mesh.vertexSkin = Lists(skin);

    ASSERT_TRUE(mesh.Update(0.0f));
    // The centre is the average of the vertices, a quarter on each axis before the shift. The
    // middle of their bounding box would be 0.5 instead.
    const Vector3 center = Vector3{0.25f, 0.25f, 0.25f} + Vector3{1, 2, 3};
    EXPECT_TRUE(Near(mesh.boundCenter, center));
    // The normal is the cross product of the edges from the first corner to the second and third:
    // (0, 1, 0) × (1, 0, 0) = (0, 0, -1). Swapping two indices of a face would flip it.
    EXPECT_TRUE(Near(mesh.faces[0].normal, {0, 0, -1}));
    EXPECT_TRUE(Near(mesh.faces[1].normal, {-1, 0, 0}));
    const float half = std::sqrt(0.5f);
    // Vertices 0 and 1 lie on the shared edge, so their normal is the normalised sum of both face
    // normals. Vertices 2 and 3 belong to one face and take its normal as it is.
    EXPECT_TRUE(Near(mesh.vertices[0].normal, {-half, 0, -half}));  // on both faces
    EXPECT_TRUE(Near(mesh.vertices[2].normal, {0, 0, -1}));
    EXPECT_TRUE(Near(mesh.vertices[3].normal, {-1, 0, 0}));
    // The radius is one and a half times the distance from the centre to the farthest vertex. Here
    // that is 1.5 · √(0.75² + 0.25² + 0.25²) ≈ 1.244; vertices 1, 2 and 3 are equally far.
    const float radius = 1.5f * Length(Vector3{1, 2, 3} + Vector3{1, 0, 0} - center);
    EXPECT_NEAR(mesh.boundRadius, radius, kTolerance);

    // Once computed the radius stays, however far the bone moves; the centre follows.
    bone.localMatrix = MatrixScaling(10, 10, 10);
    ASSERT_TRUE(mesh.Update(1.0f));
    // Scaling by 10 replaces the shift, so the average (0.25, 0.25, 0.25) becomes (2.5, 2.5, 2.5).
    // The vertices now lie up to about 8.3 from it, far outside the radius that is kept.
    EXPECT_TRUE(Near(mesh.boundCenter, {2.5f, 2.5f, 2.5f}));
    EXPECT_EQ(mesh.boundRadius, radius);

    // A radius from the file is never replaced.
    Mesh fromFile;
    SetGeometry(fromFile, offsets, mesh.faces);
    fromFile.skinned = true;
    fromFile.singleBoneSkin = true;
    fromFile.bones = {&bone};
    fromFile.vertexSkin = mesh.vertexSkin;
    // A radius that is already set when the first update runs counts as given, so the update
    // leaves it alone. The earlier mesh started without one and had it computed.
    fromFile.boundRadius = 7.0f;
    ASSERT_TRUE(fromFile.Update(2.0f));
    EXPECT_EQ(fromFile.boundRadius, 7.0f);
}

TEST(MeshSkinning, InvisibleMeshKeepsItsPoseAndTheSameTimeDoesNothing) {
    SkinnedTriangle t;
    t.mesh.visibility = 0.0f;
    t.mesh.localMatrix = MatrixTranslation(5, 0, 0);
    const std::vector<MeshVertex> before = t.mesh.vertices;
    ASSERT_TRUE(t.mesh.Update(1.0f));
    EXPECT_TRUE(t.mesh.transparent);
    // The value is the time an object carries before its first update, so it shows that the bone
    // was never touched.
    EXPECT_EQ(t.turned.lastUpdateTime, -1e8f) << "bones of an invisible mesh are not updated";
    EXPECT_TRUE(Near(t.mesh.vertices[1].position, before[1].position));
    // With the skinning skipped, the world matrix comes from the mesh's own transform and not from
    // the identity that a posed skinned mesh gets.
    EXPECT_EQ(t.mesh.worldMatrix, MatrixTranslation(5, 0, 0));

    t.mesh.visibility = 1.0f;
    // Visible again, the mesh needs a new time to be posed, because the update at time 1 has
    // already been used up.
    ASSERT_TRUE(t.mesh.Update(2.0f));
    EXPECT_FALSE(t.mesh.transparent);
    const Vector3 posed = t.mesh.vertices[1].position;

    // Nothing of the mesh's own work runs again at the same time.
    t.mesh.materialTransparent = true;
    t.mesh.vertices[1].position = {99, 99, 99};
    ASSERT_TRUE(t.mesh.Update(2.0f));
    EXPECT_FALSE(t.mesh.transparent);
    EXPECT_TRUE(Near(t.mesh.vertices[1].position, {99, 99, 99}));

    // The next time picks up both: the flag follows the material, and the vertex returns to its
    // earlier pose because the bones have not moved.
    ASSERT_TRUE(t.mesh.Update(3.0f));
    EXPECT_TRUE(t.mesh.transparent);
    EXPECT_TRUE(Near(t.mesh.vertices[1].position, posed));
}

TEST(MeshMorphing, PositionsFromTheTrackAndNormalsFollowWhileBoundsStay) {
    Mesh mesh;
    SetGeometry(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}, {}}});
    mesh.morphed = true;
    mesh.boundCenter = {1, 1, 1};
    mesh.boundRadius = 3.0f;
    // Two samples five frames apart: the triangle in the xy plane, then in the xz plane.
    mesh.morphTrack = std::make_unique<MorphTrack>(0.0f, 10.0f, 2, 3);
    const Vector3 flat[3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
    const Vector3 upright[3] = {{0, 0, 0}, {2, 0, 0}, {0, 0, 2}};
    mesh.morphTrack->SetSample(0.0f, flat);
    mesh.morphTrack->SetSample(5.0f, upright);

    ASSERT_TRUE(mesh.Update(5.0f));
    EXPECT_TRUE(Near(mesh.vertices[2].position, {0, 0, 2}));
    // At frame 5 the edges are (2, 0, 0) and (0, 0, 2), whose cross product is (0, -4, 0),
    // normalised to (0, -1, 0).
    EXPECT_TRUE(Near(mesh.faces[0].normal, {0, -1, 0}));
    EXPECT_TRUE(Near(mesh.vertices[0].normal, {0, -1, 0}));

    // Time runs backwards here, which is allowed: an update is skipped for the same time, not for
    // an earlier one.
    ASSERT_TRUE(mesh.Update(2.5f));
    // Halfway between (0, 2, 0) and (0, 0, 2) lies (0, 1, 1). The normal is computed from the
    // blended positions: (2, 0, 0) × (0, 1, 1) = (0, -2, 2), normalised to (0, -0.707, 0.707).
    EXPECT_TRUE(Near(mesh.vertices[2].position, {0, 1, 1}));
    const float half = std::sqrt(0.5f);
    EXPECT_TRUE(Near(mesh.vertices[1].normal, {0, -half, half}));
    EXPECT_EQ(mesh.boundCenter, (Vector3{1, 1, 1}));
    EXPECT_EQ(mesh.boundRadius, 3.0f);
    EXPECT_EQ(mesh.worldMatrix, MatrixIdentity());
}

using MeshTest = gfx::test::DeviceTest;

TEST_F(MeshTest, SkinningWritesTheVertexBufferAndItsCopy) {
    SkinnedTriangle t(device.get());
    // The buffer has to exist before the update, which then writes the posed vertices to both
    // places.
    ASSERT_TRUE(t.mesh.CreateBuffers());
    ASSERT_NE(t.mesh.vertexBuffer, nullptr);
    ASSERT_TRUE(t.mesh.Update(1.0f));
    EXPECT_TRUE(Near(t.mesh.vertices[0].position, SkinnedTriangle::Turned(t.offsets[0]) * 0.25f +
                                                      SkinnedTriangle::Raised(t.offsets[0] * 2.0f) * 0.75f));
    ASSERT_EQ(t.mesh.vertexBuffer->size(), 3 * sizeof(MeshVertex));
    // A byte comparison covers normals and texture coordinates as well as positions, so the buffer
    // cannot lag behind the CPU copy in some part.
    EXPECT_EQ(std::memcmp(t.mesh.vertexBuffer->bytes(), t.mesh.vertices.data(), 3 * sizeof(MeshVertex)), 0);
    // A skinned mesh indexes no triangles: they move every frame.
    ASSERT_NE(t.mesh.triangleOctree, nullptr);
    EXPECT_TRUE(t.mesh.triangleOctree->root().faces.empty());
}

TEST_F(MeshTest, CreateBuffersBakesTheFirstMaterialsTextureTransform) {
    struct Case {
        const char* name;
        bool firstGroupHasMaterial;
        float turn;  // about z, radians
        Vector2 tiling, offset;
        float u, v;  // expected
    } const cases[] = {
        {"plain: v flips about 1", true, 0.0f, {1, 1}, {0, 0}, 0.25f, 0.8f},
        {"tiling and offset", true, 0.0f, {2, 3}, {0.1f, 0.2f}, 0.6f, 2.6f},
        // (0.25, 0.2) turned a quarter is (−0.2, 0.25).
        {"turned", true, std::numbers::pi_v<float> / 2, {2, 3}, {0.1f, 0.2f}, -0.3f, 2.45f},
        {"first material that exists", false, 0.0f, {2, 3}, {0.1f, 0.2f}, 0.6f, 2.6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Material unused(nullptr);
        // The other material has an absurd tiling, so picking the wrong one puts the coordinates
        // far from the expected values.
        unused.uvTiling = {100, 100};
        Material used(nullptr);
        // The order is turn, flip, tile, shift. For the turned case (0.25, 0.2) becomes (−0.2,
        // 0.25); v flips to 0.75; then u = −0.2 · 2 + 0.1 = −0.3 and v = 0.75 · 3 + 0.2 = 2.45.
        used.uvRotation = MatrixRotationZ(c.turn);
        used.uvTiling = c.tiling;
        used.uvOffset = c.offset;
        Mesh mesh(device.get());
        SetGeometry(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}, {}}});
        for (MeshVertex& vertex : mesh.vertices) vertex = {vertex.position, {}, 0.25f, 0.2f};
        // The group put in front holds no indices. Its material still decides the transform if it
        // has one; if it has none, the search goes on to the next group.
        MeshGroup empty;
        mesh.groups.insert(mesh.groups.begin(), std::move(empty));
        mesh.groups[0].material = c.firstGroupHasMaterial ? &used : nullptr;
        mesh.groups[1].material = c.firstGroupHasMaterial ? &unused : &used;

        ASSERT_TRUE(mesh.CreateBuffers());
        for (const MeshVertex& vertex : mesh.vertices) {
            EXPECT_NEAR(vertex.u, c.u, kTolerance);
            EXPECT_NEAR(vertex.v, c.v, kTolerance);
        }
        ASSERT_NE(mesh.vertexBuffer, nullptr);
        // The baked coordinates must be in the copy and in the buffer alike; baking after the
        // upload would make the two differ.
        EXPECT_EQ(std::memcmp(mesh.vertexBuffer->bytes(), mesh.vertices.data(), 3 * sizeof(MeshVertex)), 0);
    }

    // Without any material the coordinates stay as loaded.
    Mesh bare(device.get());
    SetGeometry(bare, {{0, 0, 0}}, {});
    bare.vertices[0].u = 0.25f;
    ASSERT_TRUE(bare.CreateBuffers());
    EXPECT_EQ(bare.vertices[0].u, 0.25f);
}

TEST_F(MeshTest, CreateBuffersMakesEveryDeviceResource) {
    Scene scene(device.get());
    Mesh mesh(device.get());
    mesh.scene = &scene;
    mesh.envMapped = true;
    SetGeometry(mesh, {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0}}, {{{0, 1, 2}, {}}, {{1, 3, 2}, {}}});
    // The octree box is taken from the bounds, so this radius gives a root from -2 to 2 on each
    // axis, as checked at the end.
    mesh.boundRadius = 2.0f;
    // The second group reuses vertices 1 to 3 but adds no entry to the mesh's face list. The
    // octree is built from that list, so it still counts two faces.
    MeshGroup second;
    second.triangleCount = 1;
    second.indices = {3, 2, 1};
    mesh.groups.push_back(std::move(second));

    ASSERT_TRUE(mesh.CreateBuffers());
    ASSERT_NE(mesh.vertexBuffer, nullptr);
    EXPECT_EQ(mesh.vertexBuffer->size(), 4 * sizeof(MeshVertex));
    // The format means position, normal and one pair of texture coordinates, in the order
    // MeshVertex holds them. The raw copy checked below works only while both agree.
    EXPECT_EQ(mesh.vertexBuffer->fvf(), gfx::D3DFVF_XYZ | gfx::D3DFVF_NORMAL | gfx::D3DFVF_TEX1);
    EXPECT_EQ(std::memcmp(mesh.vertexBuffer->bytes(), mesh.vertices.data(), 4 * sizeof(MeshVertex)), 0);

    const std::vector<std::vector<uint16_t>> expected = {{0, 1, 2, 1, 3, 2}, {3, 2, 1}};
    for (size_t g = 0; g < mesh.groups.size(); ++g) {
        const MeshGroup& group = mesh.groups[g];
        ASSERT_NE(group.indexBuffer, nullptr) << "group " << g;
        EXPECT_EQ(group.indexBuffer->format(), gfx::D3DFMT_INDEX16);
        // A triangle takes three 16-bit indices, which is 6 bytes.
        EXPECT_EQ(group.indexBuffer->size(), group.triangleCount * 6);
        // Clearing the vector would leave its memory allocated, so the capacity is checked too.
        // ReadIndices then has to fetch the values from the index buffer.
        EXPECT_TRUE(group.indices.empty() && group.indices.capacity() == 0) << "the CPU copy is freed";
        EXPECT_EQ(group.ReadIndices(), expected[g]);
    }

    // The cube texture belongs to the environment mapping that was switched on above. It is a
    // render target with one level, 256 pixels along an edge.
    ASSERT_NE(mesh.envCubeTexture, nullptr);
    EXPECT_TRUE(mesh.envCubeTexture->isCube());
    EXPECT_EQ(mesh.envCubeTexture->GetLevelCount(), 1u);
    EXPECT_EQ(mesh.envCubeTexture->usage(), gfx::D3DUSAGE_RENDERTARGET);
    gfx::D3DSURFACE_DESC desc{};
    ASSERT_EQ(mesh.envCubeTexture->GetLevelDesc(0, &desc), gfx::D3D_OK);
    EXPECT_EQ(desc.Width, 256u);
    EXPECT_EQ(desc.Height, 256u);

    // Zero stands for no shader, and the two handles must differ so that deleting one does not
    // take the other with it.
    EXPECT_NE(mesh.shadowShader, 0u);
    EXPECT_NE(mesh.depthShader, 0u);
    EXPECT_NE(mesh.shadowShader, mesh.depthShader);

    ASSERT_NE(mesh.triangleOctree, nullptr);
    EXPECT_EQ(mesh.triangleOctree->root().faces.size(), 2u);
    EXPECT_EQ(mesh.triangleOctree->root().boxMin, (Vector3{-2, -2, -2}));
    EXPECT_EQ(mesh.triangleOctree->root().boxMax, (Vector3{2, 2, 2}));
    EXPECT_TRUE(scene.lastError.empty());
}

// A mesh without vertices and a group without triangles have nothing to put on the device:
// they get no buffer and the load goes on.
TEST_F(MeshTest, EmptyMeshAndEmptyGroupNeedNoBuffers) {
    Mesh mesh(device.get());
    mesh.groups.emplace_back();
    ASSERT_TRUE(mesh.CreateBuffers());
    EXPECT_EQ(mesh.vertexBuffer, nullptr);
    EXPECT_EQ(mesh.groups[0].indexBuffer, nullptr);
    // The octree is created even with no faces, so a ray cast needs no special case: it just
    // reports no hit.
    ASSERT_NE(mesh.triangleOctree, nullptr);
    EXPECT_FALSE(mesh.triangleOctree->RayCast({0, 0, -1}, {0, 0, 1}));
    EXPECT_TRUE(mesh.Update(1.0f));
}

TEST_F(MeshTest, DestructorDeletesItsShaders) {
    // The handles are copied out because the mesh that holds them is gone after the inner block.
    uint32_t handles[2] = {};
    {
        Mesh mesh(device.get());
        SetGeometry(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}, {}}});
        ASSERT_TRUE(mesh.CreateBuffers());
        handles[0] = mesh.shadowShader;
        handles[1] = mesh.depthShader;
    }
    for (const uint32_t handle : handles) {
        // A zero handle would be refused as well and prove nothing, so the test first makes sure
        // that real shaders had been created.
        ASSERT_NE(handle, 0u);
        // Deleting a handle a second time is an invalid call, so this result shows that the
        // destructor had already done it.
        EXPECT_EQ(device->DeleteVertexShader(handle), gfx::D3DERR_INVALIDCALL) << "already deleted";
    }
}

TEST_F(MeshTest, IndexBufferRefusedKeepsTheCopy) {
    struct Case {
        const char* name;
        bool withDevice;
        uint32_t triangleCount;
    } const cases[] = {
        {"no device", false, 1},
        {"more triangles than the copy holds", true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshGroup group;
        group.triangleCount = c.triangleCount;
        // Three indices are one triangle. A count of 2 would need six, and filling a buffer from
        // this copy would read past its end.
        group.indices = {0, 1, 2};
        EXPECT_FALSE(group.CreateIndexBuffer(c.withDevice ? device.get() : nullptr));
        EXPECT_EQ(group.indexBuffer, nullptr);
        // After a refusal the copy is still the only source, so ReadIndices returns it; freeing it
        // before the buffer is complete would lose the triangles.
        EXPECT_EQ(group.ReadIndices(), (std::vector<uint16_t>{0, 1, 2}));
    }
    Mesh deviceless;
    SetGeometry(deviceless, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}, {}}});
    EXPECT_FALSE(deviceless.CreateBuffers());
}

// The cube [-1, 1]³ with each side cut into n × n squares of two triangles.
void SetCube(Mesh& mesh, int n) {
    std::vector<Vector3> positions;
    std::vector<MeshFace> faces;
    // Writes the fixed coordinate to the given axis and a and b to the next two in cyclic order.
    // For axis 1, side goes to y, a to z and b to x.
    const auto corner = [](int axis, float side, float a, float b) {
        Vector3 p;
        float* c[3] = {&p.x, &p.y, &p.z};
        *c[axis] = side;
        *c[(axis + 1) % 3] = a;
        *c[(axis + 2) % 3] = b;
        return p;
    };
    for (int axis = 0; axis < 3; ++axis)
        for (const float side : {-1.0f, 1.0f})
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    // Cuts -1 … 1 into n equal steps. With n = 6 the first square runs from -1 to
                    // -0.667.
                    const float a0 = -1.0f + 2.0f * float(i) / float(n), a1 = -1.0f + 2.0f * float(i + 1) / float(n);
                    const float b0 = -1.0f + 2.0f * float(j) / float(n), b1 = -1.0f + 2.0f * float(j + 1) / float(n);
                    // Squares do not share vertices, so the mesh has 24 · n² of them: 864 for n =
                    // 6. Indices are 16 bits wide, which limits n to 52.
                    const auto base = uint16_t(positions.size());
                    positions.push_back(corner(axis, side, a0, b0));
                    positions.push_back(corner(axis, side, a1, b0));
                    positions.push_back(corner(axis, side, a0, b1));
                    positions.push_back(corner(axis, side, a1, b1));
                    // Both sides of an axis use the same corner order, so their triangles face the
                    // same way: outward on the +1 side, inward on the -1 side. The casts therefore
                    // meet faces from the front and from the back, and must hit both.
                    faces.push_back({{base, uint16_t(base + 1), uint16_t(base + 2)}, {}});
                    faces.push_back({{uint16_t(base + 1), uint16_t(base + 3), uint16_t(base + 2)}, {}});
                }
    SetGeometry(mesh, positions, faces);
}

TEST(TriangleOctreeCast, NearestHitOnACubeFromOutsideAndInside) {
    for (const int n : {1, 6}) {  // 12 faces in the root alone; 432 split down three levels
        SCOPED_TRACE(n);
        Mesh cube;
        SetCube(cube, n);
        // The half size of 1.5 keeps the cube's walls clear of the root's upper bound, which is
        // open: a corner exactly on it would not count as inside.
        const TriangleOctree octree(cube.vertices, cube.faces, {0, 0, 0}, 1.5f);
        EXPECT_EQ(octree.root().hasChildren, n > 1);
        struct Case {
            Vector3 origin, direction;
            bool hits;
            Vector3 at;
        } const cases[] = {
            {{0.1f, 0.2f, -5}, {0, 0, 1}, true, {0.1f, 0.2f, -1}},  // nearest of the two sides
            {{0.1f, 0.2f, -5}, {0, 0, 3}, true, {0.1f, 0.2f, -1}},  // direction of any length
            {{0, 0, 0}, {1, 0, 0}, true, {1, 0, 0}},                // from inside: the far wall
            {{0.3f, -4, 0.3f}, {0, 1, 0}, true, {0.3f, -1, 0.3f}},
            {{0, 0, 5}, {0, 0, 1}, false, {}},                      // pointing away
            {{3, 0, -5}, {0, 0, 1}, false, {}},                     // passing beside
            {{3, 2, 0.2f}, {-1, -0.6f, 0}, true, {1, 0.8f, 0.2f}},  // slanted
        };
        // The slanted ray reaches x = 1 after two steps, at (3 − 2, 2 − 1.2, 0.2) = (1, 0.8, 0.2).
        // It crosses y = 1 earlier, but at x = 1.33, beside the cube. The ray from the centre hits
        // exactly on an edge shared by triangles and must not slip through between them.
        for (const Case& c : cases) {
            const std::optional<Vector3> hit = octree.RayCast(c.origin, c.direction);
            // This check is fatal and comes first, because the point may only be read if there was
            // a hit.
            ASSERT_EQ(hit.has_value(), c.hits) << c.origin.x << " " << c.origin.y << " " << c.origin.z;
            if (hit) {
                EXPECT_TRUE(Near(*hit, c.at));
            }
        }
    }
}

TEST(TriangleOctreeBuild, SplitRuleOverlapDepthAndFacesReachingPastTheirChildren) {
    // 65 small faces by the lowest corner, enough to split each level they stay in; one face
    // just past the middle in x, inside both x halves thanks to the overlap; one large face
    // with a single corner in the cube.
    std::vector<Vector3> positions;
    std::vector<MeshFace> faces;
    // Each face gets three vertices of its own, and the lambda returns the face's index, which is
    // what the octree nodes store.
    const auto add = [&](Vector3 a, Vector3 b, Vector3 c) {
        const auto base = uint16_t(positions.size());
        positions.insert(positions.end(), {a, b, c});
        faces.push_back({{base, uint16_t(base + 1), uint16_t(base + 2)}, {}});
        return uint32_t(faces.size() - 1);
    };
    for (int i = 0; i < 65; ++i) {
        // The faces start between x = -0.99 and -0.9836, so they stay in the lowest corner box at
        // each level examined below.
        const float x = -0.99f + 0.0001f * float(i);
        add({x, -0.99f, -0.99f}, {x + 0.001f, -0.99f, -0.99f}, {x, -0.98f, -0.99f});
    }
    // Its x values, 0.005 and 0.006, lie above the middle at 0 but below 0.01, where the lower
    // half ends.
    const uint32_t straddling = add({0.005f, -0.5f, -0.5f}, {0.006f, -0.5f, -0.5f}, {0.005f, -0.49f, -0.5f});
    // A child lists a face when one of its corners lies in the child's box. Here only the corner
    // (-0.9, -0.9, 0.5) does, in the low x, low y, high z child, although the face covers much
    // more.
    const uint32_t large = add({-0.9f, -0.9f, 0.5f}, {2.7f, -0.9f, 0.5f}, {-0.9f, 2.7f, 0.5f});
    const uint32_t outside = add({1, 0, 0}, {2, 0, 0}, {1, 1, 0});  // x = 1 is the open end
    Mesh mesh;
    SetGeometry(mesh, positions, faces);

    const TriangleOctree octree(mesh.vertices, mesh.faces, {0, 0, 0}, 1.0f);
    const TriangleOctree::Node& root = octree.root();
    // The root lists all 65 + 3 faces, including the one without a corner inside the cube.
    EXPECT_EQ(root.faces.size(), 68u);
    ASSERT_TRUE(root.hasChildren);
    const auto has = [](const TriangleOctree::Node& node, uint32_t f) {
        return std::find(node.faces.begin(), node.faces.end(), f) != node.faces.end();
    };
    // Lower halves end 0.01 past the middle, upper halves start at it.
    EXPECT_EQ(root.children[0]->boxMin, (Vector3{-1, -1, -1}));
    EXPECT_EQ(root.children[0]->boxMax, (Vector3{0.01f, 0.01f, 0.01f}));
    EXPECT_EQ(root.children[7]->boxMin, (Vector3{0, 0, 0}));
    EXPECT_EQ(root.children[7]->boxMax, (Vector3{1, 1, 1}));
    // These are the 65 small faces plus the straddling one. In a child's number bit 0 selects the
    // upper half in x and bit 2 the upper half in z, so child 1 is the straddling face's other
    // home and child 4 holds the large one.
    EXPECT_EQ(root.children[0]->faces.size(), 66u);
    EXPECT_TRUE(has(*root.children[0], straddling));
    EXPECT_TRUE(has(*root.children[1], straddling));
    EXPECT_TRUE(has(*root.children[4], large));
    for (const auto& child : root.children) EXPECT_FALSE(has(*child, outside));
    EXPECT_EQ(root.children[1]->faces.size(), 1u);
    EXPECT_FALSE(root.children[1]->hasChildren);

    // The corner faces split again at depths 2 and 1; depth 0 stays whole however full.
    const TriangleOctree::Node* node = root.children[0].get();
    // Follows child 0 down. Levels 1 and 2 must be split, level 3 must not, although it still
    // holds at least the 65 small faces.
    for (int level = 1; level <= 3; ++level) {
        SCOPED_TRACE(level);
        EXPECT_EQ(node->hasChildren, level < 3);
        EXPECT_GE(node->faces.size(), 65u);
        // The node at level 3 has no children, so the loop must stop before it follows a child
        // pointer.
        if (!node->hasChildren) break;
        node = node->children[0].get();
    }

    // Neither a face that reaches into children not listing it nor one the children dropped is
    // missed by the ray.
    EXPECT_TRUE(Near(octree.RayCast({0.5f, 0.5f, -5}, {0, 0, 1}).value_or(Vector3{}), {0.5f, 0.5f, 0.5f}));
    // The ray at x = 1.5 runs entirely outside the root box. It meets the dropped face at z = 0
    // and the large one at z = 0.5 (1.5 + 0.2 = 1.7 is still under 1.8), and the nearer hit must
    // win.
    EXPECT_TRUE(Near(octree.RayCast({1.5f, 0.2f, -5}, {0, 0, 1}).value_or(Vector3{}), {1.5f, 0.2f, 0}));
}

using MirrorTest = gfx::test::DeviceTest;

TEST_F(MirrorTest, SetupBuildsTheQuadBoundsAndTexture) {
    Scene scene(device.get());
    Mirror mirror(device.get());
    // Set beforehand so that the check below proves that Setup switches the shadow off.
    mirror.castsShadow = true;
    // The first two arguments are half extents, the next two the texture size in pixels. The quad
    // therefore spans 6 by 8 units.
    ASSERT_TRUE(mirror.Setup(3.0f, 4.0f, 32, 16, &scene));
    EXPECT_EQ(mirror.scene, &scene);
    EXPECT_EQ(mirror.halfWidth, 3.0f);
    EXPECT_EQ(mirror.halfHeight, 4.0f);
    EXPECT_EQ(mirror.textureWidth, 32u);
    EXPECT_EQ(mirror.textureHeight, 16u);
    EXPECT_EQ(mirror.vertexCount, 4u);
    EXPECT_EQ(mirror.faceCount, 2u);
    ASSERT_EQ(mirror.vertices.size(), 4u);
    // The reflection's picture is square over the taller side: the narrower side takes the
    // middle three quarters of it.
    const float u0 = 0.5f - 0.499f * 0.75f, u1 = 0.5f + 0.499f * 0.75f;
    const MeshVertex expected[4] = {
        {{-3, 4, 0}, {0, 0, -1}, u0, 0.001f},
        {{3, 4, 0}, {0, 0, -1}, u1, 0.001f},
        {{-3, -4, 0}, {0, 0, -1}, u0, 0.999f},
        {{3, -4, 0}, {0, 0, -1}, u1, 0.999f},
    };
    for (size_t v = 0; v < 4; ++v) {
        EXPECT_EQ(mirror.vertices[v].position, expected[v].position) << v;
        EXPECT_EQ(mirror.vertices[v].normal, expected[v].normal) << v;
        EXPECT_EQ(mirror.vertices[v].u, expected[v].u) << v;
        EXPECT_EQ(mirror.vertices[v].v, expected[v].v) << v;
    }
    ASSERT_EQ(mirror.faces.size(), 2u);
    // The two triangles share the diagonal from vertex 1 to vertex 2 and together cover the quad.
    EXPECT_EQ((std::vector<uint16_t>(mirror.faces[0].indices, mirror.faces[0].indices + 3)),
              (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_EQ((std::vector<uint16_t>(mirror.faces[1].indices, mirror.faces[1].indices + 3)),
              (std::vector<uint16_t>{1, 2, 3}));
    EXPECT_EQ(mirror.boundCenter, (Vector3{}));
    // The radius reaches the corners exactly: √(3² + 4²) = 5. Here it has no added margin, unlike
    // the computed radius of a skinned mesh.
    EXPECT_EQ(mirror.boundRadius, 5.0f);
    EXPECT_FALSE(mirror.castsShadow);

    ASSERT_NE(mirror.mirrorTexture, nullptr);
    EXPECT_EQ(mirror.mirrorTexture->usage(), gfx::D3DUSAGE_RENDERTARGET);
    EXPECT_EQ(mirror.mirrorTexture->GetLevelCount(), 1u);
    gfx::D3DSURFACE_DESC desc{};
    ASSERT_EQ(mirror.mirrorTexture->GetLevelDesc(0, &desc), gfx::D3D_OK);
    EXPECT_EQ(desc.Width, 32u);
    EXPECT_EQ(desc.Height, 16u);
    // A mirror that has been set up goes through the same buffer creation as an ordinary mesh.
    EXPECT_TRUE(mirror.CreateBuffers());
    EXPECT_TRUE(scene.lastError.empty());
}

TEST_F(MirrorTest, TextureFailureSetsTheMessage) {
    struct Case {
        const char* name;
        bool withDevice;
        uint32_t width;
    } const cases[] = {{"no device", false, 32}, {"larger than the device takes", true, 9000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The scene itself has no device in either case. It is there to receive the message, and
        // the texture depends on the device given to the mirror.
        Scene scene(nullptr);
        Mirror mirror(c.withDevice ? device.get() : nullptr);
        // Setup reports failure through its return value and through the scene's message. The quad
        // is filled before the texture is tried, which is why four vertices remain although the
        // call failed.
        EXPECT_FALSE(mirror.Setup(1.0f, 1.0f, c.width, 16, &scene));
        EXPECT_EQ(scene.lastError, "Unable to create mirror texture.");
        EXPECT_EQ(mirror.mirrorTexture, nullptr);
        EXPECT_EQ(mirror.vertexCount, 4u) << "the quad is built all the same";
    }
}

}  // namespace
}  // namespace ombrel
