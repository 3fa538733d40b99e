// Turns on the serial line: a command waits for at most the one refresh of
// the status poll already on the line, never for a run of them, and the
// poll goes on under a stream of commands. Judged by the packets the
// simulated VTR received, on the in-process line at real line timing.
#include "deck/bkos.h"
#include "deck/extturns.h"
#include "tests/deck/support/vtr422rig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

bool IsStop(const VtrLogEntry& e) { return e.received && e.bytes.size() >= 2 && e.bytes[0] == 0x20 && e.bytes[1] == 0x00; }

// A poll that never pauses: the worst case for a command behind it (the
// line's lock is taken again the moment it is let go).
class LineTurns : public Vtr422 {
protected:
    void StartHammering() {
        polling = true;
        poller = std::thread([this] {
            while (polling.load()) {
                Op(kBQWRefreshStatus);
                Op(kBQWRefreshTime);
                ++refreshes;
            }
        });
    }
    std::atomic<int> refreshes{0};
};

TEST_F(LineTurns, ACommandGoesAfterAtMostTheRefreshOnTheLine) {
    StartHammering();
    int most = 0;
    for (int i = 0; i < 20; ++i) {
        // Somewhere in the poll's cycle.
        std::this_thread::sleep_for(std::chrono::microseconds(1500 + 700 * i));
        deck.ClearLogs();
        ASSERT_EQ(Op(kBQWStop), 0);
        int ahead = 0;
        bool found = false;
        for (const VtrLogEntry& e : deck.CommandLog()) {
            if (IsStop(e)) {
                found = true;
                break;
            }
            if (e.received) ++ahead;
        }
        ASSERT_TRUE(found) << "command " << i;
        most = std::max(most, ahead);
    }
    StopPolling();
    // The refresh already on the line, and for a moment after the log was
    // cleared the one that was just starting: a stopped deck's status
    // decode and time read are one packet each.
    EXPECT_LE(most, 2);
}

TEST_F(LineTurns, ThePollGoesOnUnderAStreamOfCommands) {
    StartHammering();
    const auto end = Clock::now() + std::chrono::milliseconds(1200);
    const int before = refreshes.load();
    while (Clock::now() < end) {
        BQWCommand copy;
        BQWInitCommand(&copy);
        copy.Operation = kBQWStatusCopy;
        channel->Command(&copy);
        Value(kBQWGetValue, 1000);
    }
    const int during = refreshes.load() - before;
    StopPolling();
    // At least one refresh pair in each longest wait of the poll.
    EXPECT_GE(during, int(1200000 / ExtTurns::kMostPollWaitUs) - 1);
}

// The turns alone, on the core's clock.
TEST(ExtTurnsAlone, ThePollWaitsForCommandsAndTheirFollowUpOnly) {
    ExtTurns turns;
    EXPECT_LT(turns.AwaitPollTurn(), 1000u) << "nothing waits";
    {
        const ExtTurns::Command command(turns);
    }
    const uint64_t afterOne = turns.AwaitPollTurn();
    EXPECT_GE(afterOne + 200, ExtTurns::kFollowUpUs) << "room for the caller's next request";
    std::atomic<bool> done{false};
    std::thread holder([&] {
        const ExtTurns::Command command(turns);
        while (!done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const uint64_t held = turns.AwaitPollTurn();
    done = true;
    holder.join();
    EXPECT_GE(held, ExtTurns::kMostPollWaitUs) << "a command that never ends";
    EXPECT_LT(held, ExtTurns::kMostPollWaitUs + 100000);
}

}  // namespace
