/*
 * Reads the simulator's time in nanoseconds from CLOCK_MONOTONIC, or in manual mode from a stored
 * value.
 */
#include "driver/sim/simclock.h"

#include <ctime>

int64_t SimClock::Monotonic() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t SimClock::Now() const {
    return Mode() == SimClockMode::kManual ? m_manualTime.load() : Monotonic();
}

void SimClock::SetMode(SimClockMode mode, uint64_t scale) {
    // Seeded before the mode changes, so Now() continues from the present; setting manual mode
    // again keeps the stepped time.
    if (mode == SimClockMode::kManual && Mode() != SimClockMode::kManual) {
        m_manualTime.store(Monotonic());
    }
    m_scale.store(mode == SimClockMode::kScaled ? scale : kUnitScale);
    m_mode.store(int(mode));
}
