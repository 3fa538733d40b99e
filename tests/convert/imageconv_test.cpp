// The table-driven converter node: which converter a pair of formats gets,
// the checks on the pictures it is given, its tables and its team size, and
// the layouts of the converters swscale cannot judge.
#include "convert/imageconv.h"

#include "tests/convert/support/logsink.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "convert/convertrun.h"
#include "convert/imageconvfind.h"
#include "convert/imageconvtables.h"
#include "streams/records/databuffer.h"
#include "streams/records/datavideoimage.h"
#include "tests/convert/support/pictures.h"

namespace {

using Image = StreamsDataVideoImage;

// The parameter takes an array of exactly five characters, so a literal of another length does not
// compile, and a code held in a pointer must first be copied into such an array.
StreamsFourcc F(const char (&text)[5]) {
    return StreamsFourcc(StreamsFourccCode(text));
}

// ------------------------------------------------------------ the search

TEST(FindImageConverterTest, PicksTheTableRowCopyOrSwizzle) {
    // The kind decides which of the other fields are compared: the row function for kRows, the
    // swizzle and its map for kSwizzle, and nothing more for kNone.
    struct Case {
        const char* from;
        const char* to;
        ImageConverter::Kind kind;
        ImageRowConverter rows;  // kRows
        int swizzle;             // kSwizzle
        int map[3];              // kSwizzle: the first three entries
    };
    // A map entry j gives the source byte that lands in target byte j. "RGBA" to "ARGB" starts 3,
    // 0, 1: A comes from byte 3, R from byte 0, G from byte 1.
    const Case cases[] = {
        {"UYVY", "2vuy", ImageConverter::kRows, CopyImageRows, 0, {}},  // same base: copy
        {"2Vuy", "uyvy", ImageConverter::kRows, CopyImageRows, 0, {}},
        {"YV12", "I420", ImageConverter::kRows, CopyYv12Planes, 0, {}},
        {"R10g", "R10k", ImageConverter::kRows, CopyImageRows, 0, {}},  // same bits, other name
        {"r10k", "R10g", ImageConverter::kRows, ConvRgb10SwapEndian, 0, {}},
        {"2vuy", "BGRA", ImageConverter::kRows, Conv2vuyToBgra, 0, {}},
        {"bgrA", "yuvs", ImageConverter::kRows, ConvBgraToYuy2, 0, {}},  // through the base formats
        {"V210", "UYVY", ImageConverter::kRows, ConvV210To2vuy, 0, {}},
        {"YUY2", "2vuy", ImageConverter::kRows, ConvSwapYcc422, 0, {}},
        {"RGBA", "ARGB", ImageConverter::kSwizzle, nullptr, kSwizzle4To4, {3, 0, 1}},
        {"RGBA", "24BG", ImageConverter::kSwizzle, nullptr, kSwizzle4To3, {2, 1, 0}},
        {"24BG", "RGBA", ImageConverter::kSwizzle, nullptr, kSwizzle3To4, {2, 1, 0}},
        {"rgb ", "24BG", ImageConverter::kSwizzle, nullptr, kSwizzle3To3, {2, 1, 0}},
        {"ABGR", "BGRA", ImageConverter::kSwizzle, nullptr, kSwizzle4To4, {1, 2, 3}},
        {"2vuy", "b48r", ImageConverter::kNone, nullptr, 0, {}},  // only through an intermediate
        {"TEXT", "BGRA", ImageConverter::kNone, nullptr, 0, {}},
        {"sowt", "sowt", ImageConverter::kNone, nullptr, 0, {}},  // audio is no picture
        {"    ", "    ", ImageConverter::kNone, nullptr, 0, {}},
    };
    for (const Case& c : cases) {
        char from[5], to[5];
        std::memcpy(from, c.from, 5);
        std::memcpy(to, c.to, 5);
        const ImageConverter found = FindImageConverter(F(from), F(to));
        SCOPED_TRACE(std::string(c.from) + " to " + c.to);
        // Fatal, because the fields checked next have a meaning only for the right kind. The trace
        // above names the pair that failed.
        ASSERT_EQ(c.kind, found.kind);
        if (c.kind == ImageConverter::kRows) {
            EXPECT_EQ(c.rows, found.rows);
        } else if (c.kind == ImageConverter::kSwizzle) {
            EXPECT_EQ(c.swizzle, found.swizzle);
            // A 4-to-3 swizzle has just three target bytes, so three entries are what the cases
            // have in common. The 3-to-4 fill is checked after the loop, where an index of 3 or
            // more lies beyond the source's bytes 0 to 2.
            for (int j = 0; j < 3; ++j) EXPECT_EQ(c.map[j], found.map[j]) << j;
        }
    }
    // The fourth byte of a 3-to-4 swizzle is the fill.
    EXPECT_GE(FindImageConverter(F("24BG"), F("BGRA")).map[3], 3);
}

TEST(FindImageConverterTest, TheTableHoldsFiftyEightRows) {
    int rows = 0;
    // These are the base formats whose lists are added up. A row added to or removed from one of
    // these lists changes the sum, and the 58 below must change with it.
    for (const char* base : {"2vuy", "YUY2", "R10g", "r10g", "R10k", "r10k", "v210", "YV12", "yuv2", "b48r", "BGRF",
                             "FRGB", "A64B", "B64A", "BGRA"}) {
        char f[5];
        std::memcpy(f, base, 5);
        int count = 0;
        ASSERT_NE(nullptr, ImageConvList(StreamsFourccCode(f), &count)) << base;
        rows += count;
    }
    EXPECT_EQ(58, rows);
}

// The node is not opened here, so the tests that do not call Open themselves also show that
// conversion works without it.
class ConvTest : public ::testing::Test {
protected:
    void SetUp() override { ConvertSetThreadCount(2); }
    StreamsImageConv conv;
};

TEST_F(ConvTest, WithoutADirectRowItGoesThroughTheFirstIntermediateThatServes) {
    // "2vuy" to "b48r": "BGRA" is the first video format of the table that
    // both steps accept.
    Picture source = MakePicture("2vuy", 64, 8);
    PaintPairs(source, RandomColours(64, 2));
    int rc = -1;
    const Picture direct = Convert(conv, source, "b48r", &rc);
    ASSERT_EQ(STREAMS_OK, rc);
    // The single call must give the very bytes of the two steps done by hand. Going through
    // another intermediate could round differently and show up here.
    EXPECT_EQ(Convert(conv, Convert(conv, source, "BGRA"), "b48r").bytes, direct.bytes);

    // "TEXT" as a source has neither a direct converter nor an intermediate to go through, and the
    // result code says so.
    Convert(conv, MakePicture("TEXT", 8, 2), "BGRA", &rc);
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, rc);
}

