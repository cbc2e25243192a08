/*
 * Turns a run of RGBA pictures into numbered PNG files or into a video encoded by an ffmpeg child
 * process. For a video, OpenVideo makes two pipes and spawns the child; Write then pushes each
 * picture into its standard input while a thread collects its stderr. Finish closes that input,
 * which ffmpeg sees as the end of the film, and waits for the exit status, so only then is a video
 * known to be good.
 */
#include "shell/frame_sink.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "gfx/d3dx/png_file.h"

extern char** environ;

namespace ombrel::shell {
namespace {

class PngFrames final : public FrameSink {
public:
    PngFrames(const std::string& directory, uint32_t width, uint32_t height, uint64_t firstIndex)
        : directory_(directory), width_(width), height_(height), next_(firstIndex) {
        // Holds the directory and the longest name Write can append, so the path's buffer is
        // reused from frame to frame.
        path_.reserve(directory_.size() + 32);
    }
    bool Write(const uint8_t* rgba, std::string& error) override {
        char name[32];
        // Six digits are a minimum, not a limit. The largest index has 20, and 7 + 20 + 4
        // characters plus the terminator fill the 32 bytes exactly.
        std::snprintf(name, sizeof name, "/frame-%06llu.png", static_cast<unsigned long long>(next_++));
        path_.assign(directory_).append(name);
        return gfx::d3dx::WritePng(path_, rgba, width_, height_, error);
    }
    bool Finish(std::string&) override { return true; }

private:
    std::string directory_, path_;
    uint32_t width_, height_;
    uint64_t next_;
};

// What ffmpeg says on stderr, read as it comes so that it can never block on a full pipe; the
// last lines are kept for the message when it fails.
class StderrTail {
public:
    explicit StderrTail(int fd) : fd_(fd), thread_([this] { Drain(); }) {}
    ~StderrTail() { Join(); }
    // The thread ends when read reports end of file, which needs every write end of the pipe
    // closed. The descriptor is closed only after that, and a second call does nothing.
    void Join() {
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    std::string Lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string text;
        for (const std::string& line : lines_) text += "\n  " + line;
        if (!partial_.empty()) text += "\n  " + partial_;
        return text;
    }

private:
    static constexpr size_t kKeptLines = 12;
    void Drain() {
        char buffer[4096];
        for (;;) {
            const ssize_t got = read(fd_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return;
            std::lock_guard<std::mutex> lock(mutex_);
            for (ssize_t i = 0; i < got; ++i) {
                const char c = buffer[i];
                // A carriage return ends a line too, and empty lines are dropped, so "a\r\nb"
                // gives the line "a" and the partial "b".
                if (c != '\n' && c != '\r') {
                    // Caps a line without an end; the bytes past 1000 are read but dropped.
                    if (partial_.size() < 1000) partial_ += c;
                    continue;
                }
                if (partial_.empty()) continue;
                lines_.push_back(std::move(partial_));
                partial_.clear();
                if (lines_.size() > kKeptLines) lines_.pop_front();
            }
        }
    }

    int fd_;
    std::mutex mutex_;
    std::deque<std::string> lines_;
    std::string partial_;
    // Declared last so that the mutex and buffers Drain uses exist before the thread starts.
    std::thread thread_;
};

class Video final : public FrameSink {
public:
    Video(pid_t pid, int input, int errors, size_t frameBytes)
        : pid_(pid), input_(input), tail_(errors), frameBytes_(frameBytes) {}
    // Without this an abandoned sink would leave the child unreaped; its error is lost here, so
    // call Finish first to learn it.
    ~Video() override {
        std::string ignored;
        Finish(ignored);
    }
    bool Write(const uint8_t* rgba, std::string& error) override {
        size_t done = 0;
        while (done < frameBytes_) {
            // A pipe may accept only part of a frame (640 × 480 is 1,228,800 bytes), so the loop
            // resumes after the bytes taken.
            const ssize_t n = write(input_, rgba + done, frameBytes_ - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // ffmpeg has stopped reading: it failed, and its own words say why.
                Finish(error);
                if (error.empty()) error = "ffmpeg stopped taking frames";
                return false;
            }
            done += size_t(n);
        }
        return true;
    }
    bool Finish(std::string& error) override {
        // Already reaped, by a failed Write or an earlier Finish: the stored result is returned
        // and `error` stays untouched.
        if (pid_ < 0) return finishedOk_;
        // Must come before the join: ffmpeg waits for more frames while the input is open, keeps
        // stderr open, and the join would never return.
        if (input_ >= 0) close(input_);
        input_ = -1;
        tail_.Join();
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        finishedOk_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (!finishedOk_) {
            error = WIFEXITED(status) ? "ffmpeg failed with exit status " + std::to_string(WEXITSTATUS(status))
                                      : "ffmpeg was ended by signal " + std::to_string(WTERMSIG(status));
            error += tail_.Lines();
        }
        return finishedOk_;
    }

private:
    pid_t pid_;
    int input_;
    StderrTail tail_;
    size_t frameBytes_;
    bool finishedOk_ = false;
};

// Only `text` is folded to lower case, so `suffix` must be given in lower case: "A.MP4" matches
// ".mp4".
bool EndsWith(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != suffix[i]) return false;
    return true;
}

}  // namespace

std::unique_ptr<FrameSink> OpenPngFrames(const std::string& directory, uint32_t width, uint32_t height,
                                         uint64_t firstIndex) {
    return std::make_unique<PngFrames>(directory, width, height, firstIndex);
}

std::string FfmpegProgram() {
    const char* program = std::getenv("OMBREL_FFMPEG");
    return program && *program ? program : "ffmpeg";
}

std::unique_ptr<FrameSink> OpenVideo(const std::string& path, const std::string& wavPath, uint32_t width,
                                     uint32_t height, uint32_t fps, std::string& error) {
    const std::string program = FfmpegProgram();
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::vector<std::string> args = {
        program, "-hide_banner", "-nostats", "-loglevel", "error", "-y",
        // The frames, raw on standard input; the back buffer's alpha carries nothing to show.
        "-f", "rawvideo", "-pix_fmt", "rgba", "-video_size", size, "-framerate", std::to_string(fps), "-i", "pipe:0"};
    // ffmpeg applies options to the next file named, so this second input goes after the frames'
    // input and before the output's options. Input 0 is then the picture and input 1 the sound.
    if (!wavPath.empty())
        args.insert(args.end(), {"-i", wavPath, "-map", "0:v:0", "-map", "1:a:0", "-c:a", "aac", "-b:a", "192k"});
    // yuv420p: the chroma layout every player takes. A capture cut at whole seconds must join into
    // the very pictures of one capture: so a closed group of pictures starts every second, the
    // quantizer is constant (a rate control carries history across the cut), and the encoder's
    // thread count, which changes its output, is the same on every machine. Quantizer 21 is as
    // close to the frames as CRF 18 was, for 10 to 40 % more bytes.
    const std::string second = std::to_string(fps);
    // At 30 fps both key frame intervals are 30 and scene cuts add none, so key frames fall on
    // frames 0, 30, 60.
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "veryfast", "-qp", "21", "-g", second, "-keyint_min", second,
                             "-sc_threshold", "0", "-threads", "4", "-pix_fmt", "yuv420p"});
    if (EndsWith(path, ".mp4")) args.insert(args.end(), {"-movflags", "+faststart"});
    args.push_back(path);
    std::vector<char*> argv;
    // These pointers lead into the strings of `args`, which must not change until the spawn is
    // done.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    // Close-on-exec keeps these ends out of other child processes, where a stray copy would hold
    // back end of file; the copies made by dup2 below stay open in ffmpeg.
    int input[2], errors[2];
    if (pipe2(input, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return nullptr;
    }
    if (pipe2(errors, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        close(input[0]);
        close(input[1]);
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    // Ignored signals stay ignored across exec, and this process ignores SIGPIPE once a video has
    // been opened, so the child gets the defaults back.
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    // In a group of its own ffmpeg misses a Ctrl-C typed at the terminal, and can still complete
    // the file when its input closes.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The child's ends must go here: a kept read end would let Write block on a dead ffmpeg
    // instead of failing, and a kept stderr end would leave the tail thread waiting forever.
    close(input[0]);
    close(errors[1]);
    // posix_spawnp returns the error number itself, so errno is not consulted.
    if (spawned != 0) {
        error = "cannot run " + program + ": " + std::strerror(spawned) +
                (spawned == ENOENT ? " (install ffmpeg: scripts/deps.sh)" : "");
        close(input[1]);
        close(errors[0]);
        return nullptr;
    }
    // A dead ffmpeg must show as a failed write, not end this process.
    std::signal(SIGPIPE, SIG_IGN);
    // The sink now owns the process and both remaining pipe ends.
    return std::make_unique<Video>(pid, input[1], errors[0], size_t(width) * height * 4);
}

}  // namespace ombrel::shell
