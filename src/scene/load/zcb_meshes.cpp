// The MESH chunk: static and skinned meshes, the bones of the skeletons (hidden meshes that
// become dummies), plain dummies and the sky box. A record's mesh body is a long run of fields,
// many of them present only under a flag and many of them read over; what the mesh keeps is
// checked against the counts that size it before anything refers through it, so a damaged
// file is refused instead of leaving indices that point outside the mesh.
//
// A record is refused, with groups, faces and vertices counted from 0, when
//   its groups' header counts do not add up to its face count:
//     "Mesh NAME: its groups hold 5 triangles, its face count says 6"
//   a group's own count differs from its header's:
//     "Mesh NAME: group 2 holds 5 triangles, its header says 6"
//   a triangle names a vertex the mesh lacks:   "Mesh NAME: face 3 refers to vertex 9 of 8"
//   a vertex names a missing position:          "Mesh NAME: vertex 7 refers to position 40 of 12"
//   a skinned vertex names a missing source:    "Mesh NAME: vertex 7 refers to source vertex 40 of 12"
//   a vertex names a missing texture coordinate: "Mesh NAME: vertex 7 refers to texture coordinate 4 of 3"
//   a vertex's face list names a missing face:  "Mesh NAME: vertex 7 refers to face 30 of 20"
//   a source vertex follows too many bones:     "Mesh NAME: source vertex 4 follows 300 bones, more than 256"
// Counts that claim more than the rest of the file holds are overruns like any cut file.

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "scene/load/mesh_record.h"
#include "scene/load/shadow_volume.h"
#include "scene/load/zcb_scene.h"
#include "scene/load/zcb_writer.h"

namespace ombrel {

namespace {

using namespace zcb;

// Far beyond any skin the authoring tool makes; it bounds the copies every vertex takes.
constexpr uint32_t kMaxInfluencesPerVertex = 256;

// The fields a dummy takes over from the object it replaces. The transform stays behind:
// localMatrix already holds it.
void CopyPlacement(const SceneObject& from, SceneObject& to) {
    to.lastUpdateTime = from.lastUpdateTime;
    to.localMatrix = from.localMatrix;
    to.device = from.device;
    to.name = from.name;
    to.userProperties = from.userProperties;
    to.id = from.id;
    to.parentId = from.parentId;
    // For a hidden mesh these two hold what ReadHead took from the mesh body, so the copy has to
    // come after the body is read.
    to.targetId = from.targetId;
    to.boneIndex = from.boneIndex;
    for (size_t i = 0; i < 7; ++i) to.pivot[i] = from.pivot[i];
    to.boundCenter = from.boundCenter;
    to.boundRadius = from.boundRadius;
    to.parent = from.parent;
}

// True when `bytes` more are left. Otherwise the cursor is made to fail as any read past the
// end would, so parse reports it; a count from the file never sizes an allocation before the
// file is known to hold what it counts.
bool Holds(ZcbReader& r, uint64_t bytes) {
    if (bytes <= r.remaining()) return true;
    // The result of the skip is ignored: it is there to put the cursor into its failed state, and
    // the caller learns of the failure from the false below.
    r.Skip(std::numeric_limits<size_t>::max());
    return false;
}

// The 64-bit size is narrowed only after Holds has found that many bytes left, so a huge product
// is never cut down to a small skip.
bool SkipBytes(ZcbReader& r, uint64_t bytes) { return Holds(r, bytes) && r.Skip(size_t(bytes)); }

bool ReadVector3(ZcbReader& r, Vector3& v) { return r.F32(v.x) && r.F32(v.y) && r.F32(v.z); }

// Reads one mesh body in file order and keeps what the mesh needs. The counts from ReadHead size
// the blocks that later steps read or skip, so one object serves one record. The problem text is
// filled only through Refuse; a failed read leaves it as it was, and the caller tells the two
// cases apart by that.
class MeshBodyReader {
public:
    MeshBodyReader(ZcbReader& reader, Mesh& mesh, std::string& problem) : r_(reader), mesh_(mesh), problem_(problem) {}

