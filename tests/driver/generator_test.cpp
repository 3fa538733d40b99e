// The input signal as captured through a ring: pictures in every exact
// frame-buffer format decoded by FFmpeg, VANC lines with an ancillary
// packet, four-quadrant frames.
#include "tests/driver/support/rawcard.h"
#include "tests/driver/support/signal.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <memory>
#include <string>

namespace {

// Ring channel given to InitRing, RingCommand, Transfer and RingState, so every call on one ring
// has to use this same number.
constexpr uint32_t kCapture = 2;

// FFmpeg's decode of one raw frame, converted to 8-bit RGB.
struct Rgb {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // R, G, B
    // There is no bounds check, so callers must keep x and y inside the picture. The index is
    // built in size_t, and with width 1920 pixel (8, 8) starts at byte (8 * 1920 + 8) * 3 = 46104.
    const uint8_t* At(int x, int y) const { return pixels.data() + (size_t(y) * width + x) * 3; }
};

// Decodes one packet and returns false if the decoder is missing, fails to open, yields no frame,
// or the conversion fails. `out` is sized only once a frame was decoded, so it must not be read
// after a false return.
bool DecodeToRgb(AVCodecID codecId, AVPixelFormat rawFormat, const uint8_t* data, size_t size, int width, int height,
                 Rgb* out) {
    const AVCodec* codec = avcodec_find_decoder(codecId);
    if (!codec) return false;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = width;
    ctx->height = height;
    // Raw video carries no description of itself, so the decoder has to be told the pixel layout.
    // The v210 and R10k decoders choose their own, which is why those callers pass
    // AV_PIX_FMT_NONE.
    if (codecId == AV_CODEC_ID_RAWVIDEO) ctx->pix_fmt = rawFormat;
    bool ok = avcodec_open2(ctx, codec, nullptr) == 0;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // FFmpeg decoders may read past the end of a packet, so the bytes are copied into a buffer
    // with zeroed padding. The packet's size leaves the padding out, and the vector keeps
    // ownership of the bytes.
    std::vector<uint8_t> padded(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::memcpy(padded.data(), data, size);
    packet->data = padded.data();
    packet->size = int(size);
    // The chain stops at the first failure, yet control still reaches the three frees below, so
    // nothing leaks on an error.
    ok = ok && avcodec_send_packet(ctx, packet) == 0 && avcodec_receive_frame(ctx, frame) == 0;
    if (ok) {
        // Source and target have the same size, so this converts the pixel format only and point
        // sampling moves no edges.
        SwsContext* sws = sws_getContext(width, height, AVPixelFormat(frame->format), width, height,
                                         AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
        // High-definition YCbCr is BT.709, studio range.
        if (sws) {
            const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
            // The source range is 0 (studio) and the target range 1 (full), so luma 16 becomes RGB
            // 0 and 235 becomes 255; the limits in the tests rely on this. 1 << 16 is a contrast
            // and saturation of 1.0 in 16.16 fixed point.
            sws_setColorspaceDetails(sws, bt709, 0, bt709, 1, 0, 1 << 16, 1 << 16);
        }
        out->width = width;
        out->height = height;
        out->pixels.assign(size_t(width) * height * 3, 0);
        uint8_t* planes[1] = {out->pixels.data()};
        int strides[1] = {width * 3};
        // sws_scale returns the number of lines written, so anything short of the full height
        // counts as a failure.
        ok = sws && sws_scale(sws, frame->data, frame->linesize, 0, height, planes, strides) == height;
        sws_freeContext(sws);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    return ok;
}

// The fixture adds no card, because one test needs a preset configuration. Each test must set
// `card` and open `raw` before it calls CaptureOne, which uses both.
class Generator : public SimTest {
protected:
    void SetUp() override { SimTest::SetUp(); }

    // Captures the first frame of input 1 in a format and frame-buffer
    // format; the buffer holds `bytes`.
    std::vector<uint8_t> CaptureOne(uint32_t format, uint32_t fb, uint32_t bytes, SimInputConfig input,
                                    uint32_t geometryOverride = 0xFFFFFFFFu) {
        // The helper returns a value, so it can only use EXPECT checks: ASSERT needs a void
        // function. After a failed step it still returns a buffer, and the caller's own checks run
        // on it.
        EXPECT_TRUE(sim().SetInput(card, 1, input));
        SetUpChannel(raw, format, 1, fb, true);
        // The default of all ones means that the geometry stays as SetUpChannel left it. Otherwise
        // bits 3 to 6 of register 0 are replaced before InitRing, so the ring is set up with the
        // VANC raster already in place.
        if (geometryOverride != 0xFFFFFFFFu) {
            EXPECT_TRUE(raw.WriteReg(0, geometryOverride, 0x78, 3));
        }
        EXPECT_EQ(raw.InitRing(kCapture, 0, 2, false, false), kDriverSuccess);
        EXPECT_EQ(raw.RingCommand(1, kCapture), kDriverSuccess);
        EXPECT_TRUE(sim().Advance(4));  // two frame boundaries (interlaced: one frame is two fields)
        EXPECT_TRUE(sim().Advance(2));
        // Zero filled, so bytes that the transfer leaves untouched read as 0 and fail a check such
        // as the one for 0x80 in the last test. Callers compare the frame code with
        // input.firstFrame, so the transfer must deliver the oldest captured frame, not the
        // newest.
        std::vector<uint8_t> video(bytes, 0);
        TestTransfer t;
        t.channel = kCapture;
        t.video = video.data();
        t.videoBytes = bytes;
        t.frameBuffer = fb;
        std::vector<uint8_t> status;
        EXPECT_EQ(raw.Transfer(t, &status), kDriverSuccess);
        EXPECT_EQ(raw.RingCommand(9, kCapture), kDriverSuccess);
        return video;
    }

    SimCardId card = 0;
    RawCard raw;
};

TEST_F(Generator, ExactFormatsDecodeWithFfmpeg) {
    card = sim().AddCard(SimCardConfig());
    ASSERT_TRUE(raw.Open(256, 0));
    struct Case {
        const char* name;
        uint32_t fb;
        AVCodecID codec;
        AVPixelFormat raw;
        uint32_t pitch;
    };
    // Pitch is 1920 times the bytes per pixel, for example 1920 * 6 = 11520 for 48-bit RGB. v210
    // packs 48 pixels into 128 bytes, which gives 1920 / 48 * 128 = 5120.
    const Case cases[] = {
        {"v210", 0, AV_CODEC_ID_V210, AV_PIX_FMT_NONE, 5120},
        {"2vuy", 1, AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_UYVY422, 3840},
        {"BGRA", 2, AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_BGRA, 7680},
        {"ARGB", 3, AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_ARGB, 7680},
        {"YUY2", 5, AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_YUYV422, 3840},
        {"RGBA", 6, AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_RGBA, 7680},
        {"R10k", 7, AV_CODEC_ID_R10K, AV_PIX_FMT_NONE, 7680},
        {"RGB24", 12, AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_RGB24, 5760},
        {"BGR24", 13, AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_BGR24, 5760},
        {"48-bit RGB", 16, AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_RGB48BE, 11520},
    };
    // Every bit of the code changes somewhere in this number.
    constexpr uint32_t kNumber = 0xA5C3F00Fu;
    SimInputConfig input = Input(2);
    input.firstFrame = kNumber;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> video = CaptureOne(2, c.fb, c.pitch * 1080, input);
        // The number is above the largest signed 32-bit value, so the comparison is made in
        // int64_t.
        EXPECT_EQ(ReadFrameCode(video.data(), c.fb, 1920, c.pitch), int64_t(kNumber));
        Rgb rgb;
        ASSERT_TRUE(DecodeToRgb(c.codec, c.raw, video.data(), video.size(), 1920, 1080, &rgb));

        // Line 8: the frame number, white for 1 and black for 0.
        for (int k = 0; k < 32; ++k) {
            // Each bit fills a cell 16 pixels wide and is sampled at its centre, from x = 8 for k
            // = 0 to x = 504 for k = 31.
            const uint8_t* p = rgb.At(16 * k + 8, 8);
            // The highest bit comes first: the leading hex digit A is 1010, so the first four
            // cells are white, black, white, black.
            const bool one = (kNumber >> (31 - k)) & 1;
            for (int i = 0; i < 3; ++i) {
                if (one) {
                    EXPECT_GE(p[i], 230) << "bit " << k;
                } else {
                    EXPECT_LE(p[i], 25) << "bit " << k;
                }
            }
        }
        // Seven 75% bars: white, yellow, cyan, green, magenta, red, blue.
        static const int kBars[7][3] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0},
                                        {1, 0, 1}, {1, 0, 0}, {0, 0, 1}};
        for (int b = 0; b < 7; ++b) {
            // The middle of each bar: 1920 / 14 = 137 is half a bar, so bar 0 is read at x = 137
            // and bar 6 at 1645 + 137 = 1782.
            const uint8_t* p = rgb.At(1920 * b / 7 + 1920 / 14, 100);
            // 75% of 255 is 191, and the tolerance of 3 absorbs rounding in the YCbCr formats.
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], kBars[b][i] * 191, 3) << "bar " << b << " component " << i;
        }
        // The moving block: 64 black pixels at 8 x frame number mod width.
        const int x = int(uint64_t(kNumber) * 8 % 1920);
        // x can be as large as 1912, where x + 32 would leave the line; the clamp then reads the
        // last pixel, still inside the block.
        const uint8_t* inside = rgb.At(std::min(x + 32, 1919), 540);
        EXPECT_LE(inside[0] + inside[1] + inside[2], 60);
        const uint8_t* above = rgb.At(std::min(x + 32, 1919), 400);
        EXPECT_GT(above[0] + above[1] + above[2], 60) << "the block is 64 lines high";
    }
}

