// The bridge's routing on stand-in nodes: which node each record and each
// engine command reaches, by the selection's kind and flag; the deck-offer
// rule; the shuttle tables, edit records and mode selection; and the
// recording bridge the later windows are tested on.
#include "app/services/prompt.h"
#include "app/viewer/viewerstate.h"
#include "card/streamsdevice.h"
#include "engine/enginecapture.h"
#include "engine/engineedit.h"
#include "streams/records/dataclip.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datadevicefeatures.h"
#include "streams/records/dataedit.h"
#include "streams/records/dataeditstatus.h"
#include "streams/records/dataedl.h"
#include "streams/records/datafile.h"
#include "streams/records/dataframeworkstatus.h"
#include "streams/records/datamedia.h"
#include "streams/records/dataprotocolsetting.h"
#include "streams/records/dataprotocolstatus.h"
#include "streams/records/datawindow.h"
#include "streams/core/messagebox.h"
#include "tests/app/support/recordingbridge.h"
#include "tests/app/support/viewermodeprinter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the stand-ins were asked, in order: "<node> <operation> <record>"
// and, for commands, " <command>".
using Journal = std::vector<std::string>;

// Builds the journal line for a call that carries a record. For a control record the command
// number is added, so a play sent to the deck reads "deck Write StreamsDataControl 7". The
// expected journals and the keys in Answers are compared with this exact text, so a change of
// wording or spacing here has to be made there too.
std::string describe(const char* node, const char* operation, StreamsData* record) {
    char name[StreamsBase::kMaxName + 1] = {};
    record->GetName(name, sizeof name);
    std::string text = std::string(node) + " " + operation + " " + name;
    if (record->IsName("StreamsDataControl"))
        text += " " + std::to_string(record->GetType64(StreamsDataControl::Command));
    return text;
}

// Answers: per "<operation> <record>" (or "<operation> <record> <command>"),
// 0 unless told.
struct Answers {
    // A key is the tail of a journal line and may start with the node's role. With the role, as in
    // "clip Close", it answers for that node alone; without it, the same operation is answered
    // alike for whichever node receives it.
    std::map<std::string, int> byCall;
    // Matches a key against the end of the call. "deck Write StreamsDataControl 1" therefore does
    // not match a call ending in "StreamsDataControl 13", which a match on the beginning would
    // have taken. If several keys fit, the first in the map's sorted order wins, not the longest.
    int answer(const std::string& call) const {
        for (const auto& [key, value] : byCall) {
            if (call.size() >= key.size() && call.compare(call.size() - key.size(), key.size(), key) == 0) return value;
        }
        return STREAMS_OK;
    }
};

// A node that does no work: it writes down what it was asked and gives the answer the test has
// set. The role, the journal and the answers are borrowed pointers, so they must outlive the node.
class StandIn : public StreamsLib {
public:
    StandIn(const char* role, Journal* journal, Answers* answers) : m_role(role), m_journal(journal), m_answers(answers) {}
    int Open() override { return note("Open"); }
    int Close() override { return note("Close"); }
    int Query(StreamsData* record) override { return note("Query", record); }
    int Set(StreamsData* record) override { return note("Set", record); }
    int Read(StreamsData* record) override { return note("Read", record); }
    int Write(StreamsData* record) override { return note("Write", record); }

private:
    // The call is journalled before its answer is looked up, so a call that is told to fail still
    // appears in the journal. Calls without a record, such as Open and Close, become just the role
    // and the operation, for example "clip Open".
    int note(const char* operation, StreamsData* record = nullptr) {
        const std::string call = record ? describe(m_role, operation, record) : std::string(m_role) + " " + operation;
        m_journal->push_back(call);
        return m_answers->answer(call);
    }
    const char* m_role;
    Journal* m_journal;
    Answers* m_answers;
};

class StandInDevice : public StreamsDevice {
public:
    // The capabilities are copied into the features record once, here. Changing the bridge's field
    // after the device has been made does not reach this device.
    StandInDevice(Journal* journal, int64_t capabilities) : m_journal(journal) {
        m_features.SetType64(StreamsDataDeviceFeatures::Capabilities, capabilities);
    }
    int OpenDevice(int take) override {
        m_journal->push_back("device OpenDevice " + std::to_string(take));
        return STREAMS_OK;
    }
    int Write(StreamsData* record) override {
        m_journal->push_back(describe("device", "Write", record));
        return STREAMS_OK;
    }
    int Close() override {
        m_journal->push_back("device Close");
        return STREAMS_OK;
    }

private:
    Journal* m_journal;
};

