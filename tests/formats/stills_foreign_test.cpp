// Targa, BMP and TIFF files other programs make, read through our nodes:
// each frame must equal that program's own decode of its file, the right
// way up (top row first once the frame's bottom-up flag is applied).
#include "formats/streamsfilebmp.h"
#include "formats/streamsfilelibtiff.h"
#include "formats/streamsfiletga.h"
#include "system/byteorder.h"
#include "tests/formats/support/stillsupport.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

// These tests have FFmpeg or ImageMagick make a file from one generated picture, check in the raw
// bytes that the tool really wrote the variant wanted, and then read the file through one of our
// nodes. The expected pixels come from decoding the finished file, not from the source picture, so
// whatever the tool's own conversion changed is on both sides of the comparison. TopFirstPixels
// turns our frame into packed rows, top row first, before the two are compared. Two tests go the
// other way and expect a particular error status for a file the node must not accept.
constexpr int kWidth = 40;
constexpr int kHeight = 18;

// The source picture every program is given: packed BGRA rows of varied
// alpha, in runs that run-length coders take up.
std::vector<uint8_t> SourceBgra(int width = kWidth, int height = kHeight) {
    StreamsDataVideoImage image;
    FillStill(image, StreamsFourccCode("BGRA"), width, height, 0, false, 5);
    return TopFirstPixels(image, 4);
}

// The source picture in one of the formats FFmpeg writes Targa files in.
std::vector<uint8_t> Source(const std::string& pixFmt) {
    // Each format is derived from the same BGRA bytes, so the Targa cases differ in encoding and
    // not in picture.
    const std::vector<uint8_t> bgra = SourceBgra();
    if (pixFmt == "bgra") return bgra;
    std::vector<uint8_t> out;
    for (size_t i = 0; i < bgra.size(); i += 4) {
        if (pixFmt == "bgr24") {
            out.insert(out.end(), {bgra[i], bgra[i + 1], bgra[i + 2]});
            continue;
        }
        // Each channel keeps its top 5 bits: blue in bits 0-4, green in 5-9, red in 10-14, with
        // bit 15 left 0. Blue 200, green 100, red 50 become 25, 12 and 6, so v is 25 + 12 * 32 + 6
        // * 1024 = 6553, or 0x1999.
        const uint16_t v = uint16_t((bgra[i] >> 3) | ((bgra[i + 1] >> 3) << 5) | ((bgra[i + 2] >> 3) << 10));
        // The low byte goes first, as rgb555le wants and as Widen555 loads it again.
        out.insert(out.end(), {uint8_t(v & 0xFF), uint8_t(v >> 8)});
    }
    return out;
}

// 5-5-5 pixels as our Targa reader widens them: each field shifted left
// by 3, alpha 255.
std::vector<uint8_t> Widen555(const std::vector<uint8_t>& rgb555le) {
    std::vector<uint8_t> out;
    // Testing i + 1 keeps the two-byte load inside the buffer, and empty input gives empty output.
    for (size_t i = 0; i + 1 < rgb555le.size(); i += 2) {
        const uint16_t v = LoadLe16(&rgb555le[i]);
        // The low three bits stay 0, so a full field of 31 becomes 248, not 255. The value 0x1999
        // comes out as blue 200, green 96, red 48, alpha 255.
        out.push_back(uint8_t((v & 0x1F) << 3));
        out.push_back(uint8_t(((v >> 5) & 0x1F) << 3));
        out.push_back(uint8_t(((v >> 10) & 0x1F) << 3));
        out.push_back(255);
    }
    return out;
}

struct TgaCase {
    const char* name;
    // Names the layout of the raw input, of the file and of FFmpeg's decode alike, so no step
    // converts pixels.
    const char* pixFmt;
    bool runLength;
    // This is 4 for the 5-5-5 files too, whose 2-byte pixels our reader widens to BGRA.
    int bytesPerPixel;  // of our frame
};

// GoogleTest prints a parameter through this operator, so a failure shows the case's name instead
// of the struct's raw bytes.
std::ostream& operator<<(std::ostream& out, const TgaCase& c) { return out << c.name; }

class StillsForeignTga : public ::testing::TestWithParam<TgaCase> {};

