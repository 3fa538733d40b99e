// The deck's serial chain on the simulated machine, opened as the
// application opens it, for the tests of everything that talks to a deck
// through a card's RS-422 port:
//
//   one simulated card ("heron") on the real-time clock
//   the simulated VTR on the card's port (and its input 1, genlocked)
//   the application's device node: a StreamsDevice2Jux2 that takes the
//     card (which switches the port on) and sets a playout channel up, so
//     the card runs a video format and raises vertical interrupts
//   the deck's serial node: a StreamsIoJuxSerial given the card index
//     (Set of StreamsDataSerial) and opened with OpenDevice(1), whose own
//     device node opens the card without taking it
//
// Usage:
//   SerialChainRig rig;
//   ASSERT_TRUE(rig.Start()) << rig.Failure();
//   control.SetConnection(&rig.Serial(), StreamsControl::Connection::Serial);
//   rig.Vtr().SetReplyLatency(5 * SerialChainRig::kMs);
//   ... rig.Vtr().CommandLog(), rig.Vtr().RecordLog() ...
// The destructor (or Stop) closes the nodes, detaches the VTR and empties
// the simulated machine (SimSystem::Reset). One rig at a time: the
// simulated machine is process-wide.
//
// The VTR's options (reply latency, refusals, faults), its logs and its
// ground truth are reached through Vtr(); its times are CLOCK_MONOTONIC
// nanoseconds, the card's clock.
#pragma once

#include "card/device2jux2.h"
#include "card/iojuxserial.h"
#include "driver/sim/simsystem.h"
#include "driver/vtr/vtrdeck.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class SerialChainRig {
public:
    static constexpr int64_t kMs = 1000000;
    // The key the application's device node takes the card with.
    static constexpr uint32_t kAppKey = 0x4D72726F;  // "Mrro"

    struct Options {
        // The card's video format (framework number): 17 is 1080i29.97,
        // 16 1080i25, 25 1080p24; the deck genlocks when its tape runs at
        // the same rate.
        int videoFormat = 17;
        // Inserted before the chain opens, unless insertTape is false.
        VtrTapeConfig tape;
        bool insertTape = true;
        // The deck's identity word (DEVICE TYPE REQUEST answer).
        uint16_t deviceType = 0x2025;
    };

    SerialChainRig();
    ~SerialChainRig();
    SerialChainRig(const SerialChainRig&) = delete;
    SerialChainRig& operator=(const SerialChainRig&) = delete;

    // Builds the machine and opens the chain; false (and Failure() says
    // where) when any step failed.
    [[nodiscard]] bool Start();
    [[nodiscard]] bool Start(const Options& options);
    void Stop();
    const std::string& Failure() const { return m_failure; }

    StreamsIoJuxSerial& Serial() { return *m_serial; }
    // The application's device node, which took the card.
    StreamsDevice2Jux2& Device() { return *m_device; }
    SimCardId Card() const { return m_card; }
    VtrDeck& Vtr() { return m_vtr; }

    // One packet through the serial node: the checksum is added, then the
    // reply is read until it is complete (by its count nibble) or timeoutMs
    // passed. Answers the reply's bytes, checksum included (empty: none).
    std::vector<uint8_t> Transact(const std::vector<uint8_t>& packet, int timeoutMs = 100);

    static std::vector<uint8_t> WithChecksum(std::vector<uint8_t> packet);

    // Bytes the card's port has received so far: the port raises interrupt
    // 15 for each while the device node has it on.
    uint64_t BytesAtCard() const;
    // Waits until the card's port has received count bytes since `since`
    // (a BytesAtCard reading); false after timeoutMs.
    bool WaitForBytesAtCard(uint64_t since, uint64_t count, int timeoutMs = 1000) const;

private:
    bool Fail(const std::string& what);

    Options m_options;
    std::string m_failure;
    SimCardId m_card = 0;
    VtrDeck m_vtr;
    bool m_attached = false;
    std::unique_ptr<StreamsDevice2Jux2> m_device;
    std::unique_ptr<StreamsIoJuxSerial> m_serial;
};
