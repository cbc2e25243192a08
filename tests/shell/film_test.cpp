// The player end to end: a tiny writer-built film played headless in this process (pixels of a
// title card and a subtitle, the one frame of a start at the end), and the ombrel program run
// as a process on loose files and archives for its messages and exit codes.

#include "shell/film.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "film_fixture.h"
#include "gfx/device.h"

// Declared by hand, so the signature and C linkage must match the definition that gets linked in.
// It is called only for the optional picture dump in Play.
extern "C" int stbi_write_png(const char* filename, int w, int h, int comp, const void* data, int stride_in_bytes);

namespace ombrel {
namespace {

using shell::Failure;
using shell::Film;
using shell::FilmOptions;

// The archive is built once and shared by the tests of this suite, which only read it. Pixels and
// frame count belong to each test, and Play fills them.
class FilmInProcess : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Has to come before the first film starts, so that SDL picks its silent driver. The last
        // argument makes it replace a value already set in the environment.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        dir_ = new test::ScratchDir;
        archive_ = test::WriteArchive(*dir_, "film.qpk", test::TinyFilm(*dir_));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    // Plays from `startMs` until the demo clock has run `playMs` on, and keeps the last frame.
    void Play(int32_t startMs, uint32_t playMs, const char* name) {
        FilmOptions options;
        options.startMs = startMs;
        options.headless = true;
        options.dataPath = archive_;
        Film film;
        Failure failure;
        ASSERT_TRUE(film.Start(options, failure)) << failure.text;
        // RunFrame comes first in the condition, so at least one frame is played. With a start of
        // 4000 and 300 to play, the loop ends once the clock reaches 4300, or earlier if the film
        // ends. The start must not be negative, because the cast would turn it into a huge limit.
        while (film.RunFrame() && film.lastDemoTime() < uint32_t(startMs) + playMs) {
        }
        // Copied out because the film is local and goes away when Play returns.
        framesPresented_ = film.framesPresented();
        uint32_t w = 0, h = 0;
        ASSERT_EQ(film.device()->ReadBackBuffer(pixels_, w, h), gfx::D3D_OK);
        // WhiteIn and Black index the pixels with a fixed row length of 640, so the size is
        // checked here.
        ASSERT_EQ(w, 640u);
        ASSERT_EQ(h, 480u);
        // Setting this variable to an existing directory saves the checked frame there as a PNG,
        // for looking at a failed test.
        if (const char* out = std::getenv("OMBREL_TEXT_PNG_DIR"))
            stbi_write_png((std::string(out) + "/" + name + ".png").c_str(), 640, 480, 4, pixels_.data(), 640 * 4);
    }
    // Light pixels of the box: the text's ink, softened by the atlas's mip levels.
    int WhiteIn(int x0, int y0, int x1, int y1) const {
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                // Four bytes a pixel, rows from the top: (20, 20) starts at byte (20 * 640 + 20) *
                // 4 = 51280. The box excludes x1 and y1. The first three bytes get the same test,
                // so their colour order does not matter, and the fourth is ignored.
                const uint8_t* p = &pixels_[(size_t(y) * 640 + size_t(x)) * 4];
                count += p[0] > 100 && p[1] > 100 && p[2] > 100;
            }
        return count;
    }
    bool Black(int x, int y) const {
        const uint8_t* p = &pixels_[(size_t(y) * 640 + size_t(x)) * 4];
        // Allows values up to 2, so slight rounding still counts as black.
        return p[0] < 3 && p[1] < 3 && p[2] < 3;
    }

    static inline test::ScratchDir* dir_ = nullptr;
    static inline std::string archive_;
    std::vector<uint8_t> pixels_;
    uint64_t framesPresented_ = 0;
};

TEST_F(FilmInProcess, TitleCardOverTheBlackHold) {
    Play(4000, 300, "film-title");
    EXPECT_GT(framesPresented_, 1u);
    // The box reaches 160 pixels to either side of the centre and 16 above and below it. The two
    // black points lie outside it.
    EXPECT_GT(WhiteIn(160, 224, 480, 256), 200);  // "Korvex Presents", centred on (320, 240)
    EXPECT_TRUE(Black(20, 20));
    EXPECT_TRUE(Black(320, 120));
}

TEST_F(FilmInProcess, SubtitleOverTheScene) {
    Play(24000, 300, "film-subtitle");
    EXPECT_GT(WhiteIn(50, 376, 400, 400), 100);  // the two lines of subtitle 1, ending at y 424
    EXPECT_GT(WhiteIn(50, 400, 400, 424), 100);
    // No light pixel above row 360 means that the ink counted in the two boxes comes from the
    // subtitle and not from the scene.
    EXPECT_EQ(WhiteIn(0, 0, 640, 360), 0);
}

TEST_F(FilmInProcess, AStartAtTheEndPlaysExactlyOneFrame) {
    FilmOptions options;
    options.startMs = 247000;
    options.headless = true;
    options.dataPath = archive_;
    Film film;
    Failure failure;
    ASSERT_TRUE(film.Start(options, failure)) << failure.text;
    // The first call presents its frame and already returns false. The second must present
    // nothing, so the count stays at 1.
    EXPECT_FALSE(film.RunFrame());
    EXPECT_FALSE(film.RunFrame());
    EXPECT_EQ(film.framesPresented(), 1u);
}

// Leading spaces and a plus sign are accepted, text after the digits is ignored, and no digits
// give 0. Values out of range stop at the 32-bit limits, even where long has 64 bits.
TEST(StartTime, ReadByStrtolRules) {
    struct Case {
        const char* text;
        int32_t ms;
    };
    for (const Case& c : {Case{"60000", 60000}, Case{"abc", 0}, Case{"-500", -500}, Case{"", 0}, Case{"  42x", 42},
                          Case{"+7", 7}, Case{"99999999999", INT32_MAX}, Case{"-99999999999", INT32_MIN}})
        EXPECT_EQ(shell::ParseStartTime(c.text), c.ms) << c.text;
}

