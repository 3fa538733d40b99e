// Millisecond time-outs turned into absolute deadlines (CLOCK_MONOTONIC
// unless told) for the pthread calls that take one.
#pragma once

#include <cstdint>
#include <ctime>

namespace qovposix {

// Time-outs are unsigned 32-bit counts in the platform's sense: all ones
// waits without limit, every other value (even a negative int) is a count.
inline bool IsInfinite(int timeoutMs) { return uint32_t(timeoutMs) == UINT32_MAX; }

inline timespec DeadlineAfter(int timeoutMs, clockid_t clock = CLOCK_MONOTONIC) {
    timespec now{};
    clock_gettime(clock, &now);
    const uint32_t ms = uint32_t(timeoutMs);
    int64_t sec = int64_t(now.tv_sec) + ms / 1000;
    int64_t nsec = int64_t(now.tv_nsec) + int64_t(ms % 1000) * 1000000;
    if (nsec >= 1000000000) {
        nsec -= 1000000000;
        ++sec;
    }
    timespec deadline{};
    deadline.tv_sec = time_t(sec);
    deadline.tv_nsec = long(nsec);
    return deadline;
}

}  // namespace qovposix
