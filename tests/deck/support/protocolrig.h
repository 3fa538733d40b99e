// A deck-protocol node on the simulated VTR: the deck behind an in-process
// line, the line behind a serial node at the node's connection 1; and what
// the tests of the nodes share, on this rig or on the card's serial chain:
// commands and reads through the node, the packets the deck received,
// waits on the deck's state, frame counts of tape labels.
#pragma once

#include "deck/bqwtimecode.h"
#include "deck/ext422.h"
#include "deck/extinterface.h"
#include "deck/protocol/protocolbrennock2.h"
#include "driver/vtr/vtrdeck.h"
#include "driver/vtr/vtrline.h"
#include "streams/records/datacontrol.h"
#include "streams/records/dataedit.h"
#include "streams/records/dataprotocolsetting.h"
#include "tests/deck/support/deckstart.h"
#include "tests/deck/support/lineserialnode.h"
#include "tests/deck/support/testchannel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Calls through a deck-protocol node (or the deck control node in front of
// one) and looks at what the simulated deck received.
class ProtocolCalls {
public:
    using Bytes = std::vector<uint8_t>;
    using Clock = std::chrono::steady_clock;

    virtual ~ProtocolCalls() = default;
    virtual StreamsLib* Target() = 0;
    virtual VtrDeck& Deck() = 0;

    int Write(int64_t command, int64_t argument = 0, int64_t speed = 100, QOVTimeBase timeBase = QOVTimeBase()) {
        StreamsDataControl control(StreamsDataControl::Command, command, StreamsDataControl::Argument, argument);
        control.SetType64(StreamsDataControl::Speed, speed);
        control.SetTypeTimeBase(StreamsDataControl::TimeBase, timeBase);
        return Target()->Write(&control);
    }
    struct Answer {
        int result = -1;
        int64_t position = 0;
        int64_t speed = 0;
        int64_t time = 0;
        int status = -1;
        std::string text;
    };
    Answer Read(int64_t command, QOVTimeBase timeBase = QOVTimeBase(), int64_t speed = 100) {
        StreamsDataControl control(StreamsDataControl::Command, command);
        control.SetTypeTimeBase(StreamsDataControl::TimeBase, timeBase);
        control.SetType64(StreamsDataControl::Speed, speed);
        Answer a;
        a.result = Target()->Read(&control);
        a.position = control.GetType64(StreamsDataControl::Argument);
        a.speed = control.GetType64(StreamsDataControl::Speed);
        a.time = control.GetType64(StreamsDataControl::Time);
        a.status = int(control.GetType64(StreamsDataControl::DeviceStatus));
        char text[64] = {};
        control.GetTypePath(StreamsDataControl::StatusText).Get(text, sizeof text);
        a.text = text;
        return a;
    }
    Answer Status(QOVTimeBase timeBase = QOVTimeBase()) { return Read(kCommandQueryStatus, timeBase); }
    Answer Position(QOVTimeBase timeBase = QOVTimeBase()) { return Read(kCommandQueryPosition, timeBase); }