// An edit engine whose run asks the user about the deck from its own
// thread, as the real one does for a deck in local, and whose Close joins
// that thread.
class AskingEditEngine : public StandIn {
public:
    using StandIn::StandIn;
    // A std::thread that is still joinable when destroyed ends the program, so the destructor
    // joins through Close even if the bridge never closed the engine.
    ~AskingEditEngine() override { Close(); }
    // Returns as soon as the worker is started, while the box is still waiting for its answer on
    // the other thread. The joinable check keeps a second start command from assigning over a
    // running thread, which would terminate the program.
    int Write(StreamsData* record) override {
        const int answer = StandIn::Write(record);
        if (record->GetType64(StreamsDataControl::Command) == kCommandStartEdit && !m_thread.joinable()) {
            m_thread = std::thread([this] {
                StreamsMessageBox box;
                m_answer = box.Show(kMessageBoxOkCancel, "Device Notification", "Device is local", 0);
            });
        }
        return answer;
    }
    // Blocks until the box has been answered. Called on the GUI thread with the question still
    // pending, it returns only if something other than that thread's event loop answers the box,
    // and this is what the teardown test relies on. It writes nothing to the journal.
    int Close() override {
        if (m_thread.joinable()) m_thread.join();
        return STREAMS_OK;
    }
    // Static because the bridge makes and owns the engine, so the test holds no pointer to it.
    // Atomic because the worker writes it and the test reads it from another thread. As it is
    // shared by all instances, a test has to reset it before use.
    static std::atomic<int> m_answer;

private:
    std::thread m_thread;
};
std::atomic<int> AskingEditEngine::m_answer{-1};

// The bridge with stand-ins for every node it makes.
class StandInBridge : public QmrViewerState {
public:
    explicit StandInBridge(StreamsLib* output) : QmrViewerState(output) {}
    ~StandInBridge() override { Close(); }

    Journal journal;
    Answers answers;
    // Read when the bridge makes its device, so a test that wants another set of capabilities has
    // to change it before setDeviceIndex.
    int64_t capabilities = kCapabilityCapture | kCapabilityPlay | kCapabilityDeckPort;
    int serialOpen = STREAMS_OK;

protected:
    std::unique_ptr<StreamsDevice> createDevice(int) override {
        return std::make_unique<StandInDevice>(&journal, capabilities);
    }
    // The result of opening the port goes back through the out-parameter and comes from
    // serialOpen, independently of what the Answers map holds for the node's own Open.
    std::unique_ptr<StreamsLib> createSerial(int, int* opened) override {
        *opened = serialOpen;
        return std::make_unique<StandIn>("serial", &journal, &answers);
    }
    std::unique_ptr<StreamsLib> createControl() override {
        return std::make_unique<StandIn>("deck", &journal, &answers);
    }
    std::unique_ptr<StreamsLib> createClip() override { return std::make_unique<StandIn>("clip", &journal, &answers); }
    // The role follows the flag the bridge passes, not the selection's kind. In the command table
    // a plain output selection therefore shows up as "capture" and a deck-driven one as
    // "playback".
    std::unique_ptr<StreamsLib> createEngine(bool capture) override {
        return std::make_unique<StandIn>(capture ? "capture" : "playback", &journal, &answers);
    }
    // The choice is made when the bridge asks for its edit engine, so askingEdit has to be set
    // before then; the teardown test sets it ahead of its selection.
    std::unique_ptr<StreamsLib> createEditEngine() override {
        if (askingEdit) return std::make_unique<AskingEditEngine>("edit", &journal, &answers);
        return std::make_unique<StandIn>("edit", &journal, &answers);
    }

public:
    bool askingEdit = false;
};

// Holds one bridge with the card already taken. The bridge keeps a raw pointer to the screen node,
// and that node points into the screen's journal and answers, so the members are declared in the
// order in which they depend on each other.
class BridgeRouting : public testing::Test {
protected:
    void SetUp() override {
        output = std::make_unique<StandIn>("screen", &screenJournal, &screenAnswers);
        bridge = std::make_unique<StandInBridge>(output.get());
        ASSERT_EQ(bridge->setDeviceIndex(0), STREAMS_OK);
    }
    // The bridge goes first, while the screen node it was given still exists.
    void TearDown() override { bridge.reset(); }

    // Starts from an empty selection record, so kind, flag and path are all given afresh. The
    // journal is cleared afterwards: what a test then reads are the calls made after the
    // selection, not those of the rewiring. A test that wants to see the rewiring has to call Set
    // on the bridge itself.
    int select(int64_t kind, bool deckDriven, const char* path = "/tmp/routing.mov") {
        EngineDataMerrow selection;
        selection.SetType64(EngineDataMerrow::Engine, kind);
        selection.SetType64(EngineDataMerrow::DeckDriven, deckDriven ? 1 : 0);
        selection.SetTypePath(EngineDataMerrow::ClipPath, StreamsPath(path));
        const int result = bridge->Set(&selection);
        bridge->journal.clear();
        return result;
    }
    int command(int code, int64_t argument = 0) {
        StreamsDataControl control(StreamsDataControl::Command, code);
        control.SetType64(StreamsDataControl::Argument, argument);
        return bridge->Write(&control);
    }
    // The journal without the rewiring's connection calls and opens.
    Journal calls() const { return bridge->journal; }

    // The screen node has a journal of its own, so calls to it do not show up among the bridge's
    // nodes.
    Journal screenJournal;
    Answers screenAnswers;
    std::unique_ptr<StandIn> output;
    std::unique_ptr<StandInBridge> bridge;
};

}  // namespace

