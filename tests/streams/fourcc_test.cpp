/*
 * Checks the fourcc table, its lookups, and the pixel and silence writers from two sides: against
 * values written out by hand and against FFmpeg. The table tests ask for answers by code, pixel
 * format, kind and container, while the row-size test compares GetRowBytes with FFmpeg's strides
 * and encoder output. For pixels, kColors holds the expected component codes of five colours.
 * kLayouts turns them into exact bytes for one test, and kDecoders tells the last test how FFmpeg
 * should read the same codes back. A new video code therefore needs entries in several tables, and
 * the counts checked here change with it.
 */
#include "streams/values/fourcc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

namespace {

// The parameter is a reference to an array of five chars, so a literal must have exactly four
// characters plus its terminator. That is why the trailing space in "rgb " has to be written out;
// "rgb" would not compile.
constexpr uint32_t C(const char (&t)[5]) { return StreamsFourccCode(t); }

// Makes a code readable in failure messages and traces. The 16-byte buffer leaves room beyond the
// five bytes that a four-character code and its terminator need.
std::string Text(uint32_t fourcc) {
    char text[16];
    FourccToText(fourcc, text, sizeof text);
    return text;
}

}  // namespace

TEST(StreamsFourcc, TableAnswers) {
    const StreamsFourcc uyvy(C("UYVY"));
    EXPECT_TRUE(uyvy.IsKnown());
    EXPECT_EQ(uyvy.GetBaseFourcc(), C("2vuy"));
    EXPECT_EQ(uyvy.GetPixelFormat(), 2);
    EXPECT_EQ(uyvy.GetRowBytes(1920), 3840);
    EXPECT_EQ(uyvy.GetColorModel(), kColorModelYcc);
    EXPECT_TRUE(uyvy.IsVideo());
    int i0, i1, i2, i3;
    uyvy.GetComponentIndices(&i0, &i1, &i2, &i3);
    // Four indices are checked in one comparison by making them decimal digits: 1000 stands for 1,
    // 0, 0, 0.
    EXPECT_EQ(i0 * 1000 + i1 * 100 + i2 * 10 + i3, 1000);

    const StreamsFourcc bgra(C("BGRA"));
    // Indices 0, 1 and 2 follow R, G, B and give the position in memory, so "BGRA" answers 2, 1,
    // 0.
    EXPECT_EQ(bgra.GetComponentIndex0(), 2);
    EXPECT_EQ(bgra.GetComponentIndex1(), 1);
    EXPECT_EQ(bgra.GetComponentIndex2(), 0);
    EXPECT_EQ(bgra.GetBitsPerPixel(), 32);

    const StreamsFourcc in24(C("in24"));
    EXPECT_TRUE(in24.IsAudio());
    EXPECT_TRUE(in24.IsBigEndian());
    EXPECT_FALSE(in24.IsLittleEndian());
    // For audio the argument counts samples instead of pixels: 1000 samples of 3 bytes each.
    EXPECT_EQ(in24.GetRowBytes(1000), 3000);
    EXPECT_TRUE(StreamsFourcc(C("fl32")).IsFloat());
    EXPECT_EQ(StreamsFourcc(C("v210")).GetGroupPixels(), 6);
    EXPECT_EQ(StreamsFourcc(C("v210")).GetBitsPerComponent(), 10);

    // An unknown code is kept as given and answers from row 0.
    StreamsFourcc unknown(C("abcd"));
    EXPECT_EQ(unknown.GetFourcc(), C("abcd"));
    EXPECT_FALSE(unknown.IsKnown());
    EXPECT_EQ(unknown.GetBaseFourcc(), kFourccUnknown);
    EXPECT_EQ(unknown.GetUnknownFourcc(), kFourccUnknown);
    EXPECT_EQ(unknown.GetRowBytes(1920), 0);
    EXPECT_EQ(unknown.GetGroupPixels(), 0);

    // Widths whose line no int can count answer 0, never a wrapped count.
    struct Wide {
        uint32_t code;
        int pixels;
        int bytes;
    };
    const uint32_t kV210 = C("v210"), k2vuy = C("2vuy"), kBgra = C("BGRA");
    // The limits depend on whole blocks. "v210" lines grow by 128 bytes per 48 pixels, so 16777170
    // pixels take 349525 blocks, or 44739200 bytes, while 805306368 pixels take 2^24 blocks, or
    // 2^31 bytes, one more than an int holds. "2vuy" rounds up to pixel pairs: 1073741823 pixels
    // need 536870912 pairs of 4 bytes, again 2^31, although two bytes times the width alone would
    // still fit.
    for (const Wide& w : {Wide{kV210, 16777170, 44739200}, Wide{kV210, INT32_MAX, 0}, Wide{kV210, 805306368, 0},
                          Wide{k2vuy, 1073741822, 2147483644}, Wide{k2vuy, 1073741823, 0},
                          Wide{kBgra, 536870911, 2147483644}, Wide{kBgra, 536870912, 0}}) {
        EXPECT_EQ(StreamsFourcc(w.code).GetRowBytes(w.pixels), w.bytes) << w.pixels;
    }
    EXPECT_EQ(unknown.GetKind(), kFourccKindUnknown);
    EXPECT_EQ(unknown.GetPixelFormat(), 0);
    char description[256];
    EXPECT_TRUE(unknown.GetDescription(description, sizeof description));
    // Row 0 has a description of its own, so the call succeeds even for an unknown code.
    EXPECT_STREQ(description, "????");
    EXPECT_EQ(StreamsFourcc().GetFourcc(), kFourccUnknown);

    EXPECT_TRUE(StreamsFourcc(C("rgb ")).GetDescription(description, sizeof description));
    EXPECT_STREQ(description, "8 bit Apple 'rgb '");
    char small[5];
    // A description that does not fit is refused as a whole: the result is false and the buffer
    // holds an empty string, not a cut-off text.
    EXPECT_FALSE(StreamsFourcc(C("v210")).GetDescription(small, sizeof small));
    EXPECT_STREQ(small, "");
    EXPECT_FALSE(StreamsFourcc(C("v210")).GetDescription(nullptr, 10));

    // 24 and 32 are table rows of their own, in MOV.
    EXPECT_EQ(StreamsFourcc(24).GetBaseFourcc(), C("rgb "));
    EXPECT_EQ(StreamsFourcc(32).GetBaseFourcc(), C("ARGB"));
}