    // The steps run in the order of the blocks in the file, and the first failure ends the chain.
    // The order also carries data: ReadVertices checks the faces that ReadGroups stored, and the
    // steps after it use the vertex count it sets.
    bool Read() {
        return ReadHead() && (!mesh_.skinned || ReadSkin()) && SkipSourceBlocks() && ReadBounds() && ReadGroups() &&
               ReadVertices() && ReadTexcoords() && ReadNormalsAndColors() && ReadVertexFaces() && SkipTrailingLists();
    }

private:
    // Gives a meaningful answer only after ReadHead has read the flags, which come last among its
    // fields.
    bool Has(uint32_t flag) const { return (mesh_.meshFlags & flag) != 0; }

    // Returns false in each case, so a step can record its reason and stop with a single return.
    bool Refuse(const std::string& why) {
        problem_ = "Mesh " + mesh_.name + ": " + why;
        return false;
    }

    // A marker other than 1, or flags without kMeshRequired, ends the read without a problem text,
    // so the caller falls back to its general message. The mesh's hidden field must already be
    // set, because it decides which fields are present here.
    bool ReadHead() {
        uint8_t marker = 0, skinned = 0, shadow = 0;
        if (!r_.U8(marker) || !r_.U8(skinned) || !r_.U8(shadow)) return false;
        if (marker != 1) return false;
        mesh_.skinned = skinned == 1;
        mesh_.castsShadow = shadow == 1;
        // The target is stored once even when a mesh is both skinned and hidden. Either property
        // also overrides the shadow byte read above.
        if (mesh_.skinned || mesh_.hidden) {
            if (!r_.I32(mesh_.targetId)) return false;
            mesh_.castsShadow = true;
        }
        if (mesh_.hidden && !r_.I32(mesh_.boneIndex)) return false;
        if (!r_.U32(sourceFaces_) || !r_.U32(sourceVertices_) || !r_.U32(sourceTexcoords_) || !r_.U32(sourceColors_) ||
            !r_.U32(mesh_.meshFlags) || !r_.Skip(1))
            return false;
        return Has(kMeshRequired);
    }

