// zcb: loads a ZCB scene the way the film does, on a headless device, and reports whether it
// loads, prints what it holds as JSON or draws a frame of it; or imports a glTF scene. Each verb
// has its own file; this one reads the command line.
//
//   zcb validate FILE [--archive ARCHIVE]
//   zcb dump FILE [--archive ARCHIVE] [--time T] [--vertices]
//   zcb render FILE [--archive ARCHIVE] --time T [--camera NAME] [--size WxH] [--run-up S] [--repeat N] --out PICTURE.png
//   zcb import SCENE.gltf|SCENE.glb -o OUT.zcb [--fps N] [--scale S] [--exposure LUX] [--textures DIR]
//
// Exit status: 0 success, 1 load failure or bad usage.

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "archive/qpk_archive.h"
#include "gfx/device.h"
#include "gfx/headless.h"
#include "platform/size_text.h"
#include "scene/load/zcb_scene.h"
#include "verbs.h"

namespace ombrel::zcb_tool {

// Hands back the exit status instead of exiting, so a check in main can report and leave in one
// statement, `return UsageError(...)`, with its locals destroyed normally.
int UsageError(const std::string& text) {
    std::fprintf(stderr, "zcb: %s\n(zcb --help for usage)\n", text.c_str());
    return 1;
}

}  // namespace ombrel::zcb_tool

namespace {

using namespace ombrel;
using namespace ombrel::zcb_tool;

// Printed to stdout with status 0 when help is asked for; usage errors go to stderr and only point
// here. The 640x480 quoted below is RenderOptions' default in verbs.h, and the limits quoted in
// main's own messages are separate text, so a changed default has to be changed here too.
constexpr const char* kUsage =
    "usage: zcb validate FILE [--archive ARCHIVE]\n"
    "       zcb dump FILE [--archive ARCHIVE] [--time T] [--vertices]\n"
    "       zcb render FILE [--archive ARCHIVE] --time T [--camera NAME] [--size WxH]\n"
    "                  [--run-up S] [--repeat N] --out PICTURE.png\n"
    "       zcb import SCENE.gltf|SCENE.glb -o OUT.zcb [--fps N] [--scale S] [--exposure LUX]\n"
    "                  [--textures DIR]\n"
    "\n"
    "Loads the ZCB scene FILE as the film does (textures, buffers and shaders on a headless\n"
    "device). With --archive, FILE is the name of an entry of that QPK archive and textures are\n"
    "looked up there first; otherwise FILE is read from disk.\n"
    "\n"
    "validate   prints \"ok\", or the load error\n"
    "dump       prints the scene as one JSON object\n"
    "  --time T     first brings every camera, light, renderable, particle system and the sky\n"
    "               box to scene time T (frames); renderables then add worldMatrix and visibility\n"
    "  --vertices   meshes add their vertices and shadow-volume indices\n"
    "render     draws one frame at scene time T (frames) exactly as the film does and writes it\n"
    "           as a PNG picture\n"
    "  --camera NAME  the camera to look through (default: the scene's first)\n"
    "  --size WxH     the picture's size (default 640x480)\n"
    "  --run-up S     first runs the particle systems over the S seconds before T, a frame at a\n"
    "                 time, so they show what the film has built up by then\n"
    "  --repeat N     then draws N more frames, one scene frame apart, and prints the mean\n"
    "                 time a frame took in milliseconds, then one more frame's time pass by pass\n"
    "import     turns a glTF 2.0 scene into a ZCB scene with its textures as PNG files next to\n"
    "           it; what the engine cannot show is reported as one warning line each\n"
    "  -o OUT.zcb     the scene to write\n"
    "  --fps N        scene frames per second; animations are sampled at every frame (30)\n"
    "  --scale S      engine units per glTF metre (100)\n"
    "  --exposure LUX the illuminance a light gives at full strength (default: the brightest\n"
    "                 light's at the point the camera looks at)\n"
    "  --textures DIR where the textures go (default: beside OUT.zcb)\n"
    "\n"
    "exit status: 0 success, 1 load failure or bad usage\n";

// Accepts text only when all of it is one finite number, and leaves `out` alone otherwise. "12.5"
// passes; "12x" stops at the x, "" converts nothing, "1e50" overflows a float, and "inf" and "nan"
// convert but are not finite. Negative numbers pass, so a caller with a lower limit has to check
// it.
bool ParseTime(const char* text, float& out) {
    // strtof sets errno on a range error but doesn't clear it on success, so a stale ERANGE would
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    const float value = std::strtof(text, &end);
    if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(value)) return false;
    out = value;
    return true;
}

}  // namespace

