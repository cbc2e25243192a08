#include "scene/scene_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "math/math_expect.h"

namespace ombrel {
namespace {

using test::kPi;
using test::Near;

// Scale, then rotate, then translate: (1, 0, 0) doubles to (2, 0, 0), turns a quarter about y
// to (0, 0, -2), then moves by (0, 0, 5).
TEST(SceneObjectTest, LocalMatrixScalesThenRotatesThenTranslates) {
    TransformSample s;
    s.scale = {2, 1, 1};
    s.rotation = QuaternionRotationAxis({0, 1, 0}, kPi / 2);
    s.position = {0, 0, 5};
    EXPECT_TRUE(Near(Vec3TransformCoord({1, 0, 0}, LocalMatrixFromSample(s)), Vector3{0, 0, 3}));
    EXPECT_EQ(LocalMatrixFromSample(TransformSample{}), MatrixIdentity());
}

// grandparent (scale 2, then move by (1, 2, 3)) ← parent (quarter turn about y) ← child (moved
// by (1, 0, 0)), the way the loader leaves them: matrices built, no tracks.
class SceneParentChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        grandparent.transform.scale = {2, 2, 2};
        grandparent.transform.position = {1, 2, 3};
        parent.transform.rotation = QuaternionRotationAxis({0, 1, 0}, kPi / 2);
        parent.parent = &grandparent;
        child.transform.position = {1, 0, 0};
        child.parent = &parent;
        for (SceneObject* o : {&grandparent, &parent, &child}) o->localMatrix = LocalMatrixFromSample(o->transform);
    }
    DummyObject grandparent, parent, child;
};

// Rows of child × parent × grandparent worked by hand: the quarter turn sends x to -z and z
// to x, the scale doubles, and the child's (1, 0, 0) lands at (0, 0, -2) + (1, 2, 3).
TEST_F(SceneParentChainTest, UpdatingTheChildComposesTheWholeChain) {
    child.boundCenter = {0, 1, 0};
    child.Update(0.0f);
    const Matrix expected{0, 0, -2, 0, 0, 2, 0, 0, 2, 0, 0, 0, 1, 2, 1, 1};
    EXPECT_TRUE(Near(child.worldMatrix, expected));
    EXPECT_TRUE(Near(child.worldBoundCenter, Vector3{1, 4, 1}));
    EXPECT_EQ(grandparent.lastUpdateTime, 0.0f);
}

// The parent moves on its track; the child must compose with where the parent is now, which
// it can only do when the parent is brought up to date first.
TEST_F(SceneParentChainTest, ParentIsUpdatedBeforeTheChildComposes) {
    parent.transformTrack = std::make_unique<TransformTrack>(0.0f, 30.0f, 10);
    TransformSample moved;
    moved.position = {0, 10, 0};
    parent.transformTrack->SetSample(6.0f, moved);
    child.Update(6.0f);
    EXPECT_TRUE(Near(Vec3TransformCoord({0, 0, 0}, child.worldMatrix), Vector3{3, 22, 3}));
}

// The grandparent's scale of 2 does not reach the child's radius; the child's own largest
// scale factor does.
TEST_F(SceneParentChainTest, WorldBoundRadiusUsesTheObjectsOwnScaleOnly) {
    child.transform.scale = {0.5f, 3.0f, 1.0f};
    child.localMatrix = LocalMatrixFromSample(child.transform);
    child.boundRadius = 2.0f;
    child.Update(0.0f);
    EXPECT_FLOAT_EQ(child.worldBoundRadius, 6.0f);
}

TEST(SceneObjectTest, UpdateRunsOncePerTimeEvenWhenTheTrackChanges) {
    DummyObject o;
    o.transformTrack = std::make_unique<TransformTrack>(0.0f, 30.0f, 10);
    TransformSample first;
    first.position = {1, 0, 0};
    o.transformTrack->SetSample(3.0f, first);
    o.Update(3.0f);

    TransformSample second;
    second.position = {9, 0, 0};
    o.transformTrack->SetSample(3.0f, second);
    o.Update(3.0f);
    EXPECT_EQ(o.transform.position, first.position);
    EXPECT_EQ(o.worldMatrix._41, 1.0f);

    o.Update(3.5f);  // a new time picks the change up (f = 1.17, mixing in sample 2's zero)
    EXPECT_NE(o.transform.position, first.position);
}

TEST(SceneObjectTest, VisibilityIsClampedToZeroToOne) {
    struct Case {
        float sample, visibility;
    } const cases[] = {{-0.3f, 0.0f}, {1.7f, 1.0f}, {0.4f, 0.4f}};
    for (const Case& c : cases) {
        DummyObject o;
        o.visibilityTrack = std::make_unique<FloatTrack>(0.0f, 30.0f, 10);
        o.visibilityTrack->SetSample(0.0f, c.sample);
        o.Update(0.0f);
        EXPECT_FLOAT_EQ(o.visibility, c.visibility) << "sample " << c.sample;
    }
}