// ombrel run as a process in a directory of its own, without a display or a sound device.
struct Outcome {
    // The exit code, or -1 if the shell did not exit normally.
    int status;
    std::string err;
};

// The player starts inside `dir`, so relative file names resolve there. `arguments` goes to the
// shell unquoted, so "1 2" arrives as two arguments and paths need their own quotes. A run that
// hangs is stopped after 120 seconds and then fails the status check.
Outcome RunPlayer(const test::ScratchDir& dir, const std::string& arguments) {
    const std::string errPath = dir.Path("stderr.txt");
    const std::string command = "cd '" + dir.Path("") + "' && env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy " +
                                "timeout 120 '" + OMBREL_PLAYER + "' " + arguments + " >/dev/null 2>'" + errPath + "'";
    const int raw = std::system(command.c_str());
    std::ifstream in(errPath);
    std::stringstream text;
    text << in.rdbuf();
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, text.str()};
}

class PlayerProcess : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The set is built once, since it includes an MP3 encoding, and in a directory of its own,
        // so that the directories the player runs in hold just what a test puts there.
        mp3Dir_ = new test::ScratchDir;
        files_ = new test::FilmFiles(test::TinyFilm(*mp3Dir_));
    }
    static void TearDownTestSuite() {
        delete files_;
        delete mp3Dir_;
    }
    static inline test::ScratchDir* mp3Dir_ = nullptr;
    static inline test::FilmFiles* files_ = nullptr;
};

TEST_F(PlayerProcess, WithoutAnArchiveItWarnsAndPlaysLooseFiles) {
    const test::ScratchDir dir;
    test::WriteLoose(dir, *files_);
    // The --windowed option avoids the fullscreen question, which cannot be asked here and would
    // end the run with 10. Starting at 247000 keeps the run to a single frame.
    const Outcome run = RunPlayer(dir, "--windowed 247000");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("[Ombrel] Data file not found!"), std::string::npos) << run.err;
}

TEST_F(PlayerProcess, ReadsOmbrelDatAndTheArchiveNamedOnTheCommandLine) {
    const test::ScratchDir dir;
    test::WriteArchive(dir, "ombrel.dat", *files_);
    Outcome run = RunPlayer(dir, "--windowed 250000");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("Data file not found"), std::string::npos) << run.err;

    const test::ScratchDir other;
    const std::string archive = test::WriteArchive(other, "film.qpk", *files_);
    run = RunPlayer(dir, "--data '" + archive + "' --windowed 247000");
    EXPECT_EQ(run.status, 0) << run.err;
    // `dir` still holds a good ombrel.dat, so this also shows that a named archive that is missing
    // is fatal and not replaced by the default one.
    run = RunPlayer(dir, "--data '" + other.Path("missing.qpk") + "' --windowed 247000");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Cannot open data file"), std::string::npos) << run.err;
}

// Each case starts from the full set and changes one thing, either a file or the arguments. Files
// that cannot be loaded end with 1, a bad command line with 2 and the failed question with 10.
TEST_F(PlayerProcess, FailuresEndWithTheirMessagesAndExitCodes) {
    struct Case {
        const char* what;
        test::FilmFiles files;
        const char* arguments;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"no scene", test::Without(*files_, "farmi.zcb"), "--windowed 247000", 1,
         "[Scene Init Error] Error loading file farmi.zcb:\n"},
        {"no bold font", test::Without(*files_, "fontbold.tga"), "--windowed 247000", 1,
         "[Ombrel] Cannot load font image fontbold.tga:\nfile not found"},
        {"damaged fine font", [&] {
             // The good font is removed first, so the name occurs once. The 40 zero bytes make a
             // file that is found but rejected for its content, unlike the missing bold font
             // above.
             test::FilmFiles f = test::Without(*files_, "fontfine.tga");
             f.push_back({"fontfine.tga", test::Bytes(40, 0)});
             return f;
         }(),
         "--windowed 247000", 1, "[Ombrel] Cannot load font image fontfine.tga:\ncells 0 pixels wide"},
        {"no soundtrack", test::Without(*files_, "ombrel.mp3"), "--windowed 247000", 1, "[FMOD Load Error!]"},
        {"no message box for the question", *files_, "247000", 10, "Couldn't open MessageBox, dying"},
        {"unknown option", *files_, "--loud", 2, "ombrel: unknown option --loud"},
        {"a second start time", *files_, "1 2", 2, "ombrel: unexpected argument 2"},
    };
    for (const Case& c : cases) {
        // A new directory for each case keeps the files of one from hiding what is missing in the
        // next.
        const test::ScratchDir dir;
        test::WriteLoose(dir, c.files);
        const Outcome run = RunPlayer(dir, c.arguments);
        EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.err;
        // Looks for the message anywhere in the output, because other lines, such as the warning
        // about the missing archive, can stand before it.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << "\n" << run.err;
    }
}

// A loose white.tga is optional without an archive (it returns no texture and shows nothing),
// but one missing from an open archive is fatal.
TEST_F(PlayerProcess, AFadeTextureMissingFromTheArchiveIsFatal) {
    const test::ScratchDir dir;
    const std::string archive = test::WriteArchive(dir, "film.qpk", test::Without(*files_, "white.tga"));
    const Outcome run = RunPlayer(dir, "--data '" + archive + "' --windowed 247000");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("[Cannot Load Texture!] white.tga"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace ombrel
