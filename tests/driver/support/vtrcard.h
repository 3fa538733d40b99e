// A simulated deck on a simulated card's RS-422 port, talked to through raw
// register writes as the device node does, on the manual clock.
#pragma once

#include "driver/vtr/vtrdeck.h"
#include "tests/driver/support/rawcard.h"
#include "tests/driver/support/recorder.h"
#include "tests/driver/support/vtrpackets.h"

constexpr uint32_t kVtrSerialInterrupt = 15;
constexpr int64_t kVtrMs = 1000000;

class VtrCardTest : public SimTest {
protected:
    // A card at 1080i29.97 (format 2), input 1 carrying that format, the
    // deck on its port with a fresh 29.97 drop-frame tape.
    void SetUp() override;
    void TearDown() override;

    void Write(const VtrBytes& bytes);
    VtrBytes ReadAll();
    // Sends a packet (checksum added) and steps the clock by `wait` for the
    // reply.
    VtrBytes Ask(const VtrBytes& request, int64_t wait = 3 * kVtrMs);
    // One frame: two fields.
    void Frames(uint64_t n) { ASSERT_TRUE(sim().Advance(2 * n, card)); }
    void Step(int64_t ns) { ASSERT_TRUE(sim().AdvanceTime(ns)); }
    uint64_t IndexOf(VtrLabel label);
    uint32_t SerialInterrupts();

    SimCardId card = 0;
    RawCard raw;
    DriverEvent event;
    InterruptRecorder boundaries;
    VtrDeck deck;
};

extern const VtrBytes kVtrAck;
VtrBytes VtrNak(uint8_t error);
// A label's four BCD bytes after CMD1 and CMD2.
VtrBytes VtrWithLabel(uint8_t cmd1, uint8_t cmd2, VtrLabel label, bool dropFrame = true);
