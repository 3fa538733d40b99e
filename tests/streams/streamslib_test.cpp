// Nodes: dispatch by class name, the Open sequences, the connection table
// and logging to connection 0.
#include "streams/records/dataancillary.h"
#include "streams/records/datablip.h"
#include "streams/records/datacontrol.h"
#include "streams/records/dataframe.h"
#include "streams/records/datavideoimage.h"
#include "streams/core/streamslib.h"
#include "tests/streams/support/capturenode.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// Handles command records in every operation and answers a chosen code.
class CommandNode : public StreamsLib {
public:
    // The name shows up in what the node logs: the tests below expect "Open: CommandNode" from an
    // open and "[CommandNode]" in timed lines.
    CommandNode() { SetName("CommandNode"); }
    using StreamsLib::Open;

    // The record is stored before the answer is given, so a refused record is in sets too. The
    // Open tests count on this to see which record stopped the sequence.
    int Set(StreamsData* record) override {
        if (IsRecord(record, "StreamsDataControl")) {
            sets.push_back(record);
            return setAnswer;
        }
        return StreamsLib::Set(record);
    }
    int Query(StreamsData* record) override {
        // Query stores 77 and Read stores 42, so the value left in the record tells a test which
        // of the two operations ran.
        if (IsRecord(record, "StreamsDataControl")) return record->SetType64(StreamsDataControl::Argument, 77);
        return StreamsLib::Query(record);
    }
    int Read(StreamsData* record) override {
        if (IsRecord(record, "StreamsDataControl")) return record->SetType64(StreamsDataControl::Argument, 42);
        return StreamsLib::Read(record);
    }
    int Write(StreamsData* record) override {
        if (IsRecord(record, "StreamsDataControl")) {
            ++commandWrites;
            return STREAMS_OK;
        }
        return StreamsLib::Write(record);
    }
    int Do(StreamsData* in, StreamsData* out) override {
        // Both sides have to be command records. A command paired with an image falls through to
        // the base, which does not support it.
        if (IsRecord(in, "StreamsDataControl") && IsRecord(out, "StreamsDataControl")) return STREAMS_OK;
        return StreamsLib::Do(in, out);
    }
    // Declaring Open() here would hide the base's overloads that take records, hence the
    // using-declaration above. The count shows whether those overloads got as far as this call.
    int Open() override {
        ++opens;
        return StreamsLib::Open();
    }

    int setAnswer = STREAMS_OK;
    // Addresses only, compared for identity; the tests own the records.
    std::vector<StreamsData*> sets;
    int commandWrites = 0;
    int opens = 0;
};

// Adds audio blocks to what its base handles.
class AudioNode : public CommandNode {
public:
    // The base constructor has already set "CommandNode" by now; this replaces it.
    AudioNode() { SetName("AudioNode"); }
    int Write(StreamsData* record) override {
        if (IsRecord(record, "StreamsDataBlip")) {
            ++blipWrites;
            return STREAMS_OK;
        }
        // This has to call CommandNode and not StreamsLib directly, or command records would skip
        // the class that counts them.
        return CommandNode::Write(record);
    }
    int blipWrites = 0;
};

TEST(StreamsLibDispatchTest, RecordsGoToTheClassThatHandlesThemElseThree) {
    AudioNode node;
    StreamsDataControl control(StreamsDataControl::Command, kCommandPlay);
    StreamsDataBlip blip;
    StreamsDataAncillary ancillary;
    StreamsDataVideoImage image;

    EXPECT_EQ(STREAMS_OK, node.Write(&blip));
    EXPECT_EQ(STREAMS_OK, node.Write(&control));  // through the derived class to its base
    EXPECT_EQ(1, node.blipWrites);
    EXPECT_EQ(1, node.commandWrites);

    struct Case {
        const char* what;
        int answer;
    };
    // The calls run while the array is being built; the loop below only compares their answers.
    // Each call falls through the overrides to the base. The null rows also require IsRecord to
    // answer false for a null record.
    const Case cases[] = {
        {"Write ancillary", node.Write(&ancillary)},
        {"Set blip", node.Set(&blip)},
        {"Query image", node.Query(&image)},
        {"Read blip", node.Read(&blip)},
        {"Do blip", node.Do(&blip, &blip)},
        {"Do control, image", node.Do(&control, &image)},
        {"Write null", node.Write(nullptr)},
        {"Set null", node.Set(nullptr)},
    };
    for (const Case& c : cases) EXPECT_EQ(STREAMS_NOT_SUPPORTED, c.answer) << c.what;

    EXPECT_EQ(STREAMS_OK, node.Read(&control));
    EXPECT_EQ(42, control.GetType64(StreamsDataControl::Argument));
    // Read left 42 in this same record, so finding 77 afterwards proves that a query really ran
    // and that the value is not left over.
    EXPECT_EQ(STREAMS_OK, node.LibQuery(&control));  // the Lib forms reach the same operations
    EXPECT_EQ(77, control.GetType64(StreamsDataControl::Argument));
}