TEST(StreamsFourcc, SetAudioAndPixelFormats) {
    StreamsFourcc f(C("sowt"));
    // The arguments are bytes per sample, a big-endian flag and a float flag, so 3, 1, 0 selects
    // big-endian 24-bit integers. The calls share one object, and the next line depends on the
    // code left by this one.
    EXPECT_EQ(f.SetAudio(3, 1, 0), C("in24"));
    EXPECT_EQ(f.SetAudio(2, 0, 1), C("in24"));  // no such row: unchanged
    EXPECT_EQ(f.SetAudio(4, 0, 1), C("23lf"));
    EXPECT_EQ(f.SetAudio(8, 1, 1), C("fl64"));
    EXPECT_EQ(f.SetAudio(2, 5, 0), C("twos"));   // any non-zero flag is set

    struct Case {
        int pixelFormat;
        uint32_t fourcc;
    };
    // Several numbers can lead to one code: 2, 10 and 12 all give "2vuy". Going back from the code
    // gives one number, which is 2 for "UYVY" in the test above.
    const Case cases[] = {{6, C("yuvs")}, {12, C("2vuy")}, {10, C("2vuy")}, {2, C("2vuy")}, {5, kFourccUnknown},
                          {0, kFourccUnknown}, {1, C("v210")}, {3, C("BGRA")}, {4, C("ARGB")}, {7, C("RGBA")},
                          {8, C("R10k")}, {13, C("rgb ")}, {14, C("24BG")}, {16, C("r10k")}, {24, C("b48r")}};
    for (const Case& c : cases) {
        EXPECT_EQ(FourccFromPixelFormat(c.pixelFormat), c.fourcc) << c.pixelFormat;
        // Starting from an audio code shows that numbers without a format, 0 and 5, replace it
        // with kFourccUnknown. SetAudio differs here, as it keeps the old code when no row
        // matches.
        StreamsFourcc g(C("sowt"));
        EXPECT_EQ(g.SetPixelFormat(c.pixelFormat), c.pixelFormat);
        EXPECT_EQ(g.GetFourcc(), c.fourcc) << c.pixelFormat;
    }
    // The cast selects the constructor for pixel formats. Without it the integer would be taken as
    // a fourcc, and the two readings differ: fourcc 24 has the base "rgb ", but pixel format 24 is
    // "b48r".
    EXPECT_EQ(StreamsFourcc(QOVPixelFormat(1)).GetFourcc(), C("v210"));
}

