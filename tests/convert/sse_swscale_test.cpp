// FFmpeg judges the exported converters. libswscale converts the same
// pictures to 4:2:2 ("2vuy" directly, "v210" as 10-bit planes that
// libavcodec's v210 encoder packs): every RGB to YCbCr member agrees within
// one code, and exactly on the key colours. The 8-bit reorders match
// swscale's byte for byte, and libavcodec's R10k decoder reads every DPX
// target back to the values of its rule.
//
// Pictures: every pixel pair shares one colour, so the chroma of a pair is
// the same whether it is taken from the even pixel (ours) or filtered
// (swscale). Each source holds the colour's index exactly (8-bit for
// "2vuy", 10-bit for "v210") and swscale's input the same value on its own
// scale: 16-bit words doubled (full scale 32767 against 65535), floats as
// planar G, B, R, DPX-style words as x2bgr10le (byte-swapped for the
// big-endian member). Alpha, the unused float and the top bits of the
// DPX-style words are random: they never count.
#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "convert/convertrun.h"
#include "system/byteorder.h"
#include "tests/convert/support/simdsets.h"
#include "tests/convert/support/pictures.h"
#include "tests/convert/support/ssemembers.h"

namespace {

constexpr int kWidth = 48;  // whole "v210" groups, rows of libavcodec's stride

// A picture of one member's source layout and swscale's picture of the
// same values.
struct Source {
    std::vector<uint8_t> ours;
    std::vector<uint8_t> planes[3];
    const uint8_t* data[4] = {};
    int stride[4] = {};
    AVPixelFormat format = AV_PIX_FMT_NONE;
};

// The colour's level as an index of the target's depth.
uint32_t IndexOf(uint8_t level, bool ten) {
    return ten ? uint32_t(std::lround(level * 1023.0 / 255.0)) : level;
}

Source MakeSource(const SseMember& m, const std::vector<Colour>& pairs, int height, bool ten, std::mt19937& random) {
    Source s;
    const int size = RgbPixelBytes(m.from), n = kWidth * height;
    s.ours.resize(size_t(n) * size);
    const uint32_t top = ten ? 1023 : 255;
    std::vector<uint8_t> theirs;
    for (int p = 0; p < n; ++p) {
        const Colour& c = pairs[size_t(p / 2) % pairs.size()];
        const uint32_t idx[3] = {IndexOf(c.c2, ten), IndexOf(c.c1, ten), IndexOf(c.c0, ten)};  // R, G, B
        uint8_t* px = &s.ours[size_t(p) * size];
        const RgbPlaces at = RgbPlacesOf(m.from);
        switch (m.from) {
            case kRgbBgra8:
            case kRgbRgba8:
            case kRgbArgb8:
                px[at.r] = c.c2, px[at.g] = c.c1, px[at.b] = c.c0, px[at.a] = uint8_t(random());
                break;
            case kRgbB64a:
            case kRgbA64b: {
                uint16_t bgra[4];
                for (int k = 0; k < 3; ++k) {
                    const uint16_t v = uint16_t(idx[k] * 65535 / (2 * top));
                    StoreLe16(px + 2 * (k == 0 ? at.r : k == 1 ? at.g : at.b), v);
                    bgra[2 - k] = uint16_t(2 * v);
                }
                StoreLe16(px + 2 * at.a, uint16_t(random()));
                bgra[3] = 65535;
                for (uint16_t w : bgra) theirs.push_back(uint8_t(w)), theirs.push_back(uint8_t(w >> 8));
                break;
            }
            case kRgbRgb48Le:
                for (int k = 0; k < 3; ++k) {
                    StoreLe16(px + 2 * k, uint16_t(ten ? std::lround(idx[k] * 65535.0 / 1023.0) : idx[k] * 257));
                }
                theirs.insert(theirs.end(), px, px + 6);
                break;
            case kRgbBgrf:
            case kRgbFrgb: {
                float f[3];
                for (int k = 0; k < 3; ++k) {
                    // The index's value, nudged up where x top would fall
                    // short of it in single precision.
                    f[k] = float(idx[k]) / float(top);
                    if (int(f[k] * float(top)) < int(idx[k])) f[k] = std::nextafter(f[k], 2.0f);
                }
                float values[4];
                values[at.r] = f[0], values[at.g] = f[1], values[at.b] = f[2];
                const uint32_t bits = uint32_t(random());
                std::memcpy(&values[at.a], &bits, 4);
                std::memcpy(px, values, 16);
                for (int plane = 0; plane < 3; ++plane) {
                    const float v = f[plane == 0 ? 1 : plane == 1 ? 2 : 0];  // G, B, R
                    const uint8_t* b = reinterpret_cast<const uint8_t*>(&v);
                    s.planes[plane].insert(s.planes[plane].end(), b, b + 4);
                }
                break;
            }
            case kRgbDpxLe:
            case kRgbDpxBe: {
                uint32_t field[3];
                for (int k = 0; k < 3; ++k) field[k] = ten ? idx[k] : idx[k] << 2 | idx[k] >> 6;
                const uint32_t w = field[0] | field[1] << 10 | field[2] << 20;
                StoreLe32(px, w | uint32_t(random()) << 30);
                if (m.from == kRgbDpxBe) StoreBe32(px, LoadLe32(px));
                theirs.resize(theirs.size() + 4);
                StoreLe32(&theirs[theirs.size() - 4], w);
                break;
            }
            default: break;
        }
    }
    switch (m.from) {
        case kRgbBgra8: s.format = AV_PIX_FMT_BGRA; break;
        case kRgbRgba8: s.format = AV_PIX_FMT_RGBA; break;
        case kRgbArgb8: s.format = AV_PIX_FMT_ARGB; break;
        case kRgbB64a:
        case kRgbA64b: s.format = AV_PIX_FMT_BGRA64LE; break;
        case kRgbRgb48Le: s.format = AV_PIX_FMT_RGB48LE; break;
        case kRgbBgrf:
        case kRgbFrgb: s.format = AV_PIX_FMT_GBRPF32LE; break;
        default: s.format = AV_PIX_FMT_X2BGR10LE; break;
    }
    if (RgbIs8Bit(m.from)) theirs = s.ours;
    if (s.format == AV_PIX_FMT_GBRPF32LE) {
        for (int k = 0; k < 3; ++k) s.data[k] = s.planes[k].data(), s.stride[k] = 4 * kWidth;
    } else {
        s.planes[0] = theirs;
        s.data[0] = s.planes[0].data();
        s.stride[0] = int(theirs.size() / size_t(height));
    }
    return s;
}

// Ten-bit samples of "v210" rows, in stream order.
std::vector<int> V210Samples(const uint8_t* bytes, size_t size) {
    std::vector<int> samples;
    for (size_t i = 0; i + 4 <= size; i += 4) {
        const uint32_t w = LoadLe32(bytes + i);
        for (int k = 0; k < 3; ++k) samples.push_back(int(w >> (10 * k) & 0x3FF));
    }
    return samples;
}

struct Judged {
    int largest = 0;
    size_t at = 0;
};
template <class T>
Judged Compare(const std::vector<T>& a, const std::vector<T>& b) {
    Judged j;
    if (a.size() != b.size()) return {1000, 0};
    for (size_t i = 0; i < a.size(); ++i) {
        const int d = std::abs(int(a[i]) - int(b[i]));
        if (d > j.largest) j = {d, i};
    }
    return j;
}

class SseSwscale : public ::testing::TestWithParam<ConvertSimd> {
protected:
    void SetUp() override {
        ASSERT_TRUE(SSE_Initialize());
        if (!SelectSimd(GetParam())) GTEST_SKIP() << "no " << ConvertSimdName(GetParam()) << " here";
    }
    void TearDown() override { RestoreBestSimd(); }
};

// Samples of 4:2:2 rows in stream order (Cb Y Cr Y ...): the bytes of
// "2vuy", the 10-bit fields of "v210".
std::vector<int> Samples(const std::vector<uint8_t>& row, bool ten) {
    if (ten) return V210Samples(row.data(), row.size());
    return std::vector<int>(row.begin(), row.end());
}

// Our converters limit every sample to the studio range; swscale lets a
// 10-bit index of 1023 run over white (Y 943).
void LimitToStudio(std::vector<int>& samples, bool ten) {
    const int low = ten ? 64 : 16, y = ten ? 940 : 235, c = ten ? 960 : 240;
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = std::clamp(samples[i], low, i % 2 ? y : c);
}

std::vector<uint8_t> Ours(const SseMember& m, const Source& source, int height) {
    const int64_t rowBytes = SseTargetBytes(m, kWidth), sourceRow = int64_t(RgbPixelBytes(m.from)) * kWidth;
    std::vector<uint8_t> ours(size_t(rowBytes) * height);
    for (int y = 0; y < height; ++y) m.fn(&ours[size_t(y * rowBytes)], &source.ours[size_t(y * sourceRow)], kWidth);
    return ours;
}

// swscale's samples of the member's target for the source.
bool Theirs(const SseMember& m, const Source& source, int height, std::vector<int>* samples) {
    if (m.target == SseTarget::k2vuy) {
        std::vector<uint8_t> theirs(size_t(SseTargetBytes(m, kWidth)) * height);
        uint8_t* out[4] = {theirs.data()};
        const int outStride[4] = {int(SseTargetBytes(m, kWidth))};
        if (!Swscale(source.format, source.data, source.stride, AV_PIX_FMT_UYVY422, out, outStride, kWidth, height)) {
            return false;
        }
        *samples = Samples(theirs, false);
        return true;
    }
    Planar10 planes = Planar10::Sized(kWidth, height);
    uint8_t* out[4] = {reinterpret_cast<uint8_t*>(planes.y.data()), reinterpret_cast<uint8_t*>(planes.cb.data()),
                       reinterpret_cast<uint8_t*>(planes.cr.data())};
    const int outStride[4] = {2 * kWidth, kWidth, kWidth};
    std::vector<uint8_t> encoded;
    int64_t stride = 0;
    if (!Swscale(source.format, source.data, source.stride, AV_PIX_FMT_YUV422P10LE, out, outStride, kWidth, height) ||
        !EncodeV210(planes, &encoded, &stride) || stride != SseTargetBytes(m, kWidth)) {
        return false;
    }
    *samples = Samples(encoded, true);
    return true;
}

// Within one code of swscale everywhere; exactly equal on the key colours
// where swscale itself is exact, from 8-bit sources to "2vuy". (From the
// deeper sources swscale's 8-bit output runs a code high, 236 for white,
// and its 10-bit output can be a code off where the exact value is near a
// half; the key colours are held exactly to the formula below instead.)
TEST_P(SseSwscale, RgbToYccAgreesWithSwscale) {
    std::mt19937 random(11);
    for (const SseMember& m : SseLineMembers()) {
        if (m.target == SseTarget::kRgb) continue;
        const bool ten = m.target == SseTarget::kV210;
        // Heights that make swscale take the member's matrix.
        const int height = m.bt709 ? 578 : 8;
        const bool exact = RgbIs8Bit(m.from) && !ten;
        const struct {
            std::vector<Colour> colours;
            int tolerance;
        } pictures[] = {{KeyRgbColours(), exact ? 0 : 1}, {RandomColours(400, 3), 1}};
        for (const auto& picture : pictures) {
            const Source source = MakeSource(m, picture.colours, height, ten, random);
            ASSERT_TRUE(sws_isSupportedInput(source.format)) << m.name;
            std::vector<int> theirs;
            ASSERT_TRUE(Theirs(m, source, height, &theirs)) << m.name;
            LimitToStudio(theirs, ten);
            const Judged j = Compare(Samples(Ours(m, source, height), ten), theirs);
            EXPECT_LE(j.largest, picture.tolerance)
                << m.name << (picture.colours.size() < 400 ? " on the key colours" : " on random colours")
                << ", sample " << j.at;
        }
    }
}

// The key colours exactly as the recommendations' formula gives them in
// double precision, from each member's index of the colour: Y = black +
// 219 / 255 (Kr R + Kg G + Kb B), Cb and Cr = centre + 224 / 255 times the
// scaled colour differences, rounded and limited to studio range.
TEST_P(SseSwscale, KeyColoursAreTheFormulasValues) {
    std::mt19937 random(19);
    const std::vector<Colour> keys = KeyRgbColours();
    for (const SseMember& m : SseLineMembers()) {
        if (m.target == SseTarget::kRgb) continue;
        const bool ten = m.target == SseTarget::kV210;
        const double kr = m.bt709 ? 0.2126 : 0.299, kb = m.bt709 ? 0.0722 : 0.114, kg = 1.0 - kr - kb;
        const double black = ten ? 64 : 16, centre = ten ? 512 : 128;
        const Source source = MakeSource(m, keys, 1, ten, random);
        std::vector<int> want;
        for (int p = 0; p < kWidth / 2; ++p) {
            const Colour& c = keys[size_t(p) % keys.size()];
            // An 8-bit component reaches "v210" as 4 times its byte.
            auto index = [&](uint8_t level) { return RgbIs8Bit(m.from) && ten ? 4.0 * level : IndexOf(level, ten); };
            const double r = index(c.c2), g = index(c.c1), b = index(c.c0);
            const double luma = kr * r + kg * g + kb * b;
            const int y = int(std::lround(black + 219.0 / 255.0 * luma));
            want.push_back(int(std::lround(centre + 224.0 / 255.0 * (b - luma) / (2 * (1 - kb)))));
            want.push_back(y);
            want.push_back(int(std::lround(centre + 224.0 / 255.0 * (r - luma) / (2 * (1 - kr)))));
            want.push_back(y);
        }
        LimitToStudio(want, ten);
        const Judged j = Compare(Samples(Ours(m, source, 1), ten), want);
        EXPECT_EQ(0, j.largest) << m.name << ", sample " << j.at;
    }
}

TEST_P(SseSwscale, EightBitReordersMatchSwscale) {
    std::mt19937 random(13);
    constexpr int kHeight = 4;
    std::vector<uint8_t> source(size_t(kWidth) * kHeight * 4);
    for (uint8_t& b : source) b = uint8_t(random());
    for (const SseMember& m : SseLineMembers()) {
        if (m.target != SseTarget::kRgb || !RgbIs8Bit(m.from) || !RgbIs8Bit(m.to)) continue;
        auto format = [](RgbLayout l) {
            return l == kRgbBgra8 ? AV_PIX_FMT_BGRA : l == kRgbRgba8 ? AV_PIX_FMT_RGBA : AV_PIX_FMT_ARGB;
        };
        std::vector<uint8_t> ours(source.size()), theirs(source.size());
        m.fn(ours.data(), source.data(), kWidth * kHeight);
        const uint8_t* in[4] = {source.data()};
        const int stride[4] = {4 * kWidth};
        uint8_t* out[4] = {theirs.data()};
        ASSERT_TRUE(Swscale(format(m.from), in, stride, format(m.to), out, stride, kWidth, kHeight)) << m.name;
        EXPECT_TRUE(ours == theirs) << m.name;
    }
}

// The rule of each source: 8-bit top bits repeated, 16-bit min (v, 32767)
// >> 5, floats x 1023 limited (NaN as 0) and truncated.
uint32_t Rule(RgbLayout from, const uint8_t* px, int component) {
    const RgbPlaces at = RgbPlacesOf(from);
    const int place = component == 0 ? at.r : component == 1 ? at.g : at.b;
    if (RgbIs8Bit(from)) return uint32_t(px[place]) << 2 | px[place] >> 6;
    if (from == kRgbB64a || from == kRgbA64b) return std::min<uint32_t>(LoadLe16(px + 2 * place), 32767) >> 5;
    float f;
    std::memcpy(&f, px + 4 * place, 4);
    const float v = f * 1023.0f;
    return !(v > 0.0f) ? 0 : v > 1023.0f ? 1023 : uint32_t(v);
}

TEST_P(SseSwscale, DpxTargetsDecodeToTheirRule) {
    std::mt19937 random(17);
    std::uniform_real_distribution<float> level(-0.2f, 1.2f);
    constexpr int kPixels = 4 * kWidth;
    for (const SseMember& m : SseLineMembers()) {
        if (m.target != SseTarget::kRgb || RgbIs8Bit(m.to)) continue;
        std::vector<uint8_t> source(size_t(kPixels) * RgbPixelBytes(m.from));
        for (uint8_t& b : source) b = uint8_t(random());
        if (m.from == kRgbBgrf || m.from == kRgbFrgb) {
            for (size_t i = 0; i + 4 <= source.size(); i += 4) {
                const float f = level(random);
                std::memcpy(&source[i], &f, 4);
            }
        }
        std::vector<uint8_t> row(size_t(4) * kPixels);
        m.fn(row.data(), source.data(), kPixels);
        if (m.to == kRgbWord10Le) {
            for (size_t i = 0; i < row.size(); i += 4) StoreBe32(&row[i], LoadLe32(&row[i]));
        }
        std::vector<uint16_t> gbr[3];
        ASSERT_TRUE(DecodeR10k(row.data(), kPixels, gbr)) << m.name;
        int wrong = 0;
        for (int x = 0; x < kPixels; ++x) {
            const uint8_t* px = &source[size_t(x) * RgbPixelBytes(m.from)];
            const uint32_t want[3] = {Rule(m.from, px, 1), Rule(m.from, px, 2), Rule(m.from, px, 0)};  // G, B, R
            for (int k = 0; k < 3; ++k) wrong += gbr[k][size_t(x)] != want[k];
        }
        EXPECT_EQ(0, wrong) << m.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, SseSwscale, ::testing::ValuesIn(kEverySimd),
                         [](const ::testing::TestParamInfo<ConvertSimd>& info) { return SimdTestName(info.param); });

}  // namespace
