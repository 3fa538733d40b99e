// The FFmpeg reader judged by FFmpeg: on files ffmpeg makes, frame N read in
// any order is FFmpeg's own decode of frame N (and not its neighbours'),
// the last frame comes out, the count is what ffprobe counts; names that
// would open other resources are refused, broken files answer errors.
#include "formats/streamsfileff.h"
#include "tests/formats/support/brokenfiles.h"
#include "tests/formats/support/movreadsupport.h"
#include "tests/formats/support/stillsupport.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Opens the node straight on a name: FFmpeg is handed the name whether or
// not a file of that name exists.
movr::LogSink& Log() {
    // One sink serves each node that OpenByName opens. It is built on first use and outlives those
    // nodes, which are locals of the tests and are only given its address.
    static movr::LogSink log;
    return log;
}
const std::string& LogText() { return Log().text; }

// Connection and request are both set before Open, and Open's status is returned unjudged, so a
// test can expect a refusal as well as success.
int OpenByName(StreamsFileFF& node, const std::string& name) {
    node.SetConnection(&Log(), StreamsFile::Connection::Log);
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, StreamsPath(name.c_str()));
    request.SetType64(StreamsDataFile::Read, 1);
    node.Set(&request);
    return node.Open();
}

// Peak signal-to-noise ratio in decibels over the colour bytes of two four-byte-per-pixel
// pictures; higher means closer. If each colour byte is off by 2, the mean square is 4 and the
// result about 42.1; off by 3 it is about 38.6. The limit of 40 used below therefore lies between
// those two errors.
double Psnr(const uint8_t* a, const uint8_t* b, size_t size) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < size; ++i) {
        // Byte 3 of each pixel is alpha. Counting it would dilute the colour error, so it is left
        // out of both the sum and n.
        if (i % 4 == 3) continue;
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
        ++n;
    }
    // Equal pictures would divide by zero below. 99 stands for a perfect match and is above any
    // limit used here; a size of 0 also ends here, before n is used as a divisor.
    if (sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

// The order of arguments matters to ffmpeg: source holds the input options and the input, codec
// applies to the output path that follows. With -y, a file left by an earlier run is overwritten
// instead of stopping the command. err must not be null, as it is assigned on success too.
bool MakeClip(const std::string& path, const std::vector<std::string>& source, const std::vector<std::string>& codec,
              std::string* err) {
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y"};
    argv.insert(argv.end(), source.begin(), source.end());
    argv.insert(argv.end(), codec.begin(), codec.end());
    argv.push_back(path);
    const CommandResult r = RunCommand(argv);
    *err = r.err;
    return r.exitCode == 0;
}

// Every picture turns a little in hue, so each frame differs from its
// neighbours all over.
std::vector<std::string> Source(const std::string& size, int frames) {
    // The hue angle is in radians and t in seconds, so at 25 frames a second each frame turns
    // 2*PI*0.04/2, or 7.2 degrees, and a full turn takes 50 frames. Clips shorter than that never
    // repeat a hue. The source has no end of its own; -frames:v sets the length.
    return {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25,hue=H=2*PI*t/2", "-frames:v",
            std::to_string(frames)};
}

// size is the text given to ffmpeg and must agree with width and height. frames must be at least
// 15, because the test reads frame 14 of each clip. name becomes part of a folder and of the
// test's name.
struct Clip {
    const char* name;
    const char* file;
    std::string size;
    int width;
    int height;
    int frames;
    std::vector<std::string> codec;
};

// GoogleTest prints a parameter through this operator, so a failure shows the clip's name instead
// of its raw bytes.
std::ostream& operator<<(std::ostream& out, const Clip& c) { return out << c.name; }

class FfReaderFrames : public ::testing::TestWithParam<Clip> {};

TEST_P(FfReaderFrames, FrameNInAnyOrderIsFfmpegsFrameN) {
    const Clip& c = GetParam();
    ASSERT_TRUE(HaveFfmpegTools());
    const std::string path = TestOutputFolder(std::string("FfReaderFrames_") + c.name) + "/" + c.file;
    std::string err;
    ASSERT_TRUE(MakeClip(path, Source(c.size, c.frames), c.codec, &err)) << err;

    // FFmpeg's decode of every frame, in order, as BGRA.
    const CommandResult decoded = RunCommand({"ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt",
                                              "bgra", "-"});
    ASSERT_EQ(0, decoded.exitCode) << decoded.err;
    // The cast comes first so that the whole product is computed in size_t.
    const size_t frameBytes = size_t(c.width) * c.height * 4;
    // This check keeps reference(n) inside the decoded buffer for n from 0 to frames - 1.
    ASSERT_EQ(size_t(c.frames) * frameBytes, decoded.out.size());
    auto reference = [&](int n) { return reinterpret_cast<const uint8_t*>(decoded.out.data()) + n * frameBytes; };

    // With -count_frames ffprobe decodes the stream and fills in nb_read_frames, a real count and
    // not the number the container claims.
    const std::vector<ProbeSection> probe = Ffprobe(path, {"-count_frames", "-select_streams", "v:0", "-show_streams"});
    ASSERT_FALSE(probe.empty());
    const int counted = std::stoi(ProbeSections(probe, "STREAM").at(0).Get("nb_read_frames"));
    ASSERT_EQ(c.frames, counted);

    StreamsFileFF node;
    ASSERT_EQ(STREAMS_OK, OpenByName(node, path));
    StreamsDataMedia media;
    node.Query(&media);
    EXPECT_EQ(counted, media.GetType64(StreamsDataMedia::Frames));
    EXPECT_EQ(c.width, media.GetType64(StreamsDataMedia::Width));
    EXPECT_EQ(c.height, media.GetType64(StreamsDataMedia::Height));

    const int last = c.frames - 1;
    // Forward runs, jumps back over key frames, the last frame, repeats.
    const int order[] = {0, 1, 2, 7, 3, last, last - 1, 13, 13, 14, 5, 0, last};
    // With 40 frames the order is 0, 1, 2, 7, 3, 39, 38, 13, 13, 14, 5, 0, 39. In the H.264 clip
    // key frames are at most 12 apart, so the step from 14 to 5 goes back over one.
    for (int n : order) {
        // A new frame object each round means a picture left from the previous read cannot pass
        // for this one.
        StreamsDataVideoImage frame;
        frame.SetType64(StreamsDataVideoImage::Frame, n);
        ASSERT_EQ(STREAMS_OK, node.Read(&frame)) << "frame " << n;
        EXPECT_EQ(n, frame.GetType64(StreamsDataVideoImage::Frame));
        ASSERT_EQ(StreamsFourccCode("BGRA"), uint32_t(frame.GetType64(StreamsDataVideoImage::PixelFormat)));
        ASSERT_EQ(c.width, frame.GetType64(StreamsDataVideoImage::Width));
        ASSERT_EQ(c.height, frame.GetType64(StreamsDataVideoImage::Height));
        ASSERT_EQ(c.width * 4, frame.GetType64(StreamsDataVideoImage::RowBytes));
        // Psnr reads frameBytes bytes from the picture, so its size must be settled first.
        ASSERT_EQ(int64_t(frameBytes), frame.GetType64(StreamsDataVideoImage::Size));
        const uint8_t* ours = frame.GetPicture();
        EXPECT_GT(Psnr(ours, reference(n), frameBytes), 40.0) << "frame " << n;
        // The first and last frames each lack one neighbour; reference(-1) or reference(frames)
        // would point outside the decoded buffer.
        if (n > 0) {
            EXPECT_LT(Psnr(ours, reference(n - 1), frameBytes), 40.0) << "frame " << n;
        }
        if (n < last) {
            EXPECT_LT(Psnr(ours, reference(n + 1), frameBytes), 40.0) << "frame " << n;
        }
    }
    // Frame numbers start at 0, so the count itself is the first number out of range.
    StreamsDataVideoImage past;
    past.SetType64(StreamsDataVideoImage::Frame, c.frames);
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, node.Read(&past));
    past.SetType64(StreamsDataVideoImage::Frame, -1);
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, node.Read(&past));
    EXPECT_EQ(STREAMS_OK, node.Close());
}

