// SCC caption files judged by FFmpeg: ours read by its demuxer and caption
// decoder, its SCC read by us, and captions carried from an SCC beside a
// clip into a MOV caption track that FFmpeg decodes to the same text.
#include "formats/streamsfilescc.h"
#include "streams/clip/streamsclip.h"
#include "streams/records/dataancillary.h"
#include "streams/records/dataclip.h"
#include "streams/records/datavideoimage.h"
#include "tests/formats/support/filenodes.h"
#include "tests/formats/support/movwritesupport.h"
#include "tests/formats/support/sccfiles.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Sends one pop-on caption, "Hello", through SCC files, FFmpeg and MOV caption tracks in both
// directions and checks that its words and frames survive. HelloFrames spreads kHello into one
// value per frame, and Values turns that list into the full 150-frame table that reads are
// compared with. SrtCues runs ffmpeg and parses its SubRip output into Cue records, which
// ExpectHello judges by text and time. The clip tests register the file nodes first, then open a
// MOV whose captions lie in an SCC of the same base name.
const QOVTimeBase kNtsc(30000, 1001);
constexpr uint32_t kNone = StreamsDataAncillary::kNoCaption;

// A pop-on caption "Hello": loaded from frame 30, shown at frame 60,
// erased at frame 120, each command sent twice as broadcasters do.
const std::vector<std::pair<int64_t, std::vector<uint16_t>>> kHello = {
    {30, {0x9420, 0x9420, 0x94ae, 0x94ae, 0x9452, 0x9452, 0x97a2, 0x97a2, 0xc8e5, 0xecec, 0xef80}},
    {60, {0x942f, 0x942f}},
    {120, {0x942c, 0x942c}},
};
// Frame n starts at n * 1001 / 30000 seconds, so the caption appears at 2.002 s and is erased at
// 4.004 s.
constexpr double kShownSeconds = 60 * 1001 / 30000.0;
constexpr double kErasedSeconds = 120 * 1001 / 30000.0;
// Slack for comparing cue times, about 0.067 s.
constexpr double kTwoFrames = 2 * 1001 / 30000.0;
// Five seconds of 29.97 video: frame 149 starts at 4.97 s, while frame 150 would start at 5.005 s,
// past the end. The test sources made with duration=5 must match this count.
constexpr int64_t kFrames = 150;

// Gives word i of a burst the frame first + i, since a caption track carries one word per frame.
// The eleven words from frame 30 thus fill frames 30 to 40, and the list has 15 entries in rising
// order.
SccFrames HelloFrames() {
    SccFrames frames;
    for (const auto& [first, words] : kHello) {
        for (size_t i = 0; i < words.size(); ++i) frames.emplace_back(first + int64_t(i), CaptionOf(words[i]));
    }
    return frames;
}

// Every frame's caption value of a frame list.
std::vector<uint32_t> Values(const SccFrames& frames, int64_t count) {
    // Frames the list does not name keep kNone, so a comparison with this table also catches
    // captions that turn up where none belong.
    std::vector<uint32_t> values(size_t(count), kNone);
    // Each frame must lie in 0 to count - 1, as the index is not checked; if a frame is listed
    // twice, the later value wins.
    for (const auto& [frame, value] : frames) values[size_t(frame)] = value;
    return values;
}

struct Cue {
    double start = 0;
    double end = 0;
    std::string text;
};

// Turns a SubRip time into seconds: "00:00:02,002" gives 2.002. Fields that do not parse stay 0,
// and text after the milliseconds is ignored.
double SrtSeconds(const std::string& t) {
    int h = 0, m = 0, s = 0, ms = 0;
    std::sscanf(t.c_str(), "%d:%d:%d,%d", &h, &m, &s, &ms);
    return h * 3600 + m * 60 + s + ms / 1000.0;
}

// A cue's text without the markup FFmpeg's caption decoder adds (font tags,
// "{\an7}" placement).
std::string PlainText(const std::string& text) {
    std::string plain;
    // Holds the bracket that ends the markup being skipped, or 0 while in plain text.
    // "{\an7}Hello" waits for '}' and then keeps "Hello"; markup that is not closed swallows the
    // rest of the string.
    char closing = 0;
    for (char c : text) {
        if (closing) {
            if (c == closing) closing = 0;
        } else if (c == '<' || c == '{') {
            closing = c == '<' ? '>' : '}';
        } else {
            plain += c;
        }
    }
    return plain;
}

// ffmpeg's captions of a file as SubRip cues.
std::vector<Cue> SrtCues(const std::vector<std::string>& input, std::string* err) {
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-nostdin"};
    argv.insert(argv.end(), input.begin(), input.end());
    // SubRip goes to standard output, so the cues are parsed from run.out and no file is left
    // behind.
    argv.insert(argv.end(), {"-f", "srt", "-"});
    const CommandResult run = RunCommand(argv);
    *err = run.err;
    std::vector<Cue> cues;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Only a cue's time line holds the arrow, so the cue number before it is skipped here. The
        // arrow with its spaces is five characters long, hence the + 5 below.
        const size_t arrow = line.find(" --> ");
        if (arrow == std::string::npos) continue;
        Cue cue{SrtSeconds(line.substr(0, arrow)), SrtSeconds(line.substr(arrow + 5)), ""};
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) break;
            // Lines of one cue are joined with a line break, but none is put in front while the
            // text is still empty, as after a line of nothing but markup.
            cue.text += (cue.text.empty() ? "" : "\n") + PlainText(line);
        }
        cues.push_back(cue);
    }
    return cues;
}

