// A DNxHD round trip through both engines: 1080i29.97 "2vuy" from the
// simulated card through the capture engine and the codec pack into a MOV,
// judged by ffprobe; then the playback engine decodes the file through the
// pack onto the simulated card, every frame against FFmpeg's decode of the
// same file. A copy with one sample overwritten plays that frame black.
#include "convert/registercodecnodes.h"
#include "formats/registerfilenodes.h"
#include "streams/clip/streamspack.h"
#include "streams/dynlib/dynlib.h"
#include "streams/factory/codecfactory.h"
#include "streams/records/datacontrol.h"
#include "streams/records/dataframeworkstatus.h"
#include "tests/engine/support/capturesimrig.h"
#include "tests/engine/support/playbackrig.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kFormat1080i2997 = 17;
constexpr int kPixel2vuy = 2;
constexpr int kFrames = 24;
constexpr int kWaitMs = 300000;
constexpr size_t kFrameBytes = 1920 * 2 * 1080;

class CodecRoundTrip : public PlaybackRig {
protected:
    void SetUp() override {
        PlaybackRig::SetUp();
        if (!HaveFfmpegTools()) GTEST_SKIP() << "ffmpeg and ffprobe are needed";
        ASSERT_EQ(RegisterFileNodes(), STREAMS_OK);
        StreamsDynlib::SetProgramFolderForTesting(MERROW_BINARY_DIR);
        ClearStreamsCodecClassesForTesting();
        ASSERT_EQ(RegisterCodecNodes(), STREAMS_OK);
        ASSERT_EQ(m_pack.Open(), STREAMS_OK);
    }
    void TearDown() override {
        m_engine.reset();
        m_pack.Close();
        ClearStreamsCodecClassesForTesting();
        StreamsDynlib::SetProgramFolderForTesting(nullptr);
        PlaybackRig::TearDown();
    }

    // Captures kFrames frames into path through the pack, then gives the
    // simulated machine back to the playback side.
    void Capture(const std::string& path, const char* code = "AVdn") {
        {
            SimCaptureRig rig;
            rig.engine->SetConnection(&m_pack, EngineCapture::Connection::Pack);
            SimCaptureConfig config;
            config.videoFormat = kFormat1080i2997;
            config.pixelFormat = kPixel2vuy;
            config.clipFourcc = uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
                                uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3]));
            config.timecode = "01:00:00;00";
            ASSERT_TRUE(rig.Open(config));
            ASSERT_EQ(rig.OpenClip(path), STREAMS_OK);
            ASSERT_EQ(rig.Record(kFrames), STREAMS_OK);
            ASSERT_TRUE(rig.StartInput());
            ASSERT_TRUE(rig.WaitForStatus(StreamsDataFrameworkStatus::FramesWritten, kFrames, kWaitMs))
                << rig.Status(StreamsDataFrameworkStatus::FramesWritten);
            ASSERT_TRUE(rig.WaitForStatus(StreamsDataFrameworkStatus::State, kEngineStateIdle, kWaitMs));
            EXPECT_EQ(rig.Status(StreamsDataFrameworkStatus::Drops), 0);
            ASSERT_EQ(rig.Stop(), STREAMS_OK);
            ASSERT_EQ(rig.CloseClip(), STREAMS_OK);
        }
        sim().Reset();
        sim().SetClockMode(SimClockMode::kManual);
        m_card = AddPreset("heron");
    }

    // Plays the file to the card; what went on air, and the engine's count
    // of frames that went out black.
    std::vector<AirFrame> Play(const std::string& path, int64_t* blackFrames) {
        SetUpCard(kPixel2vuy, kFormat1080i2997, kFrames + 8);
        OpenClip(path);
        EXPECT_EQ(OpenEngine(nullptr, &m_pack), STREAMS_OK);
        EXPECT_EQ(Command(kCommandPlay), STREAMS_OK);
        EXPECT_TRUE(WaitPlayEnded(kWaitMs));
        StreamsDataFrameworkStatus status;
        m_engine->Query(&status);
        *blackFrames = status.GetType64(StreamsDataFrameworkStatus::ReadErrors);
        Finish();
        std::vector<AirFrame> air = Air();
        m_engine.reset();
        m_clip.reset();
        m_device.reset();
        return air;
    }

    StreamsPack m_pack;
};

std::string Md5OfPicture(const AirFrame& f) {
    // The picture is the last part of what the card stored (lines of
    // ancillary data come first).
    if (f.video.size() < kFrameBytes) return "";
    return Md5Hex(f.video.data() + (f.video.size() - kFrameBytes), kFrameBytes);
}

