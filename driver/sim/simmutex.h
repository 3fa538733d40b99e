// The locks of the simulated driver. They inherit priority: the timing
// thread runs above ordinary threads on real time, and a thread preempted
// while holding a card or an event must not hold up the card's interrupts.
#pragma once

#include <cstdint>
#include <pthread.h>

class SimMutex {
public:
    SimMutex();
    ~SimMutex();

    SimMutex(const SimMutex&) = delete;
    SimMutex& operator=(const SimMutex&) = delete;

    void lock();
    void unlock();
    bool try_lock();

private:
    friend class SimCondition;
    pthread_mutex_t m_mutex;
};

// A condition on CLOCK_MONOTONIC, waited for with its SimMutex held.
class SimCondition {
public:
    SimCondition();
    ~SimCondition();

    SimCondition(const SimCondition&) = delete;
    SimCondition& operator=(const SimCondition&) = delete;

    void Wait(SimMutex& mutex);
    // False when the time (ns of CLOCK_MONOTONIC) came first.
    bool WaitUntil(SimMutex& mutex, int64_t time);
    void NotifyOne();
    void NotifyAll();

private:
    pthread_cond_t m_cond;
};
