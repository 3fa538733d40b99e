// The ImageMagick loader against Debian's ImageMagick 6, judged by FFmpeg:
// a PNG that FFmpeg wrote is read back pixel for pixel, and a PNG that
// ImageMagick wrote through the loader is decoded by FFmpeg.
#include "streams/dynlib/dynlibmagick.h"
#include "tests/streams/testlibs/dynlibtestutil.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace dynlibtest;

namespace {

// The size keeps the pattern's first two components from wrapping: x * 4 reaches 252 and y * 5
// reaches 235, both within a byte, so no two pixels are equal.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

// Packed RGB, 8 bits a component, every pixel different in some component.
std::vector<uint8_t> Pattern(int width, int height) {
    // The cast makes the whole product a size_t. For 64x48 it is 9216 bytes.
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Rows follow each other without padding: in a picture 64 wide, the pixel at x 2, y 1
            // starts at byte (64 + 2) * 3 = 198.
            uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
            p[0] = uint8_t(x * 4);
            p[1] = uint8_t(y * 5);
            // Mixes both coordinates and wraps on purpose: x 63, y 47 gives 441 + 141 = 582,
            // stored as 70.
            p[2] = uint8_t((x * 7 + y * 3) & 0xff);
        }
    }
    return rgb;
}

// FFmpeg's PNG encoder writes the picture to path.
bool WritePngWithFFmpeg(const std::vector<uint8_t>& rgb, int width, int height, const std::string& path) {
    // From here on ok carries the result: each stage runs only if the one before it succeeded, and
    // control still reaches the frees at the end.
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    // Nothing has been allocated yet, so leaving here leaks nothing.
    if (!codec) return false;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    bool ok = context && frame && packet;
    if (ok) {
        context->width = width;
        context->height = height;
        context->pix_fmt = AV_PIX_FMT_RGB24;
        // FFmpeg's encoders want a time base before they are opened. Its value has no effect on
        // the pixels of a single picture.
        context->time_base = AVRational{1, 25};
        frame->width = width;
        frame->height = height;
        frame->format = AV_PIX_FMT_RGB24;
        // The frame's size and format must be set before av_frame_get_buffer, which works out the
        // allocation from them. The 0 lets FFmpeg choose the alignment.
        ok = avcodec_open2(context, codec, nullptr) == 0 && av_frame_get_buffer(frame, 0) == 0;
    }
    if (ok) {
        for (int y = 0; y < height; ++y) {
            // Copied row by row because FFmpeg may pad its rows: linesize can be larger than width
            // * 3, while the source is packed.
            std::memcpy(frame->data[0] + y * frame->linesize[0], &rgb[size_t(y) * width * 3], size_t(width) * 3);
        }
        // The null frame tells the encoder that no more input follows, so it hands over the packet
        // instead of waiting for another picture.
        ok = avcodec_send_frame(context, frame) == 0 && avcodec_send_frame(context, nullptr) == 0 &&
             avcodec_receive_packet(context, packet) == 0;
    }
    if (ok) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(packet->data), packet->size);
        ok = out.good();
    }
    // These calls accept null pointers, so they also clean up after an allocation that failed part
    // way.
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return ok;
}

// FFmpeg's PNG decoder reads path into packed RGB; false when it cannot.
bool ReadPngWithFFmpeg(const std::string& path, int* width, int* height, std::vector<uint8_t>* rgb) {
    // A file that can't be opened reads as no bytes at all, so a missing file and an empty one
    // both answer false below.
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return false;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_PNG);
    // Without a decoder the context stays null, and the chain that sets ok stops before using it.
    AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    // av_new_packet allocates the zeroed padding that decoders may read past the end of the data.
    // That is why the bytes are copied into the packet instead of pointing it at the vector.
    bool ok = context && frame && packet && avcodec_open2(context, codec, nullptr) == 0 &&
              av_new_packet(packet, int(bytes.size())) == 0;
    if (ok) {
        std::memcpy(packet->data, bytes.data(), bytes.size());
        // One packet holds the whole PNG, so one frame is expected back at once.
        ok = avcodec_send_packet(context, packet) == 0 && avcodec_receive_frame(context, frame) == 0;
    }
    if (ok) {
        *width = frame->width;
        *height = frame->height;
        // Sized before scaling, because sws_scale writes into memory the caller provides.
        rgb->assign(size_t(frame->width) * frame->height * 3, 0);
        // Input and output have the same size, so this only converts the pixel format. The decoder
        // picks its format from the file, and it need not be RGB24.
        SwsContext* sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                         frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
        // Packed RGB uses one plane. The other pointers and strides stay empty.
        uint8_t* planes[4] = {rgb->data(), nullptr, nullptr, nullptr};
        int strides[4] = {frame->width * 3, 0, 0, 0};
        // sws_scale answers the number of rows it wrote, so anything but the full height counts as
        // a failure.
        ok = sws && sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides) == frame->height;
        // Accepts null, so a context that could not be created needs no branch of its own.
        sws_freeContext(sws);
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return ok;
}