TEST_F(CodecRoundTrip, Dnxhd1080iFromTheCardToAFileAndBack) {
    const std::string path = m_folder + "/dnxhd_1080i.mov";
    Capture(path);
    if (HasFatalFailure()) return;

    std::string err;
    const std::vector<ProbeSection> streams =
        ProbeSections(Ffprobe(path, {"-select_streams", "v", "-show_streams", "-count_packets"}, &err), "STREAM");
    ASSERT_EQ(streams.size(), 1u) << err;
    EXPECT_EQ(streams[0].Get("codec_tag_string"), "AVdn");
    EXPECT_EQ(streams[0].Get("width"), "1920");
    EXPECT_EQ(streams[0].Get("height"), "1080");
    EXPECT_EQ(streams[0].Get("field_order"), "tt");
    EXPECT_EQ(streams[0].Get("nb_read_packets"), std::to_string(kFrames));
    EXPECT_FALSE(streams[0].Get("TAG:timecode").empty());
    const std::vector<int64_t> codes = FileFrameCodes(path, &err);
    ASSERT_EQ(codes.size(), size_t(kFrames)) << err;
    for (size_t i = 1; i < codes.size(); ++i) EXPECT_EQ(codes[i], codes[0] + int64_t(i)) << "frame " << i;

    const std::vector<FrameMd5> reference = FfmpegFrameMd5(path, {"-map", "0:v", "-pix_fmt", "uyvy422"}, &err);
    ASSERT_EQ(reference.size(), size_t(kFrames)) << err;

    int64_t black = -1;
    const std::vector<AirFrame> air = Play(path, &black);
    EXPECT_EQ(black, 0);
    ASSERT_GE(air.size(), size_t(kFrames));
    for (int n = 0; n < kFrames; ++n) {
        SCOPED_TRACE(n);
        ASSERT_FALSE(air[size_t(n)].repeat);
        EXPECT_EQ(air[size_t(n)].code, codes[size_t(n)]);
        EXPECT_EQ(Md5OfPicture(air[size_t(n)]), reference[size_t(n)].md5);
    }

    // One sample overwritten with garbage: that frame goes out black and
    // is counted, the others as before.
    const int broken = 9;
    const std::vector<ProbeSection> packets =
        ProbeSections(Ffprobe(path, {"-select_streams", "v", "-show_packets"}), "PACKET");
    ASSERT_EQ(packets.size(), size_t(kFrames));
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const size_t at = size_t(std::stoll(packets[broken].Get("pos")));
    const size_t size = size_t(std::stoll(packets[broken].Get("size")));
    ASSERT_LE(at + size, bytes.size());
    std::mt19937 random(7);
    for (size_t i = 0; i < size; ++i) bytes[at + i] = char(random());
    const std::string garbled = m_folder + "/dnxhd_1080i_garbled.mov";
    {
        std::ofstream out(garbled, std::ios::binary);
        out.write(bytes.data(), long(bytes.size()));
    }
    std::vector<uint8_t> blackPicture(kFrameBytes);
    for (size_t i = 0; i < kFrameBytes; i += 2) {
        blackPicture[i] = 0x80;
        blackPicture[i + 1] = 0x10;
    }
    const std::string blackMd5 = Md5Hex(blackPicture.data(), blackPicture.size());

    const std::vector<AirFrame> again = Play(garbled, &black);
    EXPECT_EQ(black, 1) << "the garbled frame";
    ASSERT_GE(again.size(), size_t(kFrames));
    for (int n = 0; n < kFrames; ++n) {
        SCOPED_TRACE(n);
        ASSERT_FALSE(again[size_t(n)].repeat);
        EXPECT_EQ(Md5OfPicture(again[size_t(n)]), n == broken ? blackMd5 : reference[size_t(n)].md5);
    }
}

// Motion JPEG through the Video for Windows codec node into an AVI: FFmpeg
// reads every frame, in order, at the card's size and rate.
TEST_F(CodecRoundTrip, MotionJpegCapturedIntoAnAvi) {
    const std::string path = m_folder + "/mjpg_1080i.avi";
    Capture(path, "MJPG");
    if (HasFatalFailure()) return;

    std::string err;
    const std::vector<ProbeSection> streams =
        ProbeSections(Ffprobe(path, {"-select_streams", "v", "-show_streams", "-count_packets"}, &err), "STREAM");
    ASSERT_EQ(streams.size(), 1u) << err;
    EXPECT_EQ(streams[0].Get("codec_name"), "mjpeg");
    EXPECT_EQ(streams[0].Get("width"), "1920");
    EXPECT_EQ(streams[0].Get("height"), "1080");
    EXPECT_EQ(streams[0].Get("r_frame_rate"), "30000/1001");
    EXPECT_EQ(streams[0].Get("nb_read_packets"), std::to_string(kFrames));
    const CommandResult run = RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-i", path, "-f", "null", "-"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    const std::vector<int64_t> codes = FileFrameCodes(path, &err);
    ASSERT_EQ(codes.size(), size_t(kFrames)) << err;
    for (size_t i = 1; i < codes.size(); ++i) EXPECT_EQ(codes[i], codes[0] + int64_t(i)) << "frame " << i;
}

}  // namespace
