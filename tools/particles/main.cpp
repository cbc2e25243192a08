// particles: runs a particle shader script the way the scene does, frame by frame, and prints
// the particles it leaves.
//
//   particles run SCRIPT [--frames N] [--dt SECONDS] [--capacity N] [--emitter X,Y,Z]
//                        [--time T] [--time-step S] [--dump all|last]
//
// Exit status: 0 success, 1 compile error or bad usage.

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "particles/particle_engine.h"
#include "particles/particle_script.h"
#include "particles/particle_system.h"
#include "platform/message_box.h"

namespace {

// The defaults quoted here repeat the initial values of the option variables in main, so the two
// must change together.
constexpr const char* kUsage =
    "usage: particles run SCRIPT [options]\n"
    "\n"
    "Compiles SCRIPT with the particle declarations in front, as the scene loader does, creates\n"
    "one particle system and calls its shader(x, y, z, t) once per frame.\n"
    "\n"
    "  --frames N        frames to run (default 1)\n"
    "  --dt SECONDS      engine time step set before each frame (default 0.02)\n"
    "  --capacity N      particle capacity of the system (default 1000)\n"
    "  --emitter X,Y,Z   emitter position (default 0,0,0)\n"
    "  --time T          scene time of the first frame (default 0)\n"
    "  --time-step S     scene time added per frame (default 1)\n"
    "  --dump all|last   print the particles after every frame or after the last (default last)\n"
    "\n"
    "Each dump is a line \"frame F count N\", then one line per live particle: position,\n"
    "positionB, size, velocity, velocityB, color, alpha, age (20 numbers).\n"
    "\n"
    "exit status: 0 success, 1 compile error or bad usage\n";

// `format` must contain exactly one %s, which takes `detail`; fixed messages pass "%s" as the
// format. Returning the exit status lets main report and leave in one statement.
int usageError(const char* format, const char* detail) {
    std::fprintf(stderr, "particles: ");
    std::fprintf(stderr, format, detail);
    std::fprintf(stderr, "\n(particles --help for usage)\n");
    return 1;
}

// Accepts the text only if all of it is one finite number. `out` is written only on success, so a
// default survives a failed parse.
bool parseFloat(const char* text, float& out) {
    errno = 0;
    char* end = nullptr;
    const float v = std::strtof(text, &end);
    // An end at the start means no digits were found, and an end before the terminator means
    // trailing text, as in "0.02s". strtof reads "inf" and "nan" as valid numbers, hence the
    // isfinite test, while ERANGE catches values such as 1e99.
    if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// Both limits are inclusive. Base 10 is fixed, so "010" is ten and "0x10" fails at the x.
bool parseInt(const char* text, long low, long high, long& out) {
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || v < low || v > high) return false;
    out = v;
    return true;
}

bool parseVector(const char* text, ombrel::Vector3& out) {
    std::string s(text);
    float parts[3];
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t comma = s.find(',', start);
        // The first two parts must end in a comma and the third must not, so "1,2" fails at the
        // second part and "1,2,3,4" at the third.
        if ((i < 2) != (comma != std::string::npos)) return false;
        const std::string piece = s.substr(start, i < 2 ? comma - start : std::string::npos);
        if (!parseFloat(piece.c_str(), parts[i])) return false;
        // After the third part `comma` is npos and this wraps to 0, but the loop ends there and
        // the value is not used.
        start = comma + 1;
    }
    out = {parts[0], parts[1], parts[2]};
    return true;
}