TEST_F(Generator, FrameNumberMovesTheBlock) {
    card = sim().AddCard(SimCardConfig());
    ASSERT_TRUE(raw.Open(256, 0));
    ASSERT_TRUE(sim().SetInput(card, 1, Input(2)));
    SetUpChannel(raw, 2, 1, 1, true);
    ASSERT_EQ(raw.InitRing(kCapture, 0, 6, false, false), kDriverSuccess);
    ASSERT_EQ(raw.RingCommand(1, kCapture), kDriverSuccess);
    // An interlaced frame takes two interrupts. These three give the capture a head start, and
    // each pass below adds one more frame, so there is a new one for every transfer.
    ASSERT_TRUE(sim().Advance(3));
    std::vector<uint8_t> video(3840 * 1080);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(sim().Advance(2));
        TestTransfer t;
        t.channel = kCapture;
        t.video = video.data();
        t.videoBytes = uint32_t(video.size());
        std::vector<uint8_t> status;
        ASSERT_EQ(raw.Transfer(t, &status), kDriverSuccess);
        const int64_t f = ReadFrameCode(video.data(), 1, 1920, 3840);
        // This has to stop the test on a mismatch, since f becomes a pixel position below.
        ASSERT_EQ(f, i);
        // Luma along line 540: the block's left edge sits at 8 f.
        const uint8_t* line = video.data() + 540 * 3840;
        // LumaAt reports on the 10-bit scale, where black is 64. For f = 2 the block covers pixels
        // 16 to 79, and pixel 80 is back in the white bar.
        EXPECT_LE(LumaAt(line, 1, uint32_t(8 * f)), 80u) << f;
        EXPECT_LE(LumaAt(line, 1, uint32_t(8 * f + 63)), 80u) << f;
        EXPECT_GT(LumaAt(line, 1, uint32_t(8 * f + 64)), 200u) << f;
    }
}

