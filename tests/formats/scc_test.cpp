// The caption node's grammar, its writer's lines and its round trip.
#include "formats/streamsfilescc.h"
#include "streams/records/dataancillary.h"
#include "tests/formats/support/memoryreadio.h"
#include "tests/formats/support/nodeonfile.h"
#include "tests/formats/support/sccfiles.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <vector>

namespace {

// Checks the SCC node from both sides with small texts whose frames and words can be worked out by
// hand. The grammar test reads texts through ReadSccFile, the writer test compares the exact text
// WriteSccFile leaves, and the round trip chains the two. The offset and failure tests drive the
// node through NodeOnFile, because they need the answer of each single call. A file's frame
// numbers depend on the rate handed in beside it, so each case carries its rate.
const QOVTimeBase kNtsc(30000, 1001);
const QOVTimeBase kPal(25, 1);
constexpr uint32_t kNone = StreamsDataAncillary::kNoCaption;

// Puts the header and its blank line before a body. An empty body gives exactly what the writer
// leaves when there was nothing to write.
std::string Scc(const std::string& body) { return "Scenarist_SCC V1.0\n\n" + body; }

// Runs each text through a file on disk. A word's frame is its line's timecode plus its place in
// the line: in "00:00:00:10 9420 8080 c1c2" the words fall on frames 10, 11 and 12, and the filler
// on 11 counts as no caption. Both separators give frame 30 for second 1, as drop-frame numbering
// first skips numbers at minute 1.
TEST(Scc, GrammarOfWhatWritersProduce) {
    const struct {
        const char* label;
        std::string text;
        QOVTimeBase rate;
        int result;
        SccFrames frames;  // every frame with captions
    } cases[] = {
        {"three words at second 1", Scc("00:00:01:00\t9420 9420 94ae\n"), kNtsc, STREAMS_OK,
         {{30, CaptionOf(0x9420)}, {31, CaptionOf(0x9420)}, {32, CaptionOf(0x94ae)}}},
        {"drop-frame text of second 1", Scc("00:00:01;00\t9420 9420 94ae\n"), kNtsc, STREAMS_OK,
         {{30, CaptionOf(0x9420)}, {31, CaptionOf(0x9420)}, {32, CaptionOf(0x94ae)}}},
        {"upper-case hex", Scc("00:00:01:00\t94AE\n"), kNtsc, STREAMS_OK, {{30, CaptionOf(0x94ae)}}},
        {"two spaces between words", Scc("00:00:01:00\t9420  94ae\n"), kNtsc, STREAMS_OK,
         {{30, CaptionOf(0x9420)}, {31, CaptionOf(0x94ae)}}},
        {"three spaces between words", Scc("00:00:01:00\t9420   94ae\n"), kNtsc, STREAMS_BAD_CAPTIONS, {}},
        {"no final line break", Scc("00:00:01:00\t9420"), kNtsc, STREAMS_OK, {{30, CaptionOf(0x9420)}}},
        {"a space for the tab, CR LF", "Scenarist_SCC V1.0\r\n\r\n00:00:01:00 9420\r\n", kNtsc, STREAMS_OK,
         {{30, CaptionOf(0x9420)}}},
        {"many blank lines between captions", Scc("00:00:01:00\t9420\n\n\n  \n\n00:00:02:00\t942f\n\n\n"), kNtsc,
         STREAMS_OK, {{30, CaptionOf(0x9420)}, {60, CaptionOf(0x942f)}}},
        {"filler inside a line", Scc("00:00:00:10\t9420 8080 c1c2\n"), kNtsc, STREAMS_OK,
         {{10, CaptionOf(0x9420)}, {12, CaptionOf(0xc1c2)}}},
        {"a word below 0x1000", Scc("00:00:00:00\t0120\n"), kNtsc, STREAMS_OK, {{0, CaptionOf(0x0120)}}},
        {"at 25 frames per second", Scc("00:00:01:00\t9420\n"), kPal, STREAMS_OK, {{25, CaptionOf(0x9420)}}},
        {"header only", "Scenarist_SCC V1.0", kNtsc, STREAMS_OK, {}},
        // A later line that covers a frame before an earlier line's start is
        // not reached.
        {"lines out of time order", Scc("00:00:10:00\t9420 9420\n\n00:00:01:00\t942c 942c\n"), kNtsc, STREAMS_OK,
         {{300, CaptionOf(0x9420)}, {301, CaptionOf(0x9420)}}},
        {"no header", "00:00:01:00\t9420\n", kNtsc, STREAMS_BAD_CAPTIONS, {}},
        {"text after the header", "Scenarist_SCC V1.0 draft\n\n00:00:01:00\t9420\n", kNtsc, STREAMS_BAD_CAPTIONS, {}},
        {"three hex digits", Scc("00:00:01:00\t942 9420\n"), kNtsc, STREAMS_BAD_CAPTIONS, {}},
        {"five hex digits", Scc("00:00:01:00\t94200\n"), kNtsc, STREAMS_BAD_CAPTIONS, {}},
        {"not hex", Scc("00:00:01:00\t94g0\n"), kNtsc, STREAMS_BAD_CAPTIONS, {}},
        {"no words", Scc("00:00:01:00\t\n"), kNtsc, STREAMS_BAD_CAPTIONS, {}},
        {"cut inside the timecode", Scc("00:00:01:00\t9420\n\n00:00:0"), kNtsc, STREAMS_BAD_CAPTIONS, {}},
        {"cut after the tab", Scc("00:00:01:00\t"), kNtsc, STREAMS_BAD_CAPTIONS, {}},
        {"cut inside a word", Scc("00:00:01:00\t9420 94"), kNtsc, STREAMS_BAD_CAPTIONS, {}},
        {"huge timecode", Scc("99:99:99:99\t9420\n"), kNtsc, STREAMS_BAD_CAPTIONS, {}},
        {"frame 30 at 29.97", Scc("00:00:01:30\t9420\n"), kNtsc, STREAMS_BAD_CAPTIONS, {}},
        {"frame 25 at 25", Scc("00:00:01:25\t9420\n"), kPal, STREAMS_BAD_CAPTIONS, {}},
        {"bad separator", Scc("00-00-01-00\t9420\n"), kNtsc, STREAMS_BAD_CAPTIONS, {}},
        {"empty file", "", kNtsc, STREAMS_BAD_CAPTIONS, {}},
    };
    const std::string folder = TestOutputFolder("scc_grammar");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = folder + "/case.scc";
        WriteText(path, c.text);
        int result = -1;
        // 400 frames reach past the latest caption in the table, frame 301 of the out-of-order
        // case.
        const std::vector<uint32_t> values = ReadSccFile(path, c.rate, 400, &result);
        EXPECT_EQ(result, c.result);
        // Refused texts have an empty frame list in the table, which is not compared; only their
        // result counts.
        if (c.result == STREAMS_OK) {
            EXPECT_EQ(CaptionedFrames(values), c.frames);
        }
    }
}

