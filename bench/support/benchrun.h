// Running a benchmark binary that compares us with an outside peer: the
// median real time of every run, collected so main can print the ratios.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>

class MedianTimes : public benchmark::ConsoleReporter {
public:
    MedianTimes();
    // Keeps the median of the repetitions when there are several, else the
    // run's own time, under the run's name ("BM_X/real_time"); every other
    // aggregate (the benchmark's own statistics too) under its name as well.
    void ReportRuns(const std::vector<Run>& runs) override;
    // 0 when no such run was reported.
    double Time(const std::string& name, const std::string& aggregate = "median") const;

private:
    // By run name and aggregate; a run without repetitions counts as its
    // own median.
    std::map<std::pair<std::string, std::string>, double> m_times;
};

// Runs every registered benchmark. Unless the caller passes its own
// --benchmark_repetitions, each runs `repetitions` times (none added for 0)
// with only the aggregates reported, in random interleaving when asked:
// the machine's caches and memory bandwidth are shared with everything else
// on it, so alternating the two sides and comparing medians is the fair
// way. False on unknown arguments.
bool RunBenchmarks(int argc, char** argv, int repetitions, bool interleave, MedianTimes* times);
