#pragma once
// Whether the finished soundtrack speaks each subtitle while it is on screen: per line, when the
// voice is first and last audible against the subtitle's start, how much room it leaves before
// the next subtitle, and how far the music drops under it. Measured on the mix the build made
// and on the MP3 decoded as the player decodes it, so a fault anywhere from the voice's trim to
// the encoder's delay shows up here rather than in the cinema.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mix.h"
#include "mp3.h"

namespace ombrel::film {

constexpr double kOnsetToleranceMs = 150;  // the ear takes a line this far off its subtitle as on time
constexpr double kMinDuckDropDb = 8;       // less and the music competes with the words

/// The subtitles the lines are measured against: each start, and when the last one goes away
/// (every other one goes 500 ms before the next starts).
struct SubtitleClock {
    std::vector<uint32_t> startMs;
    uint32_t lastEndMs = 0;
};
/// The film's own subtitle table.
SubtitleClock FilmSubtitleClock();

/// One subtitle's line. Times are in ms from the subtitle's start, as heard from the MP3.
struct LineTiming {
    int entry = 0;           // 1-based, as in subtitles.txt
    double onsetMs = 0;      // first audible sample of the line
    double endMs = 0;        // last audible sample
    double marginMs = 0;     // from the end to the next subtitle's start (the last: to its end)
    double underDb = 0;      // the music's RMS (dBFS, as mixed) while the line is spoken
    double betweenDb = 0;    // ...and between lines, with the duck open
    double dropDb = 0;       // betweenDb - underDb
};

struct NarrationTiming {
    std::vector<LineTiming> lines;
    int mp3OffsetFrames = 0;  // how much later the decoded MP3 plays than the mix; included above
};

/// A voice sample at least this loud (-60 dBFS, as mixed) is heard; quieter ones are the
/// faded edges of a line, masked by any music under them.
constexpr float kAudibleVoice = 0.001f;

/// Measures `mix` (from MixSoundtrack on `placed`) against `clock`, shifting every time by
/// `mp3OffsetFrames`. `placed` only says which stretch of the summed voice stem belongs to
/// which line; where in it the line is audible is read from the stem. Fails when the counts
/// disagree or a line has nothing audible.
bool MeasureNarration(const MixResult& mix, const std::vector<PlacedLine>& placed, const SubtitleClock& clock,
                      int mp3OffsetFrames, NarrationTiming& timing, std::string& error);

/// How many frames later `decoded` plays than `stereo` (the interleaved mix it was encoded
/// from), by cross-correlation over the loudest few windows. Fails when the windows disagree
/// or the decoded audio does not resemble the mix.
bool MeasureMp3Offset(const std::vector<float>& stereo, const DecodedMp3& decoded, int& offsetFrames,
                      std::string& error);

/// The three rules, each line against each.
bool OnsetInStep(const LineTiming& line);
bool EndsInTime(const LineTiming& line);
bool DucksEnough(const LineTiming& line);

/// One message per broken rule, naming the line; empty when every line keeps every rule.
std::vector<std::string> TimingProblems(const std::vector<LineTiming>& lines);
/// The worst case of each rule, which line and by how much, on one line.
std::string TimingSummary(const std::vector<LineTiming>& lines);

/// narration.txt, as the archive stores it: a '#' header, then one line per subtitle.
std::string FormatTimingTable(const NarrationTiming& timing);
/// Reads it back; `lines` are numbered from 1 without gaps. Fails with "narration.txt:LINE: ...".
bool ParseTimingTable(std::string_view text, std::vector<LineTiming>& lines, std::string& error);

}  // namespace ombrel::film