TEST(StreamsFourcc, ListsAndText) {
    // These totals change whenever a row is added to or removed from the table. The 36 video codes
    // are the 32 with a pixel writer, three 4:2:0 codes and "TEXT".
    EXPECT_EQ(FourccCountOfKind(kFourccKindVideo), 36);
    EXPECT_EQ(FourccCountOfKind(kFourccKindAudio), 10);
    EXPECT_EQ(FourccGetOfKind(0, kFourccKindVideo), C("b48r"));
    EXPECT_EQ(FourccGetOfKind(0, kFourccKindAudio), C("sowt"));
    EXPECT_EQ(FourccGetOfKind(9, kFourccKindAudio), C("fl64"));
    // With ten audio codes the last valid index is 9; an index outside the list answers 0 on
    // either side.
    EXPECT_EQ(FourccGetOfKind(10, kFourccKindAudio), 0u);
    EXPECT_EQ(FourccGetOfKind(-1, kFourccKindAudio), 0u);

    struct Container {
        int kind;
        const char* name;
        std::vector<uint32_t> fourccs;
    };
    // The order within each list matters, since the codes are fetched by index. A leading dot in
    // the name makes no difference, while a null or unlisted name has an empty list.
    const Container containers[] = {
        {kFourccKindAudio, "wav", {C("sowt"), C("42ni"), C("23ni"), C("23lf")}},
        {kFourccKindAudio, ".wav", {C("sowt"), C("42ni"), C("23ni"), C("23lf")}},
        {kFourccKindAudio, "WAV", {}},  // compared exactly
        {kFourccKindVideo, "avi", {C("R10k"), C("UYVY"), C("v210")}},
        {kFourccKindVideo, ".mov", {24, 32, C("R10k"), C("2vuy"), C("v210")}},
        {kFourccKindVideo, "mkv", {}},
        {kFourccKindVideo, nullptr, {}},
    };
    for (const Container& c : containers) {
        SCOPED_TRACE(c.name ? c.name : "null");
        EXPECT_EQ(FourccCountForContainer(c.kind, c.name), int(c.fourccs.size()));
        for (size_t n = 0; n < c.fourccs.size(); ++n) {
            EXPECT_EQ(FourccGetForContainer(c.kind, c.name, int(n)), c.fourccs[n]) << Text(c.fourccs[n]);
        }
        // The first index past the end answers 0, which also checks index 0 for the empty lists.
        EXPECT_EQ(FourccGetForContainer(c.kind, c.name, int(c.fourccs.size())), 0u);
    }

    // A code that is a small number is printed in decimal, not as four raw bytes.
    EXPECT_EQ(Text(24), "24");
    EXPECT_EQ(Text(C("2vuy")), "2vuy");
    EXPECT_EQ(Text(kFourccUnknown), "    ");
    // Four bytes have no room for the terminator, so the call must fail. Filling the array with
    // 'x' first makes the terminator written to four[0] visible.
    char four[4] = {'x', 'x', 'x', 'x'};
    EXPECT_FALSE(FourccToText(C("2vuy"), four, sizeof four));
    EXPECT_EQ(four[0], '\0');
    char five[5];
    EXPECT_TRUE(FourccToText(C("2vuy"), five, sizeof five));
    EXPECT_STREQ(five, "2vuy");
}

