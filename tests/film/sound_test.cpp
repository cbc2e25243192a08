// The soundtrack's steps: the narrator's lines, the rendered score, the mix and the MP3.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mix.h"
#include "mp3.h"
#include "music.h"
#include "narration.h"
#include "narration_timing.h"
#include "score.h"

namespace ombrel::film {
namespace {

// Converts an amplitude to decibels. The floor of 1e-12 turns silence into -240 dB instead of
// minus infinity.
double Db(double x) { return 20 * std::log10(std::max(x, 1e-12)); }

// The range counts frames, not floats: with a stride of 2 and offset 0 it reads the left channel
// of interleaved stereo. An empty range gives 0, because the divisor is at least 1.
double Rms(const std::vector<float>& v, size_t from, size_t to, size_t stride = 1, size_t offset = 0) {
    double e = 0;
    size_t n = 0;
    for (size_t i = from; i < to; ++i, ++n) e += double(v[i * stride + offset]) * v[i * stride + offset];
    return std::sqrt(e / double(std::max<size_t>(n, 1)));
}

TEST(FilmNarration, SpeaksALineThatFitsItsSlotTheSameWayEveryTime) {
    const SpeechLimits limits;
    SpokenLine a, b;
    std::string error;
    ASSERT_TRUE(SpeakLine("The cat crosses the yard.", 3.0, limits, a, error)) << error;
    ASSERT_TRUE(SpeakLine("The cat crosses the yard.", 3.0, limits, b, error)) << error;
    EXPECT_EQ(a.samples, b.samples);
    // Three seconds are enough for this sentence, so the stretch must stay at the preferred value.
    EXPECT_DOUBLE_EQ(a.stretch, limits.preferredStretch);
    EXPECT_LE(double(a.samples.size()) / kMixRate, 3.0 - limits.tailSeconds);
    EXPECT_NE(a.samples.front(), 0.0f) << "speech begins at the first sample";
    EXPECT_NE(a.samples.back(), 0.0f) << "and ends at the last";
}

TEST(FilmNarration, SpeedsUpOnlyAsFarAsTheSlotNeedsAndNoFurtherThanTheLimit) {
    const SpeechLimits limits;
    const std::string text = "High over the yard it flies, and for the first time in years.";
    SpokenLine relaxed, hurried;
    std::string error;
    ASSERT_TRUE(SpeakLine(text, 6.0, limits, relaxed, error)) << error;
    const double natural = double(relaxed.samples.size()) / kMixRate;
    // Leaves 85 % of the relaxed length once the tail is taken off: a line of 4.0 s would have to
    // fit in 3.4 s. A smaller stretch means shorter speech, so hurried must come out below
    // relaxed.
    const double slot = natural * 0.85 + limits.tailSeconds;
    ASSERT_TRUE(SpeakLine(text, slot, limits, hurried, error)) << error;
    EXPECT_LT(hurried.stretch, relaxed.stretch);
    EXPECT_GE(hurried.stretch, limits.minimumStretch);
    EXPECT_LE(double(hurried.samples.size()) / kMixRate, slot - limits.tailSeconds);

    // A slot of 1.0 s leaves 0.85 s after the tail, too little even at the fastest rate allowed.
    // The expected figures follow the SpeechLimits defaults and change with them.
    EXPECT_FALSE(SpeakLine(text, 1.0, limits, hurried, error));
    EXPECT_NE(error.find("at 1.30 times the voice's rate; its slot leaves 0.85 s"), std::string::npos) << error;
}

TEST(FilmMusic, RendersTheScoreOnItsTimesTheSameWayEveryTime) {
    Score score;
    std::string error;
    // At tempo 60 a beat lasts one second, so the note is held from 0.5 s to 1.5 s of the two
    // seconds rendered.
    ASSERT_TRUE(ParseScore("instrument p channel=0 program=0\nsection a at=0.5 tempo=60\np: v100 A4:1\n", "s", score,
                           error));
    std::vector<float> a, b;
    ASSERT_TRUE(RenderScore(score, kSoundFont, kMixRate * 2, a, error)) << error;
    ASSERT_TRUE(RenderScore(score, kSoundFont, kMixRate * 2, b, error)) << error;
    EXPECT_EQ(a, b);
    // Two seconds of frames with two floats each make kMixRate * 4.
    ASSERT_EQ(a.size(), size_t(kMixRate) * 4);
    // Measures the left channel and stops 64 frames short of the onset; the next check starts
    // exactly on it.
    EXPECT_LT(Db(Rms(a, 0, kMixRate / 2 - 64, 2)), -100) << "silent before the note";
    EXPECT_GT(Db(Rms(a, kMixRate / 2, kMixRate, 2)), -40) << "the note sounds from 0.5 s";

    score.instruments[0].program = 0, score.instruments[0].bank = 77;
    EXPECT_FALSE(RenderScore(score, kSoundFont, 64, a, error));
    EXPECT_EQ(error, "instrument \"p\": the SoundFont has no bank 77 program 0");
    EXPECT_FALSE(RenderScore(score, "/nonexistent.sf2", 64, a, error));
}

TEST(FilmMix, PlacesEachLineOnItsSampleAndDucksTheMusicWhileItIsSpoken) {
    const size_t frames = size_t(kMixRate) * 6;
    std::vector<float> music(frames * 2);
    for (size_t i = 0; i < frames; ++i) music[2 * i] = music[2 * i + 1] = 0.5f * float(std::sin(i * 0.0313));
    std::vector<float> voice(static_cast<size_t>(kMixRate));
    for (size_t i = 0; i < voice.size(); ++i) voice[i] = 0.3f * float(std::sin(i * 0.21));
    // The sine starts at zero, so both ends are set to a small value; otherwise the checks for the
    // first and last voiced sample could not tell speech from silence.
    voice.front() = voice.back() = 0.01f;
    // The second start is 17 frames off a whole second, so a placement rounded to coarser steps
    // would fail. Each PlacedLine points to voice, which must outlive the mix.
    const std::vector<PlacedLine> lines = {{size_t(kMixRate), &voice}, {size_t(kMixRate) * 3 + 17, &voice}};
    const MixSettings settings;
    MixResult mix;
    MixSoundtrack(music, lines, settings, mix);

    ASSERT_EQ(mix.stereo.size(), frames * 2);
    for (const PlacedLine& line : lines) {
        EXPECT_EQ(mix.voice[line.start - 1], 0.0f);
        EXPECT_NE(mix.voice[line.start], 0.0f);
        EXPECT_NE(mix.voice[line.start + voice.size() - 1], 0.0f);
        EXPECT_EQ(mix.voice[line.start + voice.size()], 0.0f);
    }
    // The music alone, taken back out of the mixed samples.
    std::vector<float> musicPart(frames);
    // Works on the left channel, and only because mix.voice holds the speech at the level it has
    // in the finished mix.
    for (size_t i = 0; i < frames; ++i) musicPart[i] = mix.stereo[2 * i] - mix.voice[i];
    // The first window ends well before the line at 1 s, and the second lies inside the line, 50
    // ms from either end, so neither takes in a ramp.
    const double open = Rms(musicPart, 0, size_t(kMixRate * 0.7));
    const double under = Rms(musicPart, size_t(kMixRate * 1.05), size_t(kMixRate * 1.95));
    // The first bound holds whatever the settings say, while the second ties the measured drop to
    // duckDb.
    EXPECT_LE(Db(under) - Db(open), -8.0) << "ducked while the line is spoken";
    EXPECT_NEAR(Db(under) - Db(open), settings.duckDb, 0.3);
    // Short ramps: down within the attack before the line, back up within the release after.
    const size_t releaseEnd = size_t(kMixRate) * 2 + size_t(settings.releaseSeconds * kMixRate);
    EXPECT_NEAR(Db(Rms(musicPart, releaseEnd + 10, releaseEnd + 2000)) - Db(open), 0.0, 0.3);
    // Two frames before the attack begins the gain must still be exactly one.
    EXPECT_FLOAT_EQ(mix.duck[size_t(kMixRate) - size_t(settings.attackSeconds * kMixRate) - 2], 1.0f);
    double peak = 0;
    for (float x : mix.stereo) peak = std::max(peak, double(std::fabs(x)));
    EXPECT_NEAR(Db(peak), settings.finalPeakDb, 1e-3);
}

// A one-sample click in two seconds of silence comes back from the decoder on its sample: the
// encoder's tag frame tells the decoder to drop the encoder's delay and padding.
TEST(FilmMp3, DecodesSampleExactThanksToTheTagFrame) {
    const size_t frames = size_t(kMixRate) * 2;
    std::vector<float> stereo(frames * 2, 0.0f);
    stereo[2 * 44100] = stereo[2 * 44100 + 1] = 0.9f;
    std::vector<uint8_t> mp3, again;
    std::string error;
    ASSERT_TRUE(EncodeMp3(stereo, mp3, error)) << error;
    // The same input must encode to the same bytes, so the output can be compared between builds.
    ASSERT_TRUE(EncodeMp3(stereo, again, error));
    EXPECT_EQ(mp3, again);

    DecodedMp3 decoded;
    ASSERT_TRUE(DecodeMp3(mp3.data(), mp3.size(), decoded));
    EXPECT_EQ(decoded.rate, kMixRate);
    ASSERT_EQ(decoded.channels, 2);
    const std::vector<int16_t>& pcm = decoded.samples;
    const size_t got = decoded.frames();
    EXPECT_EQ(got, frames);
    size_t loudest = 0;
    // Searches the left channel only; the strict comparison keeps the earliest of equally loud
    // frames.
    for (size_t i = 0; i < got; ++i) {
        if (std::abs(pcm[2 * i]) > std::abs(pcm[2 * loudest])) loudest = i;
    }
    EXPECT_EQ(loudest, 44100u);
}

// Three subtitles over eight seconds of a steady tone that stops at 7 s, as a score may fade
// out after the last line. Each line is a 1.2 s burst on its subtitle unless the case moves,
// stretches or under-ducks it, or has the MP3 play late. The second and third lines come too
// close for the duck to open between them, so the third is compared with the music between the
// first two, not with the silence after the narration.
struct TimingCase {
    const char* name;
    // Counts from 0, while the entry numbers in the expected messages count from 1.
    int line;        // the line the case changes, or -1
    int lateMs;      // placed this long after its subtitle
    double seconds;  // spoken this long (the others 1.2 s)
    double duckDb;
    int mp3Offset;
    std::vector<std::string> problems;  // the start of each message TimingProblems gives
};

TEST(FilmNarrationTiming, MeasuresEachLineAgainstItsSubtitleAndNamesTheOneThatMisses) {
    // At 1.2 s each, the lines run 1000 to 2200, 3500 to 4700 and 4900 to 6100 ms, so unchanged
    // lines leave margins of 1300, 200 and 300 ms.
    const SubtitleClock clock{{1000, 3500, 4900}, 6400};
    const size_t frames = size_t(kMixRate) * 8;
    std::vector<float> music(frames * 2);
    for (size_t i = 0; i < size_t(kMixRate) * 7; ++i) {
        music[2 * i] = music[2 * i + 1] = 0.5f * float(std::sin(double(i) * 0.0313));
    }
    // A cosine starts at its full 0.3, so the onset falls on the burst's very first sample.
    auto burst = [](double seconds) {
        std::vector<float> v(size_t(seconds * kMixRate));
        for (size_t i = 0; i < v.size(); ++i) v[i] = 0.3f * float(std::cos(double(i) * 0.21));
        return v;
    };
    // The overruns follow from the clock: entry 2 runs 3500 + 3000 = 6500, which is 1600 past
    // 4900, and entry 3 runs 4900 + 1700 = 6600, which is 200 past 6400. A delay of 10 ms must
    // raise no problem.
    const TimingCase cases[] = {
        {"in step", -1, 0, 1.2, -10, 0, {}},
        {"MP3 plays 10 ms late", -1, 0, 1.2, -10, 441, {}},
        {"a line 200 ms late", 0, 200, 1.2, -10, 0, {"narration entry 1 starts 200 ms after its subtitle"}},
        {"a line into the next subtitle", 1, 0, 3.0, -10, 0,
         {"narration entry 2 is still speaking 1600 ms after the next subtitle starts"}},
        {"the last line past its subtitle's end", 2, 0, 1.7, -10, 0,
         {"narration entry 3 is still speaking 200 ms after its subtitle ends"}},
        {"a shallow duck", -1, 0, 1.2, -5, 0,
         {"narration entry 1: the music under it is only 5.0 dB", "narration entry 2: the music under it is only 5.0 dB",
          "narration entry 3: the music under it is only 5.0 dB"}},
    };
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<float>> voices;
        std::vector<PlacedLine> placed;
        // All voices are made before any address is taken, since a later push_back could move the
        // vectors and leave the placed lines pointing at freed memory.
        for (size_t i = 0; i < 3; ++i) voices.push_back(burst(int(i) == c.line ? c.seconds : 1.2));
        for (size_t i = 0; i < 3; ++i) {
            const int late = int(i) == c.line ? c.lateMs : 0;
            // Multiplies before dividing to keep whole frames: 3500 ms at 44100 frames a second is
            // frame 154350.
            placed.push_back({size_t(clock.startMs[i] + uint32_t(late)) * kMixRate / 1000, &voices[i]});
        }
        MixSettings settings;
        settings.duckDb = c.duckDb;
        MixResult mix;
        MixSoundtrack(music, placed, settings, mix);
        NarrationTiming timing;
        std::string error;
        ASSERT_TRUE(MeasureNarration(mix, placed, clock, c.mp3Offset, timing, error)) << error;
        ASSERT_EQ(timing.lines.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            const LineTiming& l = timing.lines[i];
            // The onset is relative to the line's own subtitle and includes the MP3's lag, here
            // 441 frames or 10 ms.
            const double onset = (int(i) == c.line ? c.lateMs : 0) + c.mp3Offset * 1000.0 / kMixRate;
            // Uses size() - 1 because the end is the last spoken sample, not the one after it.
            const double end = onset + double(voices[i].size() - 1) * 1000 / kMixRate;
            // A line may speak until the next subtitle starts; the last line has none after it and
            // is held to lastEndMs.
            const double boundary = i + 1 < 3 ? clock.startMs[i + 1] : clock.lastEndMs;
            EXPECT_EQ(l.entry, int(i + 1));
            EXPECT_NEAR(l.onsetMs, onset, 0.5) << "entry " << l.entry;
            EXPECT_NEAR(l.endMs, end, 0.5) << "entry " << l.entry;
            EXPECT_NEAR(l.marginMs, boundary - clock.startMs[i] - end, 0.5) << "entry " << l.entry;
            EXPECT_NEAR(l.dropDb, -c.duckDb, 0.3) << "entry " << l.entry;
            // A sine of amplitude 0.5 has an RMS of 0.5 times the square root of one half; the two
            // gains bring it to its level in the mix.
            EXPECT_NEAR(l.betweenDb, Db(0.5 * std::sqrt(0.5) * mix.musicGain * mix.gain), 0.3) << "entry " << l.entry;
        }
        const std::vector<std::string> problems = TimingProblems(timing.lines);
        ASSERT_EQ(problems.size(), c.problems.size()) << (problems.empty() ? "" : problems[0]);
        // Calling rfind with position 0 tests only for a prefix, so the rest of the message may
        // change freely.
        for (size_t k = 0; k < problems.size(); ++k) EXPECT_EQ(problems[k].rfind(c.problems[k], 0), 0u) << problems[k];
    }
}

// The table survives the archive: what the build writes, the check reads back to a tenth.
TEST(FilmNarrationTiming, TableReadsBackAsWrittenAndRefusesWhatItDidNotWrite) {
    NarrationTiming timing;
    timing.mp3OffsetFrames = 0;
    // The values run entry, onset, end, margin, under, between, drop, the order in which got lists
    // them. Several need rounding at the first decimal: 2890.26 becomes 2890.3 and 9.96 becomes
    // 10.0.
    timing.lines = {{1, -0.04, 2890.26, 1109.7, -31.04, -21.0, 9.96}, {2, 151.0, 3000, -12.5, -200, -200, 0}};
    const std::string text = FormatTimingTable(timing);
    EXPECT_EQ(text[0], '#');
    std::vector<LineTiming> back;
    std::string error;
    ASSERT_TRUE(ParseTimingTable(text, back, error)) << error;
    ASSERT_EQ(back.size(), 2u);
    const double want[2][7] = {{1, 0, 2890.3, 1109.7, -31.0, -21.0, 10.0}, {2, 151, 3000, -12.5, -200, -200, 0}};
    for (size_t i = 0; i < 2; ++i) {
        const LineTiming& l = back[i];
        const double got[7] = {double(l.entry), l.onsetMs, l.endMs, l.marginMs, l.underDb, l.betweenDb, l.dropDb};
        for (int k = 0; k < 7; ++k) EXPECT_DOUBLE_EQ(got[k], want[i][k]) << "line " << i << " field " << k;
    }
    // The onset of -0.04 rounds to zero and has to lose its sign too.
    EXPECT_EQ(text.find("-0.0"), std::string::npos) << text;
    // The second entry misses both ways: it starts 151 ms late, and its negative margin means it
    // speaks 12.5 ms past its boundary.
    EXPECT_FALSE(OnsetInStep(back[1]));
    EXPECT_FALSE(EndsInTime(back[1]));

    // Comment lines count towards the reported line number but not as entries. The word nan is
    // refused although C's number parsing accepts it, and entries must be numbered 1, 2 and so on
    // without a gap.
    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"", "narration.txt: no lines"},
        {"# entry onset_ms\n", "narration.txt: no lines"},
        {"1 0 1 2 3 4\n", "narration.txt:1: \"1 0 1 2 3 4\" is not seven numbers"},
        {"# h\n1 0 1 2 3 4 5 6\n", "narration.txt:2: \"1 0 1 2 3 4 5 6\" has more than seven numbers"},
        {"1 0 x 2 3 4 5\n", "narration.txt:1: \"1 0 x 2 3 4 5\" is not seven numbers"},
        {"1 0 1 2 3 4 nan\n", "narration.txt:1: \"1 0 1 2 3 4 nan\" is not seven numbers"},
        {"1 0 1 2 3 4 5\n3 0 1 2 3 4 5\n", "narration.txt:2: entry 3 where entry 2 belongs"},
    };
    for (const auto& b : bad) {
        EXPECT_FALSE(ParseTimingTable(b.text, back, error)) << b.text;
        EXPECT_EQ(error, b.error);
    }
}