// The size is asserted before cues[0] is touched; a failed assertion leaves this helper, not the
// test that called it. The times may be off by two frames either way.
void ExpectHello(const std::vector<Cue>& cues, const std::string& err) {
    ASSERT_EQ(cues.size(), 1u) << err;
    EXPECT_EQ(cues[0].text, "Hello");
    EXPECT_NEAR(cues[0].start, kShownSeconds, kTwoFrames);
    EXPECT_NEAR(cues[0].end, kErasedSeconds, kTwoFrames);
}

// The path and the read flag must be set on the clip before Open, whose result is handed back for
// the caller to assert.
int OpenForReading(StreamsClip& clip, const std::string& path) {
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, StreamsPath(path.c_str()));
    request.SetType64(StreamsDataFile::Read, 1);
    clip.Set(&request);
    return clip.Open();
}

class SccFfmpeg : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running, so a machine without the tools
        // reports a skip and not a failure.
        if (!HaveFfmpegTools()) GTEST_SKIP() << "ffmpeg is not installed";
    }
};

TEST_F(SccFfmpeg, FfmpegReadsOurCaptionsAtOurTimes) {
    const std::string folder = TestOutputFolder("scc_ffmpeg_ours");
    const std::string ours = folder + "/ours.scc";
    ASSERT_EQ(WriteSccFile(ours, kNtsc, HelloFrames()), STREAMS_OK);
    std::string err;
    // err is passed on by reference, so ExpectHello sees what SrtCues stored in it, whichever
    // argument is evaluated first.
    ExpectHello(SrtCues({"-i", ours}, &err), err);

    // Its copy of our file carries our words at our frames.
    const std::string theirs = folder + "/theirs.scc";
    // With the subtitle codec set to copy, the caption words are passed through and not decoded
    // and encoded anew.
    const CommandResult copy = RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", ours, "-c:s", "copy", theirs});
    ASSERT_EQ(copy.exitCode, 0) << copy.err;
    int result = -1;
    EXPECT_EQ(ReadSccFile(theirs, kNtsc, kFrames, &result), Values(HelloFrames(), kFrames));
    EXPECT_EQ(result, STREAMS_OK);
}

TEST_F(SccFfmpeg, WeReadTheSccFfmpegWritesFromAMovCaptionTrack) {
    const std::string folder = TestOutputFolder("scc_ffmpeg_theirs");
    const std::string in = folder + "/in.scc";
    // FFmpeg's MOV muxer leaves out the last caption packet (it has no
    // duration), so a filler line follows the erase.
    WriteText(in,
              "Scenarist_SCC V1.0\n\n00:00:01;00\t9420 9420 94ae 94ae 9452 9452 97a2 97a2 c8e5 ecec ef80\n\n"
              "00:00:02;00\t942f 942f\n\n00:00:04;00\t942c 942c\n\n00:00:04;20\t8080\n\n");
    const std::string movie = folder + "/made.mov";
    // Input 0 is the generated video and input 1 the SCC, so the two -map options place one video
    // and one caption track in the movie.
    CommandResult run = RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                    "testsrc2=size=32x16:rate=30000/1001:duration=5", "-f", "scc", "-i", in, "-map",
                                    "0:v", "-map", "1:s", "-c:v", "rawvideo", "-pix_fmt", "uyvy422", "-c:s", "copy",
                                    movie});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string theirs = folder + "/theirs.scc";
    run = RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", movie, "-map", "0:s", "-c:s", "copy", theirs});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    int result = -1;
    // The filler line at 00:00:04;20 falls on frame 140, where the expected table has no caption,
    // so it must not come back as one.
    EXPECT_EQ(ReadSccFile(theirs, kNtsc, kFrames, &result), Values(HelloFrames(), kFrames));
    EXPECT_EQ(result, STREAMS_OK);
}