TEST_F(ConvTest, BadBuffersAreRefused) {
    // 64 pixels of 4 bytes on 4 rows is exactly the "BGRA" picture; the "2vuy" one needs half of
    // that.
    std::vector<uint8_t> a(64 * 4 * 4), b(64 * 4 * 4);
    const StreamsFourcc bgra = F("BGRA"), yuv = F("2vuy");
    // The target comes first, with its row length and format, then the source in the same order,
    // then width and height. Here b receives "2vuy" and a is read as "BGRA".
    EXPECT_EQ(STREAMS_NO_ROOM, conv.ConvertBuffers(nullptr, 128, yuv, a.data(), 256, bgra, 64, 4));
    EXPECT_EQ(STREAMS_NO_ROOM, conv.ConvertBuffers(b.data(), 128, yuv, nullptr, 256, bgra, 64, 4));
    EXPECT_EQ(STREAMS_NO_ROOM, conv.ConvertBuffers(b.data(), 128, yuv, a.data(), 256, bgra, -1, 4));
    // Rows shorter than the width needs would overlap and run past the end.
    EXPECT_EQ(STREAMS_NO_ROOM, conv.ConvertBuffers(b.data(), 127, yuv, a.data(), 256, bgra, 64, 4));
    // At 64 pixels the least row lengths are 64 x 2 = 128 and 64 x 4 = 256. One byte less is
    // refused on either side, and the last call, with the exact lengths, shows that nothing else
    // was wrong.
    EXPECT_EQ(STREAMS_NO_ROOM, conv.ConvertBuffers(b.data(), 128, yuv, a.data(), 255, bgra, 64, 4));
    EXPECT_EQ(STREAMS_OK, conv.ConvertBuffers(b.data(), 128, yuv, a.data(), 256, bgra, 64, 4));
}

