/*
 * Collects a film scene as plain records in memory and hands them all to the writer at the end.
 * Each add call fills one record, appends it to its list and returns either its id or a reference
 * the caller can adjust further. Ids tie the records together, which sets the order of calls:
 * textures before the materials that use them, materials before meshes, parents before children,
 * and objects before their tracks. Animation is baked: a track calls its function at evenly spaced
 * frames and stores only the resulting floats.
 */
#include "builder.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace ombrel::film {

namespace {

zcb::ObjectRecord Object(const std::string& name, int32_t id, const TransformSample& transform, int32_t parentId = 0,
                         const std::string& properties = "") {
    zcb::ObjectRecord o;
    o.name = name;
    o.id = id;
    o.parentId = parentId;
    o.transform = transform;
    o.userProperties = properties;
    return o;
}

void Set3(float (&to)[3], const Vector3& v) { to[0] = v.x, to[1] = v.y, to[2] = v.z; }

}  // namespace

// Gives the number of samples every track with this spacing holds; spacing must not be zero. The
// first estimate covers the whole scene, then shrinks until the scene length divided by the count,
// rounded up, is no longer below the spacing. With a last frame of 95, spacing 10 starts at 11
// samples, but 95 / 11 rounds up to 9, so it settles on 10 and ends at frame 90. Spacing 2 keeps
// its 49 samples and ends at frame 96.
uint32_t SampleCount(uint32_t spacing) {
    // The division rounds up so that a partial last step still gets a sample, and the extra one is
    // for frame 0.
    uint32_t n = (kLastFrame + spacing - 1) / spacing + 1;
    while (n > 1 && uint32_t(std::ceil(float(kLastFrame) / float(n))) < spacing) --n;
    return n;
}

SceneBuilder::SceneBuilder() {
    main.firstFrame = 0;
    main.lastFrame = kLastFrame;
    main.frameRate = kFrameRate;
    main.comment = "Ombrel: a farm at dusk";
}

uint32_t SceneBuilder::AddTexture(const std::string& name, const Image& image) {
    zcb::TextureRecord t;
    t.name = name;
    t.id = nextTextureId_++;
    t.storage = zcb::kRawPixelTexture;
    t.width = image.width;
    t.height = image.height;
    t.alphaFlag = image.alpha ? 1 : 0;
    t.pixels = image.bytes;
    records_.textures.push_back(std::move(t));
    return records_.textures.back().id;
}

uint32_t SceneBuilder::AddMaterial(const std::string& name, const SurfaceLook& s) {
    zcb::MaterialRecord m;
    m.name = name;
    // The id is the material's position in the list counted from 1, so materials must not be
    // removed or reordered once added. It also leaves 0 free for MaterialId to mean "not found".
    m.id = uint32_t(records_.materials.size()) + 1;
    m.diffuseTextureId = s.texture;
    m.sphereTextureId = s.sphereTexture;
    m.detailTextureId = s.detail;
    // The record stores the complement: a reflectivity of 0.25 is written as 0.75.
    m.reflection = 1.0f - s.reflectivity;
    Set3(m.diffuse, s.diffuse);
    // A negative ambient x means no ambient colour was chosen, and the diffuse colour is used
    // instead.
    Set3(m.ambient, s.ambient.x < 0 ? s.diffuse : s.ambient);
    Set3(m.specular, s.specular);
    m.blendMode = uint32_t(s.blendMode);
    m.gloss = s.gloss;
    m.specularLevel = s.specularLevel;
    m.selfIllumination = s.selfIllumination;
    m.alpha = s.alpha;
    // The count is stored in hundredths, with a little added so that float rounding cannot drop it
    // below its step: 12 shells become 0.1201, which still gives 12 when multiplied by 100 and
    // truncated.
    m.shells = float(s.shells) / 100.0f + 0.0001f;
    // No shells must be exactly zero, not the 0.0001 that the line above leaves.
    if (s.shells == 0) m.shells = 0.0f;
    m.shellLength = s.shellLength / 100.0f;
    records_.materials.push_back(std::move(m));
    return records_.materials.back().id;
}

