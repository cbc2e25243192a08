/*
 * Keeps groups of particles and changes them through actions applied to whichever group is
 * current. Setters store birth attributes in state_; an action packs its arguments, sometimes with
 * copies of that state, into an ActionRecord, and execute() applies it at once with the time step
 * from state_. Actions do nothing until a group has been created and selected. Most of them only
 * alter velocities, and pMove then turns velocity into position, so the order of calls within a
 * step shapes the result. Random draws share one generator, so adding, dropping or reordering a
 * draw shifts the ones after it.
 */
#include "particles/particle_engine.h"

#include <cmath>
#include <cstring>
#include <new>

namespace ombrel {

// The engine is built on the first call, and later calls return that same object, so state and
// groups are shared by everyone who uses this accessor.
ParticleEngine& particleEngine() {
    static ParticleEngine engine;
    return engine;
}

// Drops the stored state, restarts the generator and frees the groups, so ids and ParticleGroup
// pointers obtained earlier must not be used afterwards.
void ParticleEngine::reset() {
    state_ = ParticleEngineState{};
    random_.reset();
    groups_.clear();
}

// ----------------------------------------------------------------------------------------------
// Groups

int32_t ParticleEngine::createGroups(int32_t count, int32_t capacity) {
    // Success returns the first of `count` consecutive ids, failure −1. A capacity of 0 is
    // accepted and gives a group that stays empty.
    if (count <= 0 || capacity < 0) return -1;
    try {
        // Allocate first, so that running out of memory leaves the table as it was.
        std::vector<std::unique_ptr<ParticleGroup>> fresh;
        fresh.reserve(size_t(count));
        for (int32_t i = 0; i < count; ++i) {
            auto g = std::make_unique<ParticleGroup>();
            g->capacity = capacity;
            g->particles = std::make_unique<Particle[]>(size_t(capacity));
            fresh.push_back(std::move(g));
        }
        // First fit over the table: `run` counts the empty slots ending at i. With slots used,
        // empty, empty, used and count 2, the run reaches 2 at i = 2, so the first id is 2 + 1 − 2
        // = 1. Slots freed by destroyGroup are reused this way.
        for (;;) {
            int32_t run = 0;
            for (size_t i = 0; i < groups_.size(); ++i) {
                run = groups_[i] ? 0 : run + 1;
                if (run == count) {
                    const size_t first = i + 1 - size_t(count);
                    for (int32_t k = 0; k < count; ++k) groups_[first + size_t(k)] = std::move(fresh[size_t(k)]);
                    return int32_t(first);
                }
            }
            // The new tail alone has enough empty slots, so the next pass must succeed. Growing
            // the table moves the owning pointers but not the groups, so state_.currentGroup stays
            // valid.
            groups_.resize(groups_.size() + size_t(count) + 16);
        }
    } catch (const std::bad_alloc&) {
        return -1;
    } catch (const std::length_error&) {
        // Thrown when the requested table size exceeds what a vector can hold; to the caller it is
        // the same failure as running out of memory.
        return -1;
    }
}

// Null stands both for an id outside the table and for a slot that is empty. The table keeps
// ownership, so the pointer lasts only until the group is destroyed or the engine reset.
ParticleGroup* ParticleEngine::group(int32_t id) const {
    if (id < 0 || size_t(id) >= groups_.size()) return nullptr;
    return groups_[size_t(id)].get();
}

void ParticleEngine::destroyGroup(int32_t id) {
    ParticleGroup* doomed = group(id);
    if (!doomed) return;
    // The selection has to be cleared before the group is freed, or state_ would keep a dangling
    // pointer for the next action.
    if (state_.currentGroup == doomed) {
        state_.currentGroup = nullptr;
        state_.currentGroupId = -1;
    }
    groups_[size_t(id)].reset();
}

// Pointer and id are kept in step: an id without a group deselects, giving null and −1, so later
// actions do nothing instead of running on the previous group.
void ParticleEngine::setCurrentGroup(int32_t id) {
    state_.currentGroup = group(id);
    state_.currentGroupId = state_.currentGroup ? id : -1;
}

int32_t ParticleEngine::currentGroupCount() const { return state_.currentGroup ? state_.currentGroup->count : 0; }

// Writes four vertices of eight floats per particle, so `out` needs room for 32 floats times the
// particles copied. The result is the number of particles, not vertices; negative values tell the
// refusals apart.
int32_t ParticleEngine::copyVertices(int32_t first, int32_t count, float* out) const {
    if (!out) return -1;
    const ParticleGroup* g = state_.currentGroup;
    if (!g) return -2;
    if (first < 0 || count < 0) return -3;
    // The sum is taken in 64 bits because two large int32 values could overflow. A range past the
    // end is trimmed: with 10 particles, first 8 and count 5 copy 2. Starting at 10 with count 3
    // leaves nothing and returns −4, while first 10 with count 0 is in range and returns 0.
    if (int64_t(first) + count > g->count) {
        count = g->count - first;
        if (count <= 0) return -4;
    }
    if (count == 0) return 0;
    for (int32_t i = 0; i < count; ++i) {
        const Particle& p = g->particles[first + i];
        // Only the x component of the size is passed on; y and z do not reach the vertices.
        const float vertex[8] = {p.position.x, p.position.y, p.position.z, p.size.x,
                                 p.color.x,    p.color.y,    p.color.z,    p.alpha};
        // The four corners get identical data, so whoever draws them has to tell them apart by
        // their order.
        for (int corner = 0; corner < 4; ++corner, out += 8) std::memcpy(out, vertex, sizeof vertex);
    }
    return count;
}

// ----------------------------------------------------------------------------------------------
// State setters

void ParticleEngine::pColor(float r, float g, float b, float a) {
    // A fixed value is stored as a point domain, which generate() returns without touching the
    // generator. It affects particles born later, not those already in a group.
    state_.colorDomain.set(PDPoint, r, g, b, 0, 0, 0, 0, 0, 0);
    state_.alpha = a;
}

// Only the colour is drawn from the domain; alpha is one fixed value for later births. With an
// unknown type, set() changes just the type, and generate() then yields zero, that is black.
void ParticleEngine::pColorD(float alpha, int32_t type, float a0, float a1, float a2, float a3, float a4, float a5,
                             float a6, float a7, float a8) {
    state_.alpha = alpha;
    state_.colorDomain.set(type, a0, a1, a2, a3, a4, a5, a6, a7, a8);
}

void ParticleEngine::pSize(float x, float y, float z) { state_.sizeDomain.set(PDPoint, x, y, z, 0, 0, 0, 0, 0, 0); }

void ParticleEngine::pSizeD(int32_t type, float a0, float a1, float a2, float a3, float a4, float a5, float a6,
                            float a7, float a8) {
    state_.sizeDomain.set(type, a0, a1, a2, a3, a4, a5, a6, a7, a8);
}

// Births read this domain, and so does pJet, which draws its accelerations from it. A velocity set
// for one is therefore also seen by the other until it is changed.
void ParticleEngine::pVelocity(float x, float y, float z) {
    state_.velocityDomain.set(PDPoint, x, y, z, 0, 0, 0, 0, 0, 0);
}

void ParticleEngine::pVelocityD(int32_t type, float a0, float a1, float a2, float a3, float a4, float a5, float a6,
                                float a7, float a8) {
    state_.velocityDomain.set(type, a0, a1, a2, a3, a4, a5, a6, a7, a8);
}

// The second position comes from this domain only while state_.vertexBTracks is off; when it is
// on, a new particle copies its own position instead.
void ParticleEngine::pVertexB(float x, float y, float z) {
    state_.vertexBDomain.set(PDPoint, x, y, z, 0, 0, 0, 0, 0, 0);
}

void ParticleEngine::pVertexBD(int32_t type, float a0, float a1, float a2, float a3, float a4, float a5, float a6,
                               float a7, float a8) {
    state_.vertexBDomain.set(type, a0, a1, a2, a3, a4, a5, a6, a7, a8);
}

// ----------------------------------------------------------------------------------------------
// Action operations: each prepares its record and runs it at once.

void ParticleEngine::pAvoid(float magnitude, float epsilon, float lookAhead, const Domain& domain) {
    // avoid() reads the three floats by index, so their order here is part of the contract between
    // the two. The same holds for the other operations and their cases in execute().
    ActionRecord r;
    r.type = PAAvoid;
    r.f[0] = magnitude;
    r.f[1] = epsilon;
    r.f[2] = lookAhead;
    r.domain = domain;
    execute(r);
}

void ParticleEngine::pBounce(float friction, float resilience, float cutoff, const Domain& domain) {
    ActionRecord r;
    r.type = PABounce;
    // Stored as the factor that bounce() multiplies by: friction 0 keeps the whole sliding speed,
    // friction 1 removes it.
    r.f[0] = 1.0f - friction;
    r.f[1] = resilience;
    // Squared once here because it is compared with a squared speed: a cutoff of 0.5 is stored as
    // 0.25.
    r.f[2] = cutoff * cutoff;
    r.domain = domain;
    execute(r);
}

// Takes a snapshot of position, velocity or both into the second set of fields. The position saved
// here is where pRestore later leads the particle back to.
void ParticleEngine::pCopyVertexB(bool copyPosition, bool copyVelocity) {
    ActionRecord r;
    r.type = PACopyVertexB;
    r.flag1 = copyPosition;
    r.flag2 = copyVelocity;
    execute(r);
}

void ParticleEngine::pDamping(const Vector3& damping, float vLow, float vHigh) {
    ActionRecord r;
    r.type = PADamping;
    r.a = damping;
    // Both limits are squared so that the loop can test squared speed without a square root per
    // particle.
    r.f[0] = vLow * vLow;
    r.f[1] = vHigh * vHigh;
    execute(r);
}

// Describes a spherical shell whose radius is velocity × age. The engine does not advance the age,
// so a caller that wants the shell to grow passes a larger age on each step.
void ParticleEngine::pExplosion(const Vector3& center, float velocity, float magnitude, float stdev, float epsilon,
                                float age) {
    ActionRecord r;
    r.type = PAExplosion;
    r.a = center;
    r.f[0] = velocity;
    r.f[1] = magnitude;
    r.f[2] = stdev;
    // A negative epsilon asks for the default; an explicit 0 is kept.
    r.f[3] = epsilon < 0.0f ? 0.001f : epsilon;
    r.f[4] = age;
    execute(r);
}

namespace {
// Common layout of the distance-limited actions. The radius has to sit in f[2], because execute()
// builds its range test from that slot.
ActionRecord attraction(int32_t type, float magnitude, float epsilon, float maxRadius) {
    ActionRecord r;
    r.type = type;
    r.f[0] = magnitude;
    r.f[1] = epsilon;
    r.f[2] = maxRadius;
    return r;
}
}  // namespace

// Draws each particle towards the one after it in the array, so the array order decides who
// follows whom.
void ParticleEngine::pFollow(float magnitude, float epsilon, float maxRadius) {
    execute(attraction(PAFollow, magnitude, epsilon, maxRadius));
}

// Each pair of particles is visited, so the cost grows with the square of the group size: 1000
// particles make 499,500 pairs.
void ParticleEngine::pGravitate(float magnitude, float epsilon, float maxRadius) {
    execute(attraction(PAGravitate, magnitude, epsilon, maxRadius));
}

// The vector is used as an acceleration, so its length sets the strength; it is not normalised.
void ParticleEngine::pGravity(const Vector3& direction) {
    ActionRecord r;
    r.type = PAGravity;
    r.a = direction;
    execute(r);
}

void ParticleEngine::pJet(const Vector3& center, float magnitude, float epsilon, float maxRadius) {
    ActionRecord r = attraction(PAJet, magnitude, epsilon, maxRadius);
    r.a = center;
    // Copied at the time of the call, so the record does not depend on later changes to the state.
    r.velocityDomain = state_.velocityDomain;
    execute(r);
}

// With the flag off, particles whose age is at least `age` die; with it on, those younger than it
// die.
void ParticleEngine::pKillOld(float age, bool killLessThan) {
    ActionRecord r;
    r.type = PAKillOld;
    r.f[0] = age;
    r.flag1 = killLessThan;
    execute(r);
}

void ParticleEngine::pMatchVelocity(float magnitude, float epsilon, float maxRadius) {
    execute(attraction(PAMatchVelocity, magnitude, epsilon, maxRadius));
}

// Actions that change velocity count for the current step only if they are called before this one.
void ParticleEngine::pMove() {
    ActionRecord r;
    r.type = PAMove;
    execute(r);
}

void ParticleEngine::pOrbitLine(const Vector3& point, const Vector3& axis, float magnitude, float epsilon,
                                float maxRadius) {
    ActionRecord r = attraction(PAOrbitLine, magnitude, epsilon, maxRadius);
    r.a = point;
    // execute() projects onto the axis with a bare dot product, which is a projection only for a
    // unit vector. A zero axis gives non-finite components.
    r.b = normalizeRaw(axis);
    execute(r);
}

void ParticleEngine::pOrbitPoint(const Vector3& center, float magnitude, float epsilon, float maxRadius) {
    ActionRecord r = attraction(PAOrbitPoint, magnitude, epsilon, maxRadius);
    r.a = center;
    execute(r);
}

namespace {
ActionRecord withDomain(int32_t type, const Domain& domain) {
    ActionRecord r;
    r.type = type;
    r.domain = domain;
    return r;
}
}  // namespace

// The domain is read as an acceleration here, as a rate of displacement in the next call, and as
// the new velocity itself in the last one, where the time step plays no part.
void ParticleEngine::pRandomAccel(const Domain& domain) { execute(withDomain(PARandomAccel, domain)); }
void ParticleEngine::pRandomDisplace(const Domain& domain) { execute(withDomain(PARandomDisplace, domain)); }
void ParticleEngine::pRandomVelocity(const Domain& domain) { execute(withDomain(PARandomVelocity, domain)); }

// `timeLeft` is measured from the current step, so a caller making repeated calls lowers it as
// time passes. At 0 or below the particles snap to their stored positions.
void ParticleEngine::pRestore(float timeLeft) {
    ActionRecord r;
    r.type = PARestore;
    r.f[0] = timeLeft;
    execute(r);
}

// Kills particles whose membership equals the flag: true removes those inside, false those
// outside.
void ParticleEngine::pSink(bool killInside, const Domain& domain) {
    ActionRecord r = withDomain(PASink, domain);
    r.flag1 = killInside;
    execute(r);
}

// The domain is a region of velocity space: a sphere around the origin with killInside set removes
// slow particles.
void ParticleEngine::pSinkVelocity(bool killInside, const Domain& domain) {
    ActionRecord r = withDomain(PASinkVelocity, domain);
    r.flag1 = killInside;
    execute(r);
}

void ParticleEngine::pSource(float rate, const Domain& domain) {
    ActionRecord r = withDomain(PASource, domain);
    r.f[0] = rate;
    // source() reads birth attributes from the record and not from state_, so each attribute a new
    // particle needs has to be copied here.
    r.sizeDomain = state_.sizeDomain;
    r.velocityDomain = state_.velocityDomain;
    r.vertexBDomain = state_.vertexBDomain;
    r.colorDomain = state_.colorDomain;
    r.alpha = state_.alpha;
    r.startingAge = state_.startingAge;
    r.ageSigma = state_.ageSigma;
    r.vertexBTracks = state_.vertexBTracks;
    execute(r);
}

void ParticleEngine::pSpeedLimit(float minSpeed, float maxSpeed) {
    ActionRecord r;
    r.type = PASpeedLimit;
    // Kept unsquared, because the executor needs the limits themselves to rescale a velocity as
    // well as their squares to compare.
    r.f[0] = minSpeed;
    r.f[1] = maxSpeed;
    execute(r);
}

void ParticleEngine::pTargetColor(const Vector3& color, float alpha, float scale) {
    ActionRecord r;
    r.type = PATargetColor;
    r.a = color;
    r.f[0] = alpha;
    r.f[1] = scale;
    execute(r);
}

void ParticleEngine::pTargetSize(const Vector3& size, const Vector3& scale) {
    ActionRecord r;
    r.type = PATargetSize;
    r.a = size;
    // One rate per axis, so a particle can stretch in one direction faster than in another.
    r.b = scale;
    execute(r);
}

void ParticleEngine::pTargetVelocity(const Vector3& velocity, float scale) {
    ActionRecord r;
    r.type = PATargetVelocity;
    r.a = velocity;
    r.f[0] = scale;
    execute(r);
}

void ParticleEngine::pVortex(const Vector3& center, const Vector3& axis, float magnitude, float epsilon,
                             float maxRadius) {
    ActionRecord r = attraction(PAVortex, magnitude, epsilon, maxRadius);
    r.a = center;
    // The rotation in vortex() preserves lengths only about a unit axis.
    r.b = normalizeRaw(axis);
    execute(r);
}

// These are factors applied once per call without the time step, so they compound with the number
// of calls: a factor of 0.5 leaves a quarter after two.
void ParticleEngine::pShade(const Vector3& color, float alpha, float size) {
    ActionRecord r;
    r.type = PAShade;
    r.a = color;
    r.f[0] = alpha;
    r.f[1] = size;
    execute(r);
}

// Adds one particle to the current group from the stored state. Unlike pSource it gives the exact
// starting age, without a random offset.
void ParticleEngine::pVertex(float x, float y, float z) {
    ParticleGroup* g = state_.currentGroup;
    if (!g) return;
    Particle p;
    p.position = {x, y, z};
    if (!state_.vertexBTracks) p.positionB = state_.vertexBDomain.generate(random_);
    p.size = state_.sizeDomain.generate(random_);
    p.velocity = state_.velocityDomain.generate(random_);
    p.color = state_.colorDomain.generate(random_);
    // The test comes after the draws, so a full group advances the generator just as one with room
    // does, and later random values do not depend on it.
    if (g->count >= g->capacity) return;
    if (state_.vertexBTracks) p.positionB = p.position;
    p.velocityB = p.velocity;
    p.alpha = state_.alpha;
    p.age = state_.startingAge;
    g->particles[g->count++] = p;
}

// ----------------------------------------------------------------------------------------------
// The executor

void ParticleEngine::source(ParticleGroup& g, const ActionRecord& r, float dt) {
    // The expected number of births may be fractional: a rate of 5 with a step of 0.5 gives 2.5,
    // so two particles are born, and a third when the draw is below 0.5. The draw is made even if
    // the group is full.
    const float x = dt * r.f[0];
    const float whole = std::floor(x);
    const bool extra = (x - whole) > random_.drand();
    const int32_t room = g.capacity - g.count;
    // Compared in float first: a huge or non-finite rate must not reach the integer conversion,
    // and a negative one never births.
    int32_t births = 0;
    if (whole >= float(room)) {
        births = room;
    } else if (whole >= 0.0f) {
        births = int32_t(whole) + (extra ? 1 : 0);
        if (births > room) births = room;
    }
    for (int32_t i = 0; i < births; ++i) {
        Particle p;
        // The draws for one particle run position, second position, size, velocity, colour, age.
        // Keeping them as separate statements fixes that order.
        p.position = r.domain.generate(random_);
        if (!r.vertexBTracks) p.positionB = r.vertexBDomain.generate(random_);
        p.size = r.sizeDomain.generate(random_);
        p.velocity = r.velocityDomain.generate(random_);
        p.color = r.colorDomain.generate(random_);
        // Spreads the starting ages, so particles born in the same call can reach the limit of
        // pKillOld at different steps.
        const float ageOffset = random_.gaussian(r.ageSigma);
        if (r.vertexBTracks) p.positionB = p.position;
        p.velocityB = p.velocity;
        p.alpha = r.alpha;
        p.age = r.startingAge + ageOffset;
        // No capacity test is needed here, since births was limited to the free room beforehand.
        g.particles[g.count++] = p;
    }
}

namespace {

// Coordinates of H along the first two columns of the frame (u, v, u x v): the rows of its
// inverse, computed once per call.
struct PlanarFrame {
    Vector3 rowA, rowB;
    // Each row is perpendicular to the other edge, so for H = a × u + b × v the dot products
    // return a and b. With u = (2, 0, 0) and v = (0, 4, 0) the rows are (0.5, 0, 0) and (0, 0.25,
    // 0), and H = (1, 1, 0) gives 0.5 and 0.25. Planes and discs build a frame too, but planarHit
    // never reads it for them.
    explicit PlanarFrame(const Domain& d) {
        const Vector3 w = Cross(d.u, d.v);
        const Vector3 vw = Cross(d.v, w), wu = Cross(w, d.u);
        const float det = Dot(d.u, vw);
        rowA = divide(vw, det);
        rowB = divide(wu, det);
    }
};

bool isPlanarObstacle(int32_t type) {
    return type == PDPlane || type == PDTriangle || type == PDRectangle || type == PDDisc;
}

// Whether the hit point H (relative to p1) lies on the bounded region of a planar domain.
bool planarHit(const Domain& d, const PlanarFrame& frame, const Vector3& H) {
    switch (d.type) {
        case PDTriangle: {
            const float a = Dot(frame.rowA, H), b = Dot(frame.rowB, H);
            // a and b are fractions of the two edges from p1, and a + b = 1 is the third edge.
            // Points on an edge count as hits.
            return a >= 0.0f && b >= 0.0f && a + b <= 1.0f;
        }
        case PDRectangle: {
            const float a = Dot(frame.rowA, H), b = Dot(frame.rowB, H);
            return a >= 0.0f && a <= 1.0f && b >= 0.0f && b <= 1.0f;
        }
        case PDDisc: {
            // H is already relative to p1, the centre of the disc, so its length is the distance
            // to compare with hole and rim.
            const float h2 = LengthSq(H);
            return h2 >= d.radius2 * d.radius2 && h2 <= d.radius1 * d.radius1;
        }
        default:
            return true;
    }
}

// Domain keeps the disc's plane offset in another field, because its radius1 is the rim.
float planeOffset(const Domain& d) { return d.type == PDDisc ? d.radius1Sqr : d.radius1; }

}  // namespace

// Looks one step ahead and changes only the velocity. It expects pMove to follow with the same
// time step; otherwise the crossing it predicted is not the one that takes place. Domains other
// than the planar kinds and the sphere have no effect.
void ParticleEngine::bounce(ParticleGroup& g, const ActionRecord& r, float dt) {
    const Domain& d = r.domain;
    const float oneMinusFriction = r.f[0], resilience = r.f[1], cutoffSqr = r.f[2];
    // Splits v into a part along N and a part along the surface. With v = (3, −4, 0), N = (0, 1,
    // 0), both factors 0.5 and cutoff 0, the sliding part 3 becomes 1.5 and the normal part −4
    // becomes 2. Either sign of N gives the same result, so both faces of a plane work.
    auto reflect = [&](Vector3& v, const Vector3& N) {
        const Vector3 vn = N * Dot(v, N);
        Vector3 vt = v - vn;
        if (LengthSq(vt) > cutoffSqr) vt = vt * oneMinusFriction;
        v = vt - vn * resilience;
    };
    if (isPlanarObstacle(d.type)) {
        const Vector3 N = d.p2;
        const float D = planeOffset(d);
        const PlanarFrame frame(d);
        for (int32_t i = 0; i < g.count; ++i) {
            Particle& p = g.particles[i];
            const float distNow = Dot(N, p.position) + D;
            const float distNext = Dot(N, p.position + p.velocity * dt) + D;
            // Opposite signs mean the step crosses the plane. A particle exactly on it gives 0 and
            // is skipped, and the negated form skips NaN as well.
            if (!(distNow * distNext < 0.0f)) continue;
            // Time until the plane is reached: distance 1 and normal speed −4 give 0.25. Opposite
            // signs above imply that the velocity has a part along N, so the divisor is not zero.
            const float t = -distNow / Dot(N, p.velocity);
            const Vector3 H = p.position + p.velocity * t - d.p1;
            if (!planarHit(d, frame, H)) continue;
            reflect(p.velocity, N);
        }
    } else if (d.type == PDSphere) {
        for (int32_t i = 0; i < g.count; ++i) {
            Particle& p = g.particles[i];
            // random_ is passed only because within() asks for it; the sphere test draws nothing.
            // With two different radii the obstacle is the shell between them.
            if (!d.within(p.position + p.velocity * dt, random_)) continue;
            const Vector3 N = normalizeRaw(p.position - d.p1);
            if (!d.within(p.position, random_)) {
                reflect(p.velocity, N);
            } else if (Dot(p.velocity, N) < 0.0f) {
                const Vector3 vn = N * Dot(p.velocity, N);
                p.velocity = (p.velocity - vn) - vn;
            }
        }
    }
}

// Turns particles away from an obstacle without changing their speed. Plane, sphere and the
// bounded flat shapes each find their own escape direction and nearness, and the time step scales
// the strength. Other kinds of domain are ignored.
void ParticleEngine::avoid(ParticleGroup& g, const ActionRecord& r, float dt) {
    const Domain& d = r.domain;
    const float m = dt * r.f[0], epsilon = r.f[1], lookAhead = r.f[2];
    // Bends the unit direction vhat towards e by the weight S, then restores the speed s. The
    // weight is the strength divided by the squared nearness plus epsilon, so the turn sharpens as
    // the obstacle gets closer.
    auto steer = [](Vector3& v, float s, const Vector3& vhat, float S, const Vector3& e) {
        v = normalizeRaw(vhat + e * S) * s;
    };
    if (d.type == PDPlane) {
        const bool limited = lookAhead < kNoRadiusLimit;
        for (int32_t i = 0; i < g.count; ++i) {
            Particle& p = g.particles[i];
            const float dist = Dot(d.p2, p.position) + d.radius1;
            // For a plane lookAhead is a distance. The distance is signed, so particles behind the
            // plane are steered too, towards the side its normal points to.
            if (limited && !(dist < lookAhead)) continue;
            const float s = Length(p.velocity);
            const Vector3 vhat = divide(p.velocity, s);
            steer(p.velocity, s, vhat, m / (dist * dist + epsilon), d.p2);
        }
    } else if (d.type == PDSphere) {
        for (int32_t i = 0; i < g.count; ++i) {
            Particle& p = g.particles[i];
            const float s = Length(p.velocity);
            const Vector3 vhat = divide(p.velocity, s);
            const Vector3 L = d.p1 - p.position;
            const float b = Dot(L, vhat);
            // b is how far along the path the centre comes closest, and q is the squared half
            // chord. For radius 1, b = 5 and |L|² = 25.75, q is 0.25 and the sphere is entered
            // after 5 − 0.5 = 4.5. A negative q means that the path misses.
            const float q = d.radius1Sqr - LengthSq(L) + b * b;
            if (!(q >= 0.0f)) continue;
            const float delta = b - std::sqrt(q);
            // For the sphere lookAhead is a time, turned into a distance by the speed. A negative
            // delta means that the particle is inside or has the sphere behind it.
            if (!(delta >= 0.0f && delta <= s * lookAhead)) continue;
            // A unit vector perpendicular to the path, pointing away from the centre: flying along
            // +x with the centre ahead and towards +y, e is −y.
            const Vector3 e = Cross(vhat, normalizeRaw(Cross(vhat, L)));
            steer(p.velocity, s, vhat, m / (delta * delta + epsilon), e);
        }
    } else if (d.type == PDTriangle || d.type == PDRectangle || d.type == PDDisc) {
        const Vector3 N = d.p2;
        const float D = planeOffset(d);
        const PlanarFrame frame(d);
        // Valid for triangles and rectangles, where these two fields are edge lengths. For a disc
        // they hold other values, and its branch below uses none of the three directions.
        const Vector3 uh = divide(d.u, d.radius1Sqr);
        const Vector3 vh = divide(d.v, d.radius2Sqr);
        const Vector3 wh = normalizeRaw(d.v - d.u);
        // Here lookAhead counts time steps, unlike in the two cases above.
        const float reach = dt * lookAhead;
        for (int32_t i = 0; i < g.count; ++i) {
            Particle& p = g.particles[i];
            const float distNow = Dot(N, p.position) + D;
            const float distAhead = Dot(N, p.position + p.velocity * reach) + D;
            if (!(distNow * distAhead < 0.0f)) continue;
            const float t = -distNow / Dot(N, p.velocity);
            const Vector3 H = p.position + p.velocity * t - d.p1;
            if (!planarHit(d, frame, H)) continue;
            Vector3 e;
            if (d.type == PDDisc) {
                // From the centre through the hit point, so the particle is led out over the rim.
                e = normalizeRaw(H);
            } else {
                // The nearest edge line wins; ties go to the edge listed first.
                Vector3 candidates[4];
                int n = 0;
                // Runs from the hit point to the nearest point of the line through p1 along u:
                // with u along x and H = (3, 1, 0) it is (0, −1, 0), so its length is the distance
                // to that edge.
                candidates[n++] = uh * Dot(H, uh) - H;
                candidates[n++] = vh * Dot(H, vh) - H;
                if (d.type == PDTriangle) {
                    // The third edge does not pass through p1, so the hit point is first taken
                    // relative to p1 + u.
                    const Vector3 Hu = H - d.u;
                    candidates[n++] = wh * Dot(Hu, wh) - Hu;
                } else {
                    const Vector3 far = d.u + d.v - H;
                    candidates[n++] = uh * Dot(far, uh) - far;
                    candidates[n++] = vh * Dot(far, vh) - far;
                }
                int best = 0;
                float bestLen = LengthSq(candidates[0]);
                for (int k = 1; k < n; ++k) {
                    const float len = LengthSq(candidates[k]);
                    if (len < bestLen) {
                        best = k;
                        bestLen = len;
                    }
                }
                e = normalizeRaw(candidates[best]);
            }
            const float s = Length(p.velocity);
            // Nearness is measured by the time to the hit, not by distance, so a fast particle
            // turns harder than a slow one at the same place.
            steer(p.velocity, s, divide(p.velocity, s), m / (t * t + epsilon), e);
        }
    }
}

void ParticleEngine::explosion(ParticleGroup& g, const ActionRecord& r, float dt) {
    const Vector3 center = r.a;
    const float m = dt * r.f[1], stdev = r.f[2], epsilon = r.f[3];
    // Present radius of the shell: velocity 10 at age 0.5 puts it at 5.
    const float R = r.f[0] * r.f[4];

    for (int32_t i = 0; i < g.count; ++i) {
        Particle& p = g.particles[i];
        const Vector3 d = p.position - center;
        const float d2 = LengthSq(d);
        const float dist = std::sqrt(d2);
        // Offset from the shell in units of stdev, so the normal density peaks on the shell and
        // fades on both sides. With radius 5 and stdev 1 a particle at 7 has x = −2 and gets
        // exp(−2), about 0.135 of the peak.
        const float x = (R - dist) / stdev;
        // The density's constant is a double, so this product and quotient round to float once.
        const float gauss = float(double(std::exp(-0.5f * (x * x))) * 0.39894228040143265 / double(stdev));
        // Dividing d by its length gives the outward direction, and d2 + epsilon weakens the push
        // further away from the centre.
        p.velocity += d * (gauss * m / (dist * (d2 + epsilon)));
    }
}

// Moves particles directly by rotating their positions around the axis; the velocity is left
// alone, so the swirl does not carry on once the calls stop.
void ParticleEngine::vortex(ParticleGroup& g, const ActionRecord& r, float dt) {
    const Vector3 center = r.a, axis = r.b;
    const float m = dt * r.f[0], epsilon = r.f[1], maxSqr = r.f[2] * r.f[2];
    const bool limited = maxSqr < kNoRadiusLimit;
    for (int32_t i = 0; i < g.count; ++i) {
        Particle& p = g.particles[i];
        const Vector3 d = p.position - center;
        const float d2 = LengthSq(d);
        if (limited && !(d2 <= maxSqr)) continue;
        const float dist = std::sqrt(d2);
        // The angle shrinks with the squared distance, so particles near the centre turn faster.
        // Epsilon limits it close to the centre.
        const float theta = m / (d2 + epsilon);
        const Vector3 c = divide(d, dist);
        const Vector3 a = axis * Dot(c, axis);
        const Vector3 h = c - a;
        // The part along the axis stays and the part across it turns. About +z, (1, 0, 0) turned
        // by a quarter circle becomes (0, 1, 0). The length is preserved, so multiplying by dist
        // returns the particle to its old distance.
        const Vector3 turned = a + h * std::cos(theta) + Cross(axis, h) * std::sin(theta);
        p.position = center + turned * dist;
    }
}

// Applies one record to the current group in array order. Particles change in place, so in the
// pairwise actions later pairs see what earlier ones did.
void ParticleEngine::execute(const ActionRecord& r) {
    const float dt = state_.timeStep;
    ParticleGroup* group = state_.currentGroup;
    if (!group) return;
    ParticleGroup& g = *group;
    // Worked out for each record, though f[2] is a radius only in some of them; a case may use
    // inRange only if its record was laid out that way.
    const float maxSqr = r.f[2] * r.f[2];
    const bool limited = maxSqr < kNoRadiusLimit;
    // The limit itself is out of range here, while vortex() includes it.
    auto inRange = [&](float d2) { return !limited || d2 < maxSqr; };
    switch (r.type) {
        case PAAvoid:
            avoid(g, r, dt);
            break;
        case PABounce:
            bounce(g, r, dt);
            break;
        case PACopyVertexB:
            for (int32_t i = 0; i < g.count; ++i) {
                Particle& p = g.particles[i];
                if (r.flag1) p.positionB = p.position;
                if (r.flag2) p.velocityB = p.velocity;
            }
            break;
        case PADamping: {
            // The factor is given per unit of time and scaled by the step: 0.9 with a step of 0.5
            // gives 0.95 for that axis. A value of 1 leaves the velocity unchanged at any step.
            const Vector3 k{1.0f - (1.0f - r.a.x) * dt, 1.0f - (1.0f - r.a.y) * dt, 1.0f - (1.0f - r.a.z) * dt};
            for (int32_t i = 0; i < g.count; ++i) {
                Vector3& v = g.particles[i].velocity;
                const float s2 = LengthSq(v);
                if (s2 >= r.f[0] && s2 <= r.f[1]) v = {v.x * k.x, v.y * k.y, v.z * k.z};
            }
            break;
        }
        case PAExplosion:
            explosion(g, r, dt);
            break;
        case PAFollow: {
            const float m = dt * r.f[0], epsilon = r.f[1];
            // The last particle has no successor and keeps its velocity. Positions are only read,
            // so the updates do not influence one another.
            for (int32_t i = 0; i + 1 < g.count; ++i) {
                Particle& p = g.particles[i];
                const Vector3 d = g.particles[i + 1].position - p.position;
                const float d2 = LengthSq(d);
                if (!inRange(d2)) continue;
                const float f = m / (std::sqrt(d2) * (d2 + epsilon));
                p.velocity += d * f;
            }
            break;
        }
        case PAGravitate: {
            const float m = dt * r.f[0], epsilon = r.f[1];
            for (int32_t i = 0; i < g.count; ++i) {
                Particle& pi = g.particles[i];
                // Starting at i + 1 visits each pair once. Both get the same push with opposite
                // signs, so rounding aside the sum of the group's velocities does not change.
                for (int32_t j = i + 1; j < g.count; ++j) {
                    Particle& pj = g.particles[j];
                    const Vector3 d = pj.position - pi.position;
                    const float d2 = LengthSq(d);
                    if (!inRange(d2)) continue;
                    const Vector3 push = d * (m / (std::sqrt(d2) * (d2 + epsilon)));
                    pi.velocity += push;
                    pj.velocity -= push;
                }
            }
            break;
        }
        case PAGravity: {
            const Vector3 step = r.a * dt;
            for (int32_t i = 0; i < g.count; ++i) g.particles[i].velocity += step;
            break;
        }
        case PAJet: {
            const float m = dt * r.f[0], epsilon = r.f[1];
            for (int32_t i = 0; i < g.count; ++i) {
                Particle& p = g.particles[i];
                const float d2 = LengthSq(p.position - r.a);
                if (!inRange(d2)) continue;
                // Drawn only for particles in range, so the number of random values used depends
                // on where the particles are.
                const Vector3 accel = r.velocityDomain.generate(random_);
                p.velocity += accel * (m / (d2 + epsilon));
            }
            break;
        }
        case PAKillOld:
            // Runs from the end down, so slots still to be visited lie below the one being
            // removed, and the loop does not depend on the count shrinking.
            for (int32_t i = g.count - 1; i >= 0; --i)
                if ((g.particles[i].age < r.f[0]) == r.flag1) kill(g, i);
            break;
        case PAMatchVelocity: {
            // Velocities are updated within the pair loop, so the result depends on the order of
            // the particles in the array.
            const float m = dt * r.f[0], epsilon = r.f[1];
            for (int32_t i = 0; i < g.count; ++i) {
                Particle& pi = g.particles[i];
                for (int32_t j = i + 1; j < g.count; ++j) {
                    Particle& pj = g.particles[j];
                    const float d2 = LengthSq(pj.position - pi.position);
                    if (!inRange(d2)) continue;
                    const float f = m / (d2 + epsilon);
                    // Both updates scale the second particle's velocity, the first one's
                    // included: an asymmetry kept as it has always behaved.
                    pi.velocity += pj.velocity * f;
                    pj.velocity -= pj.velocity * f;
                }
            }
            break;
        }
        case PAMove:
            for (int32_t i = 0; i < g.count; ++i) {
                Particle& p = g.particles[i];
                // This is the only case that advances age, so without pMove particles never reach
                // an age limit.
                p.age += dt;
                p.position += p.velocity * dt;
            }
            break;
        case PAOrbitLine: {
            const float m = dt * r.f[0], epsilon = r.f[1];
            for (int32_t i = 0; i < g.count; ++i) {
                Particle& p = g.particles[i];
                const Vector3 w = p.position - r.a;
                // Vector from the particle to the nearest point of the line: with the axis along z
                // and w = (3, 0, 5) it is (−3, 0, 0).
                const Vector3 d = r.b * Dot(r.b, w) - w;
                const float d2 = LengthSq(d);
                if (!inRange(d2)) continue;
                p.velocity += d * (m / (std::sqrt(d2) + (d2 + epsilon)));
            }
            break;
        }
        case PAOrbitPoint: {
            const float m = dt * r.f[0], epsilon = r.f[1];
            for (int32_t i = 0; i < g.count; ++i) {
                Particle& p = g.particles[i];
                const Vector3 d = r.a - p.position;
                const float d2 = LengthSq(d);
                if (!inRange(d2)) continue;
                p.velocity += d * (m / (std::sqrt(d2) + (d2 + epsilon)));
            }
            break;
        }
        case PARandomAccel:
            for (int32_t i = 0; i < g.count; ++i) g.particles[i].velocity += r.domain.generate(random_) * dt;
            break;
        case PARandomDisplace:
            for (int32_t i = 0; i < g.count; ++i) g.particles[i].position += r.domain.generate(random_) * dt;
            break;
        case PARandomVelocity:
            // Replaces the velocity instead of adding to it, so whatever earlier actions
            // contributed is lost.
            for (int32_t i = 0; i < g.count; ++i) g.particles[i].velocity = r.domain.generate(random_);
            break;
        case PARestore: {
            const float T = r.f[0];
            // No time is left: jump to the stored position and stop. This also keeps zero away
            // from the divisions below.
            if (T <= 0.0f) {
                for (int32_t i = 0; i < g.count; ++i) {
                    Particle& p = g.particles[i];
                    p.position = p.positionB;
                    p.velocity = {};
                }
                break;
            }
            const float T2 = T * T, T3 = T2 * T;
            // Fits a cubic path from the present position and velocity to rest at the stored
            // position after time T, and takes its velocity one step ahead. With T = 1, dt = 0.5,
            // v = 0, P = 0 and B = 1, a is 0.75 and b is 1, so v becomes −1.5 + 3 = 1.5. Only the
            // velocity changes; pMove does the travelling.
            const float a = 3.0f * dt * dt / T3, b = 2.0f * dt / T2;
            auto axis = [&](float& v, float P, float B) {
                v += (T * v - 2.0f * B + 2.0f * P) * a + (3.0f * B - 2.0f * T * v - 3.0f * P) * b;
            };
            for (int32_t i = 0; i < g.count; ++i) {
                Particle& p = g.particles[i];
                axis(p.velocity.x, p.position.x, p.positionB.x);
                axis(p.velocity.y, p.position.y, p.positionB.y);
                axis(p.velocity.z, p.position.z, p.positionB.z);
            }
            break;
        }
        case PASink:
            // Backwards for the same reason as in PAKillOld. A blob domain makes a random draw per
            // particle, so its edge is soft and repeated calls keep removing more.
            for (int32_t i = g.count - 1; i >= 0; --i)
                if (r.domain.within(g.particles[i].position, random_) == r.flag1) kill(g, i);
            break;
        case PASinkVelocity:
            for (int32_t i = g.count - 1; i >= 0; --i)
                if (r.domain.within(g.particles[i].velocity, random_) == r.flag1) kill(g, i);
            break;
        case PASource:
            source(g, r, dt);
            break;
        case PASpeedLimit: {
            const float minSqr = r.f[0] * r.f[0], maxSpeedSqr = r.f[1] * r.f[1];
            for (int32_t i = 0; i < g.count; ++i) {
                Vector3& v = g.particles[i].velocity;
                const float s2 = LengthSq(v);
                // A resting particle has no direction to speed up in, and scaling it would divide
                // by zero, so it stays at rest even below the minimum.
                if (s2 < minSqr && s2 != 0.0f) {
                    v = v * (r.f[0] / std::sqrt(s2));
                } else if (s2 > maxSpeedSqr) {
                    v = v * (r.f[1] / std::sqrt(s2));
                }
            }
            break;
        }
        case PATargetColor: {
            // Closes the fraction k of the remaining gap on each call: from 0 towards 1 with k =
            // 0.25 the value goes to 0.25, then 0.4375. At k = 1 the target is reached at once,
            // and above that it is overshot.
            const float k = dt * r.f[1];
            for (int32_t i = 0; i < g.count; ++i) {
                Particle& p = g.particles[i];
                p.color += (r.a - p.color) * k;
                p.alpha += (r.f[0] - p.alpha) * k;
            }
            break;
        }
        case PATargetSize: {
            const Vector3 k = r.b * dt;
            for (int32_t i = 0; i < g.count; ++i) {
                Vector3& s = g.particles[i].size;
                s.x += (r.a.x - s.x) * k.x;
                s.y += (r.a.y - s.y) * k.y;
                s.z += (r.a.z - s.z) * k.z;
            }
            break;
        }
        case PATargetVelocity: {
            // The same gradual approach as for colour, so the velocity nears the target by a
            // shrinking amount each step.
            const float k = dt * r.f[0];
            for (int32_t i = 0; i < g.count; ++i) {
                Vector3& v = g.particles[i].velocity;
                v += (r.a - v) * k;
            }
            break;
        }
        case PAVortex:
            vortex(g, r, dt);
            break;
        case PAShade:
            for (int32_t i = 0; i < g.count; ++i) {
                Particle& p = g.particles[i];
                // Multiplies the present values, so a component that has reached 0 stays there
                // whatever factors follow.
                p.color = {p.color.x * r.a.x, p.color.y * r.a.y, p.color.z * r.a.z};
                p.alpha *= r.f[0];
                p.size *= r.f[1];
            }
            break;
        default:
            break;
    }
}

}  // namespace ombrel
