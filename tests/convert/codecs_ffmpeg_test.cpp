// The codec nodes judged by FFmpeg: what they encode, written by the MOV
// writer, is read and decoded by ffprobe and ffmpeg and compared with the
// source; what FFmpeg encodes, read by the MOV reader, is decoded by the
// codec pack and compared with FFmpeg's own decode.
#include "convert/codecs/streamscodecaviddnx.h"
#include "convert/registercodecnodes.h"
#include "streams/clip/streamspack.h"
#include "streams/factory/codecfactory.h"
#include "streams/records/datavideoimage.h"
#include "streams/values/fourcc.h"
#include "system/byteorder.h"
#include "tests/convert/support/codecsupport.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Image = StreamsDataVideoImage;
using namespace codectest;

// The target format of the decodes here: two bytes a pixel in the order Cb, Y, Cr, Y. The offsets
// and steps given to the plane comparisons rest on that order.
constexpr uint32_t k2vuy = StreamsFourccCode("2vuy");
constexpr int kFrames = 3;


// One pack for the whole suite: opening it loads every library and runs
// the warm-up encodes.
class CodecsFfmpeg : public ::testing::Test {
protected:
    // GoogleTest runs this once for each suite, and the two parameterized fixtures below inherit
    // it, so each of the three suites opens a pack of its own.
    static void SetUpTestSuite() {
        UseBuiltLibraries();
        // Classes left registered by another suite in the same process could change the codec
        // count checked below.
        ClearStreamsCodecClassesForTesting();
        ASSERT_EQ(STREAMS_OK, RegisterCodecNodes());
        s_pack = new StreamsPack;
        ASSERT_EQ(STREAMS_OK, s_pack->Open());
        // DNxHD, CineForm, DV, QuickTime and Video for Windows.
        ASSERT_EQ(5, s_pack->GetCodecCount());
    }
    static void TearDownTestSuite() {
        // The pack goes first, before the classes it was opened with are cleared and the library
        // folder is changed. The null pointer keeps a later suite from seeing a deleted pack if
        // its own setup stops early.
        delete s_pack;
        s_pack = nullptr;
        ClearStreamsCodecClassesForTesting();
        UseLibraryFolder("");
    }
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so tests in the derived fixtures need
        // no check of their own. The suite setup has already run by then, so the pack must open
        // even on a machine without the tools.
        if (!HaveFfmpegTools()) GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    }
    static StreamsPack* s_pack;
};

StreamsPack* CodecsFfmpeg::s_pack = nullptr;

struct EncodeRow {
    const char* name;
    const char* code;
    // In the rows below, field order 0 goes with "progressive" in ffprobe's answer, 1 with "bb"
    // and 2 with "tt".
    int width, height, fieldOrder;
    int rateNum, rateDen;
    // The pixel aspect is a ratio in the last two numbers, the first two being 0. For 1440 x 1080
    // it is 4 to 3, which shows the picture as 1440 * 4 / 3 = 1920 wide.
    StreamsRect aspect;
    const char* fieldOrderSeen;  // as ffprobe names it
    int frameBytes;              // 0: any
    int compressionId;           // DNxHD only
};

// GoogleTest finds this overload by argument type and prints the row's name in messages instead of
// a dump of the struct's bytes.
void PrintTo(const EncodeRow& r, std::ostream* os) { *os << r.name; }

class CodecsFfmpegEncode : public CodecsFfmpeg, public ::testing::WithParamInterface<EncodeRow> {};