// Compares the written text to the byte. The separator follows the rate, ';' at 29.97 and ':' at
// 25, and frame 100 at 29.97 becomes 00:00:03;10 because 3 * 30 + 10 = 100.
TEST(Scc, WriterLines) {
    std::vector<std::pair<int64_t, uint32_t>> sixtyFive;
    // One word more than a line holds, on frames 0 to 64. The last one, 0xc100 + 64 = 0xc140, must
    // open a line at 00:00:02;04, since 2 * 30 + 4 = 64.
    for (int i = 0; i < 65; ++i) sixtyFive.emplace_back(i, CaptionOf(uint16_t(0xc100 + i)));
    std::string sixtyFourWords;
    for (int i = 0; i < 64; ++i) {
        // Room for a space, four hex digits and the terminating zero.
        char word[8];
        std::snprintf(word, sizeof word, "%s%04x", i ? " " : "", 0xc100 + i);
        sixtyFourWords += word;
    }
    const struct {
        const char* label;
        QOVTimeBase rate;
        SccFrames frames;
        std::string text;
    } cases[] = {
        {"a burst closed by eight fillers", kNtsc,
         {{100, CaptionOf(0x9420)}, {101, CaptionOf(0x9420)}, {102, CaptionOf(0x94ae)}, {103, kNone}, {104, kNone},
          {105, kNone}, {106, kNone}, {107, kNone}, {108, kNone}, {109, kNone}, {110, kNone}},
         Scc("00:00:03;10\t9420 9420 94ae\n\n")},
        {"fillers inside a burst stay, trailing ones go", kPal,
         {{25, CaptionOf(0x9420)}, {26, kNone}, {27, CaptionOf(0x94ae)}, {28, kNone}},
         Scc("00:00:01:00\t9420 8080 94ae\n\n")},
        {"64 words make a line, the 65th starts the next", kNtsc, sixtyFive,
         Scc("00:00:00;00\t" + sixtyFourWords + "\n\n00:00:02;04\tc140\n\n")},
        {"a leading zero", kPal, {{0, CaptionOf(0x0120)}}, Scc("00:00:00:00\t0120\n\n")},
        {"a dropped frame starts a new line at its own frame", kPal,
         {{10, CaptionOf(0x9420)}, {11, CaptionOf(0x9420)}, {13, CaptionOf(0x942f)}},
         Scc("00:00:00:10\t9420 9420\n\n00:00:00:13\t942f\n\n")},
        {"fillers before any caption write nothing", kPal, {{0, kNone}, {1, kNone}}, Scc("")},
    };
    const std::string folder = TestOutputFolder("scc_writer");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = folder + "/case.scc";
        // The same path is used for each case, so a case only passes if the writer replaces what
        // the one before it left.
        EXPECT_EQ(WriteSccFile(path, c.rate, c.frames), STREAMS_OK);
        EXPECT_EQ(ReadText(path), c.text);
    }
}

