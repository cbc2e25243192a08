/*
 * Runs the film without a window for two ends: storing its frames or timing them. Both runs start
 * a Film and step it with RunFrame, and after each step FrameReader copies the picture into one
 * opaque buffer of the requested size. RunCapture checks the output and writes the sound before it
 * opens the FrameSink that takes this buffer, and Finish on the sink closes the result.
 * RunBenchmark drops the pixels and keeps the times for SummariseFrameTimes. The signal handler
 * sets a process-wide flag that the loops look at between frames, so a stop still goes through the
 * normal ending.
 */
#include "shell/capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "gfx/device.h"
#include "shell/film.h"
#include "shell/frame_sink.h"
#include "shell/soundtrack_wav.h"

namespace ombrel::shell {
namespace {

// Number of the last stop signal, 0 while there was none. A handler may interrupt the program
// anywhere, and volatile sig_atomic_t is the type the language lets it write.
volatile std::sig_atomic_t g_stopSignal = 0;

void OnStopSignal(int signal) { g_stopSignal = signal; }

// Ctrl-C and SIGTERM end the run after the frame in progress, so the output is closed properly.
class StopSignals {
public:
    // Clears the flag first, so that a stop from an earlier run does not end this one, then keeps
    // the former handlers for the destructor.
    StopSignals() {
        g_stopSignal = 0;
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        // With SA_RESTART, a system call that the signal interrupts is resumed where the system
        // allows it, instead of failing with EINTR in the middle of writing a frame.
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, &savedInt_);
        sigaction(SIGTERM, &action, &savedTerm_);
    }
    ~StopSignals() {
        sigaction(SIGINT, &savedInt_, nullptr);
        sigaction(SIGTERM, &savedTerm_, nullptr);
    }
    int stopped() const { return g_stopSignal; }

private:
    struct sigaction savedInt_ {};
    struct sigaction savedTerm_ {};
};

// Seconds on the steady clock, which setting the system time does not move. Its zero point is
// arbitrary, so use differences between two calls.
double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// One line on stderr, rewritten in place on a terminal a few times a second; elsewhere (a log)
// a line every ten seconds.
class Progress {
public:
    // last_ starts at the start time, so the first line comes after a full interval. It is
    // initialised from start_, which must therefore stay declared before it.
    Progress(const char* what, uint64_t total)
        : what_(what), total_(total), terminal_(isatty(STDERR_FILENO) == 1), start_(Now()), last_(start_) {}
    void Frame(uint64_t done) {
        const double now = Now();
        if (now - last_ < (terminal_ ? 0.25 : 10.0)) return;
        last_ = now;
        Print(done, now, false);
    }
    void Done(uint64_t done) { Print(done, Now(), true); }

private:
    void Print(uint64_t done, double now, bool last) {
        const double seconds = now - start_;
        const double fps = seconds > 0 ? double(done) / seconds : 0.0;
        // Seconds left at the average speed so far, rounded: 300 of 900 frames in 10 s is 30 per
        // second, so 600 / 30 gives 20 and prints as 0:20. The min keeps the unsigned subtraction
        // from wrapping if done exceeds the total.
        const uint64_t left = fps > 0 ? uint64_t(double(total_ - std::min(done, total_)) / fps + 0.5) : 0;
        char line[160];
        std::snprintf(line, sizeof line, "%s: frame %llu/%llu (%.1f%%), %.1f frames per second, %llu:%02llu left",
                      what_, static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_),
                      total_ ? 100.0 * double(done) / double(total_) : 100.0, fps,
                      static_cast<unsigned long long>(left / 60), static_cast<unsigned long long>(left % 60));
        // The carriage return goes back to the start of the line, and padding to 78 columns wipes
        // what a longer previous text left there. The last call adds the line feed, so later
        // messages start on their own line.
        if (terminal_)
            std::fprintf(stderr, "\r%-78s%s", line, last ? "\n" : "");
        else
            std::fprintf(stderr, "%s\n", line);
        std::fflush(stderr);
    }

    const char* what_;
    uint64_t total_;
    bool terminal_;
    double start_, last_;
};

