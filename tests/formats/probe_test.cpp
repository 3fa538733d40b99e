// The outside judges themselves: a file FFmpeg makes reads back through them.
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

// Has FFmpeg make a five-frame movie and reads it back through the probe helpers, then checks that
// a file size limit really makes a child's writes fail. The two streams expected are the picture
// and the timecode track, and a uyvy422 frame of 64 by 48 pixels has 6144 bytes.
TEST(MediaProbe, ReadsStreamsAndFramesOfAFileFfmpegMade) {
    ASSERT_TRUE(HaveFfmpegTools());
    const std::string folder = TestOutputFolder("MediaProbe");
    const std::string path = folder + "/bars.mov";
    const CommandResult made = RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
                                           "testsrc2=size=64x48:rate=25:duration=0.2", "-c:v", "rawvideo",
                                           "-pix_fmt", "uyvy422", "-timecode", "01:00:00:00", path});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const auto all = Ffprobe(path, {"-show_streams"});
    const auto streams = ProbeSections(all, "STREAM");
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].Get("width"), "64");
    EXPECT_EQ(streams[0].Get("TAG:timecode"), "01:00:00:00");
    const auto frames = FfmpegFrameMd5(path, {"-map", "0:v"});
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[0].size, 64 * 48 * 2);
    EXPECT_EQ(frames[0].md5.size(), 32u);
}

TEST(MediaProbe, FileSizeLimitMakesWritesFailInTheChild) {
    const std::string path = TestOutputFolder("MediaProbeLimit") + "/big.bin";
    // The block is twice the limit. Buffered output may report the error only when flushed, so
    // both fwrite and fflush have to succeed for the child to answer 0.
    const int code = RunWithFileSizeLimit(4096, [&] {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return 2;
        static char block[8192];
        const size_t written = std::fwrite(block, 1, sizeof block, f);
        const bool flushed = std::fflush(f) == 0;
        std::fclose(f);
        return (written == sizeof block && flushed) ? 0 : 1;
    });
    EXPECT_EQ(code, 1);
}
