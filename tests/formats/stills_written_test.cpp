// Targa, BMP and TIFF frames we write, judged from outside: FFmpeg (and for
// TIFF ImageMagick and libtiff's own tools) must decode the pixels we
// handed in, the right way up, and our own reader must give them back.
#include "formats/streamsfilebmp.h"
#include "formats/streamsfilelibtiff.h"
#include "formats/streamsfiletga.h"
#include "system/byteorder.h"
#include "tests/formats/support/memoryreadio.h"
#include "tests/formats/support/stillsupport.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The tests build a frame in memory, write it through a file node, and then judge the file by
// external decoders, by its raw header bytes or by our own reader. The expected pixels are taken
// from the frame as packed rows, top row first, so frames with padding or bottom-up rows can be
// compared with any decoder's output. A table of cases runs the shared round trip for the three
// formats, and separate tests pin down header fields, tags and refusals. The last one puts a
// counting I/O node under the TIFF reader to check how it fetches its pixels.
uint32_t Code(const char* text) { return LoadBe32(text); }

using NodeMaker = std::function<StreamsFile*()>;
// The makers return a new node on each call, because a case uses one node to write its file and
// another to read it back.
const NodeMaker kTga = [] { return static_cast<StreamsFile*>(new StreamsFileTga); };
const NodeMaker kBmp = [] { return static_cast<StreamsFile*>(new StreamsFileBmp); };
const NodeMaker kTiff = [] { return static_cast<StreamsFile*>(new StreamsFileLibTiff); };

struct WrittenCase {
    const char* name;
    NodeMaker node;
    const char* extension;
    const char* fourcc;
    const char* pixFmt;  // what FFmpeg decodes the file to
    int bytesPerPixel;
    int width;
    int height;
    // Makes the frame's stride differ from the packed row: 66 pixels of 3 bytes with 10 extra give
    // rows of 208 bytes. A writer that took the stride for the packed width would put padding into
    // the picture.
    int rowPadding;  // bytes beyond the packed row in the frame handed in
    bool bottomUp;
};

std::ostream& operator<<(std::ostream& out, const WrittenCase& c) { return out << c.name; }

class StillsWritten : public ::testing::TestWithParam<WrittenCase> {};

TEST_P(StillsWritten, FfmpegAndOurReaderSeeThePixelsWeWrote) {
    const WrittenCase& c = GetParam();
    ASSERT_TRUE(HaveFfmpegTools());
    const std::string path = TestOutputFolder(std::string("StillsWritten_") + c.name) + "/frame." + c.extension;
    StreamsDataVideoImage image;
    const uint32_t fourcc = Code(c.fourcc);
    // The stride is computed in 64 bits and always passed outright, so a padding of 0 means
    // tightly packed rows.
    FillStill(image, fourcc, c.width, c.height, int64_t(c.width) * c.bytesPerPixel + c.rowPadding, c.bottomUp);
    // Taken before the write and kept unchanged, since the frame's bottom-up flag may be cleared
    // further down.
    const std::vector<uint8_t> expected = TopFirstPixels(image, c.bytesPerPixel);

    ASSERT_EQ(STREAMS_OK, WriteStill(c.node(), path, image, "Ada Brennan"));

    std::string err;
    const std::vector<uint8_t> decoded = FfmpegRaw(path, c.pixFmt, &err);
    ASSERT_EQ(expected.size(), decoded.size()) << err;
    // FFmpeg's TIFF decoder gives the rows as stored, whatever the
    // orientation tag says (ImageMagick's judgement below turns them).
    std::vector<uint8_t> stored = expected;
    // Matching the start of the extension covers both "tif" and "tiff".
    if (c.bottomUp && std::string(c.extension).find("tif") == 0) {
        // With the flag cleared, TopFirstPixels gives the rows in memory order. That is the order
        // a bottom-up TIFF is stored in, since the writer records the orientation in a tag and
        // does not turn the rows.
        image.SetType64(StreamsDataVideoImage::BottomUp, 0);
        stored = TopFirstPixels(image, c.bytesPerPixel);
    }
    EXPECT_TRUE(stored == decoded) << "FFmpeg decodes other pixels, or upside down";

    StreamsDataVideoImage back;
    ASSERT_EQ(STREAMS_OK, ReadStill(c.node(), path, back));
    EXPECT_EQ(c.width, back.GetType64(StreamsDataVideoImage::Width));
    EXPECT_EQ(c.height, back.GetType64(StreamsDataVideoImage::Height));
    EXPECT_EQ(int64_t(fourcc), back.GetType64(StreamsDataVideoImage::PixelFormat));
    // Compared with the upright pixels and not with the stored order, because our reader has to
    // honour the orientation that FFmpeg ignores.
    EXPECT_TRUE(expected == TopFirstPixels(back, c.bytesPerPixel)) << "our reader gives other pixels";
}

