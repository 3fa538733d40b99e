// A deck-protocol node on the simulated VTR: the deck behind an in-process
// line, the line behind a serial node at the node's connection 1, and what
// the tests of the nodes share: commands and reads through the node, the
// packets the deck received, waits on the deck's state.
#pragma once

#include "deck/ext422.h"
#include "deck/extinterface.h"
#include "deck/protocol/protocolbrennock2.h"
#include "driver/vtr/vtrdeck.h"
#include "driver/vtr/vtrline.h"
#include "streams/records/datacontrol.h"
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

class ProtocolRig : public ::testing::Test {
protected:
    using Bytes = std::vector<uint8_t>;
    using Clock = std::chrono::steady_clock;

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

    int Write(int64_t command, int64_t argument = 0, int64_t speed = 100, QOVTimeBase timeBase = QOVTimeBase()) {
        StreamsDataControl control(StreamsDataControl::Command, command, StreamsDataControl::Argument, argument);
        control.SetType64(StreamsDataControl::Speed, speed);
        control.SetTypeTimeBase(StreamsDataControl::TimeBase, timeBase);
        return node->Write(&control);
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
        a.result = node->Read(&control);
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
        for (const VtrLogEntry& entry : deck.CommandLog()) {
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
        return WaitFor([&] { return deck.State() == state; }, ms);
    }
    // The tape's label of a frame as the deck counts frames of its type.
    static int64_t Ms(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

    VtrTapeConfig tape;
    int readMs = 5;
    VtrDeck deck;
    std::unique_ptr<VtrLine> line;
    std::unique_ptr<LineSerialNode> serial;
    std::unique_ptr<StreamsProtocolBrennock> node;
};