// A clip whose captions come from the SCC beside it, written frame for
// frame into a MOV: FFmpeg decodes the MOV's caption track to the text and
// times it decodes from the SCC, and the track's samples hold its words.
TEST_F(SccFfmpeg, CaptionsBesideAClipGoIntoAMovWithTheirFrames) {
    ASSERT_EQ(RegisterFileNodesForTest(), STREAMS_OK);
    const std::string folder = TestOutputFolder("scc_ffmpeg_clip");
    const std::string source = folder + "/source.mov";
    const CommandResult made = RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                           "testsrc2=size=32x16:rate=30000/1001:duration=5", "-c:v", "rawvideo",
                                           "-pix_fmt", "uyvy422", source});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // The reader is given only the path of source.mov; the captions are found because source.scc
    // shares its folder and base name. It is written before the clip is opened.
    const std::string captions = folder + "/source.scc";
    ASSERT_EQ(WriteSccFile(captions, kNtsc, HelloFrames()), STREAMS_OK);

    StreamsClip reader;
    ASSERT_EQ(OpenForReading(reader, source), STREAMS_OK);
    StreamsDataMedia media;
    ASSERT_EQ(reader.Query(&media), STREAMS_OK);
    ASSERT_EQ(media.GetType64(StreamsDataMedia::Frames), kFrames);

    const std::string out = folder + "/out.mov";
    StreamsClip writer;
    StreamsDataClip settings;
    settings.SetType64(StreamsDataClip::WriteVideo, 1);
    settings.SetType64(StreamsDataClip::WriteCaptions, 1);
    writer.Set(&settings);
    // The source clip's media record describes the output. Settings, media and target are all set
    // before Open.
    writer.Set(&media);
    StreamsDataFile target;
    target.SetTypePath(StreamsDataFile::Path, StreamsPath(out.c_str()));
    target.SetType64(StreamsDataFile::Write, 1);
    writer.Set(&target);
    ASSERT_EQ(writer.Open(), STREAMS_OK);
    std::vector<uint32_t> carried;
    // Picture and caption are read and written for the same n, also on frames without a caption,
    // so the caption track gets a sample for each of the 150 frames.
    for (int64_t n = 0; n < kFrames; ++n) {
        StreamsDataVideoImage image;
        image.SetType64(StreamsDataVideoImage::Frame, n);
        ASSERT_EQ(reader.Read(&image), STREAMS_OK) << n;
        StreamsDataAncillary caption;
        caption.SetType64(StreamsDataAncillary::Frame, n);
        ASSERT_EQ(reader.Read(&caption), STREAMS_OK) << n;
        carried.push_back(uint32_t(caption.GetType64(StreamsDataAncillary::Captions)));
        ASSERT_EQ(writer.Write(&image), STREAMS_OK) << n;
        ASSERT_EQ(writer.Write(&caption), STREAMS_OK) << n;
    }
    // The writer has to be closed before ffmpeg opens the movie below.
    ASSERT_EQ(writer.Close(), STREAMS_OK);
    reader.Close();
    EXPECT_EQ(carried, Values(HelloFrames(), kFrames));

    std::string err;
    const std::vector<Cue> fromScc = SrtCues({"-i", captions}, &err);
    ExpectHello(fromScc, err);
    const std::vector<Cue> fromMov = SrtCues({"-i", out, "-map", "0:s"}, &err);
    ASSERT_EQ(fromMov.size(), fromScc.size()) << err;
    EXPECT_EQ(fromMov[0].text, fromScc[0].text);
    EXPECT_NEAR(fromMov[0].start, fromScc[0].start, kTwoFrames);
    EXPECT_NEAR(fromMov[0].end, fromScc[0].end, kTwoFrames);

    const auto packets = ProbePacketData(out, "s:0", &err);
    ASSERT_EQ(packets.size(), size_t(kFrames)) << err;
    for (int64_t n = 0; n < kFrames; ++n) {
        const uint32_t v = carried[size_t(n)];
        // The low byte of the value comes first in the sample: a value whose low 16 bits are
        // 0x2094 must give FC 94 20.
        const std::vector<uint8_t> field1 = {0xFC, uint8_t(v), uint8_t(v >> 8)};
        // Guards the begin() + 3 below; bytes after the first three are not compared.
        ASSERT_GE(packets[size_t(n)].size(), 3u);
        EXPECT_EQ(std::vector<uint8_t>(packets[size_t(n)].begin(), packets[size_t(n)].begin() + 3), field1) << n;
    }
}

// The caption file beside a 25 frames per second clip counts its frames at
// 25: "00:00:01:00" is frame 25, not frame 30.
TEST_F(SccFfmpeg, TheClipsRateCountsTheCaptionFramesBesideIt) {
    ASSERT_EQ(RegisterFileNodesForTest(), STREAMS_OK);
    const std::string folder = TestOutputFolder("scc_ffmpeg_clip25");
    const std::string source = folder + "/pal.mov";
    const CommandResult made = RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                           "testsrc2=size=32x16:rate=25:duration=2", "-c:v", "rawvideo", "-pix_fmt",
                                           "uyvy422", source});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    WriteText(folder + "/pal.scc", "Scenarist_SCC V1.0\n\n00:00:01:00\t9420\n\n");
    StreamsClip clip;
    ASSERT_EQ(OpenForReading(clip, source), STREAMS_OK);
    std::vector<uint32_t> values;
    // Two seconds at 25 frames per second make 50 frames.
    for (int64_t n = 0; n < 50; ++n) {
        StreamsDataAncillary caption;
        caption.SetType64(StreamsDataAncillary::Frame, n);
        ASSERT_EQ(clip.Read(&caption), STREAMS_OK) << n;
        values.push_back(uint32_t(caption.GetType64(StreamsDataAncillary::Captions)));
    }
    clip.Close();
    // Comparing the whole list of captioned frames also proves that no other frame, 30 included,
    // got the caption.
    EXPECT_EQ(CaptionedFrames(values), (SccFrames{{25, CaptionOf(0x9420)}}));
}

}  // namespace
