// zcb import on small glTF files the tests write themselves: the scene the engine loads from the
// imported file, at sampled frames, against what the glTF file means, evaluated independently
// and carried into the engine's space (points s × (x, y, −z), row vectors); a picture of an
// imported cube through zcb render; and what the command says about files it refuses or cannot
// fully express.

#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gfx/device_fixture.h"
#include "gfx/image_files.h"
#include "gltf_import.h"
#include "scene/load/zcb_scene.h"
#include "tools/gltf_fixtures.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;
namespace fixtures = test::fixtures;
using test::GltfModel;
using test::Mat4d;
using test::Vec3d;

// ---- The glTF side carried into the engine's space ----

Vector3 EnginePoint(const Vec3d& p, double scale) {
    return {float(scale * p[0]), float(scale * p[1]), float(-scale * p[2])};
}

Vector3 EngineDirection(const Vec3d& d) {
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    return {float(d[0] / length), float(d[1] / length), float(-d[2] / length)};
}

// A glTF world matrix (column vectors, right-handed) as the engine's row-vector matrix of the
// same placement: the mirror F = diag(1, 1, −1) on both sides of the linear part, transposed,
// and the translation scaled and mirrored.
Matrix EngineMatrix(const Mat4d& g, double scale) {
    const double f[3] = {1, 1, -1};
    MatrixArray e{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) e[size_t(4 * r + c)] = float(f[r] * f[c] * g.m[c][r]);
    for (int c = 0; c < 3; ++c) e[size_t(12 + c)] = float(scale * f[c] * g.m[c][3]);
    e[15] = 1.0f;
    return MatrixFromArray(e);
}

// ---- Comparisons: float math through the importer, the file and the engine ----

bool Close(double actual, double expected) {
    return std::abs(actual - expected) <= 1e-3 * std::max(1.0, std::abs(expected));
}

::testing::AssertionResult Near(const Vector3& actual, const Vector3& expected) {
    if (Close(actual.x, expected.x) && Close(actual.y, expected.y) && Close(actual.z, expected.z))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << actual.x << ", " << actual.y << ", " << actual.z
                                         << "), expected (" << expected.x << ", " << expected.y << ", " << expected.z
                                         << ")";
}

::testing::AssertionResult Near(const Matrix& actual, const Matrix& expected) {
    const MatrixArray a = ToArray(actual), e = ToArray(expected);
    for (size_t i = 0; i < 16; ++i)
        if (!Close(a[i], e[i])) {
            auto failure = ::testing::AssertionFailure() << "element _" << i / 4 + 1 << i % 4 + 1 << ": got";
            for (float v : a) failure << " " << v;
            failure << "; expected";
            for (float v : e) failure << " " << v;
            return failure;
        }
    return ::testing::AssertionSuccess();
}

// The same points in any order: meshes may repeat a vertex, for example one per face for
// flat normals.
::testing::AssertionResult SamePoints(const std::vector<Vector3>& actual, const std::vector<Vector3>& expected) {
    const auto stray = [](const std::vector<Vector3>& points, const std::vector<Vector3>& among) {
        for (const Vector3& p : points)
            if (std::none_of(among.begin(), among.end(), [&](const Vector3& q) { return Near(p, q); })) return &p;
        return static_cast<const Vector3*>(nullptr);
    };
    if (const Vector3* p = stray(actual, expected))
        return ::testing::AssertionFailure() << "(" << p->x << ", " << p->y << ", " << p->z << ") is not expected";
    if (const Vector3* p = stray(expected, actual))
        return ::testing::AssertionFailure() << "(" << p->x << ", " << p->y << ", " << p->z << ") is missing";
    return ::testing::AssertionSuccess();
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// ---- Importing and loading ----

fs::path TestFolder() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    std::replace(name.begin(), name.end(), '/', '_');
    // The process id keeps runs of the same test in other build trees apart.
    const fs::path folder = fs::temp_directory_path() / ("ombrel_gltf_import_" + std::to_string(getpid()) + "_" + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

class GltfImportTest : public gfx::test::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        folder = TestFolder();
    }
    void TearDown() override {
        scene.reset();
        DeviceTest::TearDown();
        if (!HasFailure()) fs::remove_all(folder);
    }

    // Writes `gltf` into the test's folder, imports it, writes the scene and loads it on the
    // device the way the player does.
    void Import(const GltfModel& gltf, bool binary = false, float unitsPerMetre = 100.0f) {
        scale = unitsPerMetre;
        const fs::path source = folder / (binary ? "scene.glb" : "scene.gltf");
        ASSERT_TRUE(gltf.Save(source.string(), binary));
        gltf::ImportOptions options;
        options.framesPerSecond = fps;
        options.scale = unitsPerMetre;
        std::string error;
        ASSERT_TRUE(gltf::ImportGltfFile(source.string(), options, imported, error)) << error;
        const fs::path output = folder / "scene.zcb";
        ASSERT_TRUE(gltf::WriteImportedScene(imported, output.string(), "", error)) << error;
        scene = std::make_unique<ZcbScene>(device.get());
        ASSERT_TRUE(scene->load(output.string(), nullptr)) << scene->lastError;
    }

    // The object of node `name`: what the node holds hangs under it and may share its name.
    SceneObject* Node(const std::string& name) const {
        for (const auto& object : scene->renderables)
            if (object->name == name && !(object->parent && object->parent->name == name)) return object.get();
        ADD_FAILURE() << "no object for node " << name;
        return nullptr;
    }

    std::vector<Mesh*> Meshes() const {
        std::vector<Mesh*> meshes;
        for (const auto& object : scene->renderables)
            if (auto* mesh = dynamic_cast<Mesh*>(object.get()); mesh && !mesh->hidden && mesh->vertexCount > 0)
                meshes.push_back(mesh);
        return meshes;
    }

    // The one drawn mesh of the scene.
    Mesh& OnlyMesh() const {
        const std::vector<Mesh*> meshes = Meshes();
        EXPECT_EQ(meshes.size(), 1u);
        return *meshes.at(0);
    }

    static std::vector<Vector3> WorldPositions(const Mesh& mesh) {
        std::vector<Vector3> points;
        for (uint32_t v = 0; v < mesh.vertexCount; ++v)
            points.push_back(Vec3TransformCoord(mesh.vertices[v].position, mesh.worldMatrix));
        return points;
    }

    std::vector<Vector3> Expected(const std::vector<Vec3d>& points) const {
        std::vector<Vector3> converted;
        for (const Vec3d& p : points) converted.push_back(EnginePoint(p, scale));
        return converted;
    }

    // One warning about each, in any order and case, and no others.
    void ExpectWarnings(const std::vector<std::string>& about) const {
        std::vector<std::string> left = imported.warnings;
        for (const std::string& words : about) {
            const auto found = std::find_if(left.begin(), left.end(), [&](const std::string& warning) {
                return Lower(warning).find(Lower(words)) != std::string::npos;
            });
            if (found == left.end()) {
                ADD_FAILURE() << "no warning about \"" << words << "\"";
                continue;
            }
            left.erase(found);
        }
        for (const std::string& warning : left) ADD_FAILURE() << "unexpected warning: " << warning;
    }

    // Seconds in the glTF file of a scene frame.
    double Seconds(uint32_t frame) const { return double(frame) / fps; }

    fs::path folder;
    uint32_t fps = 30;
    float scale = 100.0f;
    gltf::ImportedScene imported;
    std::unique_ptr<ZcbScene> scene;
};