INSTANTIATE_TEST_SUITE_P(
    Ffmpeg, FfReaderFrames,
    ::testing::Values(
        Clip{"H264BFrames", "h264.mp4", "320x240", 320, 240, 40,
             {"-c:v", "libx264", "-bf", "3", "-g", "12", "-pix_fmt", "yuv420p"}},
        Clip{"ProRes10Bit", "prores.mov", "320x240", 320, 240, 20,
             {"-c:v", "prores_ks", "-profile:v", "2", "-pix_fmt", "yuv422p10le"}},
        // 1080 lines: BT.709, as the file says.
        Clip{"DnxHd", "dnxhd.mov", "1920x1080", 1920, 1080, 16,
             {"-c:v", "dnxhd", "-b:v", "36M", "-pix_fmt", "yuv422p", "-colorspace", "bt709"}},
        Clip{"Mjpeg", "mjpeg.avi", "320x240", 320, 240, 20, {"-c:v", "mjpeg", "-q:v", "3"}}),
    [](const ::testing::TestParamInfo<Clip>& info) { return std::string(info.param.name); });

// The pixels should pass through unconverted, so they are compared byte for byte and not by Psnr.
TEST(FfReader, APackedPictureKeepsItsFormat) {
    const std::string path = TestOutputFolder("FfReaderPacked") + "/uyvy.mov";
    std::string err;
    ASSERT_TRUE(MakeClip(path, Source("64x48", 3), {"-c:v", "rawvideo", "-pix_fmt", "uyvy422"}, &err)) << err;
    // No output -pix_fmt is given, so ffmpeg writes the raw frames in the file's own packed
    // format.
    const CommandResult raw = RunCommand({"ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-"});
    ASSERT_EQ(0, raw.exitCode) << raw.err;
    StreamsFileFF node;
    ASSERT_EQ(STREAMS_OK, OpenByName(node, path));
    StreamsDataVideoImage frame;
    frame.SetType64(StreamsDataVideoImage::Frame, 2);
    ASSERT_EQ(STREAMS_OK, node.Read(&frame));
    EXPECT_EQ(StreamsFourccCode("2vuy"), uint32_t(frame.GetType64(StreamsDataVideoImage::PixelFormat)));
    EXPECT_EQ(64 * 2, frame.GetType64(StreamsDataVideoImage::RowBytes));
    const size_t bytes = 64 * 48 * 2;
    // A frame is 64 * 48 * 2 = 6144 bytes and three make 18432; frame 2 starts at byte 12288.
    ASSERT_EQ(3 * bytes, raw.out.size());
    EXPECT_EQ(0, std::memcmp(frame.GetPicture(), raw.out.data() + 2 * bytes, bytes));
}