TEST(ThreadRuleTest, HalfTheProcessorsWithinOneToEight) {
    const struct {
        // Half, rounded down, then limited: 15 gives 7, 1 would give 0 and is raised to 1, and 64
        // would give 32 and is cut to 8.
        int processors, team;
    } cases[] = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {15, 7}, {16, 8}, {64, 8}};
    for (const auto& c : cases) EXPECT_EQ(c.team, ConvertThreadCountFor(c.processors)) << c.processors;

    // The processors this process may run on, as the rule counts them: a
    // CPU mask (taskset, a container's cpuset) leaves fewer than the
    // machine has on line.
    ConvertSetThreadCount(1);
    StreamsImageConv conv;
    // The count was put to 1 first so that a change made by Open shows. With three processors or
    // fewer the rule gives 1 as well, and the check cannot tell the two apart.
    conv.Open();
    EXPECT_EQ(ConvertThreadCountFor(omp_get_num_procs()), ConvertGetThreadCount());
}

// ------------------------------------------------------------ the node

void FillImage(StreamsDataVideoImage& image, const char (&fourcc)[5], int width, int height) {
    const StreamsFourcc f = F(fourcc);
    image.SetType64(Image::PixelFormat, f.GetFourcc());
    image.SetType64(Image::Width, width);
    image.SetType64(Image::Height, height);
    image.SetType64(Image::RowBytes, f.GetRowBytes(width));
    // Widened to 64 bits before the multiplication, so a large picture does not overflow int. The
    // size is set before the memory is filled through GetPicture.
    image.SetType64(Image::Size, int64_t(f.GetRowBytes(width)) * height);
    // 0x80 in each byte is neutral grey in "2vuy": chroma 128 and luma 128.
    std::memset(image.GetPicture(), 0x80, size_t(image.GetPictureSize()));
}

TEST_F(ConvTest, OpenWithoutTheLibraryAnswers12AndStillConverts) {
    // The error reports the absent library; it does not stop the node from working, and Close
    // after it still succeeds. The code expected here holds on machines without that library.
    EXPECT_EQ(STREAMS_NO_LIBRARY, conv.Open());
    EXPECT_EQ(nullptr, conv.GetIpp());
    StreamsDataVideoImage source, target;
    FillImage(source, "2vuy", 16, 4);
    // The caller names the wanted format and nothing else; Do supplies the target's size, row
    // length and memory.
    target.SetType64(Image::PixelFormat, StreamsFourccCode("BGRA"));
    ASSERT_EQ(STREAMS_OK, conv.Do(&source, &target));
    // (Cb, Y, Cr) = (128, 128, 128): grey (128 - 16) x 255 / 219 = 130.4.
    EXPECT_EQ((std::vector<uint8_t>{130, 130, 130, 255}),
              std::vector<uint8_t>(target.GetPicture(), target.GetPicture() + 4));
    EXPECT_EQ(STREAMS_OK, conv.Close());

    // The base alone does not ask for the library.
    StreamsImage plain;
    EXPECT_EQ(STREAMS_OK, plain.Open());
    EXPECT_EQ(STREAMS_OK, plain.Close());
}

TEST_F(ConvTest, DoGivesTheTargetTheSourcesFrame) {
    StreamsDataVideoImage source, target;
    FillImage(source, "BGRA", 20, 6);
    SetSampleFrameProperties(source);
    target.SetType64(Image::PixelFormat, StreamsFourccCode("v210"));
    ASSERT_EQ(STREAMS_OK, conv.Do(&source, &target));
    // "v210" packs 6 pixels in 16 bytes and pads its rows to steps of 48 pixels, so 20 pixels take
    // a full step of 128 bytes and not just 4 x 16 = 64.
    ExpectSampleFrameProperties(target, 20, 6, StreamsFourccCode("v210"), 128);
}

