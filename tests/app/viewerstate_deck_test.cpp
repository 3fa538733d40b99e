// The bridge's deck chain on the simulated card with the simulated VTR on
// its RS-422 port, on the real-time clock: the deck reads "Ok" once the card
// is taken, stays online while the viewer switches modes (the card is never
// let go, so its port never switches off), and the transport's deck
// commands reach the VTR.
#include "app/services/datasingleton.h"
#include "app/viewer/videoscreen.h"
#include "app/viewer/viewerstate.h"
#include "card/deviceformatmap.h"
#include "deck/extinterface.h"
#include "deck/protocol/protocolnodes.h"
#include "driver/sim/simsystem.h"
#include "driver/vtr/vtrdeck.h"
#include "streams/records/datacontrol.h"
#include "system/qovtime.h"
#include "tests/deck/support/deckstart.h"
#include "tests/deck/support/testchannel.h"
#include "tests/engine/support/capturefakerig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

constexpr int kFormat525 = 2;  // framework number: 525i29.97

class ViewerStateDeck : public testing::Test {
protected:
    void SetUp() override {
        QmrDataSingleton::instance();
        FreshDeckStart();
        MapComPorts(0, "");
        ExtResetForTests();
        RegisterProtocolNodes();
        SimSystem& sim = SimSystem::Get();
        sim.Reset();
        ASSERT_TRUE(sim.SetClockMode(SimClockMode::kRealTime));
        card = sim.AddCard("heron");
        ASSERT_NE(card, 0);
        SimInputConfig input;
        input.format = uint32_t(QOVVideoFormatJux2::ToCard(kFormat525));
        ASSERT_TRUE(sim.SetInput(card, 1, input));
        screen = std::make_unique<QmrVideoScreen>();
        bridge = std::make_unique<QmrViewerState>(screen.get());
    }
    void TearDown() override {
        bridge.reset();
        screen.reset();
        if (attached) vtr.DetachFromCard();
        SimSystem::Get().Reset();
        ExtResetForTests();
    }
    void attachDeck() {
        VtrTapeConfig tape;
        vtr.InsertTape(tape);
        attached = vtr.AttachToCard(card, 1);
        ASSERT_TRUE(attached);
    }
    // The deck's status through the bridge, as the deck-status worker reads
    // it; -1 when the bridge had nothing to ask.
    int deckStatus() {
        StreamsDataControl status(StreamsDataControl::Command, kCommandQueryStatus);
        if (bridge->Read(&status) != STREAMS_OK) return -1;
        return status.GetTypeInt(StreamsDataControl::DeviceStatus);
    }
    int command(int code, int speed = 100) {
        StreamsDataControl control(StreamsDataControl::Command, code);
        control.SetType64(StreamsDataControl::Speed, speed);
        return bridge->Write(&control);
    }
    // Packets the VTR received with this second command byte.
    int received(uint8_t cmd1, uint8_t cmd2) {
        int count = 0;
        for (const VtrLogEntry& entry : vtr.CommandLog()) {
            if (entry.received && entry.bytes.size() >= 2 && (entry.bytes[0] & 0xF0) == cmd1 && entry.bytes[1] == cmd2)
                ++count;
        }
        return count;
    }

    SimCardId card = 0;
    VtrDeck vtr;
    bool attached = false;
    std::unique_ptr<QmrVideoScreen> screen;
    std::unique_ptr<QmrViewerState> bridge;
};

}  // namespace

TEST_F(ViewerStateDeck, TheDeckStaysOnlineThroughModeSwitchesAndTakesTheTransportsCommands) {
    attachDeck();
    bridge->setMode(QmrViewerState::kModeCapture);
    ASSERT_EQ(bridge->setDeviceIndex(0), STREAMS_OK);
    ASSERT_TRUE(bridge->hasDeckPort());
    ASSERT_TRUE(WaitUntil([&] { return deckStatus() == kDeviceStatusOk; }, 5000)) << "status " << deckStatus();

    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, offline{0};
    std::thread worker([&] {
        while (!stop) {
            const int status = deckStatus();
            if (status >= 0) ++reads;
            if (status != -1 && status != kDeviceStatusOk) ++offline;
            QOVTime::SleepMilliseconds(30);
        }
    });
    for (int i = 0; i < 20; ++i) {
        bridge->setMode(i % 2 == 0 ? QmrViewerState::kModeOutput : QmrViewerState::kModeCapture);
        QOVTime::SleepMilliseconds(40);
    }
    stop = true;
    worker.join();
    EXPECT_GT(reads.load(), 10);
    EXPECT_EQ(offline.load(), 0);
    EXPECT_EQ(deckStatus(), kDeviceStatusOk);

    ASSERT_EQ(bridge->mode(), QmrViewerState::kModeCapture);
    const int plays = received(0x20, 0x01);
    const int stops = received(0x20, 0x00);
    command(kCommandPlay);
    EXPECT_TRUE(WaitUntil([&] { return received(0x20, 0x01) > plays; }, 2000));
    command(kCommandStop);
    EXPECT_TRUE(WaitUntil([&] { return received(0x20, 0x00) > stops; }, 2000));
    // The deck node sends a shuttle speed as VAR (2x 12); the capture engine
    // after it has no use for the command.
    command(kCommandShuttle, 200);
    EXPECT_TRUE(WaitUntil([&] { return received(0x20, 0x12) + received(0x20, 0x13) > 0; }, 2000));
}

TEST_F(ViewerStateDeck, WithoutADeckTheCardWorksAndTheDeckIsNotOk) {
    bridge->setMode(QmrViewerState::kModeCapture);
    ASSERT_EQ(bridge->setDeviceIndex(0), STREAMS_OK);
    EXPECT_TRUE(bridge->canCapture());
    QOVTime::SleepMilliseconds(300);
    EXPECT_NE(deckStatus(), kDeviceStatusOk);
    // The engine still runs on the card.
    EXPECT_EQ(command(kCommandSetPreviewRate), STREAMS_OK);
}