// Works in stages: pick the verb, read the options, check that the required ones are there, then
// open the archive, create the device, load the scene and run the verb. Command line mistakes are
// thus reported before anything is opened.
int main(int argc, char** argv) {
    if (argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc < 2) return UsageError("missing command");
    const std::string command = argv[1];
    // import leaves before the option loop, which would refuse its options such as -o and --fps,
    // and it needs neither the scene nor the device set up below. It reads argv itself.
    if (command == "import") return Import(argc, argv);
    if (command != "validate" && command != "dump" && command != "render")
        return UsageError("unknown command \"" + command + "\"");

    std::string file, archivePath;
    DumpOptions options;
    RenderOptions renderOptions;
    float time = 0.0f;
    // Options and FILE may come in any order. A repeated option overwrites the earlier value,
    // while a second FILE is an error.
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        const bool rendering = command == "render";
        // Options that take a value, each only for the verbs that use it. One given to another
        // verb, such as --time to validate, falls through to the "unknown option" error below.
        if (arg == "--archive" || (arg == "--time" && command != "validate") ||
            (rendering && (arg == "--camera" || arg == "--size" || arg == "--out" || arg == "--run-up" ||
                           arg == "--repeat"))) {
            if (i + 1 >= argc) return UsageError(arg + " needs a value");
            // Stepping i here consumes the value, so it isn't looked at as an option itself:
            // `--out --vertices` names a picture "--vertices".
            const char* value = argv[++i];
            if (arg == "--archive") {
                archivePath = value;
            } else if (arg == "--camera") {
                renderOptions.camera = value;
            } else if (arg == "--out") {
                renderOptions.out = value;
            } else if (arg == "--run-up") {
                if (!ParseTime(value, renderOptions.runUp) || renderOptions.runUp < 0.0f || renderOptions.runUp > 600.0f)
                    return UsageError("--run-up needs a number of seconds from 0 to 600, not \"" + std::string(value) + "\"");
            } else if (arg == "--repeat") {
                char* end = nullptr;
                const long n = std::strtol(value, &end, 10);
                // An overflowing number needs no errno check: strtol then returns the largest or
                // smallest long, which fails the range test. The upper limit also makes the
                // narrowing to int lossless.
                if (end == value || *end != '\0' || n < 1 || n > 10000)
                    return UsageError("--repeat needs a count from 1 to 10000, not \"" + std::string(value) + "\"");
                renderOptions.repeat = int(n);
            } else if (arg == "--size") {
                if (!platform::ParseSize(value, 1, 8192, renderOptions.width, renderOptions.height))
                    return UsageError("--size needs WIDTHxHEIGHT (1 to 8192 each), not \"" + std::string(value) + "\"");
            } else {
                if (!ParseTime(value, time))
                    return UsageError("--time needs a number of frames, not \"" + std::string(value) + "\"");
                // Frame 0 is a valid time, so the value of `time` can't tell whether --time was
                // given. This flag does, for dump and for render's check below.
                options.timed = true;
            }
        } else if (arg == "--vertices" && command == "dump") {
            options.vertices = true;
        } else if (arg.rfind("--", 0) == 0) {
            // Only a leading "--" marks an unknown option; any other argument, even one with a
            // single dash, is taken as FILE.
            return UsageError("unknown option " + arg + " for " + command);
        } else if (file.empty()) {
            file = arg;
        } else {
            return UsageError("more than one FILE given");
        }
    }
    if (file.empty()) return UsageError("missing FILE");
    if (command == "render" && !options.timed) return UsageError("render needs --time T");
    if (command == "render" && renderOptions.out.empty()) return UsageError("render needs --out PICTURE.png");

    QpkArchive archive;
    // An empty path means no archive: nothing is opened, and load gets a null pointer further
    // down.
    if (!archivePath.empty() && !archive.Open(archivePath)) {
        std::fprintf(stderr, "zcb: cannot open the archive %s\n", archivePath.c_str());
        return 1;
    }

    std::string error;
    // The film's own back buffer size unless told otherwise, so the offscreen targets are the
    // ones it gets.
    std::unique_ptr<gfx::gl::Context> context;
    // Declared after the context so that it is destroyed first, on the early return too.
    std::unique_ptr<gfx::Device> device;
    // validate and dump also need a device, because loading creates textures, buffers and shaders
    // on it. They refuse --size, so they get the default size.
    if (!gfx::CreateHeadlessDevice(renderOptions.width, renderOptions.height, context, device, error)) {
        std::fprintf(stderr, "zcb: no headless graphics device: %s\n", error.c_str());
        return 1;
    }

    // Carries the result out of the block below, so a failed load and a finished verb go through
    // the same teardown.
    int status = 0;
    {
        // The scene is given a raw pointer to the device, so this block ends its life before
        // device.reset() below. The archive is declared further out and outlives it as well.
        ZcbScene scene(device.get());
        if (!scene.load(file, archivePath.empty() ? nullptr : &archive)) {
            std::fprintf(stderr, "Error loading file %s:\n%s\n", file.c_str(), scene.lastError.c_str());
            status = 1;
        } else if (command == "validate") {
            status = Validate(scene);
        } else if (command == "render") {
            status = Render(scene, *device, time, renderOptions);
        } else {
            // Only dump can get here, since other commands were turned away at the top.
            status = Dump(scene, time, options);
        }
    }
    device.reset();
    return status;
}