TEST_F(ConvTest, ASourceShortOfItsRowsIsRefused) {
    StreamsDataVideoImage source, target;
    FillImage(source, "2vuy", 16, 4);  // 4 rows of 32 bytes
    target.SetType64(Image::PixelFormat, StreamsFourccCode("BGRA"));
    // The intact source is accepted first, so the refusals below come from the one property
    // changed each time.
    EXPECT_EQ(STREAMS_OK, conv.Do(&source, &target));

    source.SetType64(Image::Size, 4 * 32 - 1);
    // A fresh target, because the first one already holds a picture. Its size must still be 0
    // after the refusal, which shows that the source is checked before the target is set up.
    StreamsDataVideoImage untouched;
    untouched.SetType64(Image::PixelFormat, StreamsFourccCode("BGRA"));
    EXPECT_EQ(STREAMS_NO_ROOM, conv.Do(&source, &untouched));
    EXPECT_EQ(0, untouched.GetType64(Image::Size));

    // Rows that claim fewer bytes than the width needs would be read past.
    source.SetType64(Image::Size, 4 * 32);
    // The size is back to its full value, so the row length alone is at fault: 16 pixels of "2vuy"
    // need 32 bytes.
    source.SetType64(Image::RowBytes, 31);
    EXPECT_EQ(STREAMS_NO_ROOM, conv.Do(&source, &target));
    // Do does not take 0 as a request to work the row length out from the width.
    source.SetType64(Image::RowBytes, 0);
    EXPECT_EQ(STREAMS_NO_ROOM, conv.Do(&source, &target));
}

TEST_F(ConvTest, OnlyPictureRecordsAreConverted) {
    StreamsDataVideoImage image;
    StreamsDataBuffer other;
    // The wrong kind of record is tried as target, then as source; a null source gets the same
    // answer and is not read.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, conv.Do(&image, &other));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, conv.Do(&other, &image));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, conv.Do(nullptr, &image));
}

TEST_F(ConvTest, AVerboseNodeLogsTheFormats) {
    LogSink sink;
    conv.SetConnection(&sink, StreamsImageConv::Connection::Log);
    conv.SetVerbose(true);
    StreamsDataVideoImage source, target;
    FillImage(source, "2vuy", 16, 2);
    target.SetType64(Image::PixelFormat, StreamsFourccCode("BGRA"));
    ASSERT_EQ(STREAMS_OK, conv.Do(&source, &target));
    // The text is searched for up to the space after the target format; what the node logs after
    // that is left open.
    EXPECT_NE(std::string::npos, sink.text.find("Do Performance:[src: 2vuy] [tgt: BGRA] ")) << sink.text;
    // The node belongs to the fixture and outlives the local sink, so the connection is taken off
    // before the sink goes out of scope.
    conv.ClearConnection(StreamsImageConv::Connection::Log);
}

// ------------------------------------------------------------ tables

TEST(RangeTablesTest, StudioAndFullRangeEnds) {
    const ImageConvTables& t = GetImageConvTables();
    // Compressing maps 0..255 onto studio range, 16 to 235 for luma and 16 to 240 for chroma;
    // expanding is the reverse and limits codes outside, so luma 0 stays 0 and 255 stays 255. The
    // signed tables keep chroma as two's complement in a byte: neutral 128 becomes 0, and 16
    // becomes 128, which is -128.
    const struct {
        const uint8_t* table;
        int index, value;
    } cases[] = {
        {t.lumaCompress8, 0, 16},
        {t.lumaCompress8, 255, 235},
        {t.lumaExpand8, 16, 0},
        {t.lumaExpand8, 235, 255},
        {t.lumaExpand8, 0, 0},
        {t.lumaExpand8, 255, 255},
        {t.chromaCompress8, 0, 16},
        {t.chromaCompress8, 255, 240},
        {t.chromaExpand8, 16, 0},
        {t.chromaExpand8, 240, 255},
        {t.chromaExpandSigned8, 128, 0},
        {t.chromaCompressSigned8, 0, 128},
        {t.chromaExpandSigned8, 16, 128},
        {t.chromaCompressSigned8, 127, 240},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value, c.table[c.index]) << c.index;
    // Rounded to nearest: expanding then compressing gives every studio code back.
    for (int v = 16; v <= 235; ++v) EXPECT_EQ(v, t.lumaCompress8[t.lumaExpand8[v]]) << v;
    // Code 17 expands to 255 / 224 = 1.14, so 1, and compresses to 16 + 224 / 255 = 16.88, so 17;
    // cutting off the fraction would give 16. The loops keep to studio codes because the others
    // are limited on the way: luma 0 comes back as 16.
    for (int v = 16; v <= 240; ++v) EXPECT_EQ(v, t.chromaCompress8[t.chromaExpand8[v]]) << v;
}