// Row bytes of every packed layout agree with FFmpeg's stride for the same
// layout; "v210" with the size of a frame from FFmpeg's v210 encoder.
TEST(StreamsFourcc, RowBytesAgreeWithFfmpeg) {
    struct Layout {
        std::vector<uint32_t> fourccs;
        AVPixelFormat format;
    };
    // The pairs need to agree in bytes per line only, not in component order. "R10k" and "r10k"
    // differ in byte order but share a 4-byte format here, and "A64B" is paired with BGRA64LE
    // because both take 8 bytes per pixel.
    const Layout layouts[] = {
        {{C("BGRA"), C("bgrA")}, AV_PIX_FMT_BGRA},
        {{C("ABGR")}, AV_PIX_FMT_ABGR},
        {{C("RGBA"), C("rgba")}, AV_PIX_FMT_RGBA},
        {{C("ARGB"), C("argB"), 32}, AV_PIX_FMT_ARGB},
        {{C("rgb "), 24}, AV_PIX_FMT_RGB24},
        {{C("24BG")}, AV_PIX_FMT_BGR24},
        {{C("b48r")}, AV_PIX_FMT_RGB48LE},
        {{C("B64A"), C("A64B")}, AV_PIX_FMT_BGRA64LE},
        {{C("R10k"), C("R10g"), C("r10k"), C("r10g"), C("r11k")}, AV_PIX_FMT_X2RGB10LE},
        {{C("2vuy"), C("UYVY"), C("uyvy"), C("2Vuy")}, AV_PIX_FMT_UYVY422},
        {{C("yuvs"), C("YUY2"), C("YUYV"), C("yuv2"), C("yuvu")}, AV_PIX_FMT_YUYV422},
        {{C("TEXT")}, AV_PIX_FMT_GRAY8},
    };
    // The odd widths test rounding to whole groups: 1921 pixels of "2vuy" need 961 pairs, or 3844
    // bytes, not 3842.
    const int widths[] = {1, 2, 3, 64, 640, 720, 1280, 1920, 1921, 2048, 3840, 4096};
    for (const Layout& l : layouts) {
        for (uint32_t fourcc : l.fourccs) {
            for (int w : widths) {
                EXPECT_EQ(StreamsFourcc(fourcc).GetRowBytes(w), av_image_get_linesize(l.format, w, 0))
                    << Text(fourcc) << " at " << w;
            }
        }
    }

    struct Audio {
        uint32_t fourcc;
        AVSampleFormat format;
    };
    const Audio audio[] = {{C("sowt"), AV_SAMPLE_FMT_S16}, {C("23ni"), AV_SAMPLE_FMT_S32},
                           {C("23lf"), AV_SAMPLE_FMT_FLT}, {C("46lf"), AV_SAMPLE_FMT_DBL}};
    for (const Audio& a : audio) {
        // One channel and an alignment of 1 keep FFmpeg from adding padding, so the sizes are
        // exact: 1601 samples of "sowt" are 3202 bytes.
        EXPECT_EQ(StreamsFourcc(a.fourcc).GetRowBytes(1601), av_samples_get_buffer_size(nullptr, 1, 1601, a.format, 1))
            << Text(a.fourcc);
    }

    av_log_set_level(AV_LOG_QUIET);
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_V210);
    ASSERT_NE(encoder, nullptr);
    // Several of these widths are not multiples of 48, so the padding at the end of a "v210" line
    // is tested too: 1280 pixels take 27 blocks of 128 bytes, 3456 in all. The widths are even
    // because the encoder requires it.
    for (int w : {640, 720, 1280, 1920, 2048, 3840, 4096}) {
        const int h = 4;
        AVCodecContext* ctx = avcodec_alloc_context3(encoder);
        ctx->width = w;
        ctx->height = h;
        // The encoder takes planar 10-bit 4:2:2 and does the packing itself. The context fields
        // must be set before avcodec_open2, which reads them.
        ctx->pix_fmt = AV_PIX_FMT_YUV422P10LE;
        ctx->time_base = AVRational{1, 25};
        ASSERT_EQ(avcodec_open2(ctx, encoder, nullptr), 0);
        AVFrame* frame = av_frame_alloc();
        frame->width = w;
        frame->height = h;
        frame->format = ctx->pix_fmt;
        // The buffer is sized from the width, height and format set on the frame, so those come
        // first.
        ASSERT_EQ(av_frame_get_buffer(frame, 0), 0);
        // Chroma planes in 4:2:2 have as many lines as luma, so h applies to all three planes.
        // Only the packet size is compared, so the picture content is irrelevant.
        for (int p = 0; p < 3; ++p) std::memset(frame->data[p], 0, size_t(frame->linesize[p]) * h);
        AVPacket* packet = av_packet_alloc();
        ASSERT_EQ(avcodec_send_frame(ctx, frame), 0);
        ASSERT_EQ(avcodec_receive_packet(ctx, packet), 0);
        // The packet holds h packed lines and no header, so dividing by h gives the bytes of one
        // line.
        EXPECT_EQ(StreamsFourcc(C("v210")).GetRowBytes(w), packet->size / h) << w;
        EXPECT_EQ(StreamsFourcc(C("V210")).GetRowBytes(w), packet->size / h) << w;
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&ctx);
    }
}