    // Fills sourceSkin_ with one list per source vertex. List i runs from offsets[i] up to
    // offsets[i + 1], which is why there is one more offset than there are vertices. CopySkin
    // later hands these lists out to the final vertices.
    bool ReadSkin() {
        const uint64_t v = sourceVertices_;
        mesh_.singleBoneSkin = Has(kMeshSingleBoneSkin);
        PerVertexLists<BoneInfluence>& skin = sourceSkin_;
        if (mesh_.singleBoneSkin) {
            // Each vertex takes 12 bytes of offset and 4 of bone number. The product is formed in
            // 64 bits, so a large count cannot wrap to a small one.
            if (!Holds(r_, v * 16)) return false;
            skin.offsets.resize(v + 1);
            skin.items.resize(v);
            // With one influence per vertex the list starts are simply 0, 1, 2 and so on; three
            // vertices give 0, 1, 2, 3.
            for (size_t i = 0; i <= v; ++i) skin.offsets[i] = uint32_t(i);
            // The file holds all the offsets first and all the bone numbers after them, so the
            // items are walked twice. No weight is stored in this form, and the single bone gets
            // the full weight.
            for (BoneInfluence& b : skin.items) {
                b.weight = 1.0f;
                if (!ReadVector3(r_, b.offset)) return false;
            }
            for (BoneInfluence& b : skin.items)
                if (!r_.U32(b.boneNumber)) return false;
        } else {
            if (!Holds(r_, v * 4)) return false;
            skin.offsets.resize(v + 1);
            // Running sum of the counts, used as the start of each list. Counts of 2, 0 and 3 give
            // the offsets 0, 2, 2, 5, where the equal pair marks a vertex without influences.
            uint64_t total = 0;
            for (uint64_t i = 0; i < v; ++i) {
                uint32_t count = 0;
                if (!r_.U32(count)) return false;
                skin.offsets[i] = uint32_t(total);
                total += count;
                // Each influence takes 20 bytes further on.
                if (!Holds(r_, total * 20)) return false;
                // Every vertex copies its source vertex's list, so a long list repeated over
                // many vertices would ask for far more memory than the file holds.
                if (count > kMaxInfluencesPerVertex)
                    return Refuse("source vertex " + std::to_string(i) + " follows " + std::to_string(count) +
                                  " bones, more than " + std::to_string(kMaxInfluencesPerVertex));
            }
            skin.offsets[v] = uint32_t(total);
            skin.items.resize(total);
            // Bone numbers, weights and offsets are three separate runs over all influences, 4 + 4
            // + 12 bytes for each. The bone numbers come first here, unlike in the single-bone
            // form.
            for (BoneInfluence& b : skin.items)
                if (!r_.U32(b.boneNumber)) return false;
            for (BoneInfluence& b : skin.items)
                if (!r_.F32(b.weight)) return false;
            for (BoneInfluence& b : skin.items)
                if (!ReadVector3(r_, b.offset)) return false;
            // Scales each vertex's weights so that they add up to 1: weights 1 and 3 have the sum
            // 4 and become 0.25 and 0.75. An empty list also sums to zero and is passed over.
            for (size_t i = 0; i < v; ++i) {
                float sum = 0.0f;
                for (const BoneInfluence& b : skin[i]) sum += b.weight;
                // All-zero weights would turn into NaN; they stay zero instead.
                if (sum == 0.0f) continue;
                const float scale = 1.0f / sum;
                for (BoneInfluence& b : skin[i]) b.weight *= scale;
            }
        }
        uint32_t boneCount = 0;
        // Each entry takes 8 bytes, of which the first 4 are the id and the rest is read over.
        if (!r_.U32(boneCount) || !Holds(r_, uint64_t(boneCount) * 8)) return false;
        mesh_.boneIds.resize(boneCount);
        for (uint32_t& id : mesh_.boneIds)
            if (!r_.U32(id) || !r_.Skip(4)) return false;
        return true;
    }

    // Keeps nothing, but each size must match the file exactly, or ReadBounds would start in the
    // middle of a block.
    bool SkipSourceBlocks() {
        const uint64_t f = sourceFaces_;
        const uint64_t indexBytes = Has(kMeshShortIndices) ? 2 : 4;
        const uint64_t texcoordFloats = Has(kMeshTwoFloatTexcoords) ? 2 : 3;
        // Skinned meshes have no such block, since ReadSkin has already consumed their per-vertex
        // data at this place.
        if (!mesh_.skinned && !SkipBytes(r_, uint64_t(sourceVertices_) * 12)) return false;
        if (Has(kMeshHasTexcoords) && !SkipBytes(r_, uint64_t(sourceTexcoords_) * texcoordFloats * 4)) return false;
        if (Has(kMeshHasColors) && !SkipBytes(r_, uint64_t(sourceColors_) * 12)) return false;
        // Three indices per face: 10 faces take 60 bytes with short indices and 120 with long
        // ones.
        const uint64_t faceList = f * 3 * indexBytes;
        if (Has(0x1) && !SkipBytes(r_, faceList)) return false;
        // The list is present only when both flags are set; the first one alone adds no bytes.
        if (Has(0x2) && Has(kMeshHasTexcoords) && !SkipBytes(r_, faceList)) return false;
        if (Has(0x4) && Has(kMeshHasColors) && !SkipBytes(r_, faceList)) return false;
        if (!SkipBytes(r_, f * 8)) return false;
        if (Has(kMeshFaceMarks) && !SkipBytes(r_, f)) return false;
        if (Has(kMeshHasAdjacency)) {
            uint32_t a = 0, b = 0;
            // One count is widened before the addition, so the sum of two large counts does not
            // wrap around 32 bits.
            if (!r_.U32(a) || !r_.U32(b) || !SkipBytes(r_, (uint64_t(a) + b) * 12)) return false;
        }
        return true;
    }

