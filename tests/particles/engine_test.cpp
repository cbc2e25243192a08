// The engine on its own: random source, group table, copy-out, birth state and every action
// family, on a private engine so each test starts from a fresh program's state.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "particles/particle_engine.h"

namespace ombrel {
namespace {

// Builds a white, opaque particle of unit size. Value-initialising first matters because positionB
// and velocityB are not set here, and some tests rely on velocityB still being zero.
Particle At(Vector3 position, Vector3 velocity = {}, float age = 0.0f) {
    Particle p{};
    p.position = position;
    p.velocity = velocity;
    p.age = age;
    p.size = {1, 1, 1};
    p.color = {1, 1, 1};
    p.alpha = 1.0f;
    return p;
}

// Compares each component with an absolute tolerance. Failures are reported at these lines, so
// table-driven callers add a SCOPED_TRACE to tell which case was running.
void ExpectNear(const Vector3& actual, const Vector3& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// ----------------------------------------------------------------------------------------------
// Random source

TEST(ParticleRandom, ReplaysTheRuntimeSequenceFromSeedOne) {
    ParticleRandom random;
    // These are the first values of the Microsoft C runtime's rand() after srand(1). Effects that
    // depend on the sequence change their look if the generator or its starting state changes.
    const int32_t expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
    for (int32_t value : expected) EXPECT_EQ(random.rand(), value);
    // 32767 is the largest value rand() can give, and its product with the scale rounds to exactly
    // 1.0f. Code that uses a draw as a fraction therefore has to accept the closed range from 0 to
    // 1.
    EXPECT_EQ(32767.0f * 3.0518509e-05f, 1.0f) << "drand must be able to return 1";
}

TEST(ParticleRandom, GaussianDrawsNothingForZeroSigmaAndScalesWithSigma) {
    ParticleRandom random;
    // One draw moves the state off its seed, so an accidental reset inside gaussian() would also
    // show up as a changed state.
    random.rand();
    const uint32_t before = random.state();
    EXPECT_EQ(random.gaussian(0.0f), 0.0f);
    EXPECT_EQ(random.state(), before);

    for (uint32_t seed : {1u, 77u, 123456u, 0xDEADBEEFu}) {
        ParticleRandom a, b;
        a.reset(seed);
        b.reset(seed);
        const float unit = a.gaussian(1.0f);
        // Doubling is exact in float, so strict equality holds. The equal states afterwards show
        // that sigma scales the result without affecting how many numbers the rejection loop
        // consumes.
        EXPECT_EQ(b.gaussian(2.0f), 2.0f * unit);
        EXPECT_EQ(a.state(), b.state());
    }

    // The rejection loop turns exponential draws into half-normal ones; with the factor
    // 1.2539185 (sqrt(pi / 2)) the mean absolute value is 1, and the sign is a fair coin.
    double sumAbs = 0.0;
    int positive = 0;
    const int n = 40000;
    for (int i = 0; i < n; ++i) {
        const float g = random.gaussian(1.0f);
        sumAbs += std::fabs(g);
        positive += g > 0.0f;
    }
    // With 40000 samples the standard error is about 0.004 for the mean and 0.0025 for the sign
    // share, so both bounds leave ample room. The generator is deterministic, so the outcome does
    // not vary between runs.
    EXPECT_NEAR(sumAbs / n, 1.0, 0.02);
    EXPECT_NEAR(double(positive) / n, 0.5, 0.02);
}

// ----------------------------------------------------------------------------------------------
// Groups and copy-out

TEST(ParticleGroups, IdsAreReusedFromTheLowestFreeRunAndTheTableGrowsByCountPlus16) {
    ParticleEngine e;
    // An empty table grows by the requested count plus 16, here 1 + 16 = 17 entries. The size
    // counts free entries too, which is why the next group fits without growth.
    EXPECT_EQ(e.createGroups(1, 10), 0);
    EXPECT_EQ(e.tableSize(), 17u);
    EXPECT_EQ(e.createGroups(1, 10), 1);
    EXPECT_EQ(e.tableSize(), 17u);
    // Ids 2 ... 16 are 15 free entries: not enough for 16, so the table grows by 32 and the run
    // starts right after the used ids.
    EXPECT_EQ(e.createGroups(16, 3), 2);
    EXPECT_EQ(e.tableSize(), 49u);
    // The sixteen groups take ids 2 to 17, so 17 is the last of the run and 18 is a free entry
    // inside the larger table. The capacity applies to each group, not to the run as a whole.
    EXPECT_EQ(e.group(17)->capacity, 3);
    EXPECT_EQ(e.group(18), nullptr);
    // A request for no groups and a negative capacity are both refused with -1, the same value
    // that stands for no current group.
    EXPECT_EQ(e.createGroups(0, 10), -1);
    EXPECT_EQ(e.createGroups(1, -1), -1);
}

TEST(ParticleGroups, ADestroyedGroupFreesItsIdAndStopsBeingCurrent) {
    ParticleEngine e;
    ASSERT_EQ(e.createGroups(1, 10), 0);
    ASSERT_EQ(e.createGroups(1, 10), 1);
    e.setCurrentGroup(1);
    e.destroyGroup(1);
    EXPECT_EQ(e.group(1), nullptr);
    // Pointer and id have to be cleared together, since actions reach the particles through the
    // current group and would otherwise use one that no longer exists.
    EXPECT_EQ(e.state().currentGroup, nullptr);
    EXPECT_EQ(e.state().currentGroupId, -1);
    e.destroyGroup(1);  // already free
    // Ids outside the table are ignored, and group 0 must survive these calls.
    e.destroyGroup(-1);
    e.destroyGroup(1000);
    EXPECT_NE(e.group(0), nullptr);
    EXPECT_EQ(e.createGroups(1, 5), 1);
}

TEST(ParticleGroups, AnUnknownIdLeavesNoCurrentGroupAndActionsDoNothing) {
    ParticleEngine e;
    e.createGroups(1, 10);
    e.createGroups(1, 10);
    // The table has 17 entries here: 5 is inside it but free, 17 is the first index past the end,
    // and -1 and 1000 are far outside on either side.
    for (int32_t id : {5, -1, 17, 1000}) {
        e.setCurrentGroup(id);
        EXPECT_EQ(e.state().currentGroupId, -1);
        EXPECT_EQ(e.state().currentGroup, nullptr);
        EXPECT_EQ(e.currentGroupCount(), 0);
        // With a group selected, pSource takes a draw even when nothing is born, so an unchanged
        // state shows that the call returned before reaching that point.
        const uint32_t before = e.random().state();
        e.pSource(100.0f, Domain(PDBox, 0, 0, 0, 1, 1, 1));
        e.pVertex(1, 2, 3);
        EXPECT_EQ(e.random().state(), before) << "no group, no draw";
    }
    e.setCurrentGroup(1);
    EXPECT_EQ(e.state().currentGroupId, 1);
    EXPECT_EQ(e.state().currentGroup, e.group(1));
}

TEST(ParticleGroups, CopyVerticesCodes) {
    ParticleEngine e;
    // One particle takes 32 floats, four corners of eight, so the buffer holds the five particles
    // the table below copies.
    float out[5 * 32] = {};
    // Without a current group the result is -2; an empty group is not an error and gives 0.
    EXPECT_EQ(e.copyVertices(0, 0, out), -2);
    e.setCurrentGroup(e.createGroups(1, 8));
    EXPECT_EQ(e.copyVertices(0, 0, out), 0);
    for (int i = 0; i < 5; ++i) e.pVertex(float(i), 0, 0);
    struct Case {
        int32_t first, count;
        bool nullOut;
        int32_t result;
    };
    // A count past the end is shortened: from 3, a request for 10 yields the remaining 2. Code -4
    // means the start is not below the particle count, even when zero particles are asked for; -3
    // covers a negative start or count, and -1 a null buffer.
    const Case cases[] = {
        {0, 5, false, 5},  {3, 10, false, 2},  {5, 1, false, -4},  {4, 0, false, 0},
        {9, 0, false, -4}, {-1, 1, false, -3}, {0, -1, false, -3}, {0, 1, true, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(e.copyVertices(c.first, c.count, c.nullOut ? nullptr : out), c.result)
            << "first " << c.first << " count " << c.count;

    // Colour and size are engine state picked up at birth, so they affect the sixth particle and
    // leave the five existing ones alone.
    e.pColor(0.25f, 0.5f, 0.75f, 0.125f);
    e.pSize(3, 9, 9);
    e.pVertex(7, 8, 9);
    float one[32];
    ASSERT_EQ(e.copyVertices(5, 1, one), 1);
    // The order is position, size.x, colour, alpha. The 3 is the x size; the 9s given for the
    // other two axes do not appear in the output.
    const float expected[8] = {7, 8, 9, 3, 0.25f, 0.5f, 0.75f, 0.125f};
    // The four corners carry identical data, the particle's centre included, so whatever consumes
    // the buffer has to spread them into a quad itself.
    for (int corner = 0; corner < 4; ++corner)
        for (int k = 0; k < 8; ++k) EXPECT_EQ(one[corner * 8 + k], expected[k]);
}

// ----------------------------------------------------------------------------------------------
// Engine state

TEST(ParticleState, InitialValuesAndSetters) {
    ParticleEngine e;
    const ParticleEngineState& s = e.state();
    EXPECT_EQ(s.timeStep, 1.0f);
    EXPECT_TRUE(s.vertexBTracks);
    EXPECT_EQ(s.currentGroupId, -1);
    // The size, velocity and colour domains start as points, which consume no random numbers. A
    // birth under the initial state therefore leaves the sequence to the source domain and the
    // birth count.
    EXPECT_EQ(s.sizeDomain.type, PDPoint);
    EXPECT_EQ(s.sizeDomain.p1, (Vector3{1, 1, 1}));
    EXPECT_EQ(s.velocityDomain.p1, Vector3{});
    EXPECT_EQ(s.colorDomain.p1, (Vector3{1, 1, 1}));
    EXPECT_EQ(s.alpha, 1.0f);
    EXPECT_EQ(s.startingAge, 0.0f);
    EXPECT_EQ(s.ageSigma, 0.0f);

    e.setCurrentGroup(e.createGroups(1, 4));
    e.pColor(0.5f, 0.5f, 0.5f, 0.25f);
    e.pStartingAge(2.0f, 0.0f);
    // Time step 1 times rate 3 has no fraction, and a fraction of 0 is never greater than a draw,
    // so exactly three are born whatever the draw.
    e.pSource(3.0f, Domain(PDPoint, 1, 2, 3));
    ASSERT_EQ(e.currentGroupCount(), 3);
    for (int i = 0; i < 3; ++i) {
        const Particle& p = e.state().currentGroup->particles[i];
        EXPECT_EQ(p.color, (Vector3{0.5f, 0.5f, 0.5f}));
        EXPECT_EQ(p.alpha, 0.25f);
        EXPECT_EQ(p.age, 2.0f);
        EXPECT_EQ(p.positionB, (Vector3{1, 2, 3})) << "positionB tracks the birth position";
    }

    // An unknown domain type keeps whatever the state's record held.
    e.pSizeD(PDSphere, 1, 2, 3, 4, 5, 0, 0, 0, 0);
    // The type field does become 42; it is the geometry that stays from the sphere. radius1 is 5
    // because the constructor puts the larger of 4 and 5 first.
    e.pSizeD(42, 9, 9, 9, 9, 9, 9, 9, 9, 9);
    EXPECT_EQ(e.state().sizeDomain.type, 42);
    EXPECT_EQ(e.state().sizeDomain.p1, (Vector3{1, 2, 3}));
    EXPECT_EQ(e.state().sizeDomain.radius1, 5.0f);
}

TEST(ParticleState, ZeroAgeSigmaLeavesTheDomainSequenceUnchanged) {
    ParticleEngine a, b;
    for (ParticleEngine* e : {&a, &b}) {
        e->setCurrentGroup(e->createGroups(1, 20));
        e->pVelocityD(PDBox, -1, -1, -1, 1, 1, 1, 0, 0, 0);
    }
    // Engine b keeps its initial starting age of 0, also with sigma 0. The ages differ between the
    // engines, but neither spends a draw on them, so positions and velocities must agree exactly.
    a.pStartingAge(1.0f, 0.0f);
    a.pSource(5.0f, Domain(PDSphere, 0, 0, 0, 1, 0.5f));
    b.pSource(5.0f, Domain(PDSphere, 0, 0, 0, 1, 0.5f));
    // Fatal on mismatch, because the loop indexes both particle arrays with a's count.
    ASSERT_EQ(a.currentGroupCount(), b.currentGroupCount());
    for (int i = 0; i < a.currentGroupCount(); ++i) {
        EXPECT_EQ(a.state().currentGroup->particles[i].position, b.state().currentGroup->particles[i].position);
        EXPECT_EQ(a.state().currentGroup->particles[i].velocity, b.state().currentGroup->particles[i].velocity);
    }
}

// ----------------------------------------------------------------------------------------------
// Domains

TEST(ParticleDomain, ConstructorsStoreOrderedAndNormalisedFields) {
    // The radii are given as inner 1 and outer 2 but stored with the outer first, whichever way
    // round they arrive. Their squares are kept alongside for the distance tests.
    const Domain sphere(PDSphere, 0, 0, 0, 1, 2);
    EXPECT_EQ(sphere.radius1, 2.0f);
    EXPECT_EQ(sphere.radius2, 1.0f);
    EXPECT_EQ(sphere.radius1Sqr, 4.0f);
    EXPECT_EQ(sphere.radius2Sqr, 1.0f);

    // The corners arrive in reverse and are reordered so that p1 is the lower and p2 the upper.
    const Domain box(PDBox, 1, 1, 1, 0, 0, 0);
    EXPECT_EQ(box.p1, (Vector3{0, 0, 0}));
    EXPECT_EQ(box.p2, (Vector3{1, 1, 1}));

    const Domain plane(PDPlane, 0, 3, 0, 0, 2, 0);
    EXPECT_EQ(plane.p2, (Vector3{0, 1, 0}));
    // The normal (0, 2, 0) is scaled to unit length before the offset is taken: -(3 * 1) = -3. The
    // signed distance of a point is then dot(point, p2) + radius1.
    EXPECT_EQ(plane.radius1, -3.0f);

    const Domain cylinder(PDCylinder, 0, 0, 0, 0, 0, 2, 1, 3);
    EXPECT_EQ(cylinder.radius1, 3.0f);
    EXPECT_EQ(cylinder.radius2, 1.0f);
    // The axis has length 2, giving 1 / 4. Projecting a point on the axis and multiplying by this
    // yields its height as a fraction from 0 to 1. A zero axis stores 0 instead of dividing by
    // zero.
    EXPECT_EQ(cylinder.radius2Sqr, 0.25f) << "1 / |axis|^2";
    EXPECT_EQ(Domain(PDCone, 1, 1, 1, 1, 1, 1, 1, 0).radius2Sqr, 0.0f) << "zero axis";

    const Domain triangle(PDTriangle, 0, 0, 0, 2, 0, 0, 0, 0, 3);
    // The meaning of the radius fields depends on the domain type. For a triangle these are the
    // lengths of the edges u = (2, 0, 0) and v = (0, 0, 3), and p2 is the unit normal along u x v,
    // which points down -y.
    EXPECT_EQ(triangle.radius1Sqr, 2.0f) << "edge length, not squared";
    EXPECT_EQ(triangle.radius2Sqr, 3.0f);
    EXPECT_EQ(triangle.p2, (Vector3{0, -1, 0}));

    const Domain disc(PDDisc, 0, 4, 0, 0, 5, 0, 0.5f, 2);
    EXPECT_EQ(disc.radius1, 2.0f);
    EXPECT_EQ(disc.radius2, 0.5f);
    EXPECT_EQ(disc.radius1Sqr, -4.0f) << "the disc keeps its plane offset here";

    const Domain blob(PDBlob, 1, 2, 3, 0.5f);
    EXPECT_EQ(blob.radius1, 0.5f);
    // 0.39894228 is 1 / sqrt(2 pi), so radius2 is the peak of a normal density with sigma 0.5.
    // radius2Sqr is its exponent factor, -1 / (2 * 0.25) = -2.
    EXPECT_FLOAT_EQ(blob.radius2, 2.0f * 0.39894228f);
    EXPECT_EQ(blob.radius2Sqr, -2.0f);
}

TEST(ParticleDomain, DiscBasisSwitchesItsAuxiliaryVectorOnlyPastPoint999) {
    struct Case {
        Vector3 normal;
        bool alongY;  // auxiliary vector (0, 1, 0)
    };
    // The normals are normalised before the test: (1, 0.04, 0) has x = 0.9992, past the limit,
    // while (1, 0.05, 0) has x = 0.99875, short of it. The negative case shows that the magnitude
    // is what counts.
    const Case cases[] = {
        {{1, 0, 0}, true},      {{1, 0.04f, 0}, true}, {{-1, 0.04f, 0}, true},
        {{1, 0.05f, 0}, false}, {{0, 0, 1}, false},    {{0, 1, 0}, false},
    };
    for (const Case& c : cases) {
        const Domain d(PDDisc, 0, 0, 0, c.normal.x, c.normal.y, c.normal.z, 1, 0);
        const Vector3 n = d.p2;
        const Vector3 w = c.alongY ? Vector3{0, 1, 0} : Vector3{1, 0, 0};
        // u is the auxiliary vector with its part along the normal removed. If the two were
        // parallel nothing would remain to normalise, which is why a normal close to the x axis
        // needs the other vector.
        ExpectNear(d.u, Normalize(w - n * Dot(n, w)), 1e-6f);
        EXPECT_NEAR(Dot(d.u, n), 0.0f, 1e-6f);
        EXPECT_NEAR(Dot(Cross(d.u, d.v), n), 1.0f, 1e-6f) << "right-handed";
    }
}

TEST(ParticleDomain, WithinTable) {
    struct Case {
        Domain domain;
        Vector3 x;
        bool inside;
    };
    // Sphere and box bounds are inclusive, and a plane counts its own surface and the side its
    // normal points to. A cone widens from nothing at its first point, so halfway along it the
    // radii 1 and 0.8 become 0.5 and 0.4, and 0.3 falls in the hollow. Points, lines and flat
    // shapes contain nothing, not even points lying on them, and neither does an unknown type.
    const Case cases[] = {
        {Domain(PDSphere, 0, 0, 0, 1, 2), {1.5f, 0, 0}, true},
        {Domain(PDSphere, 0, 0, 0, 1, 2), {0.5f, 0, 0}, false},
        {Domain(PDSphere, 0, 0, 0, 1, 2), {2, 0, 0}, true},
        {Domain(PDSphere, 0, 0, 0, 1, 2), {1, 0, 0}, true},
        {Domain(PDSphere, 0, 0, 0, 1, 2), {2.01f, 0, 0}, false},
        {Domain(PDBox, 1, 1, 1, 0, 0, 0), {1, 0, 0.5f}, true},
        {Domain(PDBox, 1, 1, 1, 0, 0, 0), {1.001f, 0, 0.5f}, false},
        {Domain(PDPlane, 0, 0, 0, 0, 2, 0), {5, 0, 5}, true},
        {Domain(PDPlane, 0, 0, 0, 0, 2, 0), {0, -0.001f, 0}, false},
        {Domain(PDCylinder, 0, 0, 0, 0, 0, 2, 1, 0), {0.5f, 0, 1}, true},
        {Domain(PDCylinder, 0, 0, 0, 0, 0, 2, 1, 0), {0.5f, 0, 2.5f}, false},
        {Domain(PDCylinder, 0, 0, 0, 0, 0, 2, 1, 0), {0.5f, 0, -0.1f}, false},
        {Domain(PDCylinder, 0, 0, 0, 0, 0, 2, 1, 0.5f), {0.25f, 0, 1}, false},
        {Domain(PDCylinder, 0, 0, 0, 0, 0, 2, 1, 0), {1.1f, 0, 1}, false},
        {Domain(PDCone, 0, 0, 0, 0, 0, 2, 1, 0), {0.4f, 0, 1}, true},  // radius 0.5 halfway
        {Domain(PDCone, 0, 0, 0, 0, 0, 2, 1, 0), {0.6f, 0, 1}, false},
        {Domain(PDCone, 0, 0, 0, 0, 0, 2, 1, 0.8f), {0.3f, 0, 1}, false},  // inside the inner cone
        {Domain(PDPoint, 1, 2, 3), {1, 2, 3}, false},
        {Domain(PDLine, 0, 0, 0, 1, 0, 0), {0.5f, 0, 0}, false},
        {Domain(PDTriangle, 0, 0, 0, 1, 0, 0, 0, 1, 0), {0.1f, 0.1f, 0}, false},
        {Domain(PDDisc, 0, 0, 0, 0, 0, 1, 1, 0), {0, 0, 0}, false},
        {Domain(PDRectangle, 0, 0, 0, 1, 0, 0, 0, 1, 0), {0.5f, 0.5f, 0}, false},
        {Domain(77), {0, 0, 0}, false},
    };
    ParticleRandom random;
    for (const Case& c : cases) {
        EXPECT_EQ(c.domain.within(c.x, random), c.inside)
            << "type " << c.domain.type << " at " << c.x.x << "," << c.x.y << "," << c.x.z;
    }
    // 1 is the seed the generator starts with, so none of the domains in the table has consumed a
    // number.
    EXPECT_EQ(random.state(), 1u) << "only the blob draws";
    const Domain blob(PDBlob, 0, 0, 0, 1);
    // The result is ignored because membership in a blob is itself random; what matters is that
    // asking changes the sequence.
    blob.within({0, 0, 0}, random);
    EXPECT_NE(random.state(), 1u);
}

TEST(ParticleDomain, GenerateStaysInsideAndDrawsInTheStatedOrder) {
    ParticleRandom random;
    const Domain plane(PDPlane, 1, 2, 3, 0, 1, 0);
    // A plane has no extent to sample, so it returns its defining point and takes no draw.
    EXPECT_EQ(plane.generate(random), (Vector3{1, 2, 3}));
    EXPECT_EQ(random.state(), 1u);

    const Domain cylinder(PDCylinder, 0, 0, 0, 0, 0, 2, 1, 0);
    const Domain cone(PDCone, 0, 0, 0, 0, 0, 2, 1, 0);
    const Domain shell(PDSphere, 1, 1, 1, 2, 2);
    const Domain triangle(PDTriangle, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    for (int i = 0; i < 2000; ++i) {
        const Vector3 c = cylinder.generate(random);
        // The slack of 0.0001 covers rounding for samples that land on the rim, which a draw of
        // exactly 1 can produce.
        ASSERT_TRUE(c.z >= 0.0f && c.z <= 2.0f && c.x * c.x + c.y * c.y <= 1.0001f) << i;
        const Vector3 k = cone.generate(random);
        // The cone reaches radius 1 at height 2, so the radius allowed at height z is z / 2.
        ASSERT_LE(std::sqrt(k.x * k.x + k.y * k.y), k.z / 2 + 1e-5f) << i;
        ASSERT_NEAR(Length(shell.generate(random) - Vector3{1, 1, 1}), 2.0f, 1e-5f) << "equal radii: the surface";
        const Vector3 t = triangle.generate(random);
        // Both edges have unit length along x and z, so the inside of the triangle is where the
        // two coordinates are non-negative and sum to at most 1.
        ASSERT_TRUE(t.x >= 0 && t.z >= 0 && t.x + t.z <= 1.0001f && t.y == 0.0f) << i;
    }

    // Which draw feeds which component: the box is x, y, z in order, the sphere direction is
    // z, y, x, the rectangle puts the first draw on its second edge.
    struct Case {
        Domain domain;
        // Receives the next three draws in sequence; domains that need fewer ignore the rest.
        std::function<Vector3(float, float, float)> expected;
    };
    const Case cases[] = {
        {Domain(PDBox, 0, 0, 0, 1, 10, 100),
         [](float a, float b, float c) {
             return Vector3{a, 10 * b, 100 * c};
         }},
        {Domain(PDRectangle, 0, 0, 0, 1, 0, 0, 0, 10, 0),
         [](float a, float b, float) {
             return Vector3{b, 10 * a, 0};
         }},
        {Domain(PDLine, 0, 0, 0, 4, 0, 0),
         [](float a, float, float) {
             return Vector3{4 * a, 0, 0};
         }},
        {Domain(PDSphere, 0, 0, 0, 1, 1),
         [](float a, float b, float c) {
             return Normalize(Vector3{c - 0.5f, b - 0.5f, a - 0.5f});
         }},
    };
    for (const Case& c : cases) {
        // Copying the generator lets the test look ahead at the numbers generate() is about to use
        // without consuming them. The copy is renewed per case, so unused draws do not carry over.
        ParticleRandom peek = random;
        const float a = peek.drand(), b = peek.drand(), d = peek.drand();
        ExpectNear(c.domain.generate(random), c.expected(a, b, d));
    }
}

TEST(ParticleDomain, DegenerateParametersGiveNonFiniteValuesWithoutFailing) {
    ParticleRandom random;
    const Domain flat(PDPlane, 0, 0, 0, 0, 0, 0);
    // The constructor divides by the zero length and keeps the NaN, unlike Normalize, which leaves
    // a zero vector at zero. Comparisons with NaN are false, so the domain then contains nothing.
    EXPECT_TRUE(std::isnan(flat.p2.x));
    EXPECT_FALSE(flat.within({0, 0, 0}, random));
    const Domain edge(PDTriangle, 0, 0, 0, 0, 0, 0, 1, 0, 0);
    // Passes as soon as either value is not finite; the zero edge may surface in the normal or in
    // the generated point.
    EXPECT_FALSE(std::isfinite(edge.generate(random).x) && std::isfinite(edge.p2.x));
    const Domain blob(PDBlob, 1, 2, 3, 0);
    const uint32_t before = random.state();
    // Sigma 0 makes the Gaussian offsets zero, so the centre comes back exactly. The density peak
    // divides by that same sigma, which is why radius2 is not finite.
    EXPECT_EQ(blob.generate(random), (Vector3{1, 2, 3})) << "sigma 0 draws nothing";
    EXPECT_EQ(random.state(), before);
    EXPECT_FALSE(std::isfinite(blob.radius2));
}

// ----------------------------------------------------------------------------------------------
// Actions

class ParticleActions : public ::testing::Test {
protected:
    void SetUp() override { Reset(16); }
    // Starts the engine afresh with a single empty group as the current one. Table-driven tests
    // call it before each case so that settings such as a velocity domain do not carry over, and
    // set the time step after it.
    void Reset(int32_t capacity) {
        e_.reset();
        e_.setCurrentGroup(e_.createGroups(1, capacity));
    }
    // Needs a current group; without one the pointer is null.
    ParticleGroup& G() { return *e_.state().currentGroup; }
    Particle& P(int i) { return G().particles[i]; }
    // Writes straight into the array, past pVertex, so no random number is drawn and the engine's
    // colour, size and age settings do not apply. Nothing checks the capacity here, so callers
    // must reserve enough with Reset.
    void Add(const Particle& p) { G().particles[G().count++] = p; }
    // Lists the ages in array order, which lets a test use age as a label and see how an action
    // rearranged the particles.
    std::vector<float> Ages() {
        std::vector<float> out;
        for (int i = 0; i < G().count; ++i) out.push_back(P(i).age);
        return out;
    }
    ParticleEngine e_;
};

TEST_F(ParticleActions, SourceBirthsTheWholePartPlusOneOnASingleDraw) {
    struct Case {
        float dt, rate;
        int32_t capacity, prefill;
    };
    // The product 2.5 gives two or three births. With 15 of 16 places taken, ten requested births
    // shrink to one, and a negative rate gives none. 1e30 does not fit an int32_t, so the limit to
    // the free space has to come before the conversion to an integer.
    const Case cases[] = {
        {1.0f, 2.5f, 16, 0}, {0.5f, 5.0f, 16, 0},  {1.0f, 0.0f, 16, 0},  {1.0f, 10.0f, 16, 15},
        {1.0f, 2.5f, 3, 3},  {1.0f, -2.5f, 16, 0}, {1.0f, 1e30f, 16, 4}, {1.0f, 0.999f, 16, 0},
    };
    for (const Case& c : cases) {
        for (int skip = 0; skip < 5; ++skip) {  // different draws decide the extra birth
            Reset(c.capacity);
            for (int i = 0; i < c.prefill; ++i) e_.pVertex(0, 0, 0);
            for (int k = 0; k < skip; ++k) e_.random().rand();
            // Copied after the prefill and the skipped draws, so it stands exactly where the
            // source will start.
            ParticleRandom peek = e_.random();
            const float x = c.dt * c.rate;
            float births = std::floor(x) + ((x - std::floor(x)) > peek.drand() ? 1.0f : 0.0f);
            // The same limiting is done here in float, before the cast in the comparison below.
            births = std::fmax(0.0f, std::fmin(births, float(c.capacity - c.prefill)));
            e_.setTimeStep(c.dt);
            e_.pSource(c.rate, Domain(PDPoint, 0, 0, 0));
            EXPECT_EQ(G().count - c.prefill, int32_t(births)) << c.dt << " x " << c.rate << " skip " << skip;
            // This holds for the full group and the negative rate as well: the draw for the extra
            // birth comes before any limit, so the sequence does not depend on how much room there
            // was.
            EXPECT_EQ(e_.random().state(), peek.state()) << "one draw per call for point domains";
        }
    }
}

TEST_F(ParticleActions, SourceDrawsEachBirthInOrderAndVertexDrawsEvenWhenFull) {
    e_.pSizeD(PDBox, 0, 0, 0, 1, 1, 1, 0, 0, 0);
    e_.pVelocityD(PDLine, 0, 0, 0, 1, 0, 0, 0, 0, 0);
    e_.pColorD(0.5f, PDLine, 0, 0, 0, 0, 1, 0, 0, 0, 0);
    // With tracking off, positionB comes from its own domain instead of copying the birth
    // position, so it shows up as a separate draw in the sequence.
    e_.pVertexBTracks(false);
    e_.pVertexBD(PDLine, 0, 0, 0, 0, 0, 1, 0, 0, 0);
    e_.pStartingAge(1.0f, 0.5f);
    e_.setTimeStep(1.0f);
    ParticleRandom peek = e_.random();
    e_.pSource(1.0f, Domain(PDLine, 0, 0, 0, 2, 0, 0));
    ASSERT_EQ(G().count, 1);
    peek.drand();  // the birth count
    // Declarators are evaluated left to right, so these lines spell out the order position, then
    // positionB, then the three size axes. Passing the draws as function arguments would leave
    // their order open.
    const float position = 2 * peek.drand(), positionB = peek.drand();
    const float sx = peek.drand(), sy = peek.drand(), sz = peek.drand();
    const float velocity = peek.drand(), color = peek.drand();
    // Age comes last because the rejection loop takes a varying number of draws; any value drawn
    // after it would shift from particle to particle.
    const float age = 1.0f + peek.gaussian(0.5f);
    const Particle& p = P(0);
    EXPECT_EQ(p.position, (Vector3{position, 0, 0}));
    EXPECT_EQ(p.positionB, (Vector3{0, 0, positionB}));
    EXPECT_EQ(p.size, (Vector3{sx, sy, sz}));
    EXPECT_EQ(p.velocity, (Vector3{velocity, 0, 0}));
    // velocityB starts as a copy of the drawn velocity.
    EXPECT_EQ(p.velocityB, p.velocity);
    EXPECT_EQ(p.color, (Vector3{0, color, 0}));
    EXPECT_EQ(p.alpha, 0.5f);
    EXPECT_EQ(p.age, age);
    EXPECT_EQ(e_.random().state(), peek.state());

    Reset(1);
    e_.pVertex(1, 2, 3);
    e_.pVertexBTracks(true);
    // The box makes a birth take draws; with the initial point domains a rejected vertex would
    // leave the state unchanged and the check below could show nothing.
    e_.pSizeD(PDBox, 0, 0, 0, 1, 1, 1, 0, 0, 0);
    const uint32_t before = e_.random().state();
    e_.pVertex(4, 5, 6);
    EXPECT_EQ(G().count, 1);
    EXPECT_NE(e_.random().state(), before) << "the draws happen although the group is full";
    EXPECT_EQ(P(0).position, (Vector3{1, 2, 3}));
}

TEST_F(ParticleActions, KillsScanFromTheEndAndFillHolesWithTheLastParticle) {
    struct Case {
        std::function<void(ParticleEngine&)> action;
        std::vector<float> survivors;  // ages, in array order afterwards
    };
    // Ages 2, 0, 2, 0, 5 (the age doubles as the particle's name), positions along x = age.
    const Case cases[] = {
        {[](ParticleEngine& e) { e.pKillOld(1.0f); }, {0, 0}},
        {[](ParticleEngine& e) { e.pKillOld(1.0f, true); }, {2, 5, 2}},
        {[](ParticleEngine& e) { e.pKillOld(2.0f); }, {0, 0}},
        {[](ParticleEngine& e) { e.pKillOld(0.0f); }, {}},
        {[](ParticleEngine& e) { e.pSink(false, Domain(PDSphere, 0, 0, 0, 3, 1)); }, {2, 2}},
        {[](ParticleEngine& e) { e.pSink(true, Domain(PDSphere, 0, 0, 0, 3, 1)); }, {0, 0, 5}},
        {[](ParticleEngine& e) { e.pSink(false, Domain(PDTriangle, 0, 0, 0, 1, 0, 0, 0, 1, 0)); }, {}},
        {[](ParticleEngine& e) { e.pSinkVelocity(true, Domain(PDBox, -1, -1, -1, 1, 1, 1)); }, {2, 5, 2}},
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        Reset(8);
        // Position, velocity and age all carry the same number, so a single list serves the tests
        // on age, on place and on speed. Age 2 is removed by a limit of 2, so the limit itself
        // counts as old.
        for (float age : {2.0f, 0.0f, 2.0f, 0.0f, 5.0f}) Add(At({age, 0, 0}, {age, 0, 0}, age));
        cases[k].action(e_);
        EXPECT_EQ(Ages(), cases[k].survivors) << "case " << k;
    }
}

TEST_F(ParticleActions, SimpleActionsOnOneParticle) {
    struct Case {
        const char* name;
        float dt;
        Particle in;
        std::function<void(ParticleEngine&)> action;
        std::function<void(const Particle&)> check;
    };
    // Most rows use a time step of 0.5, so an action that forgot to scale by it would give a
    // visibly different result.
    const Case cases[] = {
        {"move", 0.5f, At({1, 1, 1}, {2, 0, -2}, 1.0f), [](ParticleEngine& e) { e.pMove(); },
         [](const Particle& p) {
             // 1 + 2 * 0.5 = 2 in x and 1 - 2 * 0.5 = 0 in z; the age grows by the same step.
             EXPECT_EQ(p.position, (Vector3{2, 1, 0}));
             EXPECT_EQ(p.age, 1.5f);
         }},
        {"gravity", 0.5f, At({}, {1, 1, 1}),
         [](ParticleEngine& e) {
             e.pGravity({0, -2, 0});
         },
         [](const Particle& p) {
             EXPECT_EQ(p.velocity, (Vector3{1, 0, 1}));
         }},
        {"damping in range", 0.5f, At({}, {2, 0, 0}),
         [](ParticleEngine& e) {
             e.pDamping({0.5f, 0.5f, 0.5f}, 1, 3);
         },
         [](const Particle& p) {
             // The speed 2 lies between the limits 1 and 3. The factor 0.5 is eased by the time
             // step to 1 - (1 - 0.5) * 0.5 = 0.75, which gives 1.5.
             EXPECT_EQ(p.velocity, (Vector3{1.5f, 0, 0}));
         }},
        {"damping below range", 0.5f, At({}, {0.5f, 0, 0}),
         [](ParticleEngine& e) {
             e.pDamping({0.5f, 0.5f, 0.5f}, 1, 3);
         },
         [](const Particle& p) {
             EXPECT_EQ(p.velocity, (Vector3{0.5f, 0, 0}));
         }},
        {"speed limit at rest", 1, At({}, {}), [](ParticleEngine& e) { e.pSpeedLimit(1, 2); },
         [](const Particle& p) { EXPECT_EQ(p.velocity, Vector3{}); }},
        {"speed limit raises", 1, At({}, {0, 0.5f, 0}), [](ParticleEngine& e) { e.pSpeedLimit(1, 2); },
         [](const Particle& p) {
             // The velocity is stretched along its own direction. A particle at rest has none, so
             // the case before this one expects it to stay at zero instead of being raised to the
             // minimum.
             EXPECT_EQ(p.velocity, (Vector3{0, 1, 0}));
         }},
        {"speed limit lowers", 1, At({}, {0, 0, 3}), [](ParticleEngine& e) { e.pSpeedLimit(1, 2); },
         [](const Particle& p) {
             EXPECT_EQ(p.velocity, (Vector3{0, 0, 2}));
         }},
        {"target velocity", 0.5f, At({}, {2, 2, 2}),
         [](ParticleEngine& e) {
             e.pTargetVelocity({0, 4, 2}, 1);
         },
         [](const Particle& p) {
             // The gap to the target closes by scale times time step: 2 + (0 - 2) * 0.5 = 1 and 2
             // + (4 - 2) * 0.5 = 3.
             EXPECT_EQ(p.velocity, (Vector3{1, 3, 2}));
         }},
        {"target colour", 0.5f, At({}),
         [](ParticleEngine& e) {
             e.pTargetColor({0, 1, 0}, 0, 1);
         },
         [](const Particle& p) {
             EXPECT_EQ(p.color, (Vector3{0.5f, 1, 0.5f}));
             EXPECT_EQ(p.alpha, 0.5f);
         }},
        {"target size per axis", 0.5f, At({}),
         [](ParticleEngine& e) {
             e.pTargetSize({3, 3, 3}, {1, 0, 2});
         },
         [](const Particle& p) {
             // Each axis has its own rate: 1 + 2 * 1 * 0.5 = 2, a rate of 0 leaves 1, and 1 + 2 *
             // 2 * 0.5 = 3.
             EXPECT_EQ(p.size, (Vector3{2, 1, 3}));
         }},
        {"shade ignores dt", 9, At({}),
         [](ParticleEngine& e) {
             // Shade assigns its values outright; the step of 9 would throw the result far off if
             // it were multiplied in.
             e.pShade({0.5f, 1, 2}, 0.25f, 3);
         },
         [](const Particle& p) {
             EXPECT_EQ(p.color, (Vector3{0.5f, 1, 2}));
             EXPECT_EQ(p.alpha, 0.25f);
             EXPECT_EQ(p.size, (Vector3{3, 3, 3}));
         }},
        {"copy vertex B", 1, At({1, 2, 3}, {4, 5, 6}), [](ParticleEngine& e) { e.pCopyVertexB(true, true); },
         [](const Particle& p) {
             EXPECT_EQ(p.positionB, (Vector3{1, 2, 3}));
             EXPECT_EQ(p.velocityB, (Vector3{4, 5, 6}));
         }},
        {"copy vertex B defaults", 1, At({1, 2, 3}, {4, 5, 6}), [](ParticleEngine& e) { e.pCopyVertexB(); },
         [](const Particle& p) {
             // With no arguments the position is copied and the velocity is not, so velocityB
             // keeps the zero it got from At.
             EXPECT_EQ(p.positionB, (Vector3{1, 2, 3}));
             EXPECT_EQ(p.velocityB, Vector3{});
         }},
        {"random velocity", 1, At({}, {9, 9, 9}),
         [](ParticleEngine& e) { e.pRandomVelocity(Domain(PDPoint, 1, 2, 3)); },
         [](const Particle& p) {
             // The drawn velocity replaces the old one; nothing of the 9s remains.
             EXPECT_EQ(p.velocity, (Vector3{1, 2, 3}));
         }},
        {"random accel", 0.5f, At({}, {1, 1, 1}), [](ParticleEngine& e) { e.pRandomAccel(Domain(PDPoint, 2, 4, 6)); },
         [](const Particle& p) {
             // Here the drawn vector is an acceleration and is added after scaling: 1 + 2 * 0.5 =
             // 2.
             EXPECT_EQ(p.velocity, (Vector3{2, 3, 4}));
         }},
        {"random displace", 0.5f, At({1, 1, 1}), [](ParticleEngine& e) { e.pRandomDisplace(Domain(PDPoint, 2, 4, 6)); },
         [](const Particle& p) {
             EXPECT_EQ(p.position, (Vector3{2, 3, 4}));
         }},
        {"orbit point pulls towards the centre", 1, At({2, 0, 0}),
         [](ParticleEngine& e) {
             e.pOrbitPoint({0, 0, 0}, 1, 0);
         },
         [](const Particle& p) {
             // The pull is a third of the offset, where a plain inverse-square law for unit
             // magnitude at distance 2 would give a quarter.
             ExpectNear(p.velocity, {-2.0f / 6.0f, 0, 0});
         }},
        {"orbit point beyond max radius", 1, At({2, 0, 0}),
         [](ParticleEngine& e) {
             e.pOrbitPoint({0, 0, 0}, 1, 0, 1.5f);
         },
         [](const Particle& p) { EXPECT_EQ(p.velocity, Vector3{}); }},
        {"orbit line pulls towards the axis", 1, At({0, 2, 5}),
         [](ParticleEngine& e) {
             e.pOrbitLine({0, 0, 0}, {0, 0, 3}, 1, 0);
         },
         [](const Particle& p) {
             // The height 5 along the axis plays no part; the perpendicular distance 2 does. The
             // axis is given with length 3, yet the result matches the orbit point case, so its
             // length does not matter.
             ExpectNear(p.velocity, {0, -2.0f / 6.0f, 0});
         }},
        {"jet", 0.5f, At({1, 0, 0}),
         [](ParticleEngine& e) {
             // The jet takes its acceleration from the engine's velocity domain, so that has to be
             // set before the call.
             e.pVelocity(0, 2, 0), e.pJet({0, 0, 0}, 2, 1);
         },
         [](const Particle& p) {
             // At distance 1 with epsilon 1 the factor is 0.5 * 2 / (1 + 1) = 0.5, and half of (0,
             // 2, 0) is added.
             ExpectNear(p.velocity, {0, 1, 0});
         }},
        {"unknown code", 1, At({1, 1, 1}, {1, 1, 1}),
         [](ParticleEngine& e) {
             // A record with an unrecognised code is passed over silently, with no move and no
             // failure.
             for (int32_t code : {0, 3, 29, -5}) {
                 ActionRecord r;
                 r.type = code;
                 e.execute(r);
             }
         },
         [](const Particle& p) {
             EXPECT_EQ(p.position, (Vector3{1, 1, 1}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset(4);
        Add(c.in);
        e_.setTimeStep(c.dt);
        c.action(e_);
        // Fatal, because the check reads the first particle.
        ASSERT_EQ(G().count, 1);
        c.check(P(0));
    }
}

TEST_F(ParticleActions, RestoreZeroResetsAndPositiveTimeArrivesAtHome) {
    Add(At({1, 2, 3}, {4, 5, 6}));
    P(0).positionB = {-1, 0, 1};
    Add(At({7, 7, 7}, {1, 0, 0}));
    P(1).positionB = {0, 0, 0};
    // Zero time left jumps straight to positionB and stops the particle.
    e_.pRestore(0.0f);
    EXPECT_EQ(P(0).position, (Vector3{-1, 0, 1}));
    EXPECT_EQ(P(0).velocity, Vector3{});
    EXPECT_EQ(P(1).position, Vector3{});

    Reset(2);
    Add(At({5, -3, 2}, {1, 1, 0}));
    P(0).positionB = {0, 1, 0};
    const float dt = 0.001f;
    e_.setTimeStep(dt);
    // Ending at half a step keeps rounding in the repeated subtraction from adding one more pass
    // with almost no time left. Such a pass could put the particle straight at home and hide any
    // drift.
    for (float left = 1.0f; left > dt / 2; left -= dt) {
        // Restore changes the velocity and pMove then applies it, so they have to alternate in
        // this order.
        e_.pRestore(left);
        e_.pMove();
    }
    // The wide tolerance allows for the error that builds up over about a thousand finite steps.
    ExpectNear(P(0).position, {0, 1, 0}, 0.05f);
}

TEST_F(ParticleActions, BounceReflectsCrossingsOnlyWhereTheObstacleIs) {
    struct Case {
        const char* name;
        Domain obstacle;
        float friction, resilience, cutoff;
        Vector3 position, velocity, expected;
    };
    // The four flat obstacles lie in y = 0, so a particle's fate depends on whether its step
    // crosses that height and where it lands in x and z.
    const Domain plane(PDPlane, 0, 0, 0, 0, 1, 0);
    const Domain triangle(PDTriangle, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    const Domain rectangle(PDRectangle, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    const Domain disc(PDDisc, 0, 0, 0, 0, 1, 0, 1, 0.5f);
    // A step of 0.02 at speed 10 covers 0.2, so a start at 0.05 crosses and one at 0.5 does not.
    // With friction and resilience at 0.5, the tangential 4 becomes 2 and the normal -10 turns
    // into 5. The triangle needs x + z below 1: 0.4 hits and 1.2 misses. Inside the sphere a
    // particle heading inwards is turned outwards even with resilience 0.
    const Case cases[] = {
        {"the plane example", plane, 0, 1, 0, {0, 0.05f, 0}, {0, -10, 0}, {0, 10, 0}},
        {"not reaching the plane", plane, 0, 1, 0, {0, 0.5f, 0}, {0, -10, 0}, {0, -10, 0}},
        {"moving away", plane, 0, 1, 0, {0, 0.05f, 0}, {0, 10, 0}, {0, 10, 0}},
        {"from below", plane, 0, 1, 0, {0, -0.05f, 0}, {0, 10, 0}, {0, -10, 0}},
        {"resilience and friction", plane, 0.5f, 0.5f, 0, {0, 0.05f, 0}, {4, -10, 0}, {2, 5, 0}},
        {"tangent under the cutoff", plane, 0.5f, 0.5f, 5, {0, 0.05f, 0}, {4, -10, 0}, {4, 5, 0}},
        {"triangle hit", triangle, 0, 1, 0, {0.2f, 0.05f, 0.2f}, {0, -10, 0}, {0, 10, 0}},
        {"triangle miss", triangle, 0, 1, 0, {0.6f, 0.05f, 0.6f}, {0, -10, 0}, {0, -10, 0}},
        {"rectangle hit", rectangle, 0, 1, 0, {0.9f, 0.05f, 0.9f}, {0, -10, 0}, {0, 10, 0}},
        {"rectangle miss", rectangle, 0, 1, 0, {1.1f, 0.05f, 0.5f}, {0, -10, 0}, {0, -10, 0}},
        {"disc ring hit", disc, 0, 1, 0, {0.75f, 0.05f, 0}, {0, -10, 0}, {0, 10, 0}},
        {"disc hole", disc, 0, 1, 0, {0.25f, 0.05f, 0}, {0, -10, 0}, {0, -10, 0}},
        {"sphere from outside", Domain(PDSphere, 0, 0, 0, 1, 0), 0, 1, 0, {0, 1.05f, 0}, {0, -10, 0}, {0, 10, 0}},
        {"sphere from inside heading in",
         Domain(PDSphere, 0, 0, 0, 1, 0),
         0,
         0,
         0,
         {0, 0.5f, 0},
         {0, -1, 0},
         {0, 1, 0}},
        {"sphere from inside heading out",
         Domain(PDSphere, 0, 0, 0, 1, 0),
         0,
         0,
         0,
         {0, 0.5f, 0},
         {0, 1, 0},
         {0, 1, 0}},
        {"no obstacle type", Domain(PDBox, -1, -1, -1, 1, 1, 1), 0, 1, 0, {0, 1.05f, 0}, {0, -10, 0}, {0, -10, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset(2);
        Add(At(c.position, c.velocity));
        e_.setTimeStep(0.02f);
        e_.pBounce(c.friction, c.resilience, c.cutoff, c.obstacle);
        ExpectNear(P(0).velocity, c.expected);
        // Only the velocity changes; a later pMove carries the particle away, so the bounce has to
        // run before the move in each step.
        EXPECT_EQ(P(0).position, c.position) << "bounce does not move";
    }
}

TEST_F(ParticleActions, AvoidSteersAroundObstaclesAtConstantSpeed) {
    struct Case {
        const char* name;
        Domain obstacle;
        Vector3 position, velocity;
        bool steered;
    };
    // The look-ahead is measured in time: from height 0.5 at a vertical speed of 1 the plane is
    // 0.5 away, within the limit of 2, while from height 5 it is not.
    const Case cases[] = {
        {"plane within look-ahead", Domain(PDPlane, 0, 0, 0, 0, 1, 0), {0, 0.5f, 0}, {1, -1, 0}, true},
        {"plane beyond look-ahead", Domain(PDPlane, 0, 0, 0, 0, 1, 0), {0, 5, 0}, {1, -1, 0}, false},
        {"sphere ahead", Domain(PDSphere, 0, 0, 0, 1, 0), {0.5f, 0, 2}, {0, 0, -1}, true},
        {"sphere missed", Domain(PDSphere, 0, 0, 0, 1, 0), {3, 0, 2}, {0, 0, -1}, false},
        {"disc ahead", Domain(PDDisc, 0, 0, 0, 0, 1, 0, 1, 0), {0.5f, 0.1f, 0}, {0, -1, 0}, true},
        {"triangle ahead", Domain(PDTriangle, 0, 0, 0, 1, 0, 0, 0, 0, 1), {0.1f, 0.1f, 0.2f}, {0, -1, 0}, true},
        {"rectangle missed", Domain(PDRectangle, 0, 0, 0, 1, 0, 0, 0, 0, 1), {2, 0.1f, 0.5f}, {0, -1, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset(2);
        Add(At(c.position, c.velocity));
        e_.setTimeStep(0.1f);
        e_.pAvoid(1.0f, 0.1f, 2.0f, c.obstacle);
        EXPECT_NEAR(Length(P(0).velocity), Length(c.velocity), 1e-5f);
        // The comparison is exact, so a particle that is not steered must keep its velocity bit
        // for bit and not merely its speed.
        EXPECT_EQ(P(0).velocity != c.velocity, c.steered);
    }
    // The triangle's nearest edge is the one along u (z = 0): the particle is pushed towards -z.
    Reset(2);
    // The path meets the triangle at x = 0.5, z = 0.1. That is 0.1 from the edge along u, 0.5 from
    // the one along v and about 0.28 from the slanted one.
    Add(At({0.5f, 0.1f, 0.1f}, {0, -1, 0}));
    e_.setTimeStep(0.1f);
    e_.pAvoid(1.0f, 0.1f, 2.0f, Domain(PDTriangle, 0, 0, 0, 1, 0, 0, 0, 0, 1));
    EXPECT_LT(P(0).velocity.z, 0.0f);
    // The edge runs along x, so a push at right angles to it has no x part.
    EXPECT_NEAR(P(0).velocity.x, 0.0f, 1e-6f);
}

TEST_F(ParticleActions, PairwiseActionsUpdateInPairOrder) {
    // pFollow on one particle changes nothing; on three, the last is never changed.
    Add(At({0, 0, 0}));
    e_.pFollow();
    EXPECT_EQ(P(0).velocity, Vector3{});
    Add(At({1, 0, 0}));
    Add(At({1, 2, 0}));
    e_.setTimeStep(1.0f);
    e_.pFollow(1.0f, 0.0f);
    ExpectNear(P(0).velocity, {1, 0, 0});
    // Each particle is drawn to the next one in the array. The second sees an offset of 2, so it
    // gains 1 / (2 * 4) * 2 = 0.25. The last has no successor and stays as it is.
    ExpectNear(P(1).velocity, {0, 0.25f, 0});
    EXPECT_EQ(P(2).velocity, Vector3{});

    // pGravitate: each pair pulls both ends together by the same amount.
    Reset(4);
    Add(At({0, 0, 0}));
    Add(At({2, 0, 0}));
    e_.pGravitate(2.0f, 0.0f);
    ExpectNear(P(0).velocity, {0.5f, 0, 0});  // f = 2 / (2 * 4), times d = 2
    ExpectNear(P(1).velocity, {-0.5f, 0, 0});

    // pMatchVelocity: the later particle's velocity feeds both updates, and later pairs see the
    // velocities earlier pairs changed.
    Reset(4);
    Add(At({0, 0, 0}, {0, 0, 0}));
    Add(At({1, 0, 0}, {1, 0, 0}));
    Add(At({2, 0, 0}, {0, 2, 0}));
    // Because changed velocities feed later pairs, the result depends on the order of particles in
    // the array. Anything that reorders them, such as the hole filling in the kill actions,
    // changes what this action gives.
    e_.pMatchVelocity(1.0f, 0.0f);
    // (0,1): f = 1: v0 += v1 = (1,0,0), v1 -= v1 = 0. (0,2): f = 1/4: v0 += (0,.5,0), v2 = (0,1.5,0).
    // (1,2): f = 1: v1 += v2 = (0,1.5,0), v2 = 0.
    ExpectNear(P(0).velocity, {1, 0.5f, 0});
    ExpectNear(P(1).velocity, {0, 1.5f, 0});
    ExpectNear(P(2).velocity, {0, 0, 0});
}

TEST_F(ParticleActions, VortexTurnsAboutItsAxisAndExplosionPushesAtTheFront) {
    Add(At({1, 0, 5}, {3, 3, 3}));
    Add(At({0, 0.5f, 5}));
    e_.setTimeStep(1.0f);
    // theta = m / (r^2 + eps): pi/2 for the particle at distance 1 (the axis is scaled to unit).
    e_.pVortex({0, 0, 5}, {0, 0, 7}, 3.14159265f / 2, 0.0f);
    // A quarter turn about the axis through (0, 0, 5) carries x to y and leaves the height alone.
    ExpectNear(P(0).position, {0, 1, 5});
    // The vortex rotates positions directly and leaves the velocity untouched.
    EXPECT_EQ(P(0).velocity, (Vector3{3, 3, 3}));
    // At distance 0.5 the angle is pi/2 / 0.25 = 2 pi, a full turn, so the preserved radius is
    // checked instead of a new position.
    EXPECT_NEAR(Length(P(1).position - Vector3{0, 0, 5}), 0.5f, 1e-6f);
    e_.pVortex({0, 0, 5}, {0, 0, 1}, 1.0f, 0.0f, 0.5f);  // max radius includes its bound
    EXPECT_NE(P(1).position, (Vector3{0, 0.5f, 5}));

    Reset(4);
    Add(At({2, 0, 0}));
    Add(At({0, 0, 4}));
    e_.setTimeStep(1.0f);
    e_.pExplosion({0, 0, 0}, 1.0f, 1.0f, 1.0f, 0.0f, 2.0f);  // front at radius 2
    const float peak = 0.39894228f;
    // On the front the density is at its peak for sigma 1. The offset 2 is divided by the distance
    // times its square, 2 * 4 = 8.
    ExpectNear(P(0).velocity, {2 * peak / 8, 0, 0});
    EXPECT_GT(P(1).velocity.z, 0.0f);
    // The second particle is two sigmas beyond the front and twice as far from the centre, so it
    // still gets an outward push, but a weaker one.
    EXPECT_LT(P(1).velocity.z, P(0).velocity.x);
}

}  // namespace
}  // namespace ombrel
