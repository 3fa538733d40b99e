// The QuickTime codec node over the QuickTime layer of the build folder: the
// components it lists and those it leaves out, the table lines it logs, the
// settings dialog, the description it builds for Avid frames, and frames
// coded both ways judged by FFmpeg.
#include "convert/codecs/streamscodecqt.h"
#include "convert/registercodecnodes.h"
#include "streams/clip/streamspack.h"
#include "streams/dynlib/dynlibqt.h"
#include "streams/dynlib/toolkitavailability.h"
#include "streams/factory/codecfactory.h"
#include "streams/records/datacodecfeatures.h"
#include "streams/records/datavideoimage.h"
#include "streams/values/fourcc.h"
#include "system/byteorder.h"
#include "system/mediaformat.h"
#include "system/widetext.h"
#include "tests/convert/support/codecsupport.h"
#include "tests/convert/support/logsink.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Image = StreamsDataVideoImage;
using Features = StreamsDataCodecFeatures;
using namespace codectest;

// A node whose QuickTime never started.
class NotStartedNode : public StreamsCodecQt {
protected:
    // A null layer makes Open answer STREAMS_NOT_SUPPORTED even while the library sits in the
    // build folder, so the missing-QuickTime path can be tested on any machine.
    DynlibQt* StartedLayer() override { return nullptr; }
};

// The nodes under test and m_qt reach the same layer: components added through m_qt appear in the
// lists of nodes opened afterwards, and its sequence counter moves with their work. Tests
// therefore compare counter differences, and the added components are dropped before and after
// each test.
class CodecsQt : public ::testing::Test {
protected:
    void SetUp() override {
        // The library folder has to be chosen before the layer is asked for, or the search for
        // libstreamsqt.so would not be directed at the build folder.
        UseBuiltLibraries();
        m_qt = StreamsQtInitForCodecs().Layer();
        ASSERT_NE(nullptr, m_qt) << "libstreamsqt.so was not built";
        // The call with all zeros and nulls adds nothing; it drops the fakes, on which the exact
        // lists and numbers expected below depend.
        m_qt->TestAddComponent(0, 0, 0, nullptr, 0, 0, nullptr, 0, false);
    }
    void TearDown() override {
        // GoogleTest runs TearDown even when the assertion in SetUp has failed, and m_qt is null
        // then.
        if (m_qt) m_qt->TestAddComponent(0, 0, 0, nullptr, 0, 0, nullptr, 0, false);
    }

    // The entries of an opened node as "source>target/direction/name/number"
    // with "@widthxheight" for a sized one and "*" for a configurable one.
    static std::vector<std::string> Entries(StreamsCodecQt& node) {
        Features f;
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_EQ(STREAMS_OK, node.Query(&f));
        std::vector<std::string> out;
        for (int n = 0; n < f.GetEntryCount(); ++n) {
            const codecEntry& e = f.GetEntry(n);
            // For example "apch>2vuy/2/Apple ProRes 422 (HQ)/2": direction 2 marks a decoder, 1 an
            // encoder. A name can itself hold a slash, as "DV/DVCPRO - NTSC" does, so the text is
            // good for comparing but not for splitting.
            std::string text = FourccText(e.source) + ">" + FourccText(e.target) + "/" +
                               std::to_string(e.direction) + "/" + QOVUtf8FromWide(e.name.GetWide()) + "/" +
                               std::to_string(e.codecNumber);
            // A width of 0 stands for an entry that is not bound to one size; the height is not
            // looked at separately.
            if (e.width != 0) text += "@" + std::to_string(e.width) + "x" + std::to_string(e.height);
            if (e.configurable) text += "*";
            EXPECT_EQ("quicktime", QOVUtf8FromWide(e.family.GetWide()));
            out.push_back(text);
        }
        return out;
    }

    // Borrowed from the object StreamsQtInitForCodecs returns, so the fixture never deletes it. It
    // stays null if SetUp could not get the layer.
    DynlibQt* m_qt = nullptr;
};

