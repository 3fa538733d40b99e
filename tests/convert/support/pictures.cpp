/*
 * Builds test pictures, runs them through the converter and produces the reference results from
 * libswscale and libavcodec. A typical path makes a picture with MakePicture, paints it with
 * PaintPairs, converts it with both Convert and SwscalePacked, and measures the two with
 * LargestDifference. For 10-bit data, EncodeV210, DecodeV210 and DecodeR10k translate between
 * packed bytes and separate 16-bit planes. SetSampleFrameProperties and
 * ExpectSampleFrameProperties are a pair that has to be changed together. The functions keep no
 * state between calls.
 */
#include "tests/convert/support/pictures.h"

#include <gtest/gtest.h>

#include "convert/imageconv.h"
#include "streams/records/datavideoimage.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <cstdlib>
#include <cstring>

Picture MakePicture(uint32_t fourcc, int width, int height, uint8_t fill) {
    Picture p;
    p.fourcc = fourcc;
    p.width = width;
    p.height = height;
    p.rowBytes = StreamsFourcc(fourcc).GetRowBytes(width);
    // The buffer is exactly rowBytes * height, including whatever padding the format table puts
    // into a row.
    p.bytes.assign(size_t(p.rowBytes * height), fill);
    return p;
}

Picture MakePicture(const char (&fourcc)[5], int width, int height, uint8_t fill) {
    return MakePicture(StreamsFourccCode(fourcc), width, height, fill);
}

Picture Convert(StreamsImageConv& conv, const Picture& source, const char (&fourcc)[5], int* result) {
    // The 0xEE fill makes bytes that the converter leaves unwritten stand out, where zeros could
    // pass for black or cleared padding.
    Picture target = MakePicture(fourcc, source.width, source.height, 0xEE);
    const int rc =
        conv.ConvertBuffers(target.bytes.data(), target.rowBytes, StreamsFourcc(target.fourcc), source.bytes.data(),
                            source.rowBytes, StreamsFourcc(source.fourcc), source.width, source.height);
    // The picture is returned even when the conversion failed, so a test that passes no result
    // pointer cannot tell the two apart by the return value.
    if (result) *result = rc;
    return target;
}

void PaintPairs(Picture& picture, const std::vector<Colour>& colours) {
    const StreamsFourcc f(picture.fourcc);
    const bool bgra = f.GetBaseFourcc() == StreamsFourccCode("BGRA");
    const bool yuy2 = f.GetBaseFourcc() == StreamsFourccCode("YUY2");
    // The counter runs on across rows, so with three colours and a width of 4 the first row gets
    // colours 0 and 1 and the second 2 and 0. The list must not be empty, as its size is the
    // divisor.
    size_t n = 0;
    for (int y = 0; y < picture.height; ++y) {
        uint8_t* row = picture.Row(y);
        // Whole pairs are painted; at an odd width the last pixel keeps its fill. A width of 5
        // paints pixels 0 to 3.
        for (int x = 0; x + 1 < picture.width; x += 2) {
            const Colour& c = colours[n++ % colours.size()];
            if (bgra) {
                // Both pixels get the same colour, so chroma shared by the pair equals the chroma
                // of each pixel however a converter samples it. Alpha is opaque.
                const uint8_t px[8] = {c.c0, c.c1, c.c2, 255, c.c0, c.c1, c.c2, 255};
                std::memcpy(row + 4 * x, px, 8);
            } else if (yuy2) {
                const uint8_t pair[4] = {c.c1, c.c0, c.c1, c.c2};
                std::memcpy(row + 2 * x, pair, 4);
            } else {
                // Any base format other than BGRA and YUY2 is written in the "2vuy" order Cb, Y,
                // Cr, Y.
                const uint8_t pair[4] = {c.c0, c.c1, c.c2, c.c1};
                std::memcpy(row + 2 * x, pair, 4);
            }
        }
    }
}

std::vector<Colour> RandomColours(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    // The distribution is over int because the standard does not allow it over 8-bit types; both
    // ends, 0 and 255, can occur.
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<Colour> colours(count);
    // Braces evaluate from left to right, so the three draws go to c0, c1 and c2 in that order and
    // a seed gives the same list again.
    for (Colour& c : colours) c = {uint8_t(byte(random)), uint8_t(byte(random)), uint8_t(byte(random))};
    return colours;
}

std::vector<Colour> KeyRgbColours() {
    // Stored as B, G, R.
    std::vector<Colour> colours;
    // 191 is 75 % of 255 (191.25) rounded down. Two levels of seven colours and one black make
    // fifteen entries.
    for (int level : {191, 255}) {
        const uint8_t v = uint8_t(level);
        colours.push_back({v, v, v});  // white
        colours.push_back({0, v, v});  // yellow
        colours.push_back({v, v, 0});  // cyan
        colours.push_back({0, v, 0});  // green
        colours.push_back({v, 0, v});  // magenta
        colours.push_back({0, 0, v});  // red
        colours.push_back({v, 0, 0});  // blue
    }
    // Black is the same at both levels, so it is added once, outside the loop.
    colours.push_back({0, 0, 0});
    return colours;
}