// The rows show three ways of treating the deck. Plain capture sends play to the deck and to the
// engine as well. Deck-driven selections leave it to the deck, even if the deck refuses. Plain
// output turns to the engine when the deck answers STREAMS_DECK_NOT_SENT. The rows share one
// bridge and run in order: those for 33, 36 and 37 follow the one in which 32 opened the edit
// engine.
TEST_F(BridgeRouting, EveryRowOfTheCommandTable) {
    struct Row {
        const char* name;
        int64_t kind;
        bool deckDriven;
        int command;
        // Deck answers a command with this (0 takes it).
        int deckAnswer;
        // The complete journal in order. An additional call fails the row just as a missing one
        // does, so an empty list states that no node was reached.
        Journal expected;
        int answer;
    } rows[] = {
        {"capture: play offered to the deck, then the engine", kEngineKindCapture, false, kCommandPlay, STREAMS_OK,
         {"deck Write StreamsDataControl 7", "capture Write StreamsDataControl 7"}, STREAMS_OK},
        {"capture: record opens the writer, never offered", kEngineKindCapture, false, kCommandRecord, STREAMS_OK,
         {"clip Open", "capture Write StreamsDataControl 13"}, STREAMS_OK},
        {"capture: set speed is not the deck's", kEngineKindCapture, false, kCommandSetSpeed, STREAMS_OK,
         {"capture Write StreamsDataControl 10"}, STREAMS_OK},
        {"deck-driven capture: the deck takes play", kEngineKindCapture, true, kCommandPlay, STREAMS_OK,
         {"deck Write StreamsDataControl 7"}, STREAMS_OK},
        {"deck-driven capture: a refused deck command reaches nobody else", kEngineKindCapture, true, kCommandPlay,
         STREAMS_DECK_NOT_SENT, {"deck Write StreamsDataControl 7"}, STREAMS_DECK_NOT_SENT},
        {"deck-driven capture: 32 opens the edit engine", kEngineKindCapture, true, kCommandStartEdit, STREAMS_OK,
         {"edit Open", "edit Write StreamsDataControl 32"}, STREAMS_OK},
        {"deck-driven capture: 33 to the edit engine", kEngineKindCapture, true, kCommandEditDone, STREAMS_OK,
         {"edit Write StreamsDataControl 33"}, STREAMS_OK},
        {"deck-driven capture: 36 to the edit engine", kEngineKindCapture, true, kCommandCancel, STREAMS_OK,
         {"edit Write StreamsDataControl 36"}, STREAMS_OK},
        {"deck-driven capture: 37 to the edit engine", kEngineKindCapture, true, kCommandClosing, STREAMS_OK,
         {"edit Write StreamsDataControl 37"}, STREAMS_OK},
        {"deck-driven capture: the preview rate reaches the engine", kEngineKindCapture, true,
         kCommandSetPreviewRate, STREAMS_OK, {"capture Write StreamsDataControl 42"}, STREAMS_OK},
        {"deck-driven capture: stop leaves the clip to the edit engine", kEngineKindCapture, true, kCommandStop,
         STREAMS_OK, {"deck Write StreamsDataControl 12"}, STREAMS_OK},
        {"output: the deck takes play", kEngineKindOutput, false, kCommandPlay, STREAMS_OK,
         {"deck Write StreamsDataControl 7"}, STREAMS_OK},
        {"output: play the deck does not take goes to the engine", kEngineKindOutput, false, kCommandPlay,
         STREAMS_DECK_NOT_SENT, {"deck Write StreamsDataControl 7", "capture Write StreamsDataControl 7"}, STREAMS_OK},
        {"output: record refused", kEngineKindOutput, false, kCommandRecord, STREAMS_OK, {}, STREAMS_NOT_SUPPORTED},
        {"output: pause not the deck's goes to the engine", kEngineKindOutput, false, kCommandSetSpeed, STREAMS_OK,
         {"capture Write StreamsDataControl 10"}, STREAMS_OK},
        {"deck-driven output: cue becomes a seek of the engine", kEngineKindOutput, true, QmrViewerState::kCommandCueClip,
         STREAMS_OK, {"playback Write StreamsDataControl 1"}, STREAMS_OK},
        {"deck-driven output: the deck takes play", kEngineKindOutput, true, kCommandPlay, STREAMS_OK,
         {"deck Write StreamsDataControl 7"}, STREAMS_OK},
        {"deck-driven output: 32 opens the edit engine", kEngineKindOutput, true, kCommandStartEdit, STREAMS_OK,
         {"edit Open", "edit Write StreamsDataControl 32"}, STREAMS_OK},
        {"deck-driven output: no other command reaches the engine", kEngineKindOutput, true, kCommandSetSpeed,
         STREAMS_OK, {}, STREAMS_NOT_SUPPORTED},
        {"playback: play to the engine only", kEngineKindPlayback, false, kCommandPlay, STREAMS_OK,
         {"playback Write StreamsDataControl 7"}, STREAMS_OK},
        {"playback: seek to the engine only", kEngineKindPlayback, false, kCommandGoTo, STREAMS_OK,
         {"playback Write StreamsDataControl 1"}, STREAMS_OK},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The previous row's deck answer must be gone before the selection, so that the rewiring
        // runs with nodes that accept everything.
        bridge->answers.byCall.clear();
        // A stand-in clip describes no picture the card could play: the
        // playback selections answer that, and still run their engine.
        select(row.kind, row.deckDriven);
        // Set after the selection, so the answer concerns the command under test. For commands
        // that are not offered to the deck it has no effect.
        bridge->answers.byCall["deck Write StreamsDataControl " + std::to_string(row.command)] = row.deckAnswer;
        // This 42 is merely an argument and does not appear in the journal. The 42 in the preview
        // rate row's expected journal is that command's own number.
        EXPECT_EQ(command(row.command, 42), row.answer);
        EXPECT_EQ(calls(), row.expected);
    }
}

