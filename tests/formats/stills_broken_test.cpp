// Broken, crafted and odd Targa, BMP and TIFF files, and writes that fail:
// every length a header gives is checked against the file before a pixel
// is read, and a frame the disk did not take is never reported written.
#include "formats/streamsfilebmp.h"
#include "formats/streamsfilelibtiff.h"
#include "formats/streamsfiletga.h"
#include "system/byteorder.h"
#include "tests/formats/support/nodeonfile.h"
#include "tests/formats/support/stillsupport.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Builds small image files byte by byte, each with one field or length wrong, and checks which
// call refuses them. The builders return whole files that a table row may still patch; the
// StillsBroken test writes them out, opens them with the node the row names and reads a frame only
// if the open succeeded. A second table turns this round: its rows make the disk fail at a chosen
// position while a good frame is written. The remaining tests check decoded pixels, the Targa
// extension area and cut or padded TIFF files.
void Put16(Bytes& b, size_t at, uint16_t v) { StoreLe16(&b[at], v); }
// Overwrites four bytes in place, low byte first; the vector must already reach at + 4, as it is
// not grown.
void Put32(Bytes& b, size_t at, uint32_t v) { StoreLe32(&b[at], v); }
void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// A Targa header of the given fields.
Bytes TgaHeader(uint8_t type, uint8_t depth, uint16_t width, uint16_t height, uint8_t idLength = 0,
                uint16_t mapLength = 0, uint8_t mapBits = 0, uint8_t mapType = 0) {
    // A Targa header is 18 bytes, and fields not set below stay zero.
    Bytes b(18, 0);
    b[0] = idLength;
    b[1] = mapType;
    b[2] = type;
    Put16(b, 5, mapLength);
    b[7] = mapBits;
    Put16(b, 12, width);
    Put16(b, 14, height);
    b[16] = depth;
    // Bit 5 of the descriptor puts the first row at the top, so the pixel bytes a test lists are
    // in the order the picture shows.
    b[17] = 0x20;
    return b;
}

// Builds the 26 bytes that end a newer Targa file: the extension offset, four zero bytes for the
// developer directory, then the signature. Its 17 characters fill bytes 8 to 24, and byte 25 stays
// the closing zero.
Bytes TgaFooter(uint32_t extensionAt) {
    Bytes b(26, 0);
    Put32(b, 0, extensionAt);
    const std::string signature = "TRUEVISION-XFILE.";
    std::copy(signature.begin(), signature.end(), b.begin() + 8);
    return b;
}

// A 2 x 2 32-bit Targa with the given pixel bytes behind the header.
Bytes Tga2x2(uint8_t type, const Bytes& pixels) {
    // An uncompressed raster of this size needs 2 * 2 * 4 = 16 pixel bytes. For type 10 the bytes
    // are packets instead: a count byte, then one pixel for a run or several for a raw packet.
    Bytes b = TgaHeader(type, 32, 2, 2);
    Append(b, pixels);
    return b;
}

// A 24-bit BMP of width x height, the header's fields as given.
Bytes Bmp(int32_t width, int32_t height, uint32_t pixelOffset = 54, size_t pixelBytes = 0, uint16_t bits = 24,
          uint32_t compression = 0, uint32_t infoSize = 40) {
    // 14 bytes of file header and 40 of info header make 54.
    Bytes b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 10, pixelOffset);
    Put32(b, 14, infoSize);
    // The casts keep the bit pattern, so negative widths and heights reach the file as the signed
    // values a reader sees.
    Put32(b, 18, uint32_t(width));
    Put32(b, 22, uint32_t(height));
    Put16(b, 26, 1);
    Put16(b, 28, bits);
    Put32(b, 30, compression);
    // A longer info header moves the pixels back: 14 + 108 = 122, the offset the version 4 case
    // passes. A smaller infoSize changes the field alone and leaves the 54 bytes.
    if (infoSize > 40) b.resize(14 + infoSize, 0);
    b.resize(b.size() + pixelBytes, 0x5A);
    // The file size field is filled last, once the vector has its final length.
    Put32(b, 2, uint32_t(b.size()));
    return b;
}

