// A capture into a DPX image sequence on the simulated card: the card's
// 4:2:2 frames become 10-bit RGB frame files, judged by FFmpeg, with the
// sound (when the clip takes any) in a WAV file beside them.
#include "formats/registerfilenodes.h"
#include "tests/engine/support/capturesimrig.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr int kWaitMs = 120000;

// A clip that takes no sound (the capture page's picture-only setting, no
// channels) used to lose every frame in the sound conversion: the
// recording waited for its first frame for ever.
TEST(CaptureDpx, CardFramesBecomeDpxFramesFfmpegReads) {
    struct Case {
        const char* name;
        int pixelFormat;  // the card's frame buffer
        int channels;
    };
    const Case cases[] = {{"v210_with_sound", 1, 8}, {"2vuy_picture_only", 2, 0}};
    constexpr int64_t kFrames = 12;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(RegisterFileNodes(), STREAMS_OK);
        SimCaptureRig rig;
        const std::string folder = TestOutputFolder(std::string("CaptureDpx_") + c.name);
        SimCaptureConfig config;
        config.videoFormat = 2;  // 525i29.97
        config.pixelFormat = c.pixelFormat;
        config.clipFourcc = StreamsFourccCode("R10k");
        config.clipChannels = c.channels;
        ASSERT_TRUE(rig.Open(config));
        ASSERT_EQ(rig.OpenClip(folder + "/take.dpx"), STREAMS_OK);
        ASSERT_EQ(rig.Record(kFrames), STREAMS_OK);
        ASSERT_TRUE(rig.StartInput());
        ASSERT_TRUE(rig.WaitForStatus(StreamsDataFrameworkStatus::FramesWritten, kFrames, 20000))
            << "written " << rig.Status(StreamsDataFrameworkStatus::FramesWritten) << ", state "
            << rig.Status(StreamsDataFrameworkStatus::State);
        ASSERT_TRUE(rig.WaitForStatus(StreamsDataFrameworkStatus::State, kEngineStateIdle, kWaitMs));
        ASSERT_EQ(rig.Stop(), STREAMS_OK);
        ASSERT_EQ(rig.CloseClip(), STREAMS_OK);

        std::vector<std::string> frames;
        bool wav = false;
        for (const std::string& name : FilesIn(folder)) {
            if (name.size() > 8 && name.compare(0, 4, "take") == 0 && name.compare(name.size() - 4, 4, ".dpx") == 0)
                frames.push_back(name);
            wav = wav || name == "take.wav";
        }
        ASSERT_EQ(int64_t(frames.size()), kFrames);
        const size_t digits = frames[0].size() - 8;
        const std::string pattern = folder + "/take%0" + std::to_string(digits) + "d.dpx";
        std::string err;
        const std::vector<int64_t> codes = FileFrameCodes(pattern, &err);
        ASSERT_EQ(int64_t(codes.size()), kFrames) << err;
        EXPECT_GE(codes[0], int64_t(config.firstCode));
        for (size_t i = 1; i < codes.size(); ++i) EXPECT_EQ(codes[i], codes[0] + int64_t(i)) << "frame " << i;
        const std::vector<ProbeSection> streams = ProbeSections(Ffprobe(pattern, {"-show_streams"}, &err), "STREAM");
        ASSERT_EQ(streams.size(), 1u) << err;
        EXPECT_EQ(streams[0].Get("codec_name"), "dpx");
        EXPECT_EQ(streams[0].Get("width"), "720");
        EXPECT_EQ(streams[0].Get("height"), "486");

        EXPECT_EQ(wav, c.channels > 0);
        if (wav) {
            const SoundTracks tracks = FileSoundTracks(folder + "/take.wav", &err);
            ASSERT_EQ(tracks.channels.size(), 1u) << err;
            EXPECT_EQ(tracks.channels[0], c.channels);
            const int64_t first = codes[0] - int64_t(config.firstCode);
            EXPECT_EQ(int64_t(tracks.samples[0].size()) / c.channels,
                      CadenceSamples(first, first + kFrames - 1, rig.Rate()));
        }
    }
}

}  // namespace
