/*
 * Turns the program's arguments into a CommandLine, or into a one-line problem for the user.
 * ParseCommandLine works in two stages: a loop reads the arguments in any order and notes which
 * groups of options appeared, then checks that need the final mode decide whether they fit
 * together. The result is built in a local copy and handed over on success, so a refused command
 * line leaves the caller's structure as it was. The path and frame-count helpers are also used by
 * the capture code, so both agree on what an output name means and how long a span is.
 */
#include "shell/command_line.h"

#include <cctype>

#include "platform/size_text.h"

namespace ombrel::shell {

// The limits and defaults in this text are typed by hand, while the parser checks against
// constants such as kMaxFps and kFilmEndMs. Change both together.
const char* const kUsage =
    "usage: ombrel [--windowed | --fullscreen] [--size WxH [--fill]] [--data ARCHIVE] [START_MS]\n"
    "       ombrel --capture OUT [--fps N] [--size WxH [--fill]] [--start MS] [--end MS]\n"
    "                            [--first-frame N] [--frames N] [--no-sound] [--data ARCHIVE]\n"
    "       ombrel --benchmark [--fps N] [--size WxH [--fill]] [--start MS] [--end MS] [--json]\n"
    "                          [--data ARCHIVE]\n"
    "\n"
    "Plays the film from its data archive: the one appended to this program, else ombrel.dat in\n"
    "the current directory, else loose files there.\n"
    "\n"
    "  START_MS        start this many milliseconds into the film (leading digits count; 0 or\n"
    "                  less, or no digits, starts at the beginning)\n"
    "  --windowed      play in a window without asking\n"
    "  --fullscreen    play fullscreen (the desktop, the picture scaled and letterboxed)\n"
    "                  without asking\n"
    "  --size WxH      the window's or the captured frame's size (default 640x480); the film\n"
    "                  is composed for 4:3 and keeps that shape, with black bars at the sides\n"
    "                  or above and below in a frame of another shape\n"
    "  --fill          fill the whole frame instead: the view is widened (or heightened) to\n"
    "                  the frame's shape, the text keeps its own\n"
    "  --data ARCHIVE  read this archive instead\n"
    "  --help          show this text\n"
    "\n"
    "Capture and benchmark run headless (no window, no sound device) on a fixed clock: frame n\n"
    "shows the film at START + n x 1000 / FPS ms, so every run draws the same frames.\n"
    "  --capture OUT   OUT ending in .mp4 or .mkv: an H.264 video with the soundtrack as AAC,\n"
    "                  made by ffmpeg; ending in .wav: the span's soundtrack alone; any other\n"
    "                  OUT: a directory (made if missing) of frame-000000.png,\n"
    "                  frame-000001.png, ... and soundtrack.wav\n"
    "  --benchmark     draw the span and print frame-time statistics, where the time goes and\n"
    "                  the slowest frames (--json: as one JSON object)\n"
    "  --fps N         frames per second of film time, 1 to 1000 (default 30)\n"
    "  --start MS      first moment of the span (default 0)\n"
    "  --end MS        end of the span, at most 247000 (default 247000)\n"
    "  --first-frame N, --frames N\n"
    "                  capture only frames N on (numbered from 0 at --start), that many of them:\n"
    "                  each the same picture as in a capture of the whole span, PNG frames\n"
    "                  keeping their numbers; for spreading a capture over machines\n"
    "  --no-sound      capture the pictures without the soundtrack\n"
    "\n"
    "Escape or closing the window ends the film; Ctrl-C ends a capture or benchmark after the\n"
    "current frame, with the file closed so that it plays. Exit status: 0 normal end, 1 content,\n"
    "sound or output failure, 2 bad usage, 5 window or device failure or the question\n"
    "cancelled, 10 no message box could be shown, 130 or 143 stopped by Ctrl-C or SIGTERM.\n";

namespace {

// Plain decimal digits that fit 32 bits.
bool ParseMs(const std::string& text, uint32_t& value) {
    // Ten digits are enough for 4294967295 and keep the 64-bit sum far from overflow. Longer text
    // is refused even if it is mostly leading zeros.
    if (text.empty() || text.size() > 10) return false;
    uint64_t v = 0;
    for (char c : text) {
        // Refuses signs, spaces and fractions as well. The cast matters because isdigit is
        // undefined for negative char values.
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        v = v * 10 + uint64_t(c - '0');
    }
    // Ten digits can still be too large: 9999999999 passes the loop and is refused here. On
    // failure value is left untouched.
    if (v > 0xFFFFFFFFull) return false;
    value = uint32_t(v);
    return true;
}

// Lowers the text but not the suffix, so the suffix must be given in lower case: "Film.MP4" then
// matches ".mp4". The length check keeps the index from wrapping on short text.
bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
    if (text.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - suffix.size() + i])) != suffix[i]) return false;
    return true;
}

}  // namespace