// A TIFF of one strip of 8-bit RGB, little-endian, its strip where asked.
Bytes Tiff(uint32_t width, uint32_t height, uint32_t stripOffset, uint32_t stripBytes, size_t dataBytes) {
    Bytes b(8, 0);
    b[0] = 'I';
    b[1] = 'I';
    Put16(b, 2, 42);
    Put32(b, 4, 8);
    struct Entry {
        uint16_t tag;
        uint16_t type;
        uint32_t count;
        uint32_t value;
    };
    // The three bit depths take six bytes, too many for an entry's four-byte value, so the entry
    // points behind the directory: 8 for the header, 2 for the count, 9 * 12 for the entries and 4
    // for the next-directory link give 122.
    const uint32_t bitsAt = 8 + 2 + 9 * 12 + 4;
    // TIFF wants entries in rising tag order. StripOffsets (273) is entry 5, so its value lies at
    // 8 + 2 + 5 * 12 + 8 = 78, where the TiffStripCut and TiffWhole rows patch it. Adding or
    // moving entries breaks those sums.
    const Entry entries[] = {{256, 4, 1, width},      {257, 4, 1, height},    {258, 3, 3, bitsAt},
                             {259, 3, 1, 1},          {262, 3, 1, 2},         {273, 4, 1, stripOffset},
                             {277, 3, 1, 3},          {278, 4, 1, height},    {279, 4, 1, stripBytes}};
    b.resize(10, 0);
    Put16(b, 8, 9);
    for (const Entry& e : entries) {
        Bytes entry(12, 0);
        Put16(entry, 0, e.tag);
        Put16(entry, 2, e.type);
        Put32(entry, 4, e.count);
        Put32(entry, 8, e.value);
        Append(b, entry);
    }
    // A zero link says that no further directory follows.
    Append(b, Bytes(4, 0));
    Append(b, Bytes{8, 0, 8, 0, 8, 0});
    // The pixel data starts at 122 + 6 = 128, the strip offset the patched rows write.
    b.resize(b.size() + dataBytes, 0x33);
    return b;
}

using NodeMaker = std::function<StreamsFile*()>;
// Each call makes a new node, so no case meets state that an earlier one left in it.
const NodeMaker kTga = [] { return static_cast<StreamsFile*>(new StreamsFileTga); };
const NodeMaker kBmp = [] { return static_cast<StreamsFile*>(new StreamsFileBmp); };
const NodeMaker kTiff = [] { return static_cast<StreamsFile*>(new StreamsFileLibTiff); };

// One row of the table: how to build the file, which node opens it and the answers expected. Rows
// whose open fails carry 0 in read, which is never looked at.
struct BrokenCase {
    const char* name;
    NodeMaker node;
    const char* extension;
    std::function<Bytes()> file;
    int open;  // the answer of open
    int read;  // the answer of reading the frame, when it opened
};

// Lets GoogleTest print a failing parameter by its name instead of dumping the bytes of the
// struct.
std::ostream& operator<<(std::ostream& out, const BrokenCase& c) { return out << c.name; }

class StillsBroken : public ::testing::TestWithParam<BrokenCase> {};

// Open must give exactly the listed answer. A wrong length that the header already shows is found
// there, while bad run packets and TIFF strips come to light at the read.
TEST_P(StillsBroken, AnsweredWithoutReadingPastTheFile) {
    const BrokenCase& c = GetParam();
    const std::string path = TestOutputFolder(std::string("StillsBroken_") + c.name) + "/file." + c.extension;
    ASSERT_TRUE(WriteFileBytes(path, c.file()));
    NodeOnFile file(c.node());
    ASSERT_EQ(c.open, file.OpenRead(path)) << file.LogText();
    if (c.open != STREAMS_OK) {
        // A refused open must also leave the node closed, not half open.
        EXPECT_FALSE(file.Node().IsOpenFlag());
        return;
    }
    StreamsDataVideoImage frame;
    EXPECT_EQ(c.read, file.Read(&frame)) << file.LogText();
}