// Checks the node alone first, then the same situation seen through the pack, which asks the
// registered classes for their entries.
TEST_F(CodecsQt, WithoutQuickTimeTheNodeDoesNotOpenAndThePackLeavesItOut) {
    NotStartedNode node;
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, node.Open());
    // Query still succeeds after the refused Open and gives an empty list, so a caller need not
    // treat it as an error.
    Features f;
    ASSERT_EQ(STREAMS_OK, node.Query(&f));
    EXPECT_EQ(0, f.GetEntryCount());

    // The class registry outlives a single test. It is emptied first so that only the classes
    // registered here are counted.
    ClearStreamsCodecClassesForTesting();
    ASSERT_EQ(STREAMS_OK, RegisterCodecNodes());
    auto familyCount = [](bool started) {
        if (!started) {
            // Registered under the name of the real class. The count of 0 expected below holds
            // only if this registration takes the place of the earlier one instead of standing
            // beside it.
            AddStreamsCodecClass("StreamsCodecQt", [] { return static_cast<StreamsLib*>(new NotStartedNode); });
        }
        StreamsPack pack;
        EXPECT_EQ(STREAMS_OK, pack.Open());
        Features merged;
        EXPECT_EQ(STREAMS_OK, pack.Query(&merged));
        int quicktime = 0;
        for (int n = 0; n < merged.GetEntryCount(); ++n) {
            // The comparison adds 0 or 1, so the sum is the number of entries of the "quicktime"
            // family in the merged list.
            quicktime += QOVUtf8FromWide(merged.GetEntry(n).family.GetWide()) == "quicktime";
        }
        return quicktime;
    };
    // The order matters: the call with false leaves NotStartedNode in the registry, so the real
    // node has to be counted before it.
    EXPECT_GT(familyCount(true), 0);
    EXPECT_EQ(0, familyCount(false));
    // Without this, later tests in the same process would find NotStartedNode registered as the
    // QuickTime class.
    ClearStreamsCodecClassesForTesting();
}

// Only a lower bound is asked, because the layer is shared and the count is not reset between
// tests.
TEST_F(CodecsQt, StartUpCountsItsInitialisation) { EXPECT_GE(m_qt->TestInitializeCount(), 1); }

// Every installed component is in the table: one entry per pixel format
// it lists, "v210" never; DV's single rasters carry their size.
TEST_F(CodecsQt, InstalledComponentsOfferTheirFormats) {
    StreamsCodecQt node;
    ASSERT_EQ(STREAMS_OK, node.Open());
    // The whole list is compared, so order counts too: decoders come first, numbered from 1 to 23,
    // then the encoders start again at 1 and run to 8. The encoder numbers are the ones Configure
    // takes, which makes "AVDJ" compressor 2. "AVin" and "AVmp" are installed as decoders only.
    const std::vector<std::string> expected = {
        "ap4h>2vuy/2/Apple ProRes 4444/1",
        "apch>2vuy/2/Apple ProRes 422 (HQ)/2",
        "apcn>2vuy/2/Apple ProRes 422/3",
        "apco>2vuy/2/Apple ProRes 422 (Proxy)/4",
        "apcs>2vuy/2/Apple ProRes 422 (LT)/5",
        "dvc >2vuy/2/DV/DVCPRO - NTSC/6@720x480",
        "dvcp>2vuy/2/DV - PAL/7@720x576",
        "dvpp>2vuy/2/DVCPRO - PAL/8@720x576",
        "jpeg>2vuy/2/Photo - JPEG/9",
        "mjpa>2vuy/2/Motion JPEG A/10",
        "mjpb>2vuy/2/Motion JPEG B/11",
        "avr >2vuy/2/Motion JPEG AVR/12",
        "dmb1>2vuy/2/Motion JPEG OpenDML/13",
        "AV1x>2vuy/2/Avid 1:1x/14",
        "AVDJ>2vuy/2/Avid Meridien Compressed/15",
        "AVUI>2vuy/2/Avid Meridien Uncompressed/16",
        "AVd1>2vuy/2/Avid DV100 Codec/17",
        "AVdv>2vuy/2/Avid DV Codec/18",
        "AVin>2vuy/2/Avid AVCIntra Decoder/19",
        "AVmp>2vuy/2/Avid MPEG2 50 mbit/20",
        "AVrp>b48r/2/Avid RGBPacked Codec/21",
        "AVup>2vuy/2/Avid Packed Codec/22",
        "raw >32/2/None/23",
        "2vuy>AV1x/1/Avid 1:1x/1*",
        "2vuy>AVDJ/1/Avid Meridien Compressed/2*",
        "2vuy>AVUI/1/Avid Meridien Uncompressed/3*",
        "2vuy>AVd1/1/Avid DV100 Codec/4*",
        "2vuy>AVdv/1/Avid DV Codec/5*",
        "b48r>AVrp/1/Avid RGBPacked Codec/6*",
        "2vuy>AVup/1/Avid Packed Codec/7*",
        "32>raw /1/None/8*",
    };
    EXPECT_EQ(expected, Entries(node));
}