TEST(StreamsLibDispatchTest, BaseNodeAnswersThreeToEverything) {
    StreamsLib node;
    StreamsDataControl control;
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, node.Set(&control));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, node.Query(&control));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, node.Read(&control));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, node.Write(&control));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, node.Do(&control, &control));
    // Opening and closing succeed although this node handles no records and has no log sink.
    EXPECT_EQ(STREAMS_OK, node.Open());
    EXPECT_EQ(STREAMS_OK, node.Close());
}

TEST(StreamsLibOpenTest, StopsAtTheFirstFailingSet) {
    CommandNode node;
    StreamsDataControl a, b;

    node.setAnswer = STREAMS_OUT_OF_RANGE;
    // The sequence sets a, gets the failure and returns it at once: b is not offered and the plain
    // Open() does not run, so opens stays 0.
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, node.Open(&a, &b));
    ASSERT_EQ(1u, node.sets.size());  // b was never set
    EXPECT_EQ(&a, node.sets[0]);
    EXPECT_EQ(0, node.opens);

    node.sets.clear();
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, node.Open(&a));
    EXPECT_EQ(0, node.opens);

    node.sets.clear();
    node.setAnswer = STREAMS_OK;
    // With both sets accepted, the plain Open() runs once after them, not once for each record:
    // two sets, one open.
    EXPECT_EQ(STREAMS_OK, node.Open(&a, &b));
    EXPECT_EQ(2u, node.sets.size());
    EXPECT_EQ(1, node.opens);

    // A record the node does not take stops the open with its answer.
    StreamsDataBlip blip;
    // CommandNode::Set does not know a blip and passes it to the base, whose answer ends the
    // sequence; opens keeps its 1 from the call before.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, node.Open(&blip));
    EXPECT_EQ(1, node.opens);
}

// Answers a chosen code for each record class it is given.
class ScriptedWriter : public StreamsLib {
public:
    ScriptedWriter() { SetName("ScriptedWriter"); }
    int Write(StreamsData* record) override {
        // The map iterates by name, ancillary first, but order gains an entry only when a record
        // is written. It therefore shows the frame's order and not the map's.
        for (const auto& [name, code] : answers) {
            if (IsRecord(record, name.c_str())) {
                order.push_back(name);
                return code;
            }
        }
        // The frame itself matches no scripted name and arrives here. The base takes it apart and
        // hands each record back to the virtual Write above.
        return StreamsLib::Write(record);
    }
    std::map<std::string, int> answers;
    std::vector<std::string> order;
};

