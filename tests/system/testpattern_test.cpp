/*
 * Draws test pictures and checks their bytes against FFmpeg and against small readers that pick
 * single samples out of a packed frame. A typical test draws a frame, cuts out or decodes the
 * lines it needs, and compares probe points with known levels. "v210" and "b48r" frames act as
 * references for the other formats, and have tests of their own against libavcodec or the bar
 * levels. The drawing and decoding helpers record a failure without stopping the test and may
 * return an empty result, so check the result before reading pixels from it.
 */
#include "system/byteorder.h"
#include "system/testpattern.h"
#include "system/testpatternline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

using namespace testpattern;

namespace {

struct Raster {
    uint32_t w, h;
};

const Raster kRasters[] = {{720, 486},   {720, 576},   {1280, 720},  {1920, 1080},
                           {2048, 1080}, {2048, 1556}, {3840, 2160}, {4096, 2160}};

// Each call uses a new generator, so a line option given here cannot carry over into a later draw.
// A refused draw is recorded as a failure, but the vector still comes back, possibly empty or
// undrawn.
std::vector<uint8_t> Draw(uint32_t pattern, uint32_t w, uint32_t h, uint32_t format, int32_t lineOption = 1) {
    QOVTestPatternGen gen;
    std::vector<uint8_t> frame;
    EXPECT_TRUE(gen.DrawPattern(pattern, w, h, format, lineOption, frame))
        << "pattern " << pattern << " " << w << "x" << h << " format " << format;
    return frame;
}

// ---------------------------------------------------------------------------
// FFmpeg as the outside judge.

struct AvDeleter {
    // Several of these FFmpeg functions take the address of a pointer and set it to null. That
    // clears only the parameter here, which is enough because unique_ptr gives up its own pointer
    // when it calls the deleter. One overload for each type lets AvPtr serve them all.
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
    void operator()(AVFrame* f) const { av_frame_free(&f); }
    void operator()(AVPacket* p) const { av_packet_free(&p); }
    void operator()(SwsContext* s) const { sws_freeContext(s); }
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
template <typename T>
using AvPtr = std::unique_ptr<T, AvDeleter>;

// Decodes one raw frame with a libavcodec decoder.
AvPtr<AVFrame> DecodeWith(AVCodecID id, const std::vector<uint8_t>& bytes, uint32_t w, uint32_t h) {
    // Returns null when the decoder is missing or refuses the data. One packet is sent and one
    // frame is taken without flushing, which works for raw video because such a decoder holds no
    // frames back.
    const AVCodec* codec = avcodec_find_decoder(id);
    if (!codec) return nullptr;
    AvPtr<AVCodecContext> ctx(avcodec_alloc_context3(codec));
    // A raw packet has no header to give the picture size, so it must be set before the decoder is
    // opened.
    ctx->width = int(w);
    ctx->height = int(h);
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return nullptr;
    AvPtr<AVPacket> pkt(av_packet_alloc());
    // av_new_packet adds the padding that libavcodec may read beyond the data. A packet pointing
    // straight into the vector would lack it.
    if (av_new_packet(pkt.get(), int(bytes.size())) < 0) return nullptr;
    std::memcpy(pkt->data, bytes.data(), bytes.size());
    AvPtr<AVFrame> frame(av_frame_alloc());
    if (avcodec_send_packet(ctx.get(), pkt.get()) < 0) return nullptr;
    if (avcodec_receive_frame(ctx.get(), frame.get()) < 0) return nullptr;
    return frame;
}

// A 10-bit 4:2:2 picture held in an FFmpeg frame (yuv422p10le): what
// libavcodec's v210 decoder gives and its encoder takes.
struct Yuv422 {
    // The frame is held through a pointer, so even the const accessors give references that can be
    // written. The tests fill a picture through Y, Cb and Cr and read decoded ones the same way.
    AvPtr<AVFrame> f;
    uint32_t w = 0, h = 0;
    uint16_t& Plane(int plane, uint32_t n, uint32_t x) const {
        // linesize counts bytes and may include padding, so the line offset is added to the byte
        // pointer before the cast to 16-bit samples.
        return reinterpret_cast<uint16_t*>(f->data[plane] + size_t(n) * size_t(f->linesize[plane]))[x];
    }
    uint16_t& Y(uint32_t n, uint32_t j) const { return Plane(0, n, j); }
    // In 4:2:2 two neighbouring pixels share one chroma sample: pixels 4 and 5 both give index 2.
    // Writing Cb for either changes it for both.
    uint16_t& Cb(uint32_t n, uint32_t j) const { return Plane(1, n, j / 2); }
    uint16_t& Cr(uint32_t n, uint32_t j) const { return Plane(2, n, j / 2); }
};

// The format and size must be set before av_frame_get_buffer, which works out the planes from
// them. It does not promise cleared samples, so callers have to write every sample that is to be
// encoded.
Yuv422 NewYuv422(uint32_t w, uint32_t h) {
    Yuv422 pic;
    pic.f.reset(av_frame_alloc());
    pic.f->format = AV_PIX_FMT_YUV422P10LE;
    pic.f->width = int(w);
    pic.f->height = int(h);
    EXPECT_GE(av_frame_get_buffer(pic.f.get(), 0), 0);
    pic.w = w;
    pic.h = h;
    return pic;
}

Yuv422 DecodeV210(const std::vector<uint8_t>& frame, uint32_t w, uint32_t h) {
    Yuv422 out;
    out.f = DecodeWith(AV_CODEC_ID_V210, frame, w, h);
    EXPECT_TRUE(out.f) << "libavcodec refused the v210 frame " << w << "x" << h;
    // On refusal the picture has a null frame and a width of 0; a test can assert on either before
    // it reads samples.
    if (!out.f) return out;
    EXPECT_EQ(out.f->format, AV_PIX_FMT_YUV422P10LE);
    out.w = w;
    out.h = h;
    return out;
}

std::vector<uint8_t> EncodeV210(const Yuv422& in) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_V210);
    EXPECT_TRUE(codec);
    if (!codec) return {};
    AvPtr<AVCodecContext> ctx(avcodec_alloc_context3(codec));
    ctx->width = int(in.w);
    ctx->height = int(in.h);
    ctx->pix_fmt = AV_PIX_FMT_YUV422P10LE;
    // libavcodec wants a time base before it opens an encoder. The value has no effect on the
    // packed bytes.
    ctx->time_base = {1, 25};
    EXPECT_GE(avcodec_open2(ctx.get(), codec, nullptr), 0);
    AvPtr<AVPacket> pkt(av_packet_alloc());
    EXPECT_GE(avcodec_send_frame(ctx.get(), in.f.get()), 0);
    EXPECT_GE(avcodec_receive_packet(ctx.get(), pkt.get()), 0);
    return std::vector<uint8_t>(pkt->data, pkt->data + pkt->size);
}

// Full-range RGB24 of a picture, by libswscale. YCbCr sources are read as
// studio range with the given matrix.
struct Rgb24 {
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> px;
    const uint8_t* At(uint32_t n, uint32_t j) const { return &px[(size_t(n) * w + j) * 3]; }
};