// The numbers sit just past a limit. Packet byte 0x84 is a run of five pixels for a frame of four,
// 0x81 covers only two, and 0x03 promises four raw pixels, 16 bytes, where six follow. A 4000 x
// 4000 raster cannot come from one run of 128. The extension at 34 has 100 bytes before the
// footer, fewer than the 495 of its fixed layout. BMP rows are padded to four bytes: 3 pixels take
// 12, so 12 + 9 lacks only the last row's padding and must still read.
const BrokenCase kBrokenCases[] = {
    {"TgaCutHeader", kTga, "tga", [] { Bytes b = TgaHeader(2, 32, 2, 2); b.resize(10); return b; }, STREAMS_BAD_DATA,
     0},
    {"TgaIdPastTheEnd", kTga, "tga", [] { Bytes b = TgaHeader(2, 32, 2, 2, 200); Append(b, Bytes(16, 1)); return b; },
     STREAMS_BAD_DATA, 0},
    {"TgaColourMapPastTheEnd", kTga, "tga",
     [] { Bytes b = TgaHeader(2, 32, 2, 2, 0, 1000, 24); Append(b, Bytes(16, 1)); return b; }, STREAMS_BAD_DATA, 0},
    {"TgaColourMapped", kTga, "tga",
     [] { Bytes b = TgaHeader(1, 8, 2, 2, 0, 2, 24, 1); Append(b, Bytes(6 + 4, 1)); return b; }, STREAMS_NOT_SUPPORTED, 0},
    {"TgaDepth15", kTga, "tga", [] { Bytes b = TgaHeader(2, 15, 2, 2); Append(b, Bytes(8, 1)); return b; },
     STREAMS_NOT_SUPPORTED, 0},
    {"TgaUnknownImageType", kTga, "tga", [] { return Tga2x2(33, Bytes(16, 1)); }, STREAMS_NOT_SUPPORTED, 0},
    {"TgaOnePixelShort", kTga, "tga", [] { return Tga2x2(2, Bytes(12, 1)); }, STREAMS_BAD_DATA, 0},
    {"TgaNoRaster", kTga, "tga", [] { return TgaHeader(2, 32, 0, 2); }, STREAMS_BAD_DATA, 0},
    {"TgaFooterOffsetPastTheEnd", kTga, "tga",
     [] { Bytes b = Tga2x2(2, Bytes(16, 1)); Append(b, TgaFooter(100000)); return b; }, STREAMS_BAD_DATA, 0},
    {"TgaExtensionRunningIntoTheFooter", kTga, "tga",
     [] { Bytes b = Tga2x2(2, Bytes(16 + 100, 1)); Append(b, TgaFooter(34)); return b; }, STREAMS_BAD_DATA, 0},
    {"TgaRunPastTheFrame", kTga, "tga", [] { return Tga2x2(10, Bytes{0x84, 1, 2, 3, 4}); }, STREAMS_OK,
     STREAMS_BAD_DATA},
    {"TgaRawPacketPastTheFile", kTga, "tga", [] { return Tga2x2(10, Bytes{0x03, 1, 2, 3, 4, 5, 6}); }, STREAMS_OK,
     STREAMS_BAD_DATA},
    {"TgaRunsEndBeforeTheFrame", kTga, "tga", [] { return Tga2x2(10, Bytes{0x81, 1, 2, 3, 4}); }, STREAMS_OK,
     STREAMS_BAD_DATA},
    {"TgaRunsCannotCoverTheRaster", kTga, "tga", [] { Bytes b = TgaHeader(10, 32, 4000, 4000); Append(b, Bytes{0xFF, 1, 2, 3, 4}); return b; },
     STREAMS_BAD_DATA, 0},
    {"TgaRunValueCut", kTga, "tga", [] { return Tga2x2(10, Bytes{0x83, 1, 2}); }, STREAMS_OK, STREAMS_BAD_DATA},
    {"BmpCut", kBmp, "bmp", [] { Bytes b = Bmp(4, 4, 54, 64); b.resize(30); return b; }, STREAMS_BAD_DATA, 0},
    {"BmpNotBm", kBmp, "bmp", [] { Bytes b = Bmp(4, 4, 54, 64); b[0] = 'X'; return b; }, STREAMS_NOT_SUPPORTED, 0},
    {"BmpBitfields", kBmp, "bmp", [] { return Bmp(4, 4, 54, 64, 32, 3); }, STREAMS_NOT_SUPPORTED, 0},
    {"BmpEightBits", kBmp, "bmp", [] { return Bmp(4, 4, 54, 16, 8); }, STREAMS_NOT_SUPPORTED, 0},
    {"BmpCoreHeader", kBmp, "bmp", [] { return Bmp(4, 4, 54, 48, 24, 0, 12); }, STREAMS_NOT_SUPPORTED, 0},
    {"BmpVersion4Header", kBmp, "bmp", [] { return Bmp(4, 4, 122, 48, 24, 0, 108); }, STREAMS_OK, STREAMS_OK},
    {"BmpPixelOffsetPastTheEnd", kBmp, "bmp", [] { return Bmp(4, 4, 0x7FFFFFF0, 48); }, STREAMS_BAD_DATA, 0},
    {"BmpPixelOffsetInTheHeader", kBmp, "bmp", [] { return Bmp(4, 4, 10, 48); }, STREAMS_BAD_DATA, 0},
    {"BmpHeightLargerThanTheFile", kBmp, "bmp", [] { return Bmp(4, 400, 54, 48); }, STREAMS_BAD_DATA, 0},
    {"BmpTopDownHeightLargerThanTheFile", kBmp, "bmp", [] { return Bmp(4, -400, 54, 48); }, STREAMS_BAD_DATA, 0},
    {"BmpSmallestHeight", kBmp, "bmp", [] { return Bmp(4, int32_t(0x80000000u), 54, 48); }, STREAMS_BAD_DATA, 0},
    {"BmpNegativeWidth", kBmp, "bmp", [] { return Bmp(-4, 4, 54, 48); }, STREAMS_BAD_DATA, 0},
    {"BmpWidestWidth", kBmp, "bmp", [] { return Bmp(0x7FFFFFFF, 1, 54, 48); }, STREAMS_BAD_DATA, 0},
    {"BmpLastRowWithoutPadding", kBmp, "bmp", [] { return Bmp(3, 2, 54, 12 + 9); }, STREAMS_OK, STREAMS_OK},
    {"TiffStripPastTheEnd", kTiff, "tif", [] { return Tiff(4, 4, 100000, 48, 48); }, STREAMS_OK, STREAMS_BAD_DATA},
    {"TiffStripCut", kTiff, "tif", [] { Bytes b = Tiff(4, 4, 0, 48, 20); Put32(b, 8 + 2 + 5 * 12 + 8, 8 + 2 + 9 * 12 + 4 + 6); return b; },
     STREAMS_OK, STREAMS_BAD_DATA},
    {"TiffWhole", kTiff, "tif", [] { Bytes b = Tiff(4, 4, 0, 48, 48); Put32(b, 8 + 2 + 5 * 12 + 8, 8 + 2 + 9 * 12 + 4 + 6); return b; },
     STREAMS_OK, STREAMS_OK},
    {"TiffHugeRaster", kTiff, "tif", [] { return Tiff(100000, 100000, 200, 48, 48); }, STREAMS_NO_ROOM, 0},
    {"TiffCutHeader", kTiff, "tif", [] { return Bytes{'I', 'I', 42}; }, STREAMS_REFUSED, 0},
    {"TiffDirectoryPastTheEnd", kTiff, "tif", [] { Bytes b = Tiff(4, 4, 0, 48, 48); Put32(b, 4, 900000); return b; },
     STREAMS_REFUSED, 0},
};

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Files, StillsBroken, ::testing::ValuesIn(kBrokenCases),
                         [](const ::testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

// Our own TIFF cut short anywhere: open or read answers an error.
TEST(StillsBrokenTiff, OurFileCutAnywhereFailsToOpenOrToRead) {
    const std::string folder = TestOutputFolder("StillsBrokenTiffCut");
    StreamsDataVideoImage image;
    FillStill(image, StreamsFourccCode("RGBA"), 16, 8);
    const std::string whole = folder + "/whole.tif";
    ASSERT_EQ(STREAMS_OK, WriteStill(new StreamsFileLibTiff, whole, image, "Ada Brennan"));
    const Bytes bytes = FileBytes(whole);
    // The strip of 16 * 8 * 4 = 512 bytes starts at 4096. The cuts fall inside the header, right
    // behind it, before the strip, at the strip's end and 20 bytes later, inside what is written
    // after the pixels.
    for (size_t cut : {size_t(4), size_t(8), size_t(100), size_t(4096 + 16 * 8 * 4), size_t(4096 + 16 * 8 * 4 + 20)}) {
        const std::string path = folder + "/cut" + std::to_string(cut) + ".tif";
        ASSERT_TRUE(WriteFileBytes(path, Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut))));
        StreamsDataVideoImage frame;
        // ReadStill answers for open and read together, so it does not matter which of the two
        // notices the cut.
        EXPECT_NE(STREAMS_OK, ReadStill(new StreamsFileLibTiff, path, frame)) << "cut at " << cut;
    }
}

