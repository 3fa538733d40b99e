// The simulated deck's faults on the manual clock: silence, injected NAKs,
// damaged and scripted replies, reply times, and the deck states that
// refuse transport while the senses still answer.
#include "tests/driver/support/vtrcard.h"

namespace {

// The shared fixture supplies the deck and the card it is wired to; the tests switch a fault on
// through the deck object and then look at what comes back over the card.
class VtrFaults : public VtrCardTest {};

TEST_F(VtrFaults, LineFaults) {
    const VtrBytes identity = WithChecksum({0x12, 0x11, 0x20, 0x25});

    deck.SetSilent(true);
    EXPECT_TRUE(Ask({0x00, 0x11}, 60 * kVtrMs).empty()) << "silence";
    deck.SetSilent(false);
    EXPECT_EQ(Ask({0x00, 0x11}), identity);

    // The match limits the fault to one command and the 2 is how many times it strikes, so the
    // third 0x20 0x01 below is carried out and starts the tape.
    deck.NakNext(VtrMatch{0x20, 0x01}, 0x80, 2);
    EXPECT_EQ(Ask({0x00, 0x11}), identity) << "the filter passes other commands";
    EXPECT_EQ(Ask({0x20, 0x01}), VtrNak(0x80));
    EXPECT_EQ(Ask({0x20, 0x01}), VtrNak(0x80));
    EXPECT_EQ(deck.State(), VtrState::kStopped) << "a NAKed command is not carried out";
    EXPECT_EQ(Ask({0x20, 0x01}), kVtrAck);
    EXPECT_EQ(deck.State(), VtrState::kPlay);

    deck.CorruptNextChecksum();
    VtrBytes corrupt = identity;
    // The true checksum is the low byte of the sum, 0x12 + 0x11 + 0x20 + 0x25 = 0x68, and the
    // damaged reply must carry 0x69 with its other bytes intact.
    corrupt.back() = uint8_t(corrupt.back() + 1);
    EXPECT_EQ(Ask({0x00, 0x11}), corrupt);
    EXPECT_EQ(Ask({0x00, 0x11}), identity);

    // The argument is how many bytes survive, so the reply ends before its data and checksum.
    deck.CutNextReply(2);
    EXPECT_EQ(Ask({0x00, 0x11}), (VtrBytes{0x12, 0x11}));
    EXPECT_EQ(Ask({0x00, 0x11}), identity);

    // Both replies wait at once and are asked for in the opposite order, which shows that they are
    // picked by command and not by queue position. The first gains its checksum 0x11 and so equals
    // an ACK; the second keeps its final 0x00, although its bytes add up to 0xB3.
    deck.ReplyNext(VtrMatch{0xA0, 0x1C}, {0x10, 0x01});
    deck.ReplyNext(VtrMatch{0x60, 0x3E}, {0x72, 0x3E, 0x01, 0x02, 0x00}, false);
    EXPECT_EQ(Ask({0x60, 0x3E}), (VtrBytes{0x72, 0x3E, 0x01, 0x02, 0x00})) << "scripted, checksum as given";
    EXPECT_EQ(Ask({0xA0, 0x1C}), kVtrAck) << "scripted, checksum added";
    EXPECT_EQ(Ask({0xA0, 0x1C}), VtrNak(0x01)) << "once";

    // Every fault shows in the command log.
    std::vector<std::string> faults;
    for (const VtrLogEntry& e : deck.CommandLog()) {
        if (!e.fault.empty()) faults.push_back(e.fault);
    }
    // Exchanges without a fault leave the field empty, so the list holds just the seven faulted
    // ones, in the order they were provoked.
    EXPECT_EQ(faults, (std::vector<std::string>{"silent", "nak", "nak", "corrupt", "cut", "scripted", "scripted"}));
}

TEST_F(VtrFaults, ReplyTimeOnTheStepClock) {
    for (int64_t latency : {0, 5, 9, 12}) {
        SCOPED_TRACE(latency);
        deck.SetReplyLatency(latency * kVtrMs);
        ReadAll();
        Write(WithChecksum({0x00, 0x11}));
        if (latency > 0) {
            // Stops one nanosecond short of the due time: for 5 ms that is 4,999,999 ns, when
            // nothing may have arrived, and the single nanosecond below brings the whole reply.
            Step(latency * kVtrMs - 1);
            EXPECT_TRUE(ReadAll().empty());
        }
        Step(1);
        EXPECT_EQ(ReadAll(), WithChecksum({0x12, 0x11, 0x20, 0x25}));
        const std::vector<VtrLogEntry> log = deck.CommandLog();
        ASSERT_GE(log.size(), 2u);
        // Reply time runs from the end of the command to the start of the reply, which are the
        // last two entries in the log.
        EXPECT_EQ(log[log.size() - 1].first - log[log.size() - 2].last, latency * kVtrMs);
    }
}

TEST_F(VtrFaults, DeckStatesThatRefuseTransport) {
    // Each case puts the deck into a refusing state, names the status byte expected there, and
    // takes the deck out again so that the next case starts clean.
    struct Case {
        const char* what;
        std::function<void(VtrDeck&)> set;
        std::function<void(VtrDeck&)> clear;
        uint8_t status0;
    };
    const Case cases[] = {
        {"local", [](VtrDeck& d) { d.SetLocal(true); }, [](VtrDeck& d) { d.SetLocal(false); }, 0x01},
        {"hard error", [](VtrDeck& d) { d.SetHardError(true); }, [](VtrDeck& d) { d.SetHardError(false); }, 0x04},
        {"no tape",
         [this](VtrDeck& d) {
             d.Eject();
             // Ejecting is given 1100 ms of clock time before the checks; the lambda captures the
             // fixture because the clock is stepped there.
             Step(1100 * kVtrMs);
         },
         [](VtrDeck& d) { d.InsertTape(VtrTapeConfig()); }, 0x20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.set(deck);
        EXPECT_EQ(Ask({0x20, 0x01}), VtrNak(0x01));
        EXPECT_EQ(Ask({0x20, 0x10}), VtrNak(0x01));
        // The label is given hours first, so this is 00:58:10:00.
        EXPECT_EQ(Ask(VtrWithLabel(0x24, 0x31, VtrLabel{0, 58, 10, 0})), VtrNak(0x01));
        EXPECT_EQ(Ask(VtrWithLabel(0x44, 0x14, VtrLabel{0, 58, 10, 0})), VtrNak(0x01));
        EXPECT_EQ(Ask({0x20, 0x14}), VtrNak(0x01)) << "frame step";
        EXPECT_EQ(Ask({0x20, 0x30}), VtrNak(0x01)) << "preroll";
        EXPECT_EQ(Ask({0x00, 0x11}), WithChecksum({0x12, 0x11, 0x20, 0x25})) << "senses answer";
        EXPECT_EQ(Ask({0x00, 0x0C}), kVtrAck) << "local disable answers whatever the deck's switch says";
        EXPECT_EQ(Ask({0x61, 0x20, 0x01}), WithChecksum({0x71, 0x20, c.status0}));
        c.clear(deck);
        EXPECT_EQ(Ask({0x20, 0x01}), kVtrAck);
        // Ends the play started just above, so neither the next case nor the stopped check at the
        // end of the test begins with a running tape.
        EXPECT_EQ(Ask({0x20, 0x00}), kVtrAck);
    }
    // A deck that acknowledges in local and does nothing.
    VtrOptions options = deck.Options();
    options.localAcknowledged = true;
    deck.SetOptions(options);
    deck.SetLocal(true);
    EXPECT_EQ(Ask({0x20, 0x01}), kVtrAck);
    // The ACK alone would look the same as a real start, so the state has to be checked as well.
    EXPECT_EQ(deck.State(), VtrState::kStopped);
}

TEST_F(VtrFaults, StatusBitsLaidOverAnyState) {
    deck.SetTapeTrouble(true);
    deck.SetRecInhibit(true);
    EXPECT_EQ(Ask({0x61, 0x20, 0x01}), WithChecksum({0x71, 0x20, 0x08}));
    // The two requests differ in the high digit of their last byte, which selects another status
    // byte: tape trouble shows as 0x08 in one and record inhibit as 0x01 in the other.
    EXPECT_EQ(Ask({0x61, 0x20, 0x81}), WithChecksum({0x71, 0x20, 0x01}));
    // Under REC INHIBIT a recording plays and writes nothing.
    ASSERT_EQ(Ask({0x20, 0x02}), kVtrAck);
    Frames(20);
    EXPECT_TRUE(deck.RecordLog().empty());
    EXPECT_EQ(deck.State(), VtrState::kPlay);
    // The comparison is exact, so any further bit in this status byte would fail the test.
    EXPECT_EQ(Ask({0x61, 0x20, 0x11}), WithChecksum({0x71, 0x20, 0x01}));
}

TEST_F(VtrFaults, LinkDownDropsAPartialPacket) {
    ASSERT_EQ(Ask({0x20, 0x01}), kVtrAck);
    // 0x61 announces one data byte, so this packet still lacks that byte and its checksum. If the
    // deck kept the fragment, the next request's 0x00 and 0x11 would be taken for them.
    Write({0x61, 0x0C});
    ASSERT_TRUE(raw.WriteReg(72, 0));
    ASSERT_TRUE(raw.WriteReg(72, raw.Reg(72) | 0xC9));
    EXPECT_EQ(Ask({0x00, 0x11}), WithChecksum({0x12, 0x11, 0x20, 0x25})) << "a fresh packet, not the old one's rest";
    EXPECT_EQ(deck.State(), VtrState::kPlay) << "the tape keeps its state";
}

}  // namespace