// Fakes behind the installed components: which are recognised, which
// formats and sizes their entries get.
TEST_F(CodecsQt, RecognitionFormatsAndSizesOfComponents) {
    const uint32_t imdc = kQtDecompressorType, imco = kQtCompressorType;
    const uint32_t appl = Code("appl"), avid = Code("AVID");
    // "v210" is listed by most of the fakes to show that it is dropped: "rle " ends up with a
    // single entry, for "2vuy".
    const std::vector<uint32_t> uyvyV210 = {Code("2vuy"), Code("v210")};
    // Of these four only "BGRA" comes through, so "cvid" gets exactly one entry.
    const std::vector<uint32_t> mixed = {Code("R10k"), Code("xyzw"), Code("BGRA"), Code("yuvx")};
    const struct {
        uint32_t type;
        const char* subType;
        uint32_t manufacturer;
        const char* name;
        int16_t width, height;
        std::vector<uint32_t> formats;  // empty: no "cpix" resource
        bool dialog;
    } fakes[] = {
        {imdc, "rle ", appl, "animation", 0, 0, uyvyV210, false},         // any case
        {imdc, "rle ", appl, "Animation 2", 0, 0, uyvyV210, false},       // another name
        {imdc, "rle ", avid, "Animation", 0, 0, uyvyV210, false},         // another maker
        {imdc, "cvid", appl, "Cinepak", 0, 0, mixed, false},              // excluded and unknown formats
        {imdc, "8BPS", appl, "Planar RGB", 1920, 1080, uyvyV210, false},  // one raster
        {imdc, "rpza", appl, "Video", 720, 400, uyvyV210, false},         // not above 400 lines
        {imdc, "myuv", appl, "YUV420 codec", 0, 0, uyvyV210, false},      // an excluded code
        {imco, "AVmp", avid, "AVID MPEG2 50 MBIT", 0, 0, {}, true},       // ARGB alone, with a dialog
        {imco, "AVmp", avid, "Avid MPEG2 50 mbit", 0, 0, {}, false},      // no dialog
    };
    // The fakes have to be in place before the node opens, since Open is what walks the
    // components: the log test below finds its rows right after it.
    for (const auto& f : fakes) {
        // A count of -1 tells the layer that the component has no format list at all. The pointer
        // means nothing in that case, as the vector is empty.
        m_qt->TestAddComponent(f.type, Code(f.subType), f.manufacturer, f.name, f.width, f.height,
                               f.formats.data(), f.formats.empty() ? -1 : int32_t(f.formats.size()), f.dialog);
    }
    StreamsCodecQt node;
    ASSERT_EQ(STREAMS_OK, node.Open());
    std::vector<std::string> added;
    for (const std::string& e : Entries(node)) {
        // These codes are not among the installed components, except "AVmp". Its installed
        // decoder, number 20, is sorted out by the second condition, while the fake "AVmp"
        // encoders stay.
        for (const char* code : {"rle ", "cvid", "8BPS", "rpza", "myuv", "AVmp"}) {
            if (e.find(code) != std::string::npos && e.find("Avid MPEG2 50 mbit/20") == std::string::npos) {
                added.push_back(e);
            }
        }
    }
    // Decoders count on from the 23 installed, encoders from the 8.
    EXPECT_EQ((std::vector<std::string>{"rle >2vuy/2/animation/24", "cvid>BGRA/2/Cinepak/27",
                                        "8BPS>2vuy/2/Planar RGB/28@1920x1080", "rpza>2vuy/2/Video/29",
                                        "32>AVmp/1/AVID MPEG2 50 MBIT/9*", "32>AVmp/1/Avid MPEG2 50 mbit/10"}),
              added);
}

