// The soundtrack's steps: the narrator's lines, the rendered score, the mix and the MP3.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mix.h"
#include "mp3.h"
#include "music.h"
#include "narration.h"
#include "score.h"

namespace ombrel::film {
namespace {

double Db(double x) { return 20 * std::log10(std::max(x, 1e-12)); }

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
    const double slot = natural * 0.85 + limits.tailSeconds;
    ASSERT_TRUE(SpeakLine(text, slot, limits, hurried, error)) << error;
    EXPECT_LT(hurried.stretch, relaxed.stretch);
    EXPECT_GE(hurried.stretch, limits.minimumStretch);
    EXPECT_LE(double(hurried.samples.size()) / kMixRate, slot - limits.tailSeconds);

    EXPECT_FALSE(SpeakLine(text, 1.0, limits, hurried, error));
    EXPECT_NE(error.find("at 1.30 times the voice's rate; its slot leaves 0.85 s"), std::string::npos) << error;
}

TEST(FilmMusic, RendersTheScoreOnItsTimesTheSameWayEveryTime) {
    Score score;
    std::string error;
    ASSERT_TRUE(ParseScore("instrument p channel=0 program=0\nsection a at=0.5 tempo=60\np: v100 A4:1\n", "s", score,
                           error));
    std::vector<float> a, b;
    ASSERT_TRUE(RenderScore(score, kSoundFont, kMixRate * 2, a, error)) << error;
    ASSERT_TRUE(RenderScore(score, kSoundFont, kMixRate * 2, b, error)) << error;
    EXPECT_EQ(a, b);
    ASSERT_EQ(a.size(), size_t(kMixRate) * 4);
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
    voice.front() = voice.back() = 0.01f;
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
    for (size_t i = 0; i < frames; ++i) musicPart[i] = mix.stereo[2 * i] - mix.voice[i];
    const double open = Rms(musicPart, 0, size_t(kMixRate * 0.7));
    const double under = Rms(musicPart, size_t(kMixRate * 1.05), size_t(kMixRate * 1.95));
    EXPECT_LE(Db(under) - Db(open), -8.0) << "ducked while the line is spoken";
    EXPECT_NEAR(Db(under) - Db(open), settings.duckDb, 0.3);
    // Short ramps: down within the attack before the line, back up within the release after.
    const size_t releaseEnd = size_t(kMixRate) * 2 + size_t(settings.releaseSeconds * kMixRate);
    EXPECT_NEAR(Db(Rms(musicPart, releaseEnd + 10, releaseEnd + 2000)) - Db(open), 0.0, 0.3);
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
    for (size_t i = 0; i < got; ++i) {
        if (std::abs(pcm[2 * i]) > std::abs(pcm[2 * loudest])) loudest = i;
    }
    EXPECT_EQ(loudest, 44100u);
}

}  // namespace
}  // namespace ombrel::film
