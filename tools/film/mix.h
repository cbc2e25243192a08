#pragma once
// The soundtrack's mix: the music under the narration, ducked while a line is spoken, and the
// whole brought to a peak of -1 dBFS.

#include <cstddef>
#include <vector>

namespace ombrel::film {

struct MixSettings {
    double duckDb = -12.0;        // music level while a line is spoken; the score swells under some lines
    double attackSeconds = 0.25;  // ramp down, ending where the voice starts
    double releaseSeconds = 0.5;  // ramp back up, starting where the voice ends
    double voiceRmsDb = -17.0;    // every line brought to this loudness before mixing
    double voicePeakDb = -3.0;    // ...unless that would push its peak above this
    double musicPeakDb = -4.0;    // the music's own peak before mixing
    double finalPeakDb = -1.0;
};

struct PlacedLine {
    size_t start = 0;           // first sample, at the mix rate
    const std::vector<float>* samples = nullptr;  // mono
};

struct MixResult {
    std::vector<float> stereo;  // interleaved, the final mix
    std::vector<float> voice;   // mono: the narration alone, at the level it was mixed
    std::vector<float> duck;    // the music's gain, per frame
    double musicGain = 1;       // the music's scale before ducking
    double gain = 1;            // the final scale applied to music and voice
};

/// `music` is interleaved stereo; the result has its length.
void MixSoundtrack(const std::vector<float>& music, const std::vector<PlacedLine>& lines, const MixSettings& settings,
                   MixResult& result);

}  // namespace ombrel::film
