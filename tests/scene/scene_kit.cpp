/*
 * Builds scenes in memory as ZCB records and hands them to the writer. The shape generators make
 * positions, normals, texture coordinates and triangles around the local origin, and AddMesh turns
 * these into a mesh record with bounds and face lists. The other adders fill in a record directly.
 * Everything gathers in `records_`, and Write joins it with the public `main` as it stands at that
 * moment. Materials have to be added before the meshes that use them, because a mesh takes the
 * material's id. FilmShapedScene puts the whole kit to work on one large scene.
 */
#include "scene/scene_kit.h"

#include <cmath>
#include <string>
#include <utility>

namespace ombrel::test {

namespace {

using Triangle = std::array<uint16_t, 3>;

// Front faces are the ones whose corners run so that (p1 − p0) × (p2 − p0) points outwards.
Triangle Outward(const std::vector<Vector3>& p, Triangle t, const Vector3& outward) {
    // For the +x face of a unit box the edges (0, 2, 0) and (0, 0, 2) give n = (4, 0, 0), which
    // agrees with `outward`, so the order stays. The -x face gives the same n against (-1, 0, 0),
    // a dot product of -4, so two corners are swapped.
    const Vector3 n = Cross(p[t[1]] - p[t[0]], p[t[2]] - p[t[0]]);
    if (Dot(n, outward) < 0.0f) std::swap(t[1], t[2]);
    return t;
}

}  // namespace

// These are only starting values: `main` is read when Write is called, so a caller may change it
// until then, as FilmShapedScene does with `lastFrame`.
SceneKit::SceneKit() {
    main.lastFrame = 100;
    main.frameRate = 25;
}

// The id comes from the caller, normally from NextId(), since this is static and has no counter.
// Only the position of the transform is set; rotation and scale keep the record's defaults.
zcb::ObjectRecord SceneKit::Object(const std::string& name, int32_t id, const Vector3& position,
                                   const std::string& properties) {
    zcb::ObjectRecord o;
    o.name = name;
    o.id = id;
    o.transform.position = position;
    o.userProperties = properties;
    return o;
}

// Needs at least one position, and one normal and one uv for each. Corners and counts are 16-bit,
// so a mesh may have at most 65535 vertices and as many triangles.
zcb::MeshRecord& SceneKit::AddMesh(const std::string& name, const Vector3& position,
                                   const std::vector<Vector3>& positions, const std::vector<Vector3>& normals,
                                   const std::vector<std::array<float, 2>>& uvs, std::vector<Triangle> triangles,
                                   uint32_t materialId, bool castsShadow) {
    zcb::MeshRecord m;
    m.object = Object(name, NextId(), position);
    m.castsShadow = castsShadow ? 1 : 0;
    m.flags = zcb::kMeshRequired | zcb::kMeshHasTexcoords | zcb::kMeshTwoFloatTexcoords | zcb::kMeshHasNormals |
              zcb::kMeshHasVertexFaces | zcb::kMeshHasBounds;
    Vector3 low = positions[0], high = positions[0];
    for (const Vector3& p : positions) {
        low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
    // The centre is the middle of the axis-aligned box and the radius reaches the farthest vertex
    // from it. A box with half sizes (4, 5, 4) gets centre (0, 0, 0) and radius √57, about 7.55,
    // in local units without the object's position.
    m.boundCenter = (low + high) * 0.5f;
    for (const Vector3& p : positions) m.boundRadius = std::max(m.boundRadius, Length(p - m.boundCenter));
    m.faceCount = uint16_t(triangles.size());
    m.vertexCount = uint16_t(positions.size());
    m.positions = positions;
    m.normals = normals;
    m.vertexFaces.resize(positions.size());
    for (uint16_t v = 0; v < positions.size(); ++v) {
        // Every vertex is its own source and has its own texture coordinate, so both tables are
        // the identity. SkinToBone relies on this when it takes the number of positions as the
        // source vertex count.
        m.vertexSource.push_back(v);
        m.texcoordNumbers.push_back(v);
        m.texcoords.push_back({uvs[v][0], uvs[v][1], 0.0f});
    }
    // The reverse of the triangle list: for each vertex, the indices of the triangles that touch
    // it. This has to run before `triangles` is moved away below.
    for (uint32_t f = 0; f < triangles.size(); ++f)
        for (uint16_t v : triangles[f]) m.vertexFaces[v].push_back(f);
    // One group holds all the triangles. Values in a braced list are evaluated from left to right,
    // so the size is read before the vector is moved from.
    m.groups.push_back({materialId, uint32_t(triangles.size()), std::move(triangles)});
    // The name alone decides where the mesh goes: "SkyBox" has a list of its own, apart from the
    // ordinary meshes.
    if (name == "SkyBox") {
        records_.skyBox.push_back(std::move(m));
        return records_.skyBox.back();
    }
    records_.meshes.push_back(std::move(m));
    return records_.meshes.back();
}

// Each face gets its own four corners, 24 vertices and 12 triangles in all, so that neighbouring
// faces can share a position yet keep separate normals and texture coordinates.
zcb::MeshRecord& SceneKit::Box(const std::string& name, const Vector3& position, const Vector3& half,
                               uint32_t materialId, bool castsShadow) {
    std::vector<Vector3> p, n;
    std::vector<std::array<float, 2>> uv;
    std::vector<Triangle> t;
    const Vector3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int axis = 0; axis < 3; ++axis)
        for (float side : {-1.0f, 1.0f}) {
            const Vector3 normal = axes[axis] * side;
            // The two axes after the normal's, wrapping round, span the face: for y (axis 1) they
            // are z and x.
            const Vector3 u = axes[(axis + 1) % 3], v = axes[(axis + 2) % 3];
            const auto base = uint16_t(p.size());
            for (int corner = 0; corner < 4; ++corner) {
                // Bit 0 of the corner picks the side along u and bit 1 the side along v. Corner 2
                // has su = -1 and sv = 1, hence the uv (0, 1).
                const float su = corner & 1 ? 1.0f : -1.0f, sv = corner & 2 ? 1.0f : -1.0f;
                const Vector3 local = normal + u * su + v * sv;
                p.push_back({local.x * half.x, local.y * half.y, local.z * half.z});
                n.push_back(normal);
                uv.push_back({(su + 1) * 0.5f, (sv + 1) * 0.5f});
            }
            t.push_back(Outward(p, {base, uint16_t(base + 1), uint16_t(base + 2)}, normal));
            t.push_back(Outward(p, {uint16_t(base + 1), uint16_t(base + 3), uint16_t(base + 2)}, normal));
        }
    return AddMesh(name, position, p, n, uv, std::move(t), materialId, castsShadow);
}

// `rings` and `segments` must be at least 1, as both are divisors. Each ring has segments + 1
// vertices: the last repeats the first's place with u = 1 instead of 0, so the texture does not
// run backwards across the seam.
zcb::MeshRecord& SceneKit::Sphere(const std::string& name, const Vector3& position, float radius,
                                  uint32_t materialId, int rings, int segments, bool castsShadow) {
    std::vector<Vector3> p, n;
    std::vector<std::array<float, 2>> uv;
    std::vector<Triangle> t;
    const float pi = 3.14159265f;
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s <= segments; ++s) {
            // theta goes from +y down to -y and phi goes round the y axis. With 16 rings, r = 8 is
            // the equator, where s = 0 gives the direction (1, 0, 0).
            const float theta = pi * float(r) / float(rings), phi = 2 * pi * float(s) / float(segments);
            const Vector3 d{std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
            p.push_back(d * radius);
            n.push_back(d);
            uv.push_back({float(s) / float(segments), float(r) / float(rings)});
        }
    // Vertices lie ring after ring, so with 24 segments at(1, 0) is 25.
    const auto at = [segments](int r, int s) { return uint16_t(r * (segments + 1) + s); };
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            const Triangle a{at(r, s), at(r + 1, s), at(r + 1, s + 1)}, b{at(r, s), at(r + 1, s + 1), at(r, s + 1)};
            for (const Triangle& tri : {a, b}) {
                // The sphere is centred on the local origin, so a triangle's centroid also serves
                // as its outward direction.
                const Vector3 centre = (p[tri[0]] + p[tri[1]] + p[tri[2]]) * (1.0f / 3.0f);
                // Pole triangles collapse to a line; they draw nothing and are left out.
                if (LengthSq(Cross(p[tri[1]] - p[tri[0]], p[tri[2]] - p[tri[0]])) == 0.0f) continue;
                t.push_back(Outward(p, tri, centre));
            }
        }
    return AddMesh(name, position, p, n, uv, std::move(t), materialId, castsShadow);
}