TEST(StreamsLibFrameWriteTest, FrameAnswersTheFirstFailureOfItsRecords) {
    struct Case {
        const char* what;
        int video, blip, ancillary;
        int expected;
    };
    // In the fourth row the blip answers STREAMS_NO_ROOM and the ancillary then STREAMS_BAD_DATA;
    // the frame keeps the earlier code and does not let the later one replace it.
    const Case cases[] = {
        {"all written", STREAMS_OK, STREAMS_OK, STREAMS_OK, STREAMS_OK},
        {"video fails, later records succeed", STREAMS_FILE_ERROR, STREAMS_OK, STREAMS_OK, STREAMS_FILE_ERROR},
        {"blip fails after video", STREAMS_OK, STREAMS_REFUSED, STREAMS_OK, STREAMS_REFUSED},
        {"two failures: the first counts", STREAMS_OK, STREAMS_NO_ROOM, STREAMS_BAD_DATA, STREAMS_NO_ROOM},
        {"ancillary not handled", STREAMS_OK, STREAMS_OK, STREAMS_NOT_SUPPORTED, STREAMS_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        ScriptedWriter node;
        node.answers = {{"StreamsDataVideoImage", c.video},
                        {"StreamsDataBlip", c.blip},
                        {"StreamsDataAncillary", c.ancillary}};
        StreamsDataFrame frame;
        // The flag is false for records made with new, which are left to the frame, and true in
        // the full-frame test for a record on the stack, which the frame must not delete.
        frame.AddData(new StreamsDataVideoImage, false);
        frame.AddData(new StreamsDataBlip, false);
        frame.AddData(new StreamsDataAncillary, false);
        EXPECT_EQ(c.expected, node.Write(&frame)) << c.what;
        // Every record is still written: audio is not lost to a video error.
        EXPECT_EQ((std::vector<std::string>{"StreamsDataVideoImage", "StreamsDataBlip", "StreamsDataAncillary"}),
                  node.order)
            << c.what;
    }
}

TEST(StreamsLibFrameWriteTest, EmptyFrameAnswersThree) {
    ScriptedWriter node;
    StreamsDataFrame frame;
    // There is no record whose success could be reported, so an empty frame counts as not handled
    // and not as written.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, node.Write(&frame));
}

TEST(StreamsLibFrameWriteTest, FullFrameReachesTheMostDerivedWriteForEachRecord) {
    AudioNode node;
    StreamsDataFrame frame;
    StreamsDataBlip borrowed;
    ASSERT_EQ(STREAMS_OK, frame.AddData(&borrowed, true));
    // Index 0 holds the borrowed blip, odd indexes get a control and even ones a blip. With 16
    // places that makes controls at 1 to 15 and blips at 0 to 14, eight of each, as checked below.
    for (int i = 1; i < StreamsDataFrame::kMaxRecords; ++i) {
        // The casts give both arms of the conditional one type; pointers to two different record
        // classes would not compile together.
        ASSERT_EQ(STREAMS_OK, frame.AddData(i % 2 ? static_cast<StreamsData*>(new StreamsDataControl)
                                                  : static_cast<StreamsData*>(new StreamsDataBlip),
                                            false));
    }
    EXPECT_EQ(STREAMS_OK, node.Write(&frame));
    EXPECT_EQ(8, node.blipWrites);
    EXPECT_EQ(8, node.commandWrites);
}

TEST(StreamsLibConnectionTest, TableGrowsOnSetAndNeverShrinks) {
    StreamsLib node, other;
    EXPECT_EQ(nullptr, node.GetConnection(0));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, node.ClearConnection(0));  // empty table

    // Setting entry 5 of an empty table creates entries 0 to 5, with the first five null.
    ASSERT_EQ(STREAMS_OK, node.SetConnection(&other, 5));
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(nullptr, node.GetConnection(i)) << i;
    EXPECT_EQ(&other, node.GetConnection(5));
    EXPECT_EQ(nullptr, node.GetConnection(9));
    // Getting an entry past the end and getting an empty one both give null. Clearing tells them
    // apart: past the end is not supported, while an empty entry inside the table is fine.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, node.ClearConnection(9));

    EXPECT_EQ(STREAMS_OK, node.ClearConnection(2));  // an empty entry inside the table
    EXPECT_EQ(STREAMS_OK, node.ClearConnection(5));
    EXPECT_EQ(nullptr, node.GetConnection(5));
    EXPECT_EQ(STREAMS_OK, node.ClearConnection(5));  // the entry is still there

    StreamsLib third;
    EXPECT_EQ(STREAMS_OK, node.SetConnection(&other, 1));
    EXPECT_EQ(STREAMS_OK, node.SetConnection(&third, 1));  // replaces
    EXPECT_EQ(&third, node.GetConnection(1));
}

