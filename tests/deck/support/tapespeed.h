// The simulated deck's tape speed over a window of the wall clock, for the
// tests of what sets it.
#pragma once

#include "driver/vtr/vtrdeck.h"

#include <chrono>
#include <thread>

// In multiples of normal play. Each end of the window is a position read
// with the clock read just before and after it; a pair the machine held
// apart (the thread taken off its core between the reads) is read again,
// so the speed does not depend on how the test's thread was scheduled. At
// normal speed the head moves at frame edges: a window counts whole
// frames, one fewer than it lasted when it opens just after an edge and
// closes just before one (over 400 ms, a twelfth off), so callers give
// those speeds a longer window.
inline double MeasuredTapeSpeed(VtrDeck& deck, std::chrono::milliseconds window) {
    using Clock = std::chrono::steady_clock;
    struct Sample {
        double position;
        Clock::time_point at;
    };
    const auto sample = [&deck] {
        Sample s{};
        for (int tries = 0; tries < 1000; ++tries) {
            const Clock::time_point before = Clock::now();
            s.position = deck.Position();
            const Clock::time_point after = Clock::now();
            s.at = before + (after - before) / 2;
            if (after - before < std::chrono::milliseconds(1)) break;
        }
        return s;
    };
    const double rate = deck.Format() == VtrFormat::k25 ? 25.0 : 30000.0 / 1001.0;
    const Sample first = sample();
    std::this_thread::sleep_for(window);
    const Sample last = sample();
    return (last.position - first.position) / std::chrono::duration<double>(last.at - first.at).count() / rate;
}
