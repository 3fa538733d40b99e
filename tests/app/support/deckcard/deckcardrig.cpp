#include "tests/app/support/deckcard/deckcardrig.h"

#include "deck/extinterface.h"
#include "deck/protocol/protocolnodes.h"
#include "streams/records/datacontrol.h"
#include "tests/app/support/deckcard/simcard.h"
#include "tests/deck/support/deckstart.h"
#include "tests/deck/support/testchannel.h"
#include "tests/engine/support/capturefakerig.h"

#include <gtest/gtest.h>

void DeckCardRig::startDeckCard(uint32_t firstCode) {
    startCard(firstCode);
    if (::testing::Test::HasFatalFailure()) return;
    screen = std::make_unique<QmrVideoScreen>();
    bridge = std::make_unique<QmrViewerState>(screen.get());
}

void DeckCardRig::startCard(uint32_t firstCode) {
    FreshDeckStart();
    MapComPorts(0, "");
    ExtResetForTests();
    RegisterProtocolNodes();
    SimSystem& sim = SimSystem::Get();
    sim.Reset();
    // The input set while the clock stands, so its first frame is the
    // first the card captures.
    ASSERT_TRUE(sim.SetClockMode(SimClockMode::kManual));
    card = apptest::addInputCard(apptest::cardInput(kFormat525, firstCode));
    ASSERT_NE(card, 0);
    ASSERT_TRUE(sim.SetClockMode(SimClockMode::kRealTime));
}

void DeckCardRig::attachDeck(const VtrTapeConfig& tape, int input) {
    vtr.InsertTape(tape);
    attached = vtr.AttachToCard(int(card), input);
    ASSERT_TRUE(attached);
}

void DeckCardRig::finishDeckCard() {
    bridge.reset();
    screen.reset();
    if (attached) vtr.DetachFromCard();
    attached = false;
    SimSystem::Get().Reset();
    ExtResetForTests();
}

int DeckCardRig::deckStatus() {
    StreamsDataControl status(StreamsDataControl::Command, kCommandQueryStatus);
    if (bridge->Read(&status) != STREAMS_OK) return -1;
    return status.GetTypeInt(StreamsDataControl::DeviceStatus);
}

bool DeckCardRig::waitForDeckOk(int ms) {
    // A status read asks the deck through the channel on whose lock the
    // status poll's thread steps the link probe, at every sixth of its
    // 30 ms passes: read no oftener than those passes, or the reads hold
    // the probe back (under ThreadSanitizer a step came every 0.5 to 1 s
    // instead of every 0.2 s, and a link a whole probe cycle away missed
    // the wait).
    return WaitUntil([&] { return deckStatus() == kDeviceStatusOk; }, ms, 30);
}

int DeckCardRig::command(int code, int speed) {
    StreamsDataControl control(StreamsDataControl::Command, code);
    control.SetType64(StreamsDataControl::Speed, speed);
    return bridge->Write(&control);
}

int DeckCardRig::received(uint8_t cmd1, uint8_t cmd2) {
    int count = 0;
    for (const VtrLogEntry& entry : vtr.CommandLog()) {
        if (entry.received && entry.bytes.size() >= 2 && (entry.bytes[0] & 0xF0) == cmd1 && entry.bytes[1] == cmd2)
            ++count;
    }
    return count;
}
