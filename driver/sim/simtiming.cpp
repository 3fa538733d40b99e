/*
 * Computes when each interrupt of one card is due and raises it, either from a manual step or from
 * a thread that sleeps until the deadline. Run, SetTiming and the queries share the index of the
 * next interrupt and an origin, from which Deadline derives due times. Raise hands each interrupt
 * to the card's callback with the lock held. A change to the schedule notifies the condition, so
 * the sleeping thread works out its deadline again.
 */
#include "driver/sim/simtiming.h"

#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <ctime>

SimTimingEngine::SimTimingEngine(SimMutex& cardMutex, const SimClock& clock, RaiseFn raise,
                                 PacingFn pacing, BetweenFn between)
    : m_mutex(cardMutex),
      m_clock(clock),
      m_raise(std::move(raise)),
      m_pacing(std::move(pacing)),
      m_between(std::move(between)) {}

// Must not run with the card lock held, because StopThread takes it. A std::thread still joinable
// when destroyed would end the process.
SimTimingEngine::~SimTimingEngine() { StopThread(); }

// Multiplies everything before the one division, so rounding never adds up: at 60000/1001 and unit
// scale, one period is 16683333 ns but three are exactly 50050000. The 128-bit product keeps large
// counts from overflowing. The timing must be valid, or the divisor may be zero.
int64_t SimTimingEngine::Periods(uint64_t count) const {
    const uint64_t scale =
        m_clock.Mode() == SimClockMode::kScaled ? m_clock.Scale() : SimClock::kUnitScale;
    const unsigned __int128 num = (unsigned __int128)count * 1000000000u *
                                  m_timing.InterruptRateDen() * SimClock::kUnitScale;
    const unsigned __int128 den = (unsigned __int128)m_timing.InterruptRateNum() * scale;
    return int64_t(num / den);
}

int64_t SimTimingEngine::Deadline(uint64_t index) const {
    return m_originTime + Periods(index - m_originIndex + 1);
}

// With two fields per frame, even distances from the field origin begin a frame: for origin 7,
// interrupts 7 and 9 do and 8 does not.
bool SimTimingEngine::IsFrameBoundary(uint64_t index) const {
    return m_timing.fieldsPerFrame != 2 || (index - m_fieldOrigin) % 2 == 0;
}

void SimTimingEngine::SetTiming(const SimVideoTiming& timing) {
    if (timing.SameSchedule(m_timing)) {
        m_timing = timing;
        return;
    }
    if (timing.valid) {
        if (m_timing.valid) {
            // Taken before m_timing is replaced, since Deadline uses the old period.
            const int64_t due = Deadline(m_next);
            m_timing = timing;
            // Steps back one new period so that the pending deadline stays put: due at 100 ms with
            // a new 20 ms period gives origin 80, then deadlines 100 and 120.
            m_originTime = due - Periods(1);
        } else {
            m_timing = timing;
            m_originTime = m_clock.Now();
        }
        m_originIndex = m_next;
        m_fieldOrigin = m_next;
    } else {
        m_timing = timing;
    }
    m_cv.NotifyAll();
}

// Leaves m_fieldOrigin alone, so the alternation of fields carries on.
void SimTimingEngine::Reanchor() {
    m_originIndex = m_next;
    m_originTime = m_clock.Now();
    m_cv.NotifyAll();
}

void SimTimingEngine::Restart() {
    m_timing = SimVideoTiming();
    m_next = 0;
    m_originIndex = 0;
    m_originTime = 0;
    m_fieldOrigin = 0;
    m_cv.NotifyAll();
}

bool SimTimingEngine::DeadlineOf(uint64_t ahead, int64_t* time) const {
    if (!m_timing.valid) return false;
    *time = Deadline(m_next + ahead);
    return true;
}

void SimTimingEngine::RaiseNext(int64_t time) {
    if (m_timing.valid) Raise(time, SimClock::Monotonic());
}

void SimTimingEngine::Raise(int64_t time, int64_t raisedAt) {
    SimInterrupt irq;
    irq.index = m_next;
    irq.time = time;
    irq.raisedAt = raisedAt;
    irq.frameBoundary = IsFrameBoundary(m_next);
    irq.field = irq.frameBoundary ? 0 : 1;
    irq.frameRateNum = m_timing.frameRateNum;
    irq.frameRateDen = m_timing.frameRateDen;
    // Counted before the callback, which therefore already sees this interrupt in InterruptsRaised
    // and the following one as next.
    ++m_next;
    m_raise(irq);
}

void SimTimingEngine::StartThread() {
    std::lock_guard<SimMutex> lock(m_mutex);
    if (m_thread.joinable()) return;
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
    // Interrupts are hardware's: on real time, let them come before ordinary
    // work where the system allows it (quietly not, where it does not). The
    // other modes may raise interrupts back to back and stay ordinary.
    if (m_clock.Mode() == SimClockMode::kRealTime) {
        sched_param param{};
        param.sched_priority = sched_get_priority_min(SCHED_FIFO);
        pthread_setschedparam(m_thread.native_handle(), SCHED_FIFO, &param);
    }
}

void SimTimingEngine::StopThread() {
    {
        std::lock_guard<SimMutex> lock(m_mutex);
        m_stop = true;
    }
    m_cv.NotifyAll();
    // Joined after the lock is released, as Run needs it to see m_stop and leave.
    if (m_thread.joinable()) m_thread.join();
}

void SimTimingEngine::Run() {
    std::unique_lock<SimMutex> lock(m_mutex);
    while (!m_stop) {
        if (!m_timing.valid) {
            m_cv.Wait(m_mutex);
            continue;
        }
        const int64_t now = SimClock::Monotonic();
        if (m_clock.Mode() == SimClockMode::kPaced) {
            const SimPacing pacing = m_pacing();
            if (pacing != SimPacing::kNone) {
                // A hold takes effect only where a frame begins, so a frame already started still
                // gets its second field.
                if (pacing == SimPacing::kHold && IsFrameBoundary(m_next)) {
                    m_cv.Wait(m_mutex);
                    continue;
                }
                Raise(now, now);
                // Should pacing stop, real time resumes from this interrupt.
                m_originIndex = m_next;
                m_originTime = now;
                // Let requests in between interrupts raised back to back.
                lock.unlock();
                if (m_between) m_between();
                std::this_thread::yield();
                lock.lock();
                continue;
            }
        }
        const int64_t due = Deadline(m_next);
        if (now < due) {
            // The loop starts over after the wait, since the schedule or m_stop may have changed
            // meanwhile.
            m_cv.WaitUntil(m_mutex, due);
            continue;
        }
        // A late thread raises the interrupts it missed one after the other,
        // each with the time it was due, so counts stay exact.
        Raise(due, now);
        if (m_between) {
            lock.unlock();
            m_between();
            lock.lock();
        }
        // The hook ran without the lock: the format may have gone invalid
        // meanwhile, and then nothing is due (and no period divides).
        if (m_timing.valid && SimClock::Monotonic() >= Deadline(m_next)) {
            lock.unlock();
            std::this_thread::yield();
            lock.lock();
        }
    }
}

int64_t SimTimingEngine::ThreadCpuNanoseconds() const {
    std::lock_guard<SimMutex> lock(m_mutex);
    if (!m_thread.joinable()) return 0;
    clockid_t clock;
    timespec ts{};
    if (pthread_getcpuclockid(const_cast<std::thread&>(m_thread).native_handle(), &clock) != 0 ||
        clock_gettime(clock, &ts) != 0) {
        return 0;
    }
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