    // Sets both bounds in either case, so without the flag no earlier value survives.
    bool ReadBounds() {
        if (Has(kMeshHasBounds)) {
            if (!ReadVector3(r_, mesh_.boundCenter) || !r_.F32(mesh_.boundRadius)) return false;
            // A skinned mesh gets half as much room again, so a stored radius of 2 becomes 3.
            if (mesh_.skinned) mesh_.boundRadius *= 1.5f;
        } else {
            mesh_.boundCenter = {};
            mesh_.boundRadius = 0.0f;
        }
        // This block has its own flag and can follow even when no bounds are stored.
        return !Has(kMeshHasExtraBlock) || r_.Skip(88);
    }

    // The headers of all groups come first, then each group's own count with its triangles. Two
    // checks, on the sum of the headers and on each group against its header, together keep the
    // running face number below inside mesh_.faces.
    bool ReadGroups() {
        uint16_t faceCount = 0, groupCount = 0;
        if (!r_.U16(faceCount) || !r_.U16(groupCount) || !Holds(r_, uint64_t(groupCount) * 20)) return false;
        mesh_.faceCount = faceCount;
        mesh_.groups.resize(groupCount);
        // Summed in 64 bits: two headers of 2147483648 triangles would add up to 0 in 32 bits and
        // agree with a face count of 0.
        uint64_t total = 0;
        for (MeshGroup& g : mesh_.groups) {
            if (!r_.U32(g.materialId) || !r_.Skip(4) || !r_.U32(g.triangleCount) || !r_.Skip(8)) return false;
            total += g.triangleCount;
        }
        if (total != faceCount)
            return Refuse("its groups hold " + std::to_string(total) + " triangles, its face count says " +
                          std::to_string(faceCount));
        mesh_.faces.resize(faceCount);
        // Runs on across the groups, so mesh_.faces lists them in group order: with groups of 2
        // and 3 triangles the second one fills faces 2 to 4.
        size_t face = 0;
        for (size_t gi = 0; gi < mesh_.groups.size(); ++gi) {
            MeshGroup& g = mesh_.groups[gi];
            uint16_t n = 0;
            if (!r_.U16(n)) return false;
            if (n != g.triangleCount)
                return Refuse("group " + std::to_string(gi) + " holds " + std::to_string(n) +
                              " triangles, its header says " + std::to_string(g.triangleCount));
            if (!Holds(r_, uint64_t(n) * 6)) return false;
            g.indices.resize(size_t(n) * 3);
            for (size_t i = 0; i < g.indices.size(); ++i)
                if (!r_.U16(g.indices[i])) return false;
            // Triangle t takes three indices from t * 3 on, so triangle 1 uses 3, 4 and 5. The
            // values can't be checked yet, as the vertex count comes later in the file.
            for (size_t t = 0; t < n; ++t, ++face)
                for (size_t k = 0; k < 3; ++k) mesh_.faces[face].indices[k] = g.indices[t * 3 + k];
        }
        return !Has(kMeshFaceWords) || SkipBytes(r_, uint64_t(faceCount) * 12);
    }