// Writes one record at frame 5 with an offset of 90000. At 25 frames per second 90000 frames are
// one hour, so frame 90005 is written as 01:00:00:05.
TEST(Scc, TheFrameIsTheOffsetPlusTheFrameNumber) {
    const std::string path = TestOutputFolder("scc_offset") + "/offset.scc";
    NodeOnFile node(new StreamsFileScc);
    StreamsDataMedia media;
    media.SetTypeTimeBase(StreamsDataMedia::FrameRate, kPal);
    ASSERT_EQ(node.OpenWrite(path, media), STREAMS_OK);
    StreamsDataAncillary record;
    record.SetType64(StreamsDataAncillary::Frame, 5);
    record.SetType64(StreamsDataAncillary::TimecodeOffset, 90000);
    record.SetType64(StreamsDataAncillary::Captions, CaptionOf(0x9420));
    EXPECT_EQ(node.Write(&record), STREAMS_OK);
    // The record still holds frame 5, so the sum is -5, and a frame before zero is refused.
    record.SetType64(StreamsDataAncillary::TimecodeOffset, -10);
    EXPECT_EQ(node.Write(&record), STREAMS_OUT_OF_RANGE);
    StreamsDataMedia other;
    // Goes to the node itself with a record of another kind, which it must turn away.
    EXPECT_EQ(node.Node().Write(&other), STREAMS_NOT_SUPPORTED);
    EXPECT_EQ(node.Close(), STREAMS_OK);
    EXPECT_EQ(node.Close(), STREAMS_WAS_NOT_OPEN);
    // The text holds one line, so neither refused write left a trace and the refusals did not
    // spoil the caption collected before them.
    EXPECT_EQ(ReadText(path), Scc("01:00:00:05\t9420\n\n"));
}

