// The exported 4:2:2 and DPX to RGB converters. FFmpeg judges the colour:
// libswscale decodes the same 4:2:2 pictures ("2vuy" directly, "v210"
// through libavcodec's v210 decoder, DPX YCbCr words repacked here to
// 10-bit planes) and libavcodec's R10k decoder reads the DPX RGB words.
// Pictures are made of regions of four pairs of one colour, so averaging
// the chroma of neighbouring pairs changes only the last odd pixel of a
// region, which swscale (point sampling) does not do and is left out.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "convert/convertrun.h"
#include "convert/imageconvkernels.h"
#include "convert/imageconvtables.h"
#include "convert/sse/sseconv.h"
#include "system/byteorder.h"
#include "tests/convert/support/simdsets.h"
#include "tests/convert/support/guardedrow.h"
#include "tests/convert/support/pictures.h"

namespace {

enum class Src { k2vuy, kV210, kDpxLe, kDpxBe, kRgbLe, kRgbBe };
enum class Out { kRgb, kHalf, kV210, kNone };

struct Member {
    const char* name;
    SseLineFn fn;
    Src from;
    Out out;
    RgbLayout to;
    bool bt709;
    bool averaged;
};

const std::vector<Member>& Members() {
    static const std::vector<Member> members = {
        {"SSE_CbYCrY8_601_To_BGRA8", SSE_CbYCrY8_601_To_BGRA8, Src::k2vuy, Out::kRgb, kRgbBgra8, false, true},
        {"SSE_CbYCrY8_601_To_RGBA8", SSE_CbYCrY8_601_To_RGBA8, Src::k2vuy, Out::kRgb, kRgbRgba8, false, true},
        {"SSE_CbYCrY8_709_To_BGRA8", SSE_CbYCrY8_709_To_BGRA8, Src::k2vuy, Out::kRgb, kRgbBgra8, true, true},
        {"SSE_v210_601_To_BGRA8", SSE_v210_601_To_BGRA8, Src::kV210, Out::kRgb, kRgbBgra8, false, true},
        {"SSE_v210_601_To_RGBA8", SSE_v210_601_To_RGBA8, Src::kV210, Out::kRgb, kRgbRgba8, false, true},
        {"SSE_v210_601_To_ARGB8", SSE_v210_601_To_ARGB8, Src::kV210, Out::kRgb, kRgbArgb8, false, true},
        {"SSE_v210_709_To_BGRA8", SSE_v210_709_To_BGRA8, Src::kV210, Out::kRgb, kRgbBgra8, true, true},
        {"SSE_v210_709_To_RGBA8", SSE_v210_709_To_RGBA8, Src::kV210, Out::kRgb, kRgbRgba8, true, true},
        {"SSE_v210_709_To_ARGB8", SSE_v210_709_To_ARGB8, Src::kV210, Out::kRgb, kRgbArgb8, true, true},
        {"SSE_DPX_LE_CbYCrY10_709_To_BGRA8", SSE_DPX_LE_CbYCrY10_709_To_BGRA8, Src::kDpxLe, Out::kRgb, kRgbBgra8,
         true, true},
        {"SSE_DPX_BE_CbYCrY10_709_To_BGRA8", SSE_DPX_BE_CbYCrY10_709_To_BGRA8, Src::kDpxBe, Out::kRgb, kRgbBgra8,
         true, true},
        {"SSE_DPX_LE_CbYCrY10_709_To_BGRA8_HalfRes", SSE_DPX_LE_CbYCrY10_709_To_BGRA8_HalfRes, Src::kDpxLe,
         Out::kHalf, kRgbBgra8, true, false},
        {"SSE_DPX_BE_CbYCrY10_709_To_BGRA8_HalfRes", SSE_DPX_BE_CbYCrY10_709_To_BGRA8_HalfRes, Src::kDpxBe,
         Out::kHalf, kRgbBgra8, true, false},
        {"SSE_DPX_BGRA8_LE", SSE_DPX_BGRA8_LE, Src::kRgbLe, Out::kRgb, kRgbBgra8, false, false},
        {"SSE_DPX_BGRA8_BE", SSE_DPX_BGRA8_BE, Src::kRgbBe, Out::kRgb, kRgbBgra8, false, false},
        {"SSE_DPX_LE_To_BGRA8_HalfRes", SSE_DPX_LE_To_BGRA8_HalfRes, Src::kRgbLe, Out::kHalf, kRgbBgra8, false, false},
        {"SSE_DPX_BE_To_BGRA8_HalfRes", SSE_DPX_BE_To_BGRA8_HalfRes, Src::kRgbBe, Out::kHalf, kRgbBgra8, false, false},
        {"SSE_CbYCrY8_To_v210", SSE_CbYCrY8_To_v210, Src::k2vuy, Out::kV210, kRgbBgra8, false, false},
        {"SSE_v210_709_To_DPX_LE", SSE_v210_709_To_DPX_LE, Src::kV210, Out::kNone, kRgbBgra8, false, false},
        {"SSE_v210_709_To_DPX_BE", SSE_v210_709_To_DPX_BE, Src::kV210, Out::kNone, kRgbBgra8, false, false},
    };
    return members;
}

int64_t SourceBytes(const Member& m, int count) {
    if (count <= 0) return 0;
    switch (m.from) {
    case Src::k2vuy: return YccSourceRowBytes(kYccSource2vuy, count);
    case Src::kV210: return YccSourceRowBytes(kYccSourceV210, count);
    case Src::kDpxLe:
    case Src::kDpxBe: return YccSourceRowBytes(kYccSourceDpxLe, count);
    default: return 4 * int64_t(count);
    }
}

int64_t TargetBytes(const Member& m, int count) {
    if (count <= 0) return 0;
    switch (m.out) {
    case Out::kRgb: return 4 * int64_t(count);
    case Out::kHalf: return 4 * ((int64_t(count) + 1) / 2);
    case Out::kV210: return (int64_t(count) + 5) / 6 * 16;
    default: return 0;
    }
}

// 10-bit 4:2:2 samples (Cb Y0 Cr Y1 ...) three to a DPX word, first sample
// in the top bits.
std::vector<uint8_t> PackDpx(const std::vector<uint16_t>& samples, bool bigEndian) {
    std::vector<uint8_t> bytes((samples.size() + 2) / 3 * 4);
    for (size_t n = 0; n < samples.size(); n += 3) {
        uint32_t w = 0;
        for (size_t k = 0; k < 3 && n + k < samples.size(); ++k) w |= uint32_t(samples[n + k]) << (22 - 10 * k);
        if (bigEndian) {
            StoreBe32(&bytes[n / 3 * 4], w);
        } else {
            StoreLe32(&bytes[n / 3 * 4], w);
        }
    }
    return bytes;
}

TEST(SseDecode, EveryPixelOfTheCountAndNothingPastTheRow) {
    constexpr int kLong = 4104;
    GuardedRow source(size_t(kLong) * 4), target(size_t(kLong) * 4);
    ASSERT_TRUE(source.ok() && target.ok());
    ASSERT_TRUE(SSE_Initialize());
    std::mt19937 random(11);
    std::vector<uint8_t> pixels(size_t(kLong) * 4);
    const std::vector<ConvertSimd> sets = SimdSetsHere();
    // Every count up to past two blocks of the AVX2 kernel (24 pixels) and
    // one of the AVX-512 kernel (48), then around its next ends, so each way
    // a row can end within or after a block is met.
    std::vector<int> counts = {-3, 0};
    for (int n = 1; n <= 67; ++n) counts.push_back(n);
    for (int n : {95, 96, 97, 143, 144, 145, 191, 192, 193}) counts.push_back(n);
    for (int n : {1280, 1920, 2048, 4096}) counts.push_back(n);
    for (const Member& m : Members()) {
        // Any bytes: 10-bit samples outside studio range and the unused bits
        // of the words included.
        for (uint8_t& b : pixels) b = uint8_t(random());
        std::vector<std::vector<uint8_t>> results;
        for (ConvertSimd simd : sets) {
            ConvertSetSimd(simd);
            std::vector<uint8_t> whole(size_t(TargetBytes(m, kLong)) + 1);
            m.fn(whole.data(), pixels.data(), kLong);
            std::vector<uint8_t>& result = results.emplace_back();
            for (int count : counts) {
                const int64_t in = SourceBytes(m, count), out = TargetBytes(m, count);
                uint8_t* src = source.Place(in);
                uint8_t* dst = target.Place(out);
                std::memcpy(src, pixels.data(), size_t(in));
                std::memset(dst, 0xEE, size_t(out));
                m.fn(dst, src, count);
                const std::string at = std::string(m.name) + " at " + std::to_string(count);
                // The long row's pixels, but for the odd pixel of a last
                // pair, whose next pair lies outside the short row.
                int64_t same = out;
                if (m.averaged && count % 2 == 0) same -= 4;
                if (m.out == Out::kV210) same = 16 * (count / 6);
                EXPECT_EQ(0, std::memcmp(dst, whole.data(), size_t(same > 0 ? same : 0))) << at;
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

// The odd pixel of a pair is decoded with the truncated mean of its pair's
// chroma and the next pair's: the even pixel of a pair that holds that mean
// (and the same luma) is the same pixel. The last odd pixel keeps its own.
TEST(SseDecode, TheOddPixelTakesTheMeanOfTwoPairs) {
    ASSERT_TRUE(SSE_Initialize());
    constexpr int kPairs = 37;
    std::mt19937 random(5);
    std::vector<uint16_t> row, means;
    for (int p = 0; p < kPairs; ++p) {
        const uint16_t y = uint16_t(64 + random() % 877);
        row.insert(row.end(), {uint16_t(64 + random() % 897), y, uint16_t(64 + random() % 897), y});
    }
    for (int p = 0; p < kPairs; ++p) {
        const int next = p + 1 < kPairs ? p + 1 : p;
        means.insert(means.end(), {uint16_t((row[4 * p] + row[4 * next]) / 2), row[4 * p + 1],
                                   uint16_t((row[4 * p + 2] + row[4 * next + 2]) / 2), row[4 * p + 1]});
    }
    for (ConvertSimd simd : SimdSetsHere()) {
        ConvertSetSimd(simd);
        for (bool ten : {false, true}) {
            std::vector<uint8_t> source, sourceOfMeans;
            if (ten) {
                source = PackDpx(row, false);
                sourceOfMeans = PackDpx(means, false);
            } else {
                for (uint16_t v : row) source.push_back(uint8_t(v >> 2));
                for (int p = 0; p < kPairs; ++p) {
                    const int next = p + 1 < kPairs ? p + 1 : p;
                    sourceOfMeans.insert(sourceOfMeans.end(),
                                         {uint8_t((source[4 * p] + source[4 * next]) / 2), source[4 * p + 1],
                                          uint8_t((source[4 * p + 2] + source[4 * next + 2]) / 2), source[4 * p + 1]});
                }
            }
            const SseLineFn fn = ten ? SSE_DPX_LE_CbYCrY10_709_To_BGRA8 : SSE_CbYCrY8_709_To_BGRA8;
            std::vector<uint8_t> got(8 * kPairs), ofMeans(8 * kPairs);
            fn(got.data(), source.data(), 2 * kPairs);
            fn(ofMeans.data(), sourceOfMeans.data(), 2 * kPairs);
            for (int p = 0; p < kPairs; ++p) {
                EXPECT_EQ(0, std::memcmp(&got[8 * p + 4], &ofMeans[8 * p], 4))
                    << (ten ? "DPX" : "2vuy") << " pair " << p << ", " << ConvertSimdName(simd);
            }
            // The last pixel: its pair's own chroma, as its even neighbour.
            const std::vector<uint16_t> lastPair(row.end() - 4, row.end());
            const std::vector<uint8_t> last =
                ten ? PackDpx(lastPair, false) : std::vector<uint8_t>(source.end() - 4, source.end());
            std::vector<uint8_t> alone(8);
            fn(alone.data(), last.data(), 2);
            EXPECT_EQ(0, std::memcmp(&got[8 * kPairs - 4], &alone[4], 4)) << (ten ? "DPX" : "2vuy");
        }
    }
    RestoreBestSimd();
}

// The worked examples, with the shared matrices and rounding to nearest.
TEST(SseDecode, WorkedExamples) {
    ASSERT_TRUE(SSE_Initialize());
    const auto v210 = [](std::vector<uint16_t> s) {
        s.resize(12, 512);
        std::vector<uint8_t> b(16);
        for (int w = 0; w < 4; ++w) StoreLe32(&b[4 * w], s[3 * w] | s[3 * w + 1] << 10 | uint32_t(s[3 * w + 2]) << 20);
        return b;
    };
    uint8_t out[24];
    // Studio black and white, grey.
    SSE_v210_709_To_BGRA8(out, v210({512, 64, 512, 940}).data(), 2);
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 255, 255, 255, 255, 255}), std::vector<uint8_t>(out, out + 8));
    // BT.709 red: luma 250, Cb 409, Cr 960.
    SSE_v210_709_To_BGRA8(out, v210({409, 250, 960, 250}).data(), 1);
    EXPECT_EQ(0, out[0]);
    EXPECT_EQ(0, out[1]);
    EXPECT_EQ(255, out[2]);
    // Grey is the same at both matrices, a colour is not.
    uint8_t other[24];
    SSE_v210_601_To_BGRA8(other, v210({512, 500, 512, 500}).data(), 2);
    SSE_v210_709_To_BGRA8(out, v210({512, 500, 512, 500}).data(), 2);
    EXPECT_EQ(0, std::memcmp(out, other, 8));
    SSE_v210_601_To_BGRA8(other, v210({409, 250, 960, 250}).data(), 2);
    SSE_v210_709_To_BGRA8(out, v210({409, 250, 960, 250}).data(), 2);
    EXPECT_NE(0, std::memcmp(out, other, 8));
    // DPX RGB: red 1023, green 512, blue 0; then the half-width count.
    uint8_t word[4];
    StoreLe32(word, 1023u << 22 | 512u << 12);
    SSE_DPX_BGRA8_LE(out, word, 1);
    EXPECT_EQ((std::vector<uint8_t>{0, 128, 255, 255}), std::vector<uint8_t>(out, out + 4));
    // "2vuy" BT.601 (Cb 128, Y0 100, Cr 128, Y1 200) then grey chroma.
    const uint8_t pairs[8] = {128, 100, 128, 200, 128, 16, 128, 16};
    SSE_CbYCrY8_601_To_BGRA8(out, pairs, 4);
    EXPECT_EQ((std::vector<uint8_t>{98, 98, 98, 255, 214, 214, 214, 255}), std::vector<uint8_t>(out, out + 8));
}

// swscale as the judge of the YCbCr members, from the same 10-bit planes.
class SseDecodeSwscale : public ::testing::TestWithParam<ConvertSimd> {
protected:
    void SetUp() override {
        if (!SelectSimd(GetParam())) GTEST_SKIP() << "no " << ConvertSimdName(GetParam()) << " here";
        ASSERT_TRUE(SSE_Initialize());
    }
    void TearDown() override { RestoreBestSimd(); }
};

constexpr int kWidth = 96;  // 12 regions of four pairs
constexpr int kKeyRegions = 9;  // 75 % bars, white, black

// Regions of four pairs of one colour: the key colours first, then random
// ones, as 10-bit planes by swscale from RGB.
Planar10 MakePlanes(int height) {
    std::vector<Colour> colours = KeyRgbColours();  // 75 % bars, 100 %, black
    std::vector<Colour> regions(colours.begin(), colours.begin() + 7);
    regions.push_back(colours[7]);
    regions.push_back(colours.back());
    for (const Colour& c : RandomColours(kWidth / 8 - kKeyRegions, 3)) regions.push_back(c);
    Picture bgra = MakePicture("BGRA", kWidth, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const Colour& c = regions[size_t(x / 8 + y) % regions.size()];
            uint8_t* p = bgra.Row(y) + 4 * x;
            p[0] = c.c0, p[1] = c.c1, p[2] = c.c2, p[3] = 255;
        }
    }
    Planar10 planes = Planar10::Sized(kWidth, height);
    const uint8_t* in[4] = {bgra.bytes.data()};
    const int inStride[4] = {int(bgra.rowBytes)};
    uint8_t* out[4] = {reinterpret_cast<uint8_t*>(planes.y.data()), reinterpret_cast<uint8_t*>(planes.cb.data()),
                       reinterpret_cast<uint8_t*>(planes.cr.data())};
    const int outStride[4] = {2 * kWidth, kWidth, kWidth};
    EXPECT_TRUE(Swscale(AV_PIX_FMT_BGRA, in, inStride, AV_PIX_FMT_YUV422P10LE, out, outStride, kWidth, height));
    return planes;
}

// swscale's RGB of the planes, in the member's byte order.
std::vector<uint8_t> Judge(const Planar10& planes, bool eightBit, RgbLayout to) {
    std::vector<uint8_t> rgb(size_t(4) * kWidth * planes.height);
    const int h = planes.height;
    std::vector<uint16_t> y = planes.y, cb = planes.cb, cr = planes.cr;
    if (eightBit) {
        for (auto* v : {&y, &cb, &cr}) {
            for (uint16_t& s : *v) s = uint16_t(s >> 2 << 2);
        }
    }
    const uint8_t* in[4] = {reinterpret_cast<const uint8_t*>(y.data()), reinterpret_cast<const uint8_t*>(cb.data()),
                            reinterpret_cast<const uint8_t*>(cr.data())};
    const int inStride[4] = {2 * kWidth, kWidth, kWidth};
    uint8_t* out[4] = {rgb.data()};
    const int outStride[4] = {4 * kWidth};
    const AVPixelFormat format = to == kRgbBgra8 ? AV_PIX_FMT_BGRA : to == kRgbRgba8 ? AV_PIX_FMT_RGBA : AV_PIX_FMT_ARGB;
    EXPECT_TRUE(Swscale(AV_PIX_FMT_YUV422P10LE, in, inStride, format, out, outStride, kWidth, h));
    return rgb;
}

TEST_P(SseDecodeSwscale, YccMembersAgreeWithSwscale) {
    for (bool bt709 : {false, true}) {
        const int height = bt709 ? 578 : 6;
        const Planar10 planes = MakePlanes(height);
        std::vector<uint8_t> v210;
        int64_t stride = 0;
        ASSERT_TRUE(EncodeV210(planes, &v210, &stride));
        Planar10 decoded;
        ASSERT_TRUE(DecodeV210(v210.data(), int64_t(v210.size()), kWidth, height, &decoded));
        for (const Member& m : Members()) {
            if (m.out != Out::kRgb || m.bt709 != bt709 || m.from == Src::kRgbLe || m.from == Src::kRgbBe) continue;
            const bool eightBit = m.from == Src::k2vuy;
            const std::vector<uint8_t> want = Judge(m.from == Src::kV210 ? decoded : planes, eightBit, m.to);
            for (int r = 0; r < height; ++r) {
                std::vector<uint16_t> samples;
                for (int p = 0; p < kWidth / 2; ++p) {
                    const size_t c = size_t(r) * (kWidth / 2) + p, l = size_t(r) * kWidth + 2 * p;
                    samples.insert(samples.end(), {planes.cb[c], planes.y[l], planes.cr[c], planes.y[l + 1]});
                }
                std::vector<uint8_t> source;
                if (m.from == Src::kV210) {
                    source.assign(v210.begin() + r * stride, v210.begin() + (r + 1) * stride);
                } else if (eightBit) {
                    for (uint16_t s : samples) source.push_back(uint8_t(s >> 2));
                } else {
                    source = PackDpx(samples, m.from == Src::kDpxBe);
                }
                std::vector<uint8_t> got(4 * kWidth);
                m.fn(got.data(), source.data(), kWidth);
                for (int x = 0; x < kWidth; ++x) {
                    if (x % 8 == 7) continue;  // the last odd pixel of a region
                    const int region = (x / 8 + r) % (kWidth / 8);
                    const int slack = region < kKeyRegions ? 0 : 1;
                    for (int k = 0; k < 4; ++k) {
                        const int a = got[4 * x + k], b = want[size_t(r) * 4 * kWidth + 4 * x + k];
                        ASSERT_LE(std::abs(a - b), slack) << m.name << " row " << r << " pixel " << x << " byte " << k;
                    }
                }
            }
        }
    }
}

// libavcodec's R10k decoder reads the big-endian words; the little-endian
// members get the same words byte-swapped.
TEST_P(SseDecodeSwscale, DpxRgbMembersGiveTheTopBitsOfTheDecodersValues) {
    constexpr int kCount = 61;
    std::mt19937 random(9);
    std::vector<uint8_t> be(4 * kCount), le(4 * kCount);
    for (int x = 0; x < kCount; ++x) {
        const uint32_t w = uint32_t(random());
        StoreBe32(&be[4 * x], w);
        StoreLe32(&le[4 * x], w);
    }
    std::vector<uint16_t> gbr[3];
    ASSERT_TRUE(DecodeR10k(be.data(), kCount, gbr));
    for (const Member& m : Members()) {
        if (m.from != Src::kRgbLe && m.from != Src::kRgbBe) continue;
        const bool half = m.out == Out::kHalf;
        std::vector<uint8_t> got(4 * kCount);
        m.fn(got.data(), m.from == Src::kRgbBe ? be.data() : le.data(), kCount);
        const int pixels = half ? (kCount + 1) / 2 : kCount;
        for (int k = 0; k < pixels; ++k) {
            const int x = half ? 2 * k : k;
            const uint8_t want[4] = {uint8_t(gbr[1][x] >> 2), uint8_t(gbr[0][x] >> 2), uint8_t(gbr[2][x] >> 2), 255};
            ASSERT_EQ(0, std::memcmp(&got[4 * k], want, 4)) << m.name << " pixel " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, SseDecodeSwscale, ::testing::ValuesIn(kEverySimd),
                         [](const ::testing::TestParamInfo<ConvertSimd>& info) { return SimdTestName(info.param); });

}  // namespace
