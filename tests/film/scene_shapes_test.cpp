// The scene generator's shape helpers and the scene as a whole: closed solids for the shadow
// volumes, faces and normals pointing out, usable texture coordinates; two builds give the same
// bytes; the cut script covers the film with cuts through cameras the scene has.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "film.h"

namespace ombrel::film {
namespace {

struct ShapeCase {
    const char* name;
    Shape shape;
    bool convex;  // normals and faces can be checked against the centre
};

std::vector<ShapeCase> Shapes() {
    return {
        {"box", Box({10, 20, 30}), true},
        {"ellipsoid", Ellipsoid({5, 8, 3}, 8, 12), true},
        {"capped cylinder", Cylinder(4, 10, 9), true},
        {"cone", Cone(6, 9, 7), true},
        {"lathe with hard edges", Lathe({{0, 0}, {22, 0}, {24, 4}, {24, 46}, {12, 63}, {0, 70}}, 16, 1, {1, 3}), false},
        {"extruded gable", Extrude({{-20, 0}, {20, 0}, {20, 15}, {0, 25}, {-20, 15}}, 30), true},
        {"mirrored box", Transformed(Box({1, 2, 3}), {5, 0, 0}, {0, 0, 0, 1}, {-1, 1, 1}), true},
        {"turned and scaled cylinder", Transformed(Cylinder(2, 5, 8), {1, 2, 3}, AxisAngle({1, 0, 0}, 0.7f), {2, 1, 3}),
         false},
    };
}

TEST(SceneShapes, SolidsAreClosedWithOutwardFacesAndUsableTexcoords) {
    for (const ShapeCase& c : Shapes()) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(IsClosed(c.shape));
        if (c.convex) {
            EXPECT_TRUE(NormalsPointOut(c.shape));
        }
        ASSERT_EQ(c.shape.normals.size(), c.shape.positions.size());
        ASSERT_EQ(c.shape.uvs.size(), c.shape.positions.size());
        for (const Vector3& n : c.shape.normals) EXPECT_NEAR(Length(n), 1.0f, 1e-3f);
        for (const Vector2& uv : c.shape.uvs) {
            EXPECT_TRUE(std::isfinite(uv.x) && std::isfinite(uv.y));
            EXPECT_LE(std::fabs(uv.x), 64.0f);
            EXPECT_LE(std::fabs(uv.y), 64.0f);
        }
        for (const Triangle& t : c.shape.triangles)
            for (uint32_t v : t) EXPECT_LT(v, c.shape.positions.size());
    }
}

TEST(SceneShapes, OpenShapesAndBrokenSolidsAreNotClosed) {
    EXPECT_FALSE(IsClosed(Quad(1, 1)));
    EXPECT_FALSE(IsClosed(Terrain(10, 2, 1, [](float, float) { return 0.0f; })));
    Shape holed = Box({1, 1, 1});
    holed.triangles.pop_back();
    EXPECT_FALSE(IsClosed(holed));
    Shape flipped = Box({1, 1, 1});
    std::swap(flipped.triangles[0][1], flipped.triangles[0][2]);
    EXPECT_FALSE(IsClosed(flipped));
    EXPECT_FALSE(NormalsPointOut(FlipFaces(Box({1, 1, 1}))));
}

TEST(SceneShapes, MergedSolidsStayClosed) {
    Shape s = Box({1, 1, 1});
    Append(s, Transformed(Ellipsoid({1, 1, 1}, 6, 8), {0.5f, 0, 0}));
    EXPECT_TRUE(IsClosed(s));
    EXPECT_EQ(s.positions.size(), Box({1, 1, 1}).positions.size() + Ellipsoid({1, 1, 1}, 6, 8).positions.size());
}

TEST(SceneTextures, TheSameSeedGivesTheSameBytesAndNoiseTiles) {
    EXPECT_EQ(GrassTexture(3).bytes, GrassTexture(3).bytes);
    EXPECT_NE(GrassTexture(3).bytes, GrassTexture(4).bytes);
    // Value noise wraps at the edges of the unit square, so textures repeat without seams.
    for (float v : {0.0f, 0.3f, 0.77f}) EXPECT_NEAR(TileNoise(0.0f, v, 8, 5), TileNoise(1.0f, v, 8, 5), 1e-5f);
    const Image glow = GlowTexture(32, 9.0f);
    ASSERT_TRUE(glow.alpha);
    EXPECT_EQ(glow.bytes[3], 0);                                   // a clear corner
    EXPECT_GT(glow.bytes[(16 * 32 + 16) * 4 + 3], 240);            // an opaque middle
}

struct Cut {
    double start, end, offset;
    std::string camera;
};

std::vector<Cut> ParseScript(const std::string& text) {
    std::istringstream in(text);
    std::vector<Cut> cuts;
    Cut c;
    while (in >> c.start >> c.end >> c.offset >> c.camera) cuts.push_back(c);
    return cuts;
}

class FilmScene : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scene_ = new SceneBuilder(BuildFilm(script_));
    }
    static void TearDownTestSuite() { delete scene_; }
    static SceneBuilder* scene_;
    static std::string script_;
};
SceneBuilder* FilmScene::scene_ = nullptr;
std::string FilmScene::script_;

TEST_F(FilmScene, TwoBuildsAreByteIdentical) {
    std::string script;
    const SceneBuilder again = BuildFilm(script);
    EXPECT_EQ(script, script_);
    EXPECT_TRUE(again.Write().bytes() == scene_->Write().bytes());
}

TEST_F(FilmScene, StaysWithinTheFrameBudget) {
    // The software renderer draws every triangle several times a frame (reflections, shadowed
    // passes); the film keeps far below the 100 000 a pass it can afford.
    EXPECT_LT(scene_->TriangleCount(), 40000u);
}

TEST_F(FilmScene, TheScriptCutsTheWholeFilmThroughItsCameras) {
    const std::vector<Cut> cuts = ParseScript(script_);
    ASSERT_GE(cuts.size(), 25u);
    EXPECT_EQ(script_.find('\r'), std::string::npos);
    EXPECT_EQ(script_.find('\t'), std::string::npos);
    std::set<std::string> cameras;
    std::set<std::string> used;
    for (const auto& c : scene_->CameraNames()) cameras.insert(c);
    EXPECT_EQ(cuts.front().start, 21000);
    EXPECT_EQ(cuts.back().end, 190000);
    for (size_t i = 0; i < cuts.size(); ++i) {
        SCOPED_TRACE("cut " + std::to_string(i + 1));
        EXPECT_TRUE(cameras.count(cuts[i].camera)) << cuts[i].camera;
        used.insert(cuts[i].camera);
        EXPECT_GE(cuts[i].end - cuts[i].start, 2000);
        EXPECT_EQ(cuts[i].offset, cuts[i].start);  // the scene runs on the film's clock
        if (i > 0) {
            EXPECT_EQ(cuts[i].start, cuts[i - 1].end);  // no gap, no overlap
            EXPECT_NE(cuts[i].camera, cuts[i - 1].camera);
        }
    }
    EXPECT_GE(used.size(), 8u);
}

}  // namespace
}  // namespace ombrel::film
