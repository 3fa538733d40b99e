// Vertical interrupts at 1080i29.97 in real time: how many come in 10 s and
// how evenly, and what a thread waiting on them through the port sees.
#include "tests/driver/support/rawcard.h"
#include "tests/driver/support/recorder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

namespace {

int64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// How late a bare thread of the simulator's priority wakes from absolute
// sleeps on the same clock at the field rate, each wake until `until`: what
// this machine gives any such thread over the same time.
std::vector<int64_t> BareSleeperLateness(int64_t until) {
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    std::vector<int64_t> lateness;
    lateness.reserve(700);
    const int64_t t0 = MonotonicNs();
    for (int64_t k = 1;; ++k) {
        const int64_t due = t0 + k * 1001 * 1000000000 / 60000;
        if (due >= until) break;
        const timespec ts{time_t(due / 1000000000), long(due % 1000000000)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
        lateness.push_back(MonotonicNs() - due);
    }
    return lateness;
}

// The jitter of most wakes: from the earliest to the latest of the kept
// share, in ms. A stall of a virtual machine lands on whichever thread it
// finds, ours or a bare one, so the latest few wakes of two threads of the
// same run differ many times over; the rest show what a wake path adds.
double SpreadMs(std::vector<int64_t> lateness, double kept) {
    if (lateness.empty()) return 0.0;
    std::sort(lateness.begin(), lateness.end());
    const size_t last = size_t(kept * double(lateness.size() - 1));
    return double(lateness[last] - lateness.front()) / 1e6;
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
    // Two bare threads: the machine's figure is the worse of them.
    std::vector<int64_t> bare[2];
    std::thread sleepers[2] = {std::thread([&] { bare[0] = BareSleeperLateness(end); }),
                               std::thread([&] { bare[1] = BareSleeperLateness(end); })};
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
    for (std::thread& sleeper : sleepers) sleeper.join();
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
    std::vector<int64_t> raised;
    for (const SimInterrupt& irq : rec.Seen()) {
        if (irq.time >= start && irq.time <= end) raised.push_back(irq.raisedAt - irq.time);
    }
    ASSERT_FALSE(raised.empty());
    const int64_t earliestRaise = *std::min_element(raised.begin(), raised.end());
    const int64_t latestRaise = *std::max_element(raised.begin(), raised.end());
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

    // The judged figure leaves out the latest 2 % (12 of 600) of each thread.
    constexpr double kKept = 0.98;
    const double oursMs = SpreadMs(raised, kKept);
    const double bareMs = std::max(SpreadMs(bare[0], kKept), SpreadMs(bare[1], kKept));
    std::printf("1080i29.97 real time: %u field interrupts in 10 s; interrupt jitter %.3f ms "
                "(raised %.3f to %.3f ms after due), %.3f ms over 98 %% of them; waiter: %zu wakes, %d "
                "time-outs, wake jitter %.3f ms; this machine's bare sleepers of that priority: %.3f and %.3f ms, "
                "%.3f and %.3f ms over 98 %%\n",
                fields, jitterMs, double(earliestRaise) / 1e6, double(latestRaise) / 1e6, oursMs, wakes.size(),
                timeouts, wakeJitterMs, SpreadMs(bare[0], 1.0), SpreadMs(bare[1], 1.0), SpreadMs(bare[0], kKept),
                SpreadMs(bare[1], kKept));
    EXPECT_GE(fields, 599u);
    EXPECT_LE(fields, 600u);
    EXPECT_GE(counted, fields);
    EXPECT_LE(counted, fields + 1 + uint32_t(late / 16683333));
    // A virtual machine's timer may not give 2 ms; the simulator must add
    // nothing to what this machine gives a bare thread in the same run. On
    // a loaded machine ours stayed within 1.5 times the worse bare thread's;
    // an interrupt thread of ordinary priority there came to 2.5 to 8 times.
    EXPECT_LE(oursMs, std::max(2.0, 2.0 * bareMs)) << "the worse bare thread's " << bareMs << " ms";
    raw.Close();
    event.Close();
    sim.Reset();
}

}  // namespace
