// How the pixel converters run: the process-wide OpenMP team size, the split
// of a picture's rows over that team, and the instruction set the row
// kernels may use.
//
// Team size. Every StreamsImageConv::Open sets it by the converter's rule:
// half the processors, at least 1 and at most 8. It is one process-wide
// value, passed with num_threads to each parallel loop, so it holds whatever
// thread starts the conversion (omp_set_num_threads would reach only the
// thread that called it).
#pragma once

#include <cstdint>
#include <type_traits>

// The team size every parallel row loop asks for.
int ConvertGetThreadCount();
// Sets the team size (values below 1 count as 1); answers the value stored.
int ConvertSetThreadCount(int count);
// The converter's rule for a processor count: count / 2, within 1..8.
int ConvertThreadCountFor(int processors);
// ConvertSetThreadCount (ConvertThreadCountFor (processors of this machine)).
int ConvertApplyThreadRule();

// Instruction sets of the row kernels, each including the ones before it.
// The best one the processor has is chosen on first use; tests and
// benchmarks may ask for a lower one. kConvertSimdAvx512 stands for the
// AVX-512 subsets F, BW, DQ, VL and VBMI together.
enum ConvertSimd { kConvertSimdNone = 0, kConvertSimdAvx2 = 1, kConvertSimdAvx512 = 2 };
// The best instruction set this processor has.
ConvertSimd ConvertBestSimd();
// A short name of a set, for test and benchmark output.
const char* ConvertSimdName(ConvertSimd simd);
ConvertSimd ConvertGetSimd();
// Lowers (or restores, up to what the processor has) the instruction set;
// answers the one now in use.
ConvertSimd ConvertSetSimd(ConvertSimd wanted);

// Runs work (context, first row, end row) over rows 0..height-1 on the team,
// in blocks of rows that each thread takes as it becomes free; every row is
// done exactly once, and the call returns when all are. A team of one, or a
// picture of a few rows, runs on the caller. A row's result never depends on
// the thread or the block that converts it.
using ConvertRowWork = void (*)(void* context, int first, int end);
void ConvertRunRows(int height, ConvertRowWork work, void* context);

// The same for any callable f (first, end).
template <class F>
void ConvertRows(int height, F&& f) {
    using Fn = std::remove_reference_t<F>;
    ConvertRunRows(
        height, [](void* c, int first, int end) { (*static_cast<Fn*>(c))(first, end); },
        const_cast<void*>(static_cast<const void*>(&f)));
}

// Runs row (target row, source row) for every row of a picture, on the team.
template <class Row>
void ConvertFrameRows(uint8_t* target, int64_t targetRowBytes, const uint8_t* source, int64_t sourceRowBytes,
                      int height, Row&& row) {
    ConvertRows(height, [&](int first, int end) {
        for (int r = first; r < end; ++r) row(target + r * targetRowBytes, source + r * sourceRowBytes);
    });
}