TEST_F(CodecsQt, EveryComponentIsLoggedAsATableRow) {
    // Its four bytes are 1, 2, 3 and 4, none of them printable, so the row has to show the code as
    // the decimal number 16909060.
    const uint32_t odd = 0x01020304;
    m_qt->TestAddComponent(kQtDecompressorType, odd, Code("Zoo!"), "Odd", 0, 0, nullptr, -1, false);
    // Declared before the node so that it is destroyed after it; the node holds a pointer to the
    // sink.
    LogSink sink;
    StreamsCodecQt node;
    // The rows are written while the node opens, so a sink connected after Open would miss them.
    node.SetConnection(&sink, StreamsLib::Connection::Log);
    ASSERT_EQ(STREAMS_OK, node.Open());
    // "raw " ends in a space and is therefore written as a number as well: 0x72617720 is
    // 1918990112. "None" is looked for once as a decompressor and once as a compressor. The "Odd"
    // row has to end right after its comma, without the recognition note.
    for (const char* line : {
             "{decompressorComponentType,\"Apple ProRes 422 (HQ)\", QOV_FOURCC('a','p','c','h'),   "
             "QOV_FOURCC('a','p','p','l')   },....is recognized\n",
             "{decompressorComponentType,\"None\", 1918990112, QOV_FOURCC('a','p','p','l')   },....is recognized\n",
             "{compressorComponentType,  \"None\", 1918990112, QOV_FOURCC('a','p','p','l')   },....is recognized\n",
             "{decompressorComponentType,\"Odd\", 16909060, QOV_FOURCC('Z','o','o','!')   },\n",
         }) {
        EXPECT_NE(std::string::npos, sink.text.find(line)) << line << "\nin\n" << sink.text;
    }
}

// Settings come back from the dialog and go into the encodes of that
// compressor: a coarse quality makes smaller JPEG frames.
TEST_F(CodecsQt, ConfiguredSettingsReachTheEncoder) {
    StreamsCodecQt node;
    ASSERT_EQ(STREAMS_OK, node.Open());
    // Compressors are numbered from 1, so 0 is refused, and 99 lies beyond the 8 installed ones.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, node.Configure(0, 0));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, node.Configure(99, 0));
    const RawFrame frame = TestFrames(720, 480, 1)[0];
    // The length of the encoded frame serves as the measure of the settings in force. The pixel
    // format set on the target is what selects the encoder.
    auto encodedSize = [&](StreamsCodecQt& n) {
        Image source, target;
        FillImage(source, frame, 0, 0);
        target.SetType64(Image::PixelFormat, Code("AVDJ"));
        EXPECT_EQ(STREAMS_OK, n.Do(&source, &target));
        return target.GetType64(Image::Size);
    };
    // Taken before any dialog as the reference size. It also leaves this node with a running
    // "AVDJ" sequence, which the configured encode further down has to replace.
    const int64_t finest = encodedSize(node);

    // A cancelled dialog keeps nothing; a refused parameter gets one more
    // try. Compressor 2 is "AVDJ".
    m_qt->TestNextDialog(kQtUserCanceled, nullptr, -1);
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, node.Configure(2, 0));
    const uint8_t coarse[4] = {0, 0, 0, 0};
    // The prepared answers are used up in order: the first try meets the refusal and the second
    // gets the settings. Without the second try Configure could not answer STREAMS_OK here.
    m_qt->TestNextDialog(kQtBadParam, nullptr, -1);
    m_qt->TestNextDialog(kQtOk, coarse, 4);
    EXPECT_EQ(STREAMS_OK, node.Configure(2, 0));
    // Settings belong to the node that was configured. A node opened afterwards must still encode
    // to the reference size, which also requires that the encoder gives the same length for the
    // same picture.
    StreamsCodecQt fresh;
    ASSERT_EQ(STREAMS_OK, fresh.Open());
    EXPECT_EQ(finest, encodedSize(fresh));
    // The sequence begun before gives way to one with the settings.
    const int64_t configured = encodedSize(node);
    // The configured frame must be less than half as long: with a finest size of 200000 bytes,
    // 99999 would pass and 100000 would not. A small variation in size is thus not mistaken for
    // the effect of the settings.
    EXPECT_LT(configured * 2, finest) << "finest " << finest << ", configured " << configured;
    // The dialog answers what it was given: the settings stay.
    EXPECT_EQ(STREAMS_OK, node.Configure(2, 0));
    EXPECT_EQ(configured, encodedSize(node));
}

}  // namespace

