// The row kernels the codec libraries repack "2vuy" with: the AVX2 path
// gives the bytes of the plain one, and the plain one the values of the
// rules it states, at widths that leave tails after the vector steps.
#include "codeclibs/common/repack.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using namespace codeclib;

// Widths in pairs: below one vector step, whole steps, and steps plus a tail.
const int kPairs[] = {1, 15, 16, 17, 31, 32, 33, 360, 640, 960};

// Results of one run of all four kernels over the same input.
struct Outputs {
    std::vector<uint8_t> y8, cb8, cr8, packed8, packed10, luma8;
    std::vector<uint16_t> y10, cb10, cr10;
};

Outputs RunAll(const std::vector<uint8_t>& uyvy, const std::vector<uint16_t>& planes10, int pairs) {
    Outputs r;
    r.y8.resize(size_t(2 * pairs));
    r.cb8.resize(size_t(pairs));
    r.cr8.resize(size_t(pairs));
    r.y10.resize(size_t(2 * pairs));
    r.cb10.resize(size_t(pairs));
    r.cr10.resize(size_t(pairs));
    r.packed8.resize(size_t(4 * pairs));
    r.packed10.resize(size_t(4 * pairs));
    SplitUyvy8(uyvy.data(), r.y8.data(), r.cb8.data(), r.cr8.data(), pairs);
    // One byte more: the luma-only split must stop at its row's end.
    r.luma8.assign(size_t(2 * pairs + 1), 0xA5);
    SplitUyvy8Luma(uyvy.data(), r.luma8.data(), pairs);
    SplitUyvy10(uyvy.data(), r.y10.data(), r.cb10.data(), r.cr10.data(), pairs);
    JoinUyvy8(r.y8.data(), r.cb8.data(), r.cr8.data(), r.packed8.data(), pairs);
    const uint16_t* y = planes10.data();
    JoinUyvy10(y, y + 2 * pairs, y + 3 * pairs, r.packed10.data(), pairs);
    return r;
}

class CodecRepack : public ::testing::Test {
protected:
    void TearDown() override { RepackSetAvx2(true); }
};

TEST_F(CodecRepack, KernelsFollowTheirRulesOnBothPaths) {
    std::mt19937 random(11);
    for (bool avx2 : {false, true}) {
        if (RepackSetAvx2(avx2) != avx2) continue;  // a processor without AVX2 checks the plain path only
        for (int pairs : kPairs) {
            SCOPED_TRACE(::testing::Message() << "avx2 " << avx2 << ", pairs " << pairs);
            std::vector<uint8_t> uyvy(size_t(4 * pairs));
            for (uint8_t& b : uyvy) b = uint8_t(random());
            // Ten-bit planes Y, Cb, Cr back to back, with values past 1023
            // too: a decoder's stray value must still clamp, not wrap.
            std::vector<uint16_t> planes10(size_t(4 * pairs));
            for (uint16_t& v : planes10) v = uint16_t(random() % 3 == 0 ? random() : random() % 1024);
            Outputs r = RunAll(uyvy, planes10, pairs);
            EXPECT_EQ(r.packed8, uyvy) << "split and joined again, the bytes come back";
            EXPECT_EQ(0xA5, r.luma8.back());
            r.luma8.pop_back();
            EXPECT_EQ(r.luma8, r.y8) << "the luma-only split gives the split's luma";
            for (int x = 0; x < pairs; ++x) {
                const uint8_t* p = &uyvy[size_t(4 * x)];
                const uint16_t ten[4] = {r.cb10[size_t(x)], r.y10[size_t(2 * x)], r.cr10[size_t(x)],
                                         r.y10[size_t(2 * x + 1)]};
                const uint16_t planes[4] = {planes10[size_t(2 * pairs + x)], planes10[size_t(2 * x)],
                                            planes10[size_t(3 * pairs + x)], planes10[size_t(2 * x + 1)]};
                for (int k = 0; k < 4; ++k) {
                    ASSERT_EQ(ten[k], p[k] << 2 | p[k] >> 6) << "pair " << x << " byte " << k;
                    ASSERT_EQ(r.packed10[size_t(4 * x + k)], std::min(255, (planes[k] + 2) >> 2))
                        << "pair " << x << " value " << planes[k];
                }
            }
        }
    }
}