// Each format gets both row orders and at least one frame with padded rows. The width of 1998
// makes a 24-bit BMP row end off a 4-byte boundary, so the file needs padding that the packed
// frame lacks.
INSTANTIATE_TEST_SUITE_P(
    Files, StillsWritten,
    ::testing::Values(WrittenCase{"Tga32TopLeft", kTga, "tga", "BGRA", "bgra", 4, 64, 36, 0, false},
                      WrittenCase{"Tga32BottomLeft", kTga, "tga", "BGRA", "bgra", 4, 64, 36, 0, true},
                      WrittenCase{"Tga24TopLeftPaddedFrame", kTga, "tga", "24BG", "bgr24", 3, 66, 36, 10, false},
                      WrittenCase{"Tga24BottomLeft", kTga, "tga", "24BG", "bgr24", 3, 64, 36, 0, true},
                      WrittenCase{"Bmp24BottomUp", kBmp, "bmp", "24BG", "bgr24", 3, 64, 36, 0, true},
                      WrittenCase{"Bmp24Wide1998TopDown", kBmp, "bmp", "24BG", "bgr24", 3, 1998, 12, 0, false},
                      WrittenCase{"Bmp24Wide1998BottomUpPaddedFrame", kBmp, "bmp", "24BG", "bgr24", 3, 1998, 12, 64,
                                  true},
                      WrittenCase{"Bmp32TopDown", kBmp, "bmp", "BGRA", "bgra", 4, 64, 36, 0, false},
                      WrittenCase{"Bmp32BottomUp", kBmp, "bmp", "BGRA", "bgra", 4, 64, 36, 0, true},
                      WrittenCase{"TiffTopLeft", kTiff, "tif", "RGBA", "rgba", 4, 64, 36, 0, false},
                      WrittenCase{"TiffBottomLeft", kTiff, "tif", "RGBA", "rgba", 4, 64, 36, 0, true},
                      WrittenCase{"TiffPaddedFrame", kTiff, "tiff", "RGBA", "rgba", 4, 30, 20, 24, false}),
    [](const ::testing::TestParamInfo<WrittenCase>& info) { return std::string(info.param.name); });

TEST(StillsWrittenTga, HeaderDeclaresOrientationAndAlphaAndTheFooterFindsTheExtension) {
    const std::string folder = TestOutputFolder("StillsWrittenTgaHeader");
    struct Case {
        const char* fourcc;
        bool bottomUp;
        // Bit 5 (0x20) says the top row comes first, and the low four bits count the alpha bits. A
        // top-down BGRA frame thus gives 0x20 + 8 = 0x28, and a bottom-up 24-bit one gives 0.
        uint8_t descriptor;
        uint8_t depth;
    };
    for (const Case& c : {Case{"BGRA", false, 0x28, 32}, Case{"BGRA", true, 0x08, 32}, Case{"24BG", false, 0x20, 24},
                          Case{"24BG", true, 0x00, 24}}) {
        const std::string path = folder + "/" + c.fourcc + (c.bottomUp ? "_bottom.tga" : "_top.tga");
        StreamsDataVideoImage image;
        FillStill(image, Code(c.fourcc), 8, 4, 0, c.bottomUp);
        ASSERT_EQ(STREAMS_OK, WriteStill(new StreamsFileTga, path, image));
        const std::vector<uint8_t> bytes = FileBytes(path);
        // 8 x 4 pixels take 128 bytes at 32 bits and 96 at 24 bits.
        const size_t pixels = size_t(8 * 4 * c.depth / 8);
        // The file is an 18-byte header, the pixels, a 495-byte extension area and a 26-byte
        // footer, 667 bytes in all for BGRA. Any row padding or run-length coding would change the
        // sum.
        ASSERT_EQ(18 + pixels + 495 + 26, bytes.size()) << path;
        EXPECT_EQ(2, bytes[2]);
        EXPECT_EQ(c.depth, bytes[16]) << path;
        EXPECT_EQ(c.descriptor, bytes[17]) << path;
        // The footer opens with the file offset of the extension area, which directly follows the
        // pixels: 18 + 128 = 146 for BGRA.
        EXPECT_EQ(18 + pixels, LoadLe32(&bytes[bytes.size() - 26]));
        // The signature and its full stop take 17 characters, and a zero byte ends the file, so
        // the text starts 18 bytes from the end.
        EXPECT_EQ("TRUEVISION-XFILE.", std::string(bytes.end() - 18, bytes.end() - 1));
        EXPECT_EQ(0, bytes.back());

        StreamsDataVideoImage back;
        ASSERT_EQ(STREAMS_OK, ReadStill(new StreamsFileTga, path, back));
        // The reader keeps the stored row order and reports it, so the flag comes back as it was
        // written.
        EXPECT_EQ(c.bottomUp ? 1 : 0, back.GetType64(StreamsDataVideoImage::BottomUp));
    }
}