TEST(StillsBrokenTga, SixteenBitPixelsAndRunsDecodeAsTheyShould) {
    const std::string folder = TestOutputFolder("StillsBrokenTgaPixels");
    Bytes sixteen = TgaHeader(2, 16, 2, 1);
    // Two little-endian pixels, 0x7FFF and 0x001F, with five bits a channel and blue lowest. A
    // full channel of 31 becomes 31 * 8 = 248 and not 255, and alpha comes out as 255.
    Append(sixteen, Bytes{0xFF, 0x7F, 0x1F, 0x00});
    ASSERT_TRUE(WriteFileBytes(folder + "/sixteen.tga", sixteen));
    StreamsDataVideoImage frame;
    ASSERT_EQ(STREAMS_OK, ReadStill(new StreamsFileTga, folder + "/sixteen.tga", frame));
    EXPECT_EQ((Bytes{248, 248, 248, 255, 248, 0, 0, 255}), Bytes(frame.GetPicture(), frame.GetPicture() + 8));

    // 0x83 has the run bit set and a count of 3 + 1, so one pixel value fills the whole 2 x 2
    // frame.
    ASSERT_TRUE(WriteFileBytes(folder + "/run.tga", Tga2x2(10, Bytes{0x83, 1, 2, 3, 4})));
    ASSERT_EQ(STREAMS_OK, ReadStill(new StreamsFileTga, folder + "/run.tga", frame));
    EXPECT_EQ((Bytes{1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}), Bytes(frame.GetPicture(), frame.GetPicture() + 16));
}