// JPEG's full range both ways, each sample by the rule the header states
// (studio luma 16-235 and chroma 16-240 scaled to 0-255 and back, rounded,
// clipped), on both paths; every byte value comes by at the wider widths,
// and a guard byte after each row shows a kernel writing too far.
TEST_F(CodecRepack, FullRangeKernelsFollowTheirRulesOnBothPaths) {
    auto clip = [](double v) { return int(v < 0 ? 0 : v > 255 ? 255 : std::lround(v)); };
    auto fullLuma = [&](int v) { return clip((v - 16) * 255.0 / 219.0); };
    auto fullChroma = [&](int v) { return clip(128 + (v - 128) * 255.0 / 224.0); };
    auto studioLuma = [&](int v) { return clip(16 + v * 219.0 / 255.0); };
    auto studioChroma = [&](int v) { return clip(128 + (v - 128) * 224.0 / 255.0); };
    constexpr uint8_t kGuard = 0xA5;
    std::mt19937 random(3);
    for (bool avx2 : {false, true}) {
        if (RepackSetAvx2(avx2) != avx2) continue;
        for (int pairs : kPairs) {
            SCOPED_TRACE(::testing::Message() << "avx2 " << avx2 << ", pairs " << pairs);
            const size_t n = size_t(pairs);
            std::vector<uint8_t> uyvy(4 * n);
            for (size_t i = 0; i < uyvy.size(); ++i) uyvy[i] = uint8_t(i < 1024 ? i / 4 + i % 4 * 64 : random());
            std::vector<uint8_t> y(2 * n + 1, kGuard), cb(n + 1, kGuard), cr(n + 1, kGuard), packed(4 * n + 1, kGuard);
            SplitUyvy8Full(uyvy.data(), y.data(), cb.data(), cr.data(), pairs);
            JoinUyvy8Full(uyvy.data(), uyvy.data() + 2 * n, uyvy.data() + 3 * n, packed.data(), pairs);
            for (size_t x = 0; x < n; ++x) {
                const uint8_t* p = &uyvy[4 * x];
                ASSERT_EQ(cb[x], fullChroma(p[0])) << "pair " << x;
                ASSERT_EQ(y[2 * x], fullLuma(p[1])) << "pair " << x;
                ASSERT_EQ(cr[x], fullChroma(p[2])) << "pair " << x;
                ASSERT_EQ(y[2 * x + 1], fullLuma(p[3])) << "pair " << x;
                // The join read the same bytes as planes: Y the first 2n,
                // Cb and Cr n each after them.
                ASSERT_EQ(packed[4 * x], studioChroma(uyvy[2 * n + x])) << "pair " << x;
                ASSERT_EQ(packed[4 * x + 1], studioLuma(uyvy[2 * x])) << "pair " << x;
                ASSERT_EQ(packed[4 * x + 2], studioChroma(uyvy[3 * n + x])) << "pair " << x;
                ASSERT_EQ(packed[4 * x + 3], studioLuma(uyvy[2 * x + 1])) << "pair " << x;
            }
            EXPECT_EQ(kGuard, y.back());
            EXPECT_EQ(kGuard, cb.back());
            EXPECT_EQ(kGuard, cr.back());
            EXPECT_EQ(kGuard, packed.back());
        }
    }
}

// The resampling rules, written out plainly, against the kernels (which
// take vector steps inside a row) at every row length up to a few steps,
// odd ones too, on both paths of those that have two.
TEST_F(CodecRepack, ChromaFiltersFollowTheirRules) {
    std::mt19937 random(5);
    auto at = [](const std::vector<uint8_t>& row, int i) {
        return int(row[size_t(std::clamp(i, 0, int(row.size()) - 1))]);
    };
    for (bool avx2 : {false, true}) {
        if (RepackSetAvx2(avx2) != avx2) continue;
        for (int pairs = 1; pairs <= 80; ++pairs) {
            SCOPED_TRACE(::testing::Message() << "avx2 " << avx2 << ", pairs " << pairs);
            const size_t n = size_t(pairs);
            std::vector<uint8_t> a(n), b(n), uyvy(4 * n);
            for (uint8_t& v : a) v = uint8_t(random());
            for (uint8_t& v : b) v = uint8_t(random());
            // A "2vuy" row with a as its Cb and b as its Cr.
            for (size_t x = 0; x < n; ++x) {
                uyvy[4 * x] = a[x];
                uyvy[4 * x + 1] = uint8_t(random());
                uyvy[4 * x + 2] = b[x];
                uyvy[4 * x + 3] = uint8_t(random());
            }
            const size_t samples = (n + 1) / 2;
            // One byte past each 4:1:1 row shows a kernel writing too far.
            std::vector<uint8_t> downCb(samples + 1, 0xA5), downCr(samples + 1, 0xA5), up(n), down420(n), up420(n);
            Down411Uyvy(uyvy.data(), downCb.data(), downCr.data(), pairs);
            Up411(a.data(), up.data(), pairs);  // the first pairs / 2 samples of a as a 4:1:1 row
            Down420(a.data(), b.data(), down420.data(), pairs);
            Up420(a.data(), b.data(), up420.data(), pairs);
            for (const auto& [plane, down] : {std::pair{&a, &downCb}, std::pair{&b, &downCr}}) {
                for (int j = 0; j < int(samples); ++j) {
                    ASSERT_EQ((*down)[size_t(j)],
                              (at(*plane, 2 * j - 1) + 2 * at(*plane, 2 * j) + at(*plane, 2 * j + 1) + 2) >> 2)
                        << j;
                }
                ASSERT_EQ(down->back(), 0xA5);
            }
            const std::vector<uint8_t> half(a.begin(), a.begin() + pairs / 2);
            for (int j = 0; j < pairs / 2; ++j) {
                ASSERT_EQ(up[size_t(2 * j)], half[size_t(j)]) << j;
                ASSERT_EQ(up[size_t(2 * j + 1)], (at(half, j) + at(half, j + 1) + 1) >> 1) << j;
            }
            for (int x = 0; x < pairs; ++x) {
                ASSERT_EQ(down420[size_t(x)], (a[size_t(x)] + b[size_t(x)] + 1) >> 1) << x;
                ASSERT_EQ(up420[size_t(x)], (3 * a[size_t(x)] + b[size_t(x)] + 2) >> 2) << x;
            }
        }
    }
}

}  // namespace