bool Swscale(AVPixelFormat from, const uint8_t* const source[4], const int sourceStride[4], AVPixelFormat to,
             uint8_t* const target[4], const int targetStride[4], int width, int height, bool fullRangeTarget) {
    // These flags trade speed for repeatable results; without them swscale may take approximate
    // paths that differ between processors.
    const int flags = SWS_POINT | SWS_ACCURATE_RND | SWS_BITEXACT | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;
    SwsContext* c = sws_getContext(width, height, from, width, height, to, flags, nullptr, nullptr, nullptr);
    if (!c) return false;
    // The choice follows the height alone: 576 lines still use BT.601, 720 use BT.709.
    const int* matrix = sws_getCoefficients(height > 576 ? SWS_CS_ITU709 : SWS_CS_ITU601);
    // The source is declared studio range and the target range follows the argument. Brightness 0
    // with contrast and saturation of 1 << 16, which is 1.0 in 16.16 fixed point, leaves the
    // levels unadjusted.
    sws_setColorspaceDetails(c, matrix, 0, matrix, fullRangeTarget ? 1 : 0, 0, 1 << 16, 1 << 16);
    const int rows = sws_scale(c, source, sourceStride, 0, height, target, targetStride);
    sws_freeContext(c);
    // Fewer rows than asked for, or a negative error code, counts as failure.
    return rows == height;
}

bool SwscalePacked(AVPixelFormat from, const Picture& source, AVPixelFormat to, Picture& target, bool fullRangeTarget) {
    // Swscale takes four planes, so the three that a packed picture lacks are null with stride 0.
    const uint8_t* in[4] = {source.bytes.data(), nullptr, nullptr, nullptr};
    const int inStride[4] = {int(source.rowBytes), 0, 0, 0};
    uint8_t* out[4] = {target.bytes.data(), nullptr, nullptr, nullptr};
    const int outStride[4] = {int(target.rowBytes), 0, 0, 0};
    // The size comes from the source, so the target must already be allocated for the same width
    // and height.
    return Swscale(from, in, inStride, to, out, outStride, source.width, source.height, fullRangeTarget);
}

Planar10 Planar10::Sized(int width, int height) {
    Planar10 planes;
    planes.width = width;
    planes.height = height;
    planes.y.resize(size_t(width) * height);
    // An odd width rounds up, so 5 luma samples have 3 of each chroma. The other functions here
    // index the planes with the same formula.
    planes.cb.resize(size_t((width + 1) / 2) * height);
    planes.cr.resize(size_t((width + 1) / 2) * height);
    return planes;
}

void SetSampleFrameProperties(StreamsDataVideoImage& source) {
    using Image = StreamsDataVideoImage;
    // Each value set here has its counterpart in ExpectSampleFrameProperties, such as 1234 for the
    // frame number and 4321 for the time code.
    source.SetType64(Image::BottomUp, 1);
    source.SetType64(Image::FieldOrder, 2);
    source.SetType64(Image::Frame, 1234);
    source.SetType64(Image::Timecode, 4321);
    source.SetTypeTimeBase(Image::FrameRate, QOVTimeBase(25, 1));
    source.SetTypeRect(Image::PixelAspect, StreamsRect(0, 0, 16, 15));
    source.SetType64(Image::CaptureTime, 987654321);
    source.SetType64(Image::DropFrame, 1);
}

void ExpectSampleFrameProperties(StreamsDataVideoImage& target, int width, int height, uint32_t fourcc,
                                 int64_t rowBytes) {
    using Image = StreamsDataVideoImage;
    const struct {
        int index;
        int64_t value;
    } expected[] = {{1, width},       {2, height}, {4, fourcc},       {5, rowBytes},  {6, 1234},
                    {7, 1},           {10, height * rowBytes},       {11, 2},        {12, 4321},
                    {18, 987654321},  {20, 1}};
    for (const auto& e : expected) EXPECT_EQ(e.value, target.GetType64(e.index)) << e.index;
    EXPECT_TRUE(target.GetTypeTimeBase(Image::FrameRate) == QOVTimeBase(25, 1));
    EXPECT_EQ(15, target.GetTypeRect(Image::PixelAspect).GetHeight());
}