TEST(StreamsLibConnectionTest, FindConnectionSkipsTheLogSink) {
    class StreamsFileX : public StreamsLib {
    public:
        StreamsFileX() { SetName("StreamsFileX"); }
    };
    StreamsLib node, plain;
    StreamsFileX sinkFile, file;
    // The sink's name would match the search below, so a null result shows that the log entry is
    // left out.
    node.SetConnection(&sinkFile, StreamsLib::Connection::Log);
    EXPECT_EQ(nullptr, node.FindConnection("StreamsFile"));
    node.SetConnection(&plain, 1);
    node.SetConnection(&file, 3);
    // The search text "StreamsFile" finds a node named "StreamsFileX", so a full name is not
    // needed.
    EXPECT_EQ(&file, node.FindConnection("StreamsFile"));
    EXPECT_EQ(&plain, node.FindConnection("StreamsLib"));
    EXPECT_EQ(nullptr, node.FindConnection("Nothing"));
}

// An owner that wires two nodes to each other and to a log sink, then
// tears them down: every connection that points at a node is cleared before
// that node is deleted, so nothing logs into a deleted sink.
TEST(StreamsLibConnectionTest, OwnerClearsConnectionsBeforeDeleting) {
    // The nodes are on the heap so that the test, and not scope, decides the order of deletion.
    auto* sink = new CaptureNode;
    auto* source = new CommandNode;
    auto* consumer = new CommandNode;
    source->SetConnection(sink, StreamsLib::Connection::Log);
    source->SetConnection(consumer, 1);
    consumer->SetConnection(sink, StreamsLib::Connection::Log);
    source->Open();
    consumer->Open();
    EXPECT_EQ("Open: CommandNode\nOpen: CommandNode\n", sink->All());

    // Teardown in the owner's order.
    source->ClearConnection(1);
    // The source's entry for the consumer is already cleared. The sink has to outlive the
    // consumer, whose own table still points at it.
    delete consumer;
    source->ClearConnection(StreamsLib::Connection::Log);
    delete sink;
    // The node lives on without its sink: logging is silently nothing.
    EXPECT_EQ(STREAMS_OK, source->Close());
    source->Log("after %d\n", 1);
    delete source;
}

TEST(StreamsLibConnectionTest, TableIsSafeFromSeveralThreads) {
    StreamsLib node;
    // The vector is built at its final size and not resized, so the addresses stored in the table
    // stay valid.
    std::vector<StreamsLib> targets(8);
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 8; ++t) {
        // t is captured by value because the loop goes on changing it. The other captures are
        // references, valid because the threads are joined before these locals go away.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                // Each thread writes only its own entry: 1, 5, 9 and so on up to 29. The calls
                // still meet in the shared table, which may grow while another thread searches it.
                node.SetConnection(&targets[t], 1 + t * 4);
                node.FindConnection("StreamsLib");
                // Reads the entry of the next thread, wrapping from thread 7 to entry 1. The
                // result depends on timing, so it is not checked.
                node.GetConnection(1 + ((t + 1) % 8) * 4);
                if (i % 7 == 0) node.ClearConnection(1 + t * 4);
            }
            // A last set after the clears makes the final state certain, whatever the loop count.
            node.SetConnection(&targets[t], 1 + t * 4);
        });
    }
    for (auto& th : threads) th.join();
    for (uint32_t t = 0; t < 8; ++t) EXPECT_EQ(&targets[t], node.GetConnection(1 + t * 4));
}

TEST(StreamsLibLogTest, LogWritesTheFormattedTextAsOneBuffer) {
    CommandNode node;
    CaptureNode sink;
    node.SetConnection(&sink, StreamsLib::Connection::Log);
    node.Log("frame %d of %s\n", 12, "clip");
    // An empty text still reaches the sink as a write of length 0, while a null format writes
    // nothing. That is why two writes are expected from three calls.
    node.Log("%s", "");
    node.Log(nullptr);
    ASSERT_EQ(2u, sink.writes.size());
    EXPECT_EQ("frame 12 of clip\n", sink.writes[0]);
    EXPECT_EQ("", sink.writes[1]);
    EXPECT_EQ(0, sink.transferredSeen[0]);

    const std::string big(5000, 'q');
    node.Log("%s", big.c_str());
    // A single Log call passes on at most 4095 characters; the other 905 are dropped.
    EXPECT_EQ(std::string(4095, 'q'), sink.writes.back());
}

