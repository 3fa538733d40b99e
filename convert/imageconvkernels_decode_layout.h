// Where the samples of the 4:2:2 sources lie in a row's bytes, for the
// vector decoders' shuffle tables (built at compile time) and their tails.
// Only constant expressions and out-of-line functions of the portable
// build: a header shared by files built for different instruction sets
// must give none of them an inline function to emit.
#pragma once

#include <cstdint>

#include "convert/imageconvkernels.h"

namespace ycc_layout {

constexpr bool IsTenBitSource(YccSource from) {
    return from == kYccSourceV210 || from == kYccSourceDpxLe || from == kYccSourceDpxBe;
}

// Where sample n of a row (in "2vuy" order: Cb Y0 Cr Y1 of each pair) lies:
// the byte of its low bits, the byte above it (-1 for an 8-bit sample) and
// the shift that brings the sample down from those two bytes read as one
// little-endian 16-bit value. A 10-bit field never reaches past them (its
// shift is at most 6).
struct SampleBytes {
    int low, high, shift;
};
constexpr SampleBytes SampleAt(YccSource from, int n) {
    if (from == kYccSource2vuy) return {n, -1, 0};
    if (from == kYccSourceYuy2) return {n ^ 1, -1, 0};
    const int word = 4 * (n / 3), field = n % 3;
    const int bit = from == kYccSourceV210 ? 10 * field : 22 - 10 * field;
    const int byte = bit / 8;  // of the word's value
    if (from == kYccSourceDpxBe) return {word + 3 - byte, word + 2 - byte, bit % 8};
    return {word + byte, word + byte + 1, bit % 8};
}

// The sample of pixel x's Y.
constexpr int YSample(int x) {
    return 4 * (x / 2) + 1 + 2 * (x & 1);
}

// The bytes that hold samples [first, end) of a row, every step-th one.
struct Span {
    int low = 1 << 20, high = -1;
};
constexpr Span BytesOf(YccSource from, int first, int end, int step, Span span = {}) {
    for (int n = first; n < end; n += step) {
        const SampleBytes b = SampleAt(from, n);
        const int top = b.high > b.low ? b.high : b.low;
        const int bottom = b.high >= 0 && b.high < b.low ? b.high : b.low;
        span.low = bottom < span.low ? bottom : span.low;
        span.high = top > span.high ? top : span.high;
    }
    return span;
}

// In a copy of a row's end, gives the pair after pair `last` the chroma of
// pair `last`: the vector decoders average each odd pixel's chroma with the
// next pair's, and the last pair of a row keeps its own.
void RepeatLastChroma(uint8_t* row, YccSource from, int last);

}  // namespace ycc_layout
