// What the Ringfeed, map and DMA requests refuse, and the request trace.
#include "tests/driver/support/rawcard.h"
#include "tests/driver/support/signal.h"

#include <cstring>
#include <functional>
#include <iterator>

namespace {

// Drives a simulated card through hand-made and helper-built request blocks and checks the error
// codes, ring levels, mapped memory and trace that come back. Ring tests share an order of calls:
// add a card, set a channel's format, initialise a ring over a range of frames, start it, then
// advance the clock so that frames arrive. Refusal tests go further and check that a refused
// request left the ring, buffer or map as it was. A strict card rejects records and settings that
// a tolerant one accepts, so both kinds are used.
constexpr uint32_t kPlayout = 0;
// Ring channels are numbered apart from frame-buffer channels: ring 2 captures through
// frame-buffer channel 1, and ring 1 plays out through frame-buffer channel 2.
constexpr uint32_t kCapture = 2;
// 4147200 bytes, which fits in one 8 MiB frame slot.
constexpr uint32_t kBytes = 3840 * 1080;  // 1080 lines of 2vuy

class RingRequests : public SimTest {
protected:
    // Call this first in a test. It must return void because ASSERT macros leave the function they
    // stand in, and that means a failure here ends only this helper, not the test that called it.
    // The 0x5A fill is the mark by which a test sees that no data reached the buffer.
    void AddCard(bool strict = true) {
        SimCardConfig config;
        config.strict = strict;
        card = sim().AddCard(config);
        ASSERT_NE(card, 0);
        ASSERT_TRUE(raw.Open(256, 0));
        video.assign(kBytes, 0x5A);
    }
    // Only an 80-byte answer is parsed; any other size gives a default status, so a failed request
    // shows up as wrong values and not as a read past the end.
    TestRingStatus Status(uint32_t channel) {
        std::vector<uint8_t> s;
        EXPECT_EQ(raw.RingStatus(channel, &s), kDriverSuccess);
        return s.size() == 80 ? ParseRingStatus(s) : TestRingStatus{};
    }
    // The result points into the fixture's video buffer and claims kBytes, so AddCard must have
    // sized that buffer before the transfer is sent.
    TestTransfer Transfer(uint32_t channel) {
        TestTransfer t;
        t.channel = channel;
        t.video = video.data();
        t.videoBytes = kBytes;
        return t;
    }