// FFmpeg writes the file and the loader reads it, so an error in one library can't be hidden by
// the same error in the other.
TEST(DynlibMagick, ReadsAPngThatFFmpegWrote) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::vector<uint8_t> rgb = Pattern(kWidth, kHeight);
    const std::string png = dir.File("pattern.png");
    ASSERT_TRUE(WritePngWithFFmpeg(rgb, kWidth, kHeight, png));

    DynlibMagick magick;
    ASSERT_TRUE(magick.Open(Key(DynlibMagick::kKeyWand)));
    EXPECT_TRUE(magick.IsOpen());
    DynlibMagick::Wand* wand = magick.NewMagickWand();
    ASSERT_NE(wand, nullptr);
    ASSERT_TRUE(magick.MagickReadImage(wand, png.c_str()));
    EXPECT_EQ(magick.MagickGetImageWidth(wand), size_t(kWidth));
    EXPECT_EQ(magick.MagickGetImageHeight(wand), size_t(kHeight));
    std::vector<uint8_t> read(rgb.size(), 0);
    // The map "RGB" with char pixels gives three bytes a pixel in the layout of Pattern, so the
    // two vectors compare directly. The buffer must already hold width * height * 3 bytes.
    ASSERT_TRUE(magick.MagickGetImagePixels(wand, 0, 0, kWidth, kHeight, "RGB", DynlibMagick::kCharPixel, read.data()));
    EXPECT_EQ(read, rgb);
    // A failed read must answer false and leave the wand in a state where it can still be
    // destroyed.
    EXPECT_FALSE(magick.MagickReadImage(wand, dir.File("missing.png").c_str()));
    magick.DestroyMagickWand(wand);
    // The wrapper must take a null wand without harm.
    magick.DestroyMagickWand(nullptr);
}

// The opposite direction, with a size of its own: 40x30 makes 3600 bytes.
TEST(DynlibMagick, WritesAPngThatFFmpegReads) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const int width = 40;
    const int height = 30;
    const std::vector<uint8_t> rgb = Pattern(width, height);
    const std::string png = dir.File("written.png");

    DynlibMagick magick;
    ASSERT_TRUE(magick.Open(Key(DynlibMagick::kKeyWand)));
    DynlibMagick::Wand* wand = magick.NewMagickWand();
    ASSERT_NE(wand, nullptr);
    // Builds the image inside the wand from raw pixels, so there is something to write in the next
    // step.
    ASSERT_TRUE(magick.MagickConstituteImage(wand, width, height, "RGB", DynlibMagick::kCharPixel, rgb.data()));
    ASSERT_TRUE(magick.MagickWriteImage(wand, png.c_str()));
    magick.DestroyMagickWand(wand);

    int readWidth = 0;
    int readHeight = 0;
    std::vector<uint8_t> read;
    ASSERT_TRUE(ReadPngWithFFmpeg(png, &readWidth, &readHeight, &read));
    EXPECT_EQ(readWidth, width);
    EXPECT_EQ(readHeight, height);
    EXPECT_EQ(read, rgb);
}