namespace {

// An FFmpeg-made MOV of testsrc2 at that size and codec.
std::string MakeMov(const std::string& name, int width, int height, const std::vector<std::string>& codec,
                    int frames = 3) {
    // Each name gets a folder of its own, so files of different tests cannot overwrite each other.
    const std::string path = TestOutputFolder("codecs_qt_" + name) + "/" + name + ".mov";
    std::vector<std::string> args = {"-f",        "lavfi", "-i", "testsrc2=size=" + std::to_string(width) + "x" +
                                                                     std::to_string(height) + ":rate=30000/1001",
                                     "-frames:v", std::to_string(frames)};
    // FFmpeg applies options to the next file named on the command line. The codec options must
    // therefore follow the input and stand before the output path.
    args.insert(args.end(), codec.begin(), codec.end());
    args.push_back(path);
    EXPECT_TRUE(Ffmpeg(args));
    return path;
}

// ProRes read by the MOV reader (its description as side data) and decoded
// through the pack: as FFmpeg decodes it, one sequence for the run.
TEST_F(CodecsQt, ProResDecodesAsFfmpegDoes) {
    const struct {
        const char* name;
        const char* profile;
        const char* pixelFormat;
    } files[] = {{"prores_hq", "3", "yuv422p10le"}, {"prores_4444", "4", "yuva444p10le"}};
    // The pack gets its nodes from the registry, so the classes have to be registered before it is
    // opened.
    ClearStreamsCodecClassesForTesting();
    ASSERT_EQ(STREAMS_OK, RegisterCodecNodes());
    StreamsPack pack;
    ASSERT_EQ(STREAMS_OK, pack.Open());
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const std::string mov = MakeMov(file.name, 1280, 720,
                                        {"-c:v", "prores_ks", "-profile:v", file.profile, "-pix_fmt", file.pixelFormat});
        // FFmpeg's decode has the byte order of "2vuy", two bytes a pixel, so both pictures can be
        // compared byte position by byte position.
        const auto reference = FfmpegUyvy(mov);
        const auto images = ReadMov(mov);
        ASSERT_EQ(3u, images.size());
        ASSERT_EQ(3u, reference.size());
        // The counter belongs to the shared layer and goes on through all tests; only the
        // difference over this file says anything.
        const int32_t before = m_qt->TestSequenceCount();
        for (size_t n = 0; n < images.size(); ++n) {
            // The fixed part of an image description is 86 bytes long. More than that means that
            // the reader also passed on the extensions that follow it.
            EXPECT_GT(images[n]->GetType64(Image::SideDataSize), 86);
            Image target;
            ASSERT_EQ(STREAMS_OK, pack.Do(images[n].get(), &target)) << n;
            EXPECT_EQ(Code("2vuy"), uint32_t(target.GetType64(Image::PixelFormat)));
            // Rows are packed without padding: 1280 pixels make 2560 bytes, and 720 such rows
            // 1843200.
            EXPECT_EQ(1280 * 2, target.GetType64(Image::RowBytes));
            // Fatal on purpose: the comparisons below run over the length of the reference and
            // would read past a shorter picture.
            ASSERT_EQ(int64_t(reference[n].size()), target.GetType64(Image::Size));
            const uint8_t* got = reinterpret_cast<const uint8_t*>(target.GetTypePointer(Image::Picture));
            // "2vuy" stores Cb, Y, Cr, Y for two pixels. Luma therefore starts at byte 1 with a
            // step of 2, Cb at byte 0 and Cr at byte 2, both with a step of 4. A limit in dB is
            // used because two decoders may round 10-bit samples to 8 bits differently.
            EXPECT_GE(PlanePsnr(got, reference[n].data(), reference[n].size(), 1, 2), 45.0) << "luma " << n;
            EXPECT_GE(PlanePsnr(got, reference[n].data(), reference[n].size(), 0, 4), 45.0) << "Cb " << n;
            EXPECT_GE(PlanePsnr(got, reference[n].data(), reference[n].size(), 2, 4), 45.0) << "Cr " << n;
        }
        EXPECT_EQ(1, m_qt->TestSequenceCount() - before);
    }
    // Closed while the classes its nodes were made from are still registered.
    pack.Close();
    ClearStreamsCodecClassesForTesting();
}

