#include "sound/decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "mp3_files.h"

namespace ombrel::sound {
namespace {

using test::MemoryBytes;

std::vector<int16_t> DecodeAll(Mp3Decoder& d) {
    std::vector<int16_t> pcm;
    std::vector<int16_t> chunk(1000 * size_t(d.channels()));
    while (size_t n = d.Read(chunk.data(), 1000))
        pcm.insert(pcm.end(), chunk.begin(), chunk.begin() + n * size_t(d.channels()));
    return pcm;
}

// Frequency of channel `channel` from its rising zero crossings, skipping the encoder's fade-in.
double Frequency(const std::vector<int16_t>& pcm, int channels, int channel, int rate) {
    const size_t frames = pcm.size() / size_t(channels), from = frames / 10, to = frames - frames / 10;
    size_t first = 0, last = 0, crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if (pcm[(i - 1) * size_t(channels) + size_t(channel)] < 0 && pcm[i * size_t(channels) + size_t(channel)] >= 0) {
            if (!crossings++) first = i;
            last = i;
        }
    }
    return crossings > 1 ? double(crossings - 1) * rate / double(last - first) : 0.0;
}

struct DecodeCase {
    test::Tone tone;
};

class DecodeTone : public ::testing::TestWithParam<DecodeCase> {};

// The tone comes back at its own rate, channel count, length and frequency.
TEST_P(DecodeTone, KeepsRateChannelsLengthAndFrequency) {
    const test::Tone tone = GetParam().tone;
    test::ScratchDir dir;
    MemoryBytes file{test::EncodeMp3(dir, tone)};
    Mp3Decoder d;
    ASSERT_EQ(d.Open(test::MemoryCallbacks(), &file), kErrNone);
    EXPECT_EQ(d.rate(), tone.rate);
    EXPECT_EQ(d.channels(), tone.channels);
    const int64_t frames = std::lround(tone.seconds * tone.rate);
    // lame records its padding, so the length is exact.
    EXPECT_EQ(d.lengthFrames(), frames);
    const std::vector<int16_t> pcm = DecodeAll(d);
    EXPECT_EQ(int64_t(pcm.size()), frames * tone.channels);
    EXPECT_TRUE(d.ended());
    for (int c = 0; c < tone.channels; ++c)
        EXPECT_NEAR(Frequency(pcm, tone.channels, c, tone.rate), tone.frequency, tone.frequency * 0.002) << c;
}

INSTANTIATE_TEST_SUITE_P(Tones, DecodeTone,
                         ::testing::Values(DecodeCase{{440.0, 1.0}}, DecodeCase{{1000.0, 0.5, 48000, 2}},
                                           DecodeCase{{300.0, 0.7, 22050, 2}}, DecodeCase{{500.0, 0.5, 22050, 1}}));

TEST(Mp3Decoder, SeekLandsOnTheSampleAskedFor) {
    test::ScratchDir dir;
    const test::Bytes mp3 = test::EncodeMp3(dir, {440.0, 2.0});
    MemoryBytes whole{mp3}, seeked{mp3};
    Mp3Decoder a, b;
    ASSERT_EQ(a.Open(test::MemoryCallbacks(), &whole), kErrNone);
    ASSERT_EQ(b.Open(test::MemoryCallbacks(), &seeked), kErrNone);
    const std::vector<int16_t> pcm = DecodeAll(a);
    for (int64_t at : {44100, 12345, 70000, 0}) {
        ASSERT_TRUE(b.SeekFrame(at));
        std::vector<int16_t> part(500);
        ASSERT_EQ(b.Read(part.data(), part.size()), part.size());
        for (size_t i = 0; i < part.size(); ++i) ASSERT_NEAR(part[i], pcm[size_t(at) + i], 2) << at << "+" << i;
    }
    // Past the end the stream is simply over; coming back restarts it.
    EXPECT_TRUE(b.SeekFrame(1000000));
    EXPECT_TRUE(b.ended());
    int16_t one[1];
    EXPECT_EQ(b.Read(one, 1), 0u);
    EXPECT_TRUE(b.SeekFrame(100));
    EXPECT_EQ(b.Read(one, 1), 1u);
}

// Bytes lost in the middle of the file (here 1500 zeros, more than the library's usual resync
// window) cost the frames they held and nothing else: those play as silence, every good frame
// after them plays at its own time, the length counts past them, and a seek beyond them lands
// on the same samples as in the undamaged file.
TEST(Mp3Decoder, DamageInTheMiddlePlaysAsSilenceAndKeepsTheTime) {
    test::ScratchDir dir;
    const test::Bytes mp3 = test::EncodeMp3(dir, {440.0, 4.0});
    test::Bytes damaged = mp3;
    const size_t damageAt = mp3.size() * 7 / 10;
    std::fill_n(damaged.begin() + long(damageAt), 1500, uint8_t(0));
    MemoryBytes whole{mp3}, broken{damaged}, seeked{damaged};
    Mp3Decoder a, b, c;
    ASSERT_EQ(a.Open(test::MemoryCallbacks(), &whole), kErrNone);
    ASSERT_EQ(b.Open(test::MemoryCallbacks(), &broken), kErrNone);
    ASSERT_EQ(c.Open(test::MemoryCallbacks(), &seeked), kErrNone);
    const std::vector<int16_t> good = DecodeAll(a), pcm = DecodeAll(b);

    // Four frames of 1152 samples at most between the lengths: the ones the zeros took, which
    // come back as silence, and the encoder's padding, which the library keeps once the frame
    // count disagrees with the encoder's note.
    EXPECT_EQ(int64_t(pcm.size()), b.lengthFrames());
    EXPECT_NEAR(double(b.lengthFrames()), double(a.lengthFrames()), 1152.0);
    ASSERT_GE(pcm.size(), good.size());
    // About 2.8 s in: a stretch of silence, where the old decoder went silent for good.
    const size_t damagedSample = size_t(2.8 * 44100);
    size_t silent = 0;
    for (size_t i = damagedSample - 44100 / 4; i < damagedSample + 44100 / 4; ++i) silent += pcm[i] == 0;
    EXPECT_GE(silent, 1152u);
    // From a quarter second after the damage to the end, the same samples at the same times.
    for (size_t i = damagedSample + 44100 / 4; i < good.size(); ++i) ASSERT_NEAR(pcm[i], good[i], 2) << "sample " << i;
    for (int64_t at : {int64_t(3.5 * 44100), int64_t(1.0 * 44100)}) {
        ASSERT_TRUE(c.SeekFrame(at));
        std::vector<int16_t> part(500);
        ASSERT_EQ(c.Read(part.data(), part.size()), part.size());
        for (size_t i = 0; i < part.size(); ++i) ASSERT_NEAR(part[i], good[size_t(at) + i], 2) << at << "+" << i;
    }
}

// Whatever the bytes, Open reports a code, Read ends, and the handle is closed exactly once.
TEST(Mp3Decoder, BadFilesFailOrEndCleanly) {
    test::ScratchDir dir;
    const test::Bytes mp3 = test::EncodeMp3(dir, {440.0, 0.5});
    test::Bytes garbage(5000);
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 7919 % 251);
    test::Bytes corrupt = mp3;  // frames after the first few overwritten
    for (size_t i = 2000; i < corrupt.size(); i += 3) corrupt[i] ^= 0x5A;
    const struct {
        const char* name;
        test::Bytes bytes;
        int open;
    } cases[] = {
        {"empty", {}, kErrFileBad},
        {"text", test::ToBytes("this is not an mp3 file, only a few words of text\n"), kErrFileFormat},
        {"noise", garbage, kErrFileFormat},
        {"wav", test::SineWav({440.0, 0.1}), kErrFileFormat},
        {"tag frame only", test::Bytes(mp3.begin(), mp3.begin() + 300), kErrFileFormat},
        {"first frames", test::Bytes(mp3.begin(), mp3.begin() + 1500), kErrNone},
        {"first half", test::Bytes(mp3.begin(), mp3.begin() + long(mp3.size() / 2)), kErrNone},
        {"corrupt tail", corrupt, kErrNone},
    };
    for (const auto& c : cases) {
        MemoryBytes file{c.bytes};
        {
            Mp3Decoder d;
            EXPECT_EQ(d.Open(test::MemoryCallbacks(), &file), c.open) << c.name;
            if (c.open == kErrNone) {
                const size_t decoded = DecodeAll(d).size();
                EXPECT_LE(decoded, size_t(22050)) << c.name;
                EXPECT_TRUE(d.ended()) << c.name;
            }
        }
        EXPECT_TRUE(file.closed) << c.name;
    }
}

}  // namespace
}  // namespace ombrel::sound
