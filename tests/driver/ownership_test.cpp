// Taking and giving back a card through the driver's ownership registers,
// with the process table faked.
#include "tests/driver/support/rawcard.h"

#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uint32_t kKey = 0x4D52524F;  // a four-character signature
constexpr uint32_t kTakes = 10055, kGiveBack = 10056, kOwner = 10184, kOwnerKey = 10185, kClear = 10186;

class Ownership : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        card = sim().AddCard(SimCardConfig());
        ASSERT_TRUE(raw.Open(256, 0));
    }
    // Taking a free card: key, then 0 and 1 to the take count, then the pid.
    void Take(uint32_t key, uint32_t pid) {
        ASSERT_TRUE(raw.WriteReg(kOwnerKey, key));
        ASSERT_TRUE(raw.WriteReg(kTakes, 0));
        ASSERT_TRUE(raw.WriteReg(kTakes, 1));
        ASSERT_TRUE(raw.WriteReg(kOwner, pid));
    }
    // The owner check of a taker: a dead owner's claim is cleared.
    void ClearIfDead() {
        const uint32_t owner = raw.Reg(kOwner);
        if (!DriverPort::ProcessAlive(owner)) {
            ASSERT_TRUE(raw.WriteReg(kClear, owner));
            ASSERT_TRUE(raw.WriteReg(kTakes, 0));
        }
    }

    SimCardId card = 0;
    RawCard raw;
};

TEST_F(Ownership, TakeAgainAndGiveBack) {
    sim().SetProcessTable({{100, true}});
    ClearIfDead();  // a free card: owner 0 is never alive, clearing 0 is harmless
    EXPECT_EQ(raw.Reg(kOwner), 0u);
    Take(kKey, 100);
    EXPECT_EQ(raw.Reg(kTakes), 1u);
    EXPECT_EQ(raw.Reg(kOwner), 100u);
    EXPECT_EQ(raw.Reg(kOwnerKey), kKey);
    // The owner takes again.
    ASSERT_TRUE(raw.WriteReg(kTakes, 1));
    EXPECT_EQ(raw.Reg(kTakes), 2u);
    // Give back one take while more than one is held.
    ASSERT_TRUE(raw.WriteReg(kGiveBack, 1));
    EXPECT_EQ(raw.Reg(kTakes), 1u);
    // Never below one that way.
    ASSERT_TRUE(raw.WriteReg(kGiveBack, 1));
    EXPECT_EQ(raw.Reg(kTakes), 1u);
    // Another process's id clears nothing.
    ASSERT_TRUE(raw.WriteReg(kClear, 101));
    EXPECT_EQ(raw.Reg(kOwner), 100u);
    EXPECT_EQ(raw.Reg(kTakes), 1u);
    // The last take goes through the clear register.
    ASSERT_TRUE(raw.WriteReg(kClear, 100));
    EXPECT_EQ(raw.Reg(kOwner), 0u);
    EXPECT_EQ(raw.Reg(kOwnerKey), 0u);
    EXPECT_EQ(raw.Reg(kTakes), 0u);
    EXPECT_TRUE(sim().StrictNotes(card).empty());
}

TEST_F(Ownership, DeadAndLiveOwners) {
    Take(kKey, 4242);
    sim().SetProcessTable({{4242, true}, {777, true}});
    ClearIfDead();
    EXPECT_EQ(raw.Reg(kOwner), 4242u);  // alive: the card stays taken
    EXPECT_EQ(raw.Reg(kTakes), 1u);

    sim().SetProcessTable({{4242, false}, {777, true}});
    ClearIfDead();
    EXPECT_EQ(raw.Reg(kOwner), 0u);
    EXPECT_EQ(raw.Reg(kOwnerKey), 0u);
    Take(kKey, 777);
    EXPECT_EQ(raw.Reg(kOwner), 777u);

    // A process missing from the table counts as gone.
    sim().SetProcessTable({});
    EXPECT_FALSE(DriverPort::ProcessAlive(777));
    // Other values on the command registers change nothing.
    ASSERT_TRUE(raw.WriteReg(kTakes, 5));
    ASSERT_TRUE(raw.WriteReg(kGiveBack, 2));
    EXPECT_EQ(raw.Reg(kTakes), 1u);
    EXPECT_EQ(sim().StrictNotes(card).size(), 2u);
}

TEST_F(Ownership, RealProcessTable) {
    sim().ClearProcessTable();
    EXPECT_TRUE(DriverPort::ProcessAlive(getpid()));
    EXPECT_TRUE(DriverPort::ProcessAlive(1));
    EXPECT_FALSE(DriverPort::ProcessAlive(0));
    EXPECT_FALSE(DriverPort::ProcessAlive(-1));
    EXPECT_FALSE(DriverPort::ProcessAlive(int64_t(1) << 40));
    // A child that has exited and been reaped is gone.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_FALSE(DriverPort::ProcessAlive(child));
}

}  // namespace