// Frames go through the pack and the MOV writer, and the movie is then judged in three steps: the
// stream fields ffprobe reports, a decode without a single message, and the PSNR against the
// source frames.
TEST_P(CodecsFfmpegEncode, FfmpegReadsWhatWeEncode) {
    const EncodeRow& r = GetParam();
    const std::string folder = TestOutputFolder(std::string("CodecsFfmpegEncode_") + r.name);
    const std::vector<RawFrame> frames = TestFrames(r.width, r.height, kFrames);
    ASSERT_EQ(size_t(kFrames), frames.size());

    std::vector<std::unique_ptr<StreamsDataVideoImage>> encoded;
    for (int n = 0; n < kFrames; ++n) {
        StreamsDataVideoImage source;
        FillImage(source, frames[size_t(n)], r.fieldOrder, n);
        source.SetTypeRect(Image::PixelAspect, r.aspect);
        // Targets live on the heap and are kept until the movie is written, while each source
        // lasts only for its own turn of the loop.
        auto target = std::make_unique<StreamsDataVideoImage>();
        target->SetType64(Image::PixelFormat, Code(r.code));
        ASSERT_EQ(STREAMS_OK, s_pack->Do(&source, target.get())) << "frame " << n;
        EXPECT_EQ(Code(r.code), uint32_t(target->GetType64(Image::PixelFormat)));
        // A compressed picture has no rows, so its row length must be 0. The frame number must
        // carry over from the source.
        EXPECT_EQ(0, target->GetType64(Image::RowBytes));
        EXPECT_EQ(n, target->GetType64(Image::Frame));
        if (r.frameBytes) {
            EXPECT_EQ(r.frameBytes, target->GetType64(Image::Size)) << "frame " << n;
        }
        if (r.compressionId) {
            // The DNxHD frame header holds the compression ID as a big-endian 32-bit value at
            // offset 0x28, so 1242 appears as the bytes 00 00 04 DA.
            EXPECT_EQ(uint32_t(r.compressionId), LoadBe32(target->GetPicture() + 0x28)) << "frame " << n;
        }
        encoded.push_back(std::move(target));
    }
    const std::string movie = folder + "/" + r.name + ".mov";
    ASSERT_TRUE(WriteMov(movie, encoded, r.fieldOrder, r.rateNum, r.rateDen));

    const std::vector<ProbeSection> streams = ProbeSections(Ffprobe(movie, {"-select_streams", "v", "-show_streams"}), "STREAM");
    ASSERT_EQ(1u, streams.size());
    EXPECT_EQ(r.code, streams[0].Get("codec_tag_string").substr(0, 4));
    EXPECT_EQ(std::to_string(r.width), streams[0].Get("width"));
    EXPECT_EQ(std::to_string(r.height), streams[0].Get("height"));
    EXPECT_EQ(r.fieldOrderSeen, streams[0].Get("field_order"));
    if (r.compressionId) {
        EXPECT_EQ("tv", streams[0].Get("color_range")) << "the description says studio range";
    }

    std::string err;
    EXPECT_TRUE(Ffmpeg({"-i", movie, "-f", "null", "-"}, &err)) << err;
    // ffmpeg can report damaged frames and still exit with success, so its messages must be empty
    // as well.
    EXPECT_EQ("", err) << "every frame decodes cleanly";
    const std::vector<FrameMd5> decoded = FfmpegFrameMd5(movie, {});
    EXPECT_EQ(size_t(kFrames), decoded.size());

    const std::string raw = folder + "/source.uyvy";
    // Raw video has no header, which is why the size and rate are handed to MeasurePsnr along with
    // the file.
    WriteRaw(raw, frames);
    const Psnr psnr =
        MeasurePsnr(movie, raw, r.width, r.height, std::to_string(r.rateNum) + "/" + std::to_string(r.rateDen));
    ASSERT_TRUE(psnr.ok);
    // Luma has the tighter limit. The average includes chroma, which the DV25 formats store at
    // less than 4:2:2 resolution, so even a good encode loses more there.
    EXPECT_GE(psnr.y, 40.0);
    EXPECT_GE(psnr.average, 30.0);
    RecordProperty("psnr_y", std::to_string(psnr.y));
}

// The row name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores. It also names the output folder and the movie.
INSTANTIATE_TEST_SUITE_P(
    Rows, CodecsFfmpegEncode,
    ::testing::Values(
        EncodeRow{"dnxhd_1080i", "AVdn", 1920, 1080, 2, 30000, 1001, {0, 0, 1, 1}, "tt", 606208, 1242},
        EncodeRow{"dnxhd_1080p", "AVdn", 1920, 1080, 0, 30000, 1001, {0, 0, 1, 1}, "progressive", 606208, 1237},
        EncodeRow{"dnxhd_720p", "AVdn", 1280, 720, 0, 60000, 1001, {0, 0, 1, 1}, "progressive", 303104, 1252},
        EncodeRow{"cineform_1080p", "CFHD", 1920, 1080, 0, 30000, 1001, {0, 0, 1, 1}, "progressive", 0, 0},
        EncodeRow{"cineform_576i", "CFHD", 720, 576, 1, 25, 1, {0, 0, 59, 54}, "bb", 0, 0},
        EncodeRow{"dv25_ntsc", "dvc ", 720, 480, 1, 30000, 1001, {0, 0, 10, 11}, "bb", 120000, 0},
        EncodeRow{"dv25_pal", "dvcp", 720, 576, 1, 25, 1, {0, 0, 59, 54}, "bb", 144000, 0},
        EncodeRow{"dv50_ntsc", "dv5n", 720, 480, 1, 30000, 1001, {0, 0, 10, 11}, "bb", 240000, 0},
        EncodeRow{"dv50_pal", "dv5p", 720, 576, 1, 25, 1, {0, 0, 59, 54}, "bb", 288000, 0},
        EncodeRow{"dvcprohd_1080i50", "dvh5", 1440, 1080, 2, 25, 1, {0, 0, 4, 3}, "tt", 576000, 0},
        EncodeRow{"dvcprohd_1080i60", "dvh6", 1280, 1080, 2, 30000, 1001, {0, 0, 3, 2}, "tt", 480000, 0},
        EncodeRow{"dvcprohd_720p50", "dvhq", 960, 720, 0, 50, 1, {0, 0, 4, 3}, "progressive", 288000, 0},
        EncodeRow{"dvcprohd_720p60", "dvhp", 960, 720, 0, 60000, 1001, {0, 0, 4, 3}, "progressive", 240000, 0}),
    [](const ::testing::TestParamInfo<EncodeRow>& info) { return std::string(info.param.name); });