TEST(StillsBrokenTga, TheExtensionAreaCarriesAspectCommentAndDate) {
    const std::string path = TestOutputFolder("StillsBrokenTgaExtension") + "/frame.tga";
    StreamsDataVideoImage image;
    FillStill(image, StreamsFourccCode("BGRA"), 8, 4);
    // Longer than one 80-character comment line of the extension area, so the text has to be split
    // over three lines and joined again on reading.
    const std::string comment(200, 'c');
    {
        NodeOnFile file(new StreamsFileTga);
        StreamsDataMedia media;
        StreamsMetadata metadata;
        metadata.SetText("Ada Brennan", 1);
        metadata.SetText(comment.c_str(), 3);
        media.SetTypeMetadata(StreamsDataMedia::Metadata, metadata);
        // The aspect is carried as a rectangle, its width and height standing for the ratio 10:11.
        media.SetTypeRect(StreamsDataMedia::PixelAspect, StreamsRect(0, 0, 10, 11));
        ASSERT_EQ(STREAMS_OK, file.OpenWrite(path, media));
        ASSERT_EQ(STREAMS_OK, file.Write(&image));
        ASSERT_EQ(STREAMS_OK, file.Close());
    }
    const Bytes bytes = FileBytes(path);
    // The footer is the last 26 bytes, and its first four give the offset of the extension area.
    const size_t ext = LoadLe32(&bytes[bytes.size() - 26]);
    const time_t now = time(nullptr);
    struct tm local = {};
    localtime_r(&now, &local);
    // In the extension area the month lies at 367, after the size (2), author (41) and comment
    // (324) fields. Day follows at 369 and year at 371, in local time.
    EXPECT_EQ(local.tm_mon + 1, LoadLe16(&bytes[ext + 367]));
    EXPECT_EQ(local.tm_year + 1900, LoadLe16(&bytes[ext + 371]));

    NodeOnFile file(new StreamsFileTga);
    ASSERT_EQ(STREAMS_OK, file.OpenRead(path));
    StreamsDataMedia media = file.Media();
    const StreamsRect aspect = media.GetTypeRect(StreamsDataMedia::PixelAspect);
    EXPECT_EQ(10, aspect.GetRight() - aspect.GetLeft());
    EXPECT_EQ(11, aspect.GetBottom() - aspect.GetTop());
    char text[400];
    const StreamsMetadata metadata = media.GetTypeMetadata(StreamsDataMedia::Metadata);
    ASSERT_TRUE(metadata.GetText(text, sizeof text, 3));
    EXPECT_EQ(comment, text);
    ASSERT_TRUE(metadata.GetText(text, sizeof text, 1));
    EXPECT_STREQ("Ada Brennan", text);
}

// Write failures: a full disk at the given place.
struct FailureCase {
    const char* name;
    NodeMaker node;
    const char* fourcc;
    std::function<bool(int64_t position, int64_t length)> fail;
};

