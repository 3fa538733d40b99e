/*
 * Adds default options to the command line, runs the registered benchmarks and keeps one time per
 * run name and aggregate for a caller's ratios. RunBenchmarks hands its reporter to the library,
 * which calls ReportRuns as results come in. Time only looks up what was stored, so ask it after
 * RunBenchmarks has returned true.
 */
#include "bench/support/benchrun.h"

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

MedianTimes::MedianTimes() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

void MedianTimes::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        const std::string name = run.run_name.str();
        // A plain run among several repetitions fills the median entry only while it is empty; the
        // median aggregate, arriving later, overwrites it.
        if (run.run_type == Run::RT_Aggregate) {
            m_times[{name, run.aggregate_name}] = run.GetAdjustedRealTime();
        } else if (!run.repetitions || !m_times.count({name, "median"})) {
            m_times[{name, "median"}] = run.GetAdjustedRealTime();
        }
    }
    ConsoleReporter::ReportRuns(runs);
}

double MedianTimes::Time(const std::string& name, const std::string& aggregate) const {
    auto it = m_times.find({name, aggregate});
    return it == m_times.end() ? 0.0 : it->second;
}

bool RunBenchmarks(int argc, char** argv, int repetitions, bool interleave, MedianTimes* times) {
    std::vector<std::string> added;
    bool own = false;
    for (int i = 1; i < argc; ++i) own = own || std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
    if (!own && repetitions > 0) {
        added.push_back("--benchmark_repetitions=" + std::to_string(repetitions));
        added.push_back("--benchmark_report_aggregates_only=true");
        if (interleave) added.push_back("--benchmark_enable_random_interleaving=true");
    }
    std::vector<char*> args(argv, argv + argc);
    args.insert(args.begin() + (argc > 0 ? 1 : 0), added.size(), nullptr);
    // These pointers lead into the strings of added, which must stay alive and unchanged while
    // args is in use.
    for (size_t i = 0; i < added.size(); ++i) args[1 + i] = added[i].data();
    int count = int(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return false;
    benchmark::RunSpecifiedBenchmarks(times);
    benchmark::Shutdown();
    return true;
}