    // Reads the final vertices. Each one names an entry in the source data, and several may name
    // the same one, so two vertices with source 5 share its position or influences.
    bool ReadVertices() {
        uint16_t vertexCount = 0;
        if (!r_.Skip(2) || !r_.U16(vertexCount) || !r_.Skip(2)) return false;
        mesh_.vertexCount = vertexCount;
        // Checking the faces covers the groups' indices too, because ReadGroups filled the faces
        // from them. With a vertex count of 0 any face is refused.
        for (size_t f = 0; f < mesh_.faces.size(); ++f)
            for (uint16_t index : mesh_.faces[f].indices)
                if (index >= vertexCount)
                    return Refuse("face " + std::to_string(f) + " refers to vertex " + std::to_string(index) + " of " +
                                  std::to_string(vertexCount));
        if (!Holds(r_, uint64_t(vertexCount) * 4)) return false;
        mesh_.vertexSource.resize(vertexCount);
        for (uint32_t& source : mesh_.vertexSource)
            if (!r_.U32(source)) return false;
        // Starts each vertex from default values, which stay in place for whatever the flags leave
        // out and for the position of a skinned vertex.
        mesh_.vertices.assign(vertexCount, MeshVertex{});

        uint32_t positionCount = 0;
        if (!r_.U32(positionCount) || !Holds(r_, uint64_t(positionCount) * 12)) return false;
        // Skinned meshes read over the positions, so their sources are checked in CopySkin against
        // the source vertex count, not against this table.
        if (mesh_.skinned) return r_.Skip(size_t(positionCount) * 12) && CopySkin();
        std::vector<Vector3> table(positionCount);
        for (Vector3& p : table)
            if (!ReadVector3(r_, p)) return false;
        for (size_t i = 0; i < vertexCount; ++i) {
            const uint32_t source = mesh_.vertexSource[i];
            if (source >= positionCount)
                return Refuse("vertex " + std::to_string(i) + " refers to position " + std::to_string(source) + " of " +
                              std::to_string(positionCount));
            mesh_.vertices[i].position = table[source];
        }
        return true;
    }

    // Each vertex gets its own copy of its source vertex's influences.
    bool CopySkin() {
        // Works in two passes: the first checks the sources and lays out the offsets, the second
        // copies. With source lists of 2, 0 and 3 influences and the sources 2, 0, 2, the offsets
        // become 0, 3, 5, 8.
        PerVertexLists<BoneInfluence>& skin = mesh_.vertexSkin;
        skin.offsets.resize(size_t(mesh_.vertexCount) + 1);
        size_t total = 0;
        for (size_t i = 0; i < mesh_.vertexCount; ++i) {
            const uint32_t source = mesh_.vertexSource[i];
            if (source >= sourceVertices_)
                return Refuse("vertex " + std::to_string(i) + " refers to source vertex " + std::to_string(source) +
                              " of " + std::to_string(sourceVertices_));
            // The sum fits in 32 bits: the vertex count came from a 16-bit field and ReadSkin
            // capped each list at 256, which gives at most 65535 * 256 = 16776960.
            skin.offsets[i] = uint32_t(total);
            total += sourceSkin_[source].size();
        }
        skin.offsets[mesh_.vertexCount] = uint32_t(total);
        skin.items.reserve(total);
        for (uint32_t source : mesh_.vertexSource)
            for (const BoneInfluence& b : sourceSkin_[source]) skin.items.push_back(b);
        // The source lists are not needed once each vertex has its own copy.
        sourceSkin_ = {};
        return true;
    }

    // Resolves a number per vertex through a table, as ReadVertices does for positions. Vertices
    // must already be sized; without the flag their u and v keep the defaults.
    bool ReadTexcoords() {
        if (!Has(kMeshHasTexcoords)) return true;
        const size_t j = Has(kMeshTwoFloatTexcoords) ? 2 : 3;
        std::vector<uint32_t> numbers(mesh_.vertexCount);
        if (!Holds(r_, uint64_t(numbers.size()) * 4)) return false;
        for (uint32_t& n : numbers)
            if (!r_.U32(n)) return false;
        uint32_t texcoordCount = 0;
        if (!r_.U32(texcoordCount) || !Holds(r_, uint64_t(texcoordCount) * j * 4)) return false;
        std::vector<float> table(size_t(texcoordCount) * j);
        if (!r_.F32s(table.data(), table.size())) return false;
        for (size_t i = 0; i < numbers.size(); ++i) {
            if (numbers[i] >= texcoordCount)
                return Refuse("vertex " + std::to_string(i) + " refers to texture coordinate " +
                              std::to_string(numbers[i]) + " of " + std::to_string(texcoordCount));
            // The table is flat with j floats per entry, so number 4 with three floats starts at
            // 12 and takes 12 and 13. A third float is read but not kept.
            mesh_.vertices[i].u = table[numbers[i] * j];
            mesh_.vertices[i].v = table[numbers[i] * j + 1];
        }
        return true;
    }