TEST(RangeTablesTest, BuildRangeTablesFollowsTheCurve) {
    StreamsImageConv conv;
    uint8_t bytes[256];
    // The array lengths follow the input depth: 256 entries for 8 bits, 1024 for 10. The checks
    // below show the outputs: ints and ints256 hold 10-bit values, ints8 the same curve shifted
    // down to 8 bits.
    int32_t ints[1024], ints8[1024], ints256[256];
    // 64 and 940 are studio black and white in 10 bits, four times 16 and 235. The flag picks the
    // direction: true compresses full range to studio range, false expands it.
    conv.BuildRangeTables(true, 64, 940, bytes, ints, ints8, ints256);
    EXPECT_EQ(16, bytes[0]);
    EXPECT_EQ(235, bytes[255]);
    EXPECT_EQ(64, ints[0]);
    EXPECT_EQ(940, ints[1023]);
    EXPECT_EQ(940 >> 2, ints8[1023]);
    EXPECT_EQ(940, ints256[255]);  // the curve is limited to the white point
    // Tables that are not wanted may be passed as null; the byte table is still written.
    conv.BuildRangeTables(false, 64, 940, bytes, nullptr, nullptr, nullptr);
    EXPECT_EQ(0, bytes[16]);
    EXPECT_EQ(255, bytes[235]);
}

// ------------------------------------------------------------ layouts

// Every 8-bit value of every channel, through each deeper format and back.
TEST_F(ConvTest, DeepFormatsGiveEveryValueBack) {
    Picture bgra = MakePicture("BGRA", 256, 4);
    for (int y = 0; y < 4; ++y) {
        for (int v = 0; v < 256; ++v) {
            uint8_t* p = bgra.Row(y) + 4 * v;
            // The channels run differently, so a swap of two would show. As 7 is odd, v * 7 modulo
            // 256 also takes each value once: v = 37 gives 259 - 256 = 3. Alpha stays 255 because
            // the 10-bit and 48-bit formats carry none and must come back opaque.
            p[0] = uint8_t(v), p[1] = uint8_t(255 - v), p[2] = uint8_t(v * 7), p[3] = 255;
        }
    }
    for (const char* deep : {"R10k", "R10g", "r10k", "r10g", "b48r", "BGRF", "FRGB", "B64A", "A64B"}) {
        char f[5];
        std::memcpy(f, deep, 5);
        int rc = -1;
        const Picture there = Convert(conv, bgra, f, &rc);
        ASSERT_EQ(STREAMS_OK, rc) << deep;
        // No tolerance: the deeper formats have room for 8 bits, so widening and narrowing must
        // cancel exactly.
        EXPECT_EQ(bgra.bytes, Convert(conv, there, "BGRA").bytes) << deep;
    }
}

TEST_F(ConvTest, DeepFormatLayouts) {
    Picture px = MakePicture("BGRA", 1, 1);
    const uint8_t orange[4] = {0, 128, 255, 255};  // B, G, R, A
    std::memcpy(px.bytes.data(), orange, 4);
    // R 1023, G 514 (128 widened), B 0.
    const uint32_t word = 1023u << 22 | 514u << 12;
    // 128 x 1023 / 255 = 513.5 gives 514, and the word is 0xFFE02000. Taking it apart with shifts
    // gives FF E0 20 00 whatever the machine's byte order; "R10k" stores it so, "r10k" in reverse.
    const uint8_t be[4] = {uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)};
    const uint8_t le[4] = {be[3], be[2], be[1], be[0]};
    EXPECT_EQ(0, std::memcmp(be, Convert(conv, px, "R10k").bytes.data(), 4));
    EXPECT_EQ(0, std::memcmp(le, Convert(conv, px, "r10k").bytes.data(), 4));

    // Multiplying by 257 repeats the byte, 0x80 to 0x8080, and takes 255 to exactly 65535.
    const uint16_t b48r[3] = {65535, 128 * 257, 0};  // R, G, B little-endian
    EXPECT_EQ(0, std::memcmp(b48r, Convert(conv, px, "b48r").bytes.data(), 6));
    // 128 x 32767 / 255 = 16447.75, rounded to 16448. "A64B" below holds the same four values in
    // reverse order.
    const int16_t b64a[4] = {0, 16448, 32767, 32767};  // B, G, R, A on 32767
    EXPECT_EQ(0, std::memcmp(b64a, Convert(conv, px, "B64A").bytes.data(), 8));
    const int16_t a64b[4] = {32767, 32767, 16448, 0};
    EXPECT_EQ(0, std::memcmp(a64b, Convert(conv, px, "A64B").bytes.data(), 8));
    float bgrf[4], frgb[4];
    // The floats are copied out because the converted picture is a temporary that is gone at the
    // end of the statement.
    std::memcpy(bgrf, Convert(conv, px, "BGRF").bytes.data(), 16);
    std::memcpy(frgb, Convert(conv, px, "FRGB").bytes.data(), 16);
    EXPECT_FLOAT_EQ(0.0f, bgrf[0]);
    EXPECT_NEAR(128.0f / 255.0f, bgrf[1], 1e-6);
    EXPECT_FLOAT_EQ(1.0f, bgrf[2]);
    EXPECT_FLOAT_EQ(1.0f, frgb[0]);
    EXPECT_FLOAT_EQ(1.0f, frgb[1]);
    EXPECT_FLOAT_EQ(0.0f, frgb[3]);
}

