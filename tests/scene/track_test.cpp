#include "scene/track.h"

#include <gtest/gtest.h>

#include <vector>

#include "math/math_expect.h"

namespace ombrel {
namespace {

using test::kPi;
using test::Near;

struct StepCase {
    float start, end;
    int32_t count, step;
};

// Whole steps rounded up, from the range length alone.
TEST(SceneTrackTest, StepIsTheRangeOverTheCountRoundedUp) {
    const StepCase cases[] = {
        {0, 30, 10, 3},    // exact: not bumped to 4
        {0, 100, 30, 4},   // 3.33… up to 4
        {0, 31, 10, 4},    // 3.1 up to 4
        {10, 100, 30, 3},  // the start shortens the range
        {0, 0, 5, 1},      // an empty range still gets a usable step
    };
    for (const StepCase& c : cases) {
        EXPECT_EQ(FloatTrack(c.start, c.end, c.count).step(), c.step) << c.start << ".." << c.end << " / " << c.count;
    }
}

// Ten samples of i², three frames apart. Squares rather than a line so that a wrong weight or
// a wrong neighbour shows.
class SceneFloatTrackTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 10; ++i) track.SetSample(static_cast<float>(3 * i), static_cast<float>(i * i));
    }
    float At(float t) const {
        float v = -1.0f;
        track.Evaluate(t, v);
        return v;
    }
    FloatTrack track{0.0f, 30.0f, 10};
};

TEST_F(SceneFloatTrackTest, InterpolatesBetweenSamplesAndHoldsTheOneBeforeTheLast) {
    struct Case {
        float time, value;
    } const cases[] = {
        {-5.0f, 0.0f},   // before the first sample
        {0.0f, 0.0f},    //
        {3.0f, 1.0f},    // on a sample
        {4.5f, 2.5f},    // halfway between samples 1 and 2
        {23.0f, 59.0f},  // two thirds from 49 to 64
        {24.0f, 64.0f},  // f = count - 2
        {26.0f, 64.0f},  // between 8 and 9: held, not interpolated
        {27.0f, 64.0f},  // on the last sample, which is never returned
        {1e6f, 64.0f},   // far past the end
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(At(c.time), c.value) << "t = " << c.time;
}

// The raw time is divided by the step: a track starting at frame 10 still reads sample 2 at 6.
TEST(SceneTrackTest, LookupIgnoresTheStartFrame) {
    FloatTrack track(10.0f, 40.0f, 10);
    for (int i = 0; i < 10; ++i) track.SetSample(static_cast<float>(3 * i), static_cast<float>(i));
    float v = -1.0f;
    track.Evaluate(6.0f, v);
    EXPECT_FLOAT_EQ(v, 2.0f);
}

// With the rounded step of 4, t = 6 is halfway between samples 1 and 2 (with 3.33 it would be
// at 1.8), and t = 100 lands exactly on sample 25.
TEST(SceneTrackTest, LookupUsesTheRoundedStep) {
    FloatTrack track(0.0f, 100.0f, 30);
    for (int i = 0; i < 30; ++i) track.SetSample(static_cast<float>(4 * i), static_cast<float>(i));
    float v = -1.0f;
    track.Evaluate(6.0f, v);
    EXPECT_FLOAT_EQ(v, 1.5f);
    track.Evaluate(100.0f, v);
    EXPECT_FLOAT_EQ(v, 25.0f);
}

// Two samples hold at index 0 everywhere; one sample has no hold index of its own.
TEST(SceneTrackTest, ShortTracksHoldTheFirstSample) {
    FloatTrack two(0.0f, 10.0f, 2);
    two.SetSample(0.0f, 1.0f);
    two.SetSample(5.0f, 2.0f);
    FloatTrack one(0.0f, 10.0f, 1);
    one.SetSample(0.0f, 7.0f);
    for (float t : {-1.0f, 0.0f, 2.5f, 5.0f, 50.0f}) {
        float v = -1.0f;
        two.Evaluate(t, v);
        EXPECT_FLOAT_EQ(v, 1.0f) << "t = " << t;
        one.Evaluate(t, v);
        EXPECT_FLOAT_EQ(v, 7.0f) << "t = " << t;
    }
}

TEST(SceneTrackTest, VectorTrackInterpolatesEveryComponent) {
    VectorTrack track(3, 0.0f, 30.0f, 10);
    for (int i = 0; i < 10; ++i) {
        const float row[3] = {static_cast<float>(i), static_cast<float>(-2 * i), 0.5f};
        track.SetSample(static_cast<float>(3 * i), row);
    }
    float out[3] = {};
    track.Evaluate(4.5f, out);
    EXPECT_FLOAT_EQ(out[0], 1.5f);
    EXPECT_FLOAT_EQ(out[1], -3.0f);
    EXPECT_FLOAT_EQ(out[2], 0.5f);
    track.Evaluate(27.0f, out);
    EXPECT_FLOAT_EQ(out[0], 8.0f);
    EXPECT_FLOAT_EQ(out[1], -16.0f);
}

TEST(SceneTrackTest, TransformTrackLerpsPositionAndScaleAndSlerpsRotation) {
    TransformTrack track(0.0f, 30.0f, 10);
    EXPECT_EQ(track.sample(9), TransformSample{});  // fresh storage is the identity pose

    TransformSample a, b;
    a.position = {0, 0, 0};
    b.position = {2, 4, -6};
    a.scale = {1, 1, 1};
    b.scale = {3, 1, 2};
    b.rotation = QuaternionRotationAxis({0, 1, 0}, kPi / 2);
    track.SetSample(0.0f, a);
    track.SetSample(3.0f, b);

    TransformSample out;
    track.Evaluate(1.5f, out);
    EXPECT_TRUE(Near(out.position, Vector3{1, 2, -3}));
    EXPECT_TRUE(Near(out.scale, Vector3{2, 1, 1.5f}));
    // Halfway to a quarter turn is an eighth turn; a component-wise lerp would come out short
    // of unit length.
    EXPECT_TRUE(Near(out.rotation, QuaternionRotationAxis({0, 1, 0}, kPi / 4)));

    // Like the other kinds it holds the sample before the last.
    track.SetSample(24.0f, b);
    track.SetSample(27.0f, a);
    track.Evaluate(27.0f, out);
    EXPECT_EQ(out, b);
}

// q and -q are the same rotation: the blend between them takes the short way and stays put.
TEST(SceneTrackTest, TransformTrackBlendsOppositeQuaternionsAsOneRotation) {
    TransformTrack track(0.0f, 30.0f, 10);
    TransformSample a, b;
    a.rotation = QuaternionRotationAxis({1, 2, 3}, 0.7f);
    b.rotation = -a.rotation;
    track.SetSample(0.0f, a);
    track.SetSample(3.0f, b);
    TransformSample out;
    track.Evaluate(1.5f, out);
    EXPECT_TRUE(Near(out.rotation, a.rotation));
}

// Ten rows of two vertices, three frames apart; vertex k of row i sits at (i, k, 0).
class SceneMorphTrackTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 10; ++i) {
            const Vector3 row[2] = {{static_cast<float>(i), 0, 0}, {static_cast<float>(i), 1, 0}};
            track.SetSample(static_cast<float>(3 * i), row);
        }
    }
    MorphTrack track{0.0f, 30.0f, 10, 2};
};

