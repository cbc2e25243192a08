// zcb import: a glTF 2.0 scene made into a ZCB scene, its textures written beside it.

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gltf_import.h"
#include "verbs.h"

namespace ombrel::zcb_tool {

// Parses the arguments after the verb, then imports and writes. Options and the scene path may
// come in any order, so missing ones can be reported only after the loop; a repeated option
// overrides the earlier one, while a second path is an error.
int Import(int argc, char** argv) {
    std::string input, output, textures;
    gltf::ImportOptions options;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-o" || arg == "--out" || arg == "--fps" || arg == "--scale" || arg == "--textures" ||
            arg == "--exposure") {
            if (i + 1 >= argc) return UsageError(arg + " needs a value");
            // The value is taken whatever it looks like, so "--scale -1" is reported as a bad
            // scale and not as an unknown option.
            const char* value = argv[++i];
            char* end = nullptr;
            errno = 0;
            if (arg == "--fps") {
                const long fps = std::strtol(value, &end, 10);
                // The end pointer rejects empty text and leftovers such as "30fps". A number too
                // large for long is clamped by strtol and so fails the upper limit.
                if (end == value || *end != '\0' || fps < 1 || fps > 1000)
                    return UsageError("--fps needs a whole number from 1 to 1000, not \"" + std::string(value) + "\"");
                options.framesPerSecond = uint32_t(fps);
            } else if (arg == "--scale") {
                const float scale = std::strtof(value, &end);
                // Written as !(scale > 0) because NaN fails every comparison: scale <= 0 would let
                // it through.
                if (end == value || *end != '\0' || !(scale > 0.0f) || !std::isfinite(scale) || scale > 1e6f)
                    return UsageError("--scale needs a positive number, not \"" + std::string(value) + "\"");
                options.scale = scale;
            } else if (arg == "--exposure") {
                const double lux = std::strtod(value, &end);
                if (end == value || *end != '\0' || !(lux > 0.0) || !std::isfinite(lux))
                    return UsageError("--exposure needs a positive illuminance in lux, not \"" + std::string(value) + "\"");
                options.exposureLux = lux;
            } else if (arg == "--textures") {
                textures = value;
            } else {
                output = value;
            }
        } else if (arg.rfind("-", 0) == 0) {
            // Tests for the prefix only, so a scene path beginning with a dash has to be written
            // as "./-name".
            return UsageError("unknown option " + arg + " for import");
        } else if (input.empty()) {
            input = arg;
        } else {
            return UsageError("more than one SCENE given");
        }
    }
    if (input.empty()) return UsageError("missing SCENE.gltf or SCENE.glb");
    if (output.empty()) return UsageError("import needs -o OUT.zcb");

    gltf::ImportedScene scene;
    std::string error;
    if (!gltf::ImportGltfFile(input, options, scene, error)) {
        std::fprintf(stderr, "zcb: import %s: %s\n", input.c_str(), error.c_str());
        return 1;
    }
    // Printed before writing, so the warnings are seen even if the output then fails.
    for (const std::string& warning : scene.warnings) std::fprintf(stderr, "warning: %s\n", warning.c_str());
    if (!gltf::WriteImportedScene(scene, output, textures, error)) {
        std::fprintf(stderr, "zcb: import %s: %s\n", input.c_str(), error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace ombrel::zcb_tool
