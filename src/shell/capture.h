#pragma once
// The film's two headless runs on the frame clock: capture, which writes every frame of a span
// with its soundtrack (a video through ffmpeg, or PNG frames and a WAV file), and benchmark,
// which draws the span, reads every frame back as a capture would and reports where the time
// went. Both reuse the film's own start-up and frame loop; only the clock and the frames'
// destination differ. Progress goes to stderr, a few times a second at most; Ctrl-C or SIGTERM
// ends the run after the current frame.

#include <cstdint>
#include <string>
#include <vector>

#include "shell/command_line.h"
#include "shell/failure.h"

namespace ombrel::shell {

/// The frames a capture writes: the span's from --first-frame on, --frames of them when given.
uint64_t FramesToCapture(const CommandLine& command);

/// Readies `out` before anything is drawn: a directory is made if missing and must take files;
/// a video file must be creatable. False with `problem` set to one line.
bool PrepareOutput(const std::string& out, bool video, std::string& problem);

/// Exit status: 0 done, 1 a failure (its message on stderr), 2 an unusable output, 128 + the
/// signal when stopped by Ctrl-C or SIGTERM (what was captured is closed and plays). When the
/// film itself cannot start, `failure` says why and the status is its exit code, for the
/// caller to report.
int RunCapture(const CommandLine& command, Failure& failure);
/// Exit status as RunCapture's; the statistics go to stdout, also when stopped early.
int RunBenchmark(const CommandLine& command, Failure& failure);

/// The benchmark's summary of frame times in milliseconds, each with its frame number.
struct FrameStatistics {
    double minMs = 0, medianMs = 0, p99Ms = 0, maxMs = 0;
    struct Slow {
        uint64_t frame;
        double ms;
    };
    std::vector<Slow> slowest;  // the five slowest, slowest first
};
FrameStatistics SummariseFrameTimes(const std::vector<double>& frameMs);

}  // namespace ombrel::shell