TEST(StillsWrittenBmp, PixelsStartAtTheBlockAfterAZeroedHeader) {
    const std::string path = TestOutputFolder("StillsWrittenBmpHeader") + "/frame.bmp";
    StreamsDataVideoImage image;
    FillStill(image, StreamsFourccCode("24BG"), 1998, 3, 0, false);
    ASSERT_EQ(STREAMS_OK, WriteStill(new StreamsFileBmp, path, image));
    const std::vector<uint8_t> bytes = FileBytes(path);
    // 1998 * 3 = 5994 bytes, rounded up to a multiple of 4.
    const size_t stride = 5996;
    // The pixels start at 4096, not right after the 54 header bytes, so the file is 4096 + 3 *
    // 5996 = 22084 bytes long.
    ASSERT_EQ(4096 + 3 * stride, bytes.size());
    EXPECT_EQ(bytes.size(), LoadLe32(&bytes[2]));
    EXPECT_EQ(4096u, LoadLe32(&bytes[10]));
    // A negative height is how BMP marks rows stored top-down. The field is loaded unsigned, so
    // the cast is needed to see the sign.
    EXPECT_EQ(-3, int32_t(LoadLe32(&bytes[22])));
    // The gap between the headers and the pixels must be zeros, not whatever the write buffer held
    // before.
    for (size_t i = 54; i < 4096; ++i) ASSERT_EQ(0, bytes[i]) << "header byte " << i;
    for (size_t y = 0; y < 3; ++y) {
        // Pixel data ends at byte 5993 of a row; the two bytes after it exist only in the file,
        // since the frame was packed, and the writer must set them.
        EXPECT_EQ(0, bytes[4096 + y * stride + 5994]) << "row " << y << " padding";
        EXPECT_EQ(0, bytes[4096 + y * stride + 5995]) << "row " << y << " padding";
    }
    StreamsDataVideoImage back;
    ASSERT_EQ(STREAMS_OK, ReadStill(new StreamsFileBmp, path, back));
    EXPECT_EQ(int64_t(stride), back.GetType64(StreamsDataVideoImage::RowBytes));
    // The offset is taken from the file's header: 4096 here, but 54 for the BMP files FFmpeg
    // makes.
    EXPECT_EQ(4096, back.GetType64(StreamsDataVideoImage::PictureOffset));
    EXPECT_EQ(0, back.GetType64(StreamsDataVideoImage::BottomUp));
}

TEST(StillsWrittenBmp, FormatsOtherThanBgrAreRefused) {
    const std::string path = TestOutputFolder("StillsWrittenBmpRefused") + "/frame.bmp";
    StreamsDataVideoImage image;
    FillStill(image, StreamsFourccCode("r10k"), 64, 4);
    // The refusal has to come from the write, before a file with mislabelled pixels can result.
    EXPECT_EQ(STREAMS_BAD_DATA, WriteStill(new StreamsFileBmp, path, image));
}

// The tags libtiff's tools print for a file.
std::string TiffTags(const std::string& path) {
    const CommandResult r = RunCommand({"tiffdump", path});
    return r.out;
}

