// The Video for Windows codec node over the codec manager layer of the
// build folder: the entries it lists and the codecs it leaves out, reuse of
// the located codec, the dialogs, and frames coded both ways judged by
// FFmpeg.
#include "convert/codecs/streamscodecavi.h"
#include "streams/dynlib/dynlibvfw.h"
#include "streams/records/datacodecfeatures.h"
#include "streams/records/datavideoimage.h"
#include "streams/values/fourcc.h"
#include "system/mediaformat.h"
#include "system/widetext.h"
#include "tests/convert/support/codecsupport.h"
#include "tests/support/mediaprobe.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Image = StreamsDataVideoImage;
using Features = StreamsDataCodecFeatures;
using namespace codectest;

// The packets of an FFmpeg-made file's video stream.
std::vector<std::vector<uint8_t>> Packets(const std::string& path) {
    // Only the container is taken apart and nothing is decoded, so the bytes are those the encoder
    // wrote. A file that cannot be opened gives an empty list, which the callers catch by checking
    // the count.
    std::vector<std::vector<uint8_t>> packets;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return packets;
    avformat_find_stream_info(format, nullptr);
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        if (format->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            // The bytes are copied because the packet's buffer is given up by the unref that
            // follows.
            packets.emplace_back(packet->data, packet->data + packet->size);
        }
        // Each packet has to be released before the next read, including those of other streams,
        // or their buffers would leak.
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return packets;
}

// A file that cannot be opened gives an empty vector, so callers check the length before
// comparing. The stream buffer iterators take each byte as it is and do not skip white space.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds the source for a decode: no row length is set, since a compressed picture has no rows.
void FillCompressed(Image& image, const std::vector<uint8_t>& bytes, uint32_t code, int width, int height) {
    image.SetType64(Image::Width, width);
    image.SetType64(Image::Height, height);
    image.SetType64(Image::PixelFormat, code);
    // Goes before the pointer is fetched below, so that the pointer belongs to a picture of this
    // length.
    image.SetType64(Image::Size, int64_t(bytes.size()));
    // An empty vector may give a null data pointer, which memcpy does not accept even for 0 bytes.
    if (!bytes.empty()) {
        std::memcpy(reinterpret_cast<void*>(image.GetTypePointer(Image::Picture)), bytes.data(), bytes.size());
    }
}

// m_layer is the fixture's own way into the layer library, whose state it shares with the nodes:
// codecs added here show up in their lists, and their lookups move the counter read here. Each
// test starts and ends without fakes.
class CodecsVfw : public ::testing::Test {
protected:
    void SetUp() override {
        UseBuiltLibraries();
        ASSERT_TRUE(m_layer.Open()) << "libstreamsvfw.so was not built";
        // The call with nulls and zeros adds no codec; it removes the fakes, which would shift the
        // entry lists and numbers expected below.
        m_layer.TestAddCodec(nullptr, 0, 0, nullptr, 0, 0);
    }
    void TearDown() override { m_layer.TestAddCodec(nullptr, 0, 0, nullptr, 0, 0); }

    // The entries of an opened node as "source>target/direction/name/number".
    std::vector<std::string> Entries(StreamsCodecAvi& node) {
        Features f;
        EXPECT_EQ(STREAMS_OK, node.Query(&f));
        std::vector<std::string> out;
        for (int n = 0; n < f.GetEntryCount(); ++n) {
            const codecEntry& e = f.GetEntry(n);
            out.push_back(FourccText(e.source) + ">" + FourccText(e.target) + "/" + std::to_string(e.direction) +
                          "/" + QOVUtf8FromWide(e.name.GetWide()) + "/" +
                          std::to_string(e.codecNumber));
        }
        return out;
    }

    DynlibVfw m_layer;
};