// The 10-bit words of a VANC line's luma, or its 8-bit samples as words.
std::vector<uint16_t> LumaWords(const uint8_t* line, uint32_t fb, uint32_t count) {
    std::vector<uint16_t> words;
    for (uint32_t i = 0; i < count; ++i) {
        // In 2vuy the luma samples are the odd bytes. They are read directly because LumaAt would
        // return them scaled to 10 bits, and the packet check needs the plain 8-bit values.
        words.push_back(uint16_t(fb == 0 ? LumaAt(line, 0, i) : line[2 * i + 1]));
    }
    return words;
}

TEST_F(Generator, VancLinesCarryTheAncillaryPacket) {
    card = sim().AddCard(SimCardConfig());
    ASSERT_TRUE(raw.Open(256, 0));
    struct Case {
        const char* what;
        uint32_t format;
        uint32_t vancGeometry;
        uint32_t vancLines;
        uint32_t lines;
        uint32_t width;
        uint32_t fb;
        uint32_t packetLine;
    };
    const Case cases[] = {
        {"1080 +32, v210", 2, 8, 32, 1080, 1920, 0, 0},
        {"1080 +34, 2vuy, line 5", 2, 4, 34, 1080, 1920, 1, 5},
        {"720p +20, v210", 4, 9, 20, 720, 1280, 0, 0},
        {"525 +22, 2vuy", 32, 6, 22, 486, 720, 1, 0},
        {"525 +28, v210", 32, 14, 28, 486, 720, 0, 2},
        {"625 +36, 2vuy", 33, 15, 36, 576, 720, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimInputConfig input = Input(c.format);
        input.firstFrame = 77;
        input.anc.enabled = true;
        input.anc.line = c.packetLine;
        const uint32_t pitch = TestPitch(c.fb, c.width);
        const std::vector<uint8_t> video =
            CaptureOne(c.format, c.fb, pitch * (c.lines + c.vancLines), input, c.vancGeometry);
        // The picture starts below the VANC lines.
        EXPECT_EQ(ReadFrameCode(video.data(), c.fb, c.width, pitch, c.vancLines), 77);
        // The packet: ADF, DID, SDID, data count, user words, checksum.
        const uint8_t* line = video.data() + uint64_t(c.packetLine) * pitch;
        // Six header words, 12 user words and one checksum make 19, so the checksum is w[18].
        const std::vector<uint16_t> w = LumaWords(line, c.fb, 7 + 12);
        const bool tenBit = c.fb == 0;
        const uint16_t ones = tenBit ? 0x3FF : 0xFF;
        EXPECT_EQ(w[0], 0);
        EXPECT_EQ(w[1], ones);
        EXPECT_EQ(w[2], ones);
        // The mask removes the parity bits b8 and b9 of the 10-bit words and changes nothing in
        // 8-bit ones.
        EXPECT_EQ(w[3] & 0xFF, 0x61) << "DID";
        EXPECT_EQ(w[4] & 0xFF, 0x01) << "SDID";
        EXPECT_EQ(w[5] & 0xFF, 12) << "data count";
        EXPECT_EQ(std::string(w.begin() + 6, w.begin() + 18), "TEST CAPTION");
        uint32_t sum = 0;
        // The sum runs from the DID to the last user word, leaving out the three ADF words and the
        // checksum itself. As an example of the parity, 0x61 has three bits set, so b8 is 1, b9 is
        // 0 and the word is 0x161.
        for (int i = 3; i < 18; ++i) {
            if (tenBit) {
                // b8 is even parity over b0-b7, b9 its inverse.
                int parity = 0;
                for (int b = 0; b < 8; ++b) parity ^= (w[i] >> b) & 1;
                EXPECT_EQ((w[i] >> 8) & 1, parity) << "word " << i;
                EXPECT_EQ((w[i] >> 9) & 1, parity ^ 1) << "word " << i;
            }
            sum += w[i] & 0x1FF;
        }
        if (tenBit) {
            // The checksum keeps nine bits of the sum, so here b8 belongs to the sum and is not
            // parity; b9 is still its inverse.
            EXPECT_EQ(w[18] & 0x1FF, sum & 0x1FF) << "checksum";
            EXPECT_EQ((w[18] >> 9) & 1, ((w[18] >> 8) & 1) ^ 1);
        } else {
            EXPECT_EQ(w[18], sum & 0xFF) << "checksum";
        }
        // Every other VANC line is black.
        for (uint32_t v = 0; v < c.vancLines; ++v) {
            if (v == c.packetLine) continue;
            const uint8_t* l = video.data() + uint64_t(v) * pitch;
            // Black is 64 for both formats, because LumaAt brings the 8-bit value 16 of 2vuy to
            // the 10-bit scale.
            EXPECT_EQ(LumaAt(l, c.fb, 0), 64u) << v;
            EXPECT_EQ(LumaAt(l, c.fb, c.width / 2), 64u) << v;
        }
        EXPECT_GT(LumaAt(video.data() + uint64_t(c.vancLines) * pitch, c.fb, 8), 300u) << "bars below";
    }
    // FFmpeg reads the 1080 VANC frame as a taller picture.
    SimInputConfig input = Input(2);
    input.anc.enabled = true;
    const std::vector<uint8_t> video = CaptureOne(2, 0, 5120 * 1112, input, 8);
    Rgb rgb;
    ASSERT_TRUE(DecodeToRgb(AV_CODEC_ID_V210, AV_PIX_FMT_NONE, video.data(), video.size(), 1920, 1112, &rgb));
    EXPECT_LE(rgb.At(960, 31)[1], 25) << "a black VANC line";
    EXPECT_GE(rgb.At(8, 32 + 100)[1], 150) << "the white bar";
}

TEST_F(Generator, FourQuadrantFramesKeepTheModelsFrameNumbers) {
    SimCardConfig crest;
    ASSERT_TRUE(SimCardConfig::Preset("crest", &crest));
    ASSERT_TRUE(crest.strict);
    card = sim().AddCard(crest);
    ASSERT_TRUE(raw.Open(256, 0));
    struct Case {
        uint32_t format;
        uint32_t fb;
        uint32_t width;
        uint32_t pitch;  // a line of the whole picture
        uint32_t frames;  // the model's frame count
    };
    // Both 3840-wide rows expect 111 frames although a 2vuy frame is only 7680 * 2160 = 16588800
    // bytes, so the count does not follow from the frame size alone.
    const Case cases[] = {
        {82, 0, 3840, 10240, 111},  // 3840 x 2160 v210: 22118400 bytes a frame
        {85, 1, 3840, 7680, 111},   // 2vuy
        {86, 16, 4096, 24576, 27},  // 4096 x 2160, 48-bit RGB: 53084160 bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        SimInputConfig input = Input(c.format);
        input.firstFrame = 1234;
        // A ring of 14 frames, as the playout node asks at most.
        ASSERT_TRUE(sim().SetInput(card, 1, input));
        SetUpChannel(raw, c.format, 1, c.fb, true);
        ASSERT_EQ(raw.InitRing(kCapture, 0, 13, false, false), kDriverSuccess);
        const SimRingInfo info = sim().RingState(card, kCapture);
        EXPECT_EQ(info.frames, c.frames);
        EXPECT_EQ(info.stride, info.layout.frameBytes);
        EXPECT_EQ(info.layout.pitch, c.pitch);
        // The last frame number is inclusive: a model with 111 frames accepts 0 to 110, so asking
        // for 111 must be refused. The valid setup is then repeated, so the capture does not
        // depend on what a refused call leaves behind.
        EXPECT_EQ(raw.InitRing(kCapture, 0, c.frames, false, false), kDriverInvalidParameter);
        ASSERT_EQ(raw.InitRing(kCapture, 0, 13, false, false), kDriverSuccess);
        ASSERT_EQ(raw.RingCommand(1, kCapture), kDriverSuccess);
        ASSERT_TRUE(sim().Advance(6));
        std::vector<uint8_t> video(uint64_t(c.pitch) * 2160);
        TestTransfer t;
        t.channel = kCapture;
        t.video = video.data();
        t.videoBytes = uint32_t(video.size());
        t.frameBuffer = c.fb;
        std::vector<uint8_t> status;
        ASSERT_EQ(raw.Transfer(t, &status), kDriverSuccess);
        EXPECT_EQ(ReadFrameCode(video.data(), c.fb, c.width, c.pitch), 1234);
        // The frame's bottom line, well past the first 8 MiB, by DMA.
        const uint32_t slot = Get32(status, 8);
        std::vector<uint8_t> last(c.pitch);
        ASSERT_EQ(raw.Dma(true, 1, last.data(), slot, c.pitch, c.pitch * 2159, true), kDriverSuccess);
        EXPECT_EQ(std::memcmp(last.data(), video.data() + uint64_t(c.pitch) * 2159, c.pitch), 0);
        ASSERT_EQ(raw.RingCommand(9, kCapture), kDriverSuccess);
    }
}

TEST_F(Generator, UnknownLayoutsGetNeutralBytes) {
    card = sim().AddCard(SimCardConfig());
    ASSERT_TRUE(raw.Open(256, 0));
    // Frame-buffer format 4 has no known layout: four bytes a pixel of 0x80.
    const std::vector<uint8_t> video = CaptureOne(2, 4, 7680 * 1080, Input(2));
    for (size_t i : {size_t(0), size_t(7680 * 8 + 100), video.size() - 1}) EXPECT_EQ(video[i], 0x80) << i;
}

}  // namespace
