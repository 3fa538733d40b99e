// A DNxHD round trip through both engines: 1080i29.97 "2vuy" from the
// simulated card through the capture engine and the codec pack into a MOV,
// judged by ffprobe; then the playback engine decodes the file through the
// pack onto the simulated card, every frame against FFmpeg's decode of the
// same file. A copy with one sample overwritten plays that frame black.
// Also Motion JPEG captured through both platform codec nodes, and ProRes
// played through the QuickTime node to a ten-bit card.
#include "convert/registercodecnodes.h"
#include "formats/registerfilenodes.h"
#include "streams/clip/streamspack.h"
#include "streams/dynlib/dynlib.h"
#include "streams/factory/codecfactory.h"
#include "streams/records/datacontrol.h"
#include "streams/records/dataframeworkstatus.h"
#include "system/byteorder.h"
#include "tests/engine/support/capturesimrig.h"
#include "tests/engine/support/playbackrig.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kFormat1080i2997 = 17;
constexpr int kPixelV210 = 1;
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
    std::vector<AirFrame> Play(const std::string& path, int64_t* blackFrames, int pixelFormat = kPixel2vuy) {
        SetUpCard(pixelFormat, kFormat1080i2997, kFrames + 8);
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

// A copy of the movie with the video sample of that number overwritten by
// random bytes, found where ffprobe says it lies.
bool GarbleSample(const std::string& path, int sample, const std::string& garbled) {
    const std::vector<ProbeSection> packets =
        ProbeSections(Ffprobe(path, {"-select_streams", "v", "-show_packets"}), "PACKET");
    if (sample < 0 || size_t(sample) >= packets.size()) return false;
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const size_t at = size_t(std::stoll(packets[size_t(sample)].Get("pos")));
    const size_t size = size_t(std::stoll(packets[size_t(sample)].Get("size")));
    if (at + size > bytes.size()) return false;
    std::mt19937 random(7);
    for (size_t i = 0; i < size; ++i) bytes[at + i] = char(random());
    std::ofstream out(garbled, std::ios::binary);
    out.write(bytes.data(), long(bytes.size()));
    return bool(out);
}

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
    const std::string garbled = m_folder + "/dnxhd_1080i_garbled.mov";
    ASSERT_TRUE(GarbleSample(path, broken, garbled));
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

// "AVDJ" (Motion JPEG) through the QuickTime codec node into a MOV: FFmpeg
// reads every frame, in order, at the card's size and rate, with the
// capture's timecode.
TEST_F(CodecRoundTrip, AvidMotionJpegCapturedIntoAMov) {
    const std::string path = m_folder + "/avdj_1080i.mov";
    Capture(path, "AVDJ");
    if (HasFatalFailure()) return;

    std::string err;
    const std::vector<ProbeSection> streams =
        ProbeSections(Ffprobe(path, {"-select_streams", "v", "-show_streams", "-count_packets"}, &err), "STREAM");
    ASSERT_EQ(streams.size(), 1u) << err;
    EXPECT_EQ(streams[0].Get("codec_tag_string"), "AVDJ");
    EXPECT_FALSE(streams[0].Get("codec_name").empty());
    EXPECT_EQ(streams[0].Get("width"), "1920");
    EXPECT_EQ(streams[0].Get("height"), "1080");
    EXPECT_EQ(streams[0].Get("r_frame_rate"), "30000/1001");
    EXPECT_EQ(streams[0].Get("nb_read_packets"), std::to_string(kFrames));
    EXPECT_EQ(streams[0].Get("TAG:timecode"), "01:00:00;00");
    const CommandResult run = RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-i", path, "-f", "null", "-"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    const std::vector<int64_t> codes = FileFrameCodes(path, &err);
    ASSERT_EQ(codes.size(), size_t(kFrames)) << err;
    for (size_t i = 1; i < codes.size(); ++i) EXPECT_EQ(codes[i], codes[0] + int64_t(i)) << "frame " << i;
}

// The samples of a "v210" picture (rows of rowBytes, the last lines of what
// the card stored): luma, then Cb and Cr, as yuv422p10le lays them out.
std::vector<uint16_t> UnpackV210(const std::vector<uint8_t>& stored, int width, int height) {
    const size_t rowBytes = size_t(width + 47) / 48 * 128;
    std::vector<uint16_t> planes(size_t(width) * height * 2);
    if (stored.size() < rowBytes * height) return {};
    const uint8_t* picture = stored.data() + (stored.size() - rowBytes * height);
    uint16_t* y = planes.data();
    uint16_t* cb = y + size_t(width) * height;
    uint16_t* cr = cb + size_t(width / 2) * height;
    std::vector<uint16_t> samples(size_t(width / 6 * 4) * 3);
    for (int row = 0; row < height; ++row) {
        const uint8_t* in = picture + rowBytes * size_t(row);
        for (size_t word = 0; word < samples.size() / 3; ++word) {
            const uint32_t v = LoadLe32(in + 4 * word);
            for (size_t k = 0; k < 3; ++k) samples[3 * word + k] = uint16_t(v >> (10 * k) & 0x3FF);
        }
        // Cb Y Cr Y: every fourth sample.
        for (int x = 0; x < width / 2; ++x) {
            cb[size_t(row) * (width / 2) + x] = samples[4 * size_t(x)];
            y[size_t(row) * width + 2 * x] = samples[4 * size_t(x) + 1];
            cr[size_t(row) * (width / 2) + x] = samples[4 * size_t(x) + 2];
            y[size_t(row) * width + 2 * x + 1] = samples[4 * size_t(x) + 3];
        }
    }
    return planes;
}

double Psnr10(const uint16_t* a, const uint16_t* b, size_t count) {
    double sum = 0;
    for (size_t i = 0; i < count; ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    if (sum == 0) return 99.0;
    return 10.0 * std::log10(1023.0 * 1023.0 / (sum / double(count)));
}

// FFmpeg's ProRes 422 HQ, decoded by the QuickTime codec node and
// converted for a ten-bit card: every frame out in order, as FFmpeg
// decodes it. A garbled sample goes out black and is counted.
TEST_F(CodecRoundTrip, ProResPlayedToATenBitCard) {
    const int width = 1920, height = 1080;
    const std::string path = m_folder + "/prores_hq_1080i.mov";
    ASSERT_EQ(RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                          "testsrc2=size=1920x1080:rate=30000/1001", "-frames:v", std::to_string(kFrames), "-c:v",
                          "prores_ks", "-profile:v", "3", "-pix_fmt", "yuv422p10le", "-flags", "+ildct+ilme",
                          "-field_order", "tt", path})
                  .exitCode,
              0);
    const CommandResult decoded = RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-i", path, "-f", "rawvideo",
                                              "-pix_fmt", "yuv422p10le", "-"});
    const size_t frameSamples = size_t(width) * height * 2;
    ASSERT_EQ(decoded.out.size(), frameSamples * 2 * kFrames) << decoded.err;
    auto reference = [&](int n) {
        return reinterpret_cast<const uint16_t*>(decoded.out.data()) + frameSamples * size_t(n);
    };
    double lowest = 99.0;
    auto check = [&](const std::vector<AirFrame>& air, int broken) {
        ASSERT_GE(air.size(), size_t(kFrames));
        for (int n = 0; n < kFrames; ++n) {
            SCOPED_TRACE(n);
            ASSERT_FALSE(air[size_t(n)].repeat);
            const std::vector<uint16_t> got = UnpackV210(air[size_t(n)].video, width, height);
            ASSERT_EQ(got.size(), frameSamples);
            if (n == broken) {
                for (size_t i = 0; i < frameSamples; ++i) {
                    ASSERT_EQ(got[i], i < size_t(width) * height ? 64 : 512) << i;
                }
                continue;
            }
            const size_t luma = size_t(width) * height;
            const double y = Psnr10(got.data(), reference(n), luma);
            const double c = Psnr10(got.data() + luma, reference(n) + luma, luma);
            EXPECT_GE(y, 45.0);
            EXPECT_GE(c, 45.0);
            lowest = std::min({lowest, y, c});
            // In order: the next frame's picture is further away.
            if (n + 1 < kFrames) {
                EXPECT_LT(Psnr10(got.data(), reference(n + 1), luma), Psnr10(got.data(), reference(n), luma));
            }
        }
    };

    int64_t black = -1;
    const std::vector<AirFrame> air = Play(path, &black, kPixelV210);
    EXPECT_EQ(black, 0);
    check(air, -1);

    const int broken = 5;
    const std::string garbled = m_folder + "/prores_hq_1080i_garbled.mov";
    ASSERT_TRUE(GarbleSample(path, broken, garbled));
    const std::vector<AirFrame> again = Play(garbled, &black, kPixelV210);
    EXPECT_EQ(black, 1) << "the garbled frame";
    check(again, broken);
    std::printf("ProRes 422 HQ on a ten-bit card: lowest PSNR %.2f dB\n", lowest);
}

}  // namespace
