#pragma once
// The narrator: flite's "slt" voice (a US English woman), the clearest of Debian's voices by a
// speech recogniser's count of the words it gets back. Each line is spoken at the voice's own
// pace slowed a little, and sped up only as far as it must to end inside its slot.

#include <string>
#include <vector>

namespace ombrel::film {

constexpr int kMixRate = 44100;

struct SpeechLimits {
    double preferredStretch = 1.08;   // durations × this; above 1 is slower than the voice's norm
    double minimumStretch = 1 / 1.3;  // at most 1.3 times the voice's normal rate
    double tailSeconds = 0.15;        // the speech ends this long before its slot does
};

struct SpokenLine {
    double stretch = 0;          // duration stretch the line was spoken at
    std::vector<float> samples;  // mono at kMixRate, first and last samples audible
};

/// Speaks `text` to fit in `slotSeconds`. Fails with a message when it cannot fit even at the
/// fastest acceptable rate.
bool SpeakLine(const std::string& text, double slotSeconds, const SpeechLimits& limits, SpokenLine& line,
               std::string& error);

/// The voice's raw output, for the recogniser check: 16 kHz mono 16-bit samples.
bool SpeakRaw(const std::string& text, double stretch, std::vector<short>& samples, int& rate, std::string& error);

/// Serialised form for the cache.
std::vector<uint8_t> PackLine(const SpokenLine& line);
bool UnpackLine(const std::vector<uint8_t>& bytes, SpokenLine& line);

/// What names the voice in cache keys and in the archive's notes.
const char* VoiceName();

}  // namespace ombrel::film
