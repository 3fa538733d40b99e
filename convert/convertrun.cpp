#include "convert/convertrun.h"

#include <omp.h>

#include <atomic>

namespace {

std::atomic<int> g_threads{1};

// ThreadSanitizer cannot see libgomp's own synchronisation, so under it the
// rows run on the calling thread: what it reports is then about our code.
#ifdef MERROW_ROWS_ON_ONE_THREAD
constexpr bool kRowsOnOneThread = true;
#else
constexpr bool kRowsOnOneThread = false;
#endif

// Rows a thread takes at a time: enough to keep the hand-out cheap, few
// enough that a 1080-line picture makes dozens of blocks for the team.
constexpr int kRowsPerBlock = 16;

std::atomic<int>& SimdSetting() {
    static std::atomic<int> setting{ConvertBestSimd()};
    return setting;
}

}  // namespace

int ConvertGetThreadCount() {
    return g_threads.load(std::memory_order_relaxed);
}

int ConvertSetThreadCount(int count) {
    if (count < 1) count = 1;
    g_threads.store(count, std::memory_order_relaxed);
    return count;
}

int ConvertThreadCountFor(int processors) {
    int n = processors / 2;
    if (n < 1) n = 1;
    if (n > 8) n = 8;
    return n;
}

int ConvertApplyThreadRule() {
    return ConvertSetThreadCount(ConvertThreadCountFor(omp_get_num_procs()));
}

ConvertSimd ConvertBestSimd() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    // The checks include the system's saving of the vector registers.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512vbmi"))
        return kConvertSimdAvx512;
    if (__builtin_cpu_supports("avx2")) return kConvertSimdAvx2;
#endif
    return kConvertSimdNone;
}

const char* ConvertSimdName(ConvertSimd simd) {
    switch (simd) {
        case kConvertSimdNone: return "portable";
        case kConvertSimdAvx2: return "AVX2";
        case kConvertSimdAvx512: return "AVX-512";
    }
    return "?";
}

ConvertSimd ConvertGetSimd() {
    return ConvertSimd(SimdSetting().load(std::memory_order_relaxed));
}

ConvertSimd ConvertSetSimd(ConvertSimd wanted) {
    const ConvertSimd best = ConvertBestSimd();
    const ConvertSimd use = wanted < best ? wanted : best;
    SimdSetting().store(use, std::memory_order_relaxed);
    return use;
}

void ConvertRunRows(int height, ConvertRowWork work, void* context) {
    if (height <= 0) return;
    const int team = ConvertGetThreadCount();
    if (kRowsOnOneThread || team <= 1 || height < 2 * kRowsPerBlock) {
        work(context, 0, height);
        return;
    }
    // Blocks of rows are taken by whichever thread is free, not one fixed
    // share per thread: on a busy machine a share would wait for the thread
    // the system happened to put aside, and the whole picture with it.
    const int blocks = (height + kRowsPerBlock - 1) / kRowsPerBlock;
#pragma omp parallel for schedule(dynamic, 1) num_threads(team)
    for (int b = 0; b < blocks; ++b) {
        const int first = b * kRowsPerBlock;
        const int end = first + kRowsPerBlock < height ? first + kRowsPerBlock : height;
        work(context, first, end);
    }
}
