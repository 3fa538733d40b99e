/*
 * Pins down how QOVEvent behaves in its two kinds: an automatic event is consumed by the wait or
 * poll that finds it set, while a manual one stays set until cleared. Single-threaded tests step
 * through the states with zero timeouts. The threaded ones check waking, the number of waiters
 * released and destruction straight after a wake. Named events are covered last, and their calls
 * report that they are not initialised.
 */
#include "system/qovevent.h"
#include "system/qovresult.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long ElapsedMs(Clock::time_point since) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Polling is not a pure read: on an automatic event GetState clears the state it reports, so two
// calls in a row can differ.
bool Poll(QOVEvent& e) {
    bool state = false;
    EXPECT_EQ(e.GetState(&state), QOV_SUCCESS);
    return state;
}

}  // namespace

TEST(QOVEvent, AutomaticResetIsConsumedByOneWaitOrPoll) {
    QOVEvent e;  // the system's kind: unnamed, resets automatically
    EXPECT_FALSE(Poll(e));
    EXPECT_EQ(e.WaitForSignal(0), QOV_TIMEOUT);

    ASSERT_EQ(e.Signal(), QOV_SUCCESS);
    ASSERT_EQ(e.Signal(), QOV_SUCCESS);  // setting a set event does not count twice
    EXPECT_EQ(e.WaitForSignal(0), QOV_SUCCESS);
    EXPECT_EQ(e.WaitForSignal(0), QOV_TIMEOUT);

    e.Signal();
    EXPECT_TRUE(Poll(e));
    EXPECT_FALSE(Poll(e)) << "a poll that found it set clears it";

    e.SetState(true);
    // Clearing before anyone waits cancels the signal, so the wait below times out.
    e.SetState(false);
    EXPECT_EQ(e.WaitForSignal(0), QOV_TIMEOUT);
    EXPECT_EQ(e.GetState(nullptr), QOV_SUCCESS);
}

TEST(QOVEvent, ManualResetStaysSetUntilCleared) {
    QOVEvent e(true);
    e.Signal();
    EXPECT_EQ(e.WaitForSignal(0), QOV_SUCCESS);
    EXPECT_EQ(e.WaitForSignal(10), QOV_SUCCESS);
    EXPECT_TRUE(Poll(e));
    EXPECT_TRUE(Poll(e));
    EXPECT_EQ(e.Clear(), QOV_SUCCESS);
    EXPECT_FALSE(Poll(e));
    EXPECT_EQ(e.WaitForSignal(0), QOV_TIMEOUT);
}

TEST(QOVEvent, WaitTimesOut) {
    QOVEvent e;
    const auto start = Clock::now();
    EXPECT_EQ(e.WaitForSignal(60), QOV_TIMEOUT);
    const long waited = ElapsedMs(start);
    // ElapsedMs rounds down, so a wait even slightly under 60 ms would fail here. The upper bound
    // is loose to allow for a busy machine.
    EXPECT_GE(waited, 60);
    EXPECT_LT(waited, 2000);
}

TEST(QOVEvent, SignalWakesWaitingThread) {
    for (bool manual : {false, true}) {
        QOVEvent e(manual);
        std::atomic<int> result{0};
        std::atomic<bool> waiting{false};
        std::thread waiter([&] {
            waiting = true;
            result = e.WaitForSignal(QOV_WAIT_FOREVER);
        });
        while (!waiting) std::this_thread::yield();
        // The flag is raised just before the wait begins, so it cannot prove that the thread is
        // blocked; the pause gives it time to get there.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(result.load(), 0) << "returned before the signal";
        e.Signal();
        waiter.join();
        EXPECT_EQ(result.load(), QOV_SUCCESS);
        EXPECT_EQ(Poll(e), manual) << "only a manual event stays set after waking its waiter";
    }
}

TEST(QOVEvent, AutomaticWakesOneWaiterManualWakesAll) {
    for (bool manual : {false, true}) {
        QOVEvent e(manual);
        std::atomic<int> woken{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 4; ++i) {
            waiters.emplace_back([&] {
                // The limited wait lets the test finish in the automatic case, where one thread
                // takes the signal and the other three time out.
                if (e.WaitForSignal(300) == QOV_SUCCESS) ++woken;
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        e.Signal();
        for (auto& t : waiters) t.join();
        EXPECT_EQ(woken.load(), manual ? 4 : 1) << (manual ? "manual" : "automatic");
    }
}

TEST(QOVEvent, WaiterMayDestroyEventRightAfterWaking) {
    // The producer's Signal must not touch the event once the consumer,
    // woken by it, has deleted it (ASan watches).
    for (int round = 0; round < 200; ++round) {
        auto* e = new QOVEvent;
        std::thread consumer([e] {
            e->WaitForSignal(QOV_WAIT_FOREVER);
            delete e;
        });
        // If the consumer is not waiting yet, the event stays set and its wait returns at once, so
        // the rounds may hit either order. After this call the pointer may already be dangling.
        e->Signal();
        consumer.join();
    }
}

TEST(QOVEvent, NamedEventHasNoHandle) {
    QOVEvent named(false, "Global\\Something");
    bool state = true;
    int64_t object = 0;
    EXPECT_EQ(named.Signal(), QOV_NOT_INITIALISED);
    EXPECT_EQ(named.Clear(), QOV_NOT_INITIALISED);
    EXPECT_EQ(named.GetState(&state), QOV_NOT_INITIALISED);
    EXPECT_EQ(named.WaitForSignal(0), QOV_NOT_INITIALISED);
    EXPECT_EQ(named.GetEventObject(&object), QOV_NOT_INITIALISED);

    QOVEvent plain;
    EXPECT_EQ(plain.GetEventObject(&object), QOV_SUCCESS);
    EXPECT_NE(object, 0);
    EXPECT_EQ(plain.GetEventObject(nullptr), QOV_SUCCESS);
}