// In the engine a triangle faces the side from which its vertices turn clockwise; in its
// left-handed space the cross product of its edges points to that side.
void ExpectFacesFollowNormals(const Mesh& mesh) {
    for (const MeshFace& face : mesh.faces) {
        const Vector3& p0 = mesh.vertices[face.indices[0]].position;
        const Vector3 facing =
            Cross(mesh.vertices[face.indices[1]].position - p0, mesh.vertices[face.indices[2]].position - p0);
        Vector3 normal{};
        for (uint16_t i : face.indices) normal += mesh.vertices[i].normal;
        EXPECT_GT(Dot(facing, normal), 0.0f) << "a face of " << mesh.name << " is wound against its normals";
    }
}

// ---- Round trips ----

struct Form {
    const char* name;
    bool binary;
    float scale;
};

void PrintTo(const Form& form, std::ostream* out) { *out << form.name; }

class TriangleImport : public GltfImportTest, public ::testing::WithParamInterface<Form> {};

TEST_P(TriangleImport, KeepsPlacementFacingUvsAndColour) {
    const GltfModel gltf = fixtures::Triangle();
    ASSERT_NO_FATAL_FAILURE(Import(gltf, GetParam().binary, GetParam().scale));
    ExpectWarnings({"no camera"});
    ASSERT_TRUE(scene->SetTime(0.0f));

    const int node = 0;
    SceneObject* tri = Node("Tri");
    ASSERT_NE(tri, nullptr);
    EXPECT_TRUE(Near(tri->worldMatrix, EngineMatrix(gltf.World(node, 0), scale)));
    Mesh& mesh = OnlyMesh();
    EXPECT_TRUE(SamePoints(WorldPositions(mesh), Expected(gltf.WorldVertices(node, 0))));

    // The face pointed at glTF's +z, which is the engine's −z, and still faces that way.
    for (uint32_t v = 0; v < mesh.vertexCount; ++v) EXPECT_TRUE(Near(mesh.vertices[v].normal, {0, 0, -1}));
    EXPECT_EQ(mesh.faces.size(), 1u);
    ExpectFacesFollowNormals(mesh);

    // glTF and the engine both put texture coordinate (0, 0) at the image's top left corner.
    for (uint32_t v = 0; v < mesh.vertexCount; ++v) {
        const Vector3& p = mesh.vertices[v].position;
        EXPECT_NEAR(mesh.vertices[v].u, p.x / scale, 1e-4) << "vertex " << v;
        EXPECT_NEAR(mesh.vertices[v].v, p.y / scale, 1e-4) << "vertex " << v;
    }

    // Base colour (0.2, 0.4, 0.8), metallic 0.25, roughness 0.5: α = 0.25, power 2 / α² − 2 = 30,
    // specular level 0.5, specular colour white a quarter of the way to the base colour.
    ASSERT_EQ(mesh.groups.size(), 1u);
    ASSERT_NE(mesh.groups[0].material, nullptr);
    const Material& material = *mesh.groups[0].material;
    const auto rgb = [](const gfx::D3DCOLORVALUE& c) { return Vector3{c.r, c.g, c.b}; };
    EXPECT_TRUE(Near(rgb(material.d3dMaterial.Diffuse), {0.2f, 0.4f, 0.8f}));
    EXPECT_TRUE(Near(rgb(material.d3dMaterial.Ambient), {0.2f, 0.4f, 0.8f}));
    EXPECT_TRUE(Near(rgb(material.d3dMaterial.Specular), Vector3{0.8f, 0.85f, 0.95f} * 0.5f));
    EXPECT_TRUE(Close(material.d3dMaterial.Power, 30.0));
    EXPECT_FLOAT_EQ(material.opacity, 1.0f);

    // Nothing moves: the scene is one frame long.
    EXPECT_EQ(scene->lastFrame, 1u);
}

