#include "system/posix/lockimpl.h"

#include "system/debugshare.h"

#include <cerrno>

QOVLockImpl::QOVLockImpl(const char* name) : m_mutex(), m_valid(false) {
    if (name && name[0]) {
        QOV_LOG_FAILURE(3, "QOVLock  named locks are not supported (\"%.200s\")", name);
        return;
    }
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) return;
    if (pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 &&
        pthread_mutex_init(&m_mutex, &attr) == 0) {
        m_valid = true;
    }
    pthread_mutexattr_destroy(&attr);
}

QOVLockImpl::~QOVLockImpl() {
    if (m_valid) pthread_mutex_destroy(&m_mutex);
}

int QOVLockImpl::LockTimed(int timeoutMs) {
    if (timeoutMs == 0) return Outcome(pthread_mutex_trylock(&m_mutex));
#ifdef __SANITIZE_THREAD__
    // ThreadSanitizer does not intercept pthread_mutex_clocklock: it would
    // see the unlock of a lock it never saw taken, and miss what the lock
    // orders. The wall clock's timed lock is intercepted.
    const timespec deadline = qovposix::DeadlineAfter(timeoutMs, CLOCK_REALTIME);
    return Outcome(pthread_mutex_timedlock(&m_mutex, &deadline));
#else
    const timespec deadline = qovposix::DeadlineAfter(timeoutMs);
    return Outcome(pthread_mutex_clocklock(&m_mutex, CLOCK_MONOTONIC, &deadline));
#endif
}

int QOVLockImpl::Outcome(int rc) {
    if (rc == 0) return QOV_SUCCESS;
    if (rc == EBUSY || rc == ETIMEDOUT) return QOV_TIMEOUT;
    QOV_LOG_FAILURE(3, "QOVLock::Lock WaitForSingleObject() returns error %08x", unsigned(rc));
    return QOV_FAILURE;
}
