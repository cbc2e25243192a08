/*
 * Assembles a small scene from plain record structs and hands the records to a ZcbWriter, which
 * the caller receives filled. The helpers build single objects and meshes, and SampleScene(bool)
 * links them and emits them in order for the two public variants. Links are bare numbers: parent
 * ids, material and texture ids, the skeleton number 50 and bone numbers 0 and 1. Changing one
 * therefore means changing the records that refer to it, as well as the counts in the main record.
 */
#include "scene/sample_scene.h"

#include <array>
#include <string>

#include "scene/load/animation_records.h"
#include "scene/load/material_records.h"
#include "scene/load/mesh_record.h"
#include "scene/load/object_records.h"

namespace ombrel::test {

namespace {

using Triangle = std::array<uint16_t, 3>;

// No object in the scene has id 0, so the default parentId names no parent.
zcb::ObjectRecord Object(const std::string& name, int32_t id, int32_t parentId = 0, Vector3 position = {},
                         const std::string& properties = "") {
    zcb::ObjectRecord o;
    o.name = name;
    o.id = id;
    o.parentId = parentId;
    o.transform.position = position;
    o.userProperties = properties;
    return o;
}

// A mesh whose vertices are their own sources, one group, normals along -Z, texture
// coordinates from x and y, and the face lists a shadow caster needs.
zcb::MeshRecord StaticMesh(const zcb::ObjectRecord& object, const std::vector<Vector3>& positions,
                           const std::vector<Triangle>& triangles, uint32_t materialId, bool castsShadow) {
    // Triangle indices must be below positions.size(), because they index vertexFaces directly.
    // Keep positions at 65535 or fewer: the counts are narrowed to 16 bits and the 16-bit loop
    // counter would otherwise wrap before reaching the end.
    zcb::MeshRecord m;
    m.object = object;
    m.castsShadow = castsShadow ? 1 : 0;
    m.flags = zcb::kMeshRequired | zcb::kMeshHasTexcoords | zcb::kMeshTwoFloatTexcoords | zcb::kMeshHasNormals |
              zcb::kMeshHasVertexFaces | zcb::kMeshHasBounds;
    // Constants, not computed from positions. The corners of the box's unit square lie about 0.71
    // from this centre, inside the radius.
    m.boundCenter = {0.5f, 0.5f, 0.0f};
    m.boundRadius = 1.0f;
    m.faceCount = uint16_t(triangles.size());
    m.groups.push_back({materialId, uint32_t(triangles.size()), triangles});
    m.vertexCount = uint16_t(positions.size());
    m.positions = positions;
    m.vertexFaces.resize(positions.size());
    for (uint16_t v = 0; v < positions.size(); ++v) {
        m.vertexSource.push_back(v);
        m.texcoordNumbers.push_back(v);
        m.texcoords.push_back({positions[v].x, positions[v].y, 0.0f});
        m.normals.push_back({0.0f, 0.0f, -1.0f});
    }
    // Inverts the face list into the faces touching each vertex. For the box, vertices 0, 1 and 2
    // get face 0, while 3, 4 and 5 get face 1, so the split copies share no face with their
    // originals.
    for (uint32_t f = 0; f < triangles.size(); ++f)
        for (uint16_t v : triangles[f]) m.vertexFaces[v].push_back(f);
    return m;
}

// The Material line refers to the flare material by its name, so the two must be renamed together.
std::string ParticleText() {
    return "ParticleSystem\r\nMaterial=Flare\r\nCapacity=32\r\nStartFrm=0\r\nEndFrm=80\r\n"
           "public shader(x, y, z, t)\n{\n    pVertex(x, y, z)\n}\n";
}

ZcbWriter SampleScene(bool forDevice) {
    // The box: two triangles sharing the edge 1-2 through split copies 3 and 4, so its shadow
    // volume needs two crack-closing triangles.
    const std::vector<Vector3> boxPositions = {
        {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0},
    };
    // Object ids must stay unique across meshes, cameras, lights, shapes and helpers, since
    // parents and controllers find their object by id. Bone1 has Bone0 (id 2) as its parent.
    const std::vector<zcb::MeshRecord> meshes = {
        StaticMesh(Object("Box", 1, 0, {0, 0, 5}), boxPositions, {{0, 1, 2}, {3, 5, 4}}, 1, true),
        Bone("Bone0", 2, 0, 50, 0),
        Bone("Bone1", 3, 2, 50, 1),
        [] {
            zcb::MeshRecord dummy;
            dummy.object = Object("Pivot", 4, 0, {0, 2, 0});
            dummy.dummy = 1;
            return dummy;
        }(),
        SkinnedStrip(50),
        StaticMesh(Object("SkyBox", 6), {{-1, -1, 1}, {1, -1, 1}, {0, 1, 1}}, {{0, 1, 2}}, 1, false),
    };

    zcb::MainRecord main;
    main.firstFrame = 0;
    main.lastFrame = 100;
    main.frameRate = 25;
    main.ambientColor[0] = 0.1f, main.ambientColor[1] = 0.2f, main.ambientColor[2] = 0.3f;
    main.comment = "sample";
    // Taken from the list, so adding a mesh needs no edit here. The literal counts below must be
    // kept equal to the records passed to the writer.
    main.counts.meshesA = uint32_t(meshes.size());
    main.counts.cameras = 1;
    main.counts.lights = 1;
    main.counts.shapes = 1;
    main.counts.helpers = 1;
    main.counts.controllers = 6;
    main.counts.materials = 2;
    // Must follow the same condition as the Textures call at the end, or the count would announce
    // a record that is not written.
    main.counts.textures = forDevice ? 1 : 0;

    zcb::TextureRecord checker;
    checker.name = "checker";
    checker.id = 1;
    checker.storage = zcb::kRawPixelTexture;
    checker.width = 2;
    checker.height = 2;
    checker.alphaFlag = 1;
    // Two by two pixels at four bytes each take exactly 16 values.
    checker.pixels = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 255, 255, 255, 0};