INSTANTIATE_TEST_SUITE_P(Forms, TriangleImport,
                         ::testing::Values(Form{"JsonCentimetres", false, 100.0f}, Form{"GlbOtherScale", true, 2.5f}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(GltfImportTest, TexturedCubeUnderAParent) {
    const std::array<uint8_t, 4> paint{200, 100, 40, 255};
    const GltfModel gltf = fixtures::TexturedCube(paint);
    ASSERT_NO_FATAL_FAILURE(Import(gltf));
    ExpectWarnings({});
    ASSERT_TRUE(scene->SetTime(0.0f));

    const int pivot = 0, cube = 1;
    ASSERT_EQ(gltf.model.nodes[size_t(cube)].name, "Cube");
    SceneObject* pivotObject = Node("Pivot");
    SceneObject* cubeObject = Node("Cube");
    ASSERT_TRUE(pivotObject && cubeObject);
    EXPECT_EQ(cubeObject->parent, pivotObject);
    EXPECT_TRUE(Near(pivotObject->worldMatrix, EngineMatrix(gltf.World(pivot, 0), scale)));
    EXPECT_TRUE(Near(cubeObject->worldMatrix, EngineMatrix(gltf.World(cube, 0), scale)));

    Mesh& mesh = OnlyMesh();
    EXPECT_TRUE(SamePoints(WorldPositions(mesh), Expected(gltf.WorldVertices(cube, 0))));
    ExpectFacesFollowNormals(mesh);

    ASSERT_EQ(imported.textures.size(), 1u);
    const gltf::ImportedTexture& texture = imported.textures[0];
    EXPECT_EQ(texture.width, 4u);
    EXPECT_EQ(texture.height, 4u);
    // Opaque, so without an alpha channel.
    ASSERT_EQ(texture.channels, 3);
    ASSERT_EQ(texture.pixels.size(), 4u * 4u * 3u);
    for (size_t i = 0; i < texture.pixels.size(); ++i) ASSERT_EQ(texture.pixels[i], paint[i % 3]) << "byte " << i;
    ASSERT_EQ(mesh.groups.size(), 1u);
    ASSERT_NE(mesh.groups[0].material, nullptr);
    const Texture* diffuse = mesh.groups[0].material->diffuseTexture;
    ASSERT_NE(diffuse, nullptr);
    EXPECT_EQ(diffuse->width, 4u);
    EXPECT_EQ(diffuse->height, 4u);
}

TEST_F(GltfImportTest, SkinnedStripFollowsItsJoints) {
    const GltfModel gltf = fixtures::SkinnedStrip();
    ASSERT_NO_FATAL_FAILURE(Import(gltf));
    // The strip's node is placed far away, and that is said; so is the shadow it cannot help
    // casting.
    ExpectWarnings({"no camera", "transform is ignored", "always casts"});
    EXPECT_EQ(scene->lastFrame, 30u);

    const int tip = 1, strip = 2;
    ASSERT_EQ(gltf.model.nodes[size_t(strip)].name, "Strip");
    SceneObject* tipObject = Node("Tip");
    ASSERT_NE(tipObject, nullptr);
    Mesh& mesh = OnlyMesh();
    EXPECT_TRUE(mesh.skinned);
    // The loader makes every skinned mesh a shadow caster, whatever the file says.
    EXPECT_TRUE(mesh.castsShadow);
    for (uint32_t frame : {0u, 7u, 15u, 22u, 30u}) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        ASSERT_TRUE(scene->SetTime(float(frame)));
        EXPECT_TRUE(Near(tipObject->worldMatrix, EngineMatrix(gltf.World(tip, Seconds(frame)), scale)));
        EXPECT_TRUE(SamePoints(WorldPositions(mesh), Expected(gltf.WorldVertices(strip, Seconds(frame)))));
    }
}

TEST_F(GltfImportTest, MorphingQuadFollowsItsWeights) {
    const GltfModel gltf = fixtures::MorphingQuad();
    fps = 24;
    ASSERT_NO_FATAL_FAILURE(Import(gltf));
    ExpectWarnings({"no camera"});
    EXPECT_EQ(scene->lastFrame, 24u);

    const int quad = 0;
    Mesh& mesh = OnlyMesh();
    EXPECT_TRUE(mesh.morphed);
    for (uint32_t frame : {0u, 5u, 12u, 17u, 24u}) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        ASSERT_TRUE(scene->SetTime(float(frame)));
        EXPECT_TRUE(SamePoints(WorldPositions(mesh), Expected(gltf.WorldVertices(quad, Seconds(frame)))));
    }
}

TEST_F(GltfImportTest, CameraMovesOnItsSplineAndTurnsInSteps) {
    const GltfModel gltf = fixtures::AnimatedCamera();
    ASSERT_NO_FATAL_FAILURE(Import(gltf));
    ExpectWarnings({});
    EXPECT_EQ(scene->lastFrame, 60u);
    ASSERT_EQ(scene->cameras.size(), 1u);
    Camera& camera = *scene->cameras[0];
    scene->currentCamera = &camera;

    const tinygltf::PerspectiveCamera& lens = gltf.model.cameras[0].perspective;
    // The engine shows 0.75 of the angle it stores.
    EXPECT_NEAR(camera.fieldOfView, lens.yfov / 0.75, 1e-4);
    EXPECT_TRUE(Close(camera.nearPlane, lens.znear * scale));
    EXPECT_TRUE(Close(camera.farPlane, lens.zfar * scale));

    const int eye = 0;
    // Frames 29 and 30 fall either side of the second step.
    for (uint32_t frame : {0u, 10u, 15u, 29u, 30u, 45u, 60u}) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        ASSERT_TRUE(scene->SetTime(float(frame)));
        const Mat4d world = gltf.World(eye, Seconds(frame));
        EXPECT_TRUE(Near(Vector3{camera.worldMatrix._41, camera.worldMatrix._42, camera.worldMatrix._43},
                         EnginePoint(test::TransformPoint(world, {0, 0, 0}), scale)));
        // The view's third column is the direction it looks in; glTF cameras look along −z.
        const Vector3 looking = Normalize(Vector3{camera.viewMatrix._13, camera.viewMatrix._23, camera.viewMatrix._33});
        EXPECT_TRUE(Near(looking, EngineDirection(test::TransformDirection(world, {0, 0, -1}))));
    }
}

// What a light gives at `at`, in lux: glTF's candela over the distance squared for point and
// spot lights, lux for directional ones.
double Illuminance(const GltfModel& gltf, int node, const Vec3d& at) {
    const int index = gltf.model.nodes[size_t(node)].extensions.at("KHR_lights_punctual").Get("light").GetNumberAsInt();
    const tinygltf::Light& light = gltf.model.lights[size_t(index)];
    if (light.type == "directional") return light.intensity;
    const Vec3d p = test::TransformPoint(gltf.World(node, 0), {0, 0, 0});
    return light.intensity / ((p[0] - at[0]) * (p[0] - at[0]) + (p[1] - at[1]) * (p[1] - at[1]) + (p[2] - at[2]) * (p[2] - at[2]));
}