zcb::MeshRecord& SceneKit::Ground(const std::string& name, const Vector3& position, float halfSize,
                                  uint32_t materialId, int cells) {
    std::vector<Vector3> p, n;
    std::vector<std::array<float, 2>> uv;
    std::vector<Triangle> t;
    for (int z = 0; z <= cells; ++z)
        for (int x = 0; x <= cells; ++x) {
            const float fx = float(x) / float(cells), fz = float(z) / float(cells);
            // Maps 0..1 to -halfSize..halfSize: with 40 cells and a half size of 400, x = 10 gives
            // fx = 0.25 and lands at -200.
            p.push_back({(fx * 2 - 1) * halfSize, 0.0f, (fz * 2 - 1) * halfSize});
            n.push_back({0, 1, 0});
            uv.push_back({fx, fz});
        }
    const auto at = [cells](int z, int x) { return uint16_t(z * (cells + 1) + x); };
    for (int z = 0; z < cells; ++z)
        for (int x = 0; x < cells; ++x) {
            t.push_back(Outward(p, {at(z, x), at(z + 1, x), at(z + 1, x + 1)}, {0, 1, 0}));
            t.push_back(Outward(p, {at(z, x), at(z + 1, x + 1), at(z, x + 1)}, {0, 1, 0}));
        }
    return AddMesh(name, position, p, n, uv, std::move(t), materialId, false);
}