    // The count stored before each block is read over and the mesh's vertex count is used in its
    // place. Normals are kept; colors are only passed.
    bool ReadNormalsAndColors() {
        if (Has(kMeshHasNormals)) {
            if (!r_.Skip(4)) return false;
            for (MeshVertex& v : mesh_.vertices)
                if (!ReadVector3(r_, v.normal)) return false;
        }
        return !Has(kMeshHasColors) || (r_.Skip(4) && SkipBytes(r_, uint64_t(mesh_.vertexCount) * 12));
    }

    // Needs the face count from ReadGroups to check the numbers. Without the flag the mesh's lists
    // stay as they were constructed.
    bool ReadVertexFaces() {
        if (!Has(kMeshHasVertexFaces)) return true;
        if (!r_.Skip(4)) return false;
        PerVertexLists<uint32_t>& lists = mesh_.vertexFaces;
        lists.offsets.assign(size_t(mesh_.vertexCount) + 1, 0);
        for (size_t i = 0; i < mesh_.vertexCount; ++i) {
            uint32_t count = 0;
            if (!r_.U32(count) || !Holds(r_, uint64_t(count) * 4)) return false;
            // The list starts where the items read so far end, so a vertex without faces gets the
            // same offset as the next one.
            lists.offsets[i] = uint32_t(lists.items.size());
            for (uint32_t k = 0; k < count; ++k) {
                uint32_t face = 0;
                if (!r_.U32(face)) return false;
                if (face >= mesh_.faceCount)
                    return Refuse("vertex " + std::to_string(i) + " refers to face " + std::to_string(face) + " of " +
                                  std::to_string(mesh_.faceCount));
                lists.items.push_back(face);
            }
        }
        lists.offsets[mesh_.vertexCount] = uint32_t(lists.items.size());
        return true;
    }

    // These lists are not kept, but the next record follows directly, so the cursor has to be
    // moved past them.
    bool SkipTrailingLists() {
        uint32_t quads = 0, triples = 0;
        return r_.U32(quads) && SkipBytes(r_, uint64_t(quads) * 16) && r_.U32(triples) &&
               SkipBytes(r_, uint64_t(triples) * 12);
    }