int NodeNamed(const GltfModel& gltf, const std::string& name) {
    int node = 0;
    while (gltf.model.nodes[size_t(node)].name != name) ++node;
    return node;
}

TEST_F(GltfImportTest, PointSpotAndDirectionalLights) {
    const GltfModel gltf = fixtures::ThreeLights();
    ASSERT_NO_FATAL_FAILURE(Import(gltf));
    ExpectWarnings({"no camera"});
    ASSERT_EQ(scene->lights.size(), 3u);
    ASSERT_TRUE(scene->SetTime(0.0f));
    // Nothing to look at and no camera: lights are measured at the origin, and the brightest
    // there gets multiplier 1.
    double brightest = 0;
    for (const char* name : {"Bulb", "Spot", "Sun"}) brightest = std::max(brightest, Illuminance(gltf, NodeNamed(gltf, name), {0, 0, 0}));

    struct Case {
        const char* node;
        gfx::D3DLIGHTTYPE type;
    } const cases[] = {{"Bulb", gfx::D3DLIGHT_POINT}, {"Spot", gfx::D3DLIGHT_SPOT}, {"Sun", gfx::D3DLIGHT_DIRECTIONAL}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.node);
        const tinygltf::Light& source = gltf.model.lights[i];
        int node = 0;
        while (gltf.model.nodes[size_t(node)].name != c.node) ++node;
        const auto found = std::find_if(scene->lights.begin(), scene->lights.end(),
                                        [&](const auto& light) { return light->light.Type == c.type; });
        ASSERT_NE(found, scene->lights.end());
        const gfx::D3DLIGHT8& light = (*found)->light;

        const double multiplier = Illuminance(gltf, node, {0, 0, 0}) / brightest;
        EXPECT_TRUE(Near(Vector3{light.Diffuse.r, light.Diffuse.g, light.Diffuse.b},
                         Vector3{float(source.color[0] * multiplier), float(source.color[1] * multiplier),
                                 float(source.color[2] * multiplier)}));
        if (source.range > 0) {
            EXPECT_TRUE(Close(light.Range, source.range * scale)) << light.Range;
        } else {
            EXPECT_GT(light.Range, 1e18f);
        }
        const Mat4d world = gltf.World(node, 0);
        if (c.type != gfx::D3DLIGHT_DIRECTIONAL) {
            EXPECT_TRUE(Near(Vector3{light.Position.x, light.Position.y, light.Position.z},
                             EnginePoint(test::TransformPoint(world, {0, 0, 0}), scale)));
        }
        if (c.type != gfx::D3DLIGHT_POINT) {
            EXPECT_TRUE(Near(Normalize(Vector3{light.Direction.x, light.Direction.y, light.Direction.z}),
                             EngineDirection(test::TransformDirection(world, {0, 0, -1}))));
        }
        if (c.type == gfx::D3DLIGHT_SPOT) {
            // glTF gives half-angles, the engine full cone angles.
            EXPECT_NEAR(light.Theta, 2 * source.spot.innerConeAngle, 1e-4);
            EXPECT_NEAR(light.Phi, 2 * source.spot.outerConeAngle, 1e-4);
        }
    }
}

// Physical intensities (candela, lux) become multipliers: each light as bright as it is where
// the camera looks, then one exposure for the scene. A lamp beside the triangle is measured
// there, not at the origin, however far away the scene is.
struct LightUnits {
    const char* name;
    double exposureLux;     // 0: automatic
    bool lampHasExtras;     // "ombrel": {"intensity": 0.5} on the lamp
    double lamp, sun;       // the multipliers expected
};

void PrintTo(const LightUnits& c, std::ostream* out) { *out << c.name; }

class GltfLightUnits : public GltfImportTest, public ::testing::WithParamInterface<LightUnits> {};