// The frame just presented, read back opaque (the back buffer's alpha holds what the passes
// left there, the depth-of-field blur amounts, not coverage) and put in the middle of the
// captured frame, which is black around a picture that keeps its shape in a frame of another.
class FrameReader {
public:
    // The vector starts as zeros, so setting each fourth byte makes the whole frame opaque black.
    // Read relies on this for the border, which it does not paint.
    FrameReader(gfx::Device& device, uint32_t width, uint32_t height)
        : device_(device), width_(width), height_(height), frame_(size_t(width) * height * 4) {
        for (size_t i = 3; i < frame_.size(); i += 4) frame_[i] = 255;
    }

    // Fills the frame from the back buffer. It returns false when the device cannot deliver the
    // picture or when the picture is larger than the frame, which would make the margins below
    // wrap.
    bool Read() {
        uint32_t w = 0, h = 0;
        const bool whole = device_.backBufferWidth() == width_ && device_.backBufferHeight() == height_;
        // A back buffer of the frame's own size is read straight into the frame, which saves a
        // copy. Any other goes through picture_ first, because its rows have a different length.
        std::vector<uint8_t>& into = whole ? frame_ : picture_;
        if (gfx::FAILED(device_.ReadBackBuffer(into, w, h)) || w > width_ || h > height_) return false;
        if (!whole) {
            // Margins in pixels, row in bytes at four per pixel. A 1440x1080 picture in a
            // 1920x1080 frame gets left = 240, top = 0 and row = 5760, so each line is copied to
            // start at pixel 240.
            const size_t left = (width_ - w) / 2, top = (height_ - h) / 2, row = size_t(w) * 4;
            for (size_t y = 0; y < h; ++y)
                std::memcpy(&frame_[((top + y) * width_ + left) * 4], &picture_[y * row], row);
        }
        // Both ways of reading bring the back buffer's alpha along, so it is overwritten across
        // the picture's rectangle. The border still holds the constructor's 255.
        for (size_t y = (height_ - h) / 2; y < (height_ - h) / 2 + h; ++y) {
            uint8_t* pixel = &frame_[(y * width_ + (width_ - w) / 2) * 4];
            for (size_t x = 0; x < w; ++x, pixel += 4) pixel[3] = 255;
        }
        return true;
    }
    const uint8_t* data() const { return frame_.data(); }

private:
    gfx::Device& device_;
    uint32_t width_, height_;
    std::vector<uint8_t> frame_, picture_;
};

// The WAV a video is muxed from, in the temporary directory and removed afterwards.
class TemporaryWav {
public:
    // Reserves a unique name by creating the file. If that fails, path_ stays empty, which
    // RunCapture takes as the failure and the destructor as nothing to remove.
    TemporaryWav() {
        std::error_code ec;
        std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
        if (ec) dir = "/tmp";
        std::string pattern = (dir / "ombrel-capture-XXXXXX.wav").string();
        // mkstemps replaces the six X in place, and the 4 tells it to leave the ".wav" ending
        // alone. The two must change together.
        const int fd = mkstemps(pattern.data(), 4);
        if (fd >= 0) {
            close(fd);
            path_ = pattern;
        }
    }
    ~TemporaryWav() {
        if (!path_.empty()) std::remove(path_.c_str());
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The film goes with the run's scope.
int Fail(const std::string& message) {
    std::fprintf(stderr, "ombrel: %s\n", message.c_str());
    return 1;
}

// The span as text for the status lines, such as "640x480 at 30 fps, 0 to 247000 ms". The
// picture's own size is added when it does not cover the frame.
std::string Span(const CommandLine& c) {
    uint32_t w = 0, h = 0;
    PictureSize(c.film.width, c.film.height, c.film.fill, w, h);
    const std::string shape = c.film.fill ? " (filled)"
                              : w != c.film.width || h != c.film.height
                                  ? " (the picture " + std::to_string(w) + "x" + std::to_string(h) + " in the middle)"
                                  : "";
    return std::to_string(c.film.width) + "x" + std::to_string(c.film.height) + shape + " at " + std::to_string(c.fps) +
           " fps, " + std::to_string(c.startMs) + " to " + std::to_string(c.endMs) + " ms";
}

}  // namespace

// A frameCount of 0 means no limit. One second at 30 fps has 30 frames: from frame 20 with 50
// asked for, rest is 10 and the result is 10. The check before the subtraction keeps it from
// wrapping.
uint64_t FramesToCapture(const CommandLine& c) {
    const uint64_t span = SpanFrameCount(c.startMs, c.endMs, c.fps);
    if (c.firstFrame >= span) return 0;
    const uint64_t rest = span - c.firstFrame;
    return c.frameCount ? std::min<uint64_t>(c.frameCount, rest) : rest;
}

bool PrepareOutput(const std::string& out, bool video, std::string& problem) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (video) {
        if (fs::is_directory(out, ec)) {
            problem = "cannot write " + out + ": it is a directory";
            return false;
        }
        // Opening without O_TRUNC tests write access and leaves an existing file's contents alone,
        // in case the run fails before it writes. A file that this test itself created is removed
        // again.
        const bool existed = fs::exists(out, ec);
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            problem = "cannot write " + out + ": " + std::strerror(errno);
            return false;
        }
        close(fd);
        if (!existed) fs::remove(out, ec);
        return true;
    }
    if (fs::exists(out, ec) && !fs::is_directory(out, ec)) {
        problem = "cannot write frames into " + out + ": it is a file (name a directory, or a .mp4 or .mkv file)";
        return false;
    }
    // Makes missing parent directories too. A directory that is already there is not an error.
    fs::create_directories(out, ec);
    if (ec) {
        problem = "cannot make the directory " + out + ": " + ec.message();
        return false;
    }
    // Creating a real file shows whether the directory takes files, which its mere existence does
    // not. The probe is removed straight away.
    const std::string probe = (fs::path(out) / ".ombrel-write-test").string();
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        problem = "cannot write into " + out + ": " + std::strerror(errno);
        return false;
    }
    close(fd);
    std::remove(probe.c_str());
    return true;
}

