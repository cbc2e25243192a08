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

// The values the shell owns, created in start-up order and released at shutdown.
struct Film {
    std::unique_ptr<QpkArchive> archive;
    std::unique_ptr<ZcbScene> scene;
    std::optional<CameraTimeline> timeline;
    std::unique_ptr<BitmapFont> fonts[2];
    gfx::Texture* white = nullptr;
    std::unique_ptr<Overlays> overlays;
    bool quit = false;
    int64_t counterFrequency = 0, frameStartCount = 0, lastMeasureCount = 0;
    uint64_t frameCounter = 0;
    float measuredFrameRate = 50.0f;
    uint64_t framesPresented = 0;
    uint32_t demoTime = 0;
    std::unique_ptr<platform::FrameClock> frameClock;  // capture and benchmark runs only
    // Where the screen text goes: the fades cover the whole picture, the rest keeps its shape.
    struct Placement {
        float scaleX = 1.0f, scaleY = 1.0f, offsetX = 0.0f, offsetY = 0.0f;
    };
    Placement fadePlacement, textPlacement;
    FrameParts* parts = nullptr;
};

// Never destroyed: an exit during start-up must not release fonts or textures after the
// device they belong to has gone with the display's own static.
Film& TheFilm() {
    static Film* film = new Film;
    return *film;
}

[[noreturn]] void Exit(int code) {
    std::fflush(nullptr);
    std::exit(code);
}

void DestroyScene() { TheFilm().scene.reset(); }

// What a fatal content failure tears down before the process ends: what exists of the fonts
// and the scene, then the device and the window.
[[noreturn]] void ExitAfterContentFailure() {
    Film& f = TheFilm();
    f.overlays.reset();
    f.fonts[0].reset();
    f.fonts[1].reset();
    DestroyScene();
    ReleaseDevice();
    DestroyMainWindow();
    Exit(1);
}

// The data archive: the one named on the command line, else the one appended to the program,
// else ombrel.dat; none found only warns, and everything is read from loose files.
void OpenArchive(const FilmOptions& options) {
    Film& f = TheFilm();
    f.archive = std::make_unique<QpkArchive>();
    if (!options.dataPath.empty()) {
        if (!f.archive->Open(options.dataPath)) {
            const std::string text = "Cannot open data file " + options.dataPath;
            platform::MessageBoxA(nullptr, text.c_str(), "Ombrel", platform::MB_OK | platform::MB_ICONHAND);
            Exit(1);
        }
    } else {
        const std::string self = platform::ModuleFileName();
        if ((self.empty() || !f.archive->Open(self)) && !f.archive->Open(kDataFile)) {
            platform::MessageBoxA(nullptr, "Data file not found!", "Ombrel", platform::MB_OK);
            f.archive.reset();
        }
    }
    SetActiveArchive(f.archive.get());
}

void LoadScene() {
    Film& f = TheFilm();
    f.scene = std::make_unique<ZcbScene>(TheDisplay().device.get());
    if (f.scene->load(kSceneFile, f.archive.get())) return;
    const std::string text = std::string("Error loading file ") + kSceneFile + ":\n" + f.scene->lastError;
    platform::MessageBoxA(nullptr, text.c_str(), "Scene Init Error", platform::MB_OK | platform::MB_ICONHAND);
    DestroyScene();
    ReleaseDevice();
    DestroyMainWindow();
    Exit(1);
}

void LoadFonts() {
    Film& f = TheFilm();
    for (int i = 0; i < 2; ++i) {
        f.fonts[i] = std::make_unique<BitmapFont>(TheDisplay().device.get(), kFontFiles[i], nullptr);
        if (!f.fonts[i]->ok()) {
            const std::string text =
                std::string("Cannot load font image ") + kFontFiles[i] + ":\n" + f.fonts[i]->lastError();
            platform::MessageBoxA(nullptr, text.c_str(), "Ombrel", platform::MB_OK | platform::MB_ICONHAND);
            ExitAfterContentFailure();
        }
    }
    for (int i = 0; i < 2; ++i) f.fonts[i]->spacing = kFontSpacing[i];
}

// The fades stretch over the whole picture; titles, subtitles and the scroller keep their
// shape on its middle 4 : 3, which is all of it unless the picture fills a wider or taller frame.
void PlaceScreenText(Film& f, uint32_t width, uint32_t height) {
    const float sx = float(width) / float(kScreenWidth), sy = float(height) / float(kScreenHeight);
    const float s = std::min(sx, sy);
    f.fadePlacement = {sx, sy, 0.0f, 0.0f};
    f.textPlacement = {s, s, (float(width) - s * float(kScreenWidth)) * 0.5f, (float(height) - s * float(kScreenHeight)) * 0.5f};
}

// Everything a frame reads of time, read here and nowhere else: the performance counter for
// the particle step and the soundtrack clock for everything shown.
// On a frame clock both stand at the frame's number, however long the frames took.
void ReadFrameClocks(Film& f) {
    if (f.frameClock) f.frameClock->SetFrame(int64_t(f.framesPresented));
    platform::QueryPerformanceCounter(&f.frameStartCount);
    f.demoTime = Soundtrack::TimeMs();
}

// The wall clock once the device has drawn everything asked of it, for measuring frame parts.
double IdleNow(gfx::Device& device) {
    device.WaitForIdle();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Every 20 frames the frame rate over them sets the particle time step.
void MeasureFrameRate(Film& f) {
    if (++f.frameCounter != kRateWindow) return;
    f.frameCounter = 0;
    f.measuredFrameRate =
        float(f.counterFrequency) * float(kRateWindow) / float(f.frameStartCount - f.lastMeasureCount);
    f.lastMeasureCount = f.frameStartCount;
    particleEngine().setTimeStep(1.0f / f.measuredFrameRate);
}

}  // namespace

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

