#pragma once
// The drawable geometry of a scene: one vertex buffer shared by material groups, each with its
// own index buffer. Skinned meshes follow their bones and morphed meshes their morph track;
// both rebuild their vertices on the processor whenever the scene time changes.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "gfx/resources.h"
#include "math/vector.h"
#include "scene/scene_object.h"
#include "scene/track.h"

namespace ombrel {

class Material;
class Scene;
struct TriangleOctree;

// Position, normal, one texture coordinate: the vertex buffer's layout as well.
struct MeshVertex {
    Vector3 position{};
    Vector3 normal{};
    float u = 0.0f;
    float v = 0.0f;
};
static_assert(sizeof(MeshVertex) == 32);

struct MeshFace {
    uint16_t indices[3] = {};
    Vector3 normal{};  // filled when the vertices are rebuilt
};

// One bone's pull on a vertex: the vertex position in that bone's space, and its weight.
struct BoneInfluence {
    uint32_t boneNumber = 0;
    SceneObject* bone = nullptr;  // resolved after loading; not owned
    float weight = 0.0f;
    Vector3 offset{};
};

// A variable-length list per vertex, stored as one array: vertex v owns
// items[offsets[v] .. offsets[v + 1]). Empty (no offsets) when the mesh has no such lists.
template <typename T>
struct PerVertexLists {
    std::vector<uint32_t> offsets;
    std::vector<T> items;

    bool empty() const { return offsets.empty(); }
    size_t size() const { return offsets.empty() ? 0 : offsets.size() - 1; }
    std::span<const T> operator[](size_t v) const { return {items.data() + offsets[v], items.data() + offsets[v + 1]}; }
    std::span<T> operator[](size_t v) { return {items.data() + offsets[v], items.data() + offsets[v + 1]}; }
};

// The triangles of one material (or, for a shadow group, of none).
struct MeshGroup {
    uint32_t materialId = 0;
    Material* material = nullptr;  // resolved after loading; not owned
    uint32_t triangleCount = 0;
    // Three per triangle. Freed once the index buffer holds them.
    std::vector<uint16_t> indices;
    gfx::Ref<gfx::IndexBuffer> indexBuffer;

    // A write-only managed 16-bit buffer of the triangles, filled in one lock; the CPU copy is
    // freed after. False, with no buffer and the copy kept, when the device refuses.
    bool CreateIndexBuffer(gfx::Device* device);
    // The triangles' indices, from the CPU copy or read back from the buffer.
    std::vector<uint16_t> ReadIndices() const;
};

// The edge of a mesh's reflection cube map, in pixels.
inline constexpr uint32_t kEnvCubeEdge = 256;

class Mesh : public RenderableObject {
public:
    explicit Mesh(gfx::Device* meshDevice = nullptr);
    ~Mesh() override;

    // The object update, then (when visible) skinning or morphing at a new time.
    bool Update(float time) override;
    // Draws once per pass (see drawnAtTime), nothing while invisible. Surface passes draw
    // every group with each pass of its material; shadow-volume passes draw the groups and the
    // crack-closing group through the extrusion program, lit by device light
    // `shadowLightIndex`; the blur-amount pass writes each pixel's distance from focus.
    bool Render(const RenderPass& pass) override;
    // With a cube-reflecting material and visible: the six faces of envCubeTexture, seen from
    // the mesh's position in the camera's rotated frame, with the mesh itself left out.
    size_t ReflectionViews(const Camera& camera, std::span<SceneView, kMaxReflectionViews> views) override;
    // An invisible mesh shows nowhere.
    bool MayShowIn(const SceneView& view) const override { return visibility > 0.0f && RenderableObject::MayShowIn(view); }
    // Once after loading: bakes the first material's texture transform into the vertices,
    // builds the vertex and index buffers, the triangle octree, the cube map when envMapped
    // and the two special-pass shaders. On false the scene's lastError says why.
    virtual bool CreateBuffers();

    bool hidden = false;
    bool skinned = false;
    bool morphed = false;
    bool singleBoneSkin = false;
    bool envMapped = false;
    uint32_t meshFlags = 0;
    uint32_t vertexCount = 0;
    uint32_t faceCount = 0;
    std::vector<MeshVertex> vertices;  // mirrors the vertex buffer after every rebuild
    std::vector<MeshFace> faces;       // the groups' triangles one group after the other
    std::vector<MeshGroup> groups;
    std::unique_ptr<MeshGroup> shadowGroup;  // crack-closing triangles; null when none
    PerVertexLists<uint32_t> vertexFaces;    // face numbers per vertex; empty when not in the file
    std::vector<uint32_t> vertexSource;      // each vertex's source vertex number
    PerVertexLists<BoneInfluence> vertexSkin;
    std::vector<uint32_t> boneIds;
    std::vector<SceneObject*> bones;  // resolved after loading; not owned
    std::unique_ptr<MorphTrack> morphTrack;
    std::unique_ptr<TriangleOctree> triangleOctree;
    gfx::Ref<gfx::VertexBuffer> vertexBuffer;
    gfx::Ref<gfx::CubeTexture> envCubeTexture;
    Scene* scene = nullptr;  // set after loading
    uint32_t shadowShader = 0;
    uint32_t depthShader = 0;

protected:
    // The blur-amount program with the pass's focus, on a device in the pass's state.
    void SetUpBlurAmount(const RenderPass& pass);

private:
    // drawBox from the vertices as they are, grown by the farthest a shell of its materials
    // pushes a vertex along its normal.
    void UpdateDrawBox();
    void DrawGroup(const MeshGroup& group);
    void DrawSurface(const RenderPass& pass);
    void DrawShadowVolume(const RenderPass& pass);
    void DrawBlurAmount(const RenderPass& pass);
};

}  // namespace ombrel