// Goes by the name alone, not by what is on disk. A capture path that is neither video nor sound
// is taken as a directory for PNG frames.
bool IsVideoPath(const std::string& path) { return EndsWithNoCase(path, ".mp4") || EndsWithNoCase(path, ".mkv"); }
bool IsSoundPath(const std::string& path) { return EndsWithNoCase(path, ".wav"); }

// Counts the frames whose time, n x 1000 / fps after the start, lies before the end, hence the
// rounding up. At 30 fps, 1000 ms gives 30 frames, and 1001 ms gives 31, because frame 30 falls at
// 1000 ms. The product is taken in 64 bits, and an empty span or an fps of 0 gives 0.
uint64_t SpanFrameCount(uint32_t startMs, uint32_t endMs, uint32_t fps) {
    if (endMs <= startMs || fps == 0) return 0;
    return (uint64_t(endMs - startMs) * fps + 999) / 1000;
}

bool ParseSize(const std::string& text, uint32_t& width, uint32_t& height) {
    return platform::ParseSize(text, kMinSide, kMaxSide, width, height);
}

// Reads from argv[0] on, so the caller passes the arguments without the program's name. On false,
// problem holds the message.
bool ParseCommandLine(int argc, const char* const* argv, CommandLine& out, std::string& problem) {
    CommandLine c;
    // These record what was given, not whether it is allowed. The mode may come later, as in
    // "--fps 60 --capture out", so the verdict waits until after the loop.
    bool haveStart = false, haveFixedClockOption = false, haveAnswer = false, haveFrameRange = false;
    std::string fixedClockOption;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        // The option's value, or false with the problem said.
        std::string value;
        // Moves i on to the value, so the loop does not read it again as an argument. An empty
        // value counts as missing, but one starting with "--" is accepted as it stands.
        const auto take = [&](const char* what) {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                problem = arg + " needs " + what;
                return false;
            }
            value = argv[++i];
            return true;
        };
        if (arg == "--help" || arg == "-h") {
            // Help ends the parsing at once: options read so far are dropped and later ones are
            // not looked at. A mistake in an earlier argument has already been reported by then.
            out = CommandLine{};
            out.mode = Mode::Help;
            return true;
        } else if (arg == "--windowed" || arg == "--fullscreen") {
            // If both are given, the later one wins.
            c.film.fullscreen = arg == "--windowed" ? FullscreenChoice::Windowed : FullscreenChoice::Fullscreen;
            haveAnswer = true;
        } else if (arg == "--data") {
            if (!take("an archive")) return false;
            c.film.dataPath = value;
        } else if (arg == "--size") {
            if (!take("a size such as 1280x960")) return false;
            if (!ParseSize(value, c.film.width, c.film.height)) {
                problem = "--size " + value + " is not a size WxH with sides from " + std::to_string(kMinSide) +
                          " to " + std::to_string(kMaxSide);
                return false;
            }
        } else if (arg == "--capture" || arg == "--benchmark") {
            const Mode mode = arg == "--capture" ? Mode::Capture : Mode::Benchmark;
            // Also refuses the same mode twice, so a second --capture cannot silently replace the
            // first output.
            if (c.mode != Mode::Play) {
                problem = "choose one of --capture and --benchmark";
                return false;
            }
            if (mode == Mode::Capture && !take("an output: a .mp4 or .mkv file, or a directory")) return false;
            c.mode = mode;
            // For --benchmark nothing was taken, so out stays empty and counts as neither video
            // nor sound in the checks below.
            c.out = value;
        } else if (arg == "--fps" || arg == "--start" || arg == "--end") {
            if (!take("a number")) return false;
            uint32_t number = 0;
            // Checks the form here and leaves the ranges until all three numbers are known.
            if (!ParseMs(value, number)) {
                problem = arg + " " + value + " is not a whole number";
                return false;
            }
            if (arg == "--fps")
                c.fps = number;
            else if (arg == "--start")
                c.startMs = number;
            else
                c.endMs = number;
            haveFixedClockOption = true;
            // Remembered so that the message can name an option the user really typed; with
            // several, it is the last.
            fixedClockOption = arg;
        } else if (arg == "--first-frame" || arg == "--frames") {
            if (!take("a number")) return false;
            uint32_t number = 0;
            // A count of 0 is refused because FramesToCapture reads 0 as no limit. For
            // --first-frame, 0 is the ordinary first frame.
            if (!ParseMs(value, number) || (arg == "--frames" && number == 0)) {
                problem = arg + " " + value + " is not a " + (arg == "--frames" ? "positive " : "") + "whole number";
                return false;
            }
            (arg == "--first-frame" ? c.firstFrame : c.frameCount) = number;
            haveFrameRange = true;
        } else if (arg == "--no-sound") {
            c.sound = false;
            // Sound shares the flag of the frame range because all three options belong to
            // --capture alone and give the same message.
            haveFrameRange = true;
        } else if (arg == "--json") {
            c.json = true;
        } else if (arg == "--fill") {
            c.film.fill = true;
        } else if (arg.rfind("--", 0) == 0) {
            // Must come after the known options. A single dash does not match, which lets "-500"
            // through to the start time.
            problem = "unknown option " + arg;
            return false;
        } else if (!haveStart) {
            // Anything else is the start time, read as the original read its command line: "-500"
            // and "abc" both start at the beginning.
            c.film.startMs = ParseStartTime(argv[i]);
            haveStart = true;
        } else {
            problem = "unexpected argument " + arg;
            return false;
        }
    }

    // Plain playback returns from here, so the span checks below apply just to the two headless
    // modes.
    if (c.mode == Mode::Play) {
        if (haveFixedClockOption) {
            problem = fixedClockOption + " needs --capture or --benchmark";
            return false;
        }
        if (haveFrameRange) {
            problem = "--first-frame, --frames and --no-sound need --capture";
            return false;
        }
        if (c.json) {
            problem = "--json needs --benchmark";
            return false;
        }
        out = c;
        return true;
    }
    const char* mode = c.mode == Mode::Capture ? "--capture" : "--benchmark";
    // These belong to playback. If both kinds were given, the message speaks of the window options
    // first.
    if (haveAnswer || haveStart) {
        problem = std::string(mode) + " runs without a window from --start; " +
                  (haveAnswer ? "drop --windowed and --fullscreen" : "give the start time as --start MS");
        return false;
    }
    if (c.json && c.mode != Mode::Benchmark) {
        problem = "--json needs --benchmark";
        return false;
    }
    if (haveFrameRange && c.mode != Mode::Capture) {
        problem = "--first-frame, --frames and --no-sound need --capture";
        return false;
    }
    // Comes before the span is counted, so SpanFrameCount gets a usable rate.
    if (c.fps < 1 || c.fps > kMaxFps) {
        problem = "--fps " + std::to_string(c.fps) + " is out of range: 1 to " + std::to_string(kMaxFps);
        return false;
    }
    if (c.endMs > kFilmEndMs) {
        problem = "--end " + std::to_string(c.endMs) + " is past the film's end, " + std::to_string(kFilmEndMs);
        return false;
    }
    if (c.startMs >= c.endMs) {
        problem = "--start " + std::to_string(c.startMs) + " is not before --end " + std::to_string(c.endMs);
        return false;
    }
    const uint64_t span = SpanFrameCount(c.startMs, c.endMs, c.fps);
    // Frames are numbered from 0: one second at 30 fps has frames 0 to 29, so 30 is refused. Too
    // large a --frames is not an error, as FramesToCapture cuts it to what is left.
    if (c.firstFrame >= span) {
        problem =
            "--first-frame " + std::to_string(c.firstFrame) + " is past the span's " + std::to_string(span) + " frames";
        return false;
    }
    // Tests the values, so an explicit --first-frame 0 is accepted here.
    if (IsSoundPath(c.out) && (c.firstFrame || c.frameCount || !c.sound)) {
        problem = "a .wav capture is the whole span's soundtrack: drop --first-frame, --frames and --no-sound";
        return false;
    }
    // yuv420p stores colour at half the width and half the height, which an odd side does not
    // divide into.
    if (c.mode == Mode::Capture && IsVideoPath(c.out) && (c.film.width % 2 || c.film.height % 2)) {
        problem = "a video needs an even width and height (H.264 in yuv420p), not " + std::to_string(c.film.width) +
                  "x" + std::to_string(c.film.height);
        return false;
    }
    c.film.headless = true;
    c.film.fixedFps = c.fps;
    // The start is below the end, and the end is at most the film's length, so the value fits a
    // signed 32-bit number.
    c.film.startMs = int32_t(c.startMs);
    out = c;
    return true;
}

}  // namespace ombrel::shell
