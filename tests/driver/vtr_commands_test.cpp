// The simulated deck's command set over the in-process line: every command
// in a known state with its exact reply, and the NAKs a deck gives.
#include "driver/vtr/vtrdeck.h"
#include "driver/vtr/vtrline.h"
#include "tests/driver/support/recorder.h"
#include "tests/driver/support/vtrpackets.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

// Written out with its checksum, 0x10 + 0x01 = 0x11, so it can be compared with a reply as read.
const VtrBytes kAck = {0x10, 0x01, 0x11};
// The error byte tells the faults apart: 0x01 for a command refused, 0x04 for a bad checksum, 0x80
// for a packet cut short. Nak(0x01) is 11 12 01 24.
VtrBytes Nak(uint8_t error) { return WithChecksum({0x11, 0x12, error}); }

// Drives a deck through a paced line with a thread of its own, in real time. The line holds a
// reference to the deck, so the deck is declared first and outlives it; swapping the two members
// would leave the line with a dead deck during teardown.
class VtrCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // 29.97 drop frame from 00:58:00;02 (;00 does not exist), the head on
        // frame 0.
        deck.InsertTape(VtrTapeConfig());
        // The time senses send these low byte first: 0x12345678 comes back as 78 56 34 12. The two
        // words differ in every byte, so LTC and VITC bits cannot be mistaken for each other.
        deck.SetUserBits(0x12345678, 0x9ABCDEF0);
    }
    // Takes the request without its checksum. The purge comes first so that bytes left from an
    // earlier exchange are not read as this request's reply.
    VtrBytes Ask(const VtrBytes& request) {
        line.Purge();
        const VtrBytes packet = WithChecksum(request);
        line.Write(packet.data(), packet.size());
        return Read();
    }
    // Generous: a loaded machine may hold the line's thread up for a while.
    VtrBytes Read(int timeoutMs = 1000) {
        // The timeout holds for each of ReadReply's two reads, so a reply that stops after its
        // header can take twice as long to give up. A silent line costs one timeout and gives an
        // empty vector.
        return ReadReply([&](uint8_t* b, size_t n) { return line.Read(b, n, timeoutMs); });
    }

    VtrDeck deck;
    VtrLine line{deck};
};

