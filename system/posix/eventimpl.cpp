/*
 * Builds an event that threads can set and wait for out of a flag, a mutex and a condition
 * variable. Set changes the flag under the mutex and wakes waiters; Wait sleeps until it sees the
 * flag set or its deadline passes, and clears the flag of an automatic event. Neither checks
 * m_valid, so callers must ask IsValid first.
 */
#include "system/posix/eventimpl.h"

#include "system/debugshare.h"
#include "system/posix/deadline.h"
#include "system/qovresult.h"

#include <cerrno>

QOVEventImpl::QOVEventImpl(bool manualReset, const char* name)
    : m_mutex(), m_cond(), m_signalled(false), m_manualReset(manualReset), m_valid(false) {
    if (name && name[0]) {
        QOV_LOG_FAILURE(3, "QOVEvent  named events are not supported (\"%.200s\")", name);
        return;
    }
    if (pthread_mutex_init(&m_mutex, nullptr) != 0) return;
    pthread_condattr_t attr;
    bool condOk = false;
    if (pthread_condattr_init(&attr) == 0) {
        // Must be the clock DeadlineAfter uses by default, or Wait's deadlines would be measured
        // against the wrong time.
        condOk = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0 &&
                 pthread_cond_init(&m_cond, &attr) == 0;
        pthread_condattr_destroy(&attr);
    }
    if (!condOk) {
        pthread_mutex_destroy(&m_mutex);
        return;
    }
    m_valid = true;
}

QOVEventImpl::~QOVEventImpl() {
    // After a failed construction nothing is left to destroy: the constructor has already undone
    // its partial set-up.
    if (!m_valid) return;
    pthread_cond_destroy(&m_cond);
    pthread_mutex_destroy(&m_mutex);
}

int QOVEventImpl::Set(bool state) {
    if (pthread_mutex_lock(&m_mutex) != 0) return QOV_FAILURE;
    m_signalled = state;
    // Woken under the mutex: a waiter that returns may destroy the event at
    // once, so nothing here may touch it after the unlock.
    if (state) {
        if (m_manualReset) {
            pthread_cond_broadcast(&m_cond);
        } else {
            // One waiter is enough, as the first to return clears the flag.
            pthread_cond_signal(&m_cond);
        }
    }
    pthread_mutex_unlock(&m_mutex);
    return QOV_SUCCESS;
}

int QOVEventImpl::Wait(int timeoutMs) {
    int rc = pthread_mutex_lock(&m_mutex);
    if (rc != 0) {
        QOV_LOG_FAILURE(3, "QOVEvent::WaitForSignal WaitForSingleObject() returns error %08x", unsigned(rc));
        return QOV_FAILURE;
    }
    if (!m_signalled && timeoutMs != 0) {
        if (qovposix::IsInfinite(timeoutMs)) {
            while (!m_signalled && rc == 0) rc = pthread_cond_wait(&m_cond, &m_mutex);
        } else {
            // Computed once, before the loop: a wake-up that finds the flag clear resumes the same
            // wait instead of restarting the time-out.
            const timespec deadline = qovposix::DeadlineAfter(timeoutMs);
            while (!m_signalled && rc == 0) rc = pthread_cond_timedwait(&m_cond, &m_mutex, &deadline);
        }
    }
    int result;
    if (m_signalled) {
        // A set event wins over a time-out that raced with it.
        if (!m_manualReset) m_signalled = false;
        result = QOV_SUCCESS;
    } else if (rc == 0 || rc == ETIMEDOUT) {
        // rc is 0 here only for a poll (timeoutMs 0), which skipped both loops.
        result = QOV_TIMEOUT;
    } else {
        result = QOV_FAILURE;
    }
    pthread_mutex_unlock(&m_mutex);
    if (result == QOV_FAILURE) {
        QOV_LOG_FAILURE(3, "QOVEvent::WaitForSignal WaitForSingleObject() returns error %08x", unsigned(rc));
    }
    return result;
}

int QOVEventImpl::GetEventObject(int64_t* object) {
    if (object) *object = int64_t(reinterpret_cast<intptr_t>(this));
    return QOV_SUCCESS;
}
