// ombrel: plays the film. The command line answers what the original asked or fixed: the
// start time, the fullscreen question and where the data comes from.

#include <cstdio>
#include <cstring>
#include <string>

#include "shell/film.h"

namespace {

constexpr const char* kUsage =
    "usage: ombrel [--windowed | --fullscreen] [--data ARCHIVE] [START_MS]\n"
    "\n"
    "Plays the film from its data archive: the one appended to this program, else ombrel.dat in\n"
    "the current directory, else loose files there.\n"
    "\n"
    "  START_MS        start this many milliseconds into the film (leading digits count; 0 or\n"
    "                  less, or no digits, starts at the beginning)\n"
    "  --windowed      play in a 640 x 480 window without asking\n"
    "  --fullscreen    play fullscreen (the desktop, the picture scaled and letterboxed)\n"
    "                  without asking\n"
    "  --data ARCHIVE  read this archive instead\n"
    "  --help          show this text\n"
    "\n"
    "Escape or closing the window ends the film. Exit status: 0 normal end, 1 content or sound\n"
    "failure, 2 bad usage, 5 window or device failure or the question cancelled, 10 no message\n"
    "box could be shown.\n";

int Usage(const char* problem) {
    std::fprintf(stderr, "ombrel: %s (see ombrel --help)\n", problem);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using ombrel::shell::FullscreenChoice;
    ombrel::shell::FilmOptions options;
    bool haveStart = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--windowed" || arg == "--fullscreen") {
            options.fullscreen = arg == "--windowed" ? FullscreenChoice::Windowed : FullscreenChoice::Fullscreen;
        } else if (arg == "--data") {
            if (i + 1 >= argc) return Usage("--data needs an archive");
            options.dataPath = argv[++i];
            if (options.dataPath.empty()) return Usage("--data needs an archive");
        } else if (arg.rfind("--", 0) == 0) {
            return Usage(("unknown option " + arg).c_str());
        } else if (!haveStart) {
            // Anything else is the start time, read as the original read its command line: "-500"
            // and "abc" both start at the beginning.
            options.startMs = ombrel::shell::ParseStartTime(argv[i]);
            haveStart = true;
        } else {
            return Usage(("unexpected argument " + arg).c_str());
        }
    }
    return ombrel::shell::RunFilm(options);
}