TEST_F(ConvTest, OutOfRangeDeepValuesAreLimited) {
    // Floats beyond 0..1 (and not-a-number) clamp; negative 16-bit values
    // read as full scale.
    Picture bgrf = MakePicture("BGRF", 1, 1);
    // In B, G, R, A order. Comparisons with a not-a-number are false, so the limiting must be
    // written to end at 0 for it, before the value is turned into an integer. The alpha of 0.5
    // gives 127.5 and is expected as 127, so the half is not rounded up.
    const float in[4] = {1.5f, -0.25f, std::numeric_limits<float>::quiet_NaN(), 0.5f};
    std::memcpy(bgrf.bytes.data(), in, 16);
    const Picture out = Convert(conv, bgrf, "BGRA");
    EXPECT_EQ(255, out.bytes[0]);
    EXPECT_EQ(0, out.bytes[1]);
    EXPECT_EQ(0, out.bytes[2]);
    EXPECT_EQ(127, out.bytes[3]);
    uint32_t word;
    std::memcpy(&word, Convert(conv, bgrf, "r10k").bytes.data(), 4);
    EXPECT_EQ(0u, word >> 22);           // R: not a number
    EXPECT_EQ(0u, (word >> 12) & 1023);  // G: below 0
    EXPECT_EQ(1023u, (word >> 2) & 1023);

    Picture b64a = MakePicture("B64A", 1, 1);
    // Read as unsigned, -1 is 65535 and is limited to full scale. For 16384 the 8-bit value is
    // 16384 x 255 / 32767 = 127.504, so 128, and the 10-bit value 511.52, so 512.
    const int16_t shorts[4] = {-1, 32767, 16384, 0};
    std::memcpy(b64a.bytes.data(), shorts, 8);
    const Picture bytes = Convert(conv, b64a, "BGRA");
    EXPECT_EQ(255, bytes.bytes[0]);
    EXPECT_EQ(255, bytes.bytes[1]);
    EXPECT_EQ(128, bytes.bytes[2]);
    std::memcpy(&word, Convert(conv, b64a, "r10k").bytes.data(), 4);
    EXPECT_EQ(1023u, (word >> 2) & 1023);
    EXPECT_EQ(512u, word >> 22);
}