    std::vector<VtrLogEntry> Packets() {
        std::vector<VtrLogEntry> packets;
        for (const VtrLogEntry& entry : Deck().CommandLog()) {
            if (entry.received) packets.push_back(entry);
        }
        return packets;
    }
    std::vector<Bytes> Received() {
        std::vector<Bytes> packets;
        for (const VtrLogEntry& entry : Packets()) packets.push_back(Bytes(entry.bytes.begin(), entry.bytes.end() - 1));
        return packets;
    }
    bool Sent(const Bytes& packet) {
        const auto all = Received();
        return std::find(all.begin(), all.end(), packet) != all.end();
    }
    int CountSent(const Bytes& prefix) {
        int n = 0;
        for (const Bytes& p : Received()) {
            if (p.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), p.begin())) ++n;
        }
        return n;
    }
    template <typename F>
    bool WaitFor(F done, int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }
    bool WaitState(VtrState state, int ms) {
        return WaitFor([&] { return Deck().State() == state; }, ms);
    }
    static int64_t Ms(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }
    // The tape frame that carries a label.
    uint64_t IndexOfLabel(uint32_t h, uint32_t m, uint32_t s, uint32_t f) {
        VtrLabel l;
        l.hours = h, l.minutes = m, l.seconds = s, l.frames = f;
        uint64_t index = 0;
        EXPECT_TRUE(Deck().IndexOf(l, &index));
        return index;
    }
    // The channel's frame count of a tape frame, by its label.
    int64_t FramesOf(uint64_t index) {
        const VtrLabel l = Deck().LabelOf(index);
        uint8_t bcd[4];
        VtrLabelToBcd(l, false, bcd);
        int32_t frames = 0;
        return BQWTimecodeToFrames(bcd, uint32_t(ExtChannel(0)->TimecodeType) | kTcFormBcd | kTcFramesFirst, &frames);
    }
    int64_t FramesOfLabel(uint32_t h, uint32_t m, uint32_t s, uint32_t f) { return FramesOf(IndexOfLabel(h, m, s, f)); }
    // The deck's record log holds exactly the tape frames [first, end), each
    // written on the tracks given, once the edit has run.
    void ExpectRecorded(uint64_t first, uint64_t end, uint32_t tracks, int ms = 20000) {
        ASSERT_TRUE(WaitFor([&] { return Deck().RecordLog().size() >= end - first; }, ms));
        ASSERT_TRUE(WaitFor([&] { return Deck().State() != VtrState::kEditWriting && Deck().State() != VtrState::kEditPreroll; }, 8000));
        // And nothing more written: six frame edges.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto log = Deck().RecordLog();
        ASSERT_EQ(log.size(), end - first);
        for (size_t n = 0; n < log.size(); ++n) {
            EXPECT_EQ(log[n].index, first + n);
            EXPECT_EQ(log[n].tracks, tracks) << n;
        }
    }
    // An insert edit of 00:58:10:00 to 00:58:12:00 (out point not written)
    // on video and audio 1-2, prerolled 2 s, through command 14.
    void ExpectInsertEdit() {
        SetEdit(2, 2, FramesOfLabel(0, 58, 10, 0), FramesOfLabel(0, 58, 12, 0), 0x1 | 0x2 | 0x4);
        ASSERT_EQ(Write(kCommandEditMode), STREAMS_OK);
        ExpectRecorded(IndexOfLabel(0, 58, 10, 0), IndexOfLabel(0, 58, 12, 0), kVtrVideo | 0x3u);
    }
    // Edit settings for command 14 (tracks: bit 0 video, bit n audio n).
    void SetEdit(int64_t kind, int64_t preroll = 2, int64_t in = 0, int64_t out = 0, int64_t tracks = 0,
                 int64_t preview = 0) {
        StreamsDataEdit edit;
        edit.SetType64(StreamsDataEdit::Count, preroll);
        edit.SetType64(StreamsDataEdit::EditMode, kind);
        edit.SetType64(StreamsDataEdit::Flag4, preview);
        edit.SetType64(StreamsDataEdit::Frame15, in);
        edit.SetType64(StreamsDataEdit::Frame16, out);
        edit.SetType64(StreamsDataEdit::Frame18, tracks);
        ASSERT_EQ(Target()->Set(&edit), STREAMS_OK);
    }
};

class ProtocolRig : public ::testing::Test, public ProtocolCalls {
protected:
    StreamsLib* Target() override { return node.get(); }
    VtrDeck& Deck() override { return deck; }

    void SetUp() override {
        FreshDeckStart();
        MapComPorts(0, "");
        ExtResetForTests();
        Ext422Register();
        VtrOptions options = deck.Options();
        options.cueOverhead = 100000000;
        options.cueSpeed = 100.0;
        options.preroll = 30;
        options.postroll = 15;
        deck.SetOptions(options);
        Configure();
        deck.InsertTape(tape);
        line = std::make_unique<VtrLine>(deck);
        serial = std::make_unique<LineSerialNode>(*line, readMs);
    }
    void TearDown() override {
        if (node) {
            node->Close();
            node.reset();
        }
        ExtResetForTests();
    }
    // Deck and tape a test wants before the line is made.
    virtual void Configure() {}

    // Builds the node of the class asked for at connection 1 and opens it.
    template <typename Node>
    int OpenNode(StreamsDataProtocolSetting* settings = nullptr) {
        node = std::make_unique<Node>();
        node->SetConnection(serial.get(), StreamsProtocol::Connection::Serial);
        if (settings) node->Set(settings);
        return node->Open();
    }
    // Opens the status-polling node and waits until it reads the deck "Ok".
    void OpenPolling(StreamsDataProtocolSetting* settings = nullptr) {
        ASSERT_EQ(OpenNode<StreamsProtocolBrennock2>(settings), STREAMS_OK);
        ASSERT_TRUE(WaitFor([&] { return Status().status == kDeviceStatusOk; }, 3000));
        deck.ClearLogs();
    }

    VtrTapeConfig tape;
    int readMs = 5;
    VtrDeck deck;
    std::unique_ptr<VtrLine> line;
    std::unique_ptr<LineSerialNode> serial;
    std::unique_ptr<StreamsProtocolBrennock> node;
};