std::ostream& operator<<(std::ostream& out, const FailureCase& c) { return out << c.name; }

class StillsWriteFailure : public ::testing::TestWithParam<FailureCase> {};

// A node may write at once or hold data back until the close, so the error may come from either
// call, but one of them must give it. Any answer other than success or a file error fails too.
TEST_P(StillsWriteFailure, IsAnsweredByTheWriteOrTheClose) {
    const FailureCase& c = GetParam();
    const std::string path = TestOutputFolder(std::string("StillsWriteFailure_") + c.name) + "/frame.img";
    StreamsDataVideoImage image;
    // Packs the four characters into a code with the first one highest: "BGRA" gives 0x42475241.
    FillStill(image, LoadBe32(c.fourcc), 64, 16);
    NodeOnFile file(c.node());
    file.Io().shouldFail = [&c](int64_t position, const uint8_t*, int64_t length) { return c.fail(position, length); };
    StreamsDataMedia media;
    ASSERT_EQ(STREAMS_OK, file.OpenWrite(path, media));
    const int written = file.Write(&image);
    const int closed = file.Close();
    EXPECT_TRUE(written != STREAMS_OK || closed != STREAMS_OK) << "a frame the disk did not take counted as written";
    EXPECT_TRUE(written == STREAMS_OK || written == STREAMS_FILE_ERROR) << written;
    EXPECT_TRUE(closed == STREAMS_OK || closed == STREAMS_FILE_ERROR) << closed;
}

// Our TIFF strip starts on the first block boundary.
constexpr int64_t kTiffStripStart = 4096;
// 4096 + 64 * 16 * 4 = 8192. The 64 x 16 is the raster filled in the test above, so the two must
// change together.
constexpr int64_t kTiffStripEnd = kTiffStripStart + 64 * 16 * 4;

// Rules with == fire only on a write that starts exactly there: 18 is the end of the Targa header,
// and 4 is where a TIFF header holds the offset of its first directory. A node that splits or
// merges its writes differently would need new positions here.
INSTANTIATE_TEST_SUITE_P(
    Files, StillsWriteFailure,
    ::testing::Values(FailureCase{"TgaHeader", kTga, "BGRA", [](int64_t p, int64_t) { return p == 0; }},
                      FailureCase{"TgaPixels", kTga, "BGRA", [](int64_t p, int64_t) { return p == 18; }},
                      FailureCase{"TgaFooter", kTga, "BGRA", [](int64_t p, int64_t) { return p > 18; }},
                      FailureCase{"BmpHeader", kBmp, "24BG", [](int64_t p, int64_t) { return p == 0; }},
                      FailureCase{"BmpPixels", kBmp, "BGRA", [](int64_t p, int64_t) { return p == 4096; }},
                      FailureCase{"TiffStrip", kTiff, "RGBA", [](int64_t p, int64_t) { return p == kTiffStripStart; }},
                      FailureCase{"TiffDirectory", kTiff, "RGBA",
                                  [](int64_t p, int64_t) { return p >= kTiffStripEnd; }},
                      FailureCase{"TiffDirectoryLink", kTiff, "RGBA", [](int64_t p, int64_t) { return p == 4; }}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(StillsWriteFailureTiff, AFrameThatIsNotRgbaIsRefusedAndRowsArePackedWhateverTheFramesRowBytes) {
    const std::string folder = TestOutputFolder("StillsWriteTiffRefused");
    StreamsDataVideoImage image;
    FillStill(image, StreamsFourccCode("BGRA"), 8, 8);
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, WriteStill(new StreamsFileLibTiff, folder + "/bgra.tif", image));
    // Rows of 32 pixel bytes are given 12 bytes of padding, 44 in all.
    FillStill(image, StreamsFourccCode("RGBA"), 8, 8, 8 * 4 + 12);
    ASSERT_EQ(STREAMS_OK, WriteStill(new StreamsFileLibTiff, folder + "/padded.tif", image));
    const CommandResult dump = RunCommand({"tiffdump", folder + "/padded.tif"});
    // One strip of 8 * 32 = 256 bytes shows that the padding was left out; with it the count would
    // be 8 * 44 = 352.
    EXPECT_NE(std::string::npos, dump.out.find("StripByteCounts (279) LONG (4) 1<256>")) << dump.out;
}

}  // namespace