// One long conversation with a single deck: points, presets, modes and tape position carry over
// from row to row, so a row added, moved or removed can change the replies further down. Rows that
// leave a mode on are followed by rows that switch it off where later replies depend on it.
TEST_F(VtrCommands, EveryCommandInAKnownState) {
    struct Step {
        const char* what;
        // Without its checksum, which Ask adds.
        VtrBytes request;
        VtrBytes reply;  // with its checksum
        // What the tape must have done before the next step (none: nothing).
        std::function<bool(VtrDeck&)> until = nullptr;
    };
    // Wound far enough that a rewind is still winding when it is sensed.
    const auto woundOn = [](VtrDeck& d) { return d.HeadFrame() >= 900; };
    // A cue is acknowledged before the tape arrives, so the row after it must wait until the deck
    // has left the cueing state.
    const auto parked = [](VtrDeck& d) { return d.State() != VtrState::kCueing; };
    const VtrBytes nak1 = Nak(0x01);
    // Reply rows are written without their last byte, which this adds; kAck and nak1 have theirs
    // already.
    auto r = [](VtrBytes bytes) { return WithChecksum(std::move(bytes)); };
    // The low nibble of the first byte counts the data bytes, so 0x61 carries one and 0x74 four.
    // Labels travel as BCD with frames first: 42 00 58 00 is 00:58:00;02, where 0x40 in the frames
    // byte marks drop frame. A status request packs the first byte wanted and the count into one:
    // 0x31 asks for one byte from byte 3, 0x0F for fifteen from byte 0. In status byte 2, 0x80 is
    // servo lock, 0x08 var, 0x10 jog, 0x20 shuttle and 0x04 reverse, so var backwards reads 0x8C.
    const Step steps[] = {
        {"device type", {0x00, 0x11}, r({0x12, 0x11, 0x20, 0x25})},
        {"status, stopped", {0x61, 0x20, 0x0F}, r({0x7F, 0x20, 0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"LTC", {0x61, 0x0C, 0x01}, r({0x74, 0x04, 0x42, 0x00, 0x58, 0x00})},
        {"VITC", {0x61, 0x0C, 0x02}, r({0x74, 0x06, 0x42, 0x00, 0x58, 0x00})},
        {"either, still", {0x61, 0x0C, 0x03}, r({0x74, 0x06, 0x42, 0x00, 0x58, 0x00})},
        {"timer 1", {0x61, 0x0C, 0x04}, r({0x74, 0x00, 0, 0, 0, 0})},
        {"timer 2", {0x61, 0x0C, 0x08}, r({0x74, 0x01, 0, 0, 0, 0})},
        {"LTC user bits", {0x61, 0x0C, 0x10}, r({0x74, 0x05, 0x78, 0x56, 0x34, 0x12})},
        {"VITC user bits", {0x61, 0x0C, 0x20}, r({0x74, 0x07, 0xF0, 0xDE, 0xBC, 0x9A})},
        {"LTC and bits", {0x61, 0x0C, 0x11}, r({0x78, 0x04, 0x42, 0x00, 0x58, 0x00, 0x78, 0x56, 0x34, 0x12})},
        {"LTC and bits, 0x21", {0x61, 0x0C, 0x21}, r({0x78, 0x04, 0x42, 0x00, 0x58, 0x00, 0x78, 0x56, 0x34, 0x12})},
        {"VITC and bits", {0x61, 0x0C, 0x12}, r({0x78, 0x06, 0x42, 0x00, 0x58, 0x00, 0xF0, 0xDE, 0xBC, 0x9A})},
        {"VITC and bits, 0x22", {0x61, 0x0C, 0x22}, r({0x78, 0x06, 0x42, 0x00, 0x58, 0x00, 0xF0, 0xDE, 0xBC, 0x9A})},
        {"everything", {0x61, 0x0C, 0x33}, r({0x78, 0x04, 0x42, 0x00, 0x58, 0x00, 0x78, 0x56, 0x34, 0x12})},
        {"in, unset", {0x60, 0x10}, r({0x74, 0x10, 0, 0, 0, 0})},
        {"out, unset", {0x60, 0x11}, r({0x74, 0x11, 0, 0, 0, 0})},
        {"in preset", {0x44, 0x14, 0x40, 0x10, 0x58, 0x00}, kAck},
        {"in sense", {0x60, 0x10}, r({0x74, 0x10, 0x40, 0x10, 0x58, 0x00})},
        {"out preset", {0x44, 0x15, 0x40, 0x20, 0x58, 0x00}, kAck},
        {"out sense", {0x60, 0x11}, r({0x74, 0x11, 0x40, 0x20, 0x58, 0x00})},
        {"both points in status byte 3", {0x61, 0x20, 0x31}, r({0x71, 0x20, 0x03})},
        {"audio in", {0x44, 0x16, 0x40, 0x10, 0x58, 0x00}, kAck},
        {"audio out", {0x44, 0x17, 0x40, 0x20, 0x58, 0x00}, kAck},
        {"out clear (40 15)", {0x40, 0x15}, kAck},
        {"out cleared", {0x60, 0x11}, r({0x74, 0x11, 0, 0, 0, 0})},
        {"in clear", {0x40, 0x20}, kAck},
        {"out clear", {0x40, 0x21}, kAck},
        {"points clear in status", {0x61, 0x20, 0x31}, r({0x71, 0x20, 0x00})},
        {"in := head", {0x40, 0x10}, kAck},
        {"in at the head", {0x60, 0x10}, r({0x74, 0x10, 0x42, 0x00, 0x58, 0x00})},
        {"out := head", {0x40, 0x11}, kAck},
        {"out at the head", {0x60, 0x11}, r({0x74, 0x11, 0x42, 0x00, 0x58, 0x00})},
        {"same point: auto edit refused", {0x20, 0x42}, nak1},
        {"preset, one byte", {0x41, 0x30, 0x20}, kAck},
        {"preset sense", {0x61, 0x30, 0x02}, r({0x72, 0x30, 0x20, 0x00})},
        {"preset, two bytes", {0x42, 0x30, 0x50, 0x03}, kAck},
        {"preset sense, two", {0x61, 0x30, 0x02}, r({0x72, 0x30, 0x50, 0x03})},
        {"status byte 5", {0x61, 0x20, 0x51}, r({0x71, 0x20, 0x50})},
        {"three bytes: not on this deck", {0x43, 0x30, 0x50, 0x03, 0x00}, nak1},
        {"preroll preset", {0x44, 0x31, 0x00, 0x07, 0x00, 0x00}, kAck},
        {"preroll sense", {0x60, 0x31}, r({0x74, 0x31, 0x00, 0x07, 0x00, 0x00})},
        {"generator preset", {0x44, 0x04, 0x40, 0x00, 0x00, 0x01}, kAck},
        {"timer mode on", {0x41, 0x36, 0x01}, kAck},
        {"in, counted on the timer", {0x60, 0x10}, r({0x74, 0x10, 0, 0, 0, 0})},
        {"timer mode off", {0x41, 0x36, 0x00}, kAck},
        {"auto mode on", {0x40, 0x41}, kAck},
        {"auto mode in status", {0x61, 0x20, 0x31}, r({0x71, 0x20, 0x83})},
        {"auto mode off", {0x40, 0x40}, kAck},
        {"kept 41 32", {0x41, 0x32, 0x01}, kAck},
        {"kept 41 33", {0x41, 0x33, 0x01}, kAck},
        {"kept 41 34", {0x41, 0x34, 0x01}, kAck},
        {"kept 41 35", {0x41, 0x35, 0x01}, kAck},
        {"kept 41 37", {0x41, 0x37, 0x00}, kAck},
        {"kept 40 48", {0x40, 0x48}, kAck},
        {"kept 40 49", {0x40, 0x49}, kAck},
        {"kept 41 50", {0x41, 0x50, 0x00}, kAck},
        {"kept 40 99", {0x40, 0x99}, kAck},
        {"41 3E", {0x41, 0x3E, 0x07}, kAck},
        {"60 3E answers its byte", {0x60, 0x3E}, r({0x72, 0x3E, 0x00, 0x07})},
        {"62 23", {0x62, 0x23, 0x00, 0x02}, r({0x74, 0x23, 0, 0, 0, 0})},
        {"generator sense: internal preset", {0x60, 0x0A}, r({0x71, 0x0A, 0x00})},
        {"local disable", {0x00, 0x0C}, kAck},
        {"local enable", {0x00, 0x1D}, kAck},
        {"input check", {0x40, 0x37}, kAck},
        {"speed sense, stopped", {0x60, 0x2E}, r({0x72, 0x2E, 0x00, 0x00})},
        {"full EE on", {0x20, 0x61}, kAck},
        {"full EE in status", {0x61, 0x20, 0x41}, r({0x71, 0x20, 0x40})},
        {"select EE on", {0x20, 0x63}, kAck},
        {"select EE in status", {0x61, 0x20, 0x41}, r({0x71, 0x20, 0x80})},
        {"EE off", {0x20, 0x60}, kAck},
        {"EE off in status", {0x61, 0x20, 0x41}, r({0x71, 0x20, 0x00})},
        {"EDIT ON, not playing", {0x20, 0x65}, kAck},
        {"EDIT OFF, not playing", {0x20, 0x64}, kAck},
        {"cue to the middle, room for the speeds", {0x24, 0x31, 0x40, 0x30, 0x58, 0x00}, kAck, parked},
        {"parked", {0x61, 0x20, 0x21}, r({0x71, 0x20, 0x03})},
        {"jog at 0 holds still", {0x21, 0x11, 0x00}, kAck},
        {"still", {0x61, 0x20, 0x21}, r({0x71, 0x20, 0x02})},
        {"var at 1x", {0x21, 0x12, 0x40}, kAck},
        {"var speed", {0x60, 0x2E}, r({0x72, 0x2E, 0x40, 0x00})},
        {"var status", {0x61, 0x20, 0x21}, r({0x71, 0x20, 0x88})},
        {"var back, two bytes", {0x22, 0x22, 0x40, 0x80}, kAck},
        {"the speed given", {0x60, 0x2E}, r({0x72, 0x2E, 0x40, 0x80})},
        {"var back status", {0x61, 0x20, 0x21}, r({0x71, 0x20, 0x8C})},
        {"var forward, two bytes", {0x22, 0x12, 0x30, 0x10}, kAck},
        {"jog forward", {0x21, 0x11, 0x20}, kAck},
        {"jog status", {0x61, 0x20, 0x21}, r({0x71, 0x20, 0x90})},
        {"jog back", {0x21, 0x21, 0x20}, kAck},
        {"jog forward, two bytes", {0x22, 0x11, 0x20, 0x01}, kAck},
        {"jog back, two bytes", {0x22, 0x21, 0x20, 0x01}, kAck},
        {"jog back status", {0x61, 0x20, 0x21}, r({0x71, 0x20, 0x94})},
        {"shuttle", {0x22, 0x13, 0x50, 0x10}, kAck},
        {"shuttle speed", {0x60, 0x2E}, r({0x72, 0x2E, 0x50, 0x10})},
        {"shuttle status", {0x61, 0x20, 0x21}, r({0x71, 0x20, 0xA0})},
        {"shuttle, one byte", {0x21, 0x13, 0x20}, kAck},
        {"shuttle back", {0x21, 0x23, 0x20}, kAck},
        {"shuttle back, two bytes", {0x22, 0x23, 0x20, 0x00}, kAck},
        {"cue to a skipped label", {0x24, 0x31, 0x40, 0x00, 0x59, 0x00}, nak1},
        {"cue to frame 30", {0x24, 0x31, 0x70, 0x00, 0x58, 0x00}, nak1},
        {"cue to a digit above 9", {0x24, 0x31, 0x4A, 0x00, 0x58, 0x00}, nak1},
        {"cue", {0x24, 0x31, 0x42, 0x00, 0x58, 0x00}, kAck},
        {"preview without points", {0x20, 0x40}, nak1},
        {"auto edit without points", {0x20, 0x42}, nak1},
        {"clip 2C 31", {0x2C, 0x31, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, nak1},
        {"clip 48 14", {0x48, 0x14, 0, 0, 0, 0, 0, 0, 0, 0}, nak1},
        {"clip 4C 14", {0x4C, 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, nak1},
        {"clip A0 1C", {0xA0, 0x1C}, nak1},
        {"clip A1 23", {0xA1, 0x23, 0x00}, nak1},
        {"clip A4 05", {0xA4, 0x05, 0, 0, 0, 0}, nak1},
        {"clip A8 02", {0xA8, 0x02, 0, 0, 0, 0, 0, 0, 0, 0}, nak1},
        {"clip AC 04", {0xAC, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, nak1},
        {"unknown", {0x20, 0x99}, nak1},
        {"a known command with the wrong count", {0x21, 0x01, 0x00}, nak1},
        {"STOP", {0x20, 0x00}, kAck},
        {"stopped", {0x61, 0x20, 0x11}, r({0x71, 0x20, 0x20})},
        {"PLAY", {0x20, 0x01}, kAck},
        {"playing", {0x61, 0x20, 0x11}, r({0x71, 0x20, 0x01})},
        {"speed at play", {0x60, 0x2E}, r({0x72, 0x2E, 0x40, 0x00})},
        {"RECORD", {0x20, 0x02}, kAck},
        {"recording", {0x61, 0x20, 0x11}, r({0x71, 0x20, 0x03})},
        {"writing tape", {0x61, 0x20, 0x71}, r({0x71, 0x20, 0x01})},
        {"STOP again", {0x20, 0x00}, kAck},
        {"FF", {0x20, 0x10}, kAck},
        {"winding forward", {0x61, 0x20, 0x11}, r({0x71, 0x20, 0x04}), woundOn},
        {"REW", {0x20, 0x20}, kAck},
        {"winding back", {0x61, 0x20, 0x11}, r({0x71, 0x20, 0x08})},
        {"EJECT", {0x20, 0x0F}, kAck},
        {"ejecting", {0x61, 0x20, 0x11}, r({0x71, 0x20, 0x10})},
        {"no time while ejecting", {0x61, 0x0C, 0x01}, r({0x70, 0x0D})},
        {"no transport while ejecting", {0x20, 0x01}, nak1},
        {"identity still answers", {0x00, 0x11}, r({0x12, 0x11, 0x20, 0x25})},
    };
    for (const Step& s : steps) {
        // Stops at the first wrong reply, since every later row builds on the state this one
        // should have left.
        ASSERT_EQ(Ask(s.request), s.reply) << s.what;
        if (s.until) {
            // The tape moves in real time, so the condition is polled for up to 10 seconds. A deck
            // that never gets there fails with its state and head position, which tells a stuck
            // transport from a slow one.
            ASSERT_TRUE(WaitUntil([&] { return s.until(deck); }, 10000))
                << s.what << ": the deck " << VtrStateName(deck.State()) << " at frame " << deck.HeadFrame();
        }
    }
}

// Each fault leaves the deck ready for the next packet, which is why the faults are sent one after
// another on the same line and a good command follows at the end.
TEST_F(VtrCommands, LineFaultsAnsweredWithNaks) {
    // A wrong checksum.
    line.Write(VtrBytes{0x20, 0x01, 0x22}.data(), 3);
    // The sum of 0x20 and 0x01 is 0x21, and the packet ended in 0x22.
    EXPECT_EQ(Read(), Nak(0x04));
    EXPECT_EQ(deck.State(), VtrState::kStopped) << "a damaged packet is not carried out";

    // A packet cut by a 15 ms gap (the deck gives up after 10 ms): the
    // sender late on purpose.
    line.Write(VtrBytes{0x61, 0x0C}.data(), 2);
    // Must stay above the deck's 10 ms limit: 0x61 0x0C still lacks a data byte and its checksum,
    // so only the time-out can end the packet.
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    EXPECT_EQ(Read(), Nak(0x80));

    // The option to drop it without a word.
    VtrOptions options = deck.Options();
    options.timeoutSilent = true;
    deck.SetOptions(options);
    line.Write(VtrBytes{0x61, 0x0C}.data(), 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    // A short wait is enough, as the time-out has already passed during the sleep. A deck that
    // still sent a NAK would leave its four bytes to be read here.
    EXPECT_TRUE(Read(30).empty());

    // The line works on after both.
    EXPECT_EQ(Ask({0x00, 0x11}), WithChecksum({0x12, 0x11, 0x20, 0x25}));
    const std::vector<VtrLogEntry> log = deck.CommandLog();
    size_t timeouts = 0;
    for (const VtrLogEntry& e : log) timeouts += e.fault == "time-out";
    // The silent time-out is logged like the answered one, while the checksum fault carries
    // another text and does not count.
    EXPECT_EQ(timeouts, 2u);
}

// Both packets go out in one write, so the second is on the line before the first has been
// answered.
TEST_F(VtrCommands, RepliesInArrivalOrderOnePerCommand) {
    // Two commands back to back: the second waits for the first's reply.
    VtrBytes both = WithChecksum({0x00, 0x11});
    const VtrBytes second = WithChecksum({0x60, 0x3E});
    both.insert(both.end(), second.begin(), second.end());
    line.Write(both.data(), both.size());
    EXPECT_EQ(Read(), WithChecksum({0x12, 0x11, 0x20, 0x25}));
    // The data bytes are 0 because this deck has had no 41 3E; in the command table the same sense
    // answers the 0x07 stored there.
    EXPECT_EQ(Read(), WithChecksum({0x72, 0x3E, 0x00, 0x00}));
    // Nothing may follow: two commands, two replies.
    EXPECT_TRUE(Read(20).empty());
}

// The log gives each reply the time it was due and the time its first byte
// went out: a reply held behind the one before shows late.
TEST_F(VtrCommands, TheLogSaysWhenEachReplyWentOut) {
    VtrBytes both = WithChecksum({0x00, 0x11});
    const VtrBytes second = WithChecksum({0x60, 0x3E});
    both.insert(both.end(), second.begin(), second.end());
    line.Write(both.data(), both.size());
    // Both replies have two data bytes, so each is 2 + 2 + 1 = 5 bytes long. Reading them to the
    // end also makes sure that both have gone out before the log is looked at.
    ASSERT_EQ(Read().size(), 5u);
    ASSERT_EQ(Read().size(), 5u);
    std::vector<VtrLogEntry> replies;
    for (const VtrLogEntry& e : deck.CommandLog()) {
        // The log holds commands and replies together; entries not received by the deck are the
        // ones it sent.
        if (!e.received) replies.push_back(e);
    }
    ASSERT_EQ(replies.size(), 2u);
    for (const VtrLogEntry& e : replies) {
        EXPECT_GE(e.sent, e.first + kSimSerialByteNanoseconds) << "one byte time on the paced line at the least";
    }
    // The second was due while the first's five bytes were still on the line.
    EXPECT_LT(replies[1].first, replies[0].first + 5 * kSimSerialByteNanoseconds);
    // Five byte times for the first reply and one for the second's own first byte, counted from
    // when the first was due.
    EXPECT_GE(replies[1].sent, replies[0].first + 6 * kSimSerialByteNanoseconds);
}

// Refusals and the device type stay set on the deck between rows, so a row without a `set` runs
// under what the rows above it chose.
TEST_F(VtrCommands, RefusalsAndVariantsOnDemand) {
    struct Case {
        const char* what;
        // Null leaves the deck as the row before left it.
        std::function<void(VtrDeck&)> set;
        VtrBytes request;
        // Empty where the exact bytes depend on where the tape is by then.
        VtrBytes reply;
    };
    const VtrBytes nak1 = Nak(0x01);
    // Starts from a fresh VtrRefusals each time, so a new refusal replaces the last one and does
    // not add to it: once speed sense is refused, var no longer is.
    auto refusing = [](std::function<void(VtrRefusals&)> change) {
        return [change](VtrDeck& d) {
            VtrRefusals r;
            change(r);
            d.Refuse(r);
        };
    };
    // Type 0x20A0 takes the three-byte preset that the default type answers with a NAK, yet its
    // sense still returns two bytes. The shuttle row sets the tape moving, which is why the later
    // time sense has no fixed reply to compare with.
    const Case cases[] = {
        {"three-byte preset on 0x20A0", [](VtrDeck& d) { d.SetDeviceType(0x20A0); }, {0x43, 0x30, 0x50, 0x03, 0x01},
         kAck},
        {"its preset sense", nullptr, {0x61, 0x30, 0x02}, WithChecksum({0x72, 0x30, 0x50, 0x03})},
        {"var refused", refusing([](VtrRefusals& r) { r.var = true; }), {0x21, 0x12, 0x40}, nak1},
        {"shuttle still taken", nullptr, {0x21, 0x13, 0x40}, kAck},
        {"speed sense refused", refusing([](VtrRefusals& r) { r.speedSense = true; }), {0x60, 0x2E}, nak1},
        {"cue refused", refusing([](VtrRefusals& r) { r.cue = true; }), {0x24, 0x31, 0x42, 0x00, 0x58, 0x00}, nak1},
        {"time with user bits refused", refusing([](VtrRefusals& r) { r.userBitsWithTime = true; }),
         {0x61, 0x0C, 0x21}, WithChecksum({0x70, 0x0D})},
        {"time alone still answered", nullptr, {0x61, 0x0C, 0x01}, {}},
        {"a preset length refused", refusing([](VtrRefusals& r) { r.presetLengths = {2}; }), {0x42, 0x30, 0x20, 0x00},
         nak1},
        {"another length taken", nullptr, {0x41, 0x30, 0x20}, kAck},
    };
    for (const Case& c : cases) {
        if (c.set) c.set(deck);
        const VtrBytes reply = Ask(c.request);
        if (c.reply.empty()) {
            // Header, four label bytes and checksum: 2 + 4 + 1. A refusal, 70 0D with its
            // checksum, would be three.
            EXPECT_EQ(reply.size(), 7u) << c.what;
        } else {
            EXPECT_EQ(reply, c.reply) << c.what;
        }
    }
    // Above twice normal the "either" time sense reads LTC.
    deck.Refuse(VtrRefusals());
    // Winding forward takes the tape past twice normal; on a still tape the same sense answers
    // 0x06, VITC.
    ASSERT_EQ(Ask({0x20, 0x10}), kAck);
    const VtrBytes either = Ask({0x61, 0x0C, 0x03});
    ASSERT_EQ(either.size(), 7u);
    EXPECT_EQ(either[1], 0x04);
}

}  // namespace