namespace {

// One test colour and the codes every format must carry for it.
struct Codes {
    const char* name;
    StreamsColor color;
    // Integer codes are the unit value times full scale, to the nearest integer. For 0.75 that
    // gives 191 of 255, 767 of 1023, 49151 of 65535 and 24575 of 32767.
    int rgb8[3], rgb10[3], rgb16[3], rgbHalf[3];  // R, G, B; rgbHalf at full scale 32767
    // For 75% red, Y is 0.299 * 0.75 = 0.22425. In 8 bits that is 16 + 219 * 0.22425 = 65, and Cb
    // is 128 - 224 * 0.492 * 0.22425 = 103. In 10 bits the factors are 876 and 896 and the offsets
    // 64 and 512.
    int ycc8[3], ycc10[3];                         // studio levels: Y, Cb, Cr
    // Chroma is scaled by 255 and rounded down here: Cb of 75% red is -28.1 and becomes -29. A
    // cast to uint8_t later stores that as 227.
    int yuv2[3];                                   // full-range Y, two's-complement Cb, Cr
    float rgbFloat[3];
};

// Alpha is fixed at 1, so formats with an alpha component are expected to carry it at full scale.
StreamsColor Unit(double r, double g, double b) {
    StreamsColor c;
    c.Set(r, g, b, 1.0, kColorRgbUnit);
    return c;
}

// Black, white and the 75 % primaries. The YCbCr codes follow the colour's
// own conversion (0.492 and 0.877 colour-difference scales), mapped onto
// 16-235/240 and 64-940/960.
const Codes kColors[] = {
    {"black", Unit(0, 0, 0), {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
     {16, 128, 128}, {64, 512, 512}, {0, 0, 0}, {0, 0, 0}},
    {"white", Unit(1, 1, 1), {255, 255, 255}, {1023, 1023, 1023}, {65535, 65535, 65535}, {32767, 32767, 32767},
     {235, 128, 128}, {940, 512, 512}, {255, 0, 0}, {1, 1, 1}},
    {"75% red", Unit(0.75, 0, 0), {191, 0, 0}, {767, 0, 0}, {49151, 0, 0}, {24575, 0, 0},
     {65, 103, 231}, {260, 413, 925}, {57, -29, 117}, {0.75f, 0, 0}},
    {"75% green", Unit(0, 0.75, 0), {0, 191, 0}, {0, 767, 0}, {0, 49151, 0}, {0, 24575, 0},
     {112, 79, 42}, {450, 318, 166}, {112, -56, -99}, {0, 0.75f, 0}},
    {"75% blue", Unit(0, 0, 0.75), {0, 0, 191}, {0, 0, 767}, {0, 0, 49151}, {0, 0, 24575},
     {35, 201, 111}, {139, 805, 445}, {22, 83, -20}, {0, 0, 0.75f}},
};

using Bytes = std::vector<uint8_t>;

// Appends the low byte first whatever the host's byte order: 0x1234 with size 2 becomes 34 12.
void Le(Bytes* out, uint32_t v, int size) {
    for (int i = 0; i < size; ++i) out->push_back(uint8_t(v >> (8 * i)));
}

void Be(Bytes* out, uint32_t v, int size) {
    for (int i = size - 1; i >= 0; --i) out->push_back(uint8_t(v >> (8 * i)));
}

// The component named by a letter of an order such as "BGRA".
int Pick(char letter, const int rgb[3], int alpha) {
    // Any letter other than R, G or B gives alpha; the orders in this code use 'A' for it.
    return letter == 'R' ? rgb[0] : letter == 'G' ? rgb[1] : letter == 'B' ? rgb[2] : alpha;
}

// Orders without an 'A' do not read alpha, so their callers pass 0. Components wider than a byte
// are little-endian: 49151 becomes FF BF.
Bytes Packed(const char* order, const int rgb[3], int alpha, int bytesPerComponent) {
    Bytes out;
    for (const char* p = order; *p; ++p) Le(&out, uint32_t(Pick(*p, rgb, alpha)), bytesPerComponent);
    return out;
}

Bytes Floats(const char* order, const Codes& c) {
    Bytes out;
    const float* rgb = c.rgbFloat;
    for (const char* p = order; *p; ++p) {
        const float v = *p == 'R' ? rgb[0] : *p == 'G' ? rgb[1] : *p == 'B' ? rgb[2] : 1.0f;
        uint32_t bits;
        // Copying the bits gives the float's exact representation as an integer, which Le can then
        // write in a fixed byte order.
        std::memcpy(&bits, &v, 4);
        Le(&out, bits, 4);
    }
    return out;
}

Bytes Dpx(const int rgb10[3], bool bigEndian) {
    // R, G and B take bits 31-22, 21-12 and 11-2, and the lowest two bits stay zero. 75% red gives
    // 767 << 22 = 0xBFC00000, stored as BF C0 00 00 in big-endian order and 00 00 C0 BF in
    // little-endian order.
    const uint32_t word = uint32_t(rgb10[0]) << 22 | uint32_t(rgb10[1]) << 12 | uint32_t(rgb10[2]) << 2;
    Bytes out;
    bigEndian ? Be(&out, word, 4) : Le(&out, word, 4);
    return out;
}

// Builds one group of six pixels in 16 bytes, with three 10-bit samples per little-endian word,
// lowest bits first. The sample order is Cb Y Cr, Y Cb Y, Cr Y Cb, Y Cr Y. One Y, Cb and Cr are
// enough because the colour is flat. For white the first word is 0x200EB200.
Bytes V210(const int y[3]) {
    const uint32_t Y = uint32_t(y[0]), U = uint32_t(y[1]), V = uint32_t(y[2]);
    Bytes out;
    Le(&out, U | Y << 10 | V << 20, 4);
    Le(&out, Y | U << 10 | Y << 20, 4);
    Le(&out, V | Y << 10 | U << 20, 4);
    Le(&out, Y | V << 10 | Y << 20, 4);
    return out;
}

struct Layout {
    std::vector<uint32_t> fourccs;
    // The smallest number of pixels that fills whole bytes in a repeating pattern: 2 where a pair
    // shares its chroma, 6 for "v210".
    int groupPixels;
    // Returns the exact bytes of one group. A plain function pointer is enough because the lambdas
    // in the table capture nothing.
    Bytes (*group)(const Codes&);
};

const Layout kLayouts[] = {
    {{C("BGRA"), C("bgrA")}, 1, [](const Codes& c) { return Packed("BGRA", c.rgb8, 255, 1); }},
    {{C("ABGR")}, 1, [](const Codes& c) { return Packed("ABGR", c.rgb8, 255, 1); }},
    {{C("RGBA"), C("rgba")}, 1, [](const Codes& c) { return Packed("RGBA", c.rgb8, 255, 1); }},
    {{C("ARGB"), C("argB"), 32}, 1, [](const Codes& c) { return Packed("ARGB", c.rgb8, 255, 1); }},
    {{C("rgb "), 24}, 1, [](const Codes& c) { return Packed("RGB", c.rgb8, 0, 1); }},
    {{C("24BG")}, 1, [](const Codes& c) { return Packed("BGR", c.rgb8, 0, 1); }},
    {{C("R10k"), C("R10g")}, 1, [](const Codes& c) { return Dpx(c.rgb10, true); }},
    {{C("r10k"), C("r10g"), C("r11k")}, 1, [](const Codes& c) { return Dpx(c.rgb10, false); }},
    {{C("b48r")}, 1, [](const Codes& c) { return Packed("RGB", c.rgb16, 0, 2); }},
    {{C("B64A")}, 1, [](const Codes& c) { return Packed("BGRA", c.rgbHalf, 32767, 2); }},
    {{C("A64B")}, 1, [](const Codes& c) { return Packed("ARGB", c.rgbHalf, 32767, 2); }},
    {{C("BGRF")}, 1, [](const Codes& c) { return Floats("BGRA", c); }},
    {{C("FRGB")}, 1, [](const Codes& c) { return Floats("ARGB", c); }},
    {{C("2vuy"), C("UYVY"), C("uyvy"), C("2Vuy")}, 2,
     [](const Codes& c) { return Bytes{uint8_t(c.ycc8[1]), uint8_t(c.ycc8[0]), uint8_t(c.ycc8[2]), uint8_t(c.ycc8[0])}; }},
    {{C("yuvs"), C("YUY2"), C("YUYV")}, 2,
     [](const Codes& c) { return Bytes{uint8_t(c.ycc8[0]), uint8_t(c.ycc8[1]), uint8_t(c.ycc8[0]), uint8_t(c.ycc8[2])}; }},
    {{C("yuv2"), C("yuvu")}, 2,
     [](const Codes& c) { return Bytes{uint8_t(c.yuv2[0]), uint8_t(c.yuv2[1]), uint8_t(c.yuv2[0]), uint8_t(c.yuv2[2])}; }},
    {{C("v210"), C("V210")}, 6, [](const Codes& c) { return V210(c.ycc10); }},
};

// Differs from both the zeros of silence and the 255 of white, so a stray write of either shows
// up.
constexpr uint8_t kUntouched = 0xA5;

}  // namespace

// Every byte FillPixels writes, for every format with a pixel writer; the
// bytes past the last whole group stay as they were.
TEST(StreamsFourcc, FillPixelsCodeByCode) {
    int covered = 0;
    for (const Layout& layout : kLayouts) {
        for (uint32_t fourcc : layout.fourccs) {
            ++covered;
            const StreamsFourcc f(fourcc);
            for (const Codes& c : kColors) {
                SCOPED_TRACE(Text(fourcc) + " " + c.name);
                const Bytes group = layout.group(c);
                const int groups = 4;
                // For "v210" this is 4 * 6 + 5 = 29 pixels, of which 24 are written as 64 bytes.
                // For one-pixel groups the remainder is zero and exactly 4 pixels are asked for.
                const int pixels = groups * layout.groupPixels + layout.groupPixels - 1;  // a partial group too
                // The extra group at the end is both room for the partial group and the guard that
                // must stay unchanged.
                Bytes buffer(size_t(groups + 1) * group.size(), kUntouched);
                EXPECT_EQ(f.FillPixels(buffer.data(), pixels, c.color), buffer.data());
                for (int g = 0; g < groups; ++g) {
                    EXPECT_EQ(Bytes(buffer.begin() + g * group.size(), buffer.begin() + (g + 1) * group.size()), group)
                        << "group " << g;
                }
                EXPECT_EQ(Bytes(buffer.end() - group.size(), buffer.end()), Bytes(group.size(), kUntouched));
            }
        }
    }
    EXPECT_EQ(covered, 32);  // all video rows but the three 4:2:0 ones and "TEXT"

    // Formats without a pixel writer, and bad arguments, write nothing.
    for (uint32_t fourcc : {C("YV12"), C("I420"), C("IYUV"), C("TEXT"), C("sowt"), C("abcd")}) {
        Bytes buffer(64, kUntouched);
        // White is used because a wrongly written pixel could not be mistaken for the kUntouched
        // pattern.
        StreamsFourcc(fourcc).FillPixels(buffer.data(), 8, kColors[1].color);
        EXPECT_EQ(buffer, Bytes(64, kUntouched)) << Text(fourcc);
    }
    Bytes buffer(64, kUntouched);
    StreamsFourcc(C("BGRA")).FillPixels(buffer.data(), -4, kColors[1].color);
    EXPECT_EQ(buffer, Bytes(64, kUntouched));
    // The function returns the pointer it was given, so a null buffer comes back as null.
    EXPECT_EQ(StreamsFourcc(C("BGRA")).FillPixels(nullptr, 4, kColors[1].color), nullptr);
}

TEST(StreamsFourcc, FillSilence) {
    Bytes buffer(32, kUntouched);
    EXPECT_EQ(StreamsFourcc(C("42ni")).FillSilence(buffer.data(), 5), buffer.data());
    // Five 24-bit samples are 15 bytes, so byte 15 is the first that must keep its old value.
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 15), Bytes(15, 0));
    EXPECT_EQ(buffer[15], kUntouched);
    Bytes video(32, kUntouched);
    StreamsFourcc(C("2vuy")).FillSilence(video.data(), 5);
    EXPECT_EQ(video, Bytes(32, kUntouched));
    // Four 8-byte samples fill the 32-byte buffer exactly. Bytes 15 to 31 still held the pattern
    // before this call, so they show that it wrote them.
    StreamsFourcc(C("fl64")).FillSilence(buffer.data(), 4);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 32), Bytes(32, 0));
}