    zcb::MaterialRecord ground;
    ground.name = "Ground";
    ground.id = 1;
    ground.diffuseTextureId = 1;
    ground.diffuse[0] = 0.8f, ground.diffuse[1] = 0.7f, ground.diffuse[2] = 0.6f;
    ground.specular[0] = ground.specular[1] = ground.specular[2] = 1.0f;
    ground.gloss = 0.25f;
    ground.specularLevel = 0.5f;
    ground.uvTiling[0] = 2.0f;
    zcb::MaterialRecord flare;
    flare.name = "Flare";
    flare.id = 2;
    flare.blendMode = 1;

    zcb::CameraRecord camera;
    camera.object = Object("Camera01", 20, 0, {0, 1, -10}, "Fog 80FF8000");
    camera.fieldOfViewDegrees = 60.0f;
    camera.nearPlane = 1.0f;
    camera.farPlane = 1000.0f;
    camera.nearEnvRange = 10.0f;
    camera.farEnvRange = 200.0f;
    camera.depthOfField = 1;

    zcb::LightRecord light;
    light.object = Object("Omni01", 30, 0, {0, 10, 0}, "Flare");
    light.color[0] = 1.0f, light.color[1] = 0.9f, light.color[2] = 0.8f;
    light.multiplier = 1.5f;
    light.rangeGiven = 1;
    light.ranges[3] = 500.0f;
    light.shadowing = 1;

    zcb::ShapeRecord mirror;
    mirror.object = Object("Mirror01", 40, 0, {0, 0, 8});
    mirror.points[0][0] = 2.0f, mirror.points[0][2] = 1.5f;

    zcb::HelperRecord smoke;
    smoke.object = Object("Smoke", 60, 1, {0, 1, 0}, ParticleText());

    // The skeleton and bone numbers match those given to Bone and SkinnedStrip. The first value of
    // a sample repeats the bone's x position from Bone, and the second rises from 0 to 3 over the
    // four samples.
    zcb::MotionChunk motion;
    motion.skeletonId = 50;
    for (uint32_t bone = 0; bone < 2; ++bone) {
        zcb::MotionBone b;
        b.number = bone;
        for (int k = 0; k < 4; ++k) b.samples.push_back({float(bone), float(k), 0.0f, 0.0f, 0.0f, 0.0f, 1.0f});
        motion.bones.push_back(b);
    }