void StartFilm(const FilmOptions& options) {
    Film& f = TheFilm();
    f = Film{};
    OpenArchive(options);
    const int32_t startMs = options.startMs;

    if (options.fixedFps > 0) {
        f.frameClock = std::make_unique<platform::FrameClock>(options.fixedFps);
        platform::SetClockSource(f.frameClock.get());
        Soundtrack::InitSilent();
        // The particles of a run on the frame clock start where a fresh program's do.
        particleEngine().reset();
    } else {
        Soundtrack::Init();
    }

    Display& d = TheDisplay();
    d.headless = options.headless;
    d.width = options.width ? options.width : kScreenWidth;
    d.height = options.height ? options.height : kScreenHeight;
    PictureSize(d.width, d.height, options.fill, d.pictureWidth, d.pictureHeight);
    PlaceScreenText(f, d.pictureWidth, d.pictureHeight);
    // Headless there is no window to ask about.
    switch (options.headless ? FullscreenChoice::Windowed : options.fullscreen) {
        case FullscreenChoice::Ask: AskFullscreen(); break;
        case FullscreenChoice::Windowed: d.fullscreen = false; break;
        case FullscreenChoice::Fullscreen: d.fullscreen = true; break;
    }
    SetFatalErrorCleanup(DestroyScene);
    if (!options.headless) {
        CreateMainWindow();
        d.window->ShowCursor(false);
    }
    CreateDevice();

    LoadScene();
    for (const auto& camera : f.scene->cameras) camera->aspect = float(d.pictureWidth) / float(d.pictureHeight);
    f.timeline.emplace(f.scene.get());
    f.timeline->Load(f.archive.get());

    // On the frame clock start-up counts as the frame before the first, so the first rate
    // measurement spans 20 frames like every later one.
    if (f.frameClock) f.frameClock->SetFrame(-1);
    platform::QueryPerformanceFrequency(&f.counterFrequency);
    platform::QueryPerformanceCounter(&f.frameStartCount);
    f.lastMeasureCount = f.frameStartCount;
    if (f.frameClock) f.frameClock->SetFrame(0);
    particleEngine().setTimeStep(kInitialTimeStep);
    f.scene->currentCamera = f.scene->cameras.empty() ? nullptr : f.scene->cameras.front().get();

    LoadFonts();
    f.white = LoadTexture(kWhiteTexture, nullptr);
    f.overlays = std::make_unique<Overlays>(d.device.get(), f.fonts[0].get(), f.fonts[1].get(), f.white,
                                            LoadOverlayTexts());

    Soundtrack::Play();
    if (startMs > 0) Soundtrack::Seek(uint32_t(startMs));
}

bool RunFrame() {
    Film& f = TheFilm();
    Display& d = TheDisplay();
    if (f.quit) return false;
    if (d.window) d.window->PumpOneMessage();
    ReadFrameClocks(f);
    MeasureFrameRate(f);

    gfx::Device& device = *d.device;
    if (gfx::SUCCEEDED(device.BeginScene())) {
        f.timeline->Update(float(f.demoTime));
        const double overlaysFrom = f.parts ? IdleNow(device) : 0.0;
        ApplyScreenTextState(&device);
        const auto place = [&device](const Film::Placement& p) {
            device.SetPreTransformedScale(p.scaleX, p.scaleY, p.offsetX, p.offsetY);
        };
        place(f.fadePlacement);
        f.overlays->DrawFades(f.demoTime);
        place(f.textPlacement);
        f.overlays->DrawCaptions(f.demoTime);
        f.overlays->DrawScroller(float(f.demoTime));
        device.SetPreTransformedScale(1.0f, 1.0f);
        if (f.parts) f.parts->overlays += IdleNow(device) - overlaysFrom;
        device.EndScene();
    }
    device.Present();
    ++f.framesPresented;

    if (f.demoTime >= kFilmEndMs || (d.window && d.window->quitRequested())) f.quit = true;
    return !f.quit;
}

int StopFilm() {
    Film& f = TheFilm();
    Soundtrack::Stop();
    f.overlays.reset();  // its fade sprite goes with the device's other resources
    f.fonts[0].reset();
    f.fonts[1].reset();
    DestroyScene();
    if (f.white) f.white->Release();
    f.white = nullptr;
    ReleaseDevice();
    DestroyMainWindow();
    SetActiveArchive(nullptr);
    if (f.archive) f.archive->Close();
    f.archive.reset();
    f.timeline.reset();
    SetFatalErrorCleanup(nullptr);
    if (f.frameClock) {
        platform::SetClockSource(nullptr);
        f.frameClock.reset();
    }
    f.parts = nullptr;
    return 0;
}

int RunFilm(const FilmOptions& options) {
    StartFilm(options);
    while (RunFrame()) {
    }
    return StopFilm();
}

void MeasureFrameParts(FrameParts* parts) {
    Film& f = TheFilm();
    f.parts = parts;
    if (f.scene) f.scene->passTimes = parts ? &parts->scene : nullptr;
}

uint64_t FramesPresented() { return TheFilm().framesPresented; }
int64_t LastFrameCounter() { return TheFilm().frameStartCount; }
uint32_t LastDemoTime() { return TheFilm().demoTime; }
gfx::Device* FilmDevice() { return TheDisplay().device.get(); }

}  // namespace ombrel::shell