TEST_P(GltfLightUnits, MeasuredWhereTheCameraLooks) {
    // The triangle's corner (1, 2, 3); the camera 4 m in front of it along +z, the lamp 2 m
    // above it (1000 cd: 250 lx there) and a 100 lx sun.
    GltfModel gltf = fixtures::Triangle();
    tinygltf::Camera camera;
    camera.type = "perspective";
    camera.perspective.yfov = 0.7;
    camera.perspective.znear = 0.1;
    gltf.model.cameras.push_back(camera);
    gltf.model.nodes[size_t(gltf.Node("Eye", -1, {1.25, 2.25, 7}))].camera = 0;
    tinygltf::Light lamp, sun;
    lamp.type = "point";
    lamp.intensity = 1000;
    sun.type = "directional";
    sun.intensity = 100;
    if (GetParam().lampHasExtras) {
        tinygltf::Value::Object ombrel{{"intensity", tinygltf::Value(0.5)}};
        lamp.extras = tinygltf::Value(tinygltf::Value::Object{{"ombrel", tinygltf::Value(ombrel)}});
    }
    gltf.model.lights = {lamp, sun};
    const auto light = [](int index) { return tinygltf::Value(tinygltf::Value::Object{{"light", tinygltf::Value(index)}}); };
    gltf.model.nodes[size_t(gltf.Node("Lamp", -1, {1.25, 4.25, 3}))].extensions["KHR_lights_punctual"] = light(0);
    gltf.model.nodes[size_t(gltf.Node("Sun", -1, {0, 10, 0}))].extensions["KHR_lights_punctual"] = light(1);

    gltf::ImportOptions options;
    options.exposureLux = GetParam().exposureLux;
    gltf::ImportedScene out;
    std::string error;
    const std::vector<uint8_t> glb = gltf.Glb();
    ASSERT_TRUE(gltf::ImportGltf(glb.data(), glb.size(), "", options, out, error)) << error;
    ASSERT_EQ(out.records.lights.size(), 2u);
    EXPECT_NEAR(out.records.lights[0].multiplier, GetParam().lamp, 1e-3);
    EXPECT_NEAR(out.records.lights[1].multiplier, GetParam().sun, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Cases, GltfLightUnits,
                         ::testing::Values(LightUnits{"BrightestIsOne", 0, false, 1.0, 0.4},
                                           LightUnits{"ExposureGiven", 500, false, 0.5, 0.2},
                                           LightUnits{"ExtrasWinAndLeaveTheExposure", 0, true, 0.5, 1.0}),
                         [](const auto& test) { return std::string(test.param.name); });

// Double-sided materials: an open sheet gets a back of its own, wound the other way with its
// normals turned; a shadow caster's sheet is closed by walls round its rim that no vertex
// lists among its faces; a closed surface is left as it is.
struct DoubleSided {
    const char* name;
    bool cube;          // the textured cube, closed; else the triangle
    bool castsShadow;
    size_t faces;       // in the loaded mesh
};

void PrintTo(const DoubleSided& c, std::ostream* out) { *out << c.name; }

class GltfDoubleSided : public GltfImportTest, public ::testing::WithParamInterface<DoubleSided> {};

TEST_P(GltfDoubleSided, BacksWhereTheyCanBeSeen) {
    GltfModel gltf = GetParam().cube ? fixtures::TexturedCube({255, 255, 255, 255}) : fixtures::Triangle();
    for (tinygltf::Material& m : gltf.model.materials) m.doubleSided = true;
    if (GetParam().castsShadow) {
        tinygltf::Value::Object ombrel{{"castsShadow", tinygltf::Value(1)}};  // Blender's true
        gltf.model.meshes[0].extras = tinygltf::Value(tinygltf::Value::Object{{"ombrel", tinygltf::Value(ombrel)}});
    }
    ASSERT_NO_FATAL_FAILURE(Import(gltf));
    EXPECT_TRUE(std::none_of(imported.warnings.begin(), imported.warnings.end(),
                             [](const std::string& w) { return w.find("sided") != std::string::npos; }));
    ASSERT_TRUE(scene->SetTime(0.0f));
    Mesh& mesh = OnlyMesh();
    EXPECT_EQ(mesh.castsShadow, GetParam().castsShadow);
    ASSERT_EQ(mesh.faces.size(), GetParam().faces);
    if (GetParam().cube) return;

    // Front and back: the same three points within a hair, facing opposite ways.
    ASSERT_EQ(mesh.vertexCount, 6u);
    for (uint32_t v = 0; v < 3; ++v) {
        EXPECT_TRUE(Near(mesh.vertices[v].normal, {0, 0, -1}));
        EXPECT_TRUE(Near(mesh.vertices[v + 3].normal, {0, 0, 1}));
        const Vector3& back = mesh.vertices[v + 3].position;
        EXPECT_TRUE(std::any_of(mesh.vertices.begin(), mesh.vertices.begin() + 3,
                                [&](const MeshVertex& front) { return Length(front.position - back) < 0.01f; }))
            << "back vertex " << v + 3;
    }
    const MeshFace& front = mesh.faces[0];
    const MeshFace& back = mesh.faces[1];
    const auto facing = [&](const MeshFace& f) {
        const Vector3& p0 = mesh.vertices[f.indices[0]].position;
        return Normalize(Cross(mesh.vertices[f.indices[1]].position - p0, mesh.vertices[f.indices[2]].position - p0));
    };
    EXPECT_TRUE(Near(facing(front), {0, 0, -1}));
    EXPECT_TRUE(Near(facing(back), {0, 0, 1}));
    if (!GetParam().castsShadow) return;

    // Each vertex lists only the face of its own side, so rebuilt normals keep pointing out.
    ASSERT_EQ(mesh.vertexFaces.size(), 6u);
    for (uint32_t v = 0; v < 6; ++v) {
        const std::vector<uint32_t> listed(mesh.vertexFaces[v].begin(), mesh.vertexFaces[v].end());
        EXPECT_EQ(listed, std::vector<uint32_t>{v < 3 ? 0u : 1u}) << "vertex " << v;
    }
    // The walls close the sheet by themselves: front and back share no point, so nothing is
    // left for the loader's crack filling.
    EXPECT_EQ(mesh.shadowGroup, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, GltfDoubleSided,
                         ::testing::Values(DoubleSided{"Sheet", false, false, 2},
                                           DoubleSided{"CastingSheet", false, true, 2 + 3 * 2},
                                           DoubleSided{"ClosedCube", true, false, 12}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(GltfImportTest, EmissiveStrengthKeepsItsHue) {
    GltfModel gltf = fixtures::Triangle();
    tinygltf::Material& m = gltf.model.materials[0];
    m.emissiveFactor = {1.0, 0.5, 0.0};
    m.extensions["KHR_materials_emissive_strength"] =
        tinygltf::Value(tinygltf::Value::Object{{"emissiveStrength", tinygltf::Value(4.0)}});
    gltf.model.extensionsUsed.push_back("KHR_materials_emissive_strength");
    ASSERT_NO_FATAL_FAILURE(Import(gltf));
    ExpectWarnings({"no camera"});
    const Material& material = *OnlyMesh().groups[0].material;
    const gfx::D3DCOLORVALUE& e = material.d3dMaterial.Emissive;
    EXPECT_TRUE(Near(Vector3{e.r, e.g, e.b}, {1.0f, 0.5f, 0.0f}));
}

// The engine's own features, asked for through "ombrel" extras and a "particleSystem" node.
TEST_F(GltfImportTest, EngineFeaturesFromExtras) {
    GltfModel gltf = fixtures::Triangle();
    const auto object = [](std::initializer_list<std::pair<const char*, tinygltf::Value>> items) {
        tinygltf::Value::Object o;
        for (const auto& [key, value] : items) o[key] = value;
        return tinygltf::Value(o);
    };
    const auto ombrel = [&](std::initializer_list<std::pair<const char*, tinygltf::Value>> items) {
        return object({{"ombrel", object(items)}});
    };
    gltf.model.nodes[0].extras = ombrel({{"castsShadow", tinygltf::Value(true)}});
    gltf.model.materials[0].extras = ombrel({{"shells", tinygltf::Value(12)},
                                             {"shellLength", tinygltf::Value(3.0)},
                                             {"cubeMap", tinygltf::Value(0.25)},
                                             {"blendMode", tinygltf::Value(1)}});
    gltf.Material("Spark", {1, 0.8, 0.3, 1});

    const int eye = gltf.Node("Eye", -1, {0, 1, 5});
    tinygltf::Camera camera;
    camera.type = "perspective";
    camera.perspective.yfov = 0.6;
    camera.perspective.znear = 0.1;
    camera.perspective.zfar = 100;
    camera.extras = ombrel({{"fog", tinygltf::Value(std::string("FF336699"))},
                            {"fogStart", tinygltf::Value(2.0)},
                            {"fogEnd", tinygltf::Value(30.0)},
                            {"depthOfField", tinygltf::Value(true)}});
    gltf.model.cameras.push_back(camera);
    gltf.model.nodes[size_t(eye)].camera = 0;

    const int lamp = gltf.Node("Lamp", -1, {1, 3, 1});
    tinygltf::Light light;
    light.type = "point";
    light.color = {1, 1, 1};
    gltf.model.lights.push_back(light);
    gltf.model.nodes[size_t(lamp)].extensions["KHR_lights_punctual"] = object({{"light", tinygltf::Value(0)}});
    gltf.model.nodes[size_t(lamp)].extras =
        ombrel({{"shadowing", tinygltf::Value(true)}, {"flare", tinygltf::Value(true)}, {"intensity", tinygltf::Value(0.5)}});
    gltf.model.extensionsUsed.push_back("KHR_lights_punctual");

    const int sparks = gltf.Node("Sparks", -1, {0, 0.5, 0});
    {
        std::ofstream script(folder / "sparks.sma");
        script << "public shader(x, y, z, t)\n{\n    pColor(1000, 700, 300, 800)\n    pSize(600)\n"
                  "    pVelocityD(PDSphere, 0, 0, 0, 20000)\n    pSource(2000000, PDSphere, x, y, z, 8000)\n"
                  "    pMove()\n}\n";
    }
    gltf.model.nodes[size_t(sparks)].extras = object({{"particleSystem", object({{"script", tinygltf::Value(std::string("sparks.sma"))},
                                                                                  {"material", tinygltf::Value(std::string("Spark"))},
                                                                                  {"capacity", tinygltf::Value(500)},
                                                                                  {"start", tinygltf::Value(0.0)},
                                                                                  {"end", tinygltf::Value(2.0)}})}});
    ASSERT_NO_FATAL_FAILURE(Import(gltf));
    // The flare asks for a material named Flare, which the file lacks.
    ExpectWarnings({"Flare"});

    const Mesh& mesh = OnlyMesh();
    EXPECT_TRUE(mesh.castsShadow);
    ASSERT_NE(mesh.groups[0].material, nullptr);
    const Material& material = *mesh.groups[0].material;
    EXPECT_EQ(material.shellCount, 12);
    EXPECT_NEAR(material.shellLength, 3.0f, 1e-3f);
    EXPECT_NEAR(material.reflectivity, 0.25f, 1e-6f);
    EXPECT_EQ(material.blendMode, BlendMode::Add);

    ASSERT_EQ(scene->cameras.size(), 1u);
    const Camera& view = *scene->cameras[0];
    EXPECT_TRUE(view.fogEnabled);
    EXPECT_NEAR(view.fogColor.x, 0x33 / 255.0f, 1e-3f);
    EXPECT_NEAR(view.fogColor.z, 0x99 / 255.0f, 1e-3f);
    EXPECT_NEAR(view.fogColor.w, 1.0f, 1e-3f);
    EXPECT_NEAR(view.nearEnvRange, 2.0f * scale, 1e-3f);
    EXPECT_NEAR(view.farEnvRange, 30.0f * scale, 1e-3f);
    EXPECT_TRUE(view.depthOfField);

    ASSERT_EQ(scene->lights.size(), 1u);
    EXPECT_TRUE(scene->lights[0]->shadowing);
    EXPECT_TRUE(scene->lights[0]->hasFlare);
    EXPECT_NEAR(scene->lights[0]->light.Diffuse.r, 0.5f, 1e-6f);

    ASSERT_EQ(scene->particleSystems.size(), 1u);
    const ParticleSystemNode& system = *scene->particleSystems[0];
    EXPECT_EQ(system.materialName, "Spark");
    EXPECT_EQ(system.startFrame, 0.0f);
    EXPECT_EQ(system.endFrame, 2.0f * float(fps));
    ASSERT_NE(system.system, nullptr);
    EXPECT_EQ(system.system->capacity(), 500);
}

// ---- The command ----

struct Outcome {
    int status = -1;
    std::vector<std::string> errorLines;
};

Outcome Zcb(const std::string& arguments, const fs::path& folder) {
    const fs::path errors = folder / "stderr.txt";
    const std::string command = std::string(OMBREL_ZCB_PATH) + " " + arguments + " 2> '" + errors.string() + "'";
    const int raw = std::system(command.c_str());
    Outcome run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(errors);
    for (std::string line; std::getline(in, line);) run.errorLines.push_back(line);
    return run;
}

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

TEST(GltfImportCommand, ImportedCubeRendersInItsTextureColour) {
    const fs::path folder = TestFolder();
    const std::array<uint8_t, 4> paint{200, 100, 40, 255};
    ASSERT_TRUE(fixtures::TexturedCube(paint).Save((folder / "cube.gltf").string(), false));
    const Outcome imported =
        Zcb("import " + Quoted(folder / "cube.gltf") + " -o " + Quoted(folder / "out" / "cube.zcb") + " --textures " +
                Quoted(folder / "out" / "maps"),
            folder);
    ASSERT_EQ(imported.status, 0) << (imported.errorLines.empty() ? "" : imported.errorLines[0]);
    EXPECT_TRUE(imported.errorLines.empty()) << imported.errorLines[0];
    EXPECT_TRUE(fs::exists(folder / "out" / "maps" / "cube-0.png"));

    const fs::path picture = folder / "cube.png";
    const Outcome rendered = Zcb(
        "render " + Quoted(folder / "out" / "cube.zcb") + " --time 0 --size 80x60 --out " + Quoted(picture), folder);
    ASSERT_EQ(rendered.status, 0) << (rendered.errorLines.empty() ? "" : rendered.errorLines[0]);

    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load(picture.string().c_str(), &width, &height, &channels, 4);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(width, 80);
    ASSERT_EQ(height, 60);
    const auto at = [&](int x, int y) {
        const unsigned char* p = pixels + (y * width + x) * 4;
        return gfx::test::Rgba{p[0], p[1], p[2], p[3]};
    };
    // The camera looks at the cube's centre from three metres; the cube shows its texture's
    // colour there, and the clear colour is left around it.
    EXPECT_TRUE(gfx::test::Near(at(40, 30), {paint[0], paint[1], paint[2], 255}, 3));
    EXPECT_TRUE(gfx::test::Near(at(0, 0), {0, 0, 128, 255}, 0));
    EXPECT_TRUE(gfx::test::Near(at(79, 59), {0, 0, 128, 255}, 0));
    stbi_image_free(pixels);
    if (!::testing::Test::HasFailure()) fs::remove_all(folder);
}

// Scenes made in Blender and written by its own exporter, as users bring them: physical light
// units, every material double-sided, sampled animation. Drawn through their own camera, they
// show their objects lit in their colours, nowhere near white.
struct BlenderScene {
    const char* name;
    float frame;
    std::vector<std::string> warnings;  // words of each warning line, in order
};

void PrintTo(const BlenderScene& c, std::ostream* out) { *out << c.name; }

const BlenderScene kBlenderScenes[] = {
    {"lit", 12, {}},
    {"skinned", 24, {"always casts"}},
    {"morphing", 24, {"NORMAL"}},
    {"leaf", 0, {}},
};

class GltfFromBlender : public ::testing::TestWithParam<BlenderScene> {};

TEST_P(GltfFromBlender, RendersLitAndUnsaturated) {
    const fs::path folder = TestFolder();
    const fs::path source = fs::path(OMBREL_BLENDER_FIXTURES) / (std::string(GetParam().name) + ".glb");
    const Outcome imported = Zcb("import " + Quoted(source) + " -o " + Quoted(folder / "scene.zcb"), folder);
    ASSERT_EQ(imported.status, 0) << (imported.errorLines.empty() ? "" : imported.errorLines[0]);
    ASSERT_EQ(imported.errorLines.size(), GetParam().warnings.size());
    for (size_t i = 0; i < imported.errorLines.size(); ++i)
        EXPECT_NE(imported.errorLines[i].find(GetParam().warnings[i]), std::string::npos) << imported.errorLines[i];

    const fs::path picture = folder / "frame.png";
    const Outcome rendered = Zcb("render " + Quoted(folder / "scene.zcb") + " --time " + std::to_string(GetParam().frame) +
                                     " --size 160x120 --out " + Quoted(picture),
                                 folder);
    ASSERT_EQ(rendered.status, 0) << (rendered.errorLines.empty() ? "" : rendered.errorLines[0]);
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load(picture.string().c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr);
    const auto at = [&](int x, int y) { return pixels + (y * width + x) * 3; };
    // Pixels that are not the clear colour show the scene's objects.
    int objects = 0, white = 0;
    double sum = 0;
    for (int i = 0; i < width * height; ++i) {
        const unsigned char* p = pixels + i * 3;
        if (p[0] == 0 && p[1] == 0 && p[2] == 128) continue;
        ++objects;
        sum += (p[0] + p[1] + p[2]) / 3.0;
        if (std::min({p[0], p[1], p[2]}) >= 250) ++white;
    }
    EXPECT_GT(objects, width * height / 4) << picture;
    EXPECT_LT(white, width * height / 10) << picture;
    const double mean = objects ? sum / objects : 0;
    EXPECT_GT(mean, 40) << picture;
    EXPECT_LT(mean, 200) << picture;

    if (std::string(GetParam().name) == "leaf") {
        // The camera looks up at the leaf: only its back shows, and it must be there.
        int leaf = 0;
        for (int y = 0; y < height / 2; ++y)
            for (int x = 0; x < width; ++x) leaf += at(x, y)[1] > at(x, y)[0] + 20 && at(x, y)[1] > at(x, y)[2];
        EXPECT_GT(leaf, 120) << picture;
        // The spot casts the leaf's shadow on the ground whole, without lit holes, beside
        // ground it lights.
        for (int y = 66; y <= 72; ++y)
            for (int x = 76; x <= 96; ++x) EXPECT_LT(at(x, y)[0] + at(x, y)[1] + at(x, y)[2], 180) << x << ", " << y;
        EXPECT_GT(at(60, 84)[0] + at(60, 84)[1] + at(60, 84)[2], 300);
    }
    stbi_image_free(pixels);
    if (!::testing::Test::HasFailure()) fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Exports, GltfFromBlender, ::testing::ValuesIn(kBlenderScenes),
                         [](const auto& test) { return std::string(test.param.name); });

// Each writes a file into the folder and returns its name there.
struct Refusal {
    const char* name;
    std::function<std::string(const fs::path& folder)> write;
    const char* cause;  // in the reason, in any case: the file is refused for what is wrong with it
};

std::string Save(const GltfModel& gltf, const fs::path& folder, bool binary) {
    const std::string name = binary ? "scene.glb" : "scene.gltf";
    EXPECT_TRUE(gltf.Save((folder / name).string(), binary));
    return name;
}

std::string SaveBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path.filename().string();
}

const Refusal kRefusals[] = {
    {"NotJson",
     [](const fs::path& folder) {
         const std::string text = "this is not a glTF file\n";
         return SaveBytes(folder / "scene.gltf", {text.begin(), text.end()});
     },
     "parse"},
    {"TruncatedGlb",
     [](const fs::path& folder) {
         std::vector<uint8_t> glb = fixtures::Triangle().Glb();
         glb.resize(glb.size() / 2);
         return SaveBytes(folder / "scene.glb", glb);
     },
     "binary"},
    {"AccessorPastItsBuffer",
     [](const fs::path& folder) {
         GltfModel gltf = fixtures::Triangle();
         gltf.model.accessors[size_t(gltf.model.meshes[0].primitives[0].attributes["POSITION"])].count = 1000;
         return Save(gltf, folder, true);
     },
     "accessor 0"},
    {"IndexOutOfRange",
     [](const fs::path& folder) {
         GltfModel gltf;
         const int mesh = gltf.TriangleMesh("Bad", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}, {}, {0, 1, 7});
         gltf.model.nodes[size_t(gltf.Node("Tri"))].mesh = mesh;
         return Save(gltf, folder, false);
     },
     "index 7"},
    {"PointsPrimitive",
     [](const fs::path& folder) {
         GltfModel gltf = fixtures::Triangle();
         gltf.model.meshes[0].primitives[0].mode = TINYGLTF_MODE_POINTS;
         return Save(gltf, folder, false);
     },
     "points"},
    {"ImageOutsideTheFolder",
     [](const fs::path& folder) {
         // The image is really there, one folder up: the path alone is refused.
         fs::create_directories(folder / "model");
         SaveBytes(folder / "x.png", test::Png({1, 1, {0xFFFFFFFFu}}, 6));
         GltfModel gltf = fixtures::TexturedCube({255, 255, 255, 255});
         gltf.model.images[0].bufferView = -1;
         gltf.model.images[0].uri = "../x.png";
         return "model/" + Save(gltf, folder / "model", false);
     },
     "outside"},
    {"AnimationTooLong",
     [](const fs::path& folder) {
         // Two keys eleven hours apart: sampled at every frame, that is over a million frames.
         GltfModel gltf = fixtures::Triangle();
         gltf.Channel(0, "translation", "LINEAR", {0.0f, 40000.0f}, {0, 0, 0, 1, 0, 0});
         return Save(gltf, folder, false);
     },
     "million frames"},
    {"NestedTooDeep",
     [](const fs::path& folder) {
         // Nested values are read by recursion: this many would overflow the stack.
         const size_t depth = 200000;
         std::ofstream(folder / "deep.gltf") << R"({"asset":{"version":"2.0"},"extras":)" << std::string(depth, '[')
                                             << std::string(depth, ']') << "}";
         return std::string("deep.gltf");
     },
     "deep"},
    {"ScriptOutsideTheFolder",
     [](const fs::path& folder) {
         fs::create_directories(folder / "model");
         std::ofstream(folder / "sparks.sma") << "public shader(x, y, z, t)\n{\n}\n";
         GltfModel gltf = fixtures::Triangle();
         tinygltf::Value::Object system;
         system["script"] = tinygltf::Value(std::string("../sparks.sma"));
         tinygltf::Value::Object extras;
         extras["particleSystem"] = tinygltf::Value(system);
         gltf.model.nodes[0].extras = tinygltf::Value(extras);
         return "model/" + Save(gltf, folder / "model", false);
     },
     "outside"},
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

class GltfImportRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(GltfImportRefusal, OneLineAndStatusOne) {
    const fs::path folder = TestFolder();
    const fs::path source = folder / GetParam().write(folder);
    const fs::path output = folder / "out.zcb";
    const Outcome run = Zcb("import " + Quoted(source) + " -o " + Quoted(output), folder);
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(run.errorLines.size(), 1u) << (run.errorLines.empty() ? "" : run.errorLines[0]);
    const std::string prefix = "zcb: import " + source.string() + ": ";
    EXPECT_EQ(run.errorLines[0].rfind(prefix, 0), 0u) << run.errorLines[0];
    EXPECT_NE(Lower(run.errorLines[0]).find(GetParam().cause, prefix.size()), std::string::npos) << run.errorLines[0];
    EXPECT_FALSE(fs::exists(output));
    if (!::testing::Test::HasFailure()) fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Files, GltfImportRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& test) { return std::string(test.param.name); });

// Each adds one thing the engine cannot express to the textured cube, which imports cleanly.
struct Loss {
    const char* name;
    std::function<void(GltfModel&)> add;
    std::vector<std::string> words;  // the warning line holds each of them, in any case
};

const Loss kLosses[] = {
    {"NormalTexture", [](GltfModel& g) { g.model.materials[0].normalTexture.index = 0; }, {"normal"}},
    {"AlphaMask", [](GltfModel& g) { g.model.materials[0].alphaMode = "MASK"; }, {"mask"}},
    {"OrthographicCamera",
     [](GltfModel& g) {
         tinygltf::Camera& camera = g.model.cameras[0];
         camera.type = "orthographic";
         camera.orthographic.xmag = 2;
         camera.orthographic.ymag = 1.5;
         camera.orthographic.znear = 0.1;
         camera.orthographic.zfar = 100;
     },
     {"orthographic", "(node View)"}},
    {"RolledCamera",
     [](GltfModel& g) {
         for (tinygltf::Node& node : g.model.nodes)
             if (node.name == "View") {
                 const test::Quatd roll = test::AxisAngle({0, 0, 1}, 0.35);
                 node.rotation.assign(roll.begin(), roll.end());
             }
     },
     {"roll", "(node View)"}},
};

void PrintTo(const Loss& loss, std::ostream* out) { *out << loss.name; }

class GltfImportLoss : public ::testing::TestWithParam<Loss> {};

TEST_P(GltfImportLoss, OneWarningLineAndTheSceneAnyway) {
    const fs::path folder = TestFolder();
    GltfModel gltf = fixtures::TexturedCube({255, 255, 255, 255});
    GetParam().add(gltf);
    const std::string source = Save(gltf, folder, false);
    const Outcome run = Zcb("import " + Quoted(folder / source) + " -o " + Quoted(folder / "out.zcb"), folder);
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.errorLines.size(), 1u) << (run.errorLines.empty() ? "" : run.errorLines[0]);
    const std::string& line = run.errorLines[0];
    EXPECT_EQ(line.rfind("warning: ", 0), 0u) << line;
    for (const std::string& word : GetParam().words)
        EXPECT_NE(Lower(line).find(Lower(word)), std::string::npos) << "\"" << word << "\" not in: " << line;
    EXPECT_TRUE(fs::exists(folder / "out.zcb"));
    if (!::testing::Test::HasFailure()) fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Features, GltfImportLoss, ::testing::ValuesIn(kLosses),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace ombrel
