#include "narration.h"

#include <flite/flite.h>
#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" cst_voice* register_cmu_us_slt(const char* voxdir);

namespace ombrel::film {

namespace {

// Anything quieter than this at either end is the synthesiser's own silence.
constexpr int kAudible = 48;
constexpr double kEdgeFadeSeconds = 0.004;

cst_voice* Voice() {
    static cst_voice* voice = [] {
        flite_init();
        return register_cmu_us_slt(nullptr);
    }();
    return voice;
}

struct Trimmed {
    size_t first = 0, last = 0;  // inclusive; last < first when silent
};

Trimmed FindSpeech(const std::vector<short>& pcm) {
    size_t a = 0;
    while (a < pcm.size() && std::abs(pcm[a]) < kAudible) ++a;
    if (a == pcm.size()) return {1, 0};
    size_t b = pcm.size() - 1;
    while (b > a && std::abs(pcm[b]) < kAudible) --b;
    return {a, b};
}

}  // namespace

const char* VoiceName() { return "flite cmu_us_slt"; }

bool SpeakRaw(const std::string& text, double stretch, std::vector<short>& samples, int& rate, std::string& error) {
    cst_voice* voice = Voice();
    if (!voice) return error = "the flite voice cmu_us_slt does not load", false;
    flite_feat_set_float(voice->features, "duration_stretch", float(stretch));
    // The voice mixes random noise into its excitation from the C library's generator, so
    // each line would depend on every line spoken before it in the process. Seeding before
    // every line makes a line's samples depend on its text and rate alone, which the cache
    // relies on.
    std::srand(1);
    cst_wave* wave = flite_text_to_wave(text.c_str(), voice);
    if (!wave || wave->num_channels != 1 || wave->num_samples <= 0) {
        if (wave) delete_wave(wave);
        return error = "flite gave no speech for \"" + text + "\"", false;
    }
    samples.assign(wave->samples, wave->samples + wave->num_samples);
    rate = wave->sample_rate;
    delete_wave(wave);
    return true;
}

bool SpeakLine(const std::string& text, double slotSeconds, const SpeechLimits& limits, SpokenLine& line,
               std::string& error) {
    const double available = slotSeconds - limits.tailSeconds;
    double stretch = limits.preferredStretch;
    std::vector<short> pcm;
    int rate = 0;
    Trimmed span;
    for (int attempt = 0;; ++attempt) {
        if (!SpeakRaw(text, stretch, pcm, rate, error)) return false;
        span = FindSpeech(pcm);
        if (span.last < span.first) return error = "flite spoke nothing audible for \"" + text + "\"", false;
        const double seconds = double(span.last - span.first + 1) / rate;
        if (seconds <= available) break;
        if (stretch <= limits.minimumStretch || attempt == 6) {
            char text2[160];
            std::snprintf(text2, sizeof text2, "takes %.2f s at %.2f times the voice's rate; its slot leaves %.2f s",
                          seconds, 1 / stretch, available);
            return error = text2, false;
        }
        // Durations do not scale exactly with the stretch, so aim a little short and check again.
        stretch = std::max(limits.minimumStretch, stretch * available / seconds * 0.985);
    }

    const size_t inCount = span.last - span.first + 1;
    std::vector<float> in(inCount);
    for (size_t i = 0; i < inCount; ++i) in[i] = float(pcm[span.first + i]) / 32768.0f;
    const double ratio = double(kMixRate) / rate;
    std::vector<float> out(size_t(std::ceil(double(inCount) * ratio)) + 16);
    SRC_DATA data{};
    data.data_in = in.data();
    data.input_frames = long(inCount);
    data.data_out = out.data();
    data.output_frames = long(out.size());
    data.src_ratio = ratio;
    data.end_of_input = 1;
    if (const int status = src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1)) {
        return error = std::string("resampling failed: ") + src_strerror(status), false;
    }
    out.resize(size_t(data.output_frames_gen));
    // The cut edges would click; a few milliseconds of fade hide them.
    const size_t fade = std::min(out.size() / 2, size_t(kEdgeFadeSeconds * kMixRate));
    for (size_t i = 0; i < fade; ++i) {
        const float g = float(i + 1) / float(fade + 1);
        out[i] *= g;
        out[out.size() - 1 - i] *= g;
    }
    line.stretch = stretch;
    line.samples = std::move(out);
    return true;
}

std::vector<uint8_t> PackLine(const SpokenLine& line) {
    std::vector<uint8_t> bytes(sizeof(double) + line.samples.size() * sizeof(float));
    std::memcpy(bytes.data(), &line.stretch, sizeof(double));
    std::memcpy(bytes.data() + sizeof(double), line.samples.data(), line.samples.size() * sizeof(float));
    return bytes;
}

bool UnpackLine(const std::vector<uint8_t>& bytes, SpokenLine& line) {
    if (bytes.size() < sizeof(double) || (bytes.size() - sizeof(double)) % sizeof(float) != 0) return false;
    std::memcpy(&line.stretch, bytes.data(), sizeof(double));
    line.samples.resize((bytes.size() - sizeof(double)) / sizeof(float));
    std::memcpy(line.samples.data(), bytes.data() + sizeof(double), line.samples.size() * sizeof(float));
    return !line.samples.empty();
}

}  // namespace ombrel::film
