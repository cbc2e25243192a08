#pragma once
// The zcb tool's verbs, each in its own file; main.cpp reads the command line, loads the scene
// for validate, dump and render, and hands it to the verb.

#include <cstdint>
#include <string>

#include "gfx/device.h"
#include "scene/load/zcb_scene.h"

namespace ombrel::zcb_tool {

/// One line on stderr pointing at the help; the exit status of bad usage.
int UsageError(const std::string& text);

/// zcb validate: the scene loaded, so it says "ok".
int Validate(const ZcbScene& scene);

struct DumpOptions {
    bool timed = false;
    bool vertices = false;
};
/// zcb dump: the scene as one JSON object on stdout, brought to `time` first when timed.
int Dump(ZcbScene& scene, float time, const DumpOptions& options);

struct RenderOptions {
    std::string camera;
    std::string out;
    float runUp = 0.0f;  // seconds
    int repeat = 0;
    uint32_t width = 640;
    uint32_t height = 480;
};

/// zcb render: one frame at `time` as the film draws it, written as a PNG picture.
int Render(ZcbScene& scene, gfx::Device& device, float time, const RenderOptions& options);

/// zcb import: the whole verb, from its arguments (argv[2] on).
int Import(int argc, char** argv);

}  // namespace ombrel::zcb_tool