TEST_P(StillsForeignTga, FramesEqualFfmpegsOwnDecode) {
    const TgaCase& c = GetParam();
    ASSERT_TRUE(HaveFfmpegTools());
    const std::string path = TestOutputFolder(std::string("StillsForeignTga_") + c.name) + "/ffmpeg.tga";
    std::string err;
    std::vector<std::string> options;
    // FFmpeg's Targa encoder run-length codes by default, so only the uncompressed cases need an
    // option.
    if (!c.runLength) options = {"-rle", "0"};
    // Given in the file's own format: a conversion would dither the runs
    // away.
    ASSERT_TRUE(FfmpegMakeStill(Source(c.pixFmt), c.pixFmt, kWidth, kHeight, path, options, &err)) << err;
    const std::vector<uint8_t> bytes = FileBytes(path);
    // A Targa header is 18 bytes. The size is asserted first because the next check indexes into
    // it.
    ASSERT_GT(bytes.size(), 18u);
    // Byte 2 is the image type: 10 is run-length coded true colour, 2 is uncompressed. Without
    // this check a change of encoder default would leave one of the two read paths untested.
    ASSERT_EQ(c.runLength ? 10 : 2, bytes[2]) << "FFmpeg chose another image type";

    std::vector<uint8_t> expected = FfmpegRaw(path, c.pixFmt, &err);
    ASSERT_FALSE(expected.empty()) << err;
    // FFmpeg hands back 2-byte pixels here, which must be widened the way our reader does it
    // before they can be compared.
    if (std::string(c.pixFmt) == "rgb555le") expected = Widen555(expected);

    StreamsDataVideoImage frame;
    ASSERT_EQ(STREAMS_OK, ReadStill(new StreamsFileTga, path, frame));
    EXPECT_EQ(kWidth, frame.GetType64(StreamsDataVideoImage::Width));
    EXPECT_EQ(kHeight, frame.GetType64(StreamsDataVideoImage::Height));
    EXPECT_TRUE(expected == TopFirstPixels(frame, c.bytesPerPixel));
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, StillsForeignTga,
                         ::testing::Values(TgaCase{"Bgra32RunLength", "bgra", true, 4},
                                           TgaCase{"Bgra32Uncompressed", "bgra", false, 4},
                                           TgaCase{"Bgr24RunLength", "bgr24", true, 3},
                                           TgaCase{"Bgr24Uncompressed", "bgr24", false, 3},
                                           TgaCase{"Rgb555RunLength", "rgb555le", true, 4},
                                           TgaCase{"Rgb555Uncompressed", "rgb555le", false, 4}),
                         [](const ::testing::TestParamInfo<TgaCase>& info) { return std::string(info.param.name); });

TEST(StillsForeignTgaGrey, AGreyFileIsRefused) {
    const std::string path = TestOutputFolder("StillsForeignTgaGrey") + "/grey.tga";
    std::string err;
    // The input is still BGRA; the output option makes FFmpeg convert it, so the file itself holds
    // grey pixels.
    ASSERT_TRUE(FfmpegMakeStill(SourceBgra(), "bgra", kWidth, kHeight, path, {"-pix_fmt", "gray"}, &err)) << err;
    StreamsDataVideoImage frame;
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, ReadStill(new StreamsFileTga, path, frame));
}

TEST(StillsForeignBmp, FfmpegsPaddedBottomUpRowsAndItsBgraFramesReadAsFfmpegDecodesThem) {
    const std::string folder = TestOutputFolder("StillsForeignBmp");
    struct Case {
        const char* pixFmt;
        int width;
        int bytesPerPixel;
        int64_t stride;
    };
    // BMP rows are padded to a multiple of 4 bytes. 1998 pixels of 3 bytes take 5994, so the
    // stride is 5996 with 2 bytes of padding; 40 pixels of 4 bytes take 160 and need none.
    for (const Case& c : {Case{"bgr24", 1998, 3, 5996}, Case{"bgra", kWidth, 4, kWidth * 4}}) {
        const std::string path = folder + "/" + c.pixFmt + ".bmp";
        std::string err;
        ASSERT_TRUE(FfmpegMakeStill(SourceBgra(c.width), "bgra", c.width, kHeight, path, {"-pix_fmt", c.pixFmt}, &err))
            << err;
        const std::vector<uint8_t> bytes = FileBytes(path);
        // The 14-byte file header and 40-byte info header make 54 bytes, which must be there
        // before the fields at 10 and 22 are loaded.
        ASSERT_GT(bytes.size(), 54u);
        EXPECT_EQ(54u, LoadLe32(&bytes[10])) << "FFmpeg's header is no longer 54 bytes";
        // The height at offset 22 is signed, and a positive one means the bottom row is stored
        // first.
        EXPECT_GT(int32_t(LoadLe32(&bytes[22])), 0) << "FFmpeg no longer stores rows bottom-up";
        const std::vector<uint8_t> expected = FfmpegRaw(path, c.pixFmt, &err);
        ASSERT_FALSE(expected.empty()) << err;

        StreamsDataVideoImage frame;
        ASSERT_EQ(STREAMS_OK, ReadStill(new StreamsFileBmp, path, frame)) << path;
        EXPECT_EQ(54, frame.GetType64(StreamsDataVideoImage::PictureOffset));
        EXPECT_EQ(c.stride, frame.GetType64(StreamsDataVideoImage::RowBytes));
        // The BMP reader reports the stored row order through this flag, and TopFirstPixels relies
        // on it to turn the rows.
        EXPECT_EQ(1, frame.GetType64(StreamsDataVideoImage::BottomUp));
        EXPECT_TRUE(expected == TopFirstPixels(frame, c.bytesPerPixel)) << path;
    }
}

