// Vertical interrupts at 1080i29.97 in real time: how many come in 10 s and
// how evenly, and what a thread waiting on them through the port sees.
#include "tests/driver/support/rawcard.h"
#include "tests/driver/support/recorder.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <thread>

namespace {

int64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The machine's own floor over the same time: how late a bare thread of the
// simulator's priority wakes from absolute sleeps at the field rate.
int64_t WorstSleeperLateness(int64_t until) {
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    int64_t worst = 0;
    const int64_t t0 = MonotonicNs();
    for (int64_t k = 1;; ++k) {
        const int64_t due = t0 + k * 1001 * 1000000000 / 60000;
        if (due >= until) break;
        const timespec ts{time_t(due / 1000000000), long(due % 1000000000)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
        worst = std::max(worst, MonotonicNs() - due);
    }
    return worst;
}

TEST(InterruptsRealTime, TenSecondsOf1080i2997) {
    SimSystem& sim = SimSystem::Get();
    sim.Reset();
    const SimCardId card = sim.AddCard(SimCardConfig());
    ASSERT_NE(card, 0);
    RawCard raw;
    ASSERT_TRUE(raw.Open(256, 0));
    DriverEvent event = DriverEvent::Create();
    ASSERT_TRUE(raw.ConfigureInterrupt(true, 0));
    ASSERT_TRUE(raw.Subscribe(true, 0, event));
    InterruptRecorder rec;
    ASSERT_TRUE(sim.AttachClient(card, &rec));
    ASSERT_TRUE(raw.WriteReg(0, kReg0_1080i2997));
    // Settle on the first interrupt.
    ASSERT_EQ(event.Wait(100), DriverWait::kSignalled);

    // Each wake: the time and the card's count, which names the interrupt
    // even when a wake came late.
    struct Wake {
        int64_t time;
        uint32_t count;
    };
    std::vector<Wake> wakes;
    wakes.reserve(700);
    uint32_t startCount = 0;
    ASSERT_TRUE(raw.InterruptCount(0, &startCount));
    const int64_t start = MonotonicNs();
    const int64_t end = start + 10 * int64_t(1000000000);
    int64_t floorNs = 0;
    std::thread sleeper([&] { floorNs = WorstSleeperLateness(end); });
    int timeouts = 0;
    while (MonotonicNs() < end) {
        if (event.Wait(50) != DriverWait::kSignalled) {
            ++timeouts;
            continue;
        }
        const int64_t now = MonotonicNs();
        uint32_t count = 0;
        ASSERT_TRUE(raw.InterruptCount(0, &count));
        wakes.push_back({now, count});
    }
    sleeper.join();
    // Let the last interrupt of the window be raised before the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const int64_t late = MonotonicNs() - end;
    uint32_t endCount = 0;
    ASSERT_TRUE(raw.InterruptCount(0, &endCount));
    ASSERT_TRUE(sim.DetachClient(card, &rec));
    // The interrupts due within exactly 10 s; the port's count, read just
    // outside the window, agrees within the reads' slack.
    uint32_t fields = 0;
    for (const SimInterrupt& irq : rec.Seen()) {
        if (irq.time >= start && irq.time < end && irq.delivered) ++fields;
    }
    const uint32_t counted = endCount - startCount;

    // Interrupt jitter: how late against its due time the simulator raised
    // each interrupt of the window, spread from earliest to latest.
    int64_t earliestRaise = INT64_MAX, latestRaise = INT64_MIN;
    for (const SimInterrupt& irq : rec.Seen()) {
        if (irq.time < start || irq.time > end) continue;
        earliestRaise = std::min(earliestRaise, irq.raisedAt - irq.time);
        latestRaise = std::max(latestRaise, irq.raisedAt - irq.time);
    }
    const double jitterMs = double(latestRaise - earliestRaise) / 1e6;
    // And as a waiting thread of the card SDK sees them: how far each wake
    // lies behind the ideal schedule, from the earliest wake (the phase).
    // This adds the system's wake-up latency for an ordinary thread.
    const double period = 1001.0 / 60000.0 * 1e9;
    double earliestWake = 1e30, latestWake = -1e30;
    for (const Wake& w : wakes) {
        const double offset = double(w.time - wakes[0].time) - double(w.count - wakes[0].count) * period;
        earliestWake = std::min(earliestWake, offset);
        latestWake = std::max(latestWake, offset);
    }
    const double wakeJitterMs = (latestWake - earliestWake) / 1e6;

    std::printf("1080i29.97 real time: %u field interrupts in 10 s; interrupt jitter %.3f ms "
                "(raised %.3f to %.3f ms after due); waiter: %zu wakes, %d time-outs, wake jitter "
                "%.3f ms; this machine's floor (a bare sleeper of that priority) %.3f ms\n",
                fields, jitterMs, double(earliestRaise) / 1e6, double(latestRaise) / 1e6, wakes.size(),
                timeouts, wakeJitterMs, double(floorNs) / 1e6);
    EXPECT_GE(fields, 599u);
    EXPECT_LE(fields, 600u);
    EXPECT_GE(counted, fields);
    EXPECT_LE(counted, fields + 1 + uint32_t(late / 16683333));
    // A virtual machine's timer may not give 2 ms; the simulator must add
    // nothing to what this machine gives a bare sleeper.
    const double floorMs = double(floorNs) / 1e6;
    EXPECT_LE(jitterMs, std::max(2.0, floorMs + 1.0));
    raw.Close();
    event.Close();
    sim.Reset();
}

}  // namespace
