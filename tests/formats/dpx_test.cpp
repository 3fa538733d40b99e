// DPX and Cineon judged from outside: files we write decoded by FFmpeg to
// the 10-bit values we wrote, their timecode as libavutil packs and prints
// it, their header fields as ImageMagick shows them; files FFmpeg and
// ImageMagick write read with their raster, rate, timecode and pixel
// words; layouts we do not read refused; broken headers answered with
// errors.
#include "formats/streamsfilecin.h"
#include "formats/streamsfiledpx.h"
#include "streams/records/datavideoimage.h"
#include "streams/values/metadata.h"
#include "system/byteorder.h"
#include "system/mediaformat.h"
#include "tests/formats/support/avitestfile.h"
#include "tests/formats/support/movreadsupport.h"
#include "tests/formats/support/nodeonfile.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/timecode.h>
}

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Checks the DPX and Cineon nodes against FFmpeg, libavutil and ImageMagick, so that a mistake
// shared by our writer and reader still shows. FillFrame makes a known picture, WriteOne puts it
// through a node, and FfmpegGbrp10 and Planes bring the decoded file and the original into one
// layout for comparison. The crafted cases start from a frame we wrote, change header bytes at
// fixed offsets and open the result through DpxFixture. The raster is 64 x 36 throughout, so a
// written DPX file has 4,096 header bytes and 9,216 of pixels.
constexpr int kWidth = 64;
constexpr int kHeight = 36;

// The first character goes into the highest byte: "r10k" gives 0x7231306B. Four characters are
// read without a length check, so the text must have at least four. The casts through uint8_t keep
// a negative char from spreading its sign over the other bytes.
uint32_t Code(const char* text) {
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
           uint32_t(uint8_t(text[3]));
}

// The 10-bit components of pixel (x, y): every value differs from its
// neighbours and the three differ from each other.
struct Rgb {
    uint16_t r, g, b;
};
// The mask wraps the sums into 0..1023. Pixel (0, 0) is 0, 300, 700 and pixel (1, 0) is 13, 305,
// 729; at (63, 35) red is 1064 and wraps to 40.
Rgb PixelAt(int x, int y) {
    return {uint16_t((x * 13 + y * 7) & 1023), uint16_t((x * 5 + y * 31 + 300) & 1023),
            uint16_t((x * 29 + y * 3 + 700) & 1023)};
}

// A frame of the test pixels: R, G, B filled into the top 30 bits of each
// word, the word in the byte order of the format; rowBytes > width x 4 pads
// each row with 0xEE.
void FillFrame(StreamsDataVideoImage& image, uint32_t fourcc, int64_t rowBytes = kWidth * 4) {
    // The upper-case R marks the big-endian formats; r10k and r10g take the other branch.
    const bool be = fourcc == Code("R10k") || fourcc == Code("R10g");
    image.SetType64(StreamsDataVideoImage::Width, kWidth);
    image.SetType64(StreamsDataVideoImage::Height, kHeight);
    image.SetType64(StreamsDataVideoImage::PixelFormat, fourcc);
    image.SetType64(StreamsDataVideoImage::RowBytes, rowBytes);
    image.SetType64(StreamsDataVideoImage::Size, rowBytes * kHeight);
    // Size is set before the pointer is taken, because rowBytes x height bytes are written through
    // it.
    uint8_t* p = image.GetPicture();
    // The whole buffer is filled first and the pixels laid over it, so 0xEE survives just in the
    // row padding. With the default rowBytes none is left.
    std::memset(p, 0xEE, size_t(rowBytes * kHeight));
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const Rgb c = PixelAt(x, y);
            // Red sits in bits 22 to 31, green in 12 to 21, blue in 2 to 11, and the two lowest
            // bits stay 0. Pixel (0, 0) becomes 0x0012CAF0, stored as 00 12 CA F0 in big-endian
            // order.
            Store32(p + y * rowBytes + x * 4, uint32_t(c.r) << 22 | uint32_t(c.g) << 12 | uint32_t(c.b) << 2, be);
        }
    }
}

// The defaults are a complete description: 30000/1001, timecode 0, non-drop, no texts. Tests that
// pass Media() rely on them.
struct Media {
    QOVTimeBase rate{30000, 1001};
    int64_t timecode = 0;
    bool dropFrame = false;
    std::string author;
    std::string copyright;
};

// The pixel format is not set here. The image alone carries it, so a format the node refuses shows
// up at Write and not at OpenWrite.
StreamsDataMedia MakeMedia(const Media& m) {
    StreamsDataMedia media;
    media.SetType64(StreamsDataMedia::Width, kWidth);
    media.SetType64(StreamsDataMedia::Height, kHeight);
    media.SetTypeTimeBase(StreamsDataMedia::FrameRate, m.rate);
    media.SetType64(StreamsDataMedia::Timecode, m.timecode);
    media.SetType64(StreamsDataMedia::DropFrame, m.dropFrame ? 1 : 0);
    StreamsMetadata metadata;
    metadata.SetText(m.author.c_str(), StreamsMetadata::kAuthor);
    metadata.SetText(m.copyright.c_str(), StreamsMetadata::kCopyright);
    media.SetTypeMetadata(StreamsDataMedia::Metadata, metadata);
    return media;
}