    ZcbReader& r_;
    Mesh& mesh_;
    std::string& problem_;
    uint32_t sourceFaces_ = 0;
    // Also the upper limit for the sources of a skinned mesh's vertices.
    uint32_t sourceVertices_ = 0;
    uint32_t sourceTexcoords_ = 0;
    uint32_t sourceColors_ = 0;
    // Indexed by source vertex; filled by ReadSkin and emptied by CopySkin, and unused for meshes
    // without a skin.
    PerVertexLists<BoneInfluence> sourceSkin_;
};

// Turns one record into a dummy, the sky box or a renderable mesh. The object is added to the
// scene only after its whole record was read, so a refused record adds nothing.
bool ReadMeshRecord(ZcbScene& scene, ZcbReader& r) {
    auto mesh = std::make_unique<Mesh>(scene.device);
    uint8_t hidden = 0, instance = 0, dummy = 0;
    if (!ZcbScene::ReadObjectRecord(r, *mesh) || !r.Skip(1) || !r.U8(hidden) || !r.U8(instance) || !r.U8(dummy))
        return false;
    if (instance == 1) {
        scene.SetError("Instances are not supported");
        return false;
    }
    // A plain dummy has a tail of fixed size in place of a mesh body. The mesh served only to
    // receive the object fields and is freed on return.
    if (dummy == 1) {
        if (!r.Skip(kDummyTailBytes)) return false;
        auto object = std::make_unique<DummyObject>(scene.device);
        CopyPlacement(*mesh, *object);
        scene.renderables.push_back(std::move(object));
        return true;
    }
    // Must be set before the body is read, since ReadHead uses it to decide which fields follow.
    mesh->hidden = hidden == 1;
    std::string problem;
    if (!MeshBodyReader(r, *mesh, problem).Read()) {
        // An empty problem means the body ended early, had a wrong marker or lacked the required
        // flags.
        scene.SetError(problem.empty() ? "Cannot load mesh " + mesh->name : problem);
        return false;
    }
    // The body of a hidden mesh is still read and checked in full, both to reach the next record
    // and to get its target, bone index and bounds; the geometry is then dropped.
    if (mesh->hidden) {
        auto object = std::make_unique<DummyObject>(scene.device);
        CopyPlacement(*mesh, *object);
        scene.renderables.push_back(std::move(object));
        return true;
    }
    // Comes after the hidden case, so no shadow is built for dummies, and before the moves below,
    // which leave the pointer empty.
    if (mesh->castsShadow) BuildShadowGroup(*mesh, scene.device);
    // The name must match exactly. The sky box is kept apart from the renderables, and a later
    // mesh of that name takes the place of an earlier one.
    if (mesh->name == "SkyBox")
        scene.skyBox = std::move(mesh);
    else
        scene.renderables.push_back(std::move(mesh));
    return true;
}

// Writes the layout that MeshBodyReader reads, with zeros for most blocks it skips. Counts are
// written as the record gives them, without a check against the lists, so a record can also
// describe a body the reader refuses. Any change to the layout has to be made in both places.
void WriteMeshBody(ZcbWriter& w, const MeshRecord& m) {
    const bool skinned = m.skinned == 1, hidden = m.hidden == 1;
    const auto has = [&m](uint32_t flag) { return (m.flags & flag) != 0; };
    w.U8(m.formatMarker).U8(m.skinned).U8(m.castsShadow);
    if (skinned || hidden) w.U32(m.targetId);
    if (hidden) w.U32(m.boneIndex);
    w.U32(m.sourceFaceCount).U32(m.sourceVertexCount).U32(m.sourceTexcoordCount).U32(m.sourceColorCount);
    w.U32(m.flags).U8(0);
    const size_t f = m.sourceFaceCount, indexBytes = has(kMeshShortIndices) ? 2 : 4;
    const size_t texcoordFloats = has(kMeshTwoFloatTexcoords) ? 2 : 3;
    const auto vector3 = [&w](const Vector3& v) { w.F32(v.x).F32(v.y).F32(v.z); };
    if (skinned) {
        // Writes one influence per vertex: an empty list gives a zero offset and bone 0, and
        // entries after the first are left out. The record needs one list per source vertex, or
        // the blocks after it shift.
        if (has(kMeshSingleBoneSkin)) {
            for (const auto& list : m.skin) vector3(list.empty() ? Vector3{} : list[0].offset);
            for (const auto& list : m.skin) w.U32(list.empty() ? 0 : list[0].bone);
        } else {
            for (const auto& list : m.skin) w.U32(uint32_t(list.size()));
            for (const auto& list : m.skin)
                for (const SkinInfluenceRecord& b : list) w.U32(b.bone);
            for (const auto& list : m.skin)
                for (const SkinInfluenceRecord& b : list) w.F32(b.weight);
            for (const auto& list : m.skin)
                for (const SkinInfluenceRecord& b : list) vector3(b.offset);
        }
        w.U32(uint32_t(m.boneIds.size()));
        for (uint32_t id : m.boneIds) w.U32(id).U32(0);
    } else {
        w.Zeros(size_t(m.sourceVertexCount) * 12);
    }
    if (has(kMeshHasTexcoords)) w.Zeros(size_t(m.sourceTexcoordCount) * texcoordFloats * 4);
    if (has(kMeshHasColors)) w.Zeros(size_t(m.sourceColorCount) * 12);
    if (has(0x1)) w.Zeros(f * 3 * indexBytes);
    if (has(0x2) && has(kMeshHasTexcoords)) w.Zeros(f * 3 * indexBytes);
    if (has(0x4) && has(kMeshHasColors)) w.Zeros(f * 3 * indexBytes);
    w.Zeros(f * 8);
    if (has(kMeshFaceMarks)) w.Zeros(f);
    if (has(kMeshHasAdjacency))
        w.U32(m.adjacencyCountA).U32(m.adjacencyCountB).Zeros((size_t(m.adjacencyCountA) + m.adjacencyCountB) * 12);
    if (has(kMeshHasBounds)) {
        vector3(m.boundCenter);
        w.F32(m.boundRadius);
    }
    if (has(kMeshHasExtraBlock)) w.Zeros(88);

    w.U16(m.faceCount).U16(uint16_t(m.groups.size()));
    // This count is the record's own field, while the one before the triangles below is their real
    // number; the reader compares the two.
    for (const MeshGroupRecord& g : m.groups) w.U32(g.materialId).U32(0).U32(g.triangleCount).U32(0).U32(0);
    for (const MeshGroupRecord& g : m.groups) {
        w.U16(uint16_t(g.triangles.size()));
        for (const auto& t : g.triangles) w.U16(t[0]).U16(t[1]).U16(t[2]);
    }
    if (has(kMeshFaceWords)) w.Zeros(size_t(m.faceCount) * 12);

    w.U16(0).U16(m.vertexCount).U16(0);
    for (uint32_t source : m.vertexSource) w.U32(source);
    // Written for skinned meshes as well, where the reader passes over them.
    w.U32(uint32_t(m.positions.size()));
    for (const Vector3& p : m.positions) vector3(p);
    if (has(kMeshHasTexcoords)) {
        for (uint32_t n : m.texcoordNumbers) w.U32(n);
        w.U32(uint32_t(m.texcoords.size()));
        for (const auto& t : m.texcoords)
            for (size_t k = 0; k < texcoordFloats; ++k) w.F32(t[k]);
    }
    if (has(kMeshHasNormals)) {
        // The reader ignores this count and takes one normal per vertex, so the list must have as
        // many entries as the vertex count says. The same holds for the colors and the face lists
        // below.
        w.U32(uint32_t(m.normals.size()));
        for (const Vector3& n : m.normals) vector3(n);
    }
    if (has(kMeshHasColors)) {
        w.U32(uint32_t(m.colors.size()));
        for (const Vector3& c : m.colors) vector3(c);
    }
    if (has(kMeshHasVertexFaces)) {
        w.U32(uint32_t(m.vertexFaces.size()));
        for (const auto& list : m.vertexFaces) {
            w.U32(uint32_t(list.size()));
            for (uint32_t face : list) w.U32(face);
        }
    }
    w.U32(m.trailingQuadCount).Zeros(size_t(m.trailingQuadCount) * 16);
    w.U32(m.trailingTripleCount).Zeros(size_t(m.trailingTripleCount) * 12);
}

}  // namespace

// The chunk holds no record count of its own, so the scene's counts must be set before this runs.
// Reading stops at the first record that fails; objects from earlier records stay in the scene.
bool ZcbScene::ReadMeshes(ZcbReader& r) {
    uint32_t version = 0;
    if (!r.U32(version)) return false;
    if (version != kMeshChunkVersion) {
        SetError("Invalid mesh chunk");
        return false;
    }
    // Widened before adding, so two large counts do not wrap to a small number of records.
    const uint64_t records = uint64_t(counts.meshesA) + counts.meshesB;
    for (uint64_t i = 0; i < records; ++i)
        if (!ReadMeshRecord(*this, r)) return false;
    return true;
}

// Writes no number of records; the reader takes it from the scene's counts, which have to agree
// with the size of this list.
ZcbWriter& ZcbWriter::Meshes(const std::vector<zcb::MeshRecord>& records, uint32_t version) {
    U32(zcb::kMeshTag).U32(version);
    for (const zcb::MeshRecord& m : records) {
        Object(m.object).U8(m.unusedByte).U8(m.hidden).U8(m.instance).U8(m.dummy);
        // The same test as in ReadMeshRecord: only the value 1 selects the short dummy tail, and
        // any other value is followed by a mesh body.
        if (m.dummy == 1)
            Zeros(zcb::kDummyTailBytes);
        else
            WriteMeshBody(*this, m);
    }
    return *this;
}

}  // namespace ombrel