TEST_F(CodecsVfw, EachCodecOffersTheProbesItTakesBothWays) {
    StreamsCodecAvi node;
    ASSERT_EQ(STREAMS_OK, node.Open());
    const std::vector<std::string> entries = Entries(node);
    std::vector<std::string> expected;
    const std::pair<const char*, const char*> codecs[] = {{"MJPG", "Motion JPEG"}, {"dvsd", "DV Video"}};
    // Numbers start at 0 in this node: "MJPG" is 0 and "dvsd" is 1.
    int number = 0;
    for (const auto& c : codecs) {
        // "YUY2" stands here twice because two of the five probes end in that format and the node
        // keeps both entries. The order is that of the probes, and for each one the decoder entry
        // comes before the encoder entry.
        for (const char* format : {"24BG", "RGBA", "2vuy", "YUY2", "YUY2"}) {
            const std::string tail = std::string("/") + c.second + "/" + std::to_string(number);
            expected.push_back(std::string(c.first) + ">" + format + "/2" + tail);
            expected.push_back(std::string(format) + ">" + c.first + "/1" + tail);
        }
        ++number;
    }
    EXPECT_EQ(expected, entries);
    Features f;
    ASSERT_EQ(STREAMS_OK, node.Query(&f));
    EXPECT_EQ(0, f.GetTextCount());
    EXPECT_EQ(0, f.GetEntry(0).configurable);
    EXPECT_EQ(0, f.GetEntry(0).hasAbout);
    // Five probes in two directions make 10 entries for a codec, so entry 10 is the first one of
    // "dvsd", which has number 1.
    EXPECT_EQ(1, f.GetEntry(10).codecNumber2);
    EXPECT_EQ(0u, f.GetEntry(0).width);
    EXPECT_EQ("avi", QOVUtf8FromWide(f.GetEntry(0).family.GetWide()));
    // The target is that of the codec's first decoder entry. The decoding test below relies on it
    // when it leaves the target format open. A code that no codec takes gives 0.
    EXPECT_EQ(StreamsFourccCode("24BG"), node.FindDecoderTarget(StreamsFourccCode("MJPG")));
    EXPECT_EQ(0u, node.FindDecoderTarget(StreamsFourccCode("XYZW")));
}

TEST_F(CodecsVfw, OwnDriversAndTableFormatsAreLeftOut) {
    // A bit for each probe, counted from 0 in the order 24BG, RGBA, 2vuy, YUY2: bits 2 and 3 give
    // the mask 12. The 0 passed after it below offers no format for encoding, so the fakes get
    // decoder entries only.
    const uint32_t uyvyAndYuy2 = 1u << 2 | 1u << 3;
    // Driver names are compared with their case: "QovVFW.dll" and "Prylvfw.dll" are left out,
    // "qovvfw.dll" and "PRYLVFW.DLL" are listed. The type is accepted as "vidc" and as "VIDC" but
    // not as "auds", and the handler "UYVY" is left out whatever its driver.
    const struct {
        const char* driver;
        const char* type;
        const char* handler;
    } cases[] = {
        {"QovVFW.dll", "vidc", "AAA1"},  {"qovvfw.dll", "vidc", "AAA2"}, {"Prylvfw.dll", "vidc", "AAA3"},
        {"PRYLVFW.DLL", "VIDC", "AAA4"}, {"other.dll", "vidc", "UYVY"},  {"other.dll", "auds", "AAA5"},
    };
    // Each fake decompresses to "UYVY" and "YUY2": two entries when listed.
    for (const auto& c : cases) {
        m_layer.TestAddCodec(c.driver, VfwCode(Code(c.type)), VfwCode(Code(c.handler)),
                             (std::string("Fake ") + c.handler).c_str(), uyvyAndYuy2, 0);
    }
    StreamsCodecAvi node;
    ASSERT_EQ(STREAMS_OK, node.Open());
    std::vector<std::string> fakes;
    for (const std::string& e : Entries(node)) {
        // The name given to each fake begins with this word, which the two installed codecs do not
        // have.
        if (e.find("Fake") != std::string::npos) fakes.push_back(e);
    }
    // Enumeration numbers count every installed codec, listed or not.
    EXPECT_EQ((std::vector<std::string>{"AAA2>2vuy/2/Fake AAA2/3", "AAA2>YUY2/2/Fake AAA2/3",
                                        "AAA4>2vuy/2/Fake AAA4/5", "AAA4>YUY2/2/Fake AAA4/5"}),
              fakes);
}

TEST_F(CodecsVfw, WithoutTheLayerThereAreNoEntries) {
    // From here on the node looks in a folder without libraries. The fixture's own layer was
    // opened before, and the next SetUp chooses the build folder again.
    UseLibraryFolder(LibraryFolderWith("vfw_none", {}));
    StreamsCodecAvi node;
    // Unlike the QuickTime node, this one opens without its layer and just has nothing to offer.
    ASSERT_EQ(STREAMS_OK, node.Open());
    Features f;
    ASSERT_EQ(STREAMS_OK, node.Query(&f));
    EXPECT_EQ(0, f.GetEntryCount());
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, node.ShowDialog(0, 0, true));
}

