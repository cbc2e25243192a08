// Capture and benchmark runs of a tiny writer-built film with a particle system: the frame clock
// as the frame loop reads it, identical frames from two captures, the soundtrack's span as a
// WAV file, PNG frames and videos of the expected length, size and sound, Ctrl-C in the middle
// of a video, the screen text scaled to a larger back buffer, the benchmark's report, and the
// command line's and ffmpeg's failures.

#include "shell/capture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "archive/assets.h"
#include "archive/buffer.h"
#include "archive/qpk_archive.h"
#include "film_fixture.h"
#include "gfx/d3dx/image.h"
#include "gfx/d3dx/image_file.h"
#include "gfx/device.h"
#include "particles/particle_engine.h"
#include "scene/scene_kit.h"
#include "shell/command_line.h"
#include "shell/film.h"
#include "shell/soundtrack_wav.h"
#include "sound/decoder.h"
#include "sound/mp3_files.h"

extern char** environ;

namespace ombrel {
namespace {

using test::Bytes;

// One camera looking at a particle system that sprays sparks in random directions: a frame
// shows where the random numbers and the time steps put them.
Bytes SparkScene() {
    test::SceneKit kit;
    kit.main.lastFrame = 10000;  // longer than the film at 25 frames a second
    kit.FlatMaterial("Spark", {1, 0.7f, 0.3f});
    kit.Particles("Sparks", {0, 0, 0}, "Spark", 400, 0, 10000,
                  "public shader(x, y, z, t)\n{\n    pColor(1000, 700, 300)\n    pSize(400)\n"
                  "    pVelocityD(PDSphere, 0, 0, 0, 6000)\n"
                  "    pSource(1000000, PDSphere, x, y, z, 500)\n    pMove()\n    pKillOld(3000)\n}\n");
    kit.Camera("Camera01", {0, 0, -30}, {0, 0, 0});
    return kit.Bytes();
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Outcome {
    int status;
    std::string out, err;
};

// Runs `command` (a shell line) with no display or sound device and the given environment.
Outcome Shell(const test::ScratchDir& dir, const std::string& command, const std::string& environment = "") {
    const std::string outPath = dir.Path("stdout.txt"), errPath = dir.Path("stderr.txt");
    const std::string line = "cd '" + dir.Path("") + "' && env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy " +
                             environment + " timeout 300 " + command + " >'" + outPath + "' 2>'" + errPath + "'";
    const int raw = std::system(line.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadText(outPath), ReadText(errPath)};
}

std::string Player() { return std::string("'") + OMBREL_PLAYER + "'"; }

// What ffprobe says of a stream: the fields asked for, comma-separated.
std::string Probe(const test::ScratchDir& dir, const std::string& file, const char* stream, const char* entries) {
    const Outcome run = Shell(dir, std::string("ffprobe -v error -count_frames -select_streams ") + stream +
                                       " -show_entries stream=" + entries + " -of csv=p=0 '" + file + "'");
    std::string text = run.out;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

uint32_t BigEndian32(const std::string& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
}
uint32_t LittleEndian32(const std::string& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

class Capture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        dir_ = new test::ScratchDir;
        test::FilmFiles files = test::Without(test::TinyFilm(*dir_), "farmi.zcb");
        files.push_back({"farmi.zcb", SparkScene()});
        archive_ = test::WriteArchive(*dir_, "film.qpk", files);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    // A capture in this process; a film that cannot start fails the test with its message.
    static int RunCapture(const shell::CommandLine& command) {
        shell::Failure failure;
        const int status = shell::RunCapture(command, failure);
        EXPECT_FALSE(failure) << failure.caption << ": " << failure.text;
        return status;
    }

    static shell::CommandLine Parse(const std::vector<std::string>& args) {
        std::vector<const char*> argv;
        for (const std::string& a : args) argv.push_back(a.c_str());
        argv.push_back("--data");
        argv.push_back(archive_.c_str());
        shell::CommandLine command;
        std::string problem;
        EXPECT_TRUE(shell::ParseCommandLine(int(argv.size()), argv.data(), command, problem)) << problem;
        return command;
    }

    // One frame at `ms` on the frame clock at the given size, read back; a frame of another
    // shape than 4 : 3 only with `fill`.
    static std::vector<uint8_t> FrameAt(uint32_t ms, uint32_t width, uint32_t height, bool fill = false) {
        shell::FilmOptions options;
        options.headless = true;
        options.fixedFps = 30;
        options.startMs = int32_t(ms);
        options.width = width;
        options.height = height;
        options.fill = fill;
        options.dataPath = archive_;
        shell::Film film;
        shell::Failure failure;
        EXPECT_TRUE(film.Start(options, failure)) << failure.text;
        film.RunFrame();
        std::vector<uint8_t> rgba;
        uint32_t w = 0, h = 0;
        EXPECT_EQ(film.device()->ReadBackBuffer(rgba, w, h), gfx::D3D_OK);
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
        return rgba;
    }

    static inline test::ScratchDir* dir_ = nullptr;
    static inline std::string archive_;
};

// Frame n reads the demo time start + round(n × 1000 / fps) and the counter n; the particle
// step is 0.02 s until the 20th frame measures the rate, then exactly one frame.
TEST_F(Capture, TheFrameLoopReadsTheFrameClock) {
    for (uint32_t fps : {25u, 30u, 60u}) {
        shell::FilmOptions options;
        options.headless = true;
        options.fixedFps = fps;
        options.startMs = 1000;
        options.width = 64;
        options.height = 48;
        options.dataPath = archive_;
        shell::Film film;
        shell::Failure failure;
        ASSERT_TRUE(film.Start(options, failure)) << failure.text;
        for (int64_t n = 0; n < 45; ++n) {
            ASSERT_TRUE(film.RunFrame());
            EXPECT_EQ(film.lastDemoTime(), uint32_t(1000 + std::llround(double(n) * 1000.0 / fps)))
                << fps << " fps, frame " << n;
            EXPECT_EQ(film.lastFrameCounter(), n);
            const float step = particleEngine().state().timeStep;
            EXPECT_EQ(step, n < 19 ? 0.02f : 1.0f / float(fps)) << fps << " fps, frame " << n;
        }
    }
}

// Two captures of the same span write the same pictures byte for byte, and the sparks move
// between the first frame and the last; so does a capture made in pieces by frame range (the
// sparks before a piece are run, not drawn), which writes no sound when told.
TEST_F(Capture, TwoCapturesOfASpanAreIdenticalFrameForFrame) {
    const test::ScratchDir out;
    const std::string first = out.Path("first"), second = out.Path("second");
    const std::vector<std::string> span = {"--fps", "25", "--size", "160x120", "--start", "0", "--end", "1200"};
    const auto capture = [&](std::vector<std::string> args) {
        args.insert(args.end(), span.begin(), span.end());
        return RunCapture(Parse(args));
    };
    ASSERT_EQ(capture({"--capture", first}), 0);
    for (const char* piece : {"0", "11", "23"}) {
        const std::string count = std::string(piece) == "0" ? "11" : std::string(piece) == "11" ? "12" : "7";
        ASSERT_EQ(capture({"--capture", second, "--first-frame", piece, "--frames", count, "--no-sound"}), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(second + "/soundtrack.wav"));
    for (int n = 0; n < 30; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%06d.png", n);
        const std::string a = ReadText(first + name), b = ReadText(second + name);
        ASSERT_GT(a.size(), 24u) << name;
        EXPECT_EQ(BigEndian32(a, 16), 160u);  // the PNG header's width and height
        EXPECT_EQ(BigEndian32(a, 20), 120u);
        EXPECT_TRUE(a == b) << name << " differs between the captures";
    }
    EXPECT_FALSE(std::filesystem::exists(first + "/frame-000030.png"));
    EXPECT_NE(ReadText(first + "/frame-000005.png"), ReadText(first + "/frame-000029.png"));
    // 1.2 s of the 44.1 kHz mono tone: 52 920 samples after the 44-byte header.
    const std::string wav = ReadText(first + "/soundtrack.wav");
    ASSERT_EQ(wav.size(), 44u + 52920u * 2);
    EXPECT_EQ(LittleEndian32(wav, 24), 44100u);
    EXPECT_EQ(LittleEndian32(wav, 40), 52920u * 2);
}

// The WAV of a span holds exactly the decoded samples from round(start × rate / 1000) on, and
// silence where the span runs past the music.
TEST_F(Capture, TheSoundtrackSpanIsTheDecodedSamplesOfThatStretch) {
    QpkArchive archive;
    ASSERT_TRUE(archive.Open(archive_));
    SetActiveArchive(&archive);
    const test::ScratchDir out;

    // The whole music, decoded from the start.
    test::MemoryBytes bytes;
    const Buffer entry = archive.Fetch("ombrel.mp3");
    ASSERT_TRUE(entry.data());
    bytes.bytes.assign(entry.data(), entry.data() + entry.size());
    sound::Mp3Decoder decoder;
    ASSERT_EQ(decoder.Open(test::MemoryCallbacks(), &bytes), sound::kErrNone);
    std::vector<int16_t> music(100000);
    music.resize(decoder.Read(music.data(), music.size()));
    ASSERT_GT(music.size(), 40000u);

    struct Case {
        uint32_t startMs, endMs;
        size_t first, count;
    };
    for (const Case& c : {Case{250, 750, 11025, 22050}, Case{333, 334, 14685, 44}, Case{900, 1500, 39690, 26460}}) {
        const std::string path = out.Path("span.wav");
        std::string error;
        ASSERT_TRUE(shell::WriteSoundtrackWav(path, c.startMs, c.endMs, error)) << error;
        const std::string wav = ReadText(path);
        ASSERT_EQ(wav.size(), 44 + c.count * 2) << c.startMs;
        EXPECT_EQ(wav.compare(0, 4, "RIFF"), 0);
        EXPECT_EQ(LittleEndian32(wav, 40), c.count * 2);
        for (size_t i = 0; i < c.count; ++i) {
            const int16_t sample =
                int16_t(uint16_t(uint8_t(wav[44 + 2 * i])) | uint16_t(uint8_t(wav[45 + 2 * i])) << 8);
            const int16_t expected = c.first + i < music.size() ? music[c.first + i] : 0;
            ASSERT_EQ(sample, expected) << c.startMs << " ms, sample " << i;
        }
    }
    SetActiveArchive(nullptr);
}

// Screen text laid out for 640 × 480 lands at twice its place on a 1280 × 960 back buffer, and
// the full-screen fade covers all of it.
TEST_F(Capture, ScreenTextIsScaledToTheBackBuffer) {
    for (const uint32_t ms : {4000u, 24000u}) {  // a title card on black, a subtitle over the scene
        const std::vector<uint8_t> small = FrameAt(ms, 640, 480), large = FrameAt(ms, 1280, 960);
        struct Box {
            int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
        };
        const auto whiteBox = [](const std::vector<uint8_t>& rgba, int width, int height) {
            Box b;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
                    // Light pixels: the glyphs, softened by the atlas's mip levels when drawn small.
                    if (p[0] < 150 || p[1] < 150 || p[2] < 150) continue;
                    b.x0 = std::min(b.x0, x);
                    b.y0 = std::min(b.y0, y);
                    b.x1 = std::max(b.x1, x);
                    b.y1 = std::max(b.y1, y);
                }
            return b;
        };
        const Box s = whiteBox(small, 640, 480), l = whiteBox(large, 1280, 960);
        ASSERT_GE(s.x1, 0) << ms;
        EXPECT_NEAR(l.x0, 2 * s.x0, 3) << ms;
        EXPECT_NEAR(l.y0, 2 * s.y0, 3) << ms;
        EXPECT_NEAR(l.x1, 2 * s.x1 + 1, 3) << ms;
        EXPECT_NEAR(l.y1, 2 * s.y1 + 1, 3) << ms;
        if (ms == 4000) {
            const uint8_t* corner = &large[(size_t(950) * 1280 + 1270) * 4];
            EXPECT_LT(corner[0] + corner[1] + corner[2], 6);  // the black hold reaches the far corner
        }
    }
}

// A captured frame of another shape than 4 : 3 holds the picture drawn at the largest 4 : 3
// size it has room for, in its middle, black around it; with --fill the picture is the whole
// frame, its view widened, and the text keeps its shape on the middle 4 : 3 either way.
TEST_F(Capture, AFrameOfAnotherShapeKeepsThePicturesShapeOrFillsIt) {
    const uint32_t ms = 24000;  // a subtitle over the scene
    const auto opaque = [](std::vector<uint8_t> rgba) {
        for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
        return rgba;
    };
    const auto captured = [&](bool fill) {
        const test::ScratchDir out;
        std::vector<std::string> args = {"--capture", out.Path("frames"), "--size", "640x360", "--start",
                                         std::to_string(ms), "--end", std::to_string(ms + 1)};
        if (fill) args.push_back("--fill");
        EXPECT_EQ(RunCapture(Parse(args)), 0);
        const std::string png = ReadText(out.Path("frames/frame-000000.png"));
        gfx::d3dx::Image image;
        EXPECT_EQ(gfx::d3dx::DecodeImage(png.data(), png.size(), image), gfx::D3D_OK);
        std::vector<uint8_t> rgba;
        for (const uint32_t p : image.pixels) rgba.insert(rgba.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
        EXPECT_EQ(image.width, 640u);
        EXPECT_EQ(image.height, 360u);
        return rgba;
    };
    // The light pixels of the subtitle, as a box.
    const auto textBox = [](const std::vector<uint8_t>& rgba, int width, int height) {
        std::array<int, 4> box{1 << 30, 1 << 30, -1, -1};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
                if (p[0] < 150 || p[1] < 150 || p[2] < 150) continue;
                box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
            }
        return box;
    };

    const std::vector<uint8_t> kept = captured(false), picture = opaque(FrameAt(ms, 480, 360));
    for (int y = 0; y < 360; ++y)
        for (int x = 0; x < 640; ++x) {
            const uint8_t* p = &kept[(size_t(y) * 640 + size_t(x)) * 4];
            const bool inside = x >= 80 && x < 560;
            const uint8_t* expected = inside ? &picture[(size_t(y) * 480 + size_t(x - 80)) * 4] : nullptr;
            const uint8_t black[4] = {0, 0, 0, 255};
            ASSERT_TRUE(std::equal(p, p + 4, inside ? expected : black)) << x << "," << y;
        }

    const std::vector<uint8_t> filled = captured(true);
    EXPECT_EQ(filled, opaque(FrameAt(ms, 640, 360, true)));
    const std::array<int, 4> inPicture = textBox(picture, 480, 360), inFilled = textBox(filled, 640, 360);
    ASSERT_GE(inPicture[2], 0);
    for (const int i : {0, 2}) EXPECT_NEAR(inFilled[size_t(i)], inPicture[size_t(i)] + 80, 1) << "the text's left and right";
    for (const int i : {1, 3}) EXPECT_NEAR(inFilled[size_t(i)], inPicture[size_t(i)], 1) << "the text's top and bottom";
}

TEST(PictureSize, KeepsFourToThreeInsideAnyFrameUnlessFilling) {
    const struct {
        uint32_t width, height;
        bool fill;
        uint32_t pictureWidth, pictureHeight;
    } cases[] = {
        {640, 480, false, 640, 480},    {1920, 1080, false, 1440, 1080}, {1366, 768, false, 1024, 768},
        {1000, 1000, false, 1000, 750}, {33, 8192, false, 33, 25},       {8192, 32, false, 43, 32},
        {1920, 1080, true, 1920, 1080},
    };
    for (const auto& c : cases) {
        uint32_t w = 0, h = 0;
        shell::PictureSize(c.width, c.height, c.fill, w, h);
        EXPECT_EQ(w, c.pictureWidth) << c.width << "x" << c.height;
        EXPECT_EQ(h, c.pictureHeight) << c.width << "x" << c.height;
    }
}

// A video of one second at 10 fps: ten frames of the size asked for and a second of sound.
TEST_F(Capture, AVideoHasTheSpansFramesSizeAndSound) {
    const test::ScratchDir out;
    for (const char* name : {"film.mp4", "film.mkv"}) {
        const Outcome run = Shell(out, Player() + " --capture " + name +
                                           " --fps 10 --size 96x72 --start 2000 --end 3000 --data '" + archive_ + "'");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("capture: wrote"), std::string::npos) << run.err;
        EXPECT_EQ(Probe(out, name, "v:0", "codec_name,width,height,pix_fmt,nb_read_frames"), "h264,96,72,yuv420p,10");
        const std::string audio = Probe(out, name, "a:0", "codec_name");
        EXPECT_EQ(audio, "aac");
        const Outcome duration = Shell(out, std::string("ffprobe -v error -select_streams a:0 -show_entries "
                                                        "packet=pts_time,duration_time -of csv=p=0 ") +
                                                name);
        // The last audio packet ends about a second in.
        double end = 0;
        std::istringstream lines(duration.out);
        for (std::string line; std::getline(lines, line);) {
            double pts = 0, length = 0;
            if (std::sscanf(line.c_str(), "%lf,%lf", &pts, &length) == 2) end = std::max(end, pts + length);
        }
        EXPECT_NEAR(end, 1.0, 0.05) << name;
    }
}

// Ctrl-C half-way through a video ends the run after the frame in progress with the file
// closed: ffmpeg decodes every frame that was written.
TEST_F(Capture, CtrlCLeavesAPlayableVideo) {
    const test::ScratchDir out;
    const std::string errPath = out.Path("stderr.txt"), video = out.Path("film.mp4");
    std::vector<std::string> args = {OMBREL_PLAYER, "--capture", video,   "--size", "64x48",
                                     "--data",      archive_,    "--fps", "60"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, OMBREL_PLAYER, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Wait for some frames to be on their way, then interrupt.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ReadText(errPath).find("capture: 14820 frames") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string err = ReadText(errPath);
    ASSERT_TRUE(WIFEXITED(status)) << err;
    EXPECT_EQ(WEXITSTATUS(status), 130) << err;
    EXPECT_NE(err.find("stopped by Ctrl-C after"), std::string::npos) << err;
    unsigned long long written = 0, total = 0;
    const size_t at = err.find("stopped by Ctrl-C after");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(std::sscanf(err.c_str() + at, "stopped by Ctrl-C after %llu of %llu", &written, &total), 2) << err;
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, 14820u);
    EXPECT_EQ(Probe(out, video, "v:0", "nb_read_frames"), std::to_string(written));
    const Outcome decode = Shell(out, "ffmpeg -v error -i '" + video + "' -f null -");
    EXPECT_EQ(decode.status, 0) << decode.err;
    EXPECT_EQ(decode.err, "");
}

// The benchmark reports frame times, shares and the slowest frames, as text and as JSON.
TEST_F(Capture, TheBenchmarkReportsWhereTheTimeGoes) {
    const test::ScratchDir out;
    const std::string span = " --fps 20 --size 64x48 --start 1000 --end 1500 --data '" + archive_ + "'";
    Outcome run = Shell(out, Player() + " --benchmark" + span);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* line :
         {"benchmark: 10 frames, 64x48 at 20 fps, 1000 to 1500 ms", "frame time: min ", "  scene update ",
          "  shadow volumes ", "  shadowed lighting ", "  overlays ", "  read-back ", "slowest frames:\n", " at 1000 ms: "})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    run = Shell(out, Player() + " --benchmark --json" + span);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.front(), '{');
    for (const char* field : {"\"frames\": 10,", "\"frame_ms\": {\"min\": ", "\"read_back\": ", "\"post_effect\": ",
                              "\"slowest\": [{\"frame\": ", "\"stopped\": false}\n"})
        EXPECT_NE(run.out.find(field), std::string::npos) << field << "\n" << run.out;
    // The slowest frames are five and their demo times are frames of the span.
    size_t count = 0;
    for (size_t at = run.out.find("\"demo_ms\": "); at != std::string::npos;
         at = run.out.find("\"demo_ms\": ", at + 1)) {
        const unsigned ms = unsigned(std::stoul(run.out.substr(at + 11)));
        EXPECT_TRUE(ms >= 1000 && ms < 1500 && ms % 50 == 0) << ms;
        ++count;
    }
    EXPECT_EQ(count, 5u);
}

TEST(FrameStatistics, MedianPercentileAndSlowestFrames) {
    std::vector<double> ms;
    for (int i = 0; i < 200; ++i) ms.push_back(double((i * 37) % 200) + 1.0);  // 1 … 200, shuffled
    const shell::FrameStatistics s = shell::SummariseFrameTimes(ms);
    EXPECT_EQ(s.minMs, 1.0);
    EXPECT_EQ(s.maxMs, 200.0);
    EXPECT_EQ(s.medianMs, 100.5);
    EXPECT_EQ(s.p99Ms, 198.0);
    ASSERT_EQ(s.slowest.size(), 5u);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(ms[s.slowest[i].frame], 200.0 - double(i));
    EXPECT_EQ(shell::SpanFrameCount(0, 247000, 30), 7410u);
    EXPECT_EQ(shell::SpanFrameCount(0, 1010, 30), 31u);
    EXPECT_EQ(shell::SpanFrameCount(1000, 1500, 20), 10u);
}

// Bad options and outputs end before anything is drawn, with one line and status 2; a failing
// or missing ffmpeg ends the capture with its words and status 1.
TEST_F(Capture, FailuresAreOneClearLine) {
    struct Case {
        const char* arguments;
        const char* environment;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"--capture out.mp4 --fps 0", "", 2, "ombrel: --fps 0 is out of range: 1 to 1000"},
        {"--benchmark --size 10x", "", 2, "ombrel: --size 10x is not a size WxH"},
        {"--capture out.mp4 --size 640x", "", 2, "ombrel: --size 640x is not a size WxH"},
        {"--capture out.mp4 --size 97x72", "", 2, "ombrel: a video needs an even width and height"},
        {"--capture /proc/ombrel/out.mp4", "", 2, "ombrel: cannot write /proc/ombrel/out.mp4: "},
        {"--capture /proc/ombrel-frames", "", 2, "ombrel: cannot make the directory /proc/ombrel-frames: "},
        {"--capture stderr.txt", "", 2, "ombrel: cannot write frames into stderr.txt: it is a file"},
        {"--benchmark --start 5000 --end 4000", "", 2, "ombrel: --start 5000 is not before --end 4000"},
        {"--benchmark --end 300000", "", 2, "ombrel: --end 300000 is past the film's end, 247000"},
        {"--capture out.mp4 --windowed", "", 2, "ombrel: --capture runs without a window"},
        {"--capture out.mp4 5000", "", 2, "give the start time as --start MS"},
        {"--fps 30", "", 2, "ombrel: --fps needs --capture or --benchmark"},
        {"--capture out.mp4 --json", "", 2, "ombrel: --json needs --benchmark"},
        {"--capture out.mp4 --end 1000 --first-frame 30", "", 2, "ombrel: --first-frame 30 is past the span's 30 frames"},
        {"--capture out.mp4 --frames 0", "", 2, "ombrel: --frames 0 is not a positive whole number"},
        {"--benchmark --no-sound", "", 2, "ombrel: --first-frame, --frames and --no-sound need --capture"},
        {"--frames 3", "", 2, "ombrel: --first-frame, --frames and --no-sound need --capture"},
        {"--capture out.wav --first-frame 2", "", 2, "ombrel: a .wav capture is the whole span's soundtrack"},
        {"--capture out.mp4 --end 500", "OMBREL_FFMPEG=./fake-ffmpeg", 1,
         "ffmpeg failed with exit status 3\n  fake: unknown encoder\n  fake: giving up"},
        {"--capture out.mp4 --end 500", "OMBREL_FFMPEG=./no-such-ffmpeg", 1, "ombrel: cannot run ./no-such-ffmpeg: "},
    };
    const test::ScratchDir dir;
    {
        std::ofstream fake(dir.Path("fake-ffmpeg"));
        fake << "#!/bin/sh\necho 'fake: unknown encoder' >&2\necho 'fake: giving up' >&2\nexit 3\n";
    }
    std::filesystem::permissions(dir.Path("fake-ffmpeg"), std::filesystem::perms::owner_all);
    for (const Case& c : cases) {
        const Outcome run = Shell(dir, Player() + " " + c.arguments + " --data '" + archive_ + "'", c.environment);
        EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << "\n" << run.err;
        if (c.status == 2) {
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.arguments << run.err;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir.Path("out.mp4")));
}

}  // namespace
}  // namespace ombrel
