// The deck tests' rig in the GUI layer: a simulated "heron" card whose
// input 1 runs 525i29.97 on the real-time clock, the simulated VTR on the
// card's RS-422 port, the deck layer started fresh with its protocols
// registered and no machine's own serial port in reach, and the bridge
// with its video screen that takes the card. A fixture derives from it
// (its members keep the names the tests use) and adds its own widgets on
// the bridge, which it deletes before finishDeckCard.
#pragma once

#include "app/viewer/videoscreen.h"
#include "app/viewer/viewerstate.h"
#include "driver/sim/simsystem.h"
#include "driver/vtr/vtrdeck.h"

#include <cstdint>
#include <memory>

class DeckCardRig {
public:
    static constexpr int kFormat525 = 2;  // framework number: 525i29.97

    // startCard, then the screen and the bridge (no card taken yet).
    void startDeckCard(uint32_t firstCode = 0);
    // The deck layer and the simulator from fresh, the card with its input
    // (firstCode: the frame-number code of its first frame), on the
    // real-time clock: the deck's serial line runs on the wall clock.
    void startCard(uint32_t firstCode = 0);
    // The tape in the VTR, and the VTR on the card's port and the input.
    void attachDeck(const VtrTapeConfig& tape = VtrTapeConfig{}, int input = 1);
    // The bridge (and the engines it owns) and the screen, then the VTR,
    // the simulator and the deck layer.
    void finishDeckCard();

    // The deck's status through the bridge, as the deck-status worker reads
    // it; -1 when the bridge had nothing to ask.
    int deckStatus();
    // Polls the status until the deck reads "Ok".
    bool waitForDeckOk(int ms = 5000);
    int command(int code, int speed = 100);
    // Packets the VTR received with this command pair (the first byte's
    // high nibble and the second byte).
    int received(uint8_t cmd1, uint8_t cmd2);

    SimCardId card = 0;
    VtrDeck vtr;
    bool attached = false;
    std::unique_ptr<QmrVideoScreen> screen;
    std::unique_ptr<QmrViewerState> bridge;
};
