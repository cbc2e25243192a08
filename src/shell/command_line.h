#pragma once
// The ombrel program's command line: playing (the start time and the fullscreen question's
// answer), capturing to a video or to PNG frames, or benchmarking, each with the archive to read
// and the size to draw at.

#include <cstdint>
#include <string>

#include "shell/film.h"

namespace ombrel::shell {

enum class Mode { Play, Capture, Benchmark, Help };

struct CommandLine {
    Mode mode = Mode::Play;
    FilmOptions film;   // the start time, the answer, the archive, the size
    std::string out;    // --capture's output: a .mp4 or .mkv file, or a directory
    uint32_t fps = 30;  // capture and benchmark
    uint32_t startMs = 0;
    uint32_t endMs = kFilmEndMs;
    bool json = false;  // --benchmark's statistics as one JSON object
    // Capture only: frames [firstFrame, firstFrame + frameCount) of the span (0: to its end),
    // each the same picture as in a capture of the whole span; and whether the sound is written.
    uint64_t firstFrame = 0;
    uint64_t frameCount = 0;
    bool sound = true;
};

/// Output sizes from 32 × 32 to 8192 × 8192; frame rates from 1 to 1000.
inline constexpr uint32_t kMinSide = 32, kMaxSide = 8192, kMaxFps = 1000;

/// Frames in a span: those whose moment start + n × 1000 / fps falls before the end.
uint64_t SpanFrameCount(uint32_t startMs, uint32_t endMs, uint32_t fps);

/// "WxH" with both sides in range; false for anything else ("10x", "640x480x2", "0x0").
bool ParseSize(const std::string& text, uint32_t& width, uint32_t& height);

/// Reads the arguments (argv[0] excluded). False with `problem` set to one line saying what is
/// wrong.
bool ParseCommandLine(int argc, const char* const* argv, CommandLine& out, std::string& problem);

/// True when --capture's output is a video file (.mp4 or .mkv, any letter case) rather than a
/// directory of frames.
bool IsVideoPath(const std::string& path);
/// True when --capture's output is the span's soundtrack alone (.wav, any letter case).
bool IsSoundPath(const std::string& path);

extern const char* const kUsage;

}  // namespace ombrel::shell
