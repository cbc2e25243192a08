/*
 * Plays a score through FluidSynth with a SoundFont and renders exactly `frames` stereo frames.
 * After the synthesiser and its instruments are set up, the loop alternates between applying the
 * events that are due and rendering up to the block of the next one. Only the next event is ever
 * looked at, so the score's events must be sorted by time.
 */
#include "music.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>

#include "narration.h"

namespace ombrel::film {

namespace {

// The synthesiser applies events at its 64-sample block boundaries; putting them there
// ourselves makes the timing explicit and the same on every run.
constexpr size_t kBlock = 64;

// Owns both FluidSynth objects, so every early return releases them. The synth goes first because
// it still refers to its settings.
struct Synth {
    fluid_settings_t* settings = new_fluid_settings();
    fluid_synth_t* synth = nullptr;
    ~Synth() {
        if (synth) delete_fluid_synth(synth);
        if (settings) delete_fluid_settings(settings);
    }
};

// For a Control event `key` carries the controller number. Return codes are ignored, so an event
// the synth rejects, such as a note-off for a note no longer sounding, does not stop the render.
void Apply(fluid_synth_t* synth, const NoteEvent& e) {
    switch (e.kind) {
        case NoteEvent::NoteOn: fluid_synth_noteon(synth, e.channel, e.key, e.value); break;
        case NoteEvent::NoteOff: fluid_synth_noteoff(synth, e.channel, e.key); break;
        case NoteEvent::Control: fluid_synth_cc(synth, e.channel, e.key, e.value); break;
    }
}

}  // namespace

bool RenderScore(const Score& score, const std::string& soundFont, size_t frames, std::vector<float>& stereo,
                 std::string& error) {
    fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
    fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
    Synth s;
    if (!s.settings) return error = "FluidSynth settings", false;
    // These must be set before new_fluid_synth, which reads them when it creates the synth.
    fluid_settings_setnum(s.settings, "synth.sample-rate", double(kMixRate));
    fluid_settings_setnum(s.settings, "synth.gain", 0.4);
    fluid_settings_setint(s.settings, "synth.cpu-cores", 1);
    fluid_settings_setint(s.settings, "synth.reverb.active", 1);
    fluid_settings_setnum(s.settings, "synth.reverb.room-size", 0.7);
    fluid_settings_setnum(s.settings, "synth.reverb.damp", 0.4);
    fluid_settings_setnum(s.settings, "synth.reverb.width", 0.9);
    fluid_settings_setnum(s.settings, "synth.reverb.level", 0.6);
    fluid_settings_setint(s.settings, "synth.chorus.active", 1);
    s.synth = new_fluid_synth(s.settings);
    if (!s.synth) return error = "FluidSynth does not start", false;
    const int font = fluid_synth_sfload(s.synth, soundFont.c_str(), 1);
    if (font == FLUID_FAILED) return error = soundFont + ": not a SoundFont FluidSynth can load", false;
    for (const Instrument& inst : score.instruments) {
        if (fluid_synth_program_select(s.synth, inst.channel, font, inst.bank, inst.program) != FLUID_OK) {
            return error = "instrument \"" + inst.name + "\": the SoundFont has no bank " + std::to_string(inst.bank) +
                           " program " + std::to_string(inst.program),
                   false;
        }
        // Standard MIDI controllers: 7 volume, 10 pan, 91 reverb send, 93 chorus send. They are
        // set before the first event, so Control events in the score can still change them.
        fluid_synth_cc(s.synth, inst.channel, 7, inst.volume);
        fluid_synth_cc(s.synth, inst.channel, 10, inst.pan);
        fluid_synth_cc(s.synth, inst.channel, 91, inst.reverb);
        fluid_synth_cc(s.synth, inst.channel, 93, inst.chorus);
    }
    stereo.assign(frames * 2, 0.0f);
    size_t position = 0, next = 0;
    while (position < frames) {
        while (next < score.events.size()) {
            const double at = score.events[next].seconds * kMixRate;
            // Rounds to the nearest block: sample 90 goes to 64 and sample 100 to 128, so an event
            // moves by at most 32 samples. Events that land on the same block are applied in list
            // order.
            const size_t block = size_t(std::llround(at / double(kBlock))) * kBlock;
            if (block > position) break;
            Apply(s.synth, score.events[next++]);
        }
        size_t until = frames;
        if (next < score.events.size()) {
            const double at = score.events[next].seconds * kMixRate;
            // The inner loop stopped because this event's block lies after `position`, so the
            // count is above zero and the outer loop advances. The cap means that events at or
            // past the end are not applied.
            until = std::min(frames, size_t(std::llround(at / double(kBlock))) * kBlock);
        }
        const size_t count = until - position;
        float* out = stereo.data() + position * 2;
        // Both channels go to the same buffer, left from offset 0 and right from offset 1, each
        // with a stride of 2, which interleaves them.
        if (fluid_synth_write_float(s.synth, int(count), out, 0, 2, out, 1, 2) != FLUID_OK) {
            return error = "FluidSynth failed to render", false;
        }
        position = until;
    }
    return true;
}

}  // namespace ombrel::film
