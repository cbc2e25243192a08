#pragma once
// Renders a score with FluidSynth and Debian's General MIDI SoundFont to stereo at kMixRate.

#include <string>
#include <vector>

#include "score.h"

namespace ombrel::film {

constexpr const char* kSoundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

/// Interleaved stereo floats, `frames` long (the score is cut or padded to it).
bool RenderScore(const Score& score, const std::string& soundFont, size_t frames, std::vector<float>& stereo,
                 std::string& error);

}  // namespace ombrel::film