// Encodes through the node, written by the MOV writer: ffprobe names the
// codec and FFmpeg sees the source in it.
TEST_F(CodecsQt, AvidEncodesAsFfmpegReadsThem) {
    const struct {
        const char* code;
        int width, height;
        const char* ffprobeName;
    } cases[] = {
        {"AVdv", 720, 480, "dvvideo"},
        {"AVUI", 720, 486, "avui"},
        {"AVUI", 720, 576, "avui"},
        {"AVDJ", 720, 480, "mjpeg"},
        {"AV1x", 720, 480, "rawvideo"},
    };
    for (const auto& c : cases) {
        // The height is part of the name because "AVUI" occurs twice; with the code alone, the 486
        // and 576 line runs would share a folder.
        const std::string name = std::string(c.code) + "_" + std::to_string(c.height);
        SCOPED_TRACE(name);
        const std::vector<RawFrame> frames = TestFrames(c.width, c.height, 3);
        StreamsCodecQt node;
        ASSERT_EQ(STREAMS_OK, node.Open());
        std::vector<std::unique_ptr<Image>> images;
        const int32_t before = m_qt->TestSequenceCount();
        for (size_t n = 0; n < frames.size(); ++n) {
            Image source;
            // The last argument is the frame number, which has to come out unchanged on the
            // encoded image.
            FillImage(source, frames[n], kScanProgressive, int64_t(n));
            auto target = std::make_unique<Image>();
            target->SetType64(Image::PixelFormat, Code(c.code));
            ASSERT_EQ(STREAMS_OK, node.Do(&source, target.get()));
            EXPECT_EQ(int64_t(n), target->GetType64(Image::Frame));
            // The encoded frame must bring its own description, at least the 86 bytes of the fixed
            // part. The assertion is fatal because the images go on to the MOV writer.
            ASSERT_GE(target->GetType64(Image::SideDataSize), 86);
            images.push_back(std::move(target));
        }
        // The set-up holds for the run although the sources carry no
        // description.
        EXPECT_EQ(1, m_qt->TestSequenceCount() - before);
        const std::string folder = TestOutputFolder("codecs_qt_encode_" + name);
        const std::string mov = folder + "/" + name + ".mov";
        ASSERT_TRUE(WriteMov(mov, images, kScanProgressive, 30000, 1001));
        const auto streams = ProbeSections(Ffprobe(mov, {"-show_streams"}), "STREAM");
        ASSERT_FALSE(streams.empty());
        // "codec_name" is the decoder FFmpeg chose, "codec_tag_string" the four characters stored
        // in the file. Checking both shows that the code was written unchanged and is understood.
        EXPECT_EQ(c.ffprobeName, streams[0].Get("codec_name"));
        EXPECT_EQ(c.code, streams[0].Get("codec_tag_string"));
        // This format is not compressed, so the decoded frames must equal the source byte for
        // byte, and the PSNR comparison is skipped.
        if (std::string(c.code) == "AV1x") {
            const auto decoded = FfmpegUyvy(mov);
            ASSERT_EQ(frames.size(), decoded.size());
            for (size_t n = 0; n < frames.size(); ++n) EXPECT_TRUE(decoded[n] == frames[n].bytes) << n;
            continue;
        }
        const std::string raw = folder + "/source.raw";
        WriteRaw(raw, frames);
        // A raw file has no header, so size and rate must be given here. The rate equals the 30000
        // and 1001 passed to the MOV writer, which lets the frames of both inputs pair up.
        const Psnr psnr = MeasurePsnr(mov, raw, c.width, c.height, "30000/1001");
        ASSERT_TRUE(psnr.ok);
        EXPECT_GE(psnr.y, 40.0);
        std::printf("%s through QuickTime: luma %.2f dB\n", name.c_str(), psnr.y);
    }
}