// Two readers open at once: the first one closing must not tear ImageMagick
// down under the second. ImageMagick itself tells whether it is set up.
TEST(DynlibMagick, ClosingOneReaderLeavesAnotherWorking) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string png = dir.File("pattern.png");
    ASSERT_TRUE(WritePngWithFFmpeg(Pattern(kWidth, kHeight), kWidth, kHeight, png));
    // This handle keeps the wand library in memory, so the pointer taken from it can still be
    // called after the last reader has unloaded.
    Library wandLibrary("libMagickWand-6.Q16.so.6");
    auto instantiated = wandLibrary.Get<int (*)()>("IsMagickWandInstantiated");
    ASSERT_NE(instantiated, nullptr);

    // Held by pointer so that it can be destroyed in mid-test, while second is still open.
    auto first = std::make_unique<DynlibMagick>();
    DynlibMagick second;
    ASSERT_TRUE(first->Open(Key(DynlibMagick::kKeyWand)));
    ASSERT_TRUE(second.Open(Key(DynlibMagick::kKeyWand)));
    DynlibMagick::Wand* wand = second.NewMagickWand();
    ASSERT_NE(wand, nullptr);
    ASSERT_TRUE(second.MagickReadImage(wand, png.c_str()));

    EXPECT_NE(instantiated(), 0);
    first.reset();
    EXPECT_NE(instantiated(), 0) << "torn down under the second reader";
    // An image read before the first reader left is still there, and below a new wand can be made
    // and used as well.
    EXPECT_EQ(second.MagickGetImageWidth(wand), size_t(kWidth));
    DynlibMagick::Wand* another = second.NewMagickWand();
    ASSERT_NE(another, nullptr);
    EXPECT_TRUE(second.MagickReadImage(another, png.c_str()));
    EXPECT_EQ(second.MagickGetImageHeight(another), size_t(kHeight));
    second.DestroyMagickWand(another);
    second.DestroyMagickWand(wand);
    // The wands go before the unload, since DestroyMagickWand has nothing to call once the library
    // is released.
    second.Unload();
    EXPECT_EQ(instantiated(), 0) << "the last reader tears ImageMagick down";
}

// The core key only loads: the capability test asks it for format names.
TEST(DynlibMagick, CoreLibraryAnswersFormatQueries) {
    DynlibMagick core;
    ASSERT_TRUE(core.Open(Key(DynlibMagick::kKeyCore)));
    EXPECT_FALSE(core.IsOpen()) << "no wand set-up for the core library";
    EXPECT_EQ(core.GetLoadedKey(), Key(DynlibMagick::kKeyCore));
    // Checks which file the address lies in, not just that an address was found.
    EXPECT_NE(FileOf(core.GetEntry(DynlibMagick::kGetMagickInfo)).find("libMagickCore-6.Q16.so.6"), std::string::npos);
    EXPECT_EQ(core.GetEntry(DynlibMagick::kNewMagickWand), nullptr) << "a wand call is not in the core library";
    EXPECT_EQ(core.NewMagickWand(), nullptr);

    DynlibMagick::ExceptionInfo* exception = core.AcquireExceptionInfo();
    ASSERT_NE(exception, nullptr);
    EXPECT_NE(core.GetMagickInfo("PNG", exception), nullptr);
    EXPECT_EQ(core.GetMagickInfo("NO-SUCH-FORMAT", exception), nullptr);
    // ImageMagick's destroy call answers null, and the wrapper hands that on.
    EXPECT_EQ(core.DestroyExceptionInfo(exception), nullptr);
}

// Each wrapper has a failure value that fits its type: false, null or 0.
TEST(DynlibMagick, WithoutALibraryEveryWrapperAnswersItsFailureValue) {
    DynlibMagick magick;  // never opened
    // Starts at 99 so that the 0 expected later proves the wrapper wrote the count itself.
    size_t count = 99;
    uint8_t pixel[3];
    EXPECT_FALSE(magick.MagickWandGenesis());
    EXPECT_FALSE(magick.MagickWandTerminus());
    EXPECT_FALSE(magick.MagickCoreGenesis(nullptr, false));
    EXPECT_FALSE(magick.MagickCoreTerminus());
    EXPECT_EQ(magick.NewMagickWand(), nullptr);
    EXPECT_FALSE(magick.MagickReadImage(nullptr, "x.png"));
    EXPECT_EQ(magick.MagickGetImageWidth(nullptr), 0u);
    EXPECT_FALSE(magick.MagickGetImagePixels(nullptr, 0, 0, 1, 1, "RGB", DynlibMagick::kCharPixel, pixel));
    EXPECT_EQ(magick.AcquireExceptionInfo(), nullptr);
    EXPECT_EQ(magick.GetMagickInfoList("*", &count, nullptr), nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(magick.MagickGetImageOrientation(nullptr), 0);
    // The pointer is not null but names no real wand, so a null check on the argument alone would
    // not prevent a crash here.
    magick.DestroyMagickWand(reinterpret_cast<DynlibMagick::Wand*>(pixel));  // nothing to call: no crash
}

}  // namespace
