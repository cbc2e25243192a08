#include "shell/soundtrack.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "archive/assets.h"
#include "archive/qpk_archive.h"
#include "archive/qpk_writer.h"
#include "mp3_files.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "sound/sound.h"

namespace ombrel {
namespace {

using Clock = std::chrono::steady_clock;

// Each test runs in a fresh directory, so "ombrel.mp3" there is the loose file, with no
// archive unless the test opens one; message boxes answer at once and print to stderr.
class SoundtrackTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        platform::SetMessageBoxAnswerForTesting(platform::IDOK);
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        home_ = cwd;
        ASSERT_EQ(chdir(dir.Path("").c_str()), 0);
        SetActiveArchive(nullptr);
    }
    void TearDown() override {
        soundtrack.Stop();
        SetActiveArchive(nullptr);
        platform::SetClockSource(nullptr);
        platform::SetMessageBoxAnswerForTesting(0);
        sound::SetVersionForTesting(0.0f);
        EXPECT_EQ(chdir(home_.c_str()), 0);
    }

    const test::Bytes& Mp3() {
        if (mp3_.empty()) mp3_ = test::EncodeMp3(dir, {440.0, 0.3});
        return mp3_;
    }
    void Loose(const test::Bytes& bytes) { dir.Write("ombrel.mp3", bytes); }
    // An archive holding "ombrel.mp3" with `bytes`, or only another file when there are none.
    void Archive(const test::Bytes& bytes) {
        QpkWriter writer;
        ASSERT_TRUE(writer.Begin(dir.Path("data.qpk")));
        const char* name = bytes.empty() ? "other.bin" : "ombrel.mp3";
        const test::Bytes& stored = bytes.empty() ? test::ToBytes("other") : bytes;
        ASSERT_TRUE(writer.Add(name, stored.data(), uint32_t(stored.size()), 1));
        ASSERT_TRUE(writer.Finish());
        archive_ = std::make_unique<QpkArchive>();
        ASSERT_TRUE(archive_->Open(dir.Path("data.qpk")));
        SetActiveArchive(archive_.get());
    }

    // Starts the music, or fails the test with the message a failure would show.
    void Start() {
        ASSERT_TRUE(soundtrack.Init(failure)) << failure.caption << ": " << failure.text;
        ASSERT_TRUE(soundtrack.Play(failure)) << failure.caption << ": " << failure.text;
    }

    test::ScratchDir dir;
    shell::Soundtrack soundtrack;
    shell::Failure failure;

private:
    std::string home_;
    test::Bytes mp3_;
    std::unique_ptr<QpkArchive> archive_;
};

TEST(SoundtrackText, ErrorTextsByCode) {
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {0, "No errors"},
        {1, "Cannot call this command after FSOUND_Init.  Call FSOUND_Close first."},
        {3, "Error initializing output device."},
        {6, "Soundcard does not support the features needed for this soundsystem (16bit stereo output)"},
        {9, "File not found"},
        {10, "Unknown file format"},
        {11, "Error loading file"},
        {12, "Not enough memory "},
        {16, "Failed to allocate a new channel"},
        {18, "Required Mediaplayer codec is not installed"},
        {19, "Unknown error"},
        {-1, "Unknown error"},
    };
    for (const auto& c : cases) EXPECT_STREQ(shell::Soundtrack::ErrorText(c.code), c.text) << c.code;
}

