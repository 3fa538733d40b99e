// Worked examples of the exported line converters, byte for byte: the
// repacking rules, the RGB to YCbCr pairs of both matrices, six-pixel
// "v210" groups, and how out-of-range components are limited.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "convert/convertrun.h"
#include "convert/sse/sseconv.h"
#include "system/byteorder.h"
#include "tests/convert/support/simdsets.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes Words16(std::initializer_list<uint16_t> words) {
    Bytes out(2 * words.size());
    size_t i = 0;
    for (uint16_t w : words) StoreLe16(&out[2 * i++], w);
    return out;
}
Bytes Floats(std::initializer_list<float> values) {
    Bytes out(4 * values.size());
    std::memcpy(out.data(), values.begin(), out.size());
    return out;
}
Bytes Le32(uint32_t w) {
    Bytes out(4);
    StoreLe32(out.data(), w);
    return out;
}
Bytes Be32(uint32_t w) {
    Bytes out(4);
    StoreBe32(out.data(), w);
    return out;
}
// A 10-bit RGB word: R bits 22-31, G 12-21, B 2-11.
uint32_t Word10(uint32_t r, uint32_t g, uint32_t b) {
    return r << 22 | g << 12 | b << 2;
}
// A "v210" group from its four words' samples (bits 0-9, 10-19, 20-29).
Bytes V210(std::initializer_list<std::array<uint32_t, 3>> words) {
    Bytes out;
    for (const auto& w : words) {
        const Bytes b = Le32(w[0] | w[1] << 10 | w[2] << 20);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}
// 8-bit pixels given as B, G, R with alpha.
Bytes Bgra(uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255) {
    return {b, g, r, a};
}

struct Example {
    const char* what;
    SseLineFn fn;
    Bytes source;
    int count;
    Bytes expected;
};

class SseExamples : public ::testing::TestWithParam<ConvertSimd> {
protected:
    void SetUp() override {
        ASSERT_TRUE(SSE_Initialize());
        if (!SelectSimd(GetParam())) GTEST_SKIP() << "no " << ConvertSimdName(GetParam()) << " here";
    }
    void TearDown() override { RestoreBestSimd(); }
};

const Bytes kRed = Bgra(0, 0, 255), kBlue = Bgra(255, 0, 0), kWhite = Bgra(255, 255, 255), kBlack = Bgra(0, 0, 0),
            kGreen = Bgra(0, 255, 0), kGrey = Bgra(128, 128, 128);
const Bytes kWhiteV210 = V210({{512, 940, 512}, {940, 512, 940}, {512, 940, 512}, {940, 512, 940}});

const std::vector<Example>& Examples() {
    static const std::vector<Example> examples = {
        // Repacking.
        {"reversed", SSE_BGRA8_To_ARGB8, {1, 2, 3, 4}, 1, {4, 3, 2, 1}},
        {"rotated left", SSE_ARGB8_To_RGBA8, {1, 2, 3, 4}, 1, {2, 3, 4, 1}},
        {"rotated right", SSE_RGBA8_To_ARGB8, {1, 2, 3, 4}, 1, {4, 1, 2, 3}},
        {"8-bit to DPX", SSE_BGRA8_To_DPX_BE, {0x11, 0x22, 0x33, 0x44}, 1, Be32(Word10(204, 136, 68))},
        {"8-bit white to DPX", SSE_RGBA8_To_DPX_LE, {255, 255, 255, 0}, 1, Le32(Word10(1023, 1023, 1023))},
        {"16-bit to DPX", SSE_B64A_To_DPX_LE, Words16({0, 0, 65535, 0, 0, 0, 128, 0}), 2,
         Cat({Le32(Word10(1023, 0, 0)), Le32(Word10(4, 0, 0))})},
        {"16-bit to 8-bit", SSE_A64B_To_ARGB8, Words16({0x3412, 65535, 128, 0}), 1, {0x68, 0xFF, 0x01, 0x00}},
        {"float to DPX", SSE_FRGB_To_DPX_LE, Floats({0.1f, 0.25f, 0.5f, 1.0f}), 1, Le32(Word10(255, 511, 1023))},
        {"float to 8-bit", SSE_BGRF_To_RGBA8, Floats({1.5f, -0.5f, 0.999f, 0.0f}), 1, {254, 0, 255, 0}},
        {"RGB48 to 8-bit", SSE_RGB48_LE_To_BGRA8, Words16({0x1234, 0x5678, 0x9ABC}), 1, {0x9A, 0x56, 0x12, 0xFF}},
        // RGB to "2vuy": the chroma of a pair is its even pixel's.
        {"red, blue 601", SSE_BGRA8_To_CbYCrY8_601, Cat({kRed, kBlue}), 2, {0x5A, 0x51, 0xF0, 0x29}},
        {"red, blue 709", SSE_BGRA8_To_CbYCrY8_709, Cat({kRed, kBlue}), 2, {0x66, 0x3F, 0xF0, 0x20}},
        {"blue, red 601", SSE_BGRA8_To_CbYCrY8_601, Cat({kBlue, kRed}), 2, {0xF0, 0x29, 0x6E, 0x51}},
        {"white, black 601", SSE_BGRA8_To_CbYCrY8_601, Cat({kWhite, kBlack}), 2, {0x80, 0xEB, 0x80, 0x10}},
        {"grey 601", SSE_BGRA8_To_CbYCrY8_601, Cat({kGrey, kGrey}), 2, {0x80, 0x7E, 0x80, 0x7E}},
        {"alpha ignored", SSE_RGBA8_To_CbYCrY8_601, {255, 0, 0, 0x5A, 0, 0, 255, 0}, 2, {0x5A, 0x51, 0xF0, 0x29}},
        {"RGB48 high bytes", SSE_RGB48_LE_To_CbYCrY8601, Words16({0x00FF, 0x00FF, 0x00FF, 0, 0, 0}), 2,
         {0x80, 0x10, 0x80, 0x10}},
        // RGB to "v210": six pixels, one group.
        {"six pixels 601", SSE_BGRA8_To_v210_601, Cat({kWhite, kBlack, kRed, kGreen, kBlue, kGrey}), 6,
         V210({{512, 940, 512}, {64, 361, 326}, {960, 578, 960}, {164, 439, 504}})},
        {"six pixels 709", SSE_BGRA8_To_v210_709, Cat({kWhite, kBlack, kRed, kGreen, kBlue, kGrey}), 6,
         V210({{512, 940, 512}, {64, 409, 250}, {960, 691, 960}, {127, 471, 504}})},
        // Full scale reaches Y 940 from every source: 8-bit white as index
        // 1020, 16-bit from 32767 on, float 1.0 and DPX 1023 as 1023, whose
        // sum 942.58 is limited to 940.
        {"8-bit white", SSE_BGRA8_To_v210_601, Cat({kWhite, kWhite, kWhite, kWhite, kWhite, kWhite}), 6, kWhiteV210},
        {"16-bit full scale", SSE_B64A_To_v210_601,
         Words16({32767, 32767, 32767, 0, 65535, 65535, 65535, 0, 40000, 40000, 40000, 0, 32767, 32767, 32767, 0,
                  32767, 32767, 32767, 0, 32767, 32767, 32767, 0}),
         6, kWhiteV210},
        {"float full scale", SSE_FRGB_To_v210_709,
         Floats({0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1}), 6, kWhiteV210},
        {"DPX full scale, top bits ignored", SSE_DPX_LE_To_v210_709,
         Cat({Le32(0x3FFFFFFF), Le32(0xFFFFFFFF), Le32(0x7FFFFFFF), Le32(0xBFFFFFFF), Le32(0x3FFFFFFF),
              Le32(0x3FFFFFFF)}),
         6, kWhiteV210},
    };
    return examples;
}

Bytes Repeat(const Bytes& b, int times) {
    Bytes out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Each example alone, and repeated along a row long enough for the vector
// kernels' blocks.
TEST_P(SseExamples, GiveTheirBytes) {
    for (const Example& e : Examples()) {
        for (int times : {1, 48 / e.count}) {
            const Bytes expected = Repeat(e.expected, times);
            Bytes out(expected.size() + 8, 0xEE);
            e.fn(out.data(), Repeat(e.source, times).data(), e.count * times);
            EXPECT_EQ(expected, Bytes(out.begin(), out.end() - 8)) << e.what << " x " << times;
            EXPECT_EQ(Bytes(8, 0xEE), Bytes(out.end() - 8, out.end())) << e.what << ": wrote past its pixels";
        }
    }
}

// A float component becomes the index of its value x 255 (x 1023), limited
// to the range and truncated: judged against 8-bit (DPX-style 10-bit)
// pixels holding that index.
TEST_P(SseExamples, FloatsAreLimitedAndTruncated) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float value;
        uint32_t index8, index10;
    } cases[] = {{0.999f, 254, 1021}, {0.5f, 127, 511}, {-0.5f, 0, 0}, {nan, 0, 0},
                 {-inf, 0, 0},        {7.0f, 255, 1023}, {inf, 255, 1023}, {1.0f, 255, 1023}};
    constexpr int kPairs = 24;  // enough for the vector kernels' blocks
    for (const auto& c : cases) {
        // Pairs of the value in every component, then black.
        const Bytes floats = Repeat(Floats({c.value, c.value, c.value, 0.5f, 0, 0, 0, 0}), kPairs);
        const Bytes bytes = Repeat({uint8_t(c.index8), uint8_t(c.index8), uint8_t(c.index8), 0, 0, 0, 0, 0}, kPairs);
        Bytes got(4 * kPairs), want(4 * kPairs);
        SSE_BGRF_To_CbYCrY8_601(got.data(), floats.data(), 2 * kPairs);
        SSE_BGRA8_To_CbYCrY8_601(want.data(), bytes.data(), 2 * kPairs);
        EXPECT_EQ(want, got) << c.value;

        const Bytes words = Repeat(Cat({Le32(c.index10 | c.index10 << 10 | c.index10 << 20), Le32(0)}), kPairs);
        const Bytes frgb = Repeat(Floats({0.25f, c.value, c.value, c.value, 0, 0, 0, 0}), kPairs);
        Bytes got10(16 * kPairs / 3), want10(16 * kPairs / 3);
        SSE_FRGB_To_v210_709(got10.data(), frgb.data(), 2 * kPairs);
        SSE_DPX_LE_To_v210_709(want10.data(), words.data(), 2 * kPairs);
        EXPECT_EQ(want10, got10) << c.value;
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, SseExamples, ::testing::ValuesIn(kEverySimd),
                         [](const ::testing::TestParamInfo<ConvertSimd>& info) { return SimdTestName(info.param); });

}  // namespace
