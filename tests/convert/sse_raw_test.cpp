// The exported scalers, camera-raw converters and the callback form of
// 4:2:2 to RGB. The camera-raw frames are synthetic: every sample's value
// is a function of its row and position, so each output pixel says which
// samples it was made of.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "convert/sse/sseconv.h"
#include "system/byteorder.h"
#include "tests/convert/support/guardedrow.h"

namespace {

constexpr int kRows = 2178;

uint32_t Encode(int row, int sample) {
    return uint32_t(row * 37 + sample * 11) & 0x3FF;
}
uint8_t Top8(int row, int sample) {
    return uint8_t(Encode(row, sample) >> 2);
}

// A packed frame: the samples of all rows one after another.
std::vector<uint8_t> PackedFrame(int width) {
    const int64_t samples = int64_t(width) * kRows;
    std::vector<uint8_t> bytes(size_t((samples + 2) / 3 * 4));
    for (int64_t n = 0; n < samples; n += 3) {
        uint32_t w = 0;
        for (int k = 0; k < 3 && n + k < samples; ++k) {
            w |= Encode(int((n + k) / width), int((n + k) % width)) << (2 + 10 * k);
        }
        StoreLe32(&bytes[size_t(n / 3 * 4)], w);
    }
    return bytes;
}

struct Bgra {
    uint8_t b, g, r, a;
};

std::vector<Bgra> Scale(SseScaleFn fn, const std::vector<uint8_t>& frame, int srcWidth, int srcHeight, int dstWidth,
                        int dstHeight) {
    std::vector<Bgra> out(size_t(dstWidth) * dstHeight, Bgra{1, 2, 3, 4});
    SSE_Frame_Scale(fn, out.data(), 4 * dstWidth, dstWidth, dstHeight, frame.data(), 0, srcWidth, srcHeight);
    return out;
}

TEST(SseRaw, NearestPixelTakesTheCellOfTheMosaic) {
    for (int width : {3860, 4116}) {
        const std::vector<uint8_t> frame = PackedFrame(width);
        const int active = width - 20;
        for (auto [dw, dh] : {std::pair{1920, 1080}, std::pair{1000, 333}}) {
            const std::vector<Bgra> one = Scale(SSE_Scale_CannonRaw_to_BGRA8_NearestPixel, frame, width, kRows, dw, dh);
            const std::vector<Bgra> two =
                Scale(SSE_Scale_CannonRaw_to_BGRA8_NearestPixel2, frame, width, kRows, dw, dh);
            EXPECT_EQ(0, std::memcmp(one.data(), two.data(), one.size() * 4));
            const float f = 2160.0f / float(dh), step = float(active) / float(dw);
            for (int r = 0; r < dh; r += 7) {
                const int sr = int(f * float(r) + 10.0f), sr1 = std::min(sr + 1, kRows - 1);
                float x = 12.0f;
                for (int k = 0; k < dw; ++k, x += step) {
                    const int g = int(x);
                    const uint8_t a = Top8(sr, g), b = Top8(sr, g + 1), c = Top8(sr1, g), d = Top8(sr1, g + 1);
                    // Red, green, blue by the parity of the cell's corner.
                    const uint8_t table[4][3] = {{a, b, d}, {b, a, c}, {c, a, b}, {d, b, a}};
                    const uint8_t* want = table[(sr & 1) * 2 + (g & 1)];
                    const Bgra& p = one[size_t(r) * dw + k];
                    ASSERT_TRUE(p.r == want[0] && p.g == want[1] && p.b == want[2] && p.a == 255)
                        << width << " " << dw << "x" << dh << " row " << r << " pixel " << k;
                }
            }
        }
        // Rows 0 at full HD: source rows 10 and 11, two samples a pixel from 12.
        const std::vector<Bgra> hd = Scale(SSE_Scale_CannonRaw_to_BGRA8_NearestPixel, frame, width, kRows, 1920, 1080);
        EXPECT_EQ(Top8(10, 12), hd[0].r);
        EXPECT_EQ(Top8(10, 14), hd[1].r);
    }
}

TEST(SseRaw, HalfSizeTakesOneCellAPixel) {
    for (int width : {3860, 4116}) {
        const std::vector<uint8_t> frame = PackedFrame(width);
        const int pixels = (width - 20) / 2;
        // Wider than the picture: no more than the picture's pixels.
        for (int dw : {pixels, pixels + 100, 7}) {
            const std::vector<Bgra> out = Scale(SSE_Scale_CannonRaw_to_BGRA8_HalfRes, frame, width, kRows, dw, 1080);
            for (int r = 0; r < 1080; r += 13) {
                for (int k = 0; k < dw; ++k) {
                    const Bgra& p = out[size_t(r) * dw + k];
                    if (k >= pixels) {
                        ASSERT_EQ(1, p.b) << "pixel " << k << " past the picture";
                        continue;
                    }
                    const int row = 10 + 2 * r, s = 12 + 2 * k;
                    ASSERT_TRUE(p.r == Top8(row, s) && p.g == Top8(row, s + 1) && p.b == Top8(row + 1, s + 1) &&
                                p.a == 255)
                        << width << " row " << r << " pixel " << k;
                }
            }
        }
        // A row of 7 pixels ends right before a page it may not touch.
        GuardedRow row(28);
        ASSERT_TRUE(row.ok());
        SSE_Scale_CannonRaw_to_BGRA8_HalfRes(row.Place(28), 0, 7, 1080, frame.data(), 0, width, kRows);
    }
}

TEST(SseRaw, OtherFramesAreLeftAlone) {
    const std::vector<uint8_t> frame = PackedFrame(4116);
    const struct {
        SseScaleFn fn;
        int srcWidth, srcHeight, dstHeight;
    } cases[] = {
        {SSE_Scale_CannonRaw_to_BGRA8_NearestPixel, 4116, 2160, 1080},
        {SSE_Scale_CannonRaw_to_BGRA8_NearestPixel, 3840, 2178, 1080},
        {SSE_Scale_CannonRaw_to_BGRA8_NearestPixel2, 4096, 2178, 1080},
        {SSE_Scale_CannonRaw_to_BGRA8_HalfRes, 4116, 2178, 1079},
        {SSE_Scale_CannonRaw_to_BGRA8_HalfRes, 3840, 2178, 1080},
    };
    for (const auto& c : cases) {
        const std::vector<Bgra> out = Scale(c.fn, frame, c.srcWidth, c.srcHeight, 64, c.dstHeight);
        for (const Bgra& p : out) ASSERT_TRUE(p.b == 1 && p.g == 2 && p.r == 3 && p.a == 4);
    }
}

TEST(SseRaw, AlignedRowsLoseTheirPadding) {
    // Width 3860: rows of 1287 words, the last sample of each unused.
    const int width = 3860, rowWords = 1287;
    std::vector<uint8_t> aligned(size_t(4) * rowWords * kRows);
    for (int r = 0; r < kRows; ++r) {
        for (int w = 0; w < rowWords; ++w) {
            uint32_t word = 0;
            for (int k = 0; k < 3; ++k) {
                const int s = 3 * w + k;
                word |= (s < width ? Encode(r, s) : 0x3FF) << (2 + 10 * k);
            }
            StoreLe32(&aligned[size_t(4) * (r * rowWords + w)], word);
        }
    }
    const std::vector<uint8_t> packed = PackedFrame(width);
    std::vector<uint8_t> out(packed.size(), 0xEE);
    SSE_Frame_CanonAligned_to_CanonRaw(out.data(), aligned.data(), width, kRows);
    EXPECT_TRUE(out == packed);

    // Width 4116 has no padding: all 726 driver rows copy their 16464 bytes.
    const std::vector<uint8_t> frame = PackedFrame(4116);
    std::vector<uint8_t> copy(frame.size(), 0xEE);
    SSE_Frame_CanonAligned_to_CanonRaw(copy.data(), frame.data(), 4116, kRows);
    EXPECT_EQ(size_t(726) * 16464, frame.size());
    EXPECT_TRUE(copy == frame);

    // Any other width: nothing.
    std::vector<uint8_t> none(1024, 0xEE);
    SSE_Frame_CanonAligned_to_CanonRaw(none.data(), frame.data(), 3840, 3);
    EXPECT_EQ(std::vector<uint8_t>(1024, 0xEE), none);
}

TEST(SseScale, BilinearFollowsItsFormula) {
    // Bytes that are multiples of 4, so the means below are whole.
    constexpr int kW = 6, kH = 4;
    std::vector<uint8_t> src(size_t(4) * kW * kH);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t((i * 52) % 256 / 4 * 4);
    const auto at = [&](int r, int x, int c) { return int(src[size_t(4) * (r * kW + x) + c]); };
    const auto run = [&](int dw, int dh) {
        std::vector<uint8_t> out(size_t(4) * dw * dh);
        SSE_Frame_Scale(SSE_Scale_BGRA_to_BGRA_Bilinear, out.data(), 4 * dw, dw, dh, src.data(), 4 * kW, kW, kH);
        return out;
    };
    // Equal sizes: the source itself.
    EXPECT_EQ(src, run(kW, kH));
    // 2:1: every other pixel of every other row.
    const std::vector<uint8_t> half = run(kW / 2, kH / 2);
    for (int r = 0; r < kH / 2; ++r) {
        for (int x = 0; x < kW / 2; ++x) {
            for (int c = 0; c < 4; ++c) EXPECT_EQ(at(2 * r, 2 * x, c), half[size_t(4) * (r * kW / 2 + x) + c]);
        }
    }
    // 1:2: source pixels, the means of two between them and of four in
    // between rows; the last column and row are their own neighbours.
    const std::vector<uint8_t> twice = run(2 * kW, 2 * kH);
    for (int r = 0; r < 2 * kH; ++r) {
        const int r0 = r / 2, r1 = std::min(r0 + 1, kH - 1);
        for (int x = 0; x < 2 * kW; ++x) {
            const int x0 = x / 2, x1 = std::min(x0 + 1, kW - 1);
            for (int c = 0; c < 4; ++c) {
                int want;
                if (r % 2 == 0 && x % 2 == 0) want = at(r0, x0, c);
                else if (r % 2 == 0) want = (at(r0, x0, c) + at(r0, x1, c)) / 2;
                else if (x % 2 == 0) want = (at(r0, x0, c) + at(r1, x0, c)) / 2;
                else want = (at(r0, x0, c) + at(r0, x1, c) + at(r1, x0, c) + at(r1, x1, c)) / 4;
                EXPECT_EQ(want, twice[size_t(4) * (r * 2 * kW + x) + c]) << "row " << r << " pixel " << x;
            }
        }
    }
}

// The callback form: what it prints, whom it calls and what it writes.
struct Calls {
    int tables = 0, reads = 0;
    std::vector<int> written;  // alpha, blue, green, red of each pixel
};
Calls* g_calls = nullptr;
float g_luma[256][4], g_cb[256][4], g_cr[256][4];

void Tables(const float** y, const float** cb, const float** cr) {
    ++g_calls->tables;
    *y = &g_luma[0][0];
    *cb = &g_cb[0][0];
    *cr = &g_cr[0][0];
}
void Read(const void* src, int* y0, int* cb, int* y1, int* cr) {
    ++g_calls->reads;
    const uint8_t* p = static_cast<const uint8_t*>(src);
    *cb = p[0], *y0 = p[1], *cr = p[2], *y1 = p[3];
}
void Write(int alpha, int blue, int green, int red, void*) {
    g_calls->written.insert(g_calls->written.end(), {alpha, blue, green, red});
}

TEST(SseCallback, PrintsTheSizesAndCallsBack) {
    // Blue follows Cb, red Cr, green the luma: each lane shows its input.
    for (int i = 0; i < 256; ++i) {
        g_luma[i][0] = 0, g_luma[i][1] = 0, g_luma[i][2] = float(i), g_luma[i][3] = 0;
        g_cb[i][0] = 0, g_cb[i][1] = float(i) - 0.4f, g_cb[i][2] = 0, g_cb[i][3] = 0;
        g_cr[i][0] = 0, g_cr[i][1] = 0, g_cr[i][2] = 0, g_cr[i][3] = float(i);
    }
    const uint8_t pairs[12] = {10, 1, 20, 2, 30, 3, 41, 4, 50, 5, 60, 6};
    uint8_t dst[64];
    Calls one;
    g_calls = &one;
    testing::internal::CaptureStdout();
    SSE_422_8_To_444_T(dst, pairs, 1, Tables, Read, Write, 4, 4);
    EXPECT_EQ("__m128=16 int=4 long=8 float=4 double=8\n", testing::internal::GetCapturedStdout());
    EXPECT_EQ(1, one.tables);
    EXPECT_EQ(1, one.reads);
    EXPECT_TRUE(one.written.empty());

    Calls six;
    g_calls = &six;
    testing::internal::CaptureStdout();
    SSE_422_8_To_444_T(dst, pairs, 6, Tables, Read, Write, 4, 4);
    testing::internal::GetCapturedStdout();
    // Three pairs read, none past the last; the odd pixels average with
    // the next pair (truncated), the last keeps its own.
    EXPECT_EQ(3, six.reads);
    EXPECT_EQ((std::vector<int>{255, 10, 1, 20, 255, 20, 2, 30,  //
                                255, 30, 3, 41, 255, 40, 4, 50,  //
                                255, 50, 5, 60, 255, 50, 6, 60}),
              six.written);
    g_calls = nullptr;
}

}  // namespace
