// The 9-pin names against the simulated deck's own table, written apart:
// every command the deck carries out has a name here, every name outside
// the clip commands is a command the deck carries out, and the status bits
// the deck drives read back by their names.
#include "deck/ninepin.h"
#include "driver/vtr/vtrdeck.h"
#include "driver/vtr/vtrline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

bool Named(uint8_t cmd1, uint8_t cmd2) {
    return std::any_of(kNinePinCommands, kNinePinCommands + kNinePinCommandCount,
                       [&](NinePinCommand c) { return c.group == NinePinGroup(cmd1) && c.cmd2 == cmd2; });
}

TEST(NinePinNames, AgreeWithTheSimulatedDecksCommandTable) {
    const auto table = VtrDeck::CommandTable();
    for (const auto& [cmd1, cmd2] : table) {
        EXPECT_TRUE(Named(cmd1, cmd2)) << std::hex << int(cmd1) << " " << int(cmd2) << " has no name";
    }
    for (size_t i = 0; i < kNinePinCommandCount; ++i) {
        const NinePinCommand c = kNinePinCommands[i];
        const bool carried = std::any_of(table.begin(), table.end(), [&](const auto& row) {
            return NinePinGroup(row.first) == c.group && row.second == c.cmd2;
        });
        // Tape decks refuse the clip commands; the deck refuses them too.
        EXPECT_EQ(carried, c.group != 0xA0) << std::hex << int(c.group) << " " << int(c.cmd2);
    }
}

// Packets to the deck over the in-process line; the reply is read and dropped.
class NinePinStatus : public ::testing::Test {
public:
    void SetUp() override {
        // Quick cues, so that a test parks mid-tape at once.
        VtrOptions options = deck.Options();
        options.cueOverhead = 0;
        options.cueSpeed = 100000.0;
        deck.SetOptions(options);
        deck.InsertTape(VtrTapeConfig());
    }
    // Cues to 01:30:00;00, half an hour from either end, and waits there.
    void ParkMidTape() {
        Command({0x24, 0x31, 0x00, 0x00, 0x30, 0x01});
        for (int i = 0; i < 300 && deck.State() != VtrState::kStill; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(deck.State(), VtrState::kStill);
    }
    void Command(std::vector<uint8_t> packet) {
        uint8_t sum = 0;
        for (uint8_t b : packet) sum = uint8_t(sum + b);
        packet.push_back(sum);
        line.Purge();
        line.Write(packet.data(), packet.size());
        uint8_t reply[32];
        ASSERT_GE(line.Read(reply, 3, 1000), 3u);
        line.Purge();
    }
    VtrDeck deck;
    VtrLine line{deck};
};

TEST_F(NinePinStatus, BitsTheSimulatedDeckDrivesReadBackByName) {
    struct Case {
        const char* what;
        std::function<void(NinePinStatus&)> set;
        std::vector<NinePinStatusBit> bits;
    };
    const Case cases[] = {
        {"stopped", [](NinePinStatus&) {}, {kStatusStop}},
        {"points, auto mode, EE and an assemble preset",
         [](NinePinStatus& t) {
             t.Command({0x40, 0x10});
             t.Command({0x40, 0x11});
             t.Command({0x40, 0x41});
             t.Command({0x20, 0x61});
             t.Command({0x41, 0x30, 0x20});
         },
         {kStatusInSet, kStatusOutSet, kStatusAutoMode, kStatusFullEe, kStatusAssemble}},
        {"select EE and an insert preset of every track",
         [](NinePinStatus& t) {
             t.Command({0x20, 0x63});
             t.Command({0x41, 0x30, 0x57});
         },
         {kStatusSelectEe, kStatusInsert, kStatusVideo, kStatusTimecode, kStatusAudio1, kStatusAudio2}},
        {"playing", [](NinePinStatus& t) { t.Command({0x20, 0x01}); }, {kStatusPlay}},
        {"recording", [](NinePinStatus& t) { t.Command({0x20, 0x02}); }, {kStatusPlay, kStatusRecord, kStatusWriting}},
        {"winding forward", [](NinePinStatus& t) { t.Command({0x20, 0x10}); }, {kStatusFastForward}},
        {"var back",
         [](NinePinStatus& t) {
             t.ParkMidTape();
             t.Command({0x21, 0x22, 0x40});
         },
         {kStatusVar, kStatusReverse}},
        {"winding back", [](NinePinStatus& t) { t.Command({0x20, 0x20}); }, {kStatusRewind}},
        {"shuttle", [](NinePinStatus& t) { t.Command({0x21, 0x13, 0x40}); }, {kStatusShuttle}},
        {"a frame step", [](NinePinStatus& t) { t.Command({0x20, 0x14}); }, {kStatusJog, kStatusStill}},
        {"local, troubles and rec inhibit",
         [](NinePinStatus& t) {
             t.deck.SetLocal(true);
             t.deck.SetHardError(true);
             t.deck.SetTapeTrouble(true);
             t.deck.SetRecInhibit(true);
         },
         {kStatusLocal, kStatusHardError, kStatusTapeTrouble, kStatusRecInhibit}},
        {"ejecting",
         [](NinePinStatus& t) {
             t.deck.SetLocal(false);
             t.deck.SetHardError(false);
             t.deck.Eject();
         },
         {kStatusEject}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.set(*this);
        const std::vector<uint8_t> status = deck.StatusBytes();
        for (const NinePinStatusBit& bit : c.bits) EXPECT_TRUE(NinePinHas(status.data(), bit)) << bit.name;
    }
    // Cassette out once the eject is over (a second).
    std::vector<uint8_t> status;
    for (int i = 0; i < 300 && !NinePinHas((status = deck.StatusBytes()).data(), kStatusCassetteOut); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(NinePinHas(status.data(), kStatusCassetteOut));
}

}  // namespace
