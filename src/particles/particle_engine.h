#pragma once
// The immediate-mode particle engine: one state shared by every particle system and script,
// a table of fixed-capacity groups, and actions that run at once on the current group with the
// current time step. Nothing is recorded for replay and nothing is allocated after the groups
// exist.

#include <cstdint>
#include <memory>
#include <vector>

#include "math/vector.h"
#include "particles/domain.h"
#include "particles/particle_random.h"

namespace ombrel {

struct Particle {
    Vector3 position;
    Vector3 positionB;  // home point for pRestore
    Vector3 size;       // size.x is the half-width of the drawn quad
    Vector3 velocity;
    Vector3 velocityB;  // velocity at birth
    Vector3 color;
    float alpha;
    float age;
};
static_assert(sizeof(Particle) == 20 * sizeof(float));

struct ParticleGroup {
    int32_t count = 0;
    int32_t capacity = 0;
    std::unique_ptr<Particle[]> particles;
};

struct ParticleEngineState {
    float timeStep = 1.0f;
    bool vertexBTracks = true;
    int32_t currentGroupId = -1;
    ParticleGroup* currentGroup = nullptr;
    Domain sizeDomain{PDPoint, 1, 1, 1};
    Domain velocityDomain{PDPoint, 0, 0, 0};
    Domain vertexBDomain{PDPoint, 0, 0, 0};
    Domain colorDomain{PDPoint, 1, 1, 1};
    float alpha = 1.0f;
    float startingAge = 0.0f;
    float ageSigma = 0.0f;
};

enum ActionType : int32_t {
    PAAvoid = 1,
    PABounce = 2,
    PACopyVertexB = 4,
    PADamping = 5,
    PAExplosion = 6,
    PAFollow = 7,
    PAGravitate = 8,
    PAGravity = 9,
    PAJet = 10,
    PAKillOld = 11,
    PAMatchVelocity = 12,
    PAMove = 13,
    PAOrbitLine = 14,
    PAOrbitPoint = 15,
    PARandomAccel = 16,
    PARandomDisplace = 17,
    PARandomVelocity = 18,
    PARestore = 19,
    PASink = 20,
    PASinkVelocity = 21,
    PASource = 22,
    PASpeedLimit = 23,
    PATargetColor = 24,
    PATargetSize = 25,
    PATargetVelocity = 26,
    PAVortex = 27,
    PAShade = 28,
};

/// One action call: its code and parameters, prepared when the call is made. Lives only for
/// the duration of that call. Each action operation decides what its vector, scalar and flag
/// slots hold; the executor reads them back the same way.
struct ActionRecord {
    int32_t type = 0;
    Vector3 a{}, b{};
    float f[6]{};
    bool flag1 = false, flag2 = false;
    Domain domain{};
    // pSource and pJet take the birth state as it is at the moment of the call.
    Domain sizeDomain{}, velocityDomain{}, vertexBDomain{}, colorDomain{};
    float alpha = 0.0f, startingAge = 0.0f, ageSigma = 0.0f;
    bool vertexBTracks = true;
};

/// Radii at or above this switch the attraction family's distance limit off.
inline constexpr float kNoRadiusLimit = 1e16f;

class ParticleEngine {
public:
    ParticleEngine() = default;
    ParticleEngine(const ParticleEngine&) = delete;
    ParticleEngine& operator=(const ParticleEngine&) = delete;

    // --- groups -------------------------------------------------------------------------------
    /// Creates `count` empty groups under consecutive ids and returns the first, or -1 when
    /// count is not positive, capacity is negative or memory runs out (the table is then
    /// unchanged).
    int32_t createGroups(int32_t count, int32_t capacity);
    /// Frees group `id` and its id (no current group when it was current); nothing for an id
    /// that is negative, beyond the table or already free.
    void destroyGroup(int32_t id);
    void setCurrentGroup(int32_t id);
    int32_t currentGroupCount() const;
    /// Four identical 8-float vertices per particle; the count written or -1 (null out),
    /// -2 (no current group), -3 (negative first or count), -4 (first at or past the end).
    int32_t copyVertices(int32_t first, int32_t count, float* out) const;
    ParticleGroup* group(int32_t id) const;
    size_t tableSize() const { return groups_.size(); }

