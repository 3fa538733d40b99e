// POSIX side of QOVThread: one joinable pthread per start, with the
// priority codes mapped to per-thread nice values.
#pragma once

#include "system/qovlock.h"
#include "system/thread.h"

#include <atomic>
#include <cstdint>
#include <pthread.h>
#include <semaphore.h>

class QOVThreadImpl {
public:
    explicit QOVThreadImpl(QOVThread* owner);
    virtual ~QOVThreadImpl();

    QOVThreadImpl(const QOVThreadImpl&) = delete;
    QOVThreadImpl& operator=(const QOVThreadImpl&) = delete;

    int Start();
    int Stop(int timeoutMs);
    int Kill(int exitCode);
    bool IsActive() const;
    bool IsCurrentThread() const;
    int SetPriority(int code);
    int GetPriority();
    bool IsTerminateRequested() const { return m_terminate.load(std::memory_order_acquire); }
    void Attach(QOVThreadFunction function, void* context);

    // The nice value a priority code maps to; false for codes outside 1..5.
    static bool NiceForCode(int code, int* nice);

private:
    static void* ThreadProcStatic(void* arg);
    int ApplyPriority(int code);

    QOVThread* m_owner;
    pthread_t m_handle;
    std::atomic<bool> m_hasHandle;
    std::atomic<uint32_t> m_threadId;  // kernel thread id, 0 while none
    int m_priority;
    QOVThreadFunction m_function;
    void* m_context;
    QOVLock m_lock;
    std::atomic<bool> m_terminate;
    std::atomic<bool> m_ended;  // the body has returned (or unwound)
    sem_t m_started;            // posted once the new thread knows its id
};
