// POSIX side of QOVLock: a recursive pthread mutex; timed waits run on
// CLOCK_MONOTONIC like every other clock of the system.
#pragma once

#include "system/posix/deadline.h"
#include "system/qovresult.h"

#include <pthread.h>

class QOVLockImpl {
public:
    explicit QOVLockImpl(const char* name);
    ~QOVLockImpl();

    QOVLockImpl(const QOVLockImpl&) = delete;
    QOVLockImpl& operator=(const QOVLockImpl&) = delete;

    bool IsValid() const { return m_valid; }
    // The untimed lock and the unlock are inline: they are what every frame
    // queue pays, and should cost no more than the bare mutex.
    int Lock(int timeoutMs) {
        if (qovposix::IsInfinite(timeoutMs)) {
            const int rc = pthread_mutex_lock(&m_mutex);
            return rc == 0 ? QOV_SUCCESS : Outcome(rc);
        }
        return LockTimed(timeoutMs);
    }
    // Unlocking a mutex this thread does not hold is refused by pthreads;
    // like the release it stands for, the outcome is not reported.
    void Unlock() { pthread_mutex_unlock(&m_mutex); }

private:
    int LockTimed(int timeoutMs);
    static int Outcome(int rc);

    pthread_mutex_t m_mutex;
    bool m_valid;
};
