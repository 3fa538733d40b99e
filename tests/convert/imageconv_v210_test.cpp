// "v210" packing and unpacking judged by libavcodec's v210 encoder and
// decoder, bit for bit, at widths whose last group is whole (1920), two
// pixels short (1280) and four pixels short (4096).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "convert/convertrun.h"
#include "convert/imageconv.h"
#include "system/byteorder.h"
#include "tests/convert/support/pictures.h"

namespace {

class V210Test : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        conv.Open();
        ConvertSetThreadCount(4);
    }
    StreamsImageConv conv;
    static constexpr int kHeight = 6;
};

// 8-bit 4:2:2 planes of one picture.
struct Ycc8 {
    std::vector<uint8_t> y, cb, cr;
};

// Random codes 1..254: the encoder keeps 10-bit values within 4..1019 (0
// and 1023 are the link's timing codes), so 8-bit 0 and 255 are not sent.
Ycc8 RandomYcc(int width, int height, uint32_t seed) {
    std::mt19937 random(seed);
    Ycc8 p;
    const int cw = (width + 1) / 2;
    for (int i = 0; i < width * height; ++i) p.y.push_back(uint8_t(1 + random() % 254));
    for (int i = 0; i < cw * height; ++i) {
        p.cb.push_back(uint8_t(1 + random() % 254));
        p.cr.push_back(uint8_t(1 + random() % 254));
    }
    return p;
}

Picture Packed(const Ycc8& p, int width, int height, bool yuy2) {
    Picture out = yuy2 ? MakePicture("YUY2", width, height) : MakePicture("2vuy", width, height);
    const int cw = (width + 1) / 2;
    for (int y = 0; y < height; ++y) {
        for (int k = 0; k < cw; ++k) {
            const uint8_t y0 = p.y[size_t(y) * width + 2 * k], y1 = p.y[size_t(y) * width + 2 * k + 1];
            const uint8_t cb = p.cb[size_t(y) * cw + k], cr = p.cr[size_t(y) * cw + k];
            const uint8_t twovuy[4] = {cb, y0, cr, y1}, yuyv[4] = {y0, cb, y1, cr};
            std::memcpy(out.Row(y) + 4 * k, yuy2 ? yuyv : twovuy, 4);
        }
    }
    return out;
}

TEST_P(V210Test, PackingMatchesTheEncoder) {
    const int width = GetParam();
    const Ycc8 codes = RandomYcc(width, kHeight, uint32_t(width));
    Planar10 planes;
    planes.width = width;
    planes.height = kHeight;
    for (uint8_t v : codes.y) planes.y.push_back(uint16_t(v << 2));
    for (uint8_t v : codes.cb) planes.cb.push_back(uint16_t(v << 2));
    for (uint8_t v : codes.cr) planes.cr.push_back(uint16_t(v << 2));
    std::vector<uint8_t> encoded;
    int64_t stride = 0;
    ASSERT_TRUE(EncodeV210(planes, &encoded, &stride));

    for (bool yuy2 : {false, true}) {
        int rc = -1;
        const Picture ours = Convert(conv, Packed(codes, width, kHeight, yuy2), "v210", &rc);
        ASSERT_EQ(STREAMS_OK, rc);
        ASSERT_EQ(stride, ours.rowBytes) << "the encoder's row step";
        ASSERT_EQ(encoded.size(), ours.bytes.size());
        const Difference d = LargestDifference(ours.bytes.data(), encoded.data(), encoded.size());
        EXPECT_EQ(0, d.largest) << (yuy2 ? "YUY2" : "2vuy") << " width " << width << ", byte " << d.at << " of row "
                                << d.at / size_t(stride);
    }
}

