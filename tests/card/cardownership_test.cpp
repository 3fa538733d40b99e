// Taking a card for a process and giving it back, with the simulator's fake
// process table standing in for the machine's processes.
#include "tests/card/support/cardsim.h"

namespace {

constexpr uint32_t kKey = 0x4D52524F;  // a four-character signature
constexpr uint32_t kOtherKey = 0x4F544852;
constexpr uint32_t kTakes = 10055, kOwner = 10184, kOwnerKey = 10185;

// Counts the waits between the questions to a living owner.
class SleepCountingCard : public CJUX2Card {
public:
    using CJUX2Card::CJUX2Card;
    int SleepMilliseconds(int ms) override {
        ++sleeps;
        return CJUX2Card::SleepMilliseconds(ms);
    }
    int sleeps = 0;
};

class CardOwnership : public CardSimTest {
protected:
    void SetUp() override {
        CardSimTest::SetUp();
        id = AddPreset("heron");
    }
    // The claim as the driver holds it.
    void ExpectClaim(uint32_t key, uint32_t owner, uint32_t takes) {
        EXPECT_EQ(sim().Reg(id, kOwnerKey), key);
        EXPECT_EQ(sim().Reg(id, kOwner), owner);
        EXPECT_EQ(sim().Reg(id, kTakes), takes);
    }
    SimCardId id = 0;
};

TEST_F(CardOwnership, FreeCardIsTakenAndGivenBack) {
    sim().SetProcessTable({{100, true}, {200, true}});
    SleepCountingCard card(0, false, 0x100, nullptr);
    ASSERT_TRUE(card.IsOpen());
    ASSERT_TRUE(card.AcquireForProcess(kKey, 100));
    ExpectClaim(kKey, 100, 1);

    // The owner takes it again at once.
    ASSERT_TRUE(card.AcquireForProcess(kKey, 100));
    EXPECT_EQ(card.sleeps, 0);
    ExpectClaim(kKey, 100, 2);

    // Only the owner gives it back; one take at a time.
    EXPECT_FALSE(card.ReleaseForProcess(kKey, 200));
    EXPECT_FALSE(card.ReleaseForProcess(kOtherKey, 100));
    ExpectClaim(kKey, 100, 2);
    ASSERT_TRUE(card.ReleaseForProcess(kKey, 100));
    ExpectClaim(kKey, 100, 1);
    ASSERT_TRUE(card.ReleaseForProcess(kKey, 100));
    ExpectClaim(0, 0, 0);
    EXPECT_FALSE(card.ReleaseForProcess(kKey, 100));  // nothing held any more
    EXPECT_TRUE(sim().StrictNotes(id).empty());
}

TEST_F(CardOwnership, DeadOwnerIsClearedLiveOwnerIsNot) {
    CJUX2Card earlier(0, false, 0x100, nullptr);
    SleepCountingCard card(0, false, 0x100, nullptr);
    sim().SetProcessTable({{4242, true}, {100, true}});
    ASSERT_TRUE(earlier.AcquireForProcess(kOtherKey, 4242));

    // Alive: asked again for about a second, then refused; the claim stays.
    const Stopwatch watch;
    EXPECT_FALSE(card.AcquireForProcess(kKey, 100));
    EXPECT_EQ(card.sleeps, 20);
    EXPECT_GE(watch.Ms(), 950.0);
    EXPECT_LT(watch.Ms(), 3000.0);
    ExpectClaim(kOtherKey, 4242, 1);

    // Gone: its claim is cleared and the card taken at once.
    sim().SetProcessTable({{4242, false}, {100, true}});
    card.sleeps = 0;
    ASSERT_TRUE(card.AcquireForProcess(kKey, 100));
    EXPECT_EQ(card.sleeps, 0);
    ExpectClaim(kKey, 100, 1);
}

TEST_F(CardOwnership, OneProcessAfterTheOther) {
    sim().SetProcessTable({{100, true}, {200, true}});
    CJUX2Card first(0, false, 0x100, nullptr), second(0, false, 0x100, nullptr);
    ASSERT_TRUE(first.AcquireForProcess(kKey, 100));
    EXPECT_FALSE(second.AcquireForProcess(kKey, 200));  // same application, other process
    ExpectClaim(kKey, 100, 1);
    ASSERT_TRUE(first.ReleaseForProcess(kKey, 100));
    ASSERT_TRUE(second.AcquireForProcess(kKey, 200));
    ExpectClaim(kKey, 200, 1);
}

// A card object during whose claim another process writes its own: after
// the given register is written, the other claim (or part of it) lands.
class RacedCard : public CJUX2Card {
public:
    using CJUX2Card::CJUX2Card;
    bool WriteRegister(uint32_t reg, uint32_t value, uint32_t mask = 0xFFFFFFFFu, uint32_t shift = 0) override {
        const bool written = CJUX2Card::WriteRegister(reg, value, mask, shift);
        if (reg == after && !m_raced) {
            m_raced = true;
            if (otherKey) CJUX2Card::WriteRegister(kOwnerKey, otherKey);
            if (otherProcess) CJUX2Card::WriteRegister(kOwner, otherProcess);
        }
        return written;
    }
    uint32_t after = 0;
    uint32_t otherKey = 0;
    uint32_t otherProcess = 0;

private:
    bool m_raced = false;
};

TEST_F(CardOwnership, ClaimReadBackBacksOffFromAnotherProcess) {
    sim().SetProcessTable({{100, true}, {300, true}});
    {
        // The other claim lands whole after ours: it stands.
        RacedCard card(0, false, 0x100, nullptr);
        card.after = kOwner;
        card.otherKey = kOtherKey;
        card.otherProcess = 300;
        EXPECT_FALSE(card.AcquireForProcess(kKey, 100));
        EXPECT_EQ(sim().Reg(id, kOwnerKey), kOtherKey);
        EXPECT_EQ(sim().Reg(id, kOwner), 300u);
    }
    ASSERT_TRUE(sim().SetVReg(id, kOwner, 0));
    ASSERT_TRUE(sim().SetVReg(id, kOwnerKey, 0));
    {
        // Only the other key landed, beside our id: a half claim of ours,
        // which is cleared rather than left to block the card.
        RacedCard card(0, false, 0x100, nullptr);
        card.after = kOwnerKey;
        card.otherKey = kOtherKey;
        EXPECT_FALSE(card.AcquireForProcess(kKey, 100));
        ExpectClaim(0, 0, 0);
        // Nothing in the way now.
        EXPECT_TRUE(card.AcquireForProcess(kKey, 100));
    }
}

TEST_F(CardOwnership, UnreadableOwnerRegistersRefuse) {
    CJUX2Card card(0, false, 0x100, nullptr);
    ASSERT_TRUE(card.IsOpen());
    ASSERT_TRUE(sim().FailRequest(id, 0, 1, kDriverDeviceRemoved));
    EXPECT_FALSE(card.AcquireForProcess(kKey, 100));
    ExpectClaim(0, 0, 0);
}

}  // namespace