// Box adds the mesh under the special name, and the record is then changed in place through the
// returned reference.
zcb::MeshRecord& SceneKit::SkyBox(float halfSize, uint32_t materialId) {
    zcb::MeshRecord& box = Box("SkyBox", {}, {halfSize, halfSize, halfSize}, materialId);
    // Seen from inside: every face turned round.
    for (auto& triangle : box.groups[0].triangles) std::swap(triangle[1], triangle[2]);
    // The normals turn with the winding so that the two still agree. The vertex face lists stay
    // valid, because swapping corners does not change which vertices a triangle uses.
    for (Vector3& normal : box.normals) normal = -normal;
    return box;
}

zcb::MeshRecord& SceneKit::Dummy(const std::string& name, const Vector3& position) {
    zcb::MeshRecord m;
    m.object = Object(name, NextId(), position);
    m.dummy = 1;
    records_.meshes.push_back(std::move(m));
    return records_.meshes.back();
}

// Here `targetId` holds the skeleton's number, the same value SkinToBone writes into the mesh that
// is to follow the bone.
zcb::MeshRecord& SceneKit::Bone(const std::string& name, uint32_t skeleton, uint32_t number, const Vector3& position) {
    zcb::MeshRecord m;
    m.object = Object(name, NextId(), position);
    m.hidden = 1;
    m.targetId = skeleton;
    m.boneIndex = number;
    records_.meshes.push_back(std::move(m));
    return records_.meshes.back();
}

// Call this once the positions are final, since they are copied into the influences. A second call
// replaces the earlier binding instead of adding to it.
void SceneKit::SkinToBone(zcb::MeshRecord& mesh, uint32_t skeleton, uint32_t number) {
    mesh.skinned = 1;
    mesh.targetId = skeleton;
    mesh.flags |= zcb::kMeshSingleBoneSkin;
    mesh.sourceVertexCount = uint32_t(mesh.positions.size());
    mesh.skin.clear();
    for (const Vector3& p : mesh.positions) mesh.skin.push_back({{number, 1.0f, p}});
    mesh.boneIds = {number};
}

// Materials count their ids separately from objects, so a material and an object may both have id
// 1.
zcb::MaterialRecord& SceneKit::FlatMaterial(const std::string& name, const Vector3& color) {
    zcb::MaterialRecord m;
    m.name = name;
    m.id = nextMaterialId_++;
    m.ambient[0] = color.x, m.ambient[1] = color.y, m.ambient[2] = color.z;
    records_.materials.push_back(m);
    return records_.materials.back();
}

