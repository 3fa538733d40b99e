// Every exported line converter at every short count and at the common
// widths, with an inaccessible page right after its source row and after
// its destination row: it converts every pixel of the count, touches
// nothing past the bytes the count needs, and its portable and vector
// kernels give the same bytes.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "convert/convertrun.h"
#include "tests/convert/support/guardedrow.h"
#include "tests/convert/support/simdsets.h"
#include "tests/convert/support/ssemembers.h"

namespace {

// Longer than every count tried, a whole number of pairs and groups.
constexpr int kLong = 4104;

std::vector<int> Counts() {
    std::vector<int> counts = {-6, -1};
    for (int n = 0; n <= 67; ++n) counts.push_back(n);
    // Around the ends of the widest vector blocks (48 and 96 pixels).
    for (int n : {95, 96, 97, 143, 144, 145, 191, 192, 193}) counts.push_back(n);
    for (int n : {1280, 1920, 2048, 4096}) counts.push_back(n);
    return counts;
}

// The pixel that sample k (0..11) of a "v210" group belongs to: Cb, Y, Cr
// of the even pixel of each pair, then the odd pixel's Y.
int V210SamplePixel(int k) {
    return 2 * (k / 4) + (k % 4 == 3 ? 1 : 0);
}
uint32_t V210Sample(const uint8_t* group, int k) {
    uint32_t w;
    std::memcpy(&w, group + 4 * (k / 3), 4);
    return w >> (10 * (k % 3)) & 0x3FF;
}

// What a row of count pixels must hold, given the long row's conversion
// of the same pixels (and more after them).
void ExpectRow(const SseMember& m, int count, const uint8_t* row, const uint8_t* whole) {
    const int64_t bytes = SseTargetBytes(m, count);
    const std::string at = std::string(m.name) + " at " + std::to_string(count);
    if (m.target == SseTarget::kRgb || bytes == 0) {
        EXPECT_EQ(0, std::memcmp(row, whole, size_t(bytes))) << at;
        return;
    }
    if (m.target == SseTarget::k2vuy) {
        const int64_t pairs = count / 2;
        EXPECT_EQ(0, std::memcmp(row, whole, size_t(4 * pairs))) << at;
        if (count % 2) {
            // A last pixel alone: a pair of its own, its Y repeated.
            const uint8_t* last = row + 4 * pairs;
            EXPECT_EQ(0, std::memcmp(last, whole + 4 * pairs, 3)) << at;
            EXPECT_EQ(last[1], last[3]) << at;
        }
        return;
    }
    const int groups = count / 6, rest = count % 6;
    EXPECT_EQ(0, std::memcmp(row, whole, size_t(16 * groups))) << at;
    if (rest == 0) return;
    // A last part of a group: the samples of its pixels as in the long
    // row, those beyond the count 0.
    for (int k = 0; k < 12; ++k) {
        const uint32_t got = V210Sample(row + 16 * groups, k);
        const uint32_t want = V210SamplePixel(k) < rest ? V210Sample(whole + 16 * groups, k) : 0;
        EXPECT_EQ(want, got) << at << ", sample " << k;
    }
    for (int w = 0; w < 4; ++w) EXPECT_EQ(0, row[16 * groups + 4 * w + 3] >> 6) << at << ": top bits of word " << w;
}

TEST(SseRows, EveryPixelOfTheCountAndNothingPastTheRow) {
    GuardedRow source(size_t(kLong) * 16), target(size_t(kLong) * 4);
    ASSERT_TRUE(source.ok() && target.ok());
    std::mt19937 random(7);
    std::vector<uint8_t> pixels(size_t(kLong) * 16);
    const std::vector<ConvertSimd> sets = SimdSetsHere();
    for (const SseMember& m : SseLineMembers()) {
        // Any bytes at all: NaN and infinite floats, alpha, the unused bits
        // of DPX-style words and 16-bit values above full scale included.
        for (uint8_t& b : pixels) b = uint8_t(random());
        std::vector<std::vector<uint8_t>> results;
        for (ConvertSimd simd : sets) {
            ConvertSetSimd(simd);
            std::vector<uint8_t> whole(size_t(SseTargetBytes(m, kLong)));
            m.fn(whole.data(), pixels.data(), kLong);
            std::vector<uint8_t>& result = results.emplace_back(whole);
            for (int count : Counts()) {
                const int64_t in = SseSourceBytes(m, count), out = SseTargetBytes(m, count);
                uint8_t* src = source.Place(in);
                uint8_t* dst = target.Place(out);
                std::memcpy(src, pixels.data(), size_t(in));
                std::memset(dst, 0xEE, size_t(out));
                m.fn(dst, src, count);
                ExpectRow(m, count, dst, whole.data());
                result.insert(result.end(), dst, dst + out);
            }
        }
        RestoreBestSimd();
        for (size_t k = 1; k < sets.size(); ++k) {
            EXPECT_TRUE(results[0] == results[k]) << m.name << ": the portable and " << ConvertSimdName(sets[k])
                                                  << " kernels differ";
        }
    }
}

// Some vector sums round by the thread's rounding mode where the portable
// kernel rounds to nearest whatever the mode; under every mode the two
// still give the same bytes.
TEST(SseRows, PortableAndVectorAgreeUnderEveryRoundingMode) {
    constexpr int kCount = 1920 + 13;
    std::mt19937 random(11);
    std::vector<uint8_t> bytes(size_t(kCount) * 16), floats(bytes.size());
    for (uint8_t& b : bytes) b = uint8_t(random());
    // Floats where the rounding of the sums decides: within 0..1 and a
    // little beyond.
    std::uniform_real_distribution<float> level(-0.1f, 1.1f);
    for (size_t i = 0; i < floats.size(); i += 4) {
        const float f = level(random);
        std::memcpy(&floats[i], &f, 4);
    }
    const std::vector<ConvertSimd> sets = SimdSetsHere();
    for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        for (const SseMember& m : SseLineMembers()) {
            const bool isFloat = m.from == kRgbBgrf || m.from == kRgbFrgb;
            const std::vector<uint8_t>& pixels = isFloat ? floats : bytes;
            std::vector<std::vector<uint8_t>> results;
            for (ConvertSimd simd : sets) {
                ConvertSetSimd(simd);
                std::vector<uint8_t>& out = results.emplace_back(size_t(SseTargetBytes(m, kCount)), 0);
                std::fesetround(mode);
                m.fn(out.data(), pixels.data(), kCount);
                std::fesetround(FE_TONEAREST);
            }
            RestoreBestSimd();
            for (size_t k = 1; k < sets.size(); ++k) {
                EXPECT_TRUE(results[0] == results[k])
                    << m.name << " under rounding mode " << mode << ", " << ConvertSimdName(sets[k]);
            }
        }
    }
}

}  // namespace