// Stop goes to the deck, then to the engine, and the writer is closed last, after the engine has
// been told to stop. Deck and engine both answer STREAMS_OK here, so the failure that comes back
// can only be the writer's.
TEST_F(BridgeRouting, StopInCaptureFinishesTheFileAndAnswersItsFailure) {
    ASSERT_EQ(select(kEngineKindCapture, false), STREAMS_OK);
    ASSERT_EQ(command(kCommandRecord), STREAMS_OK);
    bridge->journal.clear();
    // The writer cannot finish its file.
    bridge->answers.byCall["clip Close"] = STREAMS_FILE_ERROR;
    EXPECT_EQ(command(kCommandStop), STREAMS_FILE_ERROR);
    EXPECT_EQ(calls(), (Journal{"deck Write StreamsDataControl 12", "capture Write StreamsDataControl 12", "clip Close"}));
    // The next record opens a writer again.
    bridge->journal.clear();
    // Without this the writer's Close would go on failing in the calls that follow.
    bridge->answers.byCall.clear();
    EXPECT_EQ(command(kCommandRecord), STREAMS_OK);
    // After the stop, the writer is given its file and media again before it opens. The first
    // record after a selection is shorter: the command table shows only "clip Open" ahead of the
    // engine's command 13.
    EXPECT_EQ(calls(), (Journal{"clip Set StreamsDataFile", "clip Query StreamsDataMedia", "clip Set StreamsDataMedia",
                                "clip Open", "capture Write StreamsDataControl 13"}));
}

// A batch hands the open plain capture to the deck: the edit engine joins
// the running capture engine, the card's channel left as it is. Whatever
// the plain chain cannot vouch for is built afresh, and so is the way back
// to a plain capture.
TEST_F(BridgeRouting, TurningDeckDrivenKeepsAnOpenCaptureEngine) {
    // Reads the current selection back and changes nothing but the flag, so kind and path stay as
    // they are and any rebuilding is due to the flag. The journal is cleared first, so that
    // rebuilt() sees this change alone.
    const auto flag = [this](bool deckDriven) {
        bridge->journal.clear();
        EngineDataMerrow selection;
        bridge->Query(&selection);
        selection.SetType64(EngineDataMerrow::DeckDriven, deckDriven ? 1 : 0);
        return bridge->Set(&selection);
    };
    // Counts the chain as rebuilt only if the engine was closed and the card's channel was set up
    // again with command 34. Either one alone reads as not rebuilt.
    const auto rebuilt = [this] {
        // calls() returns a copy, so it is taken once and both ends of each search belong to the
        // same vector.
        const Journal seen = calls();
        return std::find(seen.begin(), seen.end(), "capture Close") != seen.end() &&
               std::find(seen.begin(), seen.end(), "device Write StreamsDataControl 34") != seen.end();
    };
    struct Row {
        const char* name;
        // The plain chain's engine refused to open; the plain chain records.
        bool engineRefused, recording;
        // Whether turning the flag on leaves the running capture engine and the card's channel
        // alone.
        bool kept;
        int answer;
    } rows[] = {
        {"an open plain capture is kept", false, false, true, STREAMS_OK},
        {"an engine that did not open is built again", true, false, false, STREAMS_REFUSED},
        {"a recording's chain is built again", false, true, false, STREAMS_OK},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Going through playback changes the engine's kind, so the capture selection below builds
        // a new plain chain instead of meeting the one the previous row left.
        select(kEngineKindPlayback, false);
        bridge->answers.byCall.clear();
        // Stays set while the flag is turned on. The rebuilt engine is then refused as well, which
        // is why that row expects STREAMS_REFUSED as its answer.
        if (row.engineRefused) bridge->answers.byCall["capture Open"] = STREAMS_REFUSED;
        select(kEngineKindCapture, false);
        if (row.recording) {
            ASSERT_EQ(command(kCommandRecord), STREAMS_OK);
        }
        EXPECT_EQ(flag(true), row.answer);
        EXPECT_EQ(rebuilt(), !row.kept);
        // Either way the deck drives: 32 reaches the edit engine.
        bridge->answers.byCall.clear();
        bridge->journal.clear();
        EXPECT_EQ(command(kCommandStartEdit), STREAMS_OK);
        // Holds for the refused engine too: the edit engine is opened and started although the
        // selection itself answered with a failure.
        EXPECT_EQ(calls(), (Journal{"edit Open", "edit Write StreamsDataControl 32"}));
        // The way back builds afresh: nothing an edit run set on its engine
        // reaches a plain capture.
        flag(false);
        EXPECT_TRUE(rebuilt());
    }
}

