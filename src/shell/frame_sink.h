#pragma once
// Where captured frames go: PNG files in a directory, or a video written by the ffmpeg program
// from raw frames on a pipe. Frames are RGBA8, rows top first, all of one size, handed over in
// order.

#include <cstdint>
#include <memory>
#include <string>

namespace ombrel::shell {

class FrameSink {
public:
    virtual ~FrameSink() = default;
    /// The next frame; false with `error` set when it cannot be written (the capture stops).
    virtual bool Write(const uint8_t* rgba, std::string& error) = 0;
    /// Closes the output so that what was written plays; false with `error` set on failure.
    virtual bool Finish(std::string& error) = 0;
};

/// frame-NNNNNN.png in `directory`, which exists, numbered on from `firstIndex`.
std::unique_ptr<FrameSink> OpenPngFrames(const std::string& directory, uint32_t width, uint32_t height,
                                         uint64_t firstIndex = 0);

/// The program run for videos: $OMBREL_FFMPEG when set, else "ffmpeg" from the PATH.
std::string FfmpegProgram();

/// Starts ffmpeg writing `path` (.mp4 or .mkv): H.264 in yuv420p from the frames at `fps`, and
/// AAC from the WAV file `wavPath` (none when it is empty). ffmpeg runs in a process group of its own, so Ctrl-C at the
/// terminal reaches only the capture, which then finishes the file. Null with `error` set when
/// ffmpeg cannot be started.
std::unique_ptr<FrameSink> OpenVideo(const std::string& path, const std::string& wavPath, uint32_t width,
                                     uint32_t height, uint32_t fps, std::string& error);

}  // namespace ombrel::shell
