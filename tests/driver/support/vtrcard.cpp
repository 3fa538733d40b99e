/*
 * Gives each test a card with a tape deck on its serial port and input 1, and talks to the deck
 * through the card's registers. Requests go out byte by byte through register 70, and replies come
 * back through 71 while 72 reports more. The simulated clock is manual, so a reply needs time
 * advanced between the two, as Ask does.
 */
#include "tests/driver/support/vtrcard.h"

#include "tests/driver/support/signal.h"

const VtrBytes kVtrAck = {0x10, 0x01, 0x11};

VtrBytes VtrNak(uint8_t error) { return WithChecksum({0x11, 0x12, error}); }

VtrBytes VtrWithLabel(uint8_t cmd1, uint8_t cmd2, VtrLabel label, bool dropFrame) {
    // Packs two decimal digits into one byte: 29 becomes 0x29, or 0x69 in the frames byte with the
    // drop-frame bit.
    auto bcd = [](uint32_t v) { return uint8_t((v / 10) << 4 | (v % 10)); };
    return {cmd1, cmd2, uint8_t(bcd(label.frames) | (dropFrame ? 0x40 : 0)), bcd(label.seconds), bcd(label.minutes),
            bcd(label.hours)};
}

void VtrCardTest::SetUp() {
    SimTest::SetUp();
    card = sim().AddCard(SimCardConfig());
    ASSERT_NE(card, 0);
    ASSERT_TRUE(raw.Open(256, 0));
    SetUpChannel(raw, 2, 1, 1, true);
    ASSERT_TRUE(sim().SetInput(card, 1, Input(2)));
    ASSERT_TRUE(sim().AttachClient(card, &boundaries));
    ASSERT_TRUE(deck.AttachToCard(card));
    deck.InsertTape(VtrTapeConfig());
    event = DriverEvent::Create();
    ASSERT_TRUE(raw.ConfigureInterrupt(true, kVtrSerialInterrupt));
    ASSERT_TRUE(raw.Subscribe(true, kVtrSerialInterrupt, event));
    // As the device node does: read 72, or in 0xC9.
    ASSERT_TRUE(raw.WriteReg(72, raw.Reg(72) | 0xC9));
}

void VtrCardTest::TearDown() {
    deck.DetachFromCard();
    sim().DetachClient(card, &boundaries);
    raw.Close();
    event.Close();
    SimTest::TearDown();
}

void VtrCardTest::Write(const VtrBytes& bytes) {
    for (uint8_t b : bytes) ASSERT_TRUE(raw.WriteReg(70, b));
}

// A failed read also ends the loop, since Reg then answers 0xDEADBEEF, in which bit 0x10 is clear.
VtrBytes VtrCardTest::ReadAll() {
    VtrBytes bytes;
    while (raw.Reg(72) & 0x10) bytes.push_back(uint8_t(raw.Reg(71)));
    return bytes;
}

VtrBytes VtrCardTest::Ask(const VtrBytes& request, int64_t wait) {
    // Empties the port first, so bytes left from an earlier exchange are not taken for this reply.
    ReadAll();
    Write(WithChecksum(request));
    EXPECT_TRUE(sim().AdvanceTime(wait));
    return ReadAll();
}

uint64_t VtrCardTest::IndexOf(VtrLabel label) {
    uint64_t index = 0;
    EXPECT_TRUE(deck.IndexOf(label, &index));
    return index;
}

uint32_t VtrCardTest::SerialInterrupts() {
    uint32_t n = 0;
    EXPECT_TRUE(raw.InterruptCount(kVtrSerialInterrupt, &n));
    return n;
}