zcb::MaterialRecord& SceneKit::LitMaterial(const std::string& name, const Vector3& color, const Vector3& ambient) {
    zcb::MaterialRecord m;
    m.name = name;
    m.id = nextMaterialId_++;
    m.diffuse[0] = color.x, m.diffuse[1] = color.y, m.diffuse[2] = color.z;
    m.ambient[0] = ambient.x, m.ambient[1] = ambient.y, m.ambient[2] = ambient.z;
    records_.materials.push_back(m);
    return records_.materials.back();
}

// The pixels are stored as given, so `rgba` has to match `width` and `height` already.
zcb::TextureRecord& SceneKit::RawTexture(const std::string& name, uint32_t width, uint32_t height,
                                         const std::vector<uint8_t>& rgba) {
    zcb::TextureRecord t;
    t.name = name;
    t.id = nextTextureId_++;
    t.storage = zcb::kRawPixelTexture;
    t.width = width;
    t.height = height;
    t.alphaFlag = 1;
    t.pixels = rgba;
    records_.textures.push_back(t);
    return records_.textures.back();
}

// Uses two object ids, the target's first because the camera refers to it: in a fresh kit the
// dummy gets 1 and the camera 2. The dummy also joins the mesh list.
zcb::CameraRecord& SceneKit::Camera(const std::string& name, const Vector3& position, const Vector3& target,
                                    float fieldOfViewDegrees, const std::string& properties) {
    const int32_t targetId = Dummy(name + ".Target", target).object.id;
    zcb::CameraRecord c;
    c.object = Object(name, NextId(), position, properties);
    c.object.targetId = targetId;
    c.fieldOfViewDegrees = fieldOfViewDegrees;
    c.nearPlane = 1.0f;
    c.farPlane = 1000.0f;
    c.nearEnvRange = 100.0f;
    c.farEnvRange = 1000.0f;
    records_.cameras.push_back(c);
    return records_.cameras.back();
}

zcb::LightRecord& SceneKit::PointLight(const std::string& name, const Vector3& position, const Vector3& color,
                                       bool shadowing, float range, const std::string& properties) {
    zcb::LightRecord l;
    l.object = Object(name, NextId(), position, properties);
    l.color[0] = color.x, l.color[1] = color.y, l.color[2] = color.z;
    l.multiplier = 1.0f;
    l.rangeGiven = 1;
    // Only the last of the ranges is filled in from `range`; the others keep their defaults.
    l.ranges[3] = range;
    l.shadowing = shadowing ? 1 : 0;
    records_.lights.push_back(l);
    return records_.lights.back();
}

zcb::ShapeRecord& SceneKit::Mirror(const std::string& name, const Vector3& position, float halfWidth,
                                   float halfHeight, const Quaternion& rotation) {
    zcb::ShapeRecord s;
    s.object = Object(name, NextId(), position, "Mirror");
    s.object.transform.rotation = rotation;
    // The half sizes go into the first point's components 0 and 2; component 1 is left alone.
    s.points[0][0] = halfWidth;
    s.points[0][2] = halfHeight;
    records_.shapes.push_back(s);
    return records_.shapes.back();
}

// The settings travel as property text, one key per line with the script last, and the material is
// given by name, not by id.
zcb::HelperRecord& SceneKit::Particles(const std::string& name, const Vector3& position, const std::string& material,
                                       int capacity, int startFrame, int endFrame, const std::string& script) {
    zcb::HelperRecord h;
    h.object = Object(name, NextId(), position,
                      "ParticleSystem\r\nMaterial=" + material + "\r\nCapacity=" + std::to_string(capacity) +
                          "\r\nStartFrm=" + std::to_string(startFrame) + "\r\nEndFrm=" + std::to_string(endFrame) +
                          "\r\n" + script);
    records_.helpers.push_back(h);
    return records_.helpers.back();
}

// Stored just as given; no id is handed out here.
zcb::ControllerRecord& SceneKit::Controller(zcb::ControllerRecord record) {
    records_.controllers.push_back(std::move(record));
    return records_.controllers.back();
}

ZcbWriter SceneKit::Write() const { return records_.Write(main); }