// The MP3 the build writes plays every sample where the mix has it; a decoder that kept the
// encoder's delay would be caught, as the shifted copies show.
TEST(FilmNarrationTiming, FindsHowFarTheDecodedMp3LagsTheMix) {
    const size_t frames = size_t(kMixRate) * 2;
    std::vector<float> stereo(frames * 2, 0.0f);
    stereo[2 * 44100] = stereo[2 * 44100 + 1] = 0.9f;
    std::vector<uint8_t> mp3;
    std::string error;
    ASSERT_TRUE(EncodeMp3(stereo, mp3, error)) << error;
    DecodedMp3 decoded;
    ASSERT_TRUE(DecodeMp3(mp3.data(), mp3.size(), decoded));
    // A positive shift puts silent frames in front, so the click comes later; a negative one
    // removes frames from the silence before it. Both are doubled because samples are interleaved,
    // and each round starts from a fresh copy, so shifts do not add up.
    for (const int shift : {0, 1105, -300}) {
        DecodedMp3 shifted = decoded;
        if (shift > 0) shifted.samples.insert(shifted.samples.begin(), size_t(2 * shift), int16_t(0));
        if (shift < 0) shifted.samples.erase(shifted.samples.begin(), shifted.samples.begin() + 2 * -shift);
        // Starts at a value none of the cases expects, so an offset left unset would be noticed.
        int offset = -1;
        ASSERT_TRUE(MeasureMp3Offset(stereo, shifted, offset, error)) << error;
        EXPECT_EQ(offset, shift);
    }

    // Without a click there is nothing to line up, and the call must fail with a message instead
    // of reporting an offset.
    std::vector<float> silence(frames * 2, 0.0f);
    int offset = 0;
    EXPECT_FALSE(MeasureMp3Offset(silence, decoded, offset, error));
    EXPECT_EQ(error, "the soundtrack is silent; nothing to align its MP3 on");
}

}  // namespace
}  // namespace ombrel::film
