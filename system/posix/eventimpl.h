// POSIX side of QOVEvent: a flag guarded by a mutex, with a condition
// variable on CLOCK_MONOTONIC to wait for it.
#pragma once

#include <cstdint>
#include <pthread.h>

class QOVEventImpl {
public:
    QOVEventImpl(bool manualReset, const char* name);
    virtual ~QOVEventImpl();

    QOVEventImpl(const QOVEventImpl&) = delete;
    QOVEventImpl& operator=(const QOVEventImpl&) = delete;

    bool IsValid() const { return m_valid; }
    int Set(bool state);
    int Wait(int timeoutMs);
    virtual int GetEventObject(int64_t* object);

private:
    pthread_mutex_t m_mutex;
    pthread_cond_t m_cond;
    bool m_signalled;
    bool m_manualReset;
    bool m_valid;
};