TEST(StillsWrittenTiff, LibtiffToolsSeeRgbWithUnassociatedAlphaTheOrientationAndTheArtist) {
    const std::string folder = TestOutputFolder("StillsWrittenTiffTags");
    for (const bool bottomUp : {false, true}) {
        const std::string path = folder + (bottomUp ? "/bottom.tif" : "/top.tif");
        StreamsDataVideoImage image;
        FillStill(image, StreamsFourccCode("RGBA"), 32, 8, 0, bottomUp);
        ASSERT_EQ(STREAMS_OK, WriteStill(new StreamsFileLibTiff, path, image, "Ada Brennan"));
        // tiffinfo prints the tags' meanings, while tiffdump further down prints their stored
        // type, count and number, so the two check the same tags in different ways.
        const CommandResult info = RunCommand({"tiffinfo", path});
        ASSERT_EQ(0, info.exitCode) << info.err;
        EXPECT_NE(std::string::npos, info.out.find("Photometric Interpretation: RGB color")) << info.out;
        EXPECT_NE(std::string::npos, info.out.find("Extra Samples: 1<unassoc-alpha>")) << info.out;
        EXPECT_NE(std::string::npos, info.out.find("Artist: Ada Brennan")) << info.out;
        EXPECT_NE(std::string::npos,
                  info.out.find(bottomUp ? "Orientation: row 0 bottom, col 0 lhs" : "Orientation: row 0 top, col 0 lhs"))
            << info.out;
        const std::string dump = TiffTags(path);
        EXPECT_NE(std::string::npos, dump.find("Photometric (262) SHORT (3) 1<2>")) << dump;
        // Value 2 means unassociated alpha: the colours are not multiplied by it. A reader told
        // otherwise could alter the colours of translucent pixels.
        EXPECT_NE(std::string::npos, dump.find("ExtraSamples (338) SHORT (3) 1<2>")) << dump;
        // The count of 1 shows that the whole picture is a single strip, and 4096 is where its
        // pixels start.
        EXPECT_NE(std::string::npos, dump.find("StripOffsets (273) LONG (4) 1<4096>")) << dump;
        // Orientation 1 puts row 0 at the top left, 4 at the bottom left.
        EXPECT_NE(std::string::npos, dump.find(std::string("Orientation (274) SHORT (3) 1<") + (bottomUp ? "4>" : "1>")))
            << dump;
    }
    // No author, no artist.
    const std::string path = folder + "/anonymous.tif";
    StreamsDataVideoImage image;
    FillStill(image, StreamsFourccCode("RGBA"), 8, 8);
    ASSERT_EQ(STREAMS_OK, WriteStill(new StreamsFileLibTiff, path, image));
    EXPECT_EQ(std::string::npos, TiffTags(path).find("Artist")) << TiffTags(path);
}

TEST(StillsWrittenTiff, ImageMagickSeesOurPixelsAndTiffcmpFindsThemEqualToItsOwnFile) {
    const std::string folder = TestOutputFolder("StillsWrittenTiffMagick");
    for (const bool bottomUp : {false, true}) {
        const std::string path = folder + (bottomUp ? "/ours_bottom.tif" : "/ours_top.tif");
        StreamsDataVideoImage image;
        FillStill(image, StreamsFourccCode("RGBA"), 48, 20, 0, bottomUp, 3);
        const std::vector<uint8_t> expected = TopFirstPixels(image, 4);
        ASSERT_EQ(STREAMS_OK, WriteStill(new StreamsFileLibTiff, path, image));
        std::string err;
        // ImageMagick applies the orientation tag, so both row orders are compared with the
        // upright pixels.
        const std::vector<uint8_t> magick = MagickRgba(path, &err);
        ASSERT_EQ(expected.size(), magick.size()) << err;
        EXPECT_TRUE(expected == magick) << "ImageMagick decodes other pixels from " << path;

        // ImageMagick writes the same raw frame as a TIFF of its own.
        const std::string raw = folder + "/frame.rgba";
        // The raw file holds the upright rows, so ImageMagick's own TIFF is stored top row first
        // in both passes.
        ASSERT_TRUE(WriteFileBytes(raw, expected));
        const std::string theirs = folder + "/magick.tif";
        const CommandResult made =
            RunCommand({"convert", "-size", "48x20", "-depth", "8", "rgba:" + raw, "-compress", "none", theirs});
        ASSERT_EQ(0, made.exitCode) << made.err;
        // tiffcmp compares rows as they are stored, so only our top-down file can match. Its -t
        // option ignores differing tags, leaving the pixels to decide.
        if (!bottomUp) {
            const CommandResult cmp = RunCommand({"tiffcmp", "-t", path, theirs});
            EXPECT_EQ(0, cmp.exitCode) << cmp.out << cmp.err;
        }
    }
}

