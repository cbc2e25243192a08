#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "mp3_files.h"
#include "sound/sound.h"

namespace ombrel::sound {
namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}
void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Streams from loose files through the built-in callbacks, on SDL's dummy driver, which plays
// silently in real time.
class Playback : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        File_SetCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override { Close(); }

    std::string Mp3(const char* name, double seconds) {
        return dir.Write(name, test::EncodeMp3(dir, {440.0, seconds}));
    }

    test::ScratchDir dir;
};

TEST_F(Playback, CallsFailWithTheirErrorCodes) {
    const std::string good = Mp3("good.mp3", 0.3);
    EXPECT_EQ(Stream_OpenFile(good.c_str(), kLoopOff, 0), nullptr);
    EXPECT_EQ(GetError(), kErrUninitialized);
    EXPECT_EQ(Stream_Play(kFree, nullptr), -1);
    EXPECT_EQ(GetError(), kErrUninitialized);

    ASSERT_TRUE(Init(44100, 2, 0));
    EXPECT_EQ(GetError(), kErrNone);
    EXPECT_FALSE(Init(44100, 2, 0));
    EXPECT_EQ(GetError(), kErrBusy);

    const struct {
        std::string path;
        int error;
    } bad[] = {
        {dir.Path("missing.mp3"), kErrFileNotFound},
        {dir.Write("empty.mp3", {}), kErrFileBad},
        {dir.Write("text.mp3", test::ToBytes("ID3 but not really an MP3 at all, just text\n")), kErrFileFormat},
        {dir.Path(""), kErrFileBad},  // a directory opens but cannot be read
    };
    for (const auto& b : bad) {
        EXPECT_EQ(Stream_OpenFile(b.path.c_str(), kLoopOff, 0), nullptr) << b.path;
        EXPECT_EQ(GetError(), b.error) << b.path;
    }

    Stream* s[3];
    for (Stream*& each : s) ASSERT_NE(each = Stream_OpenFile(good.c_str(), kLoopOff | k8Bits | kMono, 0), nullptr);
    EXPECT_EQ(Stream_Play(2, s[0]), -1);
    EXPECT_EQ(GetError(), kErrInvalidParam);
    EXPECT_EQ(Stream_Play(kFree, s[0]), 0);
    EXPECT_EQ(Stream_Play(kFree, s[0]), 0);  // already playing
    EXPECT_EQ(Stream_Play(kFree, s[1]), 1);
    EXPECT_EQ(Stream_Play(kFree, s[2]), -1);
    EXPECT_EQ(GetError(), kErrChannelAlloc);
    EXPECT_FALSE(Stream_SetTime(s[0], -1));
    EXPECT_EQ(GetError(), kErrInvalidParam);
    int notAStream = 0;
    Stream* unknown = reinterpret_cast<Stream*>(&notAStream);
    EXPECT_EQ(Stream_GetTime(unknown), -1);
    EXPECT_EQ(GetError(), kErrInvalidParam);

    EXPECT_TRUE(Stream_Close(s[0]));
    EXPECT_FALSE(Stream_Close(s[0]));
    EXPECT_EQ(Stream_Play(kFree, s[2]), 0);  // the closed stream's channel is free again
    Close();
    EXPECT_EQ(Stream_GetTime(s[1]), -1);  // closing the library closed its streams
}

// SDL_AUDIODRIVER names a driver that does not exist: no device, and no silent fallback.
TEST_F(Playback, NoOutputDeviceIsAnInitError) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_FALSE(Init(44100, 32, 0));
    EXPECT_EQ(GetError(), kErrInit);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    EXPECT_TRUE(Init(44100, 32, 0));
}