uint32_t SceneBuilder::MaterialId(const std::string& name) const {
    for (const auto& m : records_.materials)
        if (m.name == name) return m.id;
    return 0;
}

// Searches only the mesh list, which also holds dummies and bones; the sky box, cameras, lights
// and helpers are not found. With duplicate names the first one added wins, and 0 means no match.
int32_t SceneBuilder::FindObjectId(const std::string& name) const {
    for (const auto& m : records_.meshes)
        if (m.object.name == name) return m.object.id;
    return 0;
}

// Merges the parts into one vertex and face list, with one material group per part in the order
// given. Every vertex needs a uv, since uvs are read by vertex index. Use the returned reference
// before adding another mesh, as growth of the list may move the records.
zcb::MeshRecord& SceneBuilder::AddMesh(const std::string& name, const std::vector<Part>& parts, bool castsShadow,
                                       const TransformSample& transform, int32_t parentId) {
    zcb::MeshRecord m;
    m.object = Object(name, NextId(), transform, parentId);
    m.castsShadow = castsShadow ? 1 : 0;
    m.flags = zcb::kMeshRequired | zcb::kMeshHasTexcoords | zcb::kMeshTwoFloatTexcoords | zcb::kMeshHasNormals |
              zcb::kMeshHasVertexFaces | zcb::kMeshHasBounds;
    Shape all;
    std::vector<std::pair<uint32_t, size_t>> groupSizes;
    for (const Part& part : parts) {
        Append(all, part.shape);
        groupSizes.push_back({part.material, part.shape.triangles.size()});
    }
    // Counts and triangle corners are narrowed to 16 bits below, so a larger mesh would wrap round
    // silently. The check comes before the mesh is added to the list.
    if (all.positions.size() > 65535 || all.triangles.size() > 65535)
        throw std::runtime_error("mesh " + name + " has more than 65535 vertices or faces");
    // Starting from the first vertex rather than the origin keeps the box tight around meshes that
    // lie far from the origin.
    Vector3 low = all.positions.empty() ? Vector3{} : all.positions[0], high = low;
    for (const Vector3& p : all.positions) {
        low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
    m.boundCenter = (low + high) * 0.5f;
    // The radius reaches the farthest vertex from the box's centre, so it can be smaller than half
    // the box's diagonal.
    for (const Vector3& p : all.positions) m.boundRadius = std::max(m.boundRadius, Length(p - m.boundCenter));
    m.faceCount = uint16_t(all.triangles.size());
    m.vertexCount = uint16_t(all.positions.size());
    m.positions = all.positions;
    m.normals = all.normals;
    m.vertexFaces.resize(all.positions.size());
    for (size_t v = 0; v < all.positions.size(); ++v) {
        // Vertices are already unique per position, normal and uv, so both index tables simply map
        // each vertex to itself.
        m.vertexSource.push_back(uint32_t(v));
        m.texcoordNumbers.push_back(uint32_t(v));
        // The loader's texture bake turns v round (v = 1 − v' with the identity transform).
        m.texcoords.push_back({all.uvs[v].x, 1.0f - all.uvs[v].y, 0.0f});
    }
    // Runs on across the groups without restarting, because the merged triangles lie in part order
    // and vertexFaces needs face numbers that count over the whole mesh.
    size_t face = 0;
    for (const auto& [material, count] : groupSizes) {
        zcb::MeshGroupRecord group;
        group.materialId = material;
        group.triangleCount = uint32_t(count);
        for (size_t i = 0; i < count; ++i, ++face) {
            const Triangle& t = all.triangles[face];
            group.triangles.push_back({uint16_t(t[0]), uint16_t(t[1]), uint16_t(t[2])});
            for (uint32_t v : t) m.vertexFaces[v].push_back(uint32_t(face));
        }
        m.groups.push_back(std::move(group));
    }
    records_.meshes.push_back(std::move(m));
    return records_.meshes.back();
}

// Borrows AddMesh for the geometry, then moves the finished record out of the mesh list, so the
// sky box is kept apart from ordinary meshes.
zcb::MeshRecord& SceneBuilder::AddSkyBox(const Shape& shape, uint32_t material) {
    AddMesh("SkyBox", {{shape, material}}, false);
    records_.skyBox.push_back(std::move(records_.meshes.back()));
    records_.meshes.pop_back();
    return records_.skyBox.back();
}

zcb::MeshRecord& SceneBuilder::AddDummy(const std::string& name, const TransformSample& transform, int32_t parentId) {
    zcb::MeshRecord m;
    m.object = Object(name, NextId(), transform, parentId);
    m.dummy = 1;
    records_.meshes.push_back(std::move(m));
    return records_.meshes.back();
}

// The bone is a hidden mesh record without geometry. Its skeleton's object id goes into targetId,
// and the caller chooses the bone number; nothing here checks that numbers are distinct.
zcb::MeshRecord& SceneBuilder::AddBone(const std::string& name, int32_t skeleton, uint32_t number, int32_t parentId,
                                       const Vector3& position) {
    zcb::MeshRecord m;
    TransformSample t;
    t.position = position;
    m.object = Object(name, NextId(), t, parentId);
    m.hidden = 1;
    m.targetId = uint32_t(skeleton);
    m.boneIndex = number;
    records_.meshes.push_back(std::move(m));
    return records_.meshes.back();
}

// The camera gets a default transform, so the caller has to place it through the returned record
// or animate it with a TransformTrack on its id.
zcb::CameraRecord& SceneBuilder::AddCamera(const std::string& name, float fovDegrees, const std::string& properties,
                                           int32_t targetId) {
    zcb::CameraRecord c;
    c.object = Object(name, NextId(), {}, 0, properties);
    c.object.targetId = targetId;
    c.fieldOfViewDegrees = fovDegrees;
    c.nearPlane = 2.0f;
    c.farPlane = 20000.0f;
    c.nearEnvRange = 400.0f;
    c.farEnvRange = 4000.0f;
    records_.cameras.push_back(std::move(c));
    return records_.cameras.back();
}

zcb::LightRecord& SceneBuilder::AddLight(const std::string& name, const Vector3& position, const Vector3& color,
                                         float multiplier, bool shadowing, float range, bool flare) {
    zcb::LightRecord l;
    TransformSample t;
    t.position = position;
    l.object = Object(name, NextId(), t, 0, flare ? "Flare" : "");
    Set3(l.color, color);
    l.multiplier = multiplier;
    l.rangeGiven = 1;
    l.ranges[3] = range;
    l.shadowing = shadowing ? 1 : 0;
    records_.lights.push_back(std::move(l));
    return records_.lights.back();
}

// Only one corner is stored, as half extents along the shape's own x and z; the transform places
// and turns it.
zcb::ShapeRecord& SceneBuilder::AddMirror(const std::string& name, const TransformSample& transform, float halfWidth,
                                          float halfHeight) {
    zcb::ShapeRecord s;
    s.object = Object(name, NextId(), transform, 0, "Mirror");
    s.points[0][0] = halfWidth;
    s.points[0][2] = halfHeight;
    records_.shapes.push_back(std::move(s));
    return records_.shapes.back();
}

// The whole system is described by text in the object's user properties: a fixed header, then the
// script. The material is referred to by name, not id, and is not looked up here. Start and end
// times become whole frames, with fractions cut off.
zcb::HelperRecord& SceneBuilder::AddParticles(const std::string& name, const Vector3& position,
                                              const std::string& material, int capacity, float startSeconds,
                                              float endSeconds, const std::string& script) {
    zcb::HelperRecord h;
    TransformSample t;
    t.position = position;
    // The script's lines end in CR LF like the lines before it.
    std::string body;
    // The script must use bare LF line ends; one that already had CR LF would come out as CR CR
    // LF.
    for (char c : script) {
        if (c == '\n') body += '\r';
        body += c;
    }
    h.object = Object(name, NextId(), t, 0,
                      "ParticleSystem\r\nMaterial=" + material + "\r\nCapacity=" + std::to_string(capacity) +
                          "\r\nStartFrm=" + std::to_string(int(Frames(startSeconds))) +
                          "\r\nEndFrm=" + std::to_string(int(Frames(endSeconds))) + "\r\n" + body);
    records_.helpers.push_back(std::move(h));
    return records_.helpers.back();
}

namespace {

// A sampled controller over the whole scene: `append` adds each sample's values at its frame.
zcb::ControllerRecord SampledController(uint32_t kind, int32_t objectId, uint32_t spacing,
                                        const std::function<void(float, std::vector<float>&)>& append) {
    zcb::ControllerRecord c;
    c.objectId = objectId;
    c.kind = kind;
    c.spacing = spacing;
    const uint32_t n = SampleCount(spacing);
    // The last frame asked for can lie short of the scene's end or past it (see SampleCount), so
    // the callback must cope with frames beyond kLastFrame.
    for (uint32_t k = 0; k < n; ++k) append(float(k * spacing), c.values);
    return c;
}

}  // namespace

void SceneBuilder::TransformTrack(int32_t objectId, uint32_t spacing, const std::function<TransformSample(float)>& at) {
    records_.controllers.push_back(
        SampledController(zcb::kTransformController, objectId, spacing, [&](float frame, std::vector<float>& values) {
            const TransformSample s = at(frame);
            // Ten floats per sample: position, rotation as x, y, z, w, then scale. The order is
            // part of the stored layout.
            values.insert(values.end(), {s.position.x, s.position.y, s.position.z, s.rotation.x, s.rotation.y,
                                         s.rotation.z, s.rotation.w, s.scale.x, s.scale.y, s.scale.z});
        }));
}

void SceneBuilder::FloatTrack(const std::string& field, int32_t objectId, uint32_t spacing,
                              const std::function<float(float)>& at) {
    zcb::ControllerRecord c = SampledController(zcb::kScalarController, objectId, spacing,
                                                [&](float frame, std::vector<float>& values) { values.push_back(at(frame)); });
    // A scalar track needs the name of the value it drives, as the object id alone does not say
    // which one.
    c.field = field;
    records_.controllers.push_back(std::move(c));
}

void SceneBuilder::ColorTrack(int32_t objectId, uint32_t spacing, const std::function<Vector3(float)>& at) {
    records_.controllers.push_back(
        SampledController(zcb::kColorController, objectId, spacing, [&](float frame, std::vector<float>& values) {
            const Vector3 v = at(frame);
            values.insert(values.end(), {v.x, v.y, v.z});
        }));
}

void SceneBuilder::MorphTrack(int32_t meshId, uint32_t positionCount, uint32_t spacing,
                              const std::function<std::vector<Vector3>(float)>& at) {
    zcb::ControllerRecord c =
        SampledController(zcb::kMorphController, meshId, spacing, [&](float frame, std::vector<float>& values) {
            const std::vector<Vector3> row = at(frame);
            // Each row must hold at least positionCount points, since shorter ones would be read
            // past their end; extra points are ignored. Four positions give 12 floats per sample.
            for (uint32_t i = 0; i < positionCount; ++i) values.insert(values.end(), {row[i].x, row[i].y, row[i].z});
        });
    c.positionCount = positionCount;
    records_.controllers.push_back(std::move(c));
}

ZcbWriter SceneBuilder::Write() const { return records_.Write(main); }

std::vector<std::string> SceneBuilder::CameraNames() const {
    std::vector<std::string> names;
    for (const auto& c : records_.cameras) names.push_back(c.object.name);
    return names;
}

// Sums MeshTriangles, so the total includes the sky box and agrees with the per-mesh list.
size_t SceneBuilder::TriangleCount() const {
    size_t n = 0;
    for (const auto& [name, count] : MeshTriangles()) n += count;
    return n;
}

std::vector<std::pair<std::string, size_t>> SceneBuilder::MeshTriangles() const {
    std::vector<std::pair<std::string, size_t>> out;
    for (const auto* list : {&records_.meshes, &records_.skyBox})
        for (const zcb::MeshRecord& m : *list) {
            size_t n = 0;
            for (const auto& g : m.groups) n += g.triangles.size();
            // Dummies and bones have no groups, so they count zero and are left out.
            if (n) out.push_back({m.object.name, n});
        }
    return out;
}

}  // namespace ombrel::film
