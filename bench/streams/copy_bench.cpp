// Copying a UHD "v210" picture record (Query into a record of the same
// size, as an engine's pool slot is refilled) beside memcpy of the same
// bytes between two 4096-aligned buffers. The record's copy should cost
// what the bytes cost: within 10 % of memcpy.
#include "streams/records/datavideoimage.h"
#include "streams/values/fourcc.h"

#include "bench/support/benchrun.h"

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
    source.SetType64(StreamsDataVideoImage::Width, kWidth);
    source.SetType64(StreamsDataVideoImage::Height, kHeight);
    source.SetType64(StreamsDataVideoImage::PixelFormat, StreamsFourccCode("v210"));
    source.SetType64(StreamsDataVideoImage::RowBytes, size / kHeight);
    source.SetType64(StreamsDataVideoImage::Size, size);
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

}  // namespace

int main(int argc, char** argv) {
    // Memory bandwidth is shared with everything else on the machine:
    // alternate repetitions of the two and compare medians, unless the
    // caller asks otherwise.
    MedianTimes reporter;
    if (!RunBenchmarks(argc, argv, 9, true, &reporter)) return 1;
    const double ours = reporter.Time("BM_VideoImageCopy_UHD_v210/real_time");
    const double peer = reporter.Time("BM_Memcpy_UHD_v210/real_time");
    if (ours > 0 && peer > 0) {
        std::printf("UHD v210 picture (%lld bytes): record copy %.3f ms, memcpy %.3f ms, ratio %.3f (aim: at most 1.10)\n",
                    static_cast<long long>(PictureBytes()), ours / 1e6, peer / 1e6,
                    ours / peer);
    }
    return 0;
}