// Names that would reach other resources: each refused at open, while the
// local file they name is readable on its own.
TEST(FfReaderNames, OnlyTheLocalFileNamedIsOpened) {
    const std::string folder = TestOutputFolder("FfReaderNames");
    std::string err;
    const std::string clip = folder + "/clip.ts";
    ASSERT_TRUE(MakeClip(clip, Source("64x48", 10), {"-c:v", "mpeg2video"}, &err)) << err;
    {
        // Opening the clip by its plain name first shows that the refusals below come from the
        // names or list files, not from an unreadable clip.
        StreamsFileFF node;
        ASSERT_EQ(STREAMS_OK, OpenByName(node, clip)) << LogText();
    }
    const std::string playlist = folder + "/list.m3u8";
    // The playlist is a real local file whose entry, clip.ts, lies beside it, so its content is
    // what points elsewhere. The 0.4 seconds match 10 frames at 25 a second.
    ASSERT_TRUE(WriteFileBytes(playlist, [&] {
        const std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:0.4,\nclip.ts\n#EXT-X-ENDLIST\n";
        return std::vector<uint8_t>(text.begin(), text.end());
    }()));
    const std::string ffconcat = folder + "/list.ffconcat";
    ASSERT_TRUE(WriteFileBytes(ffconcat, [&] {
        const std::string text = "ffconcat version 1.0\nfile clip.ts\n";
        return std::vector<uint8_t>(text.begin(), text.end());
    }()));
    const std::string names[] = {"concat:" + clip + "|" + clip, "http://127.0.0.1:9/clip.ts", playlist, ffconcat,
                                 "subfile,,start,0,end,0,,:" + clip};
    for (const std::string& name : names) {
        StreamsFileFF node;
        EXPECT_EQ(STREAMS_BAD_DATA, OpenByName(node, name)) << name;
    }
    // FFmpeg takes a protocol from the text before the first colon. With file: in front, the later
    // concat: is only part of a path.
    EXPECT_EQ("file:/x/concat:a|b", StreamsFileFF::LocalUrl("/x/concat:a|b"));
}

