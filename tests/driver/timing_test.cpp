// The interrupt schedule's thread on its own: what a format change made
// between two interrupts, while the thread has let go of the card's lock,
// leaves it to do.
#include "driver/sim/simtiming.h"

#include "tests/driver/support/rawcard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

// The card goes to an undefined standard in the hook that runs after an
// interrupt without the lock, as a register write from another thread can
// at any time: the thread then waits for a valid format, raising nothing.
TEST(SimTiming, AFormatThatGoesInvalidBetweenInterruptsStopsThem) {
    SimMutex mutex;
    SimClock clock;
    std::atomic<int> raised{0};
    SimTimingEngine* engine = nullptr;
    std::atomic<bool> invalidated{false};
    SimTimingEngine timing(
        mutex, clock, [&](SimInterrupt&) { ++raised; }, [] { return SimPacing::kNone; },
        [&] {
            if (invalidated.exchange(true)) return;
            std::lock_guard<SimMutex> lock(mutex);
            engine->SetTiming(SimVideoTiming());
        });
    engine = &timing;
    {
        std::lock_guard<SimMutex> lock(mutex);
        timing.SetTiming(SimDeriveTiming(kReg0_1080i2997, 0));
        ASSERT_TRUE(timing.Timing().valid);
    }
    timing.StartThread();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!invalidated && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_TRUE(invalidated) << "no interrupt was raised";
    const int seen = raised;
    // Three periods at 59.94 fields a second: an interrupt still due would
    // have come by then.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(raised, seen);
    timing.StopThread();
}

}  // namespace