    // --- state --------------------------------------------------------------------------------
    void setTimeStep(float dt) { state_.timeStep = dt; }
    void pColor(float r, float g, float b, float a);
    void pColorD(float alpha, int32_t type, float a0, float a1, float a2, float a3, float a4, float a5, float a6,
                 float a7, float a8);
    void pSize(float x, float y, float z);
    void pSizeD(int32_t type, float a0, float a1, float a2, float a3, float a4, float a5, float a6, float a7, float a8);
    void pVelocity(float x, float y, float z);
    void pVelocityD(int32_t type, float a0, float a1, float a2, float a3, float a4, float a5, float a6, float a7,
                    float a8);
    void pVertexB(float x, float y, float z);
    void pVertexBD(int32_t type, float a0, float a1, float a2, float a3, float a4, float a5, float a6, float a7,
                   float a8);
    void pVertexBTracks(bool track) { state_.vertexBTracks = track; }
    void pStartingAge(float age, float sigma) {
        state_.startingAge = age;
        state_.ageSigma = sigma;
    }
    void pTimeStep(float dt) { state_.timeStep = dt; }

    // --- actions (a domain is given as its type and nine parameters) --------------------------
    void pAvoid(float magnitude, float epsilon, float lookAhead, const Domain& domain);
    void pBounce(float friction, float resilience, float cutoff, const Domain& domain);
    void pCopyVertexB(bool copyPosition = true, bool copyVelocity = false);
    void pDamping(const Vector3& damping, float vLow = 0.0f, float vHigh = 99999.999f);
    void pExplosion(const Vector3& center, float velocity, float magnitude, float stdev, float epsilon = 0.001f,
                    float age = 0.0f);
    void pFollow(float magnitude = 1.0f, float epsilon = 0.001f, float maxRadius = 99999.999f);
    void pGravitate(float magnitude = 1.0f, float epsilon = 0.001f, float maxRadius = 99999.999f);
    void pGravity(const Vector3& direction);
    void pJet(const Vector3& center, float magnitude = 1.0f, float epsilon = 0.001f, float maxRadius = 99999.999f);
    void pKillOld(float age, bool killLessThan = false);
    void pMatchVelocity(float magnitude = 0.1f, float epsilon = 0.001f, float maxRadius = 99999.999f);
    void pMove();
    void pOrbitLine(const Vector3& point, const Vector3& axis, float magnitude = 0.1f, float epsilon = 0.001f,
                    float maxRadius = 99999.999f);
    void pOrbitPoint(const Vector3& center, float magnitude = 0.1f, float epsilon = 0.001f,
                     float maxRadius = 99999.999f);
    void pRandomAccel(const Domain& domain);
    void pRandomDisplace(const Domain& domain);
    void pRandomVelocity(const Domain& domain);
    void pRestore(float timeLeft);
    void pSink(bool killInside, const Domain& domain);
    void pSinkVelocity(bool killInside, const Domain& domain);
    void pSource(float rate, const Domain& domain);
    void pSpeedLimit(float minSpeed, float maxSpeed = 99999.999f);
    void pTargetColor(const Vector3& color, float alpha, float scale);
    void pTargetSize(const Vector3& size, const Vector3& scale);
    void pTargetVelocity(const Vector3& velocity, float scale);
    void pVortex(const Vector3& center, const Vector3& axis, float magnitude = 0.1f, float epsilon = 0.001f,
                 float maxRadius = 99999.999f);
    void pShade(const Vector3& color, float alpha, float size);
    /// Adds one particle from the state's birth domains; not an action record.
    void pVertex(float x, float y, float z);

    /// Runs one prepared action on the current group with the current time step.
    void execute(const ActionRecord& record);

    ParticleEngineState& state() { return state_; }
    const ParticleEngineState& state() const { return state_; }
    ParticleRandom& random() { return random_; }

    /// Back to the state a fresh program starts with: no groups, initial values, seed 1.
    void reset();

private:
    void kill(ParticleGroup& g, int32_t i) { g.particles[i] = g.particles[--g.count]; }
    void source(ParticleGroup& g, const ActionRecord& r, float dt);
    void bounce(ParticleGroup& g, const ActionRecord& r, float dt);
    void avoid(ParticleGroup& g, const ActionRecord& r, float dt);
    void explosion(ParticleGroup& g, const ActionRecord& r, float dt);
    void vortex(ParticleGroup& g, const ActionRecord& r, float dt);

    ParticleEngineState state_;
    ParticleRandom random_;
    std::vector<std::unique_ptr<ParticleGroup>> groups_;
};

/// The one engine of the program, shared by every particle system and script.
ParticleEngine& particleEngine();

}  // namespace ombrel