// With codecs 0 and 1 installed, 2 and -1 are the first numbers outside the range on either side.
// Both values of the last argument are tried on a valid number.
TEST_F(CodecsVfw, DialogsOfInstalledCodecsOnly) {
    StreamsCodecAvi node;
    ASSERT_EQ(STREAMS_OK, node.Open());
    EXPECT_EQ(STREAMS_OK, node.ShowDialog(0, 0, true));
    EXPECT_EQ(STREAMS_OK, node.ShowDialog(1, 0, false));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, node.ShowDialog(2, 0, true));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, node.ShowDialog(-1, 0, true));
}

// An FFmpeg-made AVI of 720 x 480 frames of that codec.
// Each in a folder of its own: test cases run side by side.
std::string MakeAvi(const std::string& name, const std::vector<std::string>& codec) {
    const std::string path = TestOutputFolder("codecs_vfw_" + name) + "/" + name + ".avi";
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=720x480:rate=30000/1001", "-frames:v", "3"};
    // The codec options have to stand between the input and the output path, because FFmpeg
    // applies options to the next file named.
    args.insert(args.end(), codec.begin(), codec.end());
    args.push_back(path);
    EXPECT_TRUE(Ffmpeg(args));
    return path;
}

TEST_F(CodecsVfw, SameSizeFramesLocateTheCodecOnce) {
    const auto packets = Packets(MakeAvi("locate", {"-c:v", "mjpeg", "-q:v", "3", "-pix_fmt", "yuvj422p"}));
    ASSERT_EQ(3u, packets.size());
    StreamsCodecAvi node;
    ASSERT_EQ(STREAMS_OK, node.Open());
    // The counter runs on in the shared layer, so the test looks at the increase over its three
    // frames.
    const int32_t before = m_layer.TestLocateCount();
    for (const auto& p : packets) {
        // Fresh images for each frame: the codec found for the first one can only be remembered by
        // the node, not by the images.
        Image source, target;
        FillCompressed(source, p, StreamsFourccCode("MJPG"), 720, 480);
        ASSERT_EQ(STREAMS_OK, node.Do(&source, &target));
    }
    // The first frame looks for the codec and the other two use it again. A search for each frame
    // would give 3.
    EXPECT_EQ(1, m_layer.TestLocateCount() - before);
}

// FFmpeg's packets through the node, which decodes into its first entry's
// format (24BG), against FFmpeg's own decode into it: rows top-down.
TEST_F(CodecsVfw, DecodesFfmpegPacketsAsFfmpegDoes) {
    const struct {
        const char* name;
        std::vector<std::string> codec;
        const char* code;
    } files[] = {
        {"mjpeg", {"-c:v", "mjpeg", "-q:v", "3", "-pix_fmt", "yuvj422p"}, "MJPG"},
        {"dv", {"-c:v", "dvvideo", "-pix_fmt", "yuv411p"}, "dvsd"},
    };
    for (const auto& file : files) {
        const std::string avi = MakeAvi(file.name, file.codec);
        const auto packets = Packets(avi);
        ASSERT_EQ(3u, packets.size());
        const std::string raw = avi + ".bgr24.raw";
        // FFmpeg's own decode of the same file is the reference, written as plain rows of blue,
        // green and red without any header.
        ASSERT_TRUE(Ffmpeg({"-i", avi, "-f", "rawvideo", "-pix_fmt", "bgr24", raw}));
        const std::vector<uint8_t> reference = ReadFile(raw);
        // 1036800 bytes a frame, so the three frames of the reference make 3110400.
        const size_t frameSize = size_t(720) * 480 * 3;
        ASSERT_EQ(frameSize * 3, reference.size());
        StreamsCodecAvi node;
        ASSERT_EQ(STREAMS_OK, node.Open());
        for (size_t n = 0; n < packets.size(); ++n) {
            SCOPED_TRACE(std::string(file.name) + " frame " + std::to_string(n));
            // The target names no format, which leaves the choice to the node.
            Image source, target;
            FillCompressed(source, packets[n], Code(file.code), 720, 480);
            ASSERT_EQ(STREAMS_OK, node.Do(&source, &target));
            EXPECT_EQ(Code("24BG"), uint32_t(target.GetType64(Image::PixelFormat)));
            // Bitmaps in Video for Windows usually start with the lowest row. The node has to
            // deliver the top row first, or the comparison with FFmpeg's rows would fail.
            EXPECT_EQ(0, target.GetType64(Image::BottomUp));
            ASSERT_EQ(int64_t(frameSize), target.GetType64(Image::Size));
            const uint8_t* got = reinterpret_cast<const uint8_t*>(target.GetTypePointer(Image::Picture));
            // The three components lie interleaved, so each is compared from its own byte offset
            // in steps of 3. The reference pointer moves on by one frame size per packet.
            for (size_t c = 0; c < 3; ++c) {
                EXPECT_GE(PlanePsnr(got, reference.data() + n * frameSize, frameSize, c, 3), 40.0) << "component " << c;
            }
        }
    }
}

}  // namespace

