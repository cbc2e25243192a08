#include "shell/film.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "archive/assets.h"
#include "archive/qpk_archive.h"
#include "gfx/device.h"
#include "particles/particle_engine.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "scene/draw_state.h"
#include "scene/load/zcb_scene.h"
#include "shell/camera_timeline.h"
#include "shell/display.h"
#include "shell/failure.h"
#include "shell/load_texture.h"
#include "shell/soundtrack.h"
#include "text/bitmap_font.h"
#include "text/overlays.h"

namespace ombrel::shell {
namespace {

constexpr const char* kSceneFile = "farmi.zcb";
constexpr const char* kFontFiles[2] = {"fontbold.tga", "fontfine.tga"};
constexpr float kFontSpacing[2] = {1.0f, 8.0f};
constexpr const char* kWhiteTexture = "white.tga";
constexpr const char* kDataFile = "ombrel.dat";
constexpr uint64_t kRateWindow = 20;
constexpr float kInitialTimeStep = 0.02f;

// Where the screen text goes: the fades cover the whole picture, the rest keeps its shape.
struct Placement {
    float scaleX = 1.0f, scaleY = 1.0f, offsetX = 0.0f, offsetY = 0.0f;
};

// The archive the asset readers look in, for as long as it is open.
struct ActiveArchiveScope {
    ~ActiveArchiveScope() { SetActiveArchive(nullptr); }
};
// The frame clock the platform clock reads, for as long as the film runs on one.
struct ClockSourceScope {
    bool set = false;
    ~ClockSourceScope() {
        if (set) platform::SetClockSource(nullptr);
    }
};

// The time and the particle step's measurement, advanced by every frame.
struct FrameTiming {
    int64_t counterFrequency = 0, frameStartCount = 0, lastMeasureCount = 0;
    uint64_t frameCounter = 0;
    float measuredFrameRate = 50.0f;
    uint64_t framesPresented = 0;
    uint32_t demoTime = 0;
};

// The wall clock once the device has drawn everything asked of it, for measuring frame parts.
double IdleNow(gfx::Device& device) {
    device.WaitForIdle();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// What a film holds, declared in start-up order: the members go in reverse, each after
// everything made from it.
struct Film::Parts {
    std::unique_ptr<platform::FrameClock> frameClock;  // capture and benchmark runs only
    ClockSourceScope clockSource;
    std::unique_ptr<QpkArchive> archive;
    ActiveArchiveScope activeArchive;
    Soundtrack soundtrack;
    Display display;
    std::unique_ptr<ZcbScene> scene;
    std::optional<CameraTimeline> timeline;
    std::unique_ptr<BitmapFont> fonts[2];
    gfx::Ref<gfx::Texture> white;
    std::unique_ptr<Overlays> overlays;

    FrameTiming timing;
    Placement fadePlacement, textPlacement;
    FrameParts* measuredParts = nullptr;
    bool quit = false;

    ~Parts() {
        // The music stops first; the rest goes in reverse order of making.
        soundtrack.Stop();
    }

    bool OpenArchive(const FilmOptions& options, Failure& failure);
    bool LoadScene(Failure& failure);
    bool LoadFonts(Failure& failure);
    void PlaceScreenText(uint32_t width, uint32_t height);
    void ReadFrameClocks();
    void MeasureFrameRate();
};

// The data archive: the one named on the command line, else the one appended to the program,
// else ombrel.dat; none found only warns, and everything is read from loose files.
bool Film::Parts::OpenArchive(const FilmOptions& options, Failure& failure) {
    archive = std::make_unique<QpkArchive>();
    if (!options.dataPath.empty()) {
        if (!archive->Open(options.dataPath)) {
            return failure.Set(1, "Ombrel", "Cannot open data file " + options.dataPath,
                               platform::MB_OK | platform::MB_ICONHAND);
        }
    } else {
        const std::string self = platform::ModuleFileName();
        if ((self.empty() || !archive->Open(self)) && !archive->Open(kDataFile)) {
            platform::MessageBoxA(nullptr, "Data file not found!", "Ombrel", platform::MB_OK);
            archive.reset();
        }
    }
    SetActiveArchive(archive.get());
    return true;
}

bool Film::Parts::LoadScene(Failure& failure) {
    scene = std::make_unique<ZcbScene>(display.device.get());
    if (scene->load(kSceneFile, archive.get())) return true;
    return failure.Set(1, "Scene Init Error",
                       std::string("Error loading file ") + kSceneFile + ":\n" + scene->lastError,
                       platform::MB_OK | platform::MB_ICONHAND);
}

bool Film::Parts::LoadFonts(Failure& failure) {
    for (int i = 0; i < 2; ++i) {
        fonts[i] = std::make_unique<BitmapFont>(display.device.get(), kFontFiles[i], nullptr);
        if (!fonts[i]->ok()) {
            return failure.Set(1, "Ombrel",
                               std::string("Cannot load font image ") + kFontFiles[i] + ":\n" + fonts[i]->lastError(),
                               platform::MB_OK | platform::MB_ICONHAND);
        }
    }
    for (int i = 0; i < 2; ++i) fonts[i]->spacing = kFontSpacing[i];
    return true;
}

// The fades stretch over the whole picture; titles, subtitles and the scroller keep their
// shape on its middle 4 : 3, which is all of it unless the picture fills a wider or taller frame.
void Film::Parts::PlaceScreenText(uint32_t width, uint32_t height) {
    const float sx = float(width) / float(kScreenWidth), sy = float(height) / float(kScreenHeight);
    const float s = std::min(sx, sy);
    fadePlacement = {sx, sy, 0.0f, 0.0f};
    textPlacement = {s, s, (float(width) - s * float(kScreenWidth)) * 0.5f,
                     (float(height) - s * float(kScreenHeight)) * 0.5f};
}

// Everything a frame reads of time, read here and nowhere else: the performance counter for
// the particle step and the soundtrack clock for everything shown.
// On a frame clock both stand at the frame's number, however long the frames took.
void Film::Parts::ReadFrameClocks() {
    if (frameClock) frameClock->SetFrame(int64_t(timing.framesPresented));
    platform::QueryPerformanceCounter(&timing.frameStartCount);
    timing.demoTime = soundtrack.TimeMs();
}

// Every 20 frames the frame rate over them sets the particle time step.
void Film::Parts::MeasureFrameRate() {
    FrameTiming& t = timing;
    if (++t.frameCounter != kRateWindow) return;
    t.frameCounter = 0;
    t.measuredFrameRate =
        float(t.counterFrequency) * float(kRateWindow) / float(t.frameStartCount - t.lastMeasureCount);
    t.lastMeasureCount = t.frameStartCount;
    particleEngine().setTimeStep(1.0f / t.measuredFrameRate);
}

void PictureSize(uint32_t width, uint32_t height, bool fill, uint32_t& pictureWidth, uint32_t& pictureHeight) {
    pictureWidth = width;
    pictureHeight = height;
    if (fill) return;
    // 4 : 3 in whole pixels, rounded to nearest; the wider side is cut down.
    if (uint64_t(width) * 3 > uint64_t(height) * 4)
        pictureWidth = std::max<uint32_t>(1, uint32_t((uint64_t(height) * 8 + 3) / 6));
    else
        pictureHeight = std::max<uint32_t>(1, uint32_t((uint64_t(width) * 6 + 4) / 8));
}

int32_t ParseStartTime(const char* text) {
    if (!text || !*text) return 0;
    errno = 0;
    const long value = std::strtol(text, nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return int32_t(value);
}

Film::Film() : parts_(std::make_unique<Parts>()) {}
Film::~Film() = default;

bool Film::Start(const FilmOptions& options, Failure& failure) {
    Parts& f = *parts_;
    if (!f.OpenArchive(options, failure)) return false;
    const int32_t startMs = options.startMs;

    if (options.fixedFps > 0) {
        f.frameClock = std::make_unique<platform::FrameClock>(options.fixedFps);
        platform::SetClockSource(f.frameClock.get());
        f.clockSource.set = true;
        f.soundtrack.InitSilent();
        // The particles of a run on the frame clock start where a fresh program's do.
        particleEngine().reset();
    } else if (!f.soundtrack.Init(failure)) {
        return false;
    }

    Display& d = f.display;
    d.headless = options.headless;
    d.width = options.width ? options.width : kScreenWidth;
    d.height = options.height ? options.height : kScreenHeight;
    PictureSize(d.width, d.height, options.fill, d.pictureWidth, d.pictureHeight);
    f.PlaceScreenText(d.pictureWidth, d.pictureHeight);
    // Headless there is no window to ask about.
    switch (options.headless ? FullscreenChoice::Windowed : options.fullscreen) {
        case FullscreenChoice::Ask:
            if (!AskFullscreen(d, failure)) return false;
            break;
        case FullscreenChoice::Windowed: d.fullscreen = false; break;
        case FullscreenChoice::Fullscreen: d.fullscreen = true; break;
    }
    if (!options.headless) {
        if (!CreateMainWindow(d, failure)) return false;
        d.window->ShowCursor(false);
    }
    if (!CreateDevice(d, failure)) return false;

    if (!f.LoadScene(failure)) return false;
    for (const auto& camera : f.scene->cameras) camera->aspect = float(d.pictureWidth) / float(d.pictureHeight);
    f.timeline.emplace(f.scene.get());
    f.timeline->Load(f.archive.get());

    // On the frame clock start-up counts as the frame before the first, so the first rate
    // measurement spans 20 frames like every later one.
    if (f.frameClock) f.frameClock->SetFrame(-1);
    platform::QueryPerformanceFrequency(&f.timing.counterFrequency);
    platform::QueryPerformanceCounter(&f.timing.frameStartCount);
    f.timing.lastMeasureCount = f.timing.frameStartCount;
    if (f.frameClock) f.frameClock->SetFrame(0);
    particleEngine().setTimeStep(kInitialTimeStep);
    f.scene->currentCamera = f.scene->cameras.empty() ? nullptr : f.scene->cameras.front().get();

    if (!f.LoadFonts(failure)) return false;
    f.white.reset(LoadTexture(d.device.get(), kWhiteTexture, nullptr, failure));
    if (failure) return false;
    f.overlays = std::make_unique<Overlays>(d.device.get(), f.fonts[0].get(), f.fonts[1].get(), f.white.get(),
                                            LoadOverlayTexts());

    if (!f.soundtrack.Play(failure)) return false;
    if (startMs > 0) f.soundtrack.Seek(uint32_t(startMs));
    return true;
}

bool Film::RunFrame() {
    Parts& f = *parts_;
    Display& d = f.display;
    if (f.quit || !d.device) return false;
    if (d.window) d.window->PumpOneMessage();
    f.ReadFrameClocks();
    f.MeasureFrameRate();

    gfx::Device& device = *d.device;
    if (gfx::SUCCEEDED(device.BeginScene())) {
        f.timeline->Update(float(f.timing.demoTime));
        const double overlaysFrom = f.measuredParts ? IdleNow(device) : 0.0;
        ApplyScreenTextState(&device);
        const auto place = [&device](const Placement& p) {
            device.SetPreTransformedScale(p.scaleX, p.scaleY, p.offsetX, p.offsetY);
        };
        place(f.fadePlacement);
        f.overlays->DrawFades(f.timing.demoTime);
        place(f.textPlacement);
        f.overlays->DrawCaptions(f.timing.demoTime);
        f.overlays->DrawScroller(float(f.timing.demoTime));
        device.SetPreTransformedScale(1.0f, 1.0f);
        if (f.measuredParts) f.measuredParts->overlays += IdleNow(device) - overlaysFrom;
        device.EndScene();
    }
    device.Present();
    ++f.timing.framesPresented;

    if (f.timing.demoTime >= kFilmEndMs || (d.window && d.window->quitRequested())) f.quit = true;
    return !f.quit;
}

void Film::SkipFrame() {
    Parts& f = *parts_;
    if (f.quit || !f.display.device) return;
    f.ReadFrameClocks();
    f.MeasureFrameRate();
    f.timeline->Update(float(f.timing.demoTime), false);
    f.overlays->AdvanceScroller(float(f.timing.demoTime));
    ++f.timing.framesPresented;
    if (f.timing.demoTime >= kFilmEndMs) f.quit = true;
}

void Film::MeasureFrameParts(FrameParts* parts) {
    parts_->measuredParts = parts;
    if (parts_->scene) parts_->scene->passTimes = parts ? &parts->scene : nullptr;
}

uint64_t Film::framesPresented() const { return parts_->timing.framesPresented; }
int64_t Film::lastFrameCounter() const { return parts_->timing.frameStartCount; }
uint32_t Film::lastDemoTime() const { return parts_->timing.demoTime; }
gfx::Device* Film::device() const { return parts_->display.device.get(); }

bool RunFilm(const FilmOptions& options, Failure& failure) {
    Film film;
    if (!film.Start(options, failure)) return false;
    while (film.RunFrame()) {
    }
    return true;
}

}  // namespace ombrel::shell