Rgb24 ToRgb24(AVPixelFormat src, const uint8_t* const planes[4], const int strides[4], uint32_t w, uint32_t h,
              bool bt709) {
    Rgb24 out;
    out.w = w;
    out.h = h;
    out.px.resize(size_t(w) * h * 3);
    // Source and destination have the same size, so this only converts and never scales. Point
    // sampling keeps neighbouring lines and pixels from being filtered into the value a test looks
    // at.
    AvPtr<SwsContext> sws(sws_getContext(int(w), int(h), src, int(w), int(h), AV_PIX_FMT_RGB24,
                                         SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr,
                                         nullptr));
    EXPECT_TRUE(sws);
    if (!sws) return out;
    const int* coeffs = sws_getCoefficients(bt709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
    // Without this call swscale would use its default matrix for every picture. The 0 marks the
    // source as studio range and the 1 the result as full range; brightness stays 0, and 1 << 16
    // is a factor of 1.0 for contrast and saturation.
    sws_setColorspaceDetails(sws.get(), coeffs, 0, coeffs, 1, 0, 1 << 16, 1 << 16);
    uint8_t* dst[4] = {out.px.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {int(w * 3), 0, 0, 0};
    sws_scale(sws.get(), planes, strides, 0, int(h), dst, dstStride);
    return out;
}

Rgb24 PackedToRgb24(AVPixelFormat src, const std::vector<uint8_t>& frame, uint32_t w, uint32_t h, uint64_t stride,
                    bool bt709) {
    // Packed formats have a single plane, so only the first pointer and stride count. The stride
    // is in bytes and comes from the caller, because a line may be longer than its pixels need.
    const uint8_t* planes[4] = {frame.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(stride), 0, 0, 0};
    return ToRgb24(src, planes, strides, w, h, bt709);
}

Rgb24 FrameToRgb24(const AVFrame& f, bool bt709) {
    return ToRgb24(AVPixelFormat(f.format), f.data, f.linesize, uint32_t(f.width), uint32_t(f.height), bt709);
}

// Lines [first, first + count) of a frame as a frame of their own, so FFmpeg
// judges only the lines a test looks at.
std::vector<uint8_t> Rows(const std::vector<uint8_t>& frame, uint64_t stride, uint32_t first, uint32_t count) {
    const auto begin = frame.begin() + long(first * stride);
    return std::vector<uint8_t>(begin, begin + long(count * stride));
}

// FFmpeg's full-range RGB of lines [first, first + count) of a frame in a
// format FFmpeg reads: by libavcodec's decoder where there is one, else by
// libswscale.
Rgb24 FfmpegRgb(uint32_t format, const std::vector<uint8_t>& frame, uint32_t w, uint32_t first, uint32_t count,
                bool bt709) {
    const uint64_t stride = GetPatternRowBytes(format, w);
    const std::vector<uint8_t> rows = Rows(frame, stride, first, count);
    AVCodecID codec = AV_CODEC_ID_NONE;
    AVPixelFormat pix = AV_PIX_FMT_NONE;
    // Each case sets either a codec or a pixel format, and the one still at NONE decides the path
    // below. A format missing here is a test failure and gives an empty picture.
    switch (format) {
    case kV210: codec = AV_CODEC_ID_V210; break;
    case kR10k: codec = AV_CODEC_ID_R10K; break;
    case k2vuy: pix = AV_PIX_FMT_UYVY422; break;
    case kYUY2: pix = AV_PIX_FMT_YUYV422; break;
    case kBGRA: pix = AV_PIX_FMT_BGRA; break;
    case kARGB: pix = AV_PIX_FMT_ARGB; break;
    case kRGBA: pix = AV_PIX_FMT_RGBA; break;
    case kRGB10Word: pix = AV_PIX_FMT_X2BGR10LE; break;
    case kb48r: pix = AV_PIX_FMT_RGB48LE; break;
    default: ADD_FAILURE() << "FFmpeg reads no format " << format; return {};
    }
    if (pix != AV_PIX_FMT_NONE) return PackedToRgb24(pix, rows, w, count, stride, bt709);
    AvPtr<AVFrame> f = DecodeWith(codec, rows, w, count);
    EXPECT_TRUE(f) << "libavcodec refused format " << format;
    // The decoder picks its own output format, and FrameToRgb24 reads it from the frame. A refused
    // frame gives width 0, which the caller can assert on.
    return f ? FrameToRgb24(*f, bt709) : Rgb24{};
}

// ---------------------------------------------------------------------------
// Readers of single pixels, written from the layouts, for the formats that
// FFmpeg has no reader for and for cross-checking every format cheaply.

// Bits [bit, bit + count) of a little-endian bit stream.
uint32_t StreamBits(const uint8_t* p, uint64_t bit, int count) {
    // Bit 0 is the lowest bit of byte 0. For the bytes AB CD EF, twelve bits from bit 12 take the
    // high half of CD as the low four bits and EF above them, giving 0xEFC. Going bit by bit means
    // that no byte outside the wanted range is read.
    uint32_t v = 0;
    for (int k = 0; k < count; ++k) {
        const uint64_t b = bit + uint64_t(k);
        v |= uint32_t((p[b / 8] >> (b % 8)) & 1) << k;
    }
    return v;
}

// Working-line sample i of line n of a "v210" or format-9 frame.
uint16_t WordSample(const std::vector<uint8_t>& f, uint64_t lineBytes, uint32_t n, size_t i, bool format9) {
    // Three 10-bit samples share each 32-bit word. Sample 7 is the middle one of word 2: bits 10
    // to 19 of the little-endian "v210" word. In format 9 the word is big-endian with its first
    // sample at the top, so the shift is 12.
    const uint8_t* word = f.data() + size_t(n) * lineBytes + 4 * (i / 3);
    if (format9) return uint16_t((LoadBe32(word) >> (22 - 10 * (i % 3))) & 0x3ff);
    return uint16_t((LoadLe32(word) >> (10 * (i % 3))) & 0x3ff);
}

struct Rgb {
    int r, g, b;
};

// 10-bit R, G, B of pixel (n, j) of an RGB frame of width w.
Rgb ReadRgb10(uint32_t format, const std::vector<uint8_t>& f, uint32_t w, uint32_t n, uint32_t j) {
    // Deeper formats are brought down to 10 bits by dropping low bits, two from a 12-bit component
    // and six from a 16-bit one. Results can then be compared directly whatever the format.
    const uint64_t lineBytes = GetPatternRowBytes(format, w);
    const uint8_t* line = f.data() + size_t(n) * lineBytes;
    const uint8_t* px4 = line + 4 * size_t(j);
    switch (format) {
    case kRGB10Word: {
        const uint32_t v = LoadLe32(px4);
        return {int(v & 0x3ff), int((v >> 10) & 0x3ff), int((v >> 20) & 0x3ff)};
    }
    case kR10k:
    case kr10k: {
        // The two formats differ only in byte order. R fills the top ten bits, G and B follow, and
        // the lowest two bits are not read.
        const uint32_t v = format == kR10k ? LoadBe32(px4) : LoadLe32(px4);
        return {int(v >> 22), int((v >> 12) & 0x3ff), int((v >> 2) & 0x3ff)};
    }
    case kRGB12: {
        // A pixel takes 36 bits, so every odd one starts in the middle of a byte: pixel 1 begins
        // at bit 36, halfway through byte 4. Each line starts on a whole byte again, hence the
        // offset through lineBytes.
        const uint64_t bit = uint64_t(n) * lineBytes * 8 + 36 * uint64_t(j);
        return {int(StreamBits(f.data(), bit, 12) >> 2), int(StreamBits(f.data(), bit + 12, 12) >> 2),
                int(StreamBits(f.data(), bit + 24, 12) >> 2)};
    }
    case kRGB10Split:
        // Bytes 0 to 2 hold the upper eight bits of B, G and R, and byte 3 collects the low two
        // bits of each. An R of 877 is 219 in byte 2 and 1 in bits 4 and 5 of byte 3.
        return {px4[2] << 2 | ((px4[3] >> 4) & 3), px4[1] << 2 | ((px4[3] >> 2) & 3), px4[0] << 2 | (px4[3] & 3)};
    case kb48r: {
        const uint8_t* p = line + 6 * size_t(j);
        return {LoadLe16(p) >> 6, LoadLe16(p + 2) >> 6, LoadLe16(p + 4) >> 6};
    }
    default:
        ADD_FAILURE() << "no 10-bit reader for format " << format;
        return {};
    }
}

Rgb ReadRgb8(uint32_t format, const std::vector<uint8_t>& f, uint32_t w, uint32_t n, uint32_t j) {
    // These formats take four bytes a pixel with no padding at the line end, so the offset follows
    // from the width alone. The alpha byte is not looked at.
    const uint8_t* p = f.data() + (size_t(n) * w + j) * 4;
    switch (format) {
    case kBGRA:
        return {p[2], p[1], p[0]};
    case kARGB:
        return {p[1], p[2], p[3]};
    case kRGBA:
        return {p[0], p[1], p[2]};
    default:
        ADD_FAILURE() << "no 8-bit reader for format " << format;
        return {};
    }
}

// Bayer sample (n, j) of a raw frame, as the 16-bit value it was taken from.
uint32_t ReadRaw16(uint32_t format, const std::vector<uint8_t>& f, uint32_t w, uint32_t n, uint32_t j) {
    // Every result is moved up to a 16-bit scale, 10-bit samples by six and 12-bit ones by four,
    // so one expected value serves all the raw formats.
    switch (format) {
    case kRaw10Word: {
        const uint8_t* line = f.data() + size_t(n) * ((w + 2) / 3 * 4);
        // Three samples share a word above two unused low bits. Pixel 4 is the second sample of
        // word 1, so its shift is 2 + 10 = 12.
        return ((LoadLe32(line + 4 * (j / 3)) >> (2 + 10 * (j % 3))) & 0x3ff) << 6;
    }
    case kRaw16:
        return LoadLe16(f.data() + (size_t(n) * w + j) * 2);
    case kRaw10Stream: {
        const uint64_t pitch = (w + 2) / 3 * 4;
        return StreamBits(f.data(), uint64_t(n) * pitch * 8 + 10 * uint64_t(j), 10) << 6;
    }
    case kRaw12Stream: {
        // Rounded up to whole bytes: 7 pixels need 84 bits and so 11 bytes, with the upper half of
        // the last byte left over.
        const uint64_t pitch = (uint64_t(w) * 12 + 7) / 8;
        return StreamBits(f.data(), uint64_t(n) * pitch * 8 + 12 * uint64_t(j), 12) << 4;
    }
    default:
        ADD_FAILURE() << "no raw reader for format " << format;
        return 0;
    }
}

// Component (0 R, 1 G, 2 B) the Bayer site (n, j) carries for a line option.
int BayerSite(int32_t lineOption, uint32_t n, uint32_t j) {
    const char* order = lineOption == 2 ? "GRBG" : lineOption == 3 ? "BGGR" : lineOption == 4 ? "GBRG" : "RGGB";
    const char c = order[(n & 1) * 2 + (j & 1)];
    return c == 'R' ? 0 : c == 'G' ? 1 : 2;
}

int Component(const Rgb& c, int index) { return index == 0 ? c.r : index == 1 ? c.g : c.b; }

// ---------------------------------------------------------------------------
// Every pattern on every raster in every format: each frame is drawn once,
// has the frame size, and agrees at probe points with the reference formats
// ("v210" for the YCbCr formats, "b48r" for the RGB ones). One case per
// raster, so one frame buffer serves all 16 x 17 frames: fresh pages are slow
// to come by under the sanitizers.

class TestPatternMatrix : public ::testing::TestWithParam<Raster> {};

TEST_P(TestPatternMatrix, EveryPatternInEveryFormat) {
    const Raster r = GetParam();
    // First, second, middle and last line, with pixels at both ends and around the centre. The
    // pixels include even and odd positions, so both halves of a chroma pair and both columns of
    // the Bayer tile are met. kProbes must equal the product of the two list lengths, or the
    // reference arrays overflow.
    const uint32_t lines[] = {0, 1, r.h / 2, r.h - 1};
    const uint32_t pixels[] = {0, 1, 2, r.w / 2 - 1, r.w / 2, r.w - 2, r.w - 1};
    constexpr size_t kProbes = 4 * 7;

    QOVTestPatternGen gen;
    std::vector<uint8_t> frame;
    // Room for six bytes a pixel is taken once, and the frames drawn afterwards reuse it.
    frame.reserve(size_t(GetPatternRowBytes(kb48r, r.w) * r.h));

    for (uint32_t pattern = 0; pattern < 16; ++pattern) {
        SCOPED_TRACE(::testing::Message() << "pattern " << pattern);
        // The references at the probe points: working-line samples (Y, Cb,
        // Cr) from "v210" and 10-bit RGB from "b48r".
        uint16_t ycbcr[kProbes][3];
        Rgb rgb[kProbes];
        ASSERT_TRUE(gen.DrawPattern(pattern, r.w, r.h, kV210, frame));
        ASSERT_EQ(frame.size(), GetPatternRowBytes(kV210, r.w) * r.h);
        size_t k = 0;
        for (uint32_t n : lines) {
            for (uint32_t j : pixels) {
                // A working line runs Cb, Y, Cr, Y. Pixel 5 has its luma at index 11, and its
                // pair's chroma at 8 and 10, shared with pixel 4.
                const size_t index[3] = {2 * size_t(j) + 1, 4 * size_t(j / 2), 4 * size_t(j / 2) + 2};
                for (int c = 0; c < 3; ++c) {
                    ycbcr[k][c] = WordSample(frame, GetPatternRowBytes(kV210, r.w), n, index[c], false);
                }
                ++k;
            }
        }
        ASSERT_TRUE(gen.DrawPattern(pattern, r.w, r.h, kb48r, frame));
        ASSERT_EQ(frame.size(), size_t(r.w) * 6 * r.h);
        k = 0;
        for (uint32_t n : lines) {
            for (uint32_t j : pixels) rgb[k++] = ReadRgb10(kb48r, frame, r.w, n, j);
        }

        for (uint32_t format : kPatternFormats) {
            // These two are the references themselves; comparing them with their own samples would
            // prove nothing.
            if (format == kV210 || format == kb48r) continue;
            SCOPED_TRACE(::testing::Message() << "format " << format);
            // Line option 3 selects the "BGGR" phase that the raw comparison below asks BayerSite
            // for. The two must change together.
            ASSERT_TRUE(gen.DrawPattern(pattern, r.w, r.h, format, 3, frame));
            const uint64_t lineBytes = GetPatternRowBytes(format, r.w);
            ASSERT_EQ(frame.size(), lineBytes * r.h);

            k = 0;
            for (uint32_t n : lines) {
                for (uint32_t j : pixels) {
                    SCOPED_TRACE(::testing::Message() << "line " << n << " pixel " << j);
                    // Both references are taken for the same probe, and k moves on only with the
                    // second. Swapping the two lines would pair the RGB of one probe with the
                    // YCbCr of the next.
                    const uint16_t* ref = ycbcr[k];
                    const Rgb& ref10 = rgb[k++];
                    switch (format) {
                    case k2vuy:
                    case kYUY2: {
                        // Two pixels share four bytes. "2vuy" puts chroma in bytes 0 and 2 and
                        // luma in 1 and 3; YUY2 is the other way round. The 8-bit value is the
                        // 10-bit one with its low bits dropped, not rounded: 877 becomes 219.
                        const uint8_t* pair = frame.data() + size_t(n) * lineBytes + 4 * size_t(j / 2);
                        const bool yuy2 = format == kYUY2;
                        EXPECT_EQ(pair[yuy2 ? 2 * (j & 1) : 1 + 2 * (j & 1)], ref[0] >> 2);
                        EXPECT_EQ(pair[yuy2 ? 1 : 0], ref[1] >> 2);
                        EXPECT_EQ(pair[yuy2 ? 3 : 2], ref[2] >> 2);
                        break;
                    }
                    case kYCbCr10BE: {
                        const size_t index[3] = {2 * size_t(j) + 1, 4 * size_t(j / 2), 4 * size_t(j / 2) + 2};
                        for (int c = 0; c < 3; ++c) {
                            EXPECT_EQ(WordSample(frame, lineBytes, n, index[c], true), ref[c]);
                        }
                        break;
                    }
                    case kBGRA:
                    case kARGB:
                    case kRGBA: {
                        const Rgb c8 = ReadRgb8(format, frame, r.w, n, j);
                        // One 8-bit step is 4 on the 10-bit scale, so exact equality cannot be
                        // asked for. The tolerance of 6 is one and a half such steps.
                        EXPECT_NEAR(c8.r * 4, ref10.r, 6);
                        EXPECT_NEAR(c8.g * 4, ref10.g, 6);
                        EXPECT_NEAR(c8.b * 4, ref10.b, 6);
                        break;
                    }
                    case kRaw10Word:
                    case kRaw16:
                    case kRaw10Stream:
                    case kRaw12Stream:
                        // A raw pixel keeps only the one component its site carries. The equality
                        // also demands that the 12-bit and 16-bit formats hold zeros below the ten
                        // bits of the reference.
                        EXPECT_EQ(ReadRaw16(format, frame, r.w, n, j),
                                  uint32_t(Component(ref10, BayerSite(3, n, j))) << 6);
                        break;
                    default: {
                        const Rgb c = ReadRgb10(format, frame, r.w, n, j);
                        EXPECT_EQ(c.r, ref10.r);
                        EXPECT_EQ(c.g, ref10.g);
                        EXPECT_EQ(c.b, ref10.b);
                        break;
                    }
                    }
                }
            }
            // Stops at the first format that fails; otherwise one wrong layout could repeat its
            // message at all 28 probe points for every later pattern too.
            if (HasFailure()) return;
        }
    }
}

// googletest allows only letters, digits and underscores in these names, so the raster is written
// as "1920x1080".
INSTANTIATE_TEST_SUITE_P(AllRasters, TestPatternMatrix, ::testing::ValuesIn(kRasters),
                         [](const ::testing::TestParamInfo<Raster>& info) {
                             return std::to_string(info.param.w) + "x" + std::to_string(info.param.h);
                         });

// ---------------------------------------------------------------------------
// Colour bars.

struct BarLevel {
    int y, cb, cr;
};

// SMPTE RP 219 (HD) and BT.601 (SD) plateaus: white, yellow, cyan, green,
// magenta, red, blue, black.
const BarLevel kBars100Hd[8] = {{940, 512, 512}, {877, 64, 553},  {754, 615, 64},  {690, 167, 105},
                                {314, 857, 919}, {250, 409, 960}, {127, 960, 471}, {64, 512, 512}};
const BarLevel kBars100Sd[8] = {{940, 512, 512}, {840, 64, 585},  {678, 663, 64},  {578, 215, 137},
                                {426, 809, 887}, {326, 361, 960}, {164, 960, 439}, {64, 512, 512}};
// Every colour except white is scaled to 75 % of its distance from black or from neutral chroma.
// Yellow's luma is 64 + 0.75 * (877 - 64), rounded to 674, and its Cb is 512 - 0.75 * 448 = 176.
const BarLevel kBars75Hd[8] = {{940, 512, 512}, {674, 176, 543}, {581, 589, 176}, {534, 253, 207},
                               {251, 771, 817}, {204, 435, 848}, {111, 848, 481}, {64, 512, 512}};
const BarLevel kBars75Sd[8] = {{940, 512, 512}, {646, 176, 567}, {525, 625, 176}, {450, 289, 231},
                               {335, 735, 793}, {260, 399, 848}, {139, 848, 457}, {64, 512, 512}};

// Width of one bar on a raster: an eighth of the stored line, twice that on
// the doubled 2160-line rasters.
uint32_t BarWidth(const Raster& r) {
    // The picture is 3840 pixels wide on both 2160-line rasters, so the bars are 480 wide even in
    // a 4096 line. A 2048 line likewise holds 1920 picture pixels and bars of 240.
    if (r.h == 2160) return 480;
    if (r.w == 2048) return 240;
    return r.w / 8;
}

TEST(TestPatternBars, LibavcodecDecodesTheRp219Plateaus) {
    QOVTestPatternGen gen;
    std::vector<uint8_t> frame;
    for (const Raster& r : kRasters) {
        for (uint32_t pattern : {0u, 1u}) {
            SCOPED_TRACE(::testing::Message() << "pattern " << pattern << " " << r.w << "x" << r.h);
            ASSERT_TRUE(gen.DrawPattern(pattern, r.w, r.h, kV210, frame));
            const bool hd = r.h >= 720;
            const BarLevel* bars = pattern == 0 ? (hd ? kBars100Hd : kBars100Sd) : (hd ? kBars75Hd : kBars75Sd);
            const uint32_t bw = BarWidth(r);
            // libavcodec's v210 decoder wants at least four lines.
            for (uint32_t first : {0u, r.h / 3, r.h - 4}) {
                const Yuv422 pic = DecodeV210(Rows(frame, GetPatternRowBytes(kV210, r.w), first, 4), r.w, 4);
                ASSERT_TRUE(pic.f);
                for (uint32_t n = 0; n < 4; ++n) {
                    for (int k = 0; k < 8; ++k) {
                        // The middle of the bar, clear of the soft edges between colours: bar 3 on
                        // a 1920 line is probed at 3 * 240 + 120 = 840.
                        const uint32_t x = uint32_t(k) * bw + bw / 2;
                        EXPECT_EQ(pic.Y(n, x), bars[k].y) << "bar " << k << " line " << first + n;
                        EXPECT_EQ(pic.Cb(n, x), bars[k].cb) << "bar " << k << " line " << first + n;
                        EXPECT_EQ(pic.Cr(n, x), bars[k].cr) << "bar " << k << " line " << first + n;
                    }
                    // The line rises softly from black instead of starting on white.
                    EXPECT_LT(pic.Y(n, 0), 200);
                }
            }
        }
    }
}

// Full-range RGB of the bars: each component at 0 or at the bar's level
// (75 % = 191.25 of 255; 10-bit white is 1020, four times the 8-bit scale),
// which holds only when the YCbCr-to-RGB matrix is the one the bars were
// made for: BT.601 up to 576 lines, BT.709 above.
TEST(TestPatternBars, RgbFormatsGiveTheBarLevels) {
    // Which of R, G and B is lit in each bar, in the same order as the level tables, white first
    // and black last.
    const int kOn[8][3] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};
    const Raster rasters[] = {{720, 486}, {720, 576}, {1280, 720}, {1920, 1080}};
    QOVTestPatternGen gen;
    std::vector<uint8_t> bgra, b48r;
    for (const Raster& r : rasters) {
        for (uint32_t pattern : {0u, 1u}) {
            SCOPED_TRACE(::testing::Message() << "pattern " << pattern << " " << r.w << "x" << r.h);
            ASSERT_TRUE(gen.DrawPattern(pattern, r.w, r.h, kBGRA, bgra));
            ASSERT_TRUE(gen.DrawPattern(pattern, r.w, r.h, kb48r, b48r));
            const uint32_t bw = r.w / 8, n = r.h / 2;
            for (int k = 0; k < 8; ++k) {
                const double level = (pattern == 1 && k != 0) ? 0.75 : 1.0;  // the 75 % bars keep a 100 % white
                const uint32_t x = uint32_t(k) * bw + bw / 2;
                const Rgb c8 = ReadRgb8(kBGRA, bgra, r.w, n, x);
                const Rgb c10 = ReadRgb10(kb48r, b48r, r.w, n, x);
                for (int i = 0; i < 3; ++i) {
                    EXPECT_NEAR(Component(c8, i), kOn[k][i] * level * 255.0, 1.0) << "bar " << k << " component " << i;
                    // For a 75 % bar a lit component is expected at 765, for a full one at 1020. A
                    // picture converted with the wrong matrix misses by far more than the
                    // tolerance, since its unlit components move away from 0 as well.
                    EXPECT_NEAR(Component(c10, i), kOn[k][i] * level * 1020.0, 2.0)
                        << "bar " << k << " component " << i;
                }
            }
        }
    }
}

// The generator's own RGB-to-YCbCr conversion lands on the 100 % bar values
// for the primaries and secondaries.
TEST(TestPatternBars, RgbToYCbCr10GivesTheBarValues) {
    const int kRgb[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                            {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    for (bool bt709 : {false, true}) {
        const BarLevel* bars = bt709 ? kBars100Hd : kBars100Sd;
        for (int k = 0; k < 8; ++k) {
            const YCbCr10 c = RgbToYCbCr10(kRgb[k][0], kRgb[k][1], kRgb[k][2], bt709);
            // One step of slack for rounding, since the tables hold whole numbers and the
            // conversion may round a value the other way.
            EXPECT_NEAR(c.y, bars[k].y, 1) << "bar " << k << (bt709 ? " BT.709" : " BT.601");
            EXPECT_NEAR(c.cb, bars[k].cb, 1) << "bar " << k << (bt709 ? " BT.709" : " BT.601");
            EXPECT_NEAR(c.cr, bars[k].cr, 1) << "bar " << k << (bt709 ? " BT.709" : " BT.601");
        }
    }
}

// ---------------------------------------------------------------------------
// "v210" bytes against libavcodec's encoder.

TEST(TestPatternV210, PackingMatchesLibavcodecEncoder) {
    // The fixed seed gives the same samples on each run, so a failure can be repeated.
    std::mt19937 rng(12);
    // libavcodec's encoder clips samples to 4 to 1019, because the codes outside are kept for SDI
    // timing signals. Random values beyond those limits would differ for a reason that has nothing
    // to do with packing.
    std::uniform_int_distribution<int> legal(4, 1019);
    // "v210" packs six pixels into 16 bytes and pads lines to 128 bytes, which is 48 pixels. The
    // small widths end inside a group of six or leave most of the padding empty, 46 stops just
    // short of a full block, and 1280 is a large width that is a multiple of neither.
    for (uint32_t w : {2u, 4u, 6u, 8u, 10u, 12u, 46u, 720u, 1280u, 1920u, 2048u, 4096u}) {
        SCOPED_TRACE(::testing::Message() << "width " << w);
        const Yuv422 pic = NewYuv422(w, 1);
        // Garbage past the picture must not reach the packed line.
        std::vector<uint16_t> line(PatternWorkingSamples(w), 0x3ff);
        // The chained assignment draws one random number and stores it in both the picture and the
        // working line, so the two packers start from equal samples.
        for (uint32_t j = 0; j < w; ++j) line[2 * j + 1] = pic.Y(0, j) = uint16_t(legal(rng));
        for (uint32_t j = 0; j < w; j += 2) {
            line[2 * j] = pic.Cb(0, j) = uint16_t(legal(rng));
            line[2 * j + 2] = pic.Cr(0, j) = uint16_t(legal(rng));
        }
        // Whole rows are compared, padding included, so the buffer starts at zero like the padding
        // the encoder writes.
        std::vector<uint8_t> packed(GetPatternRowBytes(kV210, w), 0);
        PackV210Line(line.data(), packed.data(), w);
        EXPECT_EQ(packed, EncodeV210(pic));

        std::vector<uint16_t> back(PatternWorkingSamples(w), 0);
        UnpackV210Line(packed.data(), back.data(), w);
        // Only the 2 * w samples of the picture are compared. Beyond them the source line holds
        // the 0x3ff filler, which packing is meant to drop.
        EXPECT_TRUE(std::equal(back.begin(), back.begin() + 2 * w, line.begin()));
    }
}

// Synthetic patterns whose samples have a closed form: the whole frame the
// generator writes equals libavcodec's encoding of those samples.
TEST(TestPatternV210, SyntheticFramesMatchLibavcodecEncoder) {
    struct Case {
        uint32_t pattern, w, h;
    };
    const Case cases[] = {
        {8, 1920, 1080}, {9, 1280, 4},  {11, 720, 2},   {11, 2048, 2},  {11, 4096, 3},
        {12, 1280, 880}, {13, 720, 486}, {13, 1280, 16}, {13, 4096, 24}, {13, 1920, 1080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "pattern " << c.pattern << " " << c.w << "x" << c.h);
        const Yuv422 pic = NewYuv422(c.w, c.h);
        for (uint32_t i = 0; i < c.h; ++i) {
            for (uint32_t j = 0; j < c.w; ++j) {
                int y = 0, chroma = 0;
                switch (c.pattern) {
                case 8:
                    y = 64, chroma = 512;
                    break;
                case 9:
                    y = 940, chroma = 512;
                    break;
                case 11:  // 877 values a cycle: pixel 877 is back at 64
                    y = chroma = 64 + int(j % 877);
                    break;
                case 12:
                    y = chroma = 64 + int((i % 876 + j) % 877);
                    break;
                case 13: {
                    // A zone plate: the sine's phase grows with the square of the distance from
                    // the centre, so the rings get finer outwards. At the centre b is 0, giving
                    // luma 502 and chroma 512. Swings stay at 90 %, which keeps luma between 108
                    // and 896, and adding 0.5 before the cut to int rounds these positive values.
                    const double dy = double(i) - c.h * 0.5, dx = double(j) - c.w * 0.5;
                    const double b = std::sin(1.5707963267949 / (c.w + 1) * (dy * dy + dx * dx));
                    y = int(b * 438 * 0.9 + 502 + 0.5);
                    chroma = int(b * 448 * 0.9 + 512 + 0.5);
                    break;
                }
                }
                // Chroma is worked out at each pixel, but even pixels supply Cb and odd ones Cr.
                // At the start of pattern 11 that makes Cb 64 and Cr 65, not the same value for
                // both.
                pic.Y(i, j) = uint16_t(y);
                (j % 2 ? pic.Cr(i, j) : pic.Cb(i, j)) = uint16_t(chroma);
            }
        }
        const std::vector<uint8_t> frame = Draw(c.pattern, c.w, c.h, kV210);
        const std::vector<uint8_t> expected = EncodeV210(pic);
        ASSERT_EQ(frame.size(), expected.size());
        EXPECT_TRUE(frame == expected);
    }
}

// ---------------------------------------------------------------------------
// Every format FFmpeg can read, judged by FFmpeg: the quadrant colours come
// back as the RGB they were made from. 1024 x 768 is BT.709 by its line
// count although narrower than 1280.

TEST(TestPatternFormats, FfmpegReadsTheQuadrantColours) {
    // Top left, top right, bottom left and bottom right, as R, G, B. The loop below takes the
    // column from q % 2 and the line from q / 2, so the order of the table matters.
    const int kQuadrants[4][3] = {{235, 235, 140}, {187, 235, 235}, {140, 235, 140}, {235, 140, 187}};
    const uint32_t formats[] = {kV210, k2vuy, kYUY2, kBGRA, kARGB, kRGBA, kRGB10Word, kb48r, kR10k};
    const Raster rasters[] = {{720, 486}, {720, 576}, {1024, 768}, {1280, 720}, {1920, 1080}};
    QOVTestPatternGen gen;
    std::vector<uint8_t> frame;
    for (const Raster& r : rasters) {
        const bool bt709 = r.h > 576;
        for (uint32_t format : formats) {
            SCOPED_TRACE(::testing::Message() << "format " << format << " " << r.w << "x" << r.h);
            ASSERT_TRUE(gen.DrawPattern(14, r.w, r.h, format, frame));
            for (int q = 0; q < 4; ++q) {
                const uint32_t x = (q % 2 ? 3 : 1) * r.w / 4, n = (q / 2 ? 3 : 1) * r.h / 4;
                const Rgb24 rgb = FfmpegRgb(format, frame, r.w, n, 4, bt709);  // four: see the bars
                // An empty picture from a refused frame has width 0 and ends the test here, before
                // At() could index into nothing.
                ASSERT_EQ(rgb.w, r.w);
                for (int i = 0; i < 3; ++i) {
                    EXPECT_NEAR(rgb.At(0, x)[i], kQuadrants[q][i], 2) << "quadrant " << q << " component " << i;
                }
            }
        }
    }
}

// The raw formats carry one sample a pixel in the Bayer phase of the line
// option; FFmpeg's demosaicing gives the quadrant colours back only when the
// phase is the one it was told. The option persists into the five-argument
// call.
TEST(TestPatternFormats, BayerPhasesDemosaicToTheQuadrantColours) {
    const int kQuadrants[4][3] = {{235, 235, 140}, {187, 235, 235}, {140, 235, 140}, {235, 140, 187}};
    // Options 0 and 9 expect the same phase as 1. One generator serves the whole list, so 9 coming
    // after 4 also shows that an unknown option goes back to "RGGB" and does not keep the phase
    // set before it.
    const struct {
        int32_t option;
        AVPixelFormat pix;
    } phases[] = {{1, AV_PIX_FMT_BAYER_RGGB16LE}, {0, AV_PIX_FMT_BAYER_RGGB16LE}, {2, AV_PIX_FMT_BAYER_GRBG16LE},
                  {3, AV_PIX_FMT_BAYER_BGGR16LE}, {4, AV_PIX_FMT_BAYER_GBRG16LE}, {9, AV_PIX_FMT_BAYER_RGGB16LE}};
    const uint32_t w = 1280, h = 720;
    QOVTestPatternGen gen;
    for (const auto& phase : phases) {
        SCOPED_TRACE(::testing::Message() << "line option " << phase.option);
        std::vector<uint8_t> scratch, frame;
        // This small draw exists only to set the line option. The next call passes none and has to
        // use the one remembered by the generator, so the two calls must stay in this order.
        ASSERT_TRUE(gen.DrawPattern(8, 16, 16, kRaw16, phase.option, scratch));
        ASSERT_TRUE(gen.DrawPattern(14, w, h, kRaw16, frame));
        for (int q = 0; q < 4; ++q) {
            // Eight lines from an even line keep the phase and give the
            // demosaicing neighbours on both sides of the line looked at.
            const uint32_t x = (q % 2 ? 3 : 1) * w / 4, n = (q / 2 ? 3 : 1) * h / 4 / 2 * 2 - 4;
            const Rgb24 rgb = PackedToRgb24(phase.pix, Rows(frame, 2 * w, n, 8), w, 8, 2 * w, true);
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(rgb.At(4, x)[i], kQuadrants[q][i], 2) << "quadrant " << q << " component " << i;
            }
        }
    }
}

// Odd widths: the last pixel's bits stay in its own line for the 12-bit
// packings, whose lines end in half a byte.
TEST(TestPatternFormats, OddWidthsKeepTheLastPixel) {
    const uint32_t w = 7, h = 4;
    const std::vector<uint8_t> b48r = Draw(14, w, h, kb48r);
    const std::vector<uint8_t> rgb12 = Draw(14, w, h, kRGB12);
    // Seven pixels of 36 bits make 252 bits, or 31.5 bytes, and the line is rounded up to 32.
    EXPECT_EQ(rgb12.size(), size_t((w * 36 + 7) / 8) * h);
    // Two phases, because the last pixel of an even line is R with option 1 and B with option 3.
    for (int32_t option : {1, 3}) {
        const std::vector<uint8_t> raw12 = Draw(14, w, h, kRaw12Stream, option);
        for (uint32_t n = 0; n < h; ++n) {
            for (uint32_t j = 0; j < w; ++j) {
                const Rgb ref = ReadRgb10(kb48r, b48r, w, n, j);
                const Rgb c = ReadRgb10(kRGB12, rgb12, w, n, j);
                // Blue holds the last twelve bits of a pixel, so it is the first to be lost at the
                // line end. For pixel 6 it covers bits 240 to 251 and ends in the middle of byte
                // 31.
                EXPECT_EQ(c.b, ref.b) << "line " << n << " pixel " << j;
                EXPECT_EQ(ReadRaw16(kRaw12Stream, raw12, w, n, j),
                          uint32_t(Component(ref, BayerSite(option, n, j))) << 6)
                    << "line " << n << " pixel " << j;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Failures.

TEST(TestPattern, RefusesWhatItCannotDraw) {
    struct Case {
        uint32_t pattern, w, h, format;
        bool sized;  // false: the vector stays as it was
    };
    // The unsized cases have a zero dimension, a format that is refused, or a frame of more than
    // 25 thousand million bytes, beyond what 32-bit arithmetic can count. The sized ones have a
    // good format but a pattern number past 15, or a stored pattern on a raster it has no picture
    // for.
    const Case cases[] = {
        {0, 0, 1080, kV210, false},   {0, 1920, 0, kV210, false},     {8, 1920, 1080, 0, false},
        {8, 1920, 1080, 10, false},   {8, 1920, 1080, 25, false},     {8, 1920, 1080, 30, false},
        {8, 65536, 65536, kb48r, false}, {16, 1920, 1080, kV210, true}, {0, 1024, 768, kV210, true},
        {7, 1920, 1081, kBGRA, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "pattern " << c.pattern << " " << c.w << "x" << c.h << " format "
                                          << c.format);
        QOVTestPatternGen gen;
        // Ten marker bytes show whether a refused call touched the vector at all.
        std::vector<uint8_t> frame(10, 0x5a);
        EXPECT_FALSE(gen.DrawPattern(c.pattern, c.w, c.h, c.format, frame));
        if (!c.sized) {
            EXPECT_EQ(frame, std::vector<uint8_t>(10, 0x5a));
            continue;
        }
        // For these the vector has been resized before the pattern is refused. Resizing keeps the
        // ten markers and fills the rest with zeros, so any other byte would mean that drawing had
        // begun.
        ASSERT_EQ(frame.size(), GetPatternRowBytes(c.format, c.w) * c.h);
        EXPECT_EQ(std::count(frame.begin(), frame.begin() + 10, 0x5a), 10);
        EXPECT_EQ(size_t(std::count(frame.begin() + 10, frame.end(), 0)), frame.size() - 10);
    }
}

// ---------------------------------------------------------------------------
// Stored pictures.

// 3840 and 4096 x 2160 repeat each 1080 line twice and each pixel pair twice;
// the 128 source pixels past 1920 of a 4096 line are black, as on 2048.
// Each distinct expected line is made by libavcodec's encoder from the 1080
// picture's samples.
TEST(TestPatternStored, UhdDoublesTheHdPicture) {
    QOVTestPatternGen gen;
    std::vector<uint8_t> hd, big;
    big.reserve(size_t(GetPatternRowBytes(kV210, 4096)) * 2160);
    const uint64_t hdLine = GetPatternRowBytes(kV210, 1920);
    for (uint32_t pattern = 0; pattern < 8; ++pattern) {
        ASSERT_TRUE(gen.DrawPattern(pattern, 1920, 1080, kV210, hd));
        for (uint32_t w : {2048u, 3840u, 4096u}) {
            SCOPED_TRACE(::testing::Message() << "pattern " << pattern << " width " << w);
            const bool doubled = w != 2048;
            const uint32_t h = doubled ? 2160 : 1080;
            ASSERT_TRUE(gen.DrawPattern(pattern, w, h, kV210, big));
            const uint64_t line = GetPatternRowBytes(kV210, w);
            std::vector<uint8_t> expected;
            const uint8_t* built = nullptr;  // the 1080 line `expected` was made from
            for (uint32_t n = 0; n < h; ++n) {
                const uint32_t s = doubled ? n / 2 : n;
                const uint8_t* source = hd.data() + s * hdLine;
                // Encoding is the slow part, so the expected line is made again only when the
                // source bytes change. The pointer test settles the second line of a doubled pair
                // at once, and memcmp finds equal neighbours elsewhere in the picture.
                if (!built || (built != source && std::memcmp(built, source, size_t(hdLine)) != 0)) {
                    const Yuv422 pic = NewYuv422(w, 1);
                    for (uint32_t j = 0; j < w; ++j) {
                        // Pixels 0 to 3 take source pixels 0, 1, 0, 1 and pixels 4 to 7 take 2, 3,
                        // 2, 3. Repeating pairs and not single pixels keeps each luma sample
                        // beside the chroma it belongs to. At 4096 wide, pixel 3840 maps to 1920
                        // and is the first black one.
                        const uint32_t src = doubled ? 2 * (j / 4) + j % 2 : j;
                        const bool black = src >= 1920;
                        const size_t pair = 4 * size_t(src / 2);
                        pic.Y(0, j) = black ? 64 : WordSample(hd, hdLine, s, 2 * size_t(src) + 1, false);
                        pic.Cb(0, j) = black ? 512 : WordSample(hd, hdLine, s, pair, false);
                        pic.Cr(0, j) = black ? 512 : WordSample(hd, hdLine, s, pair + 2, false);
                    }
                    expected = EncodeV210(pic);
                    ASSERT_EQ(expected.size(), line);
                }
                // Set for every line, even when the expected bytes were kept, so the next
                // comparison is with the line just before. The pointer stays valid because hd is
                // not redrawn until the next pattern.
                built = source;
                ASSERT_EQ(std::memcmp(big.data() + n * line, expected.data(), size_t(line)), 0) << "line " << n;
            }
        }
    }
}

// The SDI check field's words are exact: equaliser half luma 408 and chroma
// 768, PLL half luma 272 and chroma 512, and the first luma 400 on the lines
// that carry it.
TEST(TestPatternStored, CheckFieldWords) {
    struct Case {
        Raster r;
        int factor;                 // output lines per stored line
        std::vector<int> first400;  // stored lines starting with luma 400
        int firstP;                 // first stored line of the PLL half
    };
    // The SD rasters have an empty list because none of their lines starts with luma 400. Line
    // numbers are those of the stored picture, so the 2160-line rasters share theirs with 1080.
    const Case cases[] = {
        {{1920, 1080}, 1, {0, 2}, 543}, {{2048, 1080}, 1, {0, 2}, 543}, {{1280, 720}, 1, {0, 1}, 361},
        {{720, 486}, 1, {}, 243},       {{720, 576}, 1, {}, 288},       {{2048, 1556}, 1, {0, 2}, 782},
        {{3840, 2160}, 2, {0, 2}, 543}, {{4096, 2160}, 2, {0, 2}, 543},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.r.w << "x" << c.r.h);
        const Yuv422 pic = DecodeV210(Draw(5, c.r.w, c.r.h, kV210), c.r.w, c.r.h);
        ASSERT_EQ(pic.w, c.r.w);
        // Width of the picture inside the line. It is 3840 on both doubled rasters and at most
        // 1920 elsewhere, so the 4096 and 2048 lines have a black strip on the right.
        const uint32_t picture = c.r.h == 2160 ? 3840 : std::min<uint32_t>(c.r.w, 1920);
        for (uint32_t n = 0; n < c.r.h; ++n) {
            const int s = int(n) / c.factor;
            const bool p = s >= c.firstP;
            const uint16_t y = p ? 272 : 408, chroma = p ? 512 : 768;
            const bool has400 = std::find(c.first400.begin(), c.first400.end(), s) != c.first400.end();
            ASSERT_EQ(pic.Y(n, 0), has400 ? 400 : y) << "line " << n;
            // Doubling repeats the first pair, its luma 400 with it.
            ASSERT_EQ(pic.Y(n, 2), has400 && c.factor == 2 ? 400 : y) << "line " << n;
            // Pixels 1 and 3 sit beside the places where luma 400 may appear and must already have
            // the normal level. The other two cover the middle and the last pixel of the picture.
            for (uint32_t j : {1u, 3u, picture / 2, picture - 1}) {
                ASSERT_EQ(pic.Y(n, j), y) << "line " << n << " pixel " << j;
                ASSERT_EQ(pic.Cb(n, j), chroma) << "line " << n << " pixel " << j;
                ASSERT_EQ(pic.Cr(n, j), chroma) << "line " << n << " pixel " << j;
            }
            if (picture < c.r.w) {
                ASSERT_EQ(pic.Y(n, c.r.w - 1), 64) << "line " << n;
            }
        }
    }
}

// The multi-band picture stacks the lines of patterns 0 to 3 and its own
// fifth band: mid-grey on the left half, then blocks at 4, 64 and 124.
TEST(TestPatternStored, MultiPatternBands) {
    struct Case {
        Raster r;
        uint32_t starts[5];
        int grey;
    };
    // The five start lines are written out because not every height divides evenly: 1080 gives
    // bands of 216, while on 486 lines the first three have 98 lines and the fourth 96.
    const Case cases[] = {
        {{1920, 1080}, {0, 216, 432, 648, 864}, 502},    {{1280, 720}, {0, 144, 288, 432, 576}, 502},
        {{720, 486}, {0, 98, 196, 294, 390}, 511},       {{720, 576}, {0, 116, 232, 348, 464}, 502},
        {{2048, 1556}, {0, 311, 622, 933, 1244}, 502},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.r.w << "x" << c.r.h);
        const std::vector<uint8_t> multi = Draw(7, c.r.w, c.r.h, kV210);
        const uint64_t lineBytes = GetPatternRowBytes(kV210, c.r.w);
        // Cuts out one line with its padding, so the comparisons below cover every byte of the
        // row.
        auto line = [&](const std::vector<uint8_t>& f, uint32_t n) {
            return std::vector<uint8_t>(f.begin() + long(n * lineBytes), f.begin() + long((n + 1) * lineBytes));
        };
        for (uint32_t band = 0; band < 4; ++band) {
            const std::vector<uint8_t> source = Draw(band, c.r.w, c.r.h, kV210);
            const uint32_t last = c.starts[band + 1] - 1;
            EXPECT_EQ(line(multi, c.starts[band]), line(source, 0)) << "band " << band;
            EXPECT_EQ(line(multi, last), line(source, 0)) << "band " << band;
        }
        const Yuv422 pic = DecodeV210(multi, c.r.w, c.r.h);
        // Positions are counted in the stored picture, which is 1920 wide inside a 2048 line.
        const uint32_t sw = std::min<uint32_t>(c.r.w, 1920);
        for (uint32_t n : {c.starts[4], c.r.h - 1}) {
            EXPECT_EQ(pic.Y(n, sw / 4), c.grey);
            // The right half holds three blocks, each a sixth of the width, probed at their
            // centres. For 1920 these are pixels 1120, 1440 and 1760.
            EXPECT_EQ(pic.Y(n, sw / 2 + sw / 12), 4);
            EXPECT_EQ(pic.Y(n, sw / 2 + 3 * sw / 12), 64);
            EXPECT_EQ(pic.Y(n, sw / 2 + 5 * sw / 12), 124);
            EXPECT_EQ(pic.Cb(n, sw / 4), 512);
            EXPECT_EQ(pic.Cr(n, sw / 2 + 5 * sw / 12), 512);
        }
    }
}

// Levels of the other stored lines, on each stored width.
TEST(TestPatternStored, LinesKeepTheirLevels) {
    const Raster rasters[] = {{1920, 1080}, {1280, 720}, {720, 486}, {720, 576}};
    for (const Raster& r : rasters) {
        SCOPED_TRACE(::testing::Message() << r.w << "x" << r.h);
        const bool hd = r.w >= 1280;
        auto luma = [&](const Yuv422& pic, uint32_t n) {
            std::vector<int> y;
            for (uint32_t j = 0; j < r.w; ++j) y.push_back(pic.Y(n, j));
            return y;
        };

        // Flat field: mid-grey (511 on 486 lines), rising softly from black.
        const Yuv422 flat = DecodeV210(Draw(6, r.w, r.h, kV210), r.w, r.h);
        EXPECT_EQ(flat.Y(r.h / 2, r.w / 2), r.h == 486 ? 511 : 502);
        EXPECT_EQ(flat.Cb(r.h / 2, r.w / 2), 512);
        EXPECT_LT(flat.Y(r.h / 2, 0), 200);

        // Ramp: luma never falls from black to its peak; HD chroma runs 64 to 960.
        const Yuv422 ramp = DecodeV210(Draw(2, r.w, r.h, kV210), r.w, r.h);
        const std::vector<int> y = luma(ramp, 0);
        // max_element returns the first of equal maxima, so this is where the ramp reaches its
        // top, before any plateau or fall at the right edge.
        const size_t peak = size_t(std::max_element(y.begin(), y.end()) - y.begin());
        // The first eight samples are left out as the line's edge. Equal neighbours count as
        // sorted, so flat steps in the ramp are accepted.
        EXPECT_TRUE(std::is_sorted(y.begin() + 8, y.begin() + long(peak)));
        EXPECT_EQ(y[peak], 940);
        // At 1920 wide this is pixel 38, still on the black stretch before the ramp begins to
        // climb.
        EXPECT_EQ(y[r.w / 50], 64);
        if (hd) {
            EXPECT_LE(ramp.Cb(0, 16), 80);
            EXPECT_GE(ramp.Cr(0, r.w - 16), 940);
        } else {
            EXPECT_EQ(ramp.Cb(0, r.w / 2), 512);
        }

        // Multiburst and line sweep: luma swings over their range.
        const Yuv422 burst = DecodeV210(Draw(3, r.w, r.h, kV210), r.w, r.h);
        const std::vector<int> b = luma(burst, 0);
        // The search starts a quarter of the way in, past the flat level checked below, and stops
        // eight samples early to leave out the right edge. Without those limits the minimum could
        // come from the edge and not from the bursts.
        const auto [bmin, bmax] = std::minmax_element(b.begin() + long(r.w / 4), b.end() - 8);
        EXPECT_LE(*bmin, 70);
        if (hd) {
            EXPECT_EQ(b[r.w / 25], 940);
            EXPECT_GE(*bmax, 930);
        } else {
            EXPECT_EQ(b[r.w / 20], 590);
            EXPECT_NEAR(*bmax, 585, 6);
        }
        const uint32_t sweepLine = r.h == 486 || r.h == 576 ? 0 : r.h / 2;
        const Yuv422 sweep = DecodeV210(Draw(4, r.w, r.h, kV210), r.w, r.h);
        const std::vector<int> s = luma(sweep, sweepLine);
        EXPECT_LE(*std::min_element(s.begin() + 8, s.end() - 8), 70);
        EXPECT_GE(*std::max_element(s.begin() + 8, s.end() - 8), 930);
        EXPECT_EQ(sweep.Y(r.h - 1, r.w / 20), 502);  // line A: grey between its markers
    }
}

// Multiburst and line sweep are luma only: in RGB every pixel is a grey.
TEST(TestPatternStored, LumaOnlyPatternsAreGrey) {
    for (const Raster& r : {Raster{1920, 1080}, Raster{720, 486}}) {
        for (uint32_t pattern : {3u, 4u}) {
            SCOPED_TRACE(::testing::Message() << "pattern " << pattern << " " << r.w << "x" << r.h);
            const std::vector<uint8_t> bgra = Draw(pattern, r.w, r.h, kBGRA);
            size_t coloured = 0;
            // A pixel counts as coloured when B differs from G or from R; the alpha byte is
            // skipped. The test adds 0 or 1 for each pixel, so a failure reports how many are
            // wrong and not one message apiece.
            for (size_t i = 0; i < bgra.size(); i += 4) coloured += bgra[i] != bgra[i + 1] || bgra[i] != bgra[i + 2];
            EXPECT_EQ(coloured, 0u);
        }
    }
}

// ---------------------------------------------------------------------------
// Synthetic pictures.

TEST(TestPatternSynthetic, OutlineAndBorderMarks) {
    for (const Raster& r : {Raster{1920, 1080}, Raster{720, 486}}) {
        SCOPED_TRACE(::testing::Message() << r.w << "x" << r.h);
        const BarLevel* bars = r.h > 576 ? kBars100Hd : kBars100Sd;
        // Indices into the bar order, white first. The marks are drawn in 100 % colours, so the
        // bar tables already hold their YCbCr values.
        const BarLevel &green = bars[3], &magenta = bars[4], &red = bars[5], &blue = bars[6];
        // One step of slack on each component, as in the RgbToYCbCr10 test against the same
        // tables.
        auto near = [](const Yuv422& pic, uint32_t n, uint32_t j, const BarLevel& c) {
            return std::abs(pic.Y(n, j) - c.y) <= 1 && std::abs(pic.Cb(n, j) - c.cb) <= 1 &&
                   std::abs(pic.Cr(n, j) - c.cr) <= 1;
        };

        // Pattern 10: a one-pixel white outline on black.
        const Yuv422 outline = DecodeV210(Draw(10, r.w, r.h, kV210), r.w, r.h);
        for (uint32_t n : {0u, r.h - 1}) {
            EXPECT_EQ(outline.Y(n, r.w / 2), 940) << "line " << n;
        }
        // The second and last-but-one lines show that the outline is a single line thick. Likewise
        // pixels 1 and w - 2 must be black right beside the white ends.
        for (uint32_t n : {1u, r.h / 2, r.h - 2}) {
            EXPECT_EQ(outline.Y(n, 0), 940);
            EXPECT_EQ(outline.Y(n, 1), 64);
            EXPECT_EQ(outline.Y(n, r.w / 2), 64);
            EXPECT_EQ(outline.Y(n, r.w - 2), 64);
            EXPECT_EQ(outline.Y(n, r.w - 1), 940);
            EXPECT_EQ(outline.Cb(n, r.w - 1), 512);
        }

        // Pattern 15: red top and bottom, blue middle line, marks elsewhere.
        const Yuv422 border = DecodeV210(Draw(15, r.w, r.h, kV210), r.w, r.h);
        for (uint32_t j : {0u, r.w / 2, r.w - 1}) {
            EXPECT_TRUE(near(border, 0, j, red)) << "pixel " << j;
            EXPECT_TRUE(near(border, r.h - 1, j, red)) << "pixel " << j;
            EXPECT_TRUE(near(border, r.h / 2, j, blue)) << "pixel " << j;
        }
        // The lines next to the top, middle and bottom ones must carry the marks and not red or
        // blue, which proves that each coloured line is one line high.
        for (uint32_t n : {1u, r.h / 2 - 1, r.h / 2 + 1, r.h - 2}) {
            SCOPED_TRACE(::testing::Message() << "line " << n);
            EXPECT_TRUE(near(border, n, 0, magenta));
            // Only luma is checked beside a mark, because pixel 1 shares its chroma sample with
            // the magenta pixel 0. The same holds for the pixel after the magenta mark at the
            // centre.
            EXPECT_EQ(border.Y(n, 1), 64);
            EXPECT_TRUE(near(border, n, r.w / 2 - 2, green));
            EXPECT_TRUE(near(border, n, r.w / 2 - 1, green));
            EXPECT_TRUE(near(border, n, r.w / 2, magenta));
            EXPECT_EQ(border.Y(n, r.w / 2 + 1), 64);
            EXPECT_TRUE(near(border, n, r.w - 2, green));
            EXPECT_TRUE(near(border, n, r.w - 1, green));
            EXPECT_EQ(border.Y(n, r.w / 4), 64);
        }
    }
}

// Odd sizes: the quadrants cover 2 x (height / 2) lines and 2 x (width / 2)
// pixels; the rest keeps what the vector held or stays black.
TEST(TestPatternSynthetic, QuadrantsOnOddSizes) {
    const uint32_t w = 9, h = 7;
    const uint64_t lineBytes = GetPatternRowBytes(kBGRA, w);
    QOVTestPatternGen gen;
    // The filler is neither black nor a quadrant colour, so bytes that were not drawn can be told
    // from drawn ones.
    std::vector<uint8_t> frame(size_t(lineBytes) * h, 0xab);
    ASSERT_TRUE(gen.DrawPattern(14, w, h, kBGRA, frame));
    EXPECT_EQ(std::count(frame.end() - long(lineBytes), frame.end(), 0xab), long(lineBytes));
    for (uint32_t n = 0; n + 1 < h; ++n) {
        const Rgb last = ReadRgb8(kBGRA, frame, w, n, w - 1);
        // Nine pixels make two halves of four, so pixel 8 of each drawn line belongs to no
        // quadrant and is black.
        EXPECT_EQ(last.r + last.g + last.b, 0) << "line " << n;
        const Rgb first = ReadRgb8(kBGRA, frame, w, n, 0);
        EXPECT_NEAR(first.r, n < h / 2 ? 235 : 140, 2) << "line " << n;
    }
}

// ---------------------------------------------------------------------------
// Pictures for a person to look at, made by FFmpeg from the "v210" frames.

TEST(TestPatternPictures, WritesPngThroughFfmpeg) {
    const struct {
        uint32_t pattern;
        const char* name;
    } pictures[] = {{0, "bars100"}, {1, "bars75"}, {2, "ramp"}, {13, "zoneplate"}};
    const uint32_t w = 1920, h = 1080;
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.name);
        AvPtr<AVFrame> yuv = DecodeWith(AV_CODEC_ID_V210, Draw(p.pattern, w, h, kV210), w, h);
        ASSERT_TRUE(yuv);
        // The matrix is BT.709 because the pictures have 1080 lines.
        const Rgb24 rgb = FrameToRgb24(*yuv, true);

        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
        ASSERT_TRUE(codec);
        AvPtr<AVCodecContext> ctx(avcodec_alloc_context3(codec));
        ctx->width = int(w);
        ctx->height = int(h);
        ctx->pix_fmt = AV_PIX_FMT_RGB24;
        ctx->time_base = {1, 25};
        ASSERT_GE(avcodec_open2(ctx.get(), codec, nullptr), 0);
        AvPtr<AVFrame> f(av_frame_alloc());
        f->format = AV_PIX_FMT_RGB24;
        f->width = int(w);
        f->height = int(h);
        ASSERT_GE(av_frame_get_buffer(f.get(), 0), 0);
        for (uint32_t n = 0; n < h; ++n) {
            // Copied line by line, since FFmpeg may pad its lines beyond the 5760 bytes of the
            // packed RGB picture.
            std::memcpy(f->data[0] + size_t(n) * f->linesize[0], rgb.At(n, 0), 3 * size_t(w));
        }
        AvPtr<AVPacket> pkt(av_packet_alloc());
        ASSERT_GE(avcodec_send_frame(ctx.get(), f.get()), 0);
        ASSERT_GE(avcodec_receive_packet(ctx.get(), pkt.get()), 0);

        const std::string path = std::string(MERROW_TEST_OUTPUT_DIR) + "/testpattern_" + p.name + "_1920x1080.png";
        FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(out) << path;
        const size_t written = std::fwrite(pkt->data, 1, size_t(pkt->size), out);
        // The file is closed before the byte count is checked, so a short write does not leave it
        // open. Closing also flushes, and a full disk may show up only then.
        ASSERT_EQ(std::fclose(out), 0);
        ASSERT_EQ(written, size_t(pkt->size));

        // Read back by FFmpeg's demuxer, as ffprobe would.
        AVFormatContext* raw = nullptr;
        ASSERT_EQ(avformat_open_input(&raw, path.c_str(), nullptr, nullptr), 0) << path;
        // Ownership passes to the deleter only after a successful open; on failure
        // avformat_open_input frees the context itself and there is nothing to close.
        AvPtr<AVFormatContext> fmt(raw);
        ASSERT_GE(avformat_find_stream_info(fmt.get(), nullptr), 0);
        ASSERT_EQ(fmt->nb_streams, 1u);
        EXPECT_EQ(fmt->streams[0]->codecpar->codec_id, AV_CODEC_ID_PNG);
        EXPECT_EQ(fmt->streams[0]->codecpar->width, int(w));
        EXPECT_EQ(fmt->streams[0]->codecpar->height, int(h));
    }
}

}  // namespace