TEST(StillsForeignTiff, FfmpegFilesOfEveryCompressionReadAsFfmpegDecodesThem) {
    const std::string folder = TestOutputFolder("StillsForeignTiffFfmpeg");
    for (const char* pixFmt : {"rgba", "rgb24"}) {
        for (const char* compression : {"packbits", "lzw", "deflate", "raw"}) {
            const std::string path = folder + "/" + pixFmt + "_" + compression + ".tif";
            std::string err;
            ASSERT_TRUE(FfmpegMakeStill(SourceBgra(), "bgra", kWidth, kHeight, path,
                                        {"-pix_fmt", pixFmt, "-compression_algo", compression}, &err))
                << err;
            // The rgb24 files are decoded to rgba as well, because our TIFF reader gives 4 bytes a
            // pixel whatever the file holds.
            const std::vector<uint8_t> expected = FfmpegRaw(path, "rgba", &err);
            ASSERT_EQ(size_t(kWidth * kHeight * 4), expected.size()) << err;
            StreamsDataVideoImage frame;
            ASSERT_EQ(STREAMS_OK, ReadStill(new StreamsFileLibTiff, path, frame)) << path;
            EXPECT_EQ(0, frame.GetType64(StreamsDataVideoImage::BottomUp));
            EXPECT_TRUE(expected == TopFirstPixels(frame, 4)) << path;
        }
    }
}

TEST(StillsForeignTiff, ImageMagickFilesTopLeftAndBottomLeftComeTopRowFirst) {
    const std::string folder = TestOutputFolder("StillsForeignTiffMagick");
    const std::string raw = folder + "/source.bgra";
    ASSERT_TRUE(WriteFileBytes(raw, SourceBgra()));
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    // A palette file goes through libtiff's RGBA interface, which takes
    // the 16-bit colour map to 8 bits by dropping the low byte where
    // ImageMagick rounds: one step apart at most.
    struct Case {
        const char* name;
        std::vector<std::string> options;
        int tolerance;
    };
    for (const Case& c : {Case{"topleft", {}, 0}, Case{"bottomleft", {"-orient", "BottomLeft"}, 0},
                          Case{"bottomleft_lzw", {"-orient", "BottomLeft", "-compress", "lzw"}, 0},
                          Case{"palette", {"-type", "Palette"}, 1}}) {
        const std::string path = folder + "/" + c.name + ".tif";
        // Raw input has no header, so the size and depth must be given before the file name.
        std::vector<std::string> argv = {"convert", "-size", size, "-depth", "8", "bgra:" + raw};
        // ImageMagick works through its arguments in order, so these options go after the input
        // they act on and before the output path.
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back(path);
        const CommandResult made = RunCommand(argv);
        ASSERT_EQ(0, made.exitCode) << made.err;
        std::string err;
        const std::vector<uint8_t> expected = MagickRgba(path, &err);
        ASSERT_EQ(size_t(kWidth * kHeight * 4), expected.size()) << err;
        StreamsDataVideoImage frame;
        ASSERT_EQ(STREAMS_OK, ReadStill(new StreamsFileLibTiff, path, frame)) << path;
        // The flag is 0 for the BottomLeft files too, so the pixels must already be in display
        // order; the BMP reader leaves that to the flag instead.
        EXPECT_EQ(0, frame.GetType64(StreamsDataVideoImage::BottomUp)) << path;
        const std::vector<uint8_t> ours = TopFirstPixels(frame, 4);
        ASSERT_EQ(expected.size(), ours.size());
        int worst = 0;
        // Keeps the largest difference of any single byte. A tolerance of 0 therefore demands
        // equality, while 200 against 201 passes for the palette file alone.
        for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(int(ours[i]) - int(expected[i])));
        EXPECT_LE(worst, c.tolerance) << path;
    }
}

TEST(StillsForeignTiff, AJpegNamedTifIsRefusedAndTheNodeStaysClosed) {
    const std::string path = TestOutputFolder("StillsForeignTiffJpeg") + "/photo.tif";
    std::string err;
    // Naming the muxer and codec outright stops FFmpeg from choosing TIFF by the extension.
    ASSERT_TRUE(FfmpegMakeStill(SourceBgra(), "bgra", kWidth, kHeight, path, {"-f", "image2", "-c:v", "mjpeg",
                                                                               "-pix_fmt", "yuvj420p"},
                                &err))
        << err;
    // A JPEG starts with 0xFF and a TIFF with a letter of its byte order mark, so this proves the
    // content does not match the name. An empty file makes at() throw, which fails the test.
    ASSERT_EQ(0xFF, FileBytes(path).at(0));
    auto* node = new StreamsFileLibTiff;
    StreamsDataVideoImage frame;
    EXPECT_EQ(STREAMS_REFUSED, ReadStill(node, path, frame));
}

}  // namespace
