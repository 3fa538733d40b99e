// Copying a UHD "v210" picture record (Query into a record of the same
// size, as an engine's pool slot is refilled) beside memcpy of the same
// bytes between two 4096-aligned buffers. The record's copy should cost
// what the bytes cost: within 10 % of memcpy.
#include "streams/datavideoimage.h"
#include "streams/fourcc.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;

int64_t PictureBytes() {
    StreamsFourcc v210(StreamsFourccCode("v210"));
    return int64_t(v210.GetRowBytes(kWidth)) * kHeight;
}

void BM_Memcpy_UHD_v210(benchmark::State& state) {
    const size_t size = size_t(PictureBytes());
    auto* source = static_cast<uint8_t*>(std::aligned_alloc(4096, size));
    auto* target = static_cast<uint8_t*>(std::aligned_alloc(4096, size));
    std::memset(source, 0x5A, size);
    std::memset(target, 0, size);
    for (auto _ : state) {
        std::memcpy(target, source, size);
        benchmark::DoNotOptimize(target);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
    std::free(source);
    std::free(target);
}
BENCHMARK(BM_Memcpy_UHD_v210)->UseRealTime();

void BM_VideoImageCopy_UHD_v210(benchmark::State& state) {
    const int64_t size = PictureBytes();
    StreamsDataVideoImage source;
    source.SetType64(1, kWidth);
    source.SetType64(2, kHeight);
    source.SetType64(4, StreamsFourccCode("v210"));
    source.SetType64(5, size / kHeight);
    source.SetType64(10, size);
    std::memset(source.GetPicture(), 0x5A, size_t(size));
    StreamsDataVideoImage target;
    source.Query(&target);  // the slot's block exists, as in a running pool
    for (auto _ : state) {
        if (source.Query(&target) != STREAMS_OK) state.SkipWithError("copy failed");
        benchmark::DoNotOptimize(target.GetPicture());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
}
BENCHMARK(BM_VideoImageCopy_UHD_v210)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    // The median of the repetitions when there are several, else the run.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.repetitions) {
                times[run.run_name.str()] = run.GetAdjustedRealTime();
            } else if (run.run_type == Run::RT_Iteration) {
                if (!times.count(run.run_name.str())) times[run.run_name.str()] = run.GetAdjustedRealTime();
            } else if (run.aggregate_name == "median") {
                times[run.run_name.str()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    // Memory bandwidth is shared with everything else on the machine:
    // alternate repetitions of the two and compare medians, unless the
    // caller asks otherwise.
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=9";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    bool own = false;
    for (int i = 1; i < argc; ++i) own = own || std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
    if (!own) args.insert(args.begin() + 1, {repetitions, interleave, aggregates});
    int count = int(args.size());
    args.push_back(nullptr);
    argv = args.data();
    argc = count;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto ours = reporter.times.find("BM_VideoImageCopy_UHD_v210/real_time");
    auto peer = reporter.times.find("BM_Memcpy_UHD_v210/real_time");
    if (ours != reporter.times.end() && peer != reporter.times.end() && peer->second > 0) {
        std::printf("UHD v210 picture (%lld bytes): record copy %.3f ms, memcpy %.3f ms, ratio %.3f (aim: at most 1.10)\n",
                    static_cast<long long>(PictureBytes()), ours->second / 1e6, peer->second / 1e6,
                    ours->second / peer->second);
    }
    return 0;
}