namespace {

// Motion JPEG from "2vuy" through the node, written by the AVI writer: each
// frame as long as the codec made it, and FFmpeg sees the source in it.
TEST_F(CodecsVfw, MotionJpegEncodesAsFfmpegReadsIt) {
    // The same source frames are used twice, as input to the node and later as the raw file the
    // result is measured against.
    const std::vector<RawFrame> frames = TestFrames(720, 480, 3);
    StreamsCodecAvi node;
    ASSERT_EQ(STREAMS_OK, node.Open());
    std::vector<std::unique_ptr<Image>> images;
    std::vector<size_t> sizes;
    for (size_t n = 0; n < frames.size(); ++n) {
        Image source;
        FillImage(source, frames[n], kScanProgressive, int64_t(n));
        auto target = std::make_unique<Image>();
        target->SetType64(Image::PixelFormat, Code("MJPG"));
        ASSERT_EQ(STREAMS_OK, node.Do(&source, target.get()));
        // A compressed picture has no rows, so no row length may be carried over from the "2vuy"
        // source.
        EXPECT_EQ(0, target->GetType64(Image::RowBytes));
        EXPECT_EQ(int64_t(n), target->GetType64(Image::Frame));
        const uint8_t* jpeg = reinterpret_cast<const uint8_t*>(target->GetTypePointer(Image::Picture));
        const int64_t size = target->GetType64(Image::Size);
        // A whole JPEG and nothing after it.
        ASSERT_GT(size, 4);
        // FF D8 opens a JPEG and FF D9 closes it. Finding the closing marker in the last two bytes
        // shows that the size was cut to what the codec wrote and not left at the length of the
        // buffer.
        EXPECT_EQ(0xFF, jpeg[0]);
        EXPECT_EQ(0xD8, jpeg[1]);
        EXPECT_EQ(0xFF, jpeg[size - 2]);
        EXPECT_EQ(0xD9, jpeg[size - 1]);
        // 691200 bytes is the length of the uncompressed "2vuy" frame.
        EXPECT_LT(size, int64_t(720) * 480 * 2);
        sizes.push_back(size_t(size));
        images.push_back(std::move(target));
    }
    const std::string folder = TestOutputFolder("codecs_vfw_mjpg_encode");
    const std::string avi = folder + "/mjpg_encode.avi";
    ASSERT_TRUE(WriteMov(avi, images, kScanProgressive, 30000, 1001));
    std::vector<size_t> written;
    for (const auto& p : Packets(avi)) written.push_back(p.size());
    // AVI pads chunks of odd length with one byte that does not belong to the frame. A frame of
    // 1001 bytes must therefore come back as 1001, not 1002.
    EXPECT_EQ(sizes, written);
    const std::string raw = folder + "/mjpg_encode_source.raw";
    WriteRaw(raw, frames);
    // The raw source has no header, so its size and rate are given here, the rate being the one
    // the file was written with.
    const Psnr psnr = MeasurePsnr(avi, raw, 720, 480, "30000/1001");
    ASSERT_TRUE(psnr.ok);
    EXPECT_GE(psnr.y, 40.0);
    std::printf("MJPG through Video for Windows: luma %.2f dB\n", psnr.y);
}

TEST_F(CodecsVfw, BrokenFramesAreRefused) {
    const auto mjpeg = Packets(MakeAvi("broken_mjpeg", {"-c:v", "mjpeg", "-q:v", "3", "-pix_fmt", "yuvj422p"}));
    const auto dv = Packets(MakeAvi("broken_dv", {"-c:v", "dvvideo", "-pix_fmt", "yuv411p"}));
    ASSERT_FALSE(mjpeg.empty());
    ASSERT_FALSE(dv.empty());
    auto half = [](const std::vector<uint8_t>& p) { return std::vector<uint8_t>(p.begin(), p.begin() + p.size() / 2); };
    std::vector<uint8_t> random(120000);
    uint32_t seed = 12345;
    // The fixed seed makes the noise the same in each run. The highest byte of the state is used
    // because the low bits of this kind of generator repeat quickly.
    for (uint8_t& b : random) b = uint8_t((seed = seed * 1664525 + 1013904223) >> 24);
    const struct {
        const char* name;
        const char* code;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty MJPG", "MJPG", {}},
        {"truncated MJPG", "MJPG", half(mjpeg[0])},
        {"random MJPG", "MJPG", random},
        {"empty dvsd", "dvsd", {}},
        {"truncated dvsd", "dvsd", half(dv[0])},
        {"random dvsd", "dvsd", random},
    };
    // The node is shared by all cases, so a broken frame that spoiled its state would also fail
    // the good frames after it. The change from "MJPG" to "dvsd" happens on this same node.
    StreamsCodecAvi node;
    ASSERT_EQ(STREAMS_OK, node.Open());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image source, target;
        FillCompressed(source, c.bytes, Code(c.code), 720, 480);
        EXPECT_NE(STREAMS_OK, node.Do(&source, &target));
        // A good frame still decodes afterwards.
        Image good, out;
        // The good frame is the first packet of the same codec, with the same size and code, so
        // that only the bytes differ from the refused one.
        FillCompressed(good, std::string(c.code) == "MJPG" ? mjpeg[0] : dv[0], Code(c.code), 720, 480);
        EXPECT_EQ(STREAMS_OK, node.Do(&good, &out));
    }
}

}  // namespace