// Sorts a copy, because a time's index in the input is its frame number, needed for the slowest
// list. Empty input returns all zeros early, since front() and the rank indexes need at least one
// element. For 200 frames the 99th percentile is sorted[197], the 198th smallest.
FrameStatistics SummariseFrameTimes(const std::vector<double>& frameMs) {
    FrameStatistics s;
    if (frameMs.empty()) return s;
    std::vector<double> sorted = frameMs;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    s.minMs = sorted.front();
    s.maxMs = sorted.back();
    // An odd count has a middle element, sorted[2] of five. An even one takes the mean of the two
    // around the middle, sorted[1] and sorted[2] of four.
    s.medianMs = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) * 0.5;
    // Nearest rank: the smallest time that at least 99 % of the frames do not exceed.
    s.p99Ms = sorted[(n * 99 + 99) / 100 - 1];
    std::vector<FrameStatistics::Slow> frames;
    frames.reserve(n);
    for (size_t i = 0; i < n; ++i) frames.push_back({uint64_t(i), frameMs[i]});
    const size_t keep = std::min<size_t>(5, n);
    // Puts just the first few in order, slowest first. Equal times go by the lower frame number,
    // so the result is definite: times 5, 9, 9 give frames 1, 2, 0.
    std::partial_sort(frames.begin(), frames.begin() + std::ptrdiff_t(keep), frames.end(),
                      [](const auto& a, const auto& b) { return a.ms > b.ms || (a.ms == b.ms && a.frame < b.frame); });
    s.slowest.assign(frames.begin(), frames.begin() + std::ptrdiff_t(keep));
    return s;
}