namespace {

// JPEG's full range as libswscale converts to and from it: every 8-bit
// value within one step of its answer, both ways.
TEST(CodecRepackRange, FullRangeAsLibswscaleScalesIt) {
    constexpr int kWidth = 512, kHeight = 2, kPairs = kWidth / 2;
    std::vector<uint8_t> uyvy(size_t(kWidth) * 2 * kHeight);
    for (size_t i = 0; i < uyvy.size(); ++i) uyvy[i] = uint8_t(i / 2 % 256);  // each value as Y and as C
    auto largestDifference = [](const uint8_t* a, const uint8_t* b, size_t n) {
        int largest = 0;
        for (size_t i = 0; i < n; ++i) largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
        return largest;
    };

    std::vector<uint8_t> y(kWidth), cb(kPairs), cr(kPairs);
    SplitUyvy8Full(uyvy.data(), y.data(), cb.data(), cr.data(), kPairs);
    SwsContext* split = sws_getContext(kWidth, kHeight, AV_PIX_FMT_UYVY422, kWidth, kHeight, AV_PIX_FMT_YUVJ422P,
                                       SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr,
                                       nullptr);
    ASSERT_NE(nullptr, split);
    std::vector<uint8_t> planes(size_t(kWidth) * 2 * kHeight);
    uint8_t* out[4] = {planes.data(), planes.data() + kWidth * kHeight, planes.data() + kWidth * kHeight * 3 / 2,
                       nullptr};
    const int outStrides[4] = {kWidth, kPairs, kPairs, 0};
    const uint8_t* in[4] = {uyvy.data(), nullptr, nullptr, nullptr};
    const int inStrides[4] = {kWidth * 2, 0, 0, 0};
    ASSERT_EQ(kHeight, sws_scale(split, in, inStrides, 0, kHeight, out, outStrides));
    sws_freeContext(split);
    EXPECT_LE(largestDifference(y.data(), out[0], kWidth), 1);
    EXPECT_LE(largestDifference(cb.data(), out[1], kPairs), 1);
    EXPECT_LE(largestDifference(cr.data(), out[2], kPairs), 1);

    // Back from libswscale's planes of every value.
    for (int i = 0; i < kWidth; ++i) out[0][i] = uint8_t(i % 256);
    for (int i = 0; i < kPairs; ++i) out[1][i] = out[2][i] = uint8_t(i % 256);
    std::vector<uint8_t> joined(size_t(kWidth) * 2);
    JoinUyvy8Full(out[0], out[1], out[2], joined.data(), kPairs);
    SwsContext* join = sws_getContext(kWidth, 1, AV_PIX_FMT_YUVJ422P, kWidth, 1, AV_PIX_FMT_UYVY422,
                                      SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, join);
    std::vector<uint8_t> reference(size_t(kWidth) * 2);
    uint8_t* to[4] = {reference.data(), nullptr, nullptr, nullptr};
    const int toStrides[4] = {kWidth * 2, 0, 0, 0};
    const uint8_t* from[4] = {out[0], out[1], out[2], nullptr};
    const int fromStrides[4] = {kWidth, kPairs, kPairs, 0};
    ASSERT_EQ(1, sws_scale(join, from, fromStrides, 0, 1, to, toStrides));
    sws_freeContext(join);
    EXPECT_LE(largestDifference(joined.data(), reference.data(), joined.size()), 1);
}

}  // namespace