TEST(FfReaderBroken, BrokenAndTruncatedFilesAnswerErrors) {
    const std::string folder = TestOutputFolder("FfReaderBroken");
    std::string err;
    const std::string mp4 = folder + "/whole.mp4";
    // faststart moves the index ahead of the picture data, so the first half of the file still
    // holds it and can open. Without it the index would be at the end and be cut off.
    ASSERT_TRUE(MakeClip(mp4, Source("160x120", 20), {"-c:v", "libx264", "-movflags", "faststart"}, &err)) << err;
    const std::string avi = folder + "/whole.avi";
    ASSERT_TRUE(MakeClip(avi, Source("160x120", 20), {"-c:v", "mjpeg"}, &err)) << err;
    const std::vector<uint8_t> mp4Bytes = FileBytes(mp4);
    const std::vector<uint8_t> aviBytes = FileBytes(avi);

    const BrokenFile cases[] = {
        {"empty.mp4", {}, false},
        {"garbage.mp4", std::vector<uint8_t>(4000, 0x47), false},
        {"moov_cut.mp4", HeadOf(mp4Bytes, 200), false},
        {"half.mp4", HeadOf(mp4Bytes, mp4Bytes.size() / 2), true},
        {"half.avi", HeadOf(aviBytes, aviBytes.size() / 2), true},
    };
    for (const BrokenFile& c : cases) {
        const std::string path = folder + "/" + c.name;
        ASSERT_TRUE(WriteFileBytes(path, c.bytes));
        StreamsFileFF node;
        const int opened = OpenByName(node, path);
        if (!c.opens) {
            EXPECT_EQ(STREAMS_BAD_DATA, opened) << c.name;
            continue;
        }
        ASSERT_EQ(STREAMS_OK, opened) << c.name;
        // The frames cut off answer an error; none is answered with a
        // picture that is not there.
        std::vector<int> failures;
        const int delivered = FramesDelivered(node, 20, &failures);
        // Both bounds matter: no frames would mean the surviving half was lost, and all 20 that
        // missing frames were answered as if present.
        EXPECT_GT(delivered, 0) << c.name;
        EXPECT_LT(delivered, 20) << c.name;
        for (int rc : failures) EXPECT_TRUE(rc == STREAMS_OUT_OF_RANGE || rc == STREAMS_BAD_DATA) << c.name << " " << rc;
    }
}

// The node is never opened successfully, so Write must refuse by itself, without relying on an
// open file.
TEST(FfReader, WritingIsRefused) {
    const std::string path = TestOutputFolder("FfReaderWrite") + "/x.mp4";
    StreamsFileFF node;
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, StreamsPath(path.c_str()));
    request.SetType64(StreamsDataFile::Write, 1);
    node.Set(&request);
    EXPECT_EQ(STREAMS_FILE_ERROR, node.Open());
    StreamsDataVideoImage frame;
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, node.Write(&frame));
}

}  // namespace