namespace {

struct Decoder {
    std::vector<uint32_t> fourccs;
    AVCodecID codec;
    // AV_PIX_FMT_NONE leaves the choice of format to the decoder, as for "v210" and the 10-bit RGB
    // codes.
    AVPixelFormat rawFormat;  // for rawvideo
    uint32_t codecTag;
    // The text contains zero bytes, so its length cannot be found with strlen and is fixed at 12.
    const char* extradata;    // 12 bytes or null
    // The codes FFmpeg's components 0, 1, 2 (R, G, B or Y, Cb, Cr) must read.
    void (*expected)(const Codes&, int out[3]);
};

// The array parameters are really pointers, so the size is written out; sizeof(in) would give the
// size of a pointer.
void Copy(const int in[3], int out[3]) { std::memcpy(out, in, 3 * sizeof(int)); }

const Decoder kDecoders[] = {
    {{C("BGRA"), C("bgrA")}, AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_BGRA, 0, nullptr, [](const Codes& c, int* o) { Copy(c.rgb8, o); }},
    {{C("ABGR")}, AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_ABGR, 0, nullptr, [](const Codes& c, int* o) { Copy(c.rgb8, o); }},
    {{C("RGBA"), C("rgba")}, AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_RGBA, 0, nullptr, [](const Codes& c, int* o) { Copy(c.rgb8, o); }},
    {{C("ARGB"), C("argB"), 32}, AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_ARGB, 0, nullptr, [](const Codes& c, int* o) { Copy(c.rgb8, o); }},
    {{C("rgb "), 24}, AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_RGB24, 0, nullptr, [](const Codes& c, int* o) { Copy(c.rgb8, o); }},
    {{C("24BG")}, AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_BGR24, 0, nullptr, [](const Codes& c, int* o) { Copy(c.rgb8, o); }},
    {{C("b48r")}, AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_RGB48LE, 0, nullptr, [](const Codes& c, int* o) { Copy(c.rgb16, o); }},
    {{C("2vuy"), C("UYVY"), C("uyvy"), C("2Vuy")}, AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_UYVY422, 0, nullptr,
     [](const Codes& c, int* o) { Copy(c.ycc8, o); }},
    {{C("yuvs"), C("YUY2"), C("YUYV")}, AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_YUYV422, 0, nullptr,
     [](const Codes& c, int* o) { Copy(c.ycc8, o); }},
    // FFmpeg turns the signed chroma of "yuv2" into offset chroma.
    {{C("yuv2"), C("yuvu")}, AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_YUYV422, MKTAG('y', 'u', 'v', '2'), nullptr,
     [](const Codes& c, int* o) { o[0] = c.yuv2[0]; o[1] = c.yuv2[1] + 128; o[2] = c.yuv2[2] + 128; }},
    {{C("v210"), C("V210")}, AV_CODEC_ID_V210, AV_PIX_FMT_NONE, 0, nullptr, [](const Codes& c, int* o) { Copy(c.ycc10, o); }},
    {{C("R10k"), C("R10g")}, AV_CODEC_ID_R10K, AV_PIX_FMT_NONE, MKTAG('R', '1', '0', 'k'), nullptr,
     [](const Codes& c, int* o) { Copy(c.rgb10, o); }},
    // The same decoder reads little-endian words when the extradata says so.
    {{C("r10k"), C("r10g"), C("r11k")}, AV_CODEC_ID_R10K, AV_PIX_FMT_NONE, MKTAG('R', '1', '0', 'k'),
     "\0\0\0\0DpxE\0\0\0\0", [](const Codes& c, int* o) { Copy(c.rgb10, o); }},
};

// Decodes one picture of width x height through FFmpeg; null on failure.
AVFrame* Decode(const Decoder& d, int width, int height, const Bytes& picture) {
    // On success the caller owns the returned frame and must free it. The packet and the context
    // are released here on both outcomes.
    const AVCodec* codec = avcodec_find_decoder(d.codec);
    if (!codec) return nullptr;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = width;
    ctx->height = height;
    ctx->codec_tag = d.codecTag;
    if (d.rawFormat != AV_PIX_FMT_NONE) ctx->pix_fmt = d.rawFormat;
    if (d.extradata) {
        // The context takes ownership and avcodec_free_context frees this memory, so it must come
        // from FFmpeg's allocator. The decoder may read past the data, which is why the zeroed
        // padding is added but not counted in extradata_size.
        ctx->extradata = static_cast<uint8_t*>(av_mallocz(12 + AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(ctx->extradata, d.extradata, 12);
        ctx->extradata_size = 12;
    }
    AVFrame* frame = nullptr;
    AVPacket* packet = av_packet_alloc();
    if (avcodec_open2(ctx, codec, nullptr) == 0 && av_new_packet(packet, int(picture.size())) == 0) {
        std::memcpy(packet->data, picture.data(), picture.size());
        frame = av_frame_alloc();
        // One packet is expected to give one frame without flushing. av_frame_free also sets frame
        // to null, so a failed decode returns null.
        if (avcodec_send_packet(ctx, packet) != 0 || avcodec_receive_frame(ctx, frame) != 0) av_frame_free(&frame);
    }
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    return frame;
}

}  // namespace

// FFmpeg's own decoders read every filled pixel as the colour it was filled
// with: the byte order, component positions and levels are FFmpeg's reading,
// not ours.
TEST(StreamsFourcc, FillPixelsDecodedByFfmpeg) {
    av_log_set_level(AV_LOG_QUIET);
    // At least 4 lines: FFmpeg's v210 decoder splits the picture into slices of 4.
    const int width = 48, height = 8;
    for (const Decoder& d : kDecoders) {
        for (uint32_t fourcc : d.fourccs) {
            const StreamsFourcc f(fourcc);
            const int rowBytes = f.GetRowBytes(width);
            for (const Codes& c : kColors) {
                SCOPED_TRACE(Text(fourcc) + " " + c.name);
                Bytes picture(size_t(rowBytes) * height, 0);
                for (int y = 0; y < height; ++y) f.FillPixels(picture.data() + y * rowBytes, width, c.color);
                AVFrame* frame = Decode(d, width, height, picture);
                ASSERT_NE(frame, nullptr);
                // The descriptor comes from the decoded frame, not from the table, because some
                // decoders choose their own output format.
                const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
                int expected[3];
                d.expected(c, expected);
                // The count runs across all three components of a picture, so one wrong layout
                // reports at most three samples and not hundreds.
                int failures = 0;
                for (int comp = 0; comp < 3; ++comp) {
                    // Luma and all RGB components have a sample for each pixel. Chroma is
                    // narrower, rounded up: 48 pixels give 24 samples in 4:2:2. The line count is
                    // not reduced, as none of these formats subsample vertically.
                    const int samples = comp == 0 || (desc->flags & AV_PIX_FMT_FLAG_RGB)
                                            ? width
                                            : AV_CEIL_RSHIFT(width, desc->log2_chroma_w);
                    std::vector<uint32_t> line(static_cast<size_t>(samples));
                    for (int y = 0; y < height; ++y) {
                        // Reads component comp of line y through the descriptor, so packed, planar
                        // and either byte order are handled alike. The final 4 is the size of an
                        // output element and must match the uint32_t in line.
                        av_read_image_line2(line.data(), const_cast<const uint8_t**>(frame->data), frame->linesize,
                                            desc, 0, y, comp, samples, 0, 4);
                        for (int x = 0; x < samples && failures < 3; ++x) {
                            if (int(line[size_t(x)]) != expected[comp]) {
                                ++failures;
                                ADD_FAILURE() << "component " << comp << " at " << x << "," << y << " reads "
                                              << line[size_t(x)] << ", expected " << expected[comp] << " ("
                                              << desc->name << ")";
                            }
                        }
                    }
                }
                av_frame_free(&frame);
            }
        }
    }
}