// Writes one frame file; the node's answers.
int WriteOne(StreamsFile* node, const std::string& path, const Media& m, StreamsDataVideoImage& image) {
    // Callers hand over a freshly made node and do not delete it themselves.
    NodeOnFile file(node);
    const int rc = file.OpenWrite(path, MakeMedia(m));
    if (rc != STREAMS_OK) return rc;
    const int written = file.Write(&image);
    const int closed = file.Close();
    // The file is closed even after a failed write, and the write's error is the one reported; the
    // answer of Close counts when the write succeeded.
    return written != STREAMS_OK ? written : closed;
}

std::vector<uint8_t> FileBytes(const std::string& path) {
    // A file that cannot be opened gives an empty vector, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Truncating drops the bytes of an earlier run, which would otherwise remain behind a shorter
    // file and hide a cut.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// FFmpeg's decode as planar 10-bit G, B, R, little-endian 16-bit words.
std::vector<uint16_t> FfmpegGbrp10(const std::string& path, std::string* err) {
    const CommandResult r =
        RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-i", path, "-f", "rawvideo", "-pix_fmt", "gbrp10le", "-"});
    *err = r.err;
    // Two bytes make one value, so a good decode gives 64 x 36 x 3 = 6,912 of them. When FFmpeg
    // fails there is little or no output, the comparison fails, and err tells why.
    std::vector<uint16_t> out(r.out.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) out[i] = LoadLe16(r.out.data() + 2 * i);
    return out;
}

// The picture's components as FFmpeg lays them out (gbrp10).
std::vector<uint16_t> Planes(const uint8_t* pixels, int64_t rowBytes, bool be) {
    // One plane has 2,304 values: green starts at 0, blue at 2,304 and red at 4,608.
    const size_t plane = size_t(kWidth) * kHeight;
    std::vector<uint16_t> out(plane * 3);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t w = Load32(pixels + y * rowBytes + x * 4, be);
            const size_t i = size_t(y) * kWidth + size_t(x);
            // The shifts undo the packing of FillFrame and drop the two lowest bits, so what a
            // file keeps there does not affect a comparison. Red needs no mask, since the shift
            // leaves ten bits.
            out[i] = uint16_t((w >> 12) & 1023);
            out[plane + i] = uint16_t((w >> 2) & 1023);
            out[2 * plane + i] = uint16_t(w >> 22);
        }
    }
    return out;
}

// Takes the first place where the key is followed by a colon and a space, and returns the rest of
// that line; a key that is absent gives an empty string. On a last line without a newline, find
// returns npos and substr stops at the end of the text.
std::string IdentifyValue(const std::string& verbose, const std::string& key) {
    const size_t at = verbose.find(key + ": ");
    if (at == std::string::npos) return "";
    const size_t begin = at + key.size() + 2;
    return verbose.substr(begin, verbose.find('\n', begin) - begin);
}

struct WriteCase {
    // Names the test case and its output folder, so it must be unique and made of letters, digits
    // and underscores.
    const char* name;
    const char* fourcc;
    bool dropFrame;
    bool bottomUp;
};

// GoogleTest finds this overload by argument type and prints the name of a failing case; without
// it the raw bytes of the struct would be shown.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class DpxWrite : public testing::TestWithParam<WriteCase> {};