struct DecodeRow {
    const char* name;
    int width, height;
    // Passed to FFmpeg as written, so both a fraction such as 30000/1001 and a plain 25 work.
    const char* rate;
    std::vector<std::string> codec;  // FFmpeg's encoder arguments
    const char* tag;
    // False for the 4:1:1 and 4:2:0 rows. Their chroma has to be scaled up to 4:2:2, and two
    // decoders may do that differently, so it is held to a PSNR limit instead.
    bool chroma422;  // chroma compared exactly too
};

void PrintTo(const DecodeRow& r, std::ostream* os) { *os << r.name; }

class CodecsFfmpegDecode : public CodecsFfmpeg, public ::testing::WithParamInterface<DecodeRow> {};

TEST_P(CodecsFfmpegDecode, WeDecodeWhatFfmpegEncodes) {
    const DecodeRow& r = GetParam();
    const std::string folder = TestOutputFolder(std::string("CodecsFfmpegDecode_") + r.name);
    const std::string movie = folder + "/" + r.name + ".mov";
    std::vector<std::string> args = {"-f", "lavfi", "-i",
                                     "testsrc2=size=" + std::to_string(r.width) + "x" + std::to_string(r.height) +
                                         ":rate=" + r.rate,
                                     "-frames:v", std::to_string(kFrames)};
    // FFmpeg applies options to the next file named, so the encoder arguments must stand after the
    // input and before the movie.
    args.insert(args.end(), r.codec.begin(), r.codec.end());
    args.push_back(movie);
    std::string err;
    ASSERT_TRUE(Ffmpeg(args, &err)) << err;
    // The reference is FFmpeg's decode of the same movie, not the generated picture. Coding loss
    // is then equal on both sides and only the decoders' differences remain.
    const std::vector<std::vector<uint8_t>> reference = FfmpegUyvy(movie);
    ASSERT_EQ(size_t(kFrames), reference.size());

    const std::vector<std::unique_ptr<StreamsDataVideoImage>> frames = ReadMov(movie);
    ASSERT_EQ(size_t(kFrames), frames.size());
    for (int n = 0; n < kFrames; ++n) {
        SCOPED_TRACE(n);
        StreamsDataVideoImage& source = *frames[size_t(n)];
        EXPECT_EQ(Code(r.tag), uint32_t(source.GetType64(Image::PixelFormat)));
        StreamsDataVideoImage decoded;
        decoded.SetType64(Image::PixelFormat, k2vuy);
        ASSERT_EQ(STREAMS_OK, s_pack->Do(&source, &decoded));
        ASSERT_EQ(k2vuy, uint32_t(decoded.GetType64(Image::PixelFormat)));
        ASSERT_EQ(r.width, decoded.GetType64(Image::Width));
        ASSERT_EQ(r.height, decoded.GetType64(Image::Height));
        // Rows must be packed without padding, 1920 * 2 = 3840 bytes for the widest rows, because
        // the comparisons below walk both buffers as one run of bytes.
        ASSERT_EQ(int64_t(r.width) * 2, decoded.GetType64(Image::RowBytes));
        const std::vector<uint8_t>& want = reference[size_t(n)];
        ASSERT_EQ(int64_t(want.size()), decoded.GetType64(Image::Size));
        const uint8_t* got = decoded.GetPicture();
        // Luma is every second byte from offset 1. A difference of one level is allowed for
        // rounding between the decoders.
        EXPECT_LE(LargestPlaneDifference(got, want.data(), want.size(), 1, 2), 1)
            << "luma " << PlanePsnr(got, want.data(), want.size(), 1, 2) << " dB";
        if (r.chroma422) {
            // Starting at 0 with a step of 2 covers Cb and Cr together. The other branch uses a
            // step of 4 to measure them apart: Cb at 0, 4, 8 and Cr at 2, 6, 10.
            EXPECT_LE(LargestPlaneDifference(got, want.data(), want.size(), 0, 2), 1) << "chroma";
        } else {
            EXPECT_GE(PlanePsnr(got, want.data(), want.size(), 0, 4), 30.0) << "Cb";
            EXPECT_GE(PlanePsnr(got, want.data(), want.size(), 2, 4), 30.0) << "Cr";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, CodecsFfmpegDecode,
    ::testing::Values(
        DecodeRow{"dnxhd_1242", 1920, 1080, "30000/1001",
                  {"-c:v", "dnxhd", "-b:v", "145M", "-flags", "+ildct", "-pix_fmt", "yuv422p"}, "AVdn", true},
        DecodeRow{"dnxhd_1237", 1920, 1080, "30000/1001", {"-c:v", "dnxhd", "-b:v", "145M", "-pix_fmt", "yuv422p"},
                  "AVdn", true},
        DecodeRow{"dnxhd_1252", 1280, 720, "60000/1001", {"-c:v", "dnxhd", "-b:v", "145M", "-pix_fmt", "yuv422p"},
                  "AVdn", true},
        DecodeRow{"cineform", 1280, 720, "30000/1001", {"-c:v", "cfhd", "-pix_fmt", "yuv422p10"}, "CFHD", true},
        DecodeRow{"dv25_ntsc", 720, 480, "30000/1001", {"-c:v", "dvvideo", "-pix_fmt", "yuv411p"}, "dvc ", false},
        DecodeRow{"dv25_pal", 720, 576, "25", {"-c:v", "dvvideo", "-pix_fmt", "yuv420p"}, "dvcp", false},
        DecodeRow{"dv50_ntsc", 720, 480, "30000/1001", {"-c:v", "dvvideo", "-pix_fmt", "yuv422p"}, "dv5n", true},
        DecodeRow{"dv50_pal", 720, 576, "25", {"-c:v", "dvvideo", "-pix_fmt", "yuv422p"}, "dv5p", true},
        DecodeRow{"dvcprohd_1080i50", 1440, 1080, "25", {"-c:v", "dvvideo", "-pix_fmt", "yuv422p"}, "dvh5", true},
        DecodeRow{"dvcprohd_1080i60", 1280, 1080, "30000/1001", {"-c:v", "dvvideo", "-pix_fmt", "yuv422p"}, "dvh6",
                  true},
        DecodeRow{"dvcprohd_720p50", 960, 720, "50", {"-c:v", "dvvideo", "-pix_fmt", "yuv422p"}, "dvhq", true},
        DecodeRow{"dvcprohd_720p60", 960, 720, "60000/1001", {"-c:v", "dvvideo", "-pix_fmt", "yuv422p"}, "dvhp",
                  true}),
    [](const ::testing::TestParamInfo<DecodeRow>& info) { return std::string(info.param.name); });

// Parses descriptions written by FFmpeg instead of the node's own, once for an interlaced and once
// for a progressive encode. The atoms are checked directly, and the frame then goes through the
// pack.
TEST_F(CodecsFfmpeg, FfmpegsDnxAtomsParse) {
    const struct {
        const char* name;
        std::vector<std::string> flags;
        int id;
        int fieldOrder;
    } cases[] = {{"interlaced", {"-flags", "+ildct"}, 1242, 2}, {"progressive", {}, 1237, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string movie = TestOutputFolder(std::string("CodecsFfmpegAtoms_") + c.name) + "/dnxhd.mov";
        std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30000/1001",
                                         "-frames:v", "1", "-c:v", "dnxhd", "-b:v", "145M", "-pix_fmt", "yuv422p"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        args.push_back(movie);
        std::string err;
        ASSERT_TRUE(Ffmpeg(args, &err)) << err;
        const auto frames = ReadMov(movie);
        ASSERT_EQ(1u, frames.size());
        const int64_t size = frames[0]->GetType64(Image::SideDataSize);
        // The atoms start after the 86-byte header, so a description of 86 bytes or fewer would
        // leave nothing to test.
        ASSERT_GT(size, 86);
        // This node is never opened: parsing a description must work without Open.
        StreamsCodecAvidDnx dnx;
        StreamsCodecAvidDnx::Description found;
        // The expected field order is 0, so the field starts at another value to prove that the
        // parser really wrote it.
        found.fieldOrder = 7;
        dnx.ParseDnxDescription(reinterpret_cast<const uint8_t*>(frames[0]->GetTypePointer(Image::SideData)), size,
                                &found);
        EXPECT_EQ(c.id, found.compressionId) << "ARES";
        EXPECT_EQ(1920, found.width);
        EXPECT_EQ(1080, found.height);
        EXPECT_TRUE(found.studioRange) << "ACLR";
        EXPECT_EQ(0, found.fieldOrder) << "FFmpeg's APRG says progressive whatever the picture";

        // The decode takes the field order from the compression ID.
        StreamsDataVideoImage decoded;
        decoded.SetType64(Image::PixelFormat, k2vuy);
        ASSERT_EQ(STREAMS_OK, s_pack->Do(frames[0].get(), &decoded));
    }
}

}  // namespace