bool EncodeV210(const Planar10& planes, std::vector<uint8_t>* bytes, int64_t* stride) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_V210);
    if (!codec) return false;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = planes.width;
    ctx->height = planes.height;
    ctx->pix_fmt = AV_PIX_FMT_YUV422P10LE;
    // Video encoders refuse to open without a time base; the rate has no effect on the packed
    // samples.
    ctx->time_base = {1, 25};
    // From here on failures are gathered in ok instead of returning, so that the packet, frame and
    // context are freed on every path.
    bool ok = avcodec_open2(ctx, codec, nullptr) == 0;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    if (ok) {
        frame->width = planes.width;
        frame->height = planes.height;
        frame->format = AV_PIX_FMT_YUV422P10LE;
        // Size and format have to be set first, as the buffer is allocated from them.
        ok = av_frame_get_buffer(frame, 0) == 0;
    }
    if (ok) {
        const int cw = (planes.width + 1) / 2;
        for (int y = 0; y < planes.height; ++y) {
            // Rows are copied one at a time because linesize may be larger than the row. Samples
            // are 16 bits wide, hence the factor of 2.
            std::memcpy(frame->data[0] + y * frame->linesize[0], &planes.y[size_t(y) * planes.width], 2 * planes.width);
            std::memcpy(frame->data[1] + y * frame->linesize[1], &planes.cb[size_t(y) * cw], 2 * cw);
            std::memcpy(frame->data[2] + y * frame->linesize[2], &planes.cr[size_t(y) * cw], 2 * cw);
        }
        ok = avcodec_send_frame(ctx, frame) == 0 && avcodec_receive_packet(ctx, packet) == 0;
    }
    if (ok) {
        // The packet holds rows of equal length, so dividing by the height gives the stride: 1920
        // pixels make 5120 bytes. On failure neither output is touched.
        bytes->assign(packet->data, packet->data + packet->size);
        *stride = packet->size / planes.height;
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return ok;
}

namespace {

// Decodes one picture of a raw-video codec; take reads the frame, which
// must come out in format.
template <class Take>
bool DecodePicture(AVCodecID id, const uint8_t* bytes, int64_t size, int width, int height, AVPixelFormat format,
                   Take take) {
    const AVCodec* codec = avcodec_find_decoder(id);
    if (!codec) return false;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = width;
    ctx->height = height;
    bool ok = avcodec_open2(ctx, codec, nullptr) == 0;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // libavcodec may read beyond the end of its input and requires zeroed padding there, so the
    // bytes are copied into a longer buffer.
    std::vector<uint8_t> padded(size_t(size) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::memcpy(padded.data(), bytes, size_t(size));
    packet->data = padded.data();
    packet->size = int(size);
    // The format check keeps take from reading planes with the wrong sample size or order.
    ok = ok && avcodec_send_packet(ctx, packet) == 0 && avcodec_receive_frame(ctx, frame) == 0 &&
         frame->format == format;
    // The frame is freed below, so take has to copy what it needs.
    if (ok) take(frame);
    // The data belongs to the vector, so the packet lets go of it before being freed.
    packet->data = nullptr;
    packet->size = 0;
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return ok;
}

}  // namespace

bool DecodeV210(const uint8_t* bytes, int64_t size, int width, int height, Planar10* planes) {
    // The planes are resized here, after a successful decode, so on failure the caller's planes
    // stay as they were.
    auto take = [&](const AVFrame* frame) {
        const int cw = (width + 1) / 2;
        planes->width = width;
        planes->height = height;
        planes->y.resize(size_t(width) * height);
        planes->cb.resize(size_t(cw) * height);
        planes->cr.resize(size_t(cw) * height);
        for (int y = 0; y < height; ++y) {
            std::memcpy(&planes->y[size_t(y) * width], frame->data[0] + y * frame->linesize[0], 2 * width);
            std::memcpy(&planes->cb[size_t(y) * cw], frame->data[1] + y * frame->linesize[1], 2 * cw);
            std::memcpy(&planes->cr[size_t(y) * cw], frame->data[2] + y * frame->linesize[2], 2 * cw);
        }
    };
    // No stride is passed, so the rows must have the layout the decoder expects, as those from
    // EncodeV210 do.
    return DecodePicture(AV_CODEC_ID_V210, bytes, size, width, height, AV_PIX_FMT_YUV422P10LE, take);
}

bool DecodeR10k(const uint8_t* bytes, int width, std::vector<uint16_t> gbr[3]) {
    return DecodePicture(AV_CODEC_ID_R10K, bytes, int64_t(4) * width, width, 1, AV_PIX_FMT_GBRP10,
                         [&](const AVFrame* frame) {
                             for (int k = 0; k < 3; ++k) {
                                 gbr[k].resize(size_t(width));
                                 // GBRP10 keeps green in plane 0, blue in 1 and red in 2. A single
                                 // row is decoded, so linesize plays no part.
                                 std::memcpy(gbr[k].data(), frame->data[k], size_t(2 * width));
                             }
                         });
}

Difference LargestDifference(const uint8_t* a, const uint8_t* b, size_t count) {
    Difference d;
    for (size_t i = 0; i < count; ++i) {
        const int diff = std::abs(int(a[i]) - int(b[i]));
        // The strict comparison keeps the first position among equal differences. Identical runs
        // give 0 at position 0, so the position means something when largest is not 0.
        if (diff > d.largest) {
            d.largest = diff;
            d.at = i;
        }
    }
    return d;
}
