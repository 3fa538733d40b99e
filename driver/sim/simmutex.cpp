/*
 * Wraps pthread mutexes and condition variables, asking for priority inheritance so that a waiting
 * high-priority thread lifts the one that holds the lock. A condition waits on the pthread mutex
 * inside a SimMutex, which the caller must hold; the wait releases it and takes it again before
 * returning.
 */
#include "driver/sim/simmutex.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

SimMutex::SimMutex() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // Without priority inheritance (not every system has it) a plain mutex.
    if (pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT) != 0 ||
        pthread_mutex_init(&m_mutex, &attr) != 0) {
        pthread_mutex_init(&m_mutex, nullptr);
    }
    pthread_mutexattr_destroy(&attr);
}

SimMutex::~SimMutex() { pthread_mutex_destroy(&m_mutex); }

void SimMutex::lock() {
    // Fails only on misuse (a deadlock on itself), which must not go on.
    if (pthread_mutex_lock(&m_mutex) != 0) std::abort();
}

void SimMutex::unlock() { pthread_mutex_unlock(&m_mutex); }

bool SimMutex::try_lock() { return pthread_mutex_trylock(&m_mutex) == 0; }

SimCondition::SimCondition() {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // The default, CLOCK_REALTIME, would move the deadlines whenever the system time is set.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&m_cond, &attr);
    pthread_condattr_destroy(&attr);
}

SimCondition::~SimCondition() { pthread_cond_destroy(&m_cond); }

void SimCondition::Wait(SimMutex& mutex) { pthread_cond_wait(&m_cond, &mutex.m_mutex); }

bool SimCondition::WaitUntil(SimMutex& mutex, int64_t time) {
    // A negative tv_nsec would be rejected with EINVAL, which the test below would read as a
    // wake-up; 0 is long past and times out.
    if (time < 0) time = 0;
    const timespec ts{time_t(time / 1000000000), long(time % 1000000000)};
    return pthread_cond_timedwait(&m_cond, &mutex.m_mutex, &ts) != ETIMEDOUT;
}

void SimCondition::NotifyOne() { pthread_cond_signal(&m_cond); }

void SimCondition::NotifyAll() { pthread_cond_broadcast(&m_cond); }