// The morph holds at the last row, where the other kinds hold one before it.
TEST_F(SceneMorphTrackTest, HoldsTheLastRowAndInterpolatesBefore) {
    struct Case {
        float time, x;
    } const cases[] = {{-3.0f, 0.0f}, {4.5f, 1.5f}, {24.0f, 8.0f}, {26.0f, 8.0f + 2.0f / 3.0f},
                       {27.0f, 9.0f}, {90.0f, 9.0f}};
    for (const Case& c : cases) {
        const Vector3* rows = track.Evaluate(c.time);
        EXPECT_TRUE(Near(rows[0], Vector3{c.x, 0, 0})) << "t = " << c.time;
        EXPECT_TRUE(Near(rows[1], Vector3{c.x, 1, 0})) << "t = " << c.time;
    }
}

// Writes clamp to the first and last rows and truncate between them.
TEST_F(SceneMorphTrackTest, SetSampleClampsAndTruncatesItsIndex) {
    const Vector3 late[2] = {{50, 0, 0}, {50, 1, 0}};
    const Vector3 early[2] = {{-50, 0, 0}, {-50, 1, 0}};
    const Vector3 between[2] = {{7, 7, 7}, {7, 7, 7}};
    track.SetSample(1000.0f, late);
    track.SetSample(-4.0f, early);
    track.SetSample(5.9f, between);  // f = 1.97: row 1
    EXPECT_EQ(track.Evaluate(27.0f)[0], late[0]);
    EXPECT_EQ(track.Evaluate(0.0f)[0], early[0]);
    EXPECT_EQ(track.Evaluate(3.0f)[1], between[1]);
    EXPECT_EQ(track.Evaluate(6.0f)[0], (Vector3{2, 0, 0}));
}

}  // namespace
}  // namespace ombrel