TEST(StreamsLibLogTest, WithoutASinkNothingIsFormatted) {
    CommandNode node;
    // Not terminated: formatting "%s" would read past the end, which the
    // address sanitizer reports.
    std::vector<char> unterminated(16, 'z');
    node.Log("%s", unterminated.data());
    node.LogTimed("%s", unterminated.data());
    node.LogMicroseconds("%s", 5, nullptr, unterminated.data());
    node.LogHex(unterminated.data(), 16);

    // Nor did the timed-line counter move.
    CaptureNode sink;
    node.SetConnection(&sink, StreamsLib::Connection::Log);
    node.LogTimed("x");
    ASSERT_EQ(1u, sink.writes.size());
    // rfind with position 0 can match only at the start, so this is a test for a prefix. The
    // counter still reads 0 after the earlier calls without a sink.
    EXPECT_EQ(0u, sink.writes[0].rfind("[0] ", 0)) << sink.writes[0];
}

// "<prefix><digits><suffix>"
bool MatchesWithNumber(const std::string& text, const std::string& prefix, const std::string& suffix) {
    // At least one character has to remain for the number. This also keeps the suffix position
    // below from falling before the end of the prefix.
    if (text.size() <= prefix.size() + suffix.size()) return false;
    if (text.compare(0, prefix.size(), prefix) != 0) return false;
    if (text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
    for (size_t i = prefix.size(); i < text.size() - suffix.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

TEST(StreamsLibLogTest, TimedLinesCarryCounterNameAndTime) {
    CommandNode node;
    CaptureNode sink;
    node.SetConnection(&sink, StreamsLib::Connection::Log);
    node.LogTimed("started %d", 7);
    node.LogTimed("again");
    StreamsDataBlip blip;
    // The value is 4294968796, whose low 32 bits are 1500. LogTimed and LogMicroseconds share one
    // counter, so this third line gets [2].
    node.LogMicroseconds("Write Performance: %d", (int64_t(1) << 32) + 1500, &blip, 3);
    ASSERT_EQ(3u, sink.writes.size());
    EXPECT_TRUE(MatchesWithNumber(sink.writes[0], "[0] [CommandNode] [ms:", "] started 7\n")) << sink.writes[0];
    EXPECT_TRUE(MatchesWithNumber(sink.writes[1], "[1] [CommandNode] [ms:", "] again\n")) << sink.writes[1];
    // The low 32 bits of the microseconds.
    EXPECT_EQ("[2] [CommandNode] [microsec:1500] Write Performance: 3 [StreamsDataBlip]\n", sink.writes[2]);
}

TEST(StreamsLibLogTest, OverlongTimedLineIsCutButStillEndsTheLine) {
    CommandNode node;
    CaptureNode sink;
    node.SetConnection(&sink, StreamsLib::Connection::Log);
    const std::string big(5000, 'w');
    node.LogTimed("%s", big.c_str());
    ASSERT_EQ(1u, sink.writes.size());
    // The limit covers the prefix, the text and the line end together, so the text is shortened to
    // leave room for the final newline.
    EXPECT_EQ(4095u, sink.writes[0].size());
    EXPECT_EQ('\n', sink.writes[0].back());
}

TEST(StreamsLibLogTest, HexDumpSixteenBytesALine) {
    CommandNode node;
    CaptureNode sink;
    node.SetConnection(&sink, StreamsLib::Connection::Log);
    uint8_t bytes[17];
    for (int i = 0; i < 16; ++i) bytes[i] = uint8_t(i);
    bytes[16] = 0xFF;
    node.LogHex(bytes, sizeof(bytes));
    // Each byte is a write of its own: sixteen fields, the line end, then ff, which makes 18. The
    // unfinished second line gets no line end.
    EXPECT_EQ(18u, sink.writes.size());  // 17 fields and one line end
    // Fields are two characters wide, padded with a space and not separated, so 0 gives " 0" and
    // 255 gives "ff".
    EXPECT_EQ(" 0 1 2 3 4 5 6 7 8 9 a b c d e f\nff", sink.All());
}

}  // namespace