TEST(StillsWrittenTiff, ARedAndGreenFrameSurvivesOurOwnRoundTrip) {
    const std::string path = TestOutputFolder("StillsWrittenTiffRedGreen") + "/frame.tif";
    StreamsDataVideoImage image;
    FillStill(image, StreamsFourccCode("RGBA"), 16, 4);
    uint8_t* p = image.GetPicture();
    for (int i = 0; i < 16 * 4; ++i) {
        // i / 16 is the row, so rows 0 and 2 are red and rows 1 and 3 green. Exchanged red and
        // blue would show at once, and so would a vertical flip, which puts a green row on top.
        const bool red = (i / 16) % 2 == 0;
        // Indexing by i * 4 runs straight across row ends, which needs a frame without row
        // padding.
        p[i * 4 + 0] = red ? 255 : 0;
        p[i * 4 + 1] = red ? 0 : 255;
        p[i * 4 + 2] = 0;
        p[i * 4 + 3] = 255;
    }
    // Must come after the loop, or it would hold the pixels FillStill made.
    const std::vector<uint8_t> expected = TopFirstPixels(image, 4);
    ASSERT_EQ(STREAMS_OK, WriteStill(new StreamsFileLibTiff, path, image));
    StreamsDataVideoImage back;
    ASSERT_EQ(STREAMS_OK, ReadStill(new StreamsFileLibTiff, path, back));
    EXPECT_EQ(0, back.GetType64(StreamsDataVideoImage::BottomUp));
    EXPECT_TRUE(expected == TopFirstPixels(back, 4));
}

// Counts the reads a file node asks of its I/O node.
class CountingReadIo : public MemoryReadIo {
public:
    using MemoryReadIo::MemoryReadIo;
    int Read(StreamsData* record) override {
        // Counted before forwarding, so a read that fails is counted as well.
        ++reads;
        return MemoryReadIo::Read(record);
    }
    int reads = 0;
};

// libtiff cuts a large uncompressed strip into strips of a row or two
// unless told not to, and each costs the I/O node a seek and a read.
TEST(StillsWrittenTiff, AOneStripFrameIsReadInOneTransferNotARowAtATime) {
    const std::string path = TestOutputFolder("StillsWrittenTiffOneRead") + "/frame.tif";
    StreamsDataVideoImage image;
    FillStill(image, StreamsFourccCode("RGBA"), 512, 64);
    ASSERT_EQ(STREAMS_OK, WriteStill(new StreamsFileLibTiff, path, image));
    const std::vector<uint8_t> bytes = FileBytes(path);
    ASSERT_FALSE(bytes.empty());

    // The I/O node is given a pointer into bytes, which therefore has to stay alive and unchanged
    // until reading is over.
    CountingReadIo io(bytes.data(), bytes.size());
    StreamsFileLibTiff node;
    ASSERT_EQ(STREAMS_OK, OpenOverMemory(&node, &io, bytes.size()));
    // Opening already reads the header and tags, so those reads are set aside and only the
    // picture's are counted.
    const int atOpen = io.reads;
    StreamsDataVideoImage back;
    EXPECT_EQ(STREAMS_OK, node.Read(&back));
    // The strip is 512 * 64 * 4 = 131072 bytes. Reading it row by row would count 64 here.
    EXPECT_EQ(1, io.reads - atOpen);
    EXPECT_TRUE(TopFirstPixels(image, 4) == TopFirstPixels(back, 4));
    // The node is closed while its I/O node is still connected; the link to the local io is
    // cleared only afterwards, before both go out of scope.
    node.Close();
    node.SetConnection(nullptr, StreamsFile::Connection::Io);
}

}  // namespace
