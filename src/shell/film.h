#pragma once
// The film's entry and frame loop: a Film starts up in a fixed order (archive, start time,
// soundtrack, fullscreen question, window, device, scene, camera cuts, clocks, fonts, fade
// texture, music), then draws one frame per call until the demo clock reaches 247000 ms or the
// viewer asks to quit (Escape, closing the window), and shuts down in the fixed order when it
// goes. A failed start-up hands back its failure (the message and the exit code: 1 content and
// sound, 5 window and device, 10 no message box) after releasing what it had made; the
// program's main shows it and exits. Nothing is printed per frame.
//
// One film at a time per process, main thread only: the sound library, the platform clock and
// the particle engine it drives are the process's own.

#include <cstdint>
#include <memory>
#include <string>

#include "scene/scene.h"
#include "shell/failure.h"
#include "text/film_timeline.h"

namespace ombrel::gfx {
class Device;
}

namespace ombrel::shell {

enum class FullscreenChoice { Ask, Windowed, Fullscreen };

inline constexpr uint32_t kScreenWidth = 640, kScreenHeight = 480;

struct FilmOptions {
    int32_t startMs = 0;                                // seek there first when above 0
    FullscreenChoice fullscreen = FullscreenChoice::Ask;
    std::string dataPath;                               // this archive instead of the usual lookup
    bool headless = false;                              // no window: the device renders offscreen
    // The frame: the window's drawing area, or the captured frame. The picture inside it keeps
    // the film's 4 : 3 with black bars beside or above and below (see PictureSize), or with
    // `fill` takes the whole frame, the cameras' view widened or heightened to its shape. The
    // screen text, laid out for 640 × 480, keeps its shape too, on the frame's middle 4 : 3.
    uint32_t width = kScreenWidth, height = kScreenHeight;
    bool fill = false;
    // Above 0, the film runs on a frame clock (capture, benchmark): frame n reads the demo time
    // startMs + round(n × 1000 / fixedFps) and a performance counter that advances exactly
    // 1000 / fixedFps ms a frame, whatever the wall clock does; no sound device is opened and
    // the particles start from a fresh engine, so two runs draw the same frames.
    uint32_t fixedFps = 0;
};

/// Where the frames' time went, added up over the frames measured, in seconds.
struct FrameParts {
    PassTimes scene;        // SetTime and the main RenderFrame, pass by pass
    double overlays = 0.0;  // fades, captions and scroller
};

/// The picture inside a frame of `width` × `height`: the frame itself when filling it, else the
/// largest 4 : 3 rectangle it holds (1440 × 1080 in 1920 × 1080), rounded to whole pixels.
void PictureSize(uint32_t width, uint32_t height, bool fill, uint32_t& pictureWidth, uint32_t& pictureHeight);

/// The start time of a command-line argument by strtol rules (base 10, optional sign, leading
/// digits, 0 without any), held to the 32-bit range.
int32_t ParseStartTime(const char* text);

class Film {
public:
    Film();
    /// Shutdown: the music stops, then the overlays, fonts, scene and fade texture go, then
    /// the device and the window, then the archive.
    ~Film();
    Film(const Film&) = delete;
    Film& operator=(const Film&) = delete;

    /// Start-up, ready for the first frame; false with `failure` set when a step fails, having
    /// released what the steps before it made.
    bool Start(const FilmOptions& options, Failure& failure);
    /// One iteration of the frame loop; false once the film is over (that frame was presented).
    bool RunFrame();
    /// A frame of the loop on a frame clock that is neither drawn nor presented: the clocks,
    /// the particles, the camera cuts' smoothing and the scroller move on exactly as a drawn
    /// frame would move them, so the frames after it come out as in a run that drew it. What
    /// a drawn frame leaves for the next (the reflections' pictures) is not made: draw the
    /// frame before the first one that counts.
    void SkipFrame();

    /// From the next frame on, each frame waits for the device after the scene and after the
    /// overlays and adds its parts to `parts`; null stops measuring.
    void MeasureFrameParts(FrameParts* parts);

    /// Frames presented since start-up, the demo time and performance counter the last frame
    /// read, and the device (null before start-up).
    uint64_t framesPresented() const;
    uint32_t lastDemoTime() const;
    int64_t lastFrameCounter() const;
    gfx::Device* device() const;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

/// The whole run: start-up, frames until the end, shutdown. False with `failure` when start-up
/// fails; a film that ends normally exits with 0.
bool RunFilm(const FilmOptions& options, Failure& failure);

}  // namespace ombrel::shell