TEST_F(ConvTest, SmallLayoutsAndSwizzles) {
    Picture bgra = MakePicture("BGRA", 3, 1);
    // One white, one black and one dark pixel. "TEXT" gives one character for each: '#' for the
    // white one and a space for the other two.
    const uint8_t px[12] = {255, 255, 255, 255, 0, 0, 0, 255, 10, 20, 30, 40};
    std::memcpy(bgra.bytes.data(), px, 12);
    EXPECT_EQ((std::vector<uint8_t>{'#', ' ', ' '}), Convert(conv, bgra, "TEXT").bytes);

    // An odd last pixel makes a pair with itself.
    const Picture yuv = Convert(conv, bgra, "2vuy");
    // Three pixels need two pairs of four bytes. The luma of the third pixel is at byte 5 and
    // again at byte 7, which fills the place of the fourth.
    ASSERT_EQ(8u, yuv.bytes.size());
    EXPECT_EQ(yuv.bytes[5], yuv.bytes[7]);
    EXPECT_EQ(235, yuv.bytes[1]);
    EXPECT_EQ(16, yuv.bytes[3]);

    Picture rgba = MakePicture("RGBA", 1, 1);
    const uint8_t rgbaPx[4] = {1, 2, 3, 4};
    std::memcpy(rgba.bytes.data(), rgbaPx, 4);
    // Alpha, the 4, is dropped here and moved to the front in the next line. The 3-byte source
    // further down has none, so its fourth byte is filled with 255.
    EXPECT_EQ((std::vector<uint8_t>{3, 2, 1}), Convert(conv, rgba, "24BG").bytes);
    EXPECT_EQ((std::vector<uint8_t>{4, 1, 2, 3}), Convert(conv, rgba, "ARGB").bytes);
    Picture bgr = MakePicture("24BG", 1, 1);
    const uint8_t bgrPx[3] = {7, 8, 9};
    std::memcpy(bgr.bytes.data(), bgrPx, 3);
    EXPECT_EQ((std::vector<uint8_t>{7, 8, 9, 255}), Convert(conv, bgr, "BGRA").bytes);

    Picture pair = MakePicture("2vuy", 2, 1);
    // Neutral chroma with studio black and white. "YUY2" exchanges the bytes two by two, and
    // "yuv2" has luma before chroma as well, with 16 and 235 stretched to 0 and 255.
    const uint8_t cbycry[4] = {128, 16, 128, 235};
    std::memcpy(pair.bytes.data(), cbycry, 4);
    EXPECT_EQ((std::vector<uint8_t>{16, 128, 235, 128}), Convert(conv, pair, "YUY2").bytes);
    // "yuv2": full-range luma, neutral chroma 0.
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 255, 0}), Convert(conv, pair, "yuv2").bytes);
    EXPECT_EQ(pair.bytes, Convert(conv, Convert(conv, pair, "yuv2"), "2vuy").bytes);
}

TEST_F(ConvTest, Yv12OfOddSizesStaysInsideItsPlanes) {
    // Planes of 5 x 3: Y 15 bytes, Cr and Cb 2 x 1 each; the buffer is
    // exactly that long, so a step past it shows under the sanitizer.
    Picture yuv = MakePicture("2vuy", 5, 3);
    for (int y = 0; y < 3; ++y) {
        // Five pixels take three pairs, so 12 bytes; the sixth luma just repeats the fifth and has
        // no pixel of its own.
        const uint8_t row[12] = {100, 50, 200, 51, 110, 52, 210, 53, 120, 54, 220, 54};
        std::memcpy(yuv.Row(y), row, 12);
    }
    const StreamsFourcc yv12 = F("YV12");
    std::vector<uint8_t> planes(15 + 2 + 2);
    // "YV12" is accepted with a row length of 0 on either side; the planes lie one after another
    // with lengths that follow from width and height.
    ASSERT_EQ(STREAMS_OK, conv.ConvertBuffers(planes.data(), 0, yv12, yuv.bytes.data(), yuv.rowBytes, F("2vuy"), 5, 3));
    EXPECT_EQ((std::vector<uint8_t>{50, 51, 52, 53, 54}), std::vector<uint8_t>(planes.begin(), planes.begin() + 5));
    // The planes hold 5 / 2 = 2 chroma samples on 3 / 2 = 1 line, Cr first. The third pair's 120
    // and 220 have no place there and are lost.
    EXPECT_EQ((std::vector<uint8_t>{200, 210, 100, 110}), std::vector<uint8_t>(planes.begin() + 15, planes.end()));
    Picture back = MakePicture("2vuy", 5, 3);
    ASSERT_EQ(STREAMS_OK,
              conv.ConvertBuffers(back.bytes.data(), back.rowBytes, F("2vuy"), planes.data(), 0, yv12, 5, 3));
    // The last row and the last pixel take the nearest chroma; the odd last
    // pixel pairs with itself.
    const std::vector<uint8_t> row = {100, 50, 200, 51, 110, 52, 210, 53, 110, 54, 210, 54};
    // The third pair therefore comes back with the 110 and 210 of the second one, where the source
    // had 120 and 220, while the luma is unchanged.
    for (int y = 0; y < 3; ++y) EXPECT_EQ(row, std::vector<uint8_t>(back.Row(y), back.Row(y) + 12)) << y;
}

}  // namespace
