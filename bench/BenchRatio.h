#pragma once
// What every benchmark of ours ends with: each case's time (the median when repeated), its
// ratio to the baseline it ran beside, and checks that the work it timed happened. A failed
// check makes the benchmark exit non-zero, so that bench/run-all.sh reports it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times; // real time per iteration, in the benchmark's unit
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (run.aggregate_name.empty() || run.aggregate_name == "median")
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
};

inline int& failures() {
    static int n = 0;
    return n;
}

// Records a failed check: the benchmark did not do the work it claims to time.
inline void check(bool ok, const std::string& what) {
    if (ok) return;
    std::fprintf(stderr, "CHECK FAILED: %s\n", what.c_str());
    ++failures();
}

// Prints "label: ratio (a vs b)" for case `measured` against case `baseline`.
inline void printRatio(const RatioReporter& r, const std::string& label,
                       const std::string& measured, const std::string& baseline) {
    auto a = r.times.find(measured), b = r.times.find(baseline);
    if (a == r.times.end() || b == r.times.end() || b->second <= 0) {
        check(false, "no time for " + measured + " or " + baseline);
        return;
    }
    std::printf("%s: %.2f (%.1f vs %.1f)\n", label.c_str(), a->second / b->second, a->second,
                b->second);
}

// Runs the registered benchmarks; `report` prints ratios and makes the final checks.
template <class Report> int runAll(int argc, char** argv, Report report) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    report(reporter);
    benchmark::Shutdown();
    if (failures()) std::fprintf(stderr, "%d check(s) failed\n", failures());
    return failures() ? 1 : 0;
}

} // namespace bench