// One file is judged four ways: pixels by FFmpeg, the timecode word by libavutil, the header texts
// by ImageMagick, and all of it together by our own reader.
TEST_P(DpxWrite, FfmpegAndImageMagickReadWhatWasWritten) {
    ASSERT_TRUE(HaveFfmpegTools());
    const WriteCase& c = GetParam();
    const std::string path = TestOutputFolder(std::string("DpxWrite_") + c.name) + "/frame.dpx";
    Media m;
    m.timecode = 107892;  // 01:00:00;00 in drop frame, 00:59:56:12 non-drop
    m.dropFrame = c.dropFrame;
    m.author = "Merrow capture";
    m.copyright = "(c) The Studio";
    StreamsDataVideoImage image;
    FillFrame(image, Code(c.fourcc));
    // The media timecode is that of frame 0, so this file must carry 107892 + 3 = 107895. A writer
    // that stored the start for each frame would fail below.
    image.SetType64(StreamsDataVideoImage::Frame, 3);
    // Bottom-up is a mark in the header, not a reordering: the rows are expected in the file as
    // they lie in memory, and the flag must come back with them.
    image.SetType64(StreamsDataVideoImage::BottomUp, c.bottomUp ? 1 : 0);
    ASSERT_EQ(STREAMS_OK, WriteOne(new StreamsFileDpx, path, m, image));
    const bool be = c.fourcc[0] == 'R';

    std::string err;
    EXPECT_EQ(Planes(image.GetPicture(), kWidth * 4, be), FfmpegGbrp10(path, &err)) << err;

    // The timecode word: libavutil's SMPTE packing, byte-swapped as DPX
    // keeps hours first.
    AVTimecode tc;
    // The library is started at the frame's own number, so frame 0 of this AVTimecode is the frame
    // in the file.
    ASSERT_EQ(0, av_timecode_init(&tc, AVRational{30000, 1001}, c.dropFrame ? AV_TIMECODE_FLAG_DROPFRAME : 0,
                                  int(m.timecode + 3), nullptr));
    const std::vector<uint8_t> bytes = FileBytes(path);
    // Asserted before the timecode word is loaded, so offset 1920 lies inside the vector.
    ASSERT_EQ(size_t(4096 + kWidth * 4 * kHeight), bytes.size());
    // The digits can be read off the word: 00:59:56:15 is 0x15565900 from libavutil and 0x00595615
    // after the swap. For 01:00:00;03 the expected word is 0x01000043, where 0x40 is the
    // drop-frame flag beside the frame digits.
    EXPECT_EQ(__builtin_bswap32(av_timecode_get_smpte_from_framenum(&tc, 0)), Load32(bytes.data() + 1920, be));
    char text[AV_TIMECODE_STR_SIZE];
    av_timecode_make_string(&tc, text, 0);
    const auto frames = ProbeSections(Ffprobe(path, {"-show_frames"}, &err), "FRAME");
    ASSERT_EQ(1u, frames.size()) << err;
    EXPECT_EQ(text, frames[0].Get("TAG:timecode"));
    // Pins libavutil's own text to a literal, so a wrong start number cannot pass by being wrong
    // on both sides. Drop frame skips 108 numbers in the first hour, hence the difference between
    // the two texts.
    EXPECT_EQ(c.dropFrame ? "01:00:00;03" : "00:59:56:15", std::string(text));

    const CommandResult identify = RunCommand({"identify", "-verbose", path});
    ASSERT_EQ(0, identify.exitCode) << identify.err;
    EXPECT_EQ("Merrow capture", IdentifyValue(identify.out, "dpx:file.creator"));
    EXPECT_EQ("(c) The Studio", IdentifyValue(identify.out, "dpx:file.copyright"));
    EXPECT_EQ("29.97", IdentifyValue(identify.out, "dpx:television.frame_rate"));
    EXPECT_EQ(c.bottomUp ? "BottomLeft" : "TopLeft", IdentifyValue(identify.out, "Orientation"));

    // And back through our reader.
    NodeOnFile reader(new StreamsFileDpx);
    ASSERT_EQ(STREAMS_OK, reader.OpenRead(path)) << reader.LogText();
    StreamsDataMedia media = reader.Media();
    EXPECT_EQ(Code(c.fourcc), uint32_t(media.GetType64(StreamsDataMedia::VideoFormat)));
    // A single frame file opened alone reports its own timecode as the start, not that of the
    // take.
    EXPECT_EQ(m.timecode + 3, media.GetType64(StreamsDataMedia::Timecode));
    EXPECT_EQ(c.dropFrame ? 1 : 0, media.GetType64(StreamsDataMedia::DropFrame));
    EXPECT_EQ(QOVTimeBase(30000, 1001), media.GetTypeTimeBase(StreamsDataMedia::FrameRate));
    StreamsDataVideoImage back;
    ASSERT_EQ(STREAMS_OK, reader.Read(&back));
    EXPECT_EQ(c.bottomUp ? 1 : 0, back.GetType64(StreamsDataVideoImage::BottomUp));
    EXPECT_EQ(0, std::memcmp(image.GetPicture(), back.GetPicture(), size_t(kWidth * 4 * kHeight)));
}

