#pragma once
// The MESH chunk's records as the writer takes them. Every count the file carries is a field
// of its own, written as it stands, so a test can make a record whose counts disagree with its
// lists; the lists are written as they are. Blocks the reader skips are written as zeros of the
// length the counts and flags give them.

#include <array>
#include <cstdint>
#include <vector>

#include "math/vector.h"
#include "scene/load/zcb_format.h"

namespace ombrel::zcb {

// Mesh flag bits the reader acts on.
constexpr uint32_t kMeshHasTexcoords = 0x8;
constexpr uint32_t kMeshTwoFloatTexcoords = 0x10;  // J = 2, else 3
constexpr uint32_t kMeshHasColors = 0x20;
constexpr uint32_t kMeshSingleBoneSkin = 0x40;
constexpr uint32_t kMeshHasAdjacency = 0x80;
constexpr uint32_t kMeshHasBounds = 0x100;
constexpr uint32_t kMeshHasExtraBlock = 0x200;
constexpr uint32_t kMeshShortIndices = 0x800;  // source face lists of u16, else u32
constexpr uint32_t kMeshFaceMarks = 0x2000;
constexpr uint32_t kMeshRequired = 0x10000;
constexpr uint32_t kMeshFaceWords = 0x20000;
constexpr uint32_t kMeshHasNormals = 0x40000;
constexpr uint32_t kMeshHasVertexFaces = 0x80000;

constexpr uint32_t kMeshChunkVersion = 6;
// What a record with the dummy flag carries after its flags.
constexpr size_t kDummyTailBytes = 28;

struct MeshGroupRecord {
    uint32_t materialId = 0;
    uint32_t triangleCount = 0;  // the header's count
    // Written after their own u16 count, which well-formed files keep equal to triangleCount.
    std::vector<std::array<uint16_t, 3>> triangles;
};

struct SkinInfluenceRecord {
    uint32_t bone = 0;
    float weight = 1.0f;
    Vector3 offset{};
};

struct MeshRecord {
    ObjectRecord object;
    uint8_t unusedByte = 0;
    uint8_t hidden = 0;
    uint8_t instance = 0;
    uint8_t dummy = 0;  // 1: 28 zero bytes follow and nothing else

    // The mesh body, written when dummy is not 1.
    uint8_t formatMarker = 1;
    uint8_t skinned = 0;
    uint8_t castsShadow = 0;
    uint32_t targetId = 0;             // written when skinned or hidden
    uint32_t boneIndex = 0;            // written when hidden
    uint32_t sourceFaceCount = 0;      // F
    uint32_t sourceVertexCount = 0;    // V
    uint32_t sourceTexcoordCount = 0;  // T
    uint32_t sourceColorCount = 0;     // C
    uint32_t flags = kMeshRequired;

    // Skinned only: one list per source vertex. With kMeshSingleBoneSkin only the first
    // influence's offset and bone are written (zeros for an empty list); otherwise each list's
    // length, bones, weights and offsets.
    std::vector<std::vector<SkinInfluenceRecord>> skin;
    std::vector<uint32_t> boneIds;  // each written with a zero second word

    // kMeshHasAdjacency: the two counts of the skipped adjacency block.
    uint32_t adjacencyCountA = 0;
    uint32_t adjacencyCountB = 0;

    // kMeshHasBounds.
    Vector3 boundCenter{};
    float boundRadius = 0.0f;

    uint16_t faceCount = 0;
    std::vector<MeshGroupRecord> groups;

    uint16_t vertexCount = 0;
    std::vector<uint32_t> vertexSource;
    std::vector<Vector3> positions;  // P = size()

    // kMeshHasTexcoords: one number per vertex, then the table (Q = size(), J floats of each).
    std::vector<uint32_t> texcoordNumbers;
    std::vector<std::array<float, 3>> texcoords;

    std::vector<Vector3> normals;  // kMeshHasNormals, after a count word of their number
    std::vector<Vector3> colors;   // kMeshHasColors, after a count word of their number
    // kMeshHasVertexFaces: each vertex's face numbers, after a count word of their number.
    std::vector<std::vector<uint32_t>> vertexFaces;

    // The two skipped lists at the end: their lengths, written with zero items.
    uint32_t trailingQuadCount = 0;
    uint32_t trailingTripleCount = 0;
};

}  // namespace ombrel::zcb
