#pragma once
// Regions of space that particles are born in, tested against and bounced off. A domain is a
// plain value: the constructor precomputes every normal, inverse length and basis so that
// generate() and within() are bare arithmetic per particle.

#include <cstdint>

#include "math/vector.h"

namespace ombrel {

class ParticleRandom;

enum DomainType : int32_t {
    PDPoint = 0,
    PDLine = 1,
    PDTriangle = 2,
    PDPlane = 3,
    PDBox = 4,
    PDSphere = 5,
    PDCylinder = 6,
    PDCone = 7,
    PDBlob = 8,
    PDDisc = 9,
    PDRectangle = 10,
};

struct Domain {
    int32_t type = PDPoint;
    Vector3 p1{}, p2{}, u{}, v{};
    float radius1 = 0.0f, radius2 = 0.0f;
    float radius1Sqr = 0.0f, radius2Sqr = 0.0f;

    Domain() = default;
    Domain(int32_t kind, float a0 = 0, float a1 = 0, float a2 = 0, float a3 = 0, float a4 = 0, float a5 = 0,
           float a6 = 0, float a7 = 0, float a8 = 0) {
        set(kind, a0, a1, a2, a3, a4, a5, a6, a7, a8);
    }

    /// Rebuilds the domain in place. An unknown kind stores only `type` and leaves the other
    /// fields as they were, which is what a setter of the engine state relies on.
    void set(int32_t kind, float a0, float a1, float a2, float a3, float a4, float a5, float a6, float a7, float a8);

    /// A random point of the domain.
    Vector3 generate(ParticleRandom& random) const;
    /// Whether x lies inside; only the blob draws a random number.
    bool within(const Vector3& x, ParticleRandom& random) const;
};

/// x / |x| with no guard: a zero vector gives non-finite components, which is what degenerate
/// domains are documented to produce (the shared math Normalize maps zero to zero instead).
inline Vector3 divide(const Vector3& x, float s) { return {x.x / s, x.y / s, x.z / s}; }
inline Vector3 normalizeRaw(const Vector3& x) { return divide(x, Length(x)); }

}  // namespace ombrel