// A 0.4 s file watched for a second at about 300 frames per second: the position follows the
// wall clock through the music and on through the silence after it, and never steps back.
TEST_F(Playback, PositionFollowsRealTimePastTheEndOfTheFile) {
    const std::string path = Mp3("short.mp3", 0.4);
    ASSERT_TRUE(Init(44100, 4, 0));
    Stream* s = Stream_OpenFile(path.c_str(), kLoopOff, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Stream_GetTime(s), 0);
    ASSERT_EQ(Stream_Play(kFree, s), 0);
    const Clock::time_point start = Clock::now();
    struct Sample {
        double wall;
        int position;
    };
    std::vector<Sample> samples;
    samples.reserve(400);
    while (MsSince(start) < 1000.0) {
        // A reading the scheduler interrupted pairs a position with the wrong moment: kept
        // only when the position was read within a millisecond of the wall clock.
        const double before = MsSince(start);
        const int position = Stream_GetTime(s);
        const double after = MsSince(start);
        if (after - before < 1.0) samples.push_back({(before + after) * 0.5, position});
        std::this_thread::sleep_for(std::chrono::microseconds(3300));
    }
    ASSERT_GT(samples.size(), 50u);
    int stalls = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        ASSERT_GE(samples[i].position, samples[i - 1].position) << i;
        stalls += samples[i].position == samples[i - 1].position && samples[i].position > 0;
    }
    EXPECT_LE(samples.front().position, 30);
    // Rate over the part after the first buffers, against the wall clock: the slope of the
    // least-squares line, which one late reading cannot tip.
    double n = 0, sw = 0, sp = 0, sww = 0, swp = 0;
    for (const Sample& x : samples) {
        if (x.wall < 100.0) continue;
        n += 1;
        sw += x.wall;
        sp += x.position;
        sww += x.wall * x.wall;
        swp += x.wall * x.position;
    }
    const double rate = (n * swp - sw * sp) / (n * sww - sw * sw);
    const Sample& b = samples.back();
    EXPECT_NEAR(rate, 1.0, 0.05);
    EXPECT_GT(b.position, 800);
    // How far the position strays from a line of slope 1 through its mean offset.
    double offset = 0, worst = 0;
    for (const Sample& x : samples) offset += x.position - x.wall;
    offset /= double(samples.size());
    for (const Sample& x : samples)
        if (x.wall >= 50.0) worst = std::max(worst, std::abs(x.position - x.wall - offset));
    std::printf("rate %.4f, offset %.1f ms, worst deviation %.1f ms, %d of %zu frames without advance\n", rate, offset,
                worst, stalls, samples.size());
    RecordProperty("worst_deviation_ms", int(worst));
    RecordProperty("frames_without_advance", stalls);
}

// The new position reads at once, before the audio thread has acted on it, and playback goes
// on from there, also past the end of the file and backwards.
TEST_F(Playback, SetTimeReadsAtOnceAndPlaysOnFromThere) {
    const std::string path = Mp3("one.mp3", 1.0);
    ASSERT_TRUE(Init(44100, 4, 0));
    Stream* s = Stream_OpenFile(path.c_str(), kLoopOff, 0);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(Stream_SetTime(s, 250));
    EXPECT_EQ(Stream_GetTime(s), 250);  // before playing
    ASSERT_EQ(Stream_Play(kFree, s), 0);
    for (int ms : {600, 60000, 100}) {
        ASSERT_TRUE(Stream_SetTime(s, ms));
        EXPECT_EQ(Stream_GetTime(s), ms);
        SleepMs(150);
        EXPECT_NEAR(Stream_GetTime(s), ms + 150, 40) << ms;
    }
}

// The whole path to the device, recorded by SDL's disk driver as fast as it can write: a 22.05
// kHz mono file comes out as 44.1 kHz stereo float, at its pitch and length, then silence.
TEST_F(Playback, DeviceGetsTheMusicConvertedToItsFormat) {
    const std::string path = dir.Write("tone.mp3", test::EncodeMp3(dir, {500.0, 0.5, 22050, 1}));
    const std::string recording = dir.Path("device.raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", recording.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    ASSERT_TRUE(Init(44100, 1, 0));
    Stream* s = Stream_OpenFile(path.c_str(), kLoopOff, 0);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(Stream_Play(kFree, s), 0);
    const size_t frameBytes = 2 * sizeof(float);
    for (int i = 0; i < 500 && std::filesystem::file_size(recording) < 44100 * frameBytes * 2; ++i) SleepMs(2);
    Close();

    std::ifstream in(recording, std::ios::binary);
    std::vector<float> out(std::filesystem::file_size(recording) / sizeof(float));
    in.read(reinterpret_cast<char*>(out.data()), std::streamsize(out.size() * sizeof(float)));
    ASSERT_GT(out.size(), size_t(44100 * 2));
    size_t first = out.size(), last = 0;
    for (size_t i = 0; i < out.size(); ++i)
        if (std::abs(out[i]) > 0.01f) first = std::min(first, i / 2), last = i / 2;
    ASSERT_LT(first, out.size());
    EXPECT_NEAR(double(last - first), 22050.0, 441.0);  // 0.5 s, give or take 10 ms
    ASSERT_LE((first + 20000) * 2, out.size()) << "the recording ends before the stretch measured below";
    for (int channel = 0; channel < 2; ++channel) {
        size_t crossings = 0, from = 0, to = 0;
        for (size_t i = first + 2000; i < first + 20000; ++i)
            if (out[(i - 1) * 2 + size_t(channel)] < 0 && out[i * 2 + size_t(channel)] >= 0) {
                if (!crossings++) from = i;
                to = i;
            }
        EXPECT_NEAR(double(crossings - 1) * 44100.0 / double(to - from), 500.0, 1.0) << channel;
    }
}

}  // namespace
}  // namespace ombrel::sound