// An "AVDJ" frame without side data is described as Avid's files describe
// it; the word at byte 40 is taken only from a frame that holds it.
TEST_F(CodecsQt, AvidFramesWithoutDescriptionGetAvidExtensions) {
    const RawFrame frame = TestFrames(720, 480, 1)[0];
    StreamsCodecQt node;
    ASSERT_EQ(STREAMS_OK, node.Open());
    Image source, jpeg;
    FillImage(source, frame, 0, 0);
    jpeg.SetType64(Image::PixelFormat, Code("AVDJ"));
    ASSERT_EQ(STREAMS_OK, node.Do(&source, &jpeg));
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(jpeg.GetTypePointer(Image::Picture));
    // A copy, so that the cases can hold the whole frame and a shortened one independently of the
    // image.
    const std::vector<uint8_t> frameBytes(bytes, bytes + jpeg.GetType64(Image::Size));

    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool decodes;
        uint32_t word;
    } cases[] = {
        {"whole frame", frameBytes, true, LoadBe32(frameBytes.data() + 40)},
        {"40 bytes", std::vector<uint8_t>(frameBytes.begin(), frameBytes.begin() + 40), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamsCodecQt decoder;
        ASSERT_EQ(STREAMS_OK, decoder.Open());
        Image in, out;
        in.SetType64(Image::Width, 720);
        in.SetType64(Image::Height, 480);
        in.SetType64(Image::PixelFormat, Code("AVDJ"));
        // The size is set before the copy, which writes that many bytes into the picture. No side
        // data is given, and this is what makes the node build the description itself.
        in.SetType64(Image::Size, int64_t(c.bytes.size()));
        std::memcpy(in.GetPicture(), c.bytes.data(), c.bytes.size());
        // A refused frame does not end the case: the description is built either way, and the
        // checks below hold for both frames.
        EXPECT_EQ(c.decodes, decoder.Do(&in, &out) == STREAMS_OK);
        const std::vector<uint8_t>& d = decoder.StoredDescription();
        // 254 bytes in all: the fixed part of 86, "ACLR" and "APRG" with 24 each, and "ARES" with
        // 120. The later offsets rely on this, so the check is fatal.
        ASSERT_EQ(size_t(86 + 24 + 24 + 120), d.size());
        QtImageDescription header;
        // The header fields are compared in the machine's own byte order, while the numbers inside
        // the extensions are big-endian and go through LoadBe32.
        std::memcpy(&header, d.data(), sizeof header);
        EXPECT_EQ(int32_t(d.size()), header.size);
        EXPECT_EQ(Code("AVDJ"), header.codecType);
        EXPECT_EQ(Code("AVID"), header.vendor);
        EXPECT_EQ(1, header.version);
        EXPECT_EQ(1, header.revision);
        EXPECT_EQ(32, header.depth);
        const uint8_t* ext = d.data() + 86;
        // Each extension starts with its own length, here 0x18 for 24 bytes. The literal is split
        // after \x18 because a hex escape takes in every hex digit that follows, and the "A" of
        // the tag is one.
        EXPECT_EQ(0, std::memcmp(ext, "\0\0\0\x18" "ACLRACLR0001\0\0\0\x02\0\0\0\0", 24));
        EXPECT_EQ(0, std::memcmp(ext + 24, "\0\0\0\x18" "APRGAPRG0001\0\0\0\x02\0\0\0\0", 24));
        const uint8_t* ares = ext + 48;
        EXPECT_EQ(0, std::memcmp(ares, "\0\0\0\x78" "ARESARES0001", 16));
        EXPECT_EQ(c.word, LoadBe32(ares + 16));
        // The first two are the width and half of the 480 lines. The six words lie at offsets 20
        // to 40 of the extension, directly behind the word taken from the frame.
        const uint32_t rest[] = {720, 240, 2, 0, 4, 0};
        for (int n = 0; n < 6; ++n) EXPECT_EQ(rest[n], LoadBe32(ares + 20 + 4 * n)) << n;
        // Only the whole frame leaves a picture to judge. It is measured against the source that
        // was encoded, so the loss of the JPEG coding counts in the 40 dB.
        if (c.decodes) {
            const uint8_t* got = reinterpret_cast<const uint8_t*>(out.GetTypePointer(Image::Picture));
            EXPECT_GE(PlanePsnr(got, frame.bytes.data(), frame.bytes.size(), 1, 2), 40.0);
        }
    }
}

