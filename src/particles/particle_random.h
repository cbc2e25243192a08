#pragma once
// The particle engine's only source of randomness: the C runtime's linear congruential
// generator, seeded with 1 and never reseeded, so every run of the film draws the same numbers.

#include <cmath>
#include <cstdint>

namespace ombrel {

class ParticleRandom {
public:
    /// 0 ... 32767, bits 16 ... 30 of the new state.
    int32_t rand() {
        state_ = state_ * 214013u + 2531011u;
        return int32_t((state_ >> 16) & 0x7FFFu);
    }

    /// [0, 1], both ends included: 32767 * (the float nearest 1/32767) rounds to 1.
    float drand() { return float(rand()) * 3.0518509e-05f; }

    /// sigma 0 draws nothing, so a script can switch the age spread off without shifting the
    /// random sequence of everything after it.
    float gaussian(float sigma) {
        if (sigma == 0.0f) return 0.0f;
        float y, u;
        do {
            y = -std::log(drand());
            u = drand();
            // A drawn 0 gives y = inf and an exponent of 0, so the loop still ends when u = 0.
        } while (std::exp(-0.5f * (y - 1.0f) * (y - 1.0f)) < u);
        const float factor = (rand() & 1) ? 1.2539185f : -1.2539185f;
        return sigma * y * factor;
    }

    uint32_t state() const { return state_; }
    void reset(uint32_t state = 1) { state_ = state; }

private:
    uint32_t state_ = 1;
};

}  // namespace ombrel
