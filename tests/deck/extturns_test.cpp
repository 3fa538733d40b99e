// Turns on the serial line: the status poll gives way to commands, but goes
// on under a stream of them; on the in-process line at real line timing.
#include "deck/bkos.h"
#include "deck/extturns.h"
#include "tests/deck/support/vtr422rig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// A poll that never pauses.
class LineTurns : public Vtr422 {
protected:
    void StartHammering() {
        polling = true;
        poller = std::thread([this] {
            while (polling.load()) {
                Op(kBQWRefreshStatus);
                ++refreshes;
                Op(kBQWRefreshTime);
                ++refreshes;
            }
        });
    }
    std::atomic<int> refreshes{0};
};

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
    // At least one refresh in each longest wait of the poll.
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
    std::atomic<bool> done{false}, holding{false};
    std::thread holder([&] {
        const ExtTurns::Command command(turns);
        holding = true;
        while (!done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!holding.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const uint64_t held = turns.AwaitPollTurn();
    done = true;
    holder.join();
    EXPECT_LT(held, ExtTurns::kCommandFirstUs + 100000) << "a command that waits for the deck";
}

}  // namespace