// Without a track the loader's matrix stands, even if `transform` disagrees with it.
TEST(SceneObjectTest, WithoutATransformTrackTheLocalMatrixIsKept) {
    DummyObject o;
    o.localMatrix = MatrixTranslation(4, 5, 6);
    o.Update(1.0f);
    EXPECT_EQ(o.worldMatrix, MatrixTranslation(4, 5, 6));
}

// The eye at the origin looking down +z through a 90° square view, with the depth the camera
// draws with: no far plane, near at world z = 0.5, sides |x| < z and |y| < z.
class ObjectReachTest : public ::testing::Test {
protected:
    static Frustum Clip() {
        Matrix projection = MatrixPerspectiveFovLH(kPi / 2, 1, 1, 100);
        projection._33 = 1;
        projection._43 = -1;
        return Frustum::FromViewProjection(MatrixLookAtLH({0, 0, 0}, {0, 0, 1}, {0, 1, 0}), projection);
    }
    const Frustum clip = Clip();
    DummyObject object;
};

TEST_F(ObjectReachTest, WithoutADrawBoxEverythingMayReach) {
    object.worldMatrix = MatrixTranslation(0, 0, -100);
    EXPECT_TRUE(object.MayReach(clip));
    EXPECT_TRUE(object.VolumeMayReach(clip, {0, 0, 50}, 100));
}

TEST_F(ObjectReachTest, TheDrawBoxIsCarriedByTheWorldMatrix) {
    struct Case {
        const char* name;
        Box drawBox;
        Matrix world;
        bool reaches;
    };
    const Box unit{{0, 0, 0}, {1, 1, 1}};
    const Box ahead{{0, 0, 10}, {1, 1, 1}};
    const Box wide{{0, 0, 0}, {10, 10, 10}};
    const Case cases[] = {
        {"in front", unit, MatrixTranslation(0, 0, 10), true},
        {"moved behind the eye", unit, MatrixTranslation(0, 0, -10), false},
        {"moved beside the view", unit, MatrixTranslation(30, 0, 10), false},
        {"stretched from beside into the view", unit, MatrixScaling(25, 1, 1) * MatrixTranslation(30, 0, 10), true},
        {"wide, beside but reaching in", wide, MatrixTranslation(15, 0, 2), true},
        {"wide, shrunk beside the view", wide, MatrixScaling(0.1f, 0.1f, 0.1f) * MatrixTranslation(15, 0, 2), false},
        {"off-centre box in front", ahead, MatrixIdentity(), true},
        {"off-centre box turned behind the eye", ahead, MatrixRotationY(kPi), false},
    };
    for (const Case& c : cases) {
        object.drawBox = c.drawBox;
        object.worldMatrix = c.world;
        EXPECT_EQ(object.MayReach(clip), c.reaches) << c.name;
    }
}

// A caster behind the eye: only its shadow volume can reach the view, and only when the light
// pushes it forwards far enough.
TEST_F(ObjectReachTest, AVolumeReachesTheViewOnlyWhenPushedIntoIt) {
    // What the loader gives a light with no range.
    const float unlimited = std::sqrt(3.3e38f);
    struct Case {
        const char* name;
        Matrix world;
        Vector3 light;
        float range;
        bool reaches;
    };
    const Matrix behind = MatrixTranslation(0, 0, -10);
    const Case cases[] = {
        {"light in front pushes it further back", behind, {0, 0, 10}, 100, false},
        {"light in front, unlimited range", behind, {0, 0, 10}, unlimited, false},
        {"light behind pushes it forwards", behind, {0, 0, -20}, 100, true},
        {"light behind, unlimited range", behind, {0, 0, -20}, unlimited, true},
        // Only the 5 units every vertex moves: the far face ends near z = -2.9.
        {"light behind, no range", behind, {0, 0, -20}, 0, false},
        {"light inside the box", behind, {0, 0, -10.5f}, 0, true},
        // The push is in the object's units: twice as large, the 5 units carry the far face to
        // about z = 1.7, inside the view.
        {"light behind, no range, object doubled", MatrixScaling(2, 2, 2) * behind, {0, 0, -20}, 0, true},
        // Vertices facing away move by 5 + range: below -5, towards the light and past it.
        {"negative range pulls it through the light", behind, {0, 0, 10}, -30, true},
    };
    object.drawBox = Box{{0, 0, 0}, {1, 1, 1}};
    for (const Case& c : cases) {
        object.worldMatrix = c.world;
        ASSERT_FALSE(object.MayReach(clip)) << c.name;
        EXPECT_EQ(object.VolumeMayReach(clip, c.light, c.range), c.reaches) << c.name;
    }
}

}  // namespace
}  // namespace ombrel