// Prints the engine's current group, so the caller has to select the group first. With no current
// group it prints a count of 0.
void dump(int frame) {
    ombrel::ParticleEngine& engine = ombrel::particleEngine();
    const ombrel::ParticleGroup* g = engine.state().currentGroup;
    const int count = g ? g->count : 0;
    std::printf("frame %d count %d\n", frame, count);
    for (int i = 0; i < count; ++i) {
        float values[20];
        // Copies the first 20 floats of the particle as they lie in memory, so the order of the
        // columns is the order of its members. A change to that layout changes the output and must
        // be matched in the usage text.
        std::memcpy(values, &g->particles[i], sizeof values);
        // Nine significant digits are enough to read back exactly the same float.
        for (int k = 0; k < 20; ++k) std::printf(k ? " %.9g" : "%.9g", double(values[k]));
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc < 2) return usageError("%s", "missing command");
    if (std::strcmp(argv[1], "run") != 0) return usageError("unknown command \"%s\"", argv[1]);
    if (argc < 3) return usageError("%s", "missing SCRIPT");

    const char* scriptPath = nullptr;
    long frames = 1, capacity = 1000;
    float dt = 0.02f, time = 0.0f, timeStep = 1.0f;
    ombrel::Vector3 emitter{};
    bool dumpAll = false;
    // Options and the script may come in any order, and a repeated option takes its last value.
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg.rfind("--", 0) == 0) {
            if (i + 1 >= argc) return usageError("%s needs a value", arg.c_str());
            // The next argument is taken as the value whatever it looks like, so negative input
            // such as "--emitter -1,0,2" works.
            const char* value = argv[++i];
            bool ok = true;
            if (arg == "--frames") {
                // The upper limits here and for the capacity keep both numbers within 32 bits,
                // which the casts to int and int32_t below depend on.
                ok = parseInt(value, 1, 100000000, frames);
            } else if (arg == "--capacity") {
                ok = parseInt(value, 0, 100000000, capacity);
            } else if (arg == "--dt") {
                ok = parseFloat(value, dt);
            } else if (arg == "--time") {
                ok = parseFloat(value, time);
            } else if (arg == "--time-step") {
                ok = parseFloat(value, timeStep);
            } else if (arg == "--emitter") {
                ok = parseVector(value, emitter);
            } else if (arg == "--dump") {
                ok = !std::strcmp(value, "all") || !std::strcmp(value, "last");
                dumpAll = !std::strcmp(value, "all");
            } else {
                return usageError("unknown option %s", arg.c_str());
            }
            if (!ok) return usageError("bad value for %s", arg.c_str());
        } else if (!scriptPath) {
            scriptPath = argv[i];
        } else {
            return usageError("unexpected argument \"%s\"", argv[i]);
        }
    }
    // Reached when only options followed the command, as in "run --frames 3", which passes the
    // argument count check above.
    if (!scriptPath) return usageError("%s", "missing SCRIPT");

    std::ifstream in(scriptPath, std::ios::binary);
    if (!in) return usageError("cannot read \"%s\"", scriptPath);
    std::ostringstream text;
    text << in.rdbuf();

    // A command-line run has no window to own a box: diagnostics go to stderr only.
    ombrel::platform::SetMessageBoxAnswerForTesting(-1);

    ombrel::ParticleSystem system{int32_t(capacity)};
    // A negative group id is how the system shows that it got no group.
    if (system.groupId() < 0) {
        std::fprintf(stderr, "particles: cannot create a group of %ld particles\n", capacity);
        return 1;
    }
    std::string error;
    auto shader =
        std::make_unique<ombrel::ParticleShaderScript>([&](const char* message) { error = message; }, scriptPath);
    if (!shader->compile(text.str())) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // Only a compiled shader is attached, and ownership passes to the system, so `shader` is empty
    // from here on.
    system.attachShader(std::move(shader));

    ombrel::ParticleEngine& engine = ombrel::particleEngine();
    for (long frame = 0; frame < frames; ++frame) {
        // The time step is engine state and not an argument of update, so it has to be set before
        // the call.
        engine.setTimeStep(dt);
        system.update(emitter, time);
        // Scene time is separate from the engine's step: with the defaults, three frames pass
        // times 0, 1 and 2 while each has a step of 0.02.
        time += timeStep;
        if (dumpAll || frame + 1 == frames) {
            // dump reads whichever group is current, so this system's group is selected right
            // before it.
            engine.setCurrentGroup(system.groupId());
            dump(int(frame));
        }
    }
    return 0;
}
