/*
 * Runs the benchmarks chosen on the command line, then compares paired times. Pairs reach AddRatio
 * from static initializers, before main starts. RatioReporter passes runs on to the console
 * reporter while noting their times by benchmark name, and PrintRatios divides those times once
 * the runs are over.
 */
#include <cstdio>

#include "ratio_reporter.h"

namespace ombrel::bench {
namespace {

// Built on first use, so AddRatio works whatever order the files' initializers run in.
std::vector<RatioGoal>& Goals() {
    static std::vector<RatioGoal> goals;
    return goals;
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        for (const RatioGoal& g : Goals()) {
            const auto a = times_.find(g.measured), b = times_.find(g.limit);
            // A benchmark that was filtered out or failed has no time, so its pair prints nothing.
            if (a == times_.end() || b == times_.end() || b->second <= 0) continue;
            // Each time is in its benchmark's own unit, so both of a pair must share one.
            const double ratio = a->second / b->second;
            std::printf("ratio  %-52s %6.2fx  (goal <= %.2fx) %s\n", g.what.c_str(), ratio, g.goal,
                        ratio <= g.goal ? "ok" : "OVER");
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

void AddRatio(RatioGoal goal) { Goals().push_back(std::move(goal)); }

int RunWithRatios(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    // Piped output is block-buffered: the table must be out before anything at exit can fail.
    std::fflush(stdout);
    benchmark::Shutdown();
    return 0;
}

}  // namespace ombrel::bench

int main(int argc, char** argv) { return ombrel::bench::RunWithRatios(argc, argv); }