// Both cases stop before the engine. With an empty path no node is called at all, not even the
// writer; with a writer that fails to open, its failure is the answer and command 13 is not sent
// on, so the engine does not start recording without a file.
TEST_F(BridgeRouting, RecordWithoutPathOrWithAWriterThatDidNotOpen) {
    ASSERT_EQ(select(kEngineKindCapture, false, ""), STREAMS_OK);
    EXPECT_EQ(command(kCommandRecord), STREAMS_NOT_SUPPORTED);
    EXPECT_EQ(calls(), Journal{});
    ASSERT_EQ(select(kEngineKindCapture, false, "/missing/folder/x.mov"), STREAMS_OK);
    bridge->answers.byCall["clip Open"] = STREAMS_FILE_ERROR;
    EXPECT_EQ(command(kCommandRecord), STREAMS_FILE_ERROR);
    EXPECT_EQ(calls(), Journal{"clip Open"});
}

TEST_F(BridgeRouting, TheCaptureSelectionAloneOpensNoWriter) {
    ASSERT_EQ(select(kEngineKindCapture, false, "/tmp/a.mov"), STREAMS_OK);
    select(kEngineKindPlayback, false, "/tmp/b.mov");
    bridge->journal.clear();
    // Set by hand rather than through select(), which would clear the journal this test is about
    // to read.
    EngineDataMerrow selection;
    selection.SetType64(EngineDataMerrow::Engine, kEngineKindCapture);
    selection.SetTypePath(EngineDataMerrow::ClipPath, StreamsPath("/tmp/a.mov"));
    ASSERT_EQ(bridge->Set(&selection), STREAMS_OK);
    for (const std::string& call : calls()) EXPECT_NE(call, "clip Open");
    // The card stays taken across the change of engine: its channel is set
    // up again, never closed.
    for (const std::string& call : calls()) EXPECT_NE(call, "device Close");
    EXPECT_NE(std::find(calls().begin(), calls().end(), "device Write StreamsDataControl 34"), calls().end());
}

TEST_F(BridgeRouting, APathChangeReopensTheSamePlaybackEngineOnANewClip) {
    select(kEngineKindPlayback, false, "/tmp/a.mov");
    EngineDataMerrow selection;
    bridge->Query(&selection);
    selection.SetTypePath(EngineDataMerrow::ClipPath, StreamsPath("/tmp/b.mov"));
    bridge->Set(&selection);
    // The engine closes before its clip and opens after it, so it is not left running on a clip
    // that is closed or being replaced. The media query sits between the two opens.
    const Journal expected{"playback Close", "clip Close", "clip Set StreamsDataFile", "clip Open",
                           "clip Query StreamsDataMedia", "playback Open"};
    Journal seen;
    // Keeps only the calls named in the expected list, so other rewiring calls do not matter.
    // Order and repetition still count: a second "clip Open" would fail the comparison.
    for (const std::string& call : calls()) {
        if (std::find(expected.begin(), expected.end(), call) != expected.end()) seen.push_back(call);
    }
    EXPECT_EQ(seen, expected);
}