// The four cases use each fourcc once, and spread drop frame over both byte orders; the lambda
// replaces the numbers GoogleTest would give them with their names.
INSTANTIATE_TEST_SUITE_P(Files, DpxWrite,
                         testing::Values(WriteCase{"little_endian", "r10k", false, false},
                                         WriteCase{"big_endian_drop_frame", "R10k", true, false},
                                         WriteCase{"log_bottom_up", "R10g", false, true},
                                         WriteCase{"log_little_endian_drop_frame", "r10g", true, false}),
                         [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// ---- Files other programs write ----

struct ForeignCase {
    const char* name;
    std::vector<std::string> command;  // the output path is appended
    // The expected answer of OpenRead. When it is not STREAMS_OK, the test stops there and the
    // fields below are not looked at.
    int openResult;
    const char* fourcc;
    QOVTimeBase rate;
    int64_t timecode;
};

void PrintTo(const ForeignCase& c, std::ostream* os) { *os << c.name; }

class DpxForeign : public testing::TestWithParam<ForeignCase> {};

// The other program makes the file, our node reads it, and FFmpeg's decode of the same file is the
// reference for the pixels, so no expected picture has to be kept.
TEST_P(DpxForeign, ReadWithItsRasterRateTimecodeAndPixels) {
    ASSERT_TRUE(HaveFfmpegTools());
    const ForeignCase& c = GetParam();
    const std::string path = TestOutputFolder(std::string("DpxForeign_") + c.name) + "/frame.dpx";
    std::vector<std::string> command = c.command;
    // Both programs take the output file as their last argument, which is why the commands are
    // kept without it.
    command.push_back(path);
    const CommandResult made = RunCommand(command);
    ASSERT_EQ(0, made.exitCode) << made.err;

    NodeOnFile reader(new StreamsFileDpx);
    ASSERT_EQ(c.openResult, reader.OpenRead(path)) << reader.LogText();
    if (c.openResult != STREAMS_OK) return;
    StreamsDataMedia media = reader.Media();
    EXPECT_EQ(Code(c.fourcc), uint32_t(media.GetType64(StreamsDataMedia::VideoFormat)));
    EXPECT_EQ(kWidth, media.GetType64(StreamsDataMedia::Width));
    EXPECT_EQ(kHeight, media.GetType64(StreamsDataMedia::Height));
    EXPECT_EQ(c.rate, media.GetTypeTimeBase(StreamsDataMedia::FrameRate));
    EXPECT_EQ(c.timecode, media.GetType64(StreamsDataMedia::Timecode));
    StreamsDataVideoImage image;
    ASSERT_EQ(STREAMS_OK, reader.Read(&image));
    std::string err;
    EXPECT_EQ(FfmpegGbrp10(path, &err), Planes(image.GetPicture(), kWidth * 4, c.fourcc[0] == 'R')) << err;
}

// The size is spelled out in the filter text and must follow kWidth and kHeight if they change.
// The -y lets a repeated run overwrite its earlier file.
std::vector<std::string> FfmpegDpx(const char* pixelFormat) {
    return {"ffmpeg", "-v",      "error",      "-nostdin", "-y",     "-f",      "lavfi", "-i",
            "testsrc2=size=64x36", "-frames:v", "1", "-pix_fmt", pixelFormat};
}

// The defines must come before the output path, which the test appends. The 64x36 here is also
// tied to kWidth and kHeight.
std::vector<std::string> MagickDpx(std::vector<std::string> defines) {
    std::vector<std::string> c = {"convert", "-size", "64x36", "gradient:red-blue", "-depth", "10"};
    c.insert(c.end(), defines.begin(), defines.end());
    return c;
}

// Expected of the FFmpeg files, and the same rate the DPX reader falls back to when the rate field
// holds nothing usable.
const QOVTimeBase kDefaultRate(30000, 1001);

// Timecodes are expected as frame counts at the rounded rate. 01:02:03:04 at 25 is 3,723 seconds x
// 25 + 4 = 93,079, and ten seconds at 23.976 count 24 frames each, giving 240. The 8-bit and
// 16-bit files are proper DPX that the reader must refuse at open.
INSTANTIATE_TEST_SUITE_P(
    Files, DpxForeign,
    testing::Values(
        ForeignCase{"ffmpeg_gbrp10le", FfmpegDpx("gbrp10le"), STREAMS_OK, "r10k", kDefaultRate, 0},
        ForeignCase{"ffmpeg_gbrp10be", FfmpegDpx("gbrp10be"), STREAMS_OK, "R10k", kDefaultRate, 0},
        ForeignCase{"ffmpeg_rgb24", FfmpegDpx("rgb24"), STREAMS_BAD_DATA, "", kDefaultRate, 0},
        ForeignCase{"ffmpeg_rgb48", FfmpegDpx("rgb48le"), STREAMS_BAD_DATA, "", kDefaultRate, 0},
        ForeignCase{"imagemagick_25",
                    MagickDpx({"-define", "dpx:television.time.code=01:02:03:04", "-define",
                               "dpx:television.frame_rate=25"}),
                    STREAMS_OK, "R10k", QOVTimeBase(25000, 1000), ((1 * 60 + 2) * 60 + 3) * 25 + 4},
        ForeignCase{"imagemagick_23976",
                    MagickDpx({"-define", "dpx:television.time.code=00:00:10:00", "-define",
                               "dpx:television.frame_rate=23.976"}),
                    STREAMS_OK, "R10k", QOVTimeBase(24000, 1001), 240}),
    [](const testing::TestParamInfo<ForeignCase>& info) { return std::string(info.param.name); });

TEST(Cineon, OursReadByImageMagickAndTheirsReadByUs) {
    const std::string folder = TestOutputFolder("CineonBothWays");
    const std::string ours = folder + "/ours.cin";
    StreamsDataVideoImage image;
    FillFrame(image, Code("R10g"));
    Media m;
    // Whole 24, so the rate read back equals what the Cineon reader gives for a file without one;
    // CineonRateFieldTakesTheTableRateOr24 tells the two apart with other rates.
    m.rate = QOVTimeBase(24000, 1000);
    ASSERT_EQ(STREAMS_OK, WriteOne(new StreamsFileCin, ours, m, image));
    const CommandResult identify = RunCommand({"identify", "-format", "%w %h %z %m", ours});
    ASSERT_EQ(0, identify.exitCode) << identify.err;
    EXPECT_EQ("64 36 10 CIN", identify.out);

    NodeOnFile back(new StreamsFileCin);
    ASSERT_EQ(STREAMS_OK, back.OpenRead(ours)) << back.LogText();
    EXPECT_EQ(QOVTimeBase(24000, 1000), back.Media().GetTypeTimeBase(StreamsDataMedia::FrameRate));
    StreamsDataVideoImage read;
    ASSERT_EQ(STREAMS_OK, back.Read(&read));
    EXPECT_EQ(0, std::memcmp(image.GetPicture(), read.GetPicture(), size_t(kWidth * 4 * kHeight)));

    const std::string theirs = folder + "/theirs.cin";
    const CommandResult made = RunCommand({"convert", "-size", "64x36", "gradient:red-blue", "-depth", "10", theirs});
    ASSERT_EQ(0, made.exitCode) << made.err;
    NodeOnFile reader(new StreamsFileCin);
    ASSERT_EQ(STREAMS_OK, reader.OpenRead(theirs)) << reader.LogText();
    StreamsDataMedia media = reader.Media();
    EXPECT_EQ(Code("R10g"), uint32_t(media.GetType64(StreamsDataMedia::VideoFormat)));
    EXPECT_EQ(kWidth, media.GetType64(StreamsDataMedia::Width));
    EXPECT_EQ(kHeight, media.GetType64(StreamsDataMedia::Height));
    EXPECT_EQ(QOVTimeBase(24000, 1000), media.GetTypeTimeBase(StreamsDataMedia::FrameRate)) << "no rate stored";
    StreamsDataVideoImage pixels;
    ASSERT_EQ(STREAMS_OK, reader.Read(&pixels));
    const std::vector<uint8_t> bytes = FileBytes(theirs);
    // Big-endian word 4 says where the pixels start. It is taken from the file because another
    // program chose it; our own files are not needed to judge it.
    const uint32_t offset = LoadBe32(bytes.data() + 4);
    // The pixels must run exactly to the end of the file, which also keeps the memcmp below inside
    // the vector.
    ASSERT_EQ(size_t(offset) + kWidth * 4 * kHeight, bytes.size());
    EXPECT_EQ(0, std::memcmp(bytes.data() + offset, pixels.GetPicture(), size_t(kWidth * 4 * kHeight)));
    // Red to blue from top to bottom (as log values): the first row is red,
    // the last blue.
    const uint32_t first = LoadBe32(pixels.GetPicture());
    // The last row starts at 35 x 256 = 8,960 bytes.
    const uint32_t last = LoadBe32(pixels.GetPicture() + (kHeight - 1) * kWidth * 4);
    EXPECT_GT(first >> 22, (first >> 2) & 1023);
    EXPECT_GT((last >> 2) & 1023, last >> 22);
}

// ---- Header fields, crafted ----

class DpxFixture : public testing::Test {
protected:
    // A frame we write, as bytes, big-endian or not. A folder per test:
    // CTest runs the cases side by side, and a reader must never see another
    // case's frame half-written.
    std::vector<uint8_t> Written(const char* fourcc) {
        // Parameterised tests have slashes in both names, as in Files/DpxBroken, which would turn
        // into nested folders; they become underscores.
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "_" + test->name();
        std::replace(name.begin(), name.end(), '/', '_');
        const std::string path = TestOutputFolder("DpxFixture_" + name + "_" + fourcc) + "/frame.dpx";
        StreamsDataVideoImage image;
        FillFrame(image, Code(fourcc));
        // EXPECT and not ASSERT, because ASSERT returns without a value and this method has to
        // return the bytes.
        EXPECT_EQ(STREAMS_OK, WriteOne(new StreamsFileDpx, path, Media(), image));
        return FileBytes(path);
    }
    // Opens the bytes as a file of the node; the answer.
    int Open(StreamsFile* node, const std::vector<uint8_t>& bytes, const std::string& name) {
        // The file has no extension: the caller's node decides how it is read. The name must
        // differ between tests that may run at the same time.
        const std::string path = TestOutputFolder("DpxCrafted_" + name) + "/frame";
        WriteBytes(path, bytes);
        // The reader is kept in the fixture so the test can ask for media, frames and log after
        // Open returns. Another Open replaces it and ends the earlier node.
        reader.reset(new NodeOnFile(node));
        return reader->OpenRead(path);
    }
    std::unique_ptr<NodeOnFile> reader;
};

// 23.976 and 23.976023 both land on 24000/1001, while 23.95 is too far from it and becomes
// 23950/1000. Rates without a near neighbour, such as 12.5, count the same way in thousandths.
TEST(FrameRateTable, FloatRatesSnapToTheTableOrCountInThousandths) {
    const struct {
        double fps;
        QOVTimeBase expected;
    } cases[] = {{23.976, {24000, 1001}}, {23.976023, {24000, 1001}}, {29.97, {30000, 1001}},
                 {59.94, {60000, 1001}},  {25.0, {25000, 1000}},     {24.0, {24000, 1000}},
                 {12.5, {12500, 1000}},   {23.95, {23950, 1000}}};
    for (const auto& c : cases) EXPECT_EQ(c.expected, QOVTimeBase::FromFramesPerSecond(c.fps)) << c.fps;
}

// The words are the bits of a 32-bit float. All bits set, 0, 0.5 and 120 must give the default
// 30000/1001; 25 and 23.976 must be taken as stored.
TEST_F(DpxFixture, RateFieldsTakeTheTableRateOrTheDefault) {
    const struct {
        uint32_t word;
        QOVTimeBase expected;
    } cases[] = {{0xFFFFFFFFu, {30000, 1001}}, {0, {30000, 1001}}, {0x3F000000u /* 0.5 */, {30000, 1001}},
                 {0x42F00000u /* 120 */, {30000, 1001}}, {0x41C80000u /* 25 */, {25000, 1000}},
                 {0x41BFCED9u /* 23.976 */, {24000, 1001}}};
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = Written("r10k");
        // Little-endian, because the frame was written as r10k and its whole header follows that
        // byte order.
        StoreLe32(bytes.data() + 1940, c.word);
        ASSERT_EQ(STREAMS_OK, Open(new StreamsFileDpx, bytes, "rate")) << reader->LogText();
        EXPECT_EQ(c.expected, reader->Media().GetTypeTimeBase(StreamsDataMedia::FrameRate)) << std::hex << c.word;
    }
}

TEST_F(DpxFixture, CineonRateFieldTakesTheTableRateOr24) {
    const std::string path = TestOutputFolder("CineonRate") + "/frame.cin";
    StreamsDataVideoImage image;
    // The Cineon writer takes R10k as well as R10g; the little-endian r10k is refused, as the
    // writing tests below show.
    FillFrame(image, Code("R10k"));
    ASSERT_EQ(STREAMS_OK, WriteOne(new StreamsFileCin, path, Media(), image));
    // NaN fails every ordered comparison, so a range check written the wrong way round would let
    // it through. It must end at 24 like 0 and 150.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float rate;
        QOVTimeBase expected;
    } cases[] = {{0.0f, {24000, 1000}}, {nan, {24000, 1000}}, {150.0f, {24000, 1000}},
                 {25.0f, {25000, 1000}}, {29.97f, {30000, 1001}}};
    for (const auto& c : cases) {
        // Read afresh for each case, so the change is made to the frame as written and not to the
        // previous case's bytes.
        std::vector<uint8_t> bytes = FileBytes(path);
        StoreFloat(bytes.data() + 1072, c.rate, true);
        ASSERT_EQ(STREAMS_OK, Open(new StreamsFileCin, bytes, "cinrate")) << reader->LogText();
        EXPECT_EQ(c.expected, reader->Media().GetTypeTimeBase(StreamsDataMedia::FrameRate)) << c.rate;
    }
}