    // Samples spread evenly over the 100 frames, as the authoring tool writes them.
    auto controller = [](const char* field, int32_t objectId, uint32_t kind, std::vector<float> values) {
        zcb::ControllerRecord c;
        c.field = field;
        c.objectId = objectId;
        c.kind = kind;
        c.values = std::move(values);
        // The kind must be set first, because it determines how many floats make a sample. Values
        // must hold at least one whole sample, since the sample count is the divisor; two samples
        // give a spacing of 50.
        c.spacing = 100 / uint32_t(c.values.size() / c.FloatsPerSample());
        return c;
    };
    // Built without the lambda because it also needs a positionCount, equal to the box's vertex
    // count. Two samples of six positions make 36 floats, the second shifted by 1 along z.
    zcb::ControllerRecord morph;
    morph.objectId = 1;
    morph.kind = zcb::kMorphController;
    morph.positionCount = uint32_t(boxPositions.size());
    morph.spacing = 50;
    for (int sample = 0; sample < 2; ++sample)
        for (const Vector3& p : boxPositions) morph.values.insert(morph.values.end(), {p.x, p.y, p.z + float(sample)});
    const std::vector<zcb::ControllerRecord> controllers = {
        controller("VISTRACK", 1, zcb::kScalarController, {1.0f, 0.5f, 0.0f, 1.0f}),
        controller("FOVTRACK", 20, zcb::kScalarController, {60.0f, 45.0f}),
        controller("Intensity", 30, zcb::kScalarController, {1.0f, 2.0f}),
        controller("", 30, zcb::kColorController, {1, 0, 0, 0, 1, 0}),
        controller("", 4, zcb::kTransformController, {0, 2, 0, 0, 0, 0, 1, 1, 1, 1, 0, 3, 0, 0, 0, 0, 1, 1, 1, 1}),
        morph,
    };

    ZcbWriter writer;
    writer.Main(main);
    // Shapes are written exactly once in either variant, before the helpers with a device and
    // after the controllers without one. Only the device variant writes textures.
    if (forDevice) writer.Textures({checker});
    writer.Materials({ground, flare}).Meshes(meshes).Cameras({camera}).Lights({light});
    if (forDevice) writer.Shapes({mirror});
    writer.Helpers({smoke}).Motion(motion).Controllers(controllers);
    if (!forDevice) writer.Shapes({mirror});
    return writer;
}

}  // namespace

// The skeleton number goes in targetId, and the bone number doubles as the x position, so Bone1
// sits one unit from Bone0.
zcb::MeshRecord Bone(const std::string& name, int32_t id, int32_t parentId, uint32_t skeleton, uint32_t number) {
    zcb::MeshRecord m;
    m.object = Object(name, id, parentId, {float(number), 0.0f, 0.0f});
    m.hidden = 1;
    m.targetId = skeleton;
    m.boneIndex = number;
    return m;
}

zcb::MeshRecord SkinnedStrip(uint32_t skeleton) {
    zcb::MeshRecord m;
    m.object = Object("Skin", 5);
    m.skinned = 1;
    m.targetId = skeleton;
    m.flags = zcb::kMeshRequired | zcb::kMeshHasVertexFaces;
    m.sourceVertexCount = 3;
    // Positions stay empty; each source vertex instead lists bone, weight and offset from that
    // bone. The middle vertex is (1, 0, 0) from bone 0 and at the origin of bone 1, which is the
    // same point at rest. Its two weights of 1 add up to 2, not 1.
    m.skin = {{{0, 1.0f, {0.0f, 0.0f, 0.0f}}},
              {{0, 1.0f, {1.0f, 0.0f, 0.0f}}, {1, 1.0f, {0.0f, 0.0f, 0.0f}}},
              {{1, 1.0f, {0.0f, 1.0f, 0.0f}}}};
    m.boneIds = {0, 1};
    m.faceCount = 1;
    m.groups.push_back({1, 1, {{0, 1, 2}}});
    m.vertexCount = 3;
    m.vertexSource = {0, 1, 2};
    m.vertexFaces = {{0}, {0}, {0}};
    return m;
}

ZcbWriter SampleScene() { return SampleScene(true); }
ZcbWriter SampleSceneWithoutDevice() { return SampleScene(false); }

}  // namespace ombrel::test