TEST_F(BridgeRouting, QueryReadAndSetGoToTheNodeThatTakesTheClass) {
    ASSERT_EQ(select(kEngineKindCapture, true), STREAMS_OK);
    ASSERT_EQ(command(kCommandStartEdit), STREAMS_OK);
    struct Row {
        const char* operation;
        std::shared_ptr<StreamsData> record;
        Journal expected;
    } rows[] = {
        {"Query", std::make_shared<StreamsDataDeviceFeatures>(), {}},
        {"Query", std::make_shared<StreamsDataProtocolSetting>(), {"deck Query StreamsDataProtocolSetting"}},
        {"Query", std::make_shared<StreamsDataProtocolStatus>(), {"deck Query StreamsDataProtocolStatus"}},
        {"Query", std::make_shared<StreamsDataClip>(), {"clip Query StreamsDataClip"}},
        {"Query", std::make_shared<StreamsDataMedia>(), {"clip Query StreamsDataMedia"}},
        {"Query", std::make_shared<StreamsDataEdit>(), {"edit Query StreamsDataEdit"}},
        {"Query", std::make_shared<StreamsDataEdl>(), {"edit Query StreamsDataEdl"}},
        {"Query", std::make_shared<StreamsDataEditStatus>(), {"edit Query StreamsDataEditStatus"}},
        {"Query", std::make_shared<StreamsDataFrameworkStatus>(), {"capture Query StreamsDataFrameworkStatus"}},
        {"Read", std::make_shared<StreamsDataClip>(), {"clip Read StreamsDataClip"}},
        {"Read", std::make_shared<StreamsDataControl>(StreamsDataControl::Command, kCommandQueryStatus),
         {"deck Read StreamsDataControl 6"}},
        {"Read", std::make_shared<StreamsDataFrameworkStatus>(), {"capture Read StreamsDataFrameworkStatus"}},
        {"Set", std::make_shared<StreamsDataClip>(),
         {"clip Set StreamsDataClip", "edit Set StreamsDataClip", "capture Set StreamsDataClip"}},
        {"Set", std::make_shared<StreamsDataMedia>(),
         {"clip Set StreamsDataMedia", "edit Set StreamsDataMedia", "capture Set StreamsDataMedia"}},
        {"Set", std::make_shared<StreamsDataProtocolStatus>(), {"deck Set StreamsDataProtocolStatus"}},
        {"Set", std::make_shared<StreamsDataProtocolSetting>(), {"deck Set StreamsDataProtocolSetting"}},
        {"Set", std::make_shared<StreamsDataEdit>(), {"edit Set StreamsDataEdit"}},
        {"Set", std::make_shared<StreamsDataEdl>(), {"edit Set StreamsDataEdl"}},
        {"Set", std::make_shared<StreamsDataFrameworkStatus>(), {"capture Set StreamsDataFrameworkStatus"}},
    };
    for (const Row& row : rows) {
        char name[StreamsBase::kMaxName + 1] = {};
        row.record->GetName(name, sizeof name);
        SCOPED_TRACE(std::string(row.operation) + " " + name);
        bridge->journal.clear();
        const std::string op = row.operation;
        const int answer = op == "Query" ? bridge->Query(row.record.get())
                           : op == "Read" ? bridge->Read(row.record.get())
                                          : bridge->Set(row.record.get());
        EXPECT_EQ(answer, STREAMS_OK);
        EXPECT_EQ(calls(), row.expected);
    }
    // The window record is the screen's.
    StreamsDataWindow window;
    bridge->Query(&window);
    EXPECT_EQ(screenJournal.back(), "screen Query StreamsDataWindow");
}

// A node that answers STREAMS_NOT_SUPPORTED is passed over. First the clip's answer is skipped and
// the engine's STREAMS_OUT_OF_RANGE comes back; then both nodes say "not supported" and the set as
// a whole still answers STREAMS_OK.
TEST_F(BridgeRouting, ForwardedSetsAnswerTheFirstRealFailure) {
    ASSERT_EQ(select(kEngineKindCapture, false), STREAMS_OK);
    StreamsDataClip clip;
    // "Not mine" from the clip does not count; the engine's failure does.
    bridge->answers.byCall["clip Set StreamsDataClip"] = STREAMS_NOT_SUPPORTED;
    bridge->answers.byCall["capture Set StreamsDataClip"] = STREAMS_OUT_OF_RANGE;
    EXPECT_EQ(bridge->Set(&clip), STREAMS_OUT_OF_RANGE);
    bridge->answers.byCall["capture Set StreamsDataClip"] = STREAMS_NOT_SUPPORTED;
    EXPECT_EQ(bridge->Set(&clip), STREAMS_OK);
}

// Having no node for a record differs from having nodes that all decline it: here the answer is
// STREAMS_NOT_SUPPORTED, whereas the test above gets STREAMS_OK. A plain capture has no target for
// edit records, and deck-driven playback has neither an engine nor a clip to ask.
TEST_F(BridgeRouting, WithoutTargetTheAnswerIsNotSupported) {
    ASSERT_EQ(select(kEngineKindCapture, false), STREAMS_OK);
    StreamsDataEdit edit;
    EXPECT_EQ(bridge->Query(&edit), STREAMS_NOT_SUPPORTED);
    EXPECT_EQ(bridge->Set(&edit), STREAMS_NOT_SUPPORTED);
    // Deck-driven playback runs no engine.
    ASSERT_EQ(select(kEngineKindPlayback, true), STREAMS_NOT_SUPPORTED);
    StreamsDataFrameworkStatus status;
    EXPECT_EQ(bridge->Query(&status), STREAMS_NOT_SUPPORTED);
    EXPECT_EQ(bridge->Read(&status), STREAMS_NOT_SUPPORTED);
    EXPECT_EQ(command(kCommandPlay), STREAMS_NOT_SUPPORTED);
    StreamsDataClip clip;
    EXPECT_EQ(bridge->Query(&clip), STREAMS_NOT_SUPPORTED);
}

TEST_F(BridgeRouting, ADeckChainThatDoesNotOpenIsRemovedAndTheCardKept) {
    // SetUp has already taken the card with a deck that opened, so the test needs a new bridge and
    // must set the refusal before the card is taken.
    bridge.reset();
    bridge = std::make_unique<StandInBridge>(output.get());
    bridge->answers.byCall["deck Open"] = STREAMS_REFUSED;
    // The deck's refusal is what comes back, yet the checks below find the card usable. A failure
    // from setDeviceIndex therefore does not mean that there is no card.
    EXPECT_EQ(bridge->setDeviceIndex(0), STREAMS_REFUSED);
    EXPECT_FALSE(bridge->hasDeckPort());
    EXPECT_TRUE(bridge->canCapture());
    ASSERT_EQ(select(kEngineKindCapture, false), STREAMS_OK);
    // Nothing is offered to a deck that is not there.
    EXPECT_EQ(command(kCommandPlay), STREAMS_OK);
    EXPECT_EQ(calls(), Journal{"capture Write StreamsDataControl 7"});
}