// The clock is the music's position: 0 until Play, real time while the music plays and on
// after its end (the film outlasts a short file), 0 again after Stop.
TEST_F(SoundtrackTest, ClockFollowsTheMusicAndOutlastsIt) {
    Loose(Mp3());
    ASSERT_TRUE(soundtrack.Init(failure));
    EXPECT_EQ(soundtrack.TimeMs(), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(soundtrack.TimeMs(), 0u);
    ASSERT_TRUE(soundtrack.Play(failure));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The wall clock is read on both sides of each reading, so time the scheduler takes between
    // them widens the allowance instead of failing the test; the clock itself moves in steps of
    // the audio buffers handed to the device (about 25 ms).
    const Clock::time_point fromBefore = Clock::now();
    const uint32_t first = soundtrack.TimeMs();
    const Clock::time_point fromAfter = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const Clock::time_point lastBefore = Clock::now();
    const uint32_t last = soundtrack.TimeMs();
    const Clock::time_point lastAfter = Clock::now();
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    const double shortest = ms(lastBefore - fromAfter), longest = ms(lastAfter - fromBefore);
    EXPECT_GE(double(last - first), shortest * 0.95 - 25.0);
    EXPECT_LE(double(last - first), longest * 1.05 + 25.0);
    EXPECT_GT(last, 600u);  // well past the 300 ms of music
    soundtrack.Stop();
    EXPECT_EQ(soundtrack.TimeMs(), 0u);
}

// After a seek the clock is the tick counter from the seek on, whatever the stream does.
TEST_F(SoundtrackTest, SeekHandsTheClockToTheTickCounter) {
    platform::ManualClock ticks;  // starts at 0, so the start tick wraps below zero
    platform::SetClockSource(&ticks);
    Loose(Mp3());
    Start();
    soundtrack.Seek(60000);
    EXPECT_EQ(soundtrack.TimeMs(), 60000u);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(soundtrack.TimeMs(), 60000u);
    ticks.AdvanceMicroseconds(250000);
    EXPECT_EQ(soundtrack.TimeMs(), 60250u);
}

// On a frame clock the soundtrack opens nothing (there is no ombrel.mp3 here) and its clock is
// the frame clock's ticks from the seek on; a seek to 1 ms puts the start tick at 0xFFFFFFFF.
TEST_F(SoundtrackTest, SilentRunsFollowTheFrameClockAlone) {
    platform::FrameClock frames(30);
    platform::SetClockSource(&frames);
    soundtrack.InitSilent();
    EXPECT_EQ(soundtrack.TimeMs(), 0u);
    ASSERT_TRUE(soundtrack.Play(failure));
    soundtrack.Seek(1);
    EXPECT_EQ(soundtrack.TimeMs(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(soundtrack.TimeMs(), 1u);
    frames.SetFrame(3);
    EXPECT_EQ(soundtrack.TimeMs(), 101u);
    soundtrack.Stop();
    EXPECT_EQ(soundtrack.TimeMs(), 0u);
}

TEST_F(SoundtrackTest, VersionMismatchWarnsOnceAndPlays) {
    sound::SetVersionForTesting(3.6f);
    Loose(Mp3());
    ::testing::internal::CaptureStderr();
    Start();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[FMOD Warning!] You are using wrong version of FMOD.DLL!\n");
}

// The archive is asked first and the disk only when the archive lacks the file: a broken copy
// in the archive hides a good loose one.
TEST_F(SoundtrackTest, MusicComesFromTheArchiveThenFromDisk) {
    {
        SCOPED_TRACE("archive only");
        Archive(Mp3());
        Start();
        soundtrack.Stop();
    }
    {
        SCOPED_TRACE("loose file, archive without it");
        Archive({});
        Loose(Mp3());
        Start();
        soundtrack.Stop();
    }
    Archive(test::ToBytes("not music"));
    Loose(Mp3());
    EXPECT_FALSE(soundtrack.Init(failure));
    EXPECT_EQ(failure.text, "Unknown file format");
}

// Every failure to start the music is handed back with exit code 1 and its message, and the
// sound library can start again afterwards.
TEST_F(SoundtrackTest, FailuresComeBackWithTheirMessage) {
    const test::Bytes& mp3 = Mp3();
    const struct {
        const char* name;
        test::Bytes loose;  // none written when empty, unless `writeEmpty`
        bool writeEmpty;
        const char* text;
    } cases[] = {
        {"missing", {}, false, "File not found"},
        {"empty", {}, true, "Error loading file"},
        {"text", test::ToBytes("plain text, not music\n"), false, "Unknown file format"},
        {"cut before the first frame", test::Bytes(mp3.begin(), mp3.begin() + 300), false, "Unknown file format"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unlink("ombrel.mp3");
        if (!c.loose.empty() || c.writeEmpty) Loose(c.loose);
        shell::Soundtrack music;
        shell::Failure failed;
        EXPECT_FALSE(music.Init(failed));
        EXPECT_EQ(failed.exitCode, 1);
        EXPECT_EQ(failed.caption, "FMOD Load Error!");
        EXPECT_EQ(failed.text, c.text);
        EXPECT_EQ(failed.boxStyle, platform::MB_OK | platform::MB_ICONHAND);
    }

    Loose(mp3);
    {
        setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
        shell::Soundtrack music;
        shell::Failure failed;
        EXPECT_FALSE(music.Init(failed));
        EXPECT_EQ(failed.caption, "FMOD Error!");
        EXPECT_EQ(failed.text, "Error initializing output device.");
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    {
        // Every one of the 32 channels taken before the music starts.
        shell::Soundtrack music;
        shell::Failure failed;
        ASSERT_TRUE(music.Init(failed));
        std::vector<sound::Stream*> taken;
        for (int i = 0; i < 32; ++i) {
            taken.push_back(sound::Stream_OpenFile("ombrel.mp3", 0, 0));
            sound::Stream_Play(sound::kFree, taken.back());
        }
        EXPECT_FALSE(music.Play(failed));
        EXPECT_EQ(failed.caption, "FMOD Playing Error!");
        EXPECT_EQ(failed.text, "Failed to allocate a new channel");
        for (sound::Stream* stream : taken) sound::Stream_Close(stream);
    }
    Start();
}

// A truncated file is not an error: it plays what it has, and the clock runs on regardless.
TEST_F(SoundtrackTest, TruncatedMusicPlaysWhatItHas) {
    const test::Bytes& mp3 = Mp3();
    Loose(test::Bytes(mp3.begin(), mp3.begin() + long(mp3.size() / 3)));
    Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_GT(soundtrack.TimeMs(), 300u);
}

}  // namespace
}  // namespace ombrel