// The order matters: the output is checked before the costly start of the film, and the sound
// exists before the sink that reads it is opened. Locals are destroyed in reverse, so the sink
// goes before the temporary WAV and the film.
int RunCapture(const CommandLine& c, Failure& failure) {
    const bool video = IsVideoPath(c.out), soundOnly = IsSoundPath(c.out);
    std::string problem;
    // A video and a .wav are both single files, so they share the file check; anything else is
    // treated as a directory.
    if (!PrepareOutput(c.out, video || soundOnly, problem)) {
        std::fprintf(stderr, "ombrel: %s\n", problem.c_str());
        return 2;
    }
    Film film;
    if (!film.Start(c.film, failure)) return failure.exitCode;

    // The sound first, whole, so the video's frames can follow it in one pass.
    TemporaryWav temporary;
    // Empty means no soundtrack. Otherwise it is the output itself, the temporary file for a
    // video, or soundtrack.wav beside the PNG frames.
    std::string wav;
    if (soundOnly)
        wav = c.out;
    else if (c.sound)
        wav = video ? temporary.path() : (std::filesystem::path(c.out) / "soundtrack.wav").string();
    if (c.sound && wav.empty()) return Fail("cannot make a temporary file for the soundtrack");
    std::string error;
    if (!wav.empty() && !WriteSoundtrackWav(wav, c.startMs, c.endMs, error)) return Fail(error);
    if (soundOnly) {
        std::fprintf(stderr, "capture: wrote %s\n", c.out.c_str());
        return 0;
    }

    const uint64_t first = c.firstFrame, total = FramesToCapture(c);
    const uint32_t width = c.film.width, height = c.film.height;
    std::unique_ptr<FrameSink> sink =
        video ? OpenVideo(c.out, wav, width, height, c.fps, error) : OpenPngFrames(c.out, width, height, first);
    if (!sink) return Fail(error);

    std::fprintf(stderr, "capture: %llu frames, %s, to %s\n", static_cast<unsigned long long>(total), Span(c).c_str(),
                 c.out.c_str());
    // Frames before the first are run without drawing, except the one just before it, whose
    // reflections the first frame shows: the first frame then comes out as in a whole capture.
    for (uint64_t n = 0; n + 1 < first; ++n) film.SkipFrame();
    // With first = 3 the loop above skips frames 0 and 1, this call draws frame 2 unsaved, and the
    // capture loop begins at 3.
    if (first > 0) film.RunFrame();
    FrameReader reader(*film.device(), width, height);
    // From here a stop signal just sets the flag, which the loop tests before each frame.
    StopSignals signals;
    Progress progress("capture", total);
    uint64_t written = 0;
    while (written < total && !signals.stopped()) {
        // The answer is acted on after the write, so the frame on which the film reports its end
        // is still stored.
        const bool more = film.RunFrame();
        if (!reader.Read()) return Fail("cannot read the frame back");
        if (!sink->Write(reader.data(), error)) {
            // Ends the progress line that is rewritten in place, so the error does not land on it.
            progress.Done(written);
            return Fail(error);
        }
        ++written;
        progress.Frame(written);
        if (!more) break;
    }
    progress.Done(written);
    // Comes before the test for a stop, so a shortened capture is closed too. If closing fails,
    // that failure decides the exit status.
    if (!sink->Finish(error)) return Fail(error);
    if (const int signal = signals.stopped()) {
        std::fprintf(stderr, "capture: stopped by %s after %llu of %llu frames; %s holds them\n",
                     signal == SIGINT ? "Ctrl-C" : "SIGTERM", static_cast<unsigned long long>(written),
                     static_cast<unsigned long long>(total), c.out.c_str());
        // The shell convention: SIGINT is 2 and gives 130, SIGTERM is 15 and gives 143.
        return 128 + signal;
    }
    std::fprintf(stderr, "capture: wrote %s\n", c.out.c_str());
    return 0;
}