// createDevice would hand out a device for any index, so the empty journal shows that the bridge
// refused -1 without opening or writing to one. Playing remains possible without a card; capturing
// and the deck port do not.
TEST_F(BridgeRouting, ABoardBeyondTheCardsLeavesNothingHalfOpen) {
    StandInBridge none(output.get());
    EXPECT_EQ(none.setDeviceIndex(-1), STREAMS_REFUSED);
    EXPECT_FALSE(none.canCapture());
    EXPECT_TRUE(none.canPlay());
    EXPECT_FALSE(none.hasDeckPort());
    EXPECT_EQ(none.journal, Journal{});
    StreamsDataDevice device;
    EXPECT_EQ(none.Query(&device), STREAMS_NOT_SUPPORTED);
}

TEST_F(BridgeRouting, ATeardownWhileAWorkersQuestionIsPendingReturns) {
    bridge->askingEdit = true;
    ASSERT_EQ(select(kEngineKindCapture, true), STREAMS_OK);
    // The field is static, so a value from an earlier run could otherwise pass for this run's
    // answer.
    AskingEditEngine::m_answer = -1;
    ASSERT_EQ(command(kCommandStartEdit), STREAMS_OK);
    // The question waits for the GUI thread, which is here and runs no events.
    while (QmrPrompt::pendingWorkerQuestions() == 0) std::this_thread::yield();
    // Close joins the worker from the very thread the question is waiting for. It can return only
    // because the pending question is answered without its box being shown, and that answer is
    // Cancel.
    EXPECT_EQ(bridge->Close(), STREAMS_OK);
    EXPECT_EQ(AskingEditEngine::m_answer.load(), kMessageBoxAnswerCancel);
}

// Spelled out, the commands offered to the deck are 1 to 3, 7 to 9, 11, 12 and 17 to 20. This
// agrees with the command table, where 7 and 12 go to the deck while 10 and 13 do not.
TEST(BridgeRules, DeckOfferRule) {
    for (int command = 0; command < kCommandCount; ++command) {
        const bool expected = command >= 1 && command <= 20 && command != 4 && command != 5 && command != 6 &&
                              command != 10 && (command < 13 || command > 16);
        EXPECT_EQ(QmrViewerState::isDeckCommand(command), expected) << command;
    }
}

// Speeds are in hundredths, so 200 is 2x. Stepping doubles up to 800 either way and stays there.
// From -100 a step forward gives 100, so stepping passes over the stop and never returns to 0.
// Speeds outside the table behave unevenly: 50 stays 50 both ways, and 1600 falls to 800 on a step
// forward but stays on a step back.
TEST(BridgeRules, ShuttleTables) {
    struct Step {
        int speed, forward, backward;
    } steps[] = {{0, 100, -100},    {100, 200, -100},   {200, 400, 100},    {400, 800, 200},   {800, 800, 400},
                 {-100, 100, -200}, {-200, -100, -400}, {-400, -200, -800}, {-800, -400, -800}, {50, 50, 50},
                 {1600, 800, 1600}, {-1600, -1600, -800}};
    for (const Step& step : steps) {
        EXPECT_EQ(QmrViewerState::steppedSpeed(step.speed, 1), step.forward) << step.speed;
        EXPECT_EQ(QmrViewerState::steppedSpeed(step.speed, -1), step.backward) << step.speed;
    }
    struct Text {
        int speed;
        const char* text;
        int shuttle;
    } texts[] = {{0, "Stop/Pause", 0},     {200, "Play 2x", 200},   {400, "Play 4x", 400},   {800, "Play 8x", 800},
                 {-100, "Play -1x", -100}, {-200, "Play -2x", -200}, {-400, "Play -4x", -400}, {-800, "Play -8x", -800},
                 {100, "Play 1x", 100},    {50, "Play 1x", 100}};
    // A speed the table does not list, such as 50, is shown as "Play 1x" and shuttles at 100.
    for (const Text& t : texts) {
        EXPECT_EQ(QmrViewerState::speedTextOf(t.speed), QString(t.text)) << t.speed;
        EXPECT_EQ(QmrViewerState::shuttleSpeedOf(t.speed), t.shuttle) << t.speed;
    }
}