// Broken frames answer an error and leave the node ready for good ones.
TEST_F(CodecsQt, BrokenFramesAreRefused) {
    // The smaller file supplies a valid ProRes frame whose size contradicts the description of the
    // larger one.
    const std::string small = MakeMov("broken_prores_small", 640, 360, {"-c:v", "prores_ks", "-profile:v", "3"}, 1);
    const std::string large = MakeMov("broken_prores", 1280, 720, {"-c:v", "prores_ks", "-profile:v", "3"}, 1);
    const auto smallImages = ReadMov(small);
    const auto images = ReadMov(large);
    ASSERT_EQ(1u, images.size());
    ASSERT_EQ(1u, smallImages.size());
    Image& prores = *images[0];
    // Returns a copy, so that the test data no longer depends on the image it came from.
    auto bytesOf = [](Image& image) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(image.GetTypePointer(Image::Picture));
        return std::vector<uint8_t>(p, p + image.GetType64(Image::Size));
    };
    auto sideOf = [](Image& image) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(image.GetTypePointer(Image::SideData));
        return std::vector<uint8_t>(p, p + image.GetType64(Image::SideDataSize));
    };
    const std::vector<uint8_t> proresBytes = bytesOf(prores);
    // A separate node makes the good Avid frames. The node that meets the broken ones starts
    // without any sequence from these encodes.
    StreamsCodecQt encoder;
    ASSERT_EQ(STREAMS_OK, encoder.Open());
    Image plain, jpegImage, dvImage;
    FillImage(plain, TestFrames(720, 480, 1)[0], 0, 0);
    jpegImage.SetType64(Image::PixelFormat, Code("AVDJ"));
    dvImage.SetType64(Image::PixelFormat, Code("AVdv"));
    ASSERT_EQ(STREAMS_OK, encoder.Do(&plain, &jpegImage));
    ASSERT_EQ(STREAMS_OK, encoder.Do(&plain, &dvImage));
    const std::vector<uint8_t> jpeg = bytesOf(jpegImage);
    const std::vector<uint8_t> dv = bytesOf(dvImage);

    auto half = [](const std::vector<uint8_t>& p) { return std::vector<uint8_t>(p.begin(), p.begin() + p.size() / 2); };
    std::vector<uint8_t> random(200000);
    uint32_t seed = 4321;
    // A linear congruential generator with a fixed seed, so each run feeds the same bytes. The top
    // byte is taken because the low bits of such a generator repeat after short periods; the
    // overflow of the unsigned seed is intended.
    for (uint8_t& b : random) b = uint8_t((seed = seed * 1664525 + 1013904223) >> 24);
    const std::vector<uint8_t> none;
    // "good" points into the vectors above, which must live as long as the table. It is null for
    // "AV1x", for which no good frame was encoded; that case ends after the refusal.
    const struct {
        const char* name;
        const char* code;
        int width, height;
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> side;
        const std::vector<uint8_t>* good;
    } cases[] = {
        {"empty apch", "apch", 1280, 720, {}, sideOf(prores), &proresBytes},
        {"truncated apch", "apch", 1280, 720, half(proresBytes), sideOf(prores), &proresBytes},
        {"random apch", "apch", 1280, 720, random, sideOf(prores), &proresBytes},
        {"apch of another size than described", "apch", 1280, 720, bytesOf(*smallImages[0]), sideOf(prores),
         &proresBytes},
        {"empty AVDJ", "AVDJ", 720, 480, {}, none, &jpeg},
        {"truncated AVDJ", "AVDJ", 720, 480, half(jpeg), none, &jpeg},
        {"random AVDJ", "AVDJ", 720, 480, random, none, &jpeg},
        {"AVDJ of 40 bytes", "AVDJ", 720, 480, std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 40), none, &jpeg},
        {"empty AVdv", "AVdv", 720, 480, {}, none, &dv},
        {"truncated AVdv", "AVdv", 720, 480, half(dv), none, &dv},
        {"random AVdv", "AVdv", 720, 480, random, none, &dv},
        {"random AV1x", "AV1x", 720, 480, std::vector<uint8_t>(random.begin(), random.begin() + 1000), none,
         nullptr},
    };
    // One node goes through all cases, so anything a broken frame leaves behind would show up in
    // the good frame or the cases after it.
    StreamsCodecQt node;
    ASSERT_EQ(STREAMS_OK, node.Open());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fill = [&](Image& image, const std::vector<uint8_t>& bytes) {
            image.SetType64(Image::Width, c.width);
            image.SetType64(Image::Height, c.height);
            image.SetType64(Image::PixelFormat, Code(c.code));
            image.SetType64(Image::Size, int64_t(bytes.size()));
            // The data pointer of an empty vector may be null, and memcpy does not allow null even
            // for a length of 0.
            if (!bytes.empty()) std::memcpy(image.GetPicture(), bytes.data(), bytes.size());
            // A size of 0 for the Avid cases makes the node describe the frame itself, as in the
            // test above.
            image.SetType64(Image::SideDataSize, int64_t(c.side.size()));
            if (!c.side.empty()) {
                std::memcpy(reinterpret_cast<void*>(image.GetTypePointer(Image::SideData)), c.side.data(),
                            c.side.size());
            }
        };
        Image source, target;
        fill(source, c.bytes);
        // A target holding an earlier picture keeps its size.
        ASSERT_EQ(STREAMS_OK, target.SetType64(Image::Size, 16));
        // Any error will do; the cases do not fix which one the decoder gives.
        EXPECT_NE(STREAMS_OK, node.Do(&source, &target));
        EXPECT_EQ(16, target.GetType64(Image::Size));
        if (!c.good) continue;
        Image good, out;
        // The good frame has the same code, size and side data as the broken one, so only the
        // picture bytes decide between refusal and success.
        fill(good, *c.good);
        EXPECT_EQ(STREAMS_OK, node.Do(&good, &out));
    }
}

}  // namespace