// A frame read whole has its pixels at the image offset, the block's tail
// past the file zero; an offset not a multiple of 4 reads only the pixels.
TEST_F(DpxFixture, WholeFileReadAndOddOffsetRead) {
    std::vector<uint8_t> bytes = Written("R10k");
    const std::vector<uint8_t> pixels(bytes.begin() + 4096, bytes.end());
    ASSERT_EQ(STREAMS_OK, Open(new StreamsFileDpx, bytes, "whole")) << reader->LogText();
    StreamsDataVideoImage image;
    ASSERT_EQ(STREAMS_OK, reader->Read(&image));
    EXPECT_EQ(4096, image.GetType64(StreamsDataVideoImage::PictureOffset));
    // Rounds up to whole blocks: the file has 13,312 bytes, and (13,312 + 4,095) / 4,096 is 4, so
    // 16,384 are expected.
    const int64_t whole = (int64_t(bytes.size()) + 4095) / 4096 * 4096;
    EXPECT_EQ(whole, image.GetType64(StreamsDataVideoImage::Size));
    EXPECT_EQ(0, std::memcmp(pixels.data(), image.GetPicture(), pixels.size()));
    // GetPicture already points past the header, so the tail starts 9,216 bytes on and has 16,384
    // - 13,312 = 3,072 bytes.
    const uint8_t* tail = image.GetPicture() + pixels.size();
    EXPECT_TRUE(std::all_of(tail, tail + (whole - int64_t(bytes.size())), [](uint8_t b) { return b == 0; }));

    // The same pixels at 4098.
    bytes.insert(bytes.begin() + 4096, {0xAB, 0xCD});
    StoreBe32(bytes.data() + 4, 4098);
    ASSERT_EQ(STREAMS_OK, Open(new StreamsFileDpx, bytes, "odd")) << reader->LogText();
    StreamsDataVideoImage odd;
    ASSERT_EQ(STREAMS_OK, reader->Read(&odd));
    // Without the header in the buffer the picture starts at 0, and Size is the 9,216 pixel bytes
    // without rounding to blocks.
    EXPECT_EQ(0, odd.GetType64(StreamsDataVideoImage::PictureOffset));
    EXPECT_EQ(int64_t(pixels.size()), odd.GetType64(StreamsDataVideoImage::Size));
    EXPECT_EQ(0, std::memcmp(pixels.data(), odd.GetPicture(), pixels.size()));
}

