// ombrel: plays the film, or captures or benchmarks it headless. The command line answers what
// the original asked or fixed (the start time, the fullscreen question, where the data comes
// from) and chooses the run.

#include <cstdio>
#include <string>

#include "shell/capture.h"
#include "shell/command_line.h"
#include "shell/failure.h"
#include "shell/film.h"

int main(int argc, char** argv) {
    using namespace ombrel::shell;
    CommandLine command;
    std::string problem;
    if (!ParseCommandLine(argc - 1, argv + 1, command, problem)) {
        std::fprintf(stderr, "ombrel: %s (see ombrel --help)\n", problem.c_str());
        return 2;
    }
    // Whatever fails is handed back here, the one place that tells the viewer and exits.
    Failure failure;
    int status = 0;
    switch (command.mode) {
        case Mode::Help:
            std::fputs(kUsage, stdout);
            return 0;
        case Mode::Capture:
            status = RunCapture(command, failure);
            break;
        case Mode::Benchmark:
            status = RunBenchmark(command, failure);
            break;
        case Mode::Play:
            RunFilm(command.film, failure);
            break;
    }
    return failure ? Report(failure) : status;
}
