/*
 * Levels each spoken line, adds it to a mono voice track and lowers a per-frame gain curve around
 * it; the music is then scaled by that curve and the voice added equally to both channels. The
 * curve must be complete before the stereo pass reads it. A last pass scales the mix to its final
 * peak.
 */
#include "mix.h"

#include <algorithm>
#include <cmath>

#include "narration.h"

namespace ombrel::film {

namespace {
// Decibels to an amplitude factor: -20 dB gives 0.1.
double FromDb(double db) { return std::pow(10.0, db / 20.0); }
}  // namespace

void MixSoundtrack(const std::vector<float>& music, const std::vector<PlacedLine>& lines, const MixSettings& settings,
                   MixResult& result) {
    const size_t frames = music.size() / 2;
    result.voice.assign(frames, 0.0f);
    result.duck.assign(frames, 1.0f);

    const double duck = FromDb(settings.duckDb);
    const size_t attack = size_t(settings.attackSeconds * kMixRate);
    const size_t release = size_t(settings.releaseSeconds * kMixRate);
    for (const PlacedLine& line : lines) {
        const std::vector<float>& s = *line.samples;
        if (s.empty() || line.start >= frames) continue;
        double energy = 0, peak = 0;
        for (float x : s) energy += double(x) * x, peak = std::max(peak, double(std::fabs(x)));
        const double rms = std::sqrt(energy / double(s.size()));
        // With the default settings, a line of RMS 0.05 and peak 0.4 first gets 0.141 / 0.05 =
        // 2.83; that would lift its peak to 1.13, above 0.708, so the gain drops to 1.77. A silent
        // line keeps 1, which avoids dividing by zero.
        double gain = rms > 0 ? FromDb(settings.voiceRmsDb) / rms : 1.0;
        if (peak * gain > FromDb(settings.voicePeakDb)) gain = FromDb(settings.voicePeakDb) / peak;
        const size_t end = std::min(frames, line.start + s.size());
        for (size_t i = line.start; i < end; ++i) result.voice[i] += float(s[i - line.start] * gain);

        // Ramps in decibels, so the music fades evenly to the ear; overlapping lines keep the lower gain.
        auto at = [&](size_t i, double g) { result.duck[i] = std::min(result.duck[i], float(g)); };
        for (size_t i = line.start; i < end; ++i) at(i, duck);
        // Walks back from the line's start; the second bound stops the unsigned index from
        // wrapping below frame 0. With attack = 3 and -12 dB the steps are -9, -6 and -3 dB.
        for (size_t k = 1; k <= attack && k <= line.start; ++k) {
            at(line.start - k, FromDb(settings.duckDb * (1.0 - double(k) / double(attack + 1))));
        }
        for (size_t k = 0; k < release && end + k < frames; ++k) {
            at(end + k, FromDb(settings.duckDb * (1.0 - double(k + 1) / double(release + 1))));
        }
    }

    double musicPeak = 0;
    for (float x : music) musicPeak = std::max(musicPeak, double(std::fabs(x)));
    const double musicGain = musicPeak > 0 ? FromDb(settings.musicPeakDb) / musicPeak : 1.0;
    result.musicGain = musicGain;

    result.stereo.resize(frames * 2);
    double peak = 0;
    for (size_t i = 0; i < frames; ++i) {
        const double m = musicGain * result.duck[i];
        const double l = music[2 * i] * m + result.voice[i];
        const double r = music[2 * i + 1] * m + result.voice[i];
        result.stereo[2 * i] = float(l);
        result.stereo[2 * i + 1] = float(r);
        peak = std::max({peak, std::fabs(l), std::fabs(r)});
    }
    result.gain = peak > 0 ? FromDb(settings.finalPeakDb) / peak : 1.0;
    for (float& x : result.stereo) x = float(x * result.gain);
    // The voice gets the same final scale, so it stays at the level it has inside the stereo mix.
    for (float& x : result.voice) x = float(x * result.gain);
}

}  // namespace ombrel::film
