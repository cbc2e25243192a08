#include "scene/scene_object.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace ombrel