TEST(RecordingBridgeTest, ModesEditRecordsAndTheLogOfRecords) {
    apptest::RecordingBridge bridge;
    // Transport flags as the bridge starts.
    EXPECT_TRUE(bridge.modeRecord(QmrViewerMode::Capture).flags.record);
    EXPECT_FALSE(bridge.modeRecord(QmrViewerMode::Capture).flags.playPause);
    EXPECT_TRUE(bridge.modeRecord(QmrViewerMode::Playback).flags.playPause);
    EXPECT_TRUE(bridge.modeRecord(QmrViewerMode::Playback).flags.frameGrab);
    EXPECT_FALSE(bridge.modeRecord(QmrViewerMode::Output).flags.frameGrab);
    EXPECT_EQ(bridge.modeRecord(QmrViewerMode::Capture).mediaOut, QmrViewerState::kDefaultMediaOut);
    EXPECT_EQ(bridge.modeRecord(QmrViewerMode::Playback).mediaOut, 0);
    EXPECT_EQ(bridge.panelFields().timecodes[0], QString("00:00:00:00"));
    EXPECT_EQ(bridge.panelFields().lastPlayCommand, kCommandPlay);

    // Edit records by change type.
    QmrEditInfo loaded(QmrEditInfo::kSourceBin, QmrEditInfo::kChangeLoaded, 0, QmrViewerMode::Playback, "/clips/a.mov",
                       0, 99, 10, 20, true, QOVTimeBase(30000, 1001));
    bridge.storeEditInfo(QmrViewerMode::Playback, loaded);
    // Moves the in mark to 15 and keeps the length: the loaded marks 10 and 20 are 10 apart, so
    // the out mark becomes 25. The media's end and the path come from the loaded record and stay.
    bridge.storeEditInfo(QmrViewerMode::Playback, QmrEditInfo(QmrEditInfo::kSourceTransport,
                                                                     QmrEditInfo::kChangeMarkInKeepDuration, 15, 0));
    auto record = bridge.modeRecord(QmrViewerMode::Playback);
    EXPECT_EQ(record.markIn, 15);
    EXPECT_EQ(record.markOut, 25);
    EXPECT_EQ(record.mediaOut, 99);
    EXPECT_EQ(record.path, QString("/clips/a.mov"));
    bridge.storeEditInfo(QmrViewerMode::Playback,
                         QmrEditInfo(QmrEditInfo::kSourceTransport, QmrEditInfo::kChangeMarkOut, 30, 0));
    // A position change must leave the marks alone, which is why 77 appears in neither of them
    // below.
    bridge.storeEditInfo(QmrViewerMode::Playback,
                         QmrEditInfo(QmrEditInfo::kSourceTransport, QmrEditInfo::kChangePosition, 77, 0));
    record = bridge.modeRecord(QmrViewerMode::Playback);
    EXPECT_EQ(record.markOut, 30);
    EXPECT_EQ(record.markIn, 15);
    QmrEditInfo out;
    bridge.loadEditInfo(QmrViewerMode::Playback, out);
    EXPECT_EQ(out.markIn(), 15);
    EXPECT_EQ(out.markOut(), 30);
    EXPECT_TRUE(out.isDropFrame());
    EXPECT_EQ(out.mode(), QmrViewerMode::Playback);

    // Modes: kind and flag of the selection, the mode's own clip path.
    EngineDataMerrow deckDriven;
    // The primed selection is a deck-driven capture. Of the three mode changes below, only the one
    // to Capture carries the flag; Playback and Output are set with 0.
    deckDriven.SetType64(EngineDataMerrow::Engine, kEngineKindCapture);
    deckDriven.SetType64(EngineDataMerrow::DeckDriven, 1);
    bridge.prime(&deckDriven);
    bridge.clearCalls();
    bridge.setMode(QmrViewerMode::Playback);
    bridge.setMode(QmrViewerMode::Capture);
    bridge.setMode(QmrViewerMode::Output);
    const auto sets = bridge.callsOf("Set", "EngineDataMerrow");
    // Stops the test here if the count is wrong, since the loop below indexes the expected rows by
    // the number of sets.
    ASSERT_EQ(sets.size(), 3u);
    struct Expected {
        int64_t kind, flag;
        const char* path;
    } expected[] = {{kEngineKindPlayback, 0, "/clips/a.mov"}, {kEngineKindCapture, 1, ""}, {kEngineKindOutput, 0, ""}};
    // The playback path is the one stored with the loaded edit record above. Capture and Output
    // were given no clip, so their selections carry an empty path.
    for (size_t i = 0; i < sets.size(); ++i) {
        EXPECT_EQ(sets[i].record->GetType64(EngineDataMerrow::Engine), expected[i].kind) << i;
        EXPECT_EQ(sets[i].record->GetType64(EngineDataMerrow::DeckDriven), expected[i].flag) << i;
        EXPECT_TRUE(sets[i].record->GetTypePath(EngineDataMerrow::ClipPath) == StreamsPath(expected[i].path)) << i;
    }
    EXPECT_EQ(bridge.mode(), QmrViewerMode::Output);

    // Primed answers and results.
    bridge.primeResult("Write", "StreamsDataControl", STREAMS_DECK_NOT_SENT);
    StreamsDataControl play(StreamsDataControl::Command, kCommandPlay);
    EXPECT_EQ(bridge.Write(&play), STREAMS_DECK_NOT_SENT);
    ASSERT_EQ(bridge.callsOf("Write").size(), 1u);
    EXPECT_EQ(bridge.callsOf("Write")[0].record->GetType64(StreamsDataControl::Command), kCommandPlay);
    bridge.setCapabilityBytes(true, false, true);
    EXPECT_TRUE(bridge.hasDeckPort());
    EXPECT_FALSE(bridge.canPlay());
}
