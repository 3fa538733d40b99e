// The walk of a row shared by the vector 4:2:2 decoders: whole blocks read
// in place, the row's end from a zero-padded copy. Include only within a
// file's vector part (after its begin header): everything here is local to
// the including file, so each file builds it for its own instruction set.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "convert/imageconvkernels.h"
#include "convert/imageconvkernels_decode_layout.h"

namespace {

namespace ycc_row {

// The blocks b = 0, 1, ... whose b x step stays within room.
constexpr int64_t BlocksWithin(int64_t room, int64_t step) {
    return room < 0 ? 0 : room / step + 1;
}

// Decodes a row of width pixels of From by block (target, source), which
// converts BlockPixels pixels from BlockBytes bytes, reading Extent bytes
// from its source.
template <YccSource From, bool Averaged, int BlockPixels, int BlockBytes, int Extent, class Block>
inline void DecodeRow(uint8_t* target, const uint8_t* source, int width, Block&& block) {
    const int pairs = (width + 1) / 2;
    const int64_t rowBytes = YccSourceRowBytes(From, width);
    // Whole blocks whose reads stay in the row, and whose last odd pixel
    // has a next pair to average with, counted before the loop so that
    // the loop tests one count.
    int64_t blocks = std::min(BlocksWithin(width - BlockPixels, BlockPixels), BlocksWithin(rowBytes - Extent, BlockBytes));
    if (Averaged) blocks = std::min(blocks, BlocksWithin(pairs - 1 - BlockPixels / 2, BlockPixels / 2));
    for (int64_t b = 0; b < blocks; ++b) block(target + 4 * BlockPixels * b, source + BlockBytes * b);
    const int x = int(BlockPixels * blocks);
    const int64_t at = BlockBytes * blocks;
    if (x == width) return;
    // The rest: fewer bytes than a block's extent, or fewer pixels than a
    // block and a pair. It is decoded from a copy padded with zeros, where
    // the last pair's chroma stands for the next pair's, which the row does
    // not have, so its odd pixel keeps its own.
    constexpr int kTailBlocks = std::max(2, (Extent + BlockBytes - 1) / BlockBytes);
    alignas(64) uint8_t in[(kTailBlocks - 1) * BlockBytes + std::max(Extent, BlockBytes)] = {};
    alignas(64) uint8_t out[4 * BlockPixels * kTailBlocks];
    std::memcpy(in, source + at, size_t(rowBytes - at));
    if (Averaged) ycc_layout::RepeatLastChroma(in, From, pairs - 1 - x / 2);
    const int rest = width - x;
    for (int b = 0; b * BlockPixels < rest; ++b) block(out + 4 * BlockPixels * b, in + BlockBytes * b);
    std::memcpy(target + 4 * int64_t(x), out, size_t(4 * rest));
}

// Calls rows (kind, averaged) with the source and the siting as constants
// of the build (std::integral_constant), so each pair has its own decoder.
template <class Rows>
inline void ForSource(YccSource from, bool averaged, Rows&& rows) {
    auto sited = [&](auto kind) {
        if (averaged) {
            rows(kind, std::true_type{});
        } else {
            rows(kind, std::false_type{});
        }
    };
    switch (from) {
        case kYccSource2vuy: sited(std::integral_constant<YccSource, kYccSource2vuy>{}); break;
        case kYccSourceYuy2: sited(std::integral_constant<YccSource, kYccSourceYuy2>{}); break;
        case kYccSourceV210: sited(std::integral_constant<YccSource, kYccSourceV210>{}); break;
        case kYccSourceDpxLe: sited(std::integral_constant<YccSource, kYccSourceDpxLe>{}); break;
        case kYccSourceDpxBe: sited(std::integral_constant<YccSource, kYccSourceDpxBe>{}); break;
    }
}

}  // namespace ycc_row

}  // namespace