namespace {

// RGB sources in the system's order (top-down; "RGBA" red first) reach the
// codec as bitmaps: FFmpeg finds the picture upright and its colours where
// they were. A turned or swapped picture scores near 10 dB.
TEST_F(CodecsVfw, RgbSourcesEncodeUpright) {
    const struct {
        const char* format;
        const char* ffmpegFormat;
        size_t bytesPerPixel;
    } cases[] = {{"24BG", "bgr24", 3}, {"RGBA", "rgba", 4}};
    StreamsCodecAvi node;
    ASSERT_EQ(STREAMS_OK, node.Open());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const std::string folder = TestOutputFolder(std::string("codecs_vfw_rgb_") + c.ffmpegFormat);
        const std::string sourcePath = folder + "/source.raw";
        ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=720x480", "-frames:v", "1", "-f", "rawvideo",
                            "-pix_fmt", c.ffmpegFormat, sourcePath}));
        const std::vector<uint8_t> pixels = ReadFile(sourcePath);
        // 2160 bytes for "24BG" and 2880 for "RGBA". Both are multiples of 4, the row alignment of
        // Windows bitmaps, so no padding is needed at this width.
        const size_t rowBytes = 720 * c.bytesPerPixel;
        ASSERT_EQ(rowBytes * 480, pixels.size());
        Image source, target;
        source.SetType64(Image::Width, 720);
        source.SetType64(Image::Height, 480);
        source.SetType64(Image::PixelFormat, Code(c.format));
        source.SetType64(Image::RowBytes, int64_t(rowBytes));
        source.SetType64(Image::Size, int64_t(pixels.size()));
        std::memcpy(reinterpret_cast<void*>(source.GetTypePointer(Image::Picture)), pixels.data(), pixels.size());
        // Motion JPEG is chosen as the target because a single encoded frame is already a file
        // FFmpeg can open.
        target.SetType64(Image::PixelFormat, Code("MJPG"));
        ASSERT_EQ(STREAMS_OK, node.Do(&source, &target));
        const std::string jpeg = folder + "/frame.jpg";
        {
            // The inner block closes the stream, and so writes out everything, before FFmpeg reads
            // the file.
            std::ofstream out(jpeg, std::ios::binary);
            out.write(reinterpret_cast<const char*>(target.GetTypePointer(Image::Picture)),
                      std::streamsize(target.GetType64(Image::Size)));
        }
        const std::string decodedPath = folder + "/decoded.raw";
        // Decoded back into the format of the source, so that the same byte position means the
        // same channel in both buffers.
        ASSERT_TRUE(Ffmpeg({"-i", jpeg, "-f", "rawvideo", "-pix_fmt", c.ffmpegFormat, decodedPath}));
        const std::vector<uint8_t> decoded = ReadFile(decodedPath);
        ASSERT_EQ(pixels.size(), decoded.size());
        // Three channels for both formats: the fourth byte of "RGBA" is alpha, which the JPEG does
        // not carry.
        for (size_t channel = 0; channel < 3; ++channel) {
            // The limit lies below the 40 dB used elsewhere, as the way from RGB through JPEG and
            // back costs more, but far above what a turned or swapped picture reaches.
            EXPECT_GE(PlanePsnr(decoded.data(), pixels.data(), pixels.size(), channel, c.bytesPerPixel), 30.0)
                << "channel " << channel;
        }
    }
}

}  // namespace
