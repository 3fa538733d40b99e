// The simulator's clock: CLOCK_MONOTONIC, or the time a test steps by hand.
#pragma once

#include <atomic>
#include <cstdint>

enum class SimClockMode {
    kRealTime,  // interrupts at the format's rate
    kScaled,    // interrupts a fixed factor faster
    kManual,    // no timing threads: the test steps the time
    kPaced,     // the next frame as soon as the consumer is ready
};

class SimClock {
public:
    static constexpr uint64_t kUnitScale = 1000;  // scale in thousandths

    // CLOCK_MONOTONIC in nanoseconds.
    static int64_t Monotonic();

    SimClockMode Mode() const { return SimClockMode(m_mode.load()); }
    // Thousandths of the real rate the interrupts run at (1000 unless scaled).
    uint64_t Scale() const { return m_scale.load(); }
    // The manual clock's time in manual mode, else CLOCK_MONOTONIC.
    int64_t Now() const;

    // Changed only while no timing thread runs.
    void SetMode(SimClockMode mode, uint64_t scale);
    void SetManualTime(int64_t time) { m_manualTime.store(time); }

private:
    std::atomic<int> m_mode{int(SimClockMode::kRealTime)};
    std::atomic<uint64_t> m_scale{kUnitScale};
    std::atomic<int64_t> m_manualTime{0};
};