    SimCardId card = 0;
    RawCard raw;
    std::vector<uint8_t> video;
};

TEST_F(RingRequests, TransferRefusalsMoveNothing) {
    AddCard();
    ASSERT_TRUE(sim().SetInput(card, 1, Input(2)));
    SetUpChannel(raw, 2, 1, 1, true);  // channel 1 captures 2vuy
    ASSERT_EQ(raw.InitRing(kCapture, 0, 6, true, true), kDriverSuccess);
    ASSERT_EQ(raw.RingCommand(1, kCapture), kDriverSuccess);
    // Leaves three frames waiting in the ring, the level that the refusals below must not change.
    ASSERT_TRUE(sim().Advance(6));
    ASSERT_EQ(Status(kCapture).level, 3u);

    std::vector<int32_t> audio(1602 * 8);
    struct Case {
        const char* what;
        // Takes the vector by pointer, not just its bytes, because the last case also shortens the
        // block.
        std::function<void(std::vector<uint8_t>*)> spoil;  // changes the request block
        uint32_t error;
    };
    // Offsets in the cases count from here: r + 136 is byte 164 of the block. Cutting the block to
    // 100 bytes therefore leaves only 72 bytes of the record.
    const size_t r = 28;  // the transfer record
    const Case cases[] = {
        {"channel 4", [&](std::vector<uint8_t>* b) { Put32(b, r + 0, 4); }, kDriverInvalidParameter},
        {"more to move than the buffer holds", [&](std::vector<uint8_t>* b) { Put32(b, r + 136, kBytes + 4); },
         kDriverInvalidParameter},
        {"buffer below its minimum size", [&](std::vector<uint8_t>* b) { Put32(b, r + 12, kBytes + 4); },
         kDriverInvalidParameter},
        {"more than a slot",
         [&](std::vector<uint8_t>* b) {
             // 9 MiB is 9437184 bytes, above the slot's 8388608. Buffer size and bytes to move are
             // raised together, so the request is not refused merely for moving more than its
             // buffer holds.
             Put32(b, r + 8, 9u << 20);
             Put32(b, r + 136, 9u << 20);
         },
         kDriverInvalidParameter},
        {"no video buffer",
         [&](std::vector<uint8_t>* b) {
             // The address is held twice, as a low word at 4 and in full at 80. Both are cleared
             // so that they still agree; the next case tests the disagreement.
             Put32(b, r + 4, 0);
             Put64(b, r + 80, 0);
         },
         kDriverInvalidParameter},
        {"the low word disagrees with the address", [&](std::vector<uint8_t>* b) { Put32(b, r + 4, Get32(*b, r + 4) ^ 16); },
         kDriverInvalidParameter},
        {"audio not in whole samples", [&](std::vector<uint8_t>* b) { Put32(b, r + 20, 6); }, kDriverInvalidParameter},
        {"audio without a buffer",
         [&](std::vector<uint8_t>* b) {
             // Clears both copies of the audio address but leaves the byte count at 20 set, so the
             // record asks for audio with nowhere to put it.
             Put32(b, r + 16, 0);
             Put64(b, r + 88, 0);
         },
         kDriverInvalidParameter},
        {"bottom-up without row bytes", [&](std::vector<uint8_t>* b) { Put32(b, r + 68, 1); }, kDriverInvalidParameter},
        {"another frame-buffer format", [&](std::vector<uint8_t>* b) { Put32(b, r + 64, 2); }, kDriverInvalidParameter},
        {"word 24 not 0", [&](std::vector<uint8_t>* b) { Put32(b, r + 24, 1); }, kDriverInvalidParameter},
        {"word 32 not 1", [&](std::vector<uint8_t>* b) { Put32(b, r + 32, 0); }, kDriverInvalidParameter},
        {"word 48 not -1", [&](std::vector<uint8_t>* b) { Put32(b, r + 48, 0); }, kDriverInvalidParameter},
        {"byte 60 not 1", [&](std::vector<uint8_t>* b) { (*b)[r + 60] = 0; }, kDriverInvalidParameter},
        {"word 72 not 0", [&](std::vector<uint8_t>* b) { Put32(b, r + 72, 1); }, kDriverInvalidParameter},
        {"word 128 not 1", [&](std::vector<uint8_t>* b) { Put32(b, r + 128, 0); }, kDriverInvalidParameter},
        {"word 140 not 0", [&](std::vector<uint8_t>* b) { Put32(b, r + 140, 1); }, kDriverInvalidParameter},
        {"a block too short for the record", [&](std::vector<uint8_t>* b) { b->resize(100); }, kDriverBufferTooSmall},
    };
    // The block is built afresh for each case, so one case's damage cannot cause the next case's
    // error.
    for (const Case& c : cases) {
        TestTransfer t = Transfer(kCapture);
        t.audio = audio.data();
        t.audioBytes = uint32_t(audio.size() * 4);
        std::vector<uint8_t> block = TransferBlock(256, t);
        c.spoil(&block);
        // The word at byte 8 takes the frame number of a successful transfer, as the next test
        // shows. This ring has frames 0 to 6, so 0xEE cannot be mistaken for one.
        std::vector<uint8_t> status(160, 0xEE);
        EXPECT_EQ(raw.SendTransfer(&block, &status), c.error) << c.what;
        EXPECT_EQ(status[8], 0xEE) << c.what << ": the status is not written";
        // A refused capture must not use up a waiting frame.
        EXPECT_EQ(Status(kCapture).level, 3u) << c.what;
    }
    // This has to come before the transfers below, which succeed and fill the same buffer.
    EXPECT_EQ(video[0], 0x5A) << "nothing moved";

    // The squeezed 2vuy formats are 2vuy to the card SDK.
    for (uint32_t fb : {9u, 11u}) {
        TestTransfer t = Transfer(kCapture);
        t.frameBuffer = fb;
        std::vector<uint8_t> status;
        EXPECT_EQ(raw.Transfer(t, &status), kDriverSuccess) << fb;
    }

    // The status needs a buffer of its own.
    std::vector<uint8_t> same = TransferBlock(256, Transfer(kCapture));
    uint32_t returned = 0;
    // The ioctl is called directly because SendTransfer takes the block and the status as two
    // vectors, while this request must pass one buffer as both input and output.
    EXPECT_FALSE(DriverPort::Ioctl(raw.Handle(), TestControlCode(256, 9), same.data(), uint32_t(same.size()),
                                   same.data(), uint32_t(same.size()), &returned));
    EXPECT_EQ(DriverPort::LastError(), kDriverInvalidParameter);
}

TEST_F(RingRequests, TransferStatesAndLevels) {
    AddCard();
    ASSERT_TRUE(sim().SetInput(card, 1, Input(2)));
    SetUpChannel(raw, 2, 1, 1, true);
    SetUpChannel(raw, 2, 2, 1, false);  // channel 2 plays out
    std::vector<uint8_t> status;
    // The order matters: the same transfer fails with a different error before and after InitRing,
    // so the first try has to precede it.
    EXPECT_EQ(raw.Transfer(Transfer(kCapture), &status), kDriverNotReady) << "never initialised";
    ASSERT_EQ(raw.InitRing(kCapture, 0, 6, false, false), kDriverSuccess);
    EXPECT_EQ(raw.Transfer(Transfer(kCapture), &status), kDriverNoData) << "initialised, no frame yet";
    // Playout channel 1 (frame-buffer channel 2): at most N - 1 queued.
    ASSERT_EQ(raw.InitRing(1, 10, 12, false, false), kDriverSuccess);
    // Frames 10 to 12 make N = 3, so two transfers fit and the third is refused with the level at
    // 2. The ring accepts frames before it is started, and the first goes into frame 10.
    EXPECT_EQ(raw.Transfer(Transfer(1), &status), kDriverSuccess);
    EXPECT_EQ(Get32(status, 8), 10u);
    EXPECT_EQ(raw.Transfer(Transfer(1), &status), kDriverSuccess);
    EXPECT_EQ(raw.Transfer(Transfer(1), &status), kDriverNotReady) << "level N - 1";
    EXPECT_EQ(Status(1).level, 2u);
    ASSERT_EQ(raw.RingCommand(1, 1), kDriverSuccess);
    // Command 1 starts a ring and 2 stops it. The clock is not advanced before the next transfer,
    // so the stop has had no time to finish.
    ASSERT_EQ(raw.RingCommand(2, 1), kDriverSuccess);
    EXPECT_EQ(raw.Transfer(Transfer(1), &status), kDriverNotReady) << "stopping";
}

TEST_F(RingRequests, InitAndStartRefusals) {
    AddCard();
    struct Case {
        const char* what;
        uint32_t channel, first, last;
        uint32_t error;
    };
    // Heron: 32 units, 2vuy 1080i in 8 MiB slots: frames 0 to 31.
    ASSERT_EQ(raw.InitRing(kCapture, 0, 6, false, false), kDriverNotReady) << "no format yet";
    SetUpChannel(raw, 2, 1, 1, true);
    SetUpChannel(raw, 2, 2, 1, false);
    // 32 units give frames 0 to 31, so a last frame of 32 is one too far, while 25 to 31 ends
    // exactly on the limit and is accepted.
    const Case cases[] = {
        {"first after last", kCapture, 5, 4, kDriverInvalidParameter},
        {"past the card's frames", kCapture, 0, 32, kDriverInvalidParameter},
        {"the last frame", kCapture, 25, 31, kDriverSuccess},
        {"channel 4", 4, 0, 6, kDriverInvalidParameter},
    };
    for (const Case& c : cases) EXPECT_EQ(raw.InitRing(c.channel, c.first, c.last, false, false), c.error) << c.what;
    // Counts the frames that the card holds at this format, not the seven in the ring.
    EXPECT_EQ(sim().RingState(card, kCapture).frames, 32u);

    // Rings of running channels must not share frames.
    ASSERT_EQ(raw.InitRing(kCapture, 0, 6, false, false), kDriverSuccess);
    ASSERT_EQ(raw.RingCommand(1, kCapture), kDriverSuccess);
    // Frame 6 is the last of the running ring 0 to 6, so a single shared frame is enough for a
    // refusal. Starting at 7 just clears it.
    EXPECT_EQ(raw.InitRing(1, 6, 8, false, false), kDriverInvalidParameter);
    EXPECT_EQ(raw.InitRing(1, 7, 9, false, false), kDriverSuccess);
    // The refusal leaves channel 1 initialised by the call before, which is why it can still be
    // started below.
    EXPECT_EQ(raw.InitRing(1, 0, 2, false, false), kDriverInvalidParameter);

    // A channel runs in its register's direction.
    ASSERT_TRUE(raw.WriteReg(5, 1, 1));  // channel 2 set to capture
    EXPECT_EQ(raw.RingCommand(1, 1), kDriverInvalidParameter);
    // Only the direction bit changes between the refused start and the one that works, so the
    // refusal is due to the direction.
    ASSERT_TRUE(raw.WriteReg(5, 0, 1));
    EXPECT_EQ(raw.RingCommand(1, 1), kDriverSuccess);
    EXPECT_EQ(raw.RingCommand(1, 3), kDriverNotReady) << "never initialised";

    // The other commands.
    for (uint32_t command : {7u, 10u}) EXPECT_EQ(raw.RingCommand(command, kCapture), kDriverSuccess) << command;
    // Commands 4 and 8 are the ones that status and transfer requests carry, as the trace test
    // shows; the ring command request does not take them.
    for (uint32_t command : {4u, 5u, 8u, 11u}) EXPECT_EQ(raw.RingCommand(command, kCapture), kDriverInvalidParameter);
    // Built by hand with flags 1, a get, since RingCommand sends 2.
    std::vector<uint8_t> b = raw.Block(6, 1, 56);
    Put32(&b, 28, kCapture);
    EXPECT_EQ(raw.SendError(&b), kDriverInvalidParameter) << "commands are sets";
    std::vector<uint8_t> status;
    EXPECT_EQ(raw.RingStatus(4, &status), kDriverInvalidParameter);
    // 80 bytes would hold the status alone, but the block also needs room for its header.
    b = raw.Block(7, 1, 80);
    EXPECT_EQ(raw.SendError(&b), kDriverBufferTooSmall);

    // A frame larger than the model's slot is a wrong table to a strict
    // card; a tolerant one lays such frames back to back.
    for (bool strict : {true, false}) {
        SimCardConfig config;
        config.strict = strict;
        config.frameCountRule = SimFrameCountRule::kPlain;  // 2K frames in 8 MiB slots
        const SimCardId other = sim().AddCard(config);
        RawCard r;
        // The fixture's card keeps index 0, so the added card is opened as index 1.
        ASSERT_TRUE(r.Open(256, 1));
        SetUpChannel(r, 64, 1, 0, true);  // 2048 x 1556 v210: 8564224 bytes
        EXPECT_EQ(r.InitRing(kCapture, 0, 6, false, false), strict ? kDriverInvalidParameter : kDriverSuccess);
        if (!strict) {
            // The frame is 175616 bytes too large for an 8 MiB slot. The stride is its size
            // rounded up to a multiple of 4096: 2091 * 4096 = 8564736.
            EXPECT_EQ(sim().RingState(other, kCapture).stride, 8564736u);
        }
        r.Close();
        // Unplugging frees index 1 for the card of the next round.
        ASSERT_TRUE(sim().Unplug(other));
    }
}

TEST_F(RingRequests, TolerantCardTakesOddRecords) {
    AddCard(false);
    ASSERT_TRUE(sim().SetInput(card, 1, Input(2)));
    SetUpChannel(raw, 2, 1, 1, true);
    ASSERT_EQ(raw.InitRing(kCapture, 0, 6, false, false), kDriverSuccess);
    // Clears the direction bit of the captured channel. A strict card would refuse the start that
    // follows; this one must accept it.
    ASSERT_TRUE(raw.WriteReg(1, 0, 1));  // the channel plays out
    ASSERT_EQ(raw.RingCommand(1, kCapture), kDriverSuccess);
    ASSERT_TRUE(sim().Advance(6));
    TestTransfer t = Transfer(kCapture);
    // A format other than the channel's and a 0 in word 32 are each refused by the strict card in
    // the first test. Here both are sent in one record.
    t.frameBuffer = 2;
    std::vector<uint8_t> block = TransferBlock(256, t);
    Put32(&block, 28 + 32, 0);
    std::vector<uint8_t> status;
    EXPECT_EQ(raw.SendTransfer(&block, &status), kDriverSuccess);
}

TEST_F(RingRequests, MapsAreTheCardsMemory) {
    AddCard();
    uint64_t base = 0;
    uint32_t length = 0;
    ASSERT_EQ(raw.Map(0, &base, &length), kDriverSuccess);
    // The map covers the whole frame memory: 32 slots of 8 MiB, 268435456 bytes.
    EXPECT_EQ(length, 32u * 8 * 1024 * 1024);
    ASSERT_NE(base, 0u);
    // What DMA writes into frame 3 is in the mapped memory; 1080i 2vuy on a
    // Heron has 8 MiB slots.
    SetUpChannel(raw, 2, 1, 1, true);
    std::vector<uint8_t> bytes(4096, 0xC3);
    ASSERT_EQ(raw.Dma(false, 1, bytes.data(), 3, 4096, 100, true), kDriverSuccess);
    const uint8_t* mapped = reinterpret_cast<const uint8_t*>(uintptr_t(base));
    // Frame 3 starts at 3 * 8388608, so the first byte written is at 25165924. The byte before it
    // is still 0, which shows that the copy began exactly at offset 100.
    EXPECT_EQ(mapped[3 * (8u << 20) + 100], 0xC3);
    EXPECT_EQ(mapped[3 * (8u << 20) + 99], 0);

    // Kept apart from base, because the unmap checks below still need the address of the first
    // map.
    uint64_t image = 0;
    ASSERT_EQ(raw.Map(1, &image, &length), kDriverSuccess);
    EXPECT_EQ(length, 4096u);
    ASSERT_EQ(raw.Map(2, &image, &length), kDriverSuccess);
    EXPECT_EQ(raw.Map(3, &image, &length), kDriverInvalidParameter);

    EXPECT_EQ(raw.Unmap(0, base + 8), kDriverInvalidParameter) << "an address never mapped";
    EXPECT_EQ(raw.Unmap(1, base), kDriverInvalidParameter) << "another kind's";
    RawCard other;
    // Opens the same card a second time, so the refusal below shows that a map belongs to the
    // handle that made it and not to the card.
    ASSERT_TRUE(other.Open(256, 0));
    EXPECT_EQ(other.Unmap(0, base), kDriverInvalidParameter) << "another handle's";
    // Succeeds only if the three refused calls above left the map in place.
    EXPECT_EQ(raw.Unmap(0, base), kDriverSuccess);
    EXPECT_EQ(raw.Unmap(0, base), kDriverInvalidParameter) << "unmapped twice";
    // A closed handle's maps go with it.
    ASSERT_EQ(other.Map(0, &base, &length), kDriverSuccess);
    other.Close();
    EXPECT_EQ(raw.Unmap(0, base), kDriverInvalidParameter);
}

TEST_F(RingRequests, DmaLocksAndCopies) {
    AddCard();
    SetUpChannel(raw, 2, 1, 1, true);
    std::vector<uint8_t> host(8192);
    // Engine 0 locks and unlocks host ranges.
    EXPECT_EQ(raw.Dma(true, 0, host.data(), 0, 8192, 0, false), kDriverSuccess);
    EXPECT_EQ(raw.Dma(false, 0, host.data() + 16, 0, 0, 0, true), kDriverInvalidParameter) << "not locked";
    EXPECT_EQ(raw.Dma(false, 0, host.data(), 0, 0, 0, true), kDriverSuccess);
    EXPECT_EQ(raw.Dma(false, 0, host.data(), 0, 0, 0, true), kDriverInvalidParameter) << "unlocked twice";
    // With 16 bytes, and false for both the first and last arguments, this is neither the lock nor
    // the unlock used above.
    EXPECT_EQ(raw.Dma(false, 0, host.data(), 0, 16, 0, false), kDriverInvalidParameter);

    // Engines 1 to 7 copy within a frame slot.
    for (size_t i = 0; i < host.size(); ++i) host[i] = uint8_t(i * 7);
    // Tests the upper limits together: engine 7, frame 31 and a copy that starts at 8380416 and
    // ends on the slot's last byte. Reading back through engine 2 shows that the engines reach the
    // same memory.
    ASSERT_EQ(raw.Dma(false, 7, host.data(), 31, 8192, (8u << 20) - 8192, true), kDriverSuccess);
    std::vector<uint8_t> back(8192);
    ASSERT_EQ(raw.Dma(true, 2, back.data(), 31, 8192, (8u << 20) - 8192, true), kDriverSuccess);
    EXPECT_EQ(back, host);
    struct Case {
        const char* what;
        uint32_t engine, frame, bytes, offset;
    };
    // The last case starts one byte later than the copy that worked: 8380417 + 8192 = 8388609, one
    // byte past the slot.
    const Case cases[] = {
        {"engine 8", 8, 0, 16, 0},
        {"past the card's frames", 1, 32, 16, 0},
        {"out of the slot", 1, 31, 8192, (8u << 20) - 8191},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(raw.Dma(true, c.engine, back.data(), c.frame, c.bytes, c.offset, true), kDriverInvalidParameter)
            << c.what;
    }
    // Built by hand because raw.Dma takes a host pointer; here no address is written into the
    // block.
    std::vector<uint8_t> b = raw.Block(5, 1, 64);
    Put32(&b, 24, 1);
    Put32(&b, 36, 16);
    EXPECT_EQ(raw.SendError(&b), kDriverInvalidParameter) << "no host address";
}

TEST_F(RingRequests, TraceKeepsEveryRequestInOrder) {
    AddCard();
    // Turned on after AddCard has opened the handle, so the trace holds only the nine requests
    // made below.
    ASSERT_TRUE(sim().SetTracing(card, true));
    uint32_t value = 0;
    // Mask 0x1E selects bits 1 to 4 and the shift of 1 brings them down to bit 0. The expected
    // value 0 is that shifted field, not the whole register.
    ASSERT_TRUE(raw.ReadReg(1, &value, 0x1E, 1));
    ASSERT_TRUE(raw.ReadReg(50, &value));
    ASSERT_TRUE(raw.WriteReg(24, 1, 1u << 31, 31));
    ASSERT_TRUE(raw.ConfigureInterrupt(true, 0));
    uint32_t count = 0;
    ASSERT_TRUE(raw.InterruptCount(0, &count));
    EXPECT_EQ(raw.RingCommand(2, kCapture), kDriverSuccess);
    std::vector<uint8_t> status;
    EXPECT_EQ(raw.RingStatus(kCapture, &status), kDriverSuccess);
    TestTransfer t = Transfer(kPlayout);
    // A format that differs from the channel's would be refused as an invalid parameter; matching
    // it lets the request get as far as the uninitialised ring.
    t.frameBuffer = 0;  // the channel's format at power-on
    EXPECT_EQ(raw.Transfer(t, &status), kDriverNotReady);
    // Fails one request with id 0, a register access. The failed read must still be traced, and
    // the register read at the end of the test works again.
    ASSERT_TRUE(sim().FailRequest(card, 0, 1, kDriverTimeout));
    EXPECT_FALSE(raw.ReadReg(0, &value));
    const std::vector<SimTraceEntry> trace = sim().Trace(card);
    struct Expected {
        // In flags, 1 is a get and 2 a set. Fields that a request does not use are 0.
        uint32_t id, flags, command, channel, reg, value, result;
    };
    const Expected expected[] = {
        {0, 1, 0, 0, 1, 0, kDriverSuccess},
        {0, 1, 0, 0, 50, 0x10266400, kDriverSuccess},
        {0, 2, 0, 0, 24, 1, kDriverSuccess},
        {3, 1, 0, 0, 0, 0, kDriverSuccess},
        {11, 1, 12, 0, 0, 0, kDriverSuccess},
        {6, 2, 2, kCapture, 0, 0, kDriverSuccess},
        {7, 1, 4, kCapture, 0, 0, kDriverSuccess},
        {9, 1, 8, kPlayout, 0, 0, kDriverNotReady},
        {0, 1, 0, 0, 0, 0, kDriverTimeout},
    };
    // Must be an ASSERT, since the loop uses the trace's length to index the expected rows.
    ASSERT_EQ(trace.size(), std::size(expected));
    for (size_t i = 0; i < trace.size(); ++i) {
        const SimTraceEntry& e = trace[i];
        const Expected& x = expected[i];
        EXPECT_EQ(e.requestId, x.id) << i;
        EXPECT_EQ(e.flags, x.flags) << i;
        EXPECT_EQ(e.command, x.command) << i;
        EXPECT_EQ(e.channel, x.channel) << i;
        EXPECT_EQ(e.reg, x.reg) << i;
        // Only register requests that succeed have a value to compare; the 0 in the other rows is
        // just a filler.
        if (x.id == 0 && x.result == kDriverSuccess) {
            EXPECT_EQ(e.value, x.value) << i;
        }
        EXPECT_EQ(e.result, x.result) << i;
        EXPECT_EQ(e.handle, uint64_t(raw.Handle())) << i;
    }
    // The trace keeps the value 1 as the caller passed it, with mask and shift beside it, and not
    // the shifted 1 << 31.
    EXPECT_EQ(trace[2].mask, 1u << 31);
    EXPECT_EQ(trace[2].shift, 31u);
    ASSERT_TRUE(sim().ClearTrace(card));
    // The trace is cleared before this, so an empty trace after one more read shows that recording
    // has stopped.
    ASSERT_TRUE(sim().SetTracing(card, false));
    ASSERT_TRUE(raw.ReadReg(50, &value));
    EXPECT_TRUE(sim().Trace(card).empty());
}

}  // namespace
