#pragma once
// Benchmarks that have a natural limit (plain zlib, memcpy, a raw GL draw) are paired with it,
// and the run ends with one line per pair: the ratio of the two times and the goal.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace ombrel::bench {

struct RatioGoal {
    std::string measured;  // benchmark names as reported, e.g. "BM_Fetch/16"
    std::string limit;
    double goal;           // the ratio measured/limit should stay at or below this
    std::string what;
};

/// Registers a pair to be reported after the run.
void AddRatio(RatioGoal goal);

/// Runs every benchmark selected on the command line, then prints the ratios.
int RunWithRatios(int argc, char** argv);

}  // namespace ombrel::bench
