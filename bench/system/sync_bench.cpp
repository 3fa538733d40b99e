// QOVLock and QOVEvent beside the standard library's recursive mutex and a
// plain condition variable: uncontended lock/unlock, and the latency from
// setting an event to the wake of the thread waiting on it (half a
// ping-pong round trip between two threads).
#include "system/qovevent.h"
#include "system/qovlock.h"
#include "system/qovresult.h"

#include "bench/support/benchrun.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

void BM_QOVLock_LockUnlock(benchmark::State& state) {
    // The lock is local and one thread uses it, so nothing ever waits: the time is that of a take
    // and a release alone.
    QOVLock lock;
    for (auto _ : state) {
        lock.Lock(QOV_WAIT_FOREVER);
        lock.Unlock();
    }
}
BENCHMARK(BM_QOVLock_LockUnlock);

void BM_StdRecursiveMutex_LockUnlock(benchmark::State& state) {
    std::recursive_mutex mutex;
    for (auto _ : state) {
        mutex.lock();
        mutex.unlock();
    }
}
BENCHMARK(BM_StdRecursiveMutex_LockUnlock);

void BM_QOVEvent_SetToWake(benchmark::State& state) {
    QOVEvent ping, pong;
    std::atomic<bool> done{false};
    std::thread partner([&] {
        while (true) {
            ping.WaitForSignal(QOV_WAIT_FOREVER);
            if (done.load(std::memory_order_relaxed)) break;
            pong.Signal();
        }
    });
    for (auto _ : state) {
        ping.Signal();
        pong.WaitForSignal(QOV_WAIT_FOREVER);
    }
    // The flag must be set before the last Signal. The other way round, the partner could wake,
    // still read false, answer on pong and wait on ping for good, and join would never return.
    done = true;
    ping.Signal();
    partner.join();
    state.SetItemsProcessed(state.iterations() * 2);  // two wakes a round
}
// Wall-clock time is measured because this thread spends part of each round blocked, which its CPU
// time would leave out. It also adds "/real_time" to the run's name, so main has to look it up
// with that suffix.
BENCHMARK(BM_QOVEvent_SetToWake)->UseRealTime();

// The same handshake built directly on std::condition_variable.
struct PlainEvent {
    std::mutex mutex;
    std::condition_variable cv;
    bool set = false;
    void Signal() {
        std::lock_guard<std::mutex> guard(mutex);
        set = true;
        cv.notify_one();
    }
    void Wait() {
        std::unique_lock<std::mutex> guard(mutex);
        // The flag covers a Signal that came before the Wait, and the predicate sends a spurious
        // wake back to sleep. Clearing the flag afterwards makes each Signal good for one Wait.
        cv.wait(guard, [this] { return set; });
        set = false;
    }
};

void BM_StdConditionVariable_SetToWake(benchmark::State& state) {
    PlainEvent ping, pong;
    std::atomic<bool> done{false};
    std::thread partner([&] {
        while (true) {
            ping.Wait();
            if (done.load(std::memory_order_relaxed)) break;
            pong.Signal();
        }
    });
    for (auto _ : state) {
        ping.Signal();
        pong.Wait();
    }
    done = true;
    ping.Signal();
    partner.join();
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_StdConditionVariable_SetToWake)->UseRealTime();

void PrintRatio(const MedianTimes& r, const char* ours, const char* theirs, const char* what) {
    const double a = r.Time(ours), b = r.Time(theirs);
    // Time answers 0 for a benchmark that did not run, for example one filtered out on the command
    // line; no ratio is printed then, and b is never a zero divisor.
    if (a <= 0 || b <= 0) return;
    std::printf("%-28s QOV %8.1f ns  std %8.1f ns  ratio %.2f (aim: at most 2)\n", what, a, b, a / b);
}

}  // namespace

int main(int argc, char** argv) {
    MedianTimes reporter;
    // With 0 repetitions no options are added, so by default each benchmark runs once and its own
    // time serves as the median.
    if (!RunBenchmarks(argc, argv, 0, false, &reporter)) return 1;
    PrintRatio(reporter, "BM_QOVLock_LockUnlock", "BM_StdRecursiveMutex_LockUnlock", "lock/unlock uncontended");
    PrintRatio(reporter, "BM_QOVEvent_SetToWake/real_time", "BM_StdConditionVariable_SetToWake/real_time",
               "event set-to-wake round trip");
    return 0;
}