TEST_P(V210Test, UnpackingMatchesTheDecoder) {
    const int width = GetParam();
    std::mt19937 random(uint32_t(width) + 1);
    Planar10 planes;
    planes.width = width;
    planes.height = kHeight;
    const int cw = (width + 1) / 2;
    for (int i = 0; i < width * kHeight; ++i) planes.y.push_back(uint16_t(random() & 1023));
    for (int i = 0; i < cw * kHeight; ++i) {
        planes.cb.push_back(uint16_t(random() & 1023));
        planes.cr.push_back(uint16_t(random() & 1023));
    }
    std::vector<uint8_t> encoded;
    int64_t stride = 0;
    ASSERT_TRUE(EncodeV210(planes, &encoded, &stride));
    Planar10 decoded;
    ASSERT_TRUE(DecodeV210(encoded.data(), int64_t(encoded.size()), width, kHeight, &decoded));

    Picture v210 = MakePicture("v210", width, kHeight);
    ASSERT_EQ(encoded.size(), v210.bytes.size());
    v210.bytes = encoded;
    Ycc8 top;  // the decoder's values, top 8 bits
    for (uint16_t v : decoded.y) top.y.push_back(uint8_t(v >> 2));
    for (uint16_t v : decoded.cb) top.cb.push_back(uint8_t(v >> 2));
    for (uint16_t v : decoded.cr) top.cr.push_back(uint8_t(v >> 2));
    for (bool yuy2 : {false, true}) {
        int rc = -1;
        const Picture ours = Convert(conv, v210, yuy2 ? "YUY2" : "2vuy", &rc);
        ASSERT_EQ(STREAMS_OK, rc);
        const Picture expected = Packed(top, width, kHeight, yuy2);
        const Difference d = LargestDifference(ours.bytes.data(), expected.bytes.data(), expected.bytes.size());
        EXPECT_EQ(0, d.largest) << (yuy2 ? "YUY2" : "2vuy") << " width " << width << ", byte " << d.at;
    }
}

// "BGRA" goes to "v210" at ten bits, not through 8-bit 4:2:2: within one
// code of swscale's 10-bit planes packed by the encoder, on pixel pairs of
// one colour.
TEST_P(V210Test, BgraKeepsTenBits) {
    const int width = GetParam();
    Picture bgra = MakePicture("BGRA", width, kHeight);
    PaintPairs(bgra, RandomColours(size_t(width) * kHeight, uint32_t(width) + 2));
    Planar10 planes;
    planes.width = width;
    planes.height = kHeight;
    planes.y.resize(size_t(width) * kHeight);
    planes.cb.resize(size_t(width / 2) * kHeight);
    planes.cr.resize(planes.cb.size());
    uint8_t* out[4] = {reinterpret_cast<uint8_t*>(planes.y.data()), reinterpret_cast<uint8_t*>(planes.cb.data()),
                       reinterpret_cast<uint8_t*>(planes.cr.data())};
    const int outStride[4] = {2 * width, width, width};
    const uint8_t* in[4] = {bgra.bytes.data()};
    const int inStride[4] = {int(bgra.rowBytes)};
    ASSERT_TRUE(Swscale(AV_PIX_FMT_BGRA, in, inStride, AV_PIX_FMT_YUV422P10LE, out, outStride, width, kHeight));
    std::vector<uint8_t> encoded;
    int64_t stride = 0;
    ASSERT_TRUE(EncodeV210(planes, &encoded, &stride));
    int rc = -1;
    const Picture ours = Convert(conv, bgra, "v210", &rc);
    ASSERT_EQ(STREAMS_OK, rc);
    ASSERT_EQ(stride, ours.rowBytes);
    int largest = 0;
    for (int y = 0; y < kHeight; ++y) {
        // The row's samples in stream order, three to a word; those of real
        // pixels only (the encoder fills a last group its own way).
        for (int n = 0; n < 2 * width; ++n) {
            const size_t at = size_t(y * stride + 4 * (n / 3));
            const int shift = 10 * (n % 3);
            const int a = int(LoadLe32(&ours.bytes[at]) >> shift & 0x3FF);
            const int b = int(LoadLe32(&encoded[at]) >> shift & 0x3FF);
            largest = std::max(largest, std::abs(a - b));
        }
    }
    EXPECT_LE(largest, 1) << "width " << width;
}

INSTANTIATE_TEST_SUITE_P(Widths, V210Test, ::testing::Values(1280, 1920, 4096));

TEST(V210RowTest, AShortRowStepIsRefusedNotOverrun) {
    // 1280 pixels need 214 groups of 16 bytes; one byte less per row would
    // let the last group run into the next row.
    StreamsImageConv conv;
    std::vector<uint8_t> source(1280 * 2 * 2), target(214 * 16 * 2);
    const StreamsFourcc from(StreamsFourccCode("2vuy")), to(StreamsFourccCode("v210"));
    EXPECT_EQ(STREAMS_NO_ROOM,
              conv.ConvertBuffers(target.data(), 214 * 16 - 1, to, source.data(), 2560, from, 1280, 2));
    EXPECT_EQ(STREAMS_OK, conv.ConvertBuffers(target.data(), 214 * 16, to, source.data(), 2560, from, 1280, 2));
}

}  // namespace