// The count is added to `triangles`, so the caller has to start it at zero.
SceneKit FilmShapedScene(int& triangles) {
    SceneKit kit;
    kit.main.lastFrame = 1000;
    kit.main.ambientColor[0] = kit.main.ambientColor[1] = kit.main.ambientColor[2] = 0.15f;
    const uint32_t ground = kit.LitMaterial("Ground", {0.4f, 0.5f, 0.3f}, {1, 1, 1}).id;
    const uint32_t stone = kit.LitMaterial("Stone", {0.6f, 0.55f, 0.5f}, {1, 1, 1}).id;
    const uint32_t paint = kit.LitMaterial("Paint", {0.7f, 0.2f, 0.1f}, {1, 1, 1}).id;
    zcb::MaterialRecord& chrome = kit.LitMaterial("Chrome", {0.3f, 0.3f, 0.3f}, {1, 1, 1});
    chrome.reflection = 0.3f;
    // The id is copied before the next material is added, so nothing depends on the reference once
    // the list has grown.
    const uint32_t chromeId = chrome.id;
    kit.FlatMaterial("Flare", {1, 1, 1});
    kit.FlatMaterial("Spark", {1, 0.8f, 0.4f}).blendMode = 1;

    const auto count = [&](const zcb::MeshRecord& m) { triangles += int(m.groups[0].triangles.size()); };
    count(kit.Ground("Ground", {0, 0, 0}, 400.0f, ground, 40));
    // Rows of five, 60 apart, with the integer division i / 5 choosing the row: caster 7 stands at
    // (0, 20, 0).
    for (int i = 0; i < 20; ++i)  // shadow casters
        count(kit.Sphere("Caster" + std::to_string(i), {float(i % 5) * 60 - 120, 20, float(i / 5) * 60 - 60}, 12.0f,
                         stone, 16, 24, true));
    // A centre at y = 5 with a half height of 5 rests the boxes on the ground plane. Box 23 is in
    // column 3 of row 2, at x = -60 and z = 180.
    for (int i = 0; i < 100; ++i)  // fences, crates, posts
        count(kit.Box("Box" + std::to_string(i), {float(i % 10) * 40 - 180, 5, float(i / 10) * 40 + 100},
                      {4, 5, 4}, paint));
    for (int i = 0; i < 28; ++i)  // the dense set pieces
        count(kit.Sphere("Piece" + std::to_string(i), {float(i % 7) * 50 - 150, 30, float(i / 7) * 50 - 300}, 15.0f,
                         paint, 40, 48));
    count(kit.Sphere("Churn", {0, 25, -120}, 15.0f, chromeId, 24, 32));
    // The quaternion is a quarter turn about x, which takes the mirror's local -z to +y, so it
    // lies flat and faces up.
    kit.Mirror("Pond", {0, 1, 40}, 60.0f, 40.0f, {0.7071068f, 0, 0, 0.7071068f});

    kit.PointLight("Sun", {-300, 400, -200}, {0.8f, 0.7f, 0.6f}, true, 5000.0f);
    kit.PointLight("Lamp", {50, 80, 0}, {0.6f, 0.5f, 0.3f}, true, 5000.0f, "Flare");
    kit.PointLight("Fill", {200, 300, 300}, {0.2f, 0.2f, 0.3f}, false, 5000.0f);
    kit.PointLight("Window", {-80, 40, 60}, {0.3f, 0.25f, 0.1f}, false, 5000.0f, "Flare");
    for (int i = 0; i < 4; ++i)
        kit.Particles("Sparks" + std::to_string(i), {float(i) * 60 - 90, 40, 0}, "Spark", 2000, 0, 1000,
                      "public shader(x, y, z, t)\n{\n    pColor(1000, 700, 300, 800)\n    pSize(600)\n"
                      "    pVelocityD(PDSphere, 0, 0, 0, 20000)\n"
                      "    pSource(200000000, PDSphere, x, y, z, 8000)\n    pMove()\n}\n");
    zcb::CameraRecord& camera = kit.Camera("Camera", {0, 120, -380}, {0, 20, 0});
    camera.depthOfField = 1;
    // Replaces the 100 and 1000 that Camera sets. The target, about 393 units from the eye, falls
    // between the new values.
    camera.nearEnvRange = 300.0f;
    camera.farEnvRange = 900.0f;
    return kit;
}

}  // namespace ombrel::test