TEST(Scc, AFailedWriteIsReported) {
    const std::string path = TestOutputFolder("scc_failed") + "/failed.scc";
    NodeOnFile node(new StreamsFileScc);
    StreamsDataMedia media;
    ASSERT_EQ(node.OpenWrite(path, media), STREAMS_OK);
    // Set after the open has succeeded, so that from here on each write to the file fails.
    node.Io().shouldFail = [](int64_t, const uint8_t*, int64_t) { return true; };
    StreamsDataAncillary record;
    record.SetType64(StreamsDataAncillary::Captions, CaptionOf(0x9420));
    EXPECT_EQ(node.Write(&record), STREAMS_OK);  // still collected
    // The collected words go to the file at the close, so a caller who ignores the answer of Close
    // would miss the loss.
    EXPECT_EQ(node.Close(), STREAMS_FILE_ERROR);
}

// Read, written again at the same rate, read back: every frame's value the
// same, fillers inside lines, gaps and drop-frame timecodes included.
TEST(Scc, ReadThenWriteKeepsEveryFrame) {
    const std::string folder = TestOutputFolder("scc_roundtrip");
    // The 29.97 case ends at 00:01:00;02, which is frame 1800: 60 * 30 + 2 less the two numbers
    // skipped at the minute. Both texts have a filler inside their second line.
    const struct {
        const char* label;
        QOVTimeBase rate;
        std::string text;
    } cases[] = {
        {"29.97", kNtsc,
         Scc("00:00:00;10\t9420 9420 94ae 94ae 9452 9452 97a2 97a2 c8e5 ecec ef80 942f 942f\n\n"
             "00:00:01;29\t942c 8080 942c\n\n00:01:00;02\t9420 c1c1\n\n")},
        {"25", kPal,
         Scc("00:00:00:10\t9420 9420 94ae 94ae 9452 9452 97a2 97a2 c8e5 ecec ef80 942f 942f\n\n"
             "00:00:01:24\t942c 8080 942c\n\n00:00:40:00\t9420 c1c1\n\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WriteText(folder + "/in.scc", c.text);
        int result = -1;
        // 1900 frames take in the last captions, at 1800 and 1801 in the one case and 1000 and
        // 1001 in the other.
        const std::vector<uint32_t> in = ReadSccFile(folder + "/in.scc", c.rate, 1900, &result);
        ASSERT_EQ(result, STREAMS_OK);
        SccFrames every;
        // Frames without a caption are passed to the writer too, as a clip copied frame by frame
        // would do.
        for (size_t i = 0; i < in.size(); ++i) every.emplace_back(int64_t(i), in[i]);
        ASSERT_EQ(WriteSccFile(folder + "/out.scc", c.rate, every), STREAMS_OK);
        const std::vector<uint32_t> out = ReadSccFile(folder + "/out.scc", c.rate, 1900, &result);
        ASSERT_EQ(result, STREAMS_OK);
        EXPECT_EQ(out, in);
        // Keeps two equally empty reads from passing: the lines hold 13, 2 and 2 words once the
        // filler is left out.
        EXPECT_EQ(CaptionedFrames(in).size(), 17u);
    }
}

// Asks a node that has no file open, so the file type must be known without one. Index 0 is the
// first type it names.
TEST(Scc, RegistersAsACaptionFile) {
    StreamsFileScc node;
    StreamsDataMediaFeatures features;
    ASSERT_EQ(node.Query(&features), STREAMS_OK);
    StreamsPath extension;
    int64_t flags = 0;
    features.QueryTypePathN(StreamsDataMediaFeatures::FileTypeExtension, extension, 0);
    features.QueryType64N(StreamsDataMediaFeatures::FileTypeFlags, flags, 0);
    EXPECT_TRUE(extension == "scc");
    EXPECT_EQ(flags, 0x23);
}

}  // namespace