// Times each frame from the start of drawing to the end of its read-back, then splits the sum
// among the parts. There is no sink and no sound, so encoding and disk do not count.
int RunBenchmark(const CommandLine& c, Failure& failure) {
    Film film;
    if (!film.Start(c.film, failure)) return failure.exitCode;
    const uint64_t total = SpanFrameCount(c.startMs, c.endMs, c.fps);
    std::vector<double> frameMs;
    // Runs parallel to frameMs: the same index is the same frame, which lets the slowest list look
    // up its film time.
    std::vector<uint32_t> demoMs;
    frameMs.reserve(total);
    demoMs.reserve(total);
    FrameReader reader(*film.device(), c.film.width, c.film.height);
    FrameParts parts;
    double readBack = 0.0;
    film.MeasureFrameParts(&parts);
    StopSignals signals;
    Progress progress("benchmark", total);
    const double started = Now();
    while (frameMs.size() < total && !signals.stopped()) {
        const double from = Now();
        const bool more = film.RunFrame();
        const double drawn = Now();
        if (!reader.Read()) return Fail("cannot read the frame back");
        const double to = Now();
        readBack += to - drawn;
        // The read-back is part of the frame's time and is also summed separately for its own
        // share. The bookkeeping after this point falls outside the frame time but inside the
        // overall seconds.
        frameMs.push_back((to - from) * 1000.0);
        demoMs.push_back(film.lastDemoTime());
        progress.Frame(frameMs.size());
        if (!more) break;
    }
    const double seconds = Now() - started;
    progress.Done(frameMs.size());
    // parts is destroyed before film, so the film must not keep the pointer.
    film.MeasureFrameParts(nullptr);

    const FrameStatistics stats = SummariseFrameTimes(frameMs);
    const size_t n = frameMs.size();
    double measured = 0.0;
    for (double ms : frameMs) measured += ms / 1000.0;
    struct Share {
        const char* name;
        const char* key;
        double seconds;
    };
    // The frame's passes, then what the shell does around them.
    constexpr size_t kPasses = size_t(FramePass::Count);
    // One entry per pass plus three: overlays, read-back and the remainder. "other" must stay
    // last, since it is filled in through the last index.
    std::array<Share, kPasses + 3> shares;
    for (size_t i = 0; i < kPasses; ++i)
        shares[i] = {kFramePassNames[i].text, kFramePassNames[i].key, parts.scene.seconds[i]};
    shares[kPasses] = {"overlays", "overlays", parts.overlays};
    shares[kPasses + 1] = {"read-back", "read_back", readBack};
    shares[kPasses + 2] = {"other", "other", 0.0};
    double accounted = 0.0;
    for (const Share& s : shares) accounted += s.seconds;
    // What no part accounts for: 10 s measured with 9.2 s accounted leaves 0.8 s, a share of 8 %.
    // The max keeps small timing differences from making it negative.
    shares[std::size(shares) - 1].seconds = std::max(0.0, measured - accounted);
    const auto share = [&](double part) { return measured > 0 ? part / measured : 0.0; };
    const double fps = seconds > 0 ? double(n) / seconds : 0.0;
    // Above 1 is faster than playback: 60 frames per second drawn for a 30 fps span gives 2.0. The
    // parser refuses an fps of 0, so the division holds.
    const double realTime = fps / double(c.fps);

    // One JSON object on one line of stdout. Progress goes to stderr, so the output can be piped
    // to another program.
    if (c.json) {
        std::printf(
            "{\"width\": %u, \"height\": %u, \"fps\": %u, \"start_ms\": %u, \"end_ms\": %u, \"frames\": %zu, "
            "\"seconds\": %.3f, \"frames_per_second\": %.3f, \"real_time_ratio\": %.4f, "
            "\"frame_ms\": {\"min\": %.3f, \"median\": %.3f, \"p99\": %.3f, \"max\": %.3f}, \"shares\": {",
            c.film.width, c.film.height, c.fps, c.startMs, c.endMs, n, seconds, fps, realTime, stats.minMs,
            stats.medianMs, stats.p99Ms, stats.maxMs);
        for (size_t i = 0; i < std::size(shares); ++i)
            std::printf("%s\"%s\": %.4f", i ? ", " : "", shares[i].key, share(shares[i].seconds));
        std::printf("}, \"slowest\": [");
        for (size_t i = 0; i < stats.slowest.size(); ++i)
            std::printf("%s{\"frame\": %llu, \"demo_ms\": %u, \"ms\": %.3f}", i ? ", " : "",
                        static_cast<unsigned long long>(stats.slowest[i].frame), demoMs[stats.slowest[i].frame],
                        stats.slowest[i].ms);
        std::printf("], \"stopped\": %s}\n", signals.stopped() ? "true" : "false");
    } else {
        std::printf("benchmark: %zu frames, %s: %.1f s, %.2f frames per second, %.3f x real time\n", n, Span(c).c_str(),
                    seconds, fps, realTime);
        std::printf("frame time: min %.1f ms, median %.1f ms, 99th percentile %.1f ms, max %.1f ms\n", stats.minMs,
                    stats.medianMs, stats.p99Ms, stats.maxMs);
        std::printf("share of frame time (each part waits for the device to finish it):\n");
        for (const Share& s : shares) std::printf("  %-18s %5.1f %%\n", s.name, 100.0 * share(s.seconds));
        std::printf("slowest frames:\n");
        for (const FrameStatistics::Slow& s : stats.slowest)
            std::printf("  frame %llu at %u ms: %.1f ms\n", static_cast<unsigned long long>(s.frame), demoMs[s.frame],
                        s.ms);
    }
    // Pushes the report out before the status is returned, as stdout is buffered when it goes to a
    // pipe or file.
    std::fflush(stdout);
    if (const int signal = signals.stopped()) return 128 + signal;
    return 0;
}

}  // namespace ombrel::shell
