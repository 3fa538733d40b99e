// The vertical-interrupt schedule of one simulated card, and the thread that
// keeps it in the running clock modes.
//
// Interrupt n is due at origin + (n - originIndex + 1) x period, the period
// taken as an exact fraction of the format's rate (1001-based rates never
// drift). When a format becomes valid the origin is the time of the change,
// so the first interrupt comes one period later and begins field 0. A change
// of rate lets the interrupt already due keep its time and applies the new
// period from there; that interrupt begins field 0 of the new format. While
// the format is invalid nothing is due.
//
// Everything but the thread control runs with the card's lock held: the
// engine shares the card's mutex and raises interrupts through the card.
#pragma once

#include "driver/sim/simclient.h"
#include "driver/sim/simclock.h"
#include "driver/sim/simformat.h"
#include "driver/sim/simmutex.h"

#include <functional>
#include <thread>

class SimTimingEngine {
public:
    using RaiseFn = std::function<void(SimInterrupt&)>;
    using PacingFn = std::function<SimPacing()>;
    using BetweenFn = std::function<void()>;

    // `between` runs on the timing thread after each interrupt, without the
    // card lock: work that must not delay the next interrupt's delivery.
    SimTimingEngine(SimMutex& cardMutex, const SimClock& clock, RaiseFn raise, PacingFn pacing,
                    BetweenFn between = BetweenFn());
    ~SimTimingEngine();

    SimTimingEngine(const SimTimingEngine&) = delete;
    SimTimingEngine& operator=(const SimTimingEngine&) = delete;

    // Card lock held.
    void SetTiming(const SimVideoTiming& timing);
    const SimVideoTiming& Timing() const { return m_timing; }
    // The clock's mode or scale changed: the next interrupt is due one
    // period from the clock's present time.
    void Reanchor();
    // Something a paced decision depends on changed.
    void Wake() { m_cv.NotifyAll(); }
    // Forget the schedule: a card that is plugged in again starts afresh.
    void Restart();
    // The time the next interrupt is due; false while the format is invalid.
    bool NextDeadline(int64_t* time) const { return DeadlineOf(0, time); }
    // When the interrupt that many after the next one is due.
    bool DeadlineOf(uint64_t ahead, int64_t* time) const;
    // Manual stepping: raise the next interrupt with this time.
    void RaiseNext(int64_t time);
    uint64_t InterruptsRaised() const { return m_next; }

    // Without the card lock. The thread runs in the real-time, scaled and
    // paced modes.
    void StartThread();
    void StopThread();
    // CPU time the thread used so far; 0 without a thread.
    int64_t ThreadCpuNanoseconds() const;

private:
    void Run();
    int64_t Deadline(uint64_t index) const;
    int64_t Periods(uint64_t count) const;
    bool IsFrameBoundary(uint64_t index) const;
    void Raise(int64_t time, int64_t raisedAt);

    SimMutex& m_mutex;
    const SimClock& m_clock;
    RaiseFn m_raise;
    PacingFn m_pacing;
    BetweenFn m_between;
    SimCondition m_cv;
    std::thread m_thread;
    bool m_stop = false;

    SimVideoTiming m_timing;
    uint64_t m_next = 0;         // index of the next interrupt
    uint64_t m_originIndex = 0;
    int64_t m_originTime = 0;
    uint64_t m_fieldOrigin = 0;  // an interrupt that began field 0
};