struct BrokenCase {
    const char* name;
    bool cineon;
    // Changes a good file in place, so a case differs from a readable frame by its own damage
    // alone.
    std::function<void(std::vector<uint8_t>&)> damage;
    int openResult;
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

// DpxFixture already derives from testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class DpxBroken : public DpxFixture, public testing::WithParamInterface<BrokenCase> {};

TEST_P(DpxBroken, AnswersAnErrorAndReadsNothingPastTheFile) {
    const BrokenCase& c = GetParam();
    std::vector<uint8_t> bytes;
    // Written makes DPX files, so the Cineon source is written here.
    if (c.cineon) {
        // A folder per case: CTest runs the cases side by side.
        const std::string path = TestOutputFolder(std::string("CineonBrokenSource_") + c.name) + "/frame.cin";
        StreamsDataVideoImage image;
        FillFrame(image, Code("R10g"));
        ASSERT_EQ(STREAMS_OK, WriteOne(new StreamsFileCin, path, Media(), image));
        bytes = FileBytes(path);
    } else {
        bytes = Written("R10k");
    }
    c.damage(bytes);
    // The cast gives both branches of the conditional one type; two unrelated node pointers would
    // not compile.
    EXPECT_EQ(c.openResult, Open(c.cineon ? static_cast<StreamsFile*>(new StreamsFileCin) : new StreamsFileDpx, bytes,
                                 std::string("broken_") + c.name))
        << reader->LogText();
}

// The two answers are kept apart. An empty, too short or wrongly marked file is
// STREAMS_FILE_ERROR; a recognised header with a raster, layout or length the reader cannot serve
// is STREAMS_BAD_DATA. The sources are big-endian, so the fields are stored with the Be functions.
// One missing byte is enough for cut_pixels.
INSTANTIATE_TEST_SUITE_P(
    Files, DpxBroken,
    testing::Values(
        BrokenCase{"empty", false, [](auto& b) { b.clear(); }, STREAMS_FILE_ERROR},
        BrokenCase{"shorter_than_the_generic_header", false, [](auto& b) { b.resize(1000); }, STREAMS_FILE_ERROR},
        BrokenCase{"wrong_magic", false, [](auto& b) { b[0] = 'X'; }, STREAMS_FILE_ERROR},
        BrokenCase{"cut_pixels", false, [](auto& b) { b.resize(b.size() - 1); }, STREAMS_BAD_DATA},
        BrokenCase{"raster_larger_than_the_file", false, [](auto& b) { StoreBe32(b.data() + 776, 100000); },
                   STREAMS_BAD_DATA},
        BrokenCase{"huge_raster", false,
                   [](auto& b) {
                       // With both sides at 2^32 - 1, width x height x 4 is close to 2^66 and does
                       // not fit 64 bits, so a size check that simply multiplies could wrap to a
                       // small number.
                       StoreBe32(b.data() + 772, 0xFFFFFFFFu);
                       StoreBe32(b.data() + 776, 0xFFFFFFFFu);
                   },
                   STREAMS_BAD_DATA},
        BrokenCase{"zero_width", false, [](auto& b) { StoreBe32(b.data() + 772, 0); }, STREAMS_BAD_DATA},
        BrokenCase{"offset_past_the_end", false, [](auto& b) { StoreBe32(b.data() + 4, 0x7FFFFFF0u); },
                   STREAMS_BAD_DATA},
        BrokenCase{"eight_bits", false, [](auto& b) { b[803] = 8; }, STREAMS_BAD_DATA},
        BrokenCase{"ycbcr_descriptor", false, [](auto& b) { b[800] = 100; }, STREAMS_BAD_DATA},
        BrokenCase{"packing_0", false, [](auto& b) { StoreBe16(b.data() + 804, 0); }, STREAMS_BAD_DATA},
        BrokenCase{"two_elements", false, [](auto& b) { StoreBe16(b.data() + 770, 2); }, STREAMS_BAD_DATA},
        BrokenCase{"row_padding", false, [](auto& b) { StoreBe32(b.data() + 812, 4); }, STREAMS_BAD_DATA},
        BrokenCase{"right_to_left", false, [](auto& b) { StoreBe16(b.data() + 768, 1); }, STREAMS_BAD_DATA},
        BrokenCase{"turned", false, [](auto& b) { StoreBe16(b.data() + 768, 4); }, STREAMS_BAD_DATA},
        BrokenCase{"cineon_empty", true, [](auto& b) { b.clear(); }, STREAMS_FILE_ERROR},
        BrokenCase{"cineon_wrong_magic", true, [](auto& b) { b[0] = 0; }, STREAMS_FILE_ERROR},
        BrokenCase{"cineon_eight_bits", true, [](auto& b) { b[198] = 8; }, STREAMS_BAD_DATA},
        BrokenCase{"cineon_two_channels", true, [](auto& b) { b[193] = 2; }, STREAMS_BAD_DATA},
        BrokenCase{"cineon_channels_differ", true, [](auto& b) { StoreBe32(b.data() + 196 + 28 + 4, 32); },
                   STREAMS_BAD_DATA},
        BrokenCase{"cineon_cut_pixels", true, [](auto& b) { b.resize(b.size() - 4); }, STREAMS_BAD_DATA},
        BrokenCase{"cineon_huge_raster", true,
                   [](auto& b) {
                       // The channel records are 28 bytes apart, so the offsets are 200, 228 and
                       // 256. All three get the same value; changing one alone would be the
                       // cineon_channels_differ case.
                       for (int c = 0; c < 3; ++c) StoreBe32(b.data() + 196 + 28 * c + 4, 0x7FFFFFFFu);
                   },
                   STREAMS_BAD_DATA},
        BrokenCase{"cineon_mirrored", true, [](auto& b) { b[192] = 2; }, STREAMS_BAD_DATA}),
    [](const testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

// ---- Writing ----

TEST(DpxWriteEdges, PaddedRowsLoseTheirPaddingAndUnknownFormatsWriteNothing) {
    const std::string folder = TestOutputFolder("DpxWriteEdges");
    StreamsDataVideoImage padded;
    // Rows of 256 + 64 = 320 bytes. The file must still have 256 per row, and none of the 0xEE
    // filling.
    FillFrame(padded, Code("r10k"), kWidth * 4 + 64);
    ASSERT_EQ(STREAMS_OK, WriteOne(new StreamsFileDpx, folder + "/padded.dpx", Media(), padded));
    StreamsDataVideoImage plain;
    FillFrame(plain, Code("r10k"));
    const std::vector<uint8_t> bytes = FileBytes(folder + "/padded.dpx");
    ASSERT_EQ(size_t(4096 + kWidth * 4 * kHeight), bytes.size());
    EXPECT_EQ(0, std::memcmp(plain.GetPicture(), bytes.data() + 4096, size_t(kWidth * 4 * kHeight)));

    // Each entry brings its own node, which goes to a NodeOnFile in the loop. The r10k entry is
    // for Cineon alone, since DPX writes that format.
    const struct {
        StreamsFile* node;
        const char* fourcc;
        const char* file;
    } refused[] = {{new StreamsFileDpx, "v210", "v210.dpx"},
                   {new StreamsFileCin, "v210", "v210.cin"},
                   {new StreamsFileCin, "r10k", "r10k.cin"}};
    for (const auto& r : refused) {
        StreamsDataVideoImage image;
        FillFrame(image, Code("r10k"));
        // The buffer is filled as r10k and relabelled afterwards: the refusal must come from the
        // format, so the pixels under it do not matter.
        image.SetType64(StreamsDataVideoImage::PixelFormat, Code(r.fourcc));
        NodeOnFile file(r.node);
        ASSERT_EQ(STREAMS_OK, file.OpenWrite(folder + "/" + r.file, MakeMedia(Media())));
        EXPECT_EQ(STREAMS_NOT_SUPPORTED, file.Write(&image)) << r.file;
        file.Close();
        // Holds for an empty file and for one that was not created; what matters is that no header
        // was left without its picture.
        EXPECT_TRUE(FileBytes(folder + "/" + r.file).empty()) << r.file;
    }
}

TEST(DpxWriteEdges, CineonNamesAndTimeFields) {
    const std::string folder = TestOutputFolder("CineonNames");
    // The name alone is longer than the 100 bytes the header has for it, so both name fields must
    // be cut.
    const std::string path = folder + "/" + std::string(120, 'n') + ".cin";
    StreamsDataVideoImage image;
    FillFrame(image, Code("R10g"));
    ASSERT_EQ(STREAMS_OK, WriteOne(new StreamsFileCin, path, Media(), image));
    const std::vector<uint8_t> bytes = FileBytes(path);
    // The field at 32 takes the path as it was opened, the one at 720 the file name without its
    // folder, each cut to 100 bytes.
    EXPECT_EQ(path.substr(0, 100), std::string(reinterpret_cast<const char*>(bytes.data() + 32), 100));
    // The name ends at byte 131, so the date starts at 132 and its first colon, after a four-digit
    // year, is at 136. A terminator or a longer copy of the name would spill into the date.
    EXPECT_EQ(':', bytes[136]) << "the creation date follows the name untouched";
    EXPECT_EQ(std::string(100, 'n'), std::string(reinterpret_cast<const char*>(bytes.data() + 720), 100));
    // Read up to the first zero byte, so the field must be terminated for the UTC check to see its
    // real end.
    const std::string time(reinterpret_cast<const char*>(bytes.data() + 144));
    EXPECT_EQ("UTC", time.substr(time.size() - 3));
    EXPECT_EQ(':', time[2]);
}

}  // namespace
