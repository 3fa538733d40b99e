#include "system/posix/threadimpl.h"

#include "system/debugshare.h"
#include "system/posix/deadline.h"
#include "system/qovresult.h"

#include <cerrno>
#include <cxxabi.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Set on a thread whose body deleted its own QOVThread: the entry must not
// touch the object again once the body returns.
thread_local bool t_ownerDeleted = false;

std::atomic<bool> g_priorityRefusalLogged{false};

// The catch-all every thread body runs in. The forced-unwind "exception" of
// cancellation and pthread_exit carries no C++ object: binding the handler's
// reference to it is what the language runtime expects, but the sanitizer's
// null-reference check would stop the thread there.
__attribute__((no_sanitize("undefined"))) bool RunBody(QOVThread* owner, QOVThreadFunction function, void* context) {
    try {
        if (function) {
            function(owner, context);
        } else {
            owner->Run();
        }
    } catch (abi::__forced_unwind&) {
        // Cancellation and pthread_exit unwind through here; they must go on.
        throw;
    } catch (...) {
        QOVDebugShare::Write(0, 3, __FILE__, __LINE__,
                             "QOVThread(%p)::ThreadProcStatic exception in thread function",
                             static_cast<void*>(owner));
        return false;
    }
    return true;
}

}  // namespace

QOVThreadImpl::QOVThreadImpl(QOVThread* owner)
    : m_owner(owner), m_handle(), m_hasHandle(false), m_threadId(0), m_priority(2),
      m_function(nullptr), m_context(nullptr), m_terminate(false), m_ended(false) {
    sem_init(&m_started, 0, 0);
}

QOVThreadImpl::~QOVThreadImpl() {
    if (IsCurrentThread()) {
        // The body is deleting its own object. Nobody else can join this
        // thread any more; it ends by itself and touches nothing of ours.
        // The thread knows its id before its body runs, but the handle is
        // only known once Start, which holds the lock, has had
        // pthread_create's answer: a body quick enough to get here first
        // waits for it, or it would join itself and the entry would write
        // to the freed object.
        QOVAutoLock guard(&m_lock);
        pthread_detach(m_handle);
        t_ownerDeleted = true;
    } else {
        Stop(QOV_WAIT_FOREVER);
    }
    sem_destroy(&m_started);
}

bool QOVThreadImpl::NiceForCode(int code, int* nice) {
    // lowest, normal, highest, time critical, above normal
    static const int kNice[] = {10, 0, -10, -20, -5};
    if (code < 1 || code > 5) return false;
    *nice = kNice[code - 1];
    return true;
}

void QOVThreadImpl::Attach(QOVThreadFunction function, void* context) {
    m_function = function;
    m_context = context;
}

void* QOVThreadImpl::ThreadProcStatic(void* arg) {
    auto* impl = static_cast<QOVThreadImpl*>(arg);
    if (!impl) return reinterpret_cast<void*>(0);
    impl->m_threadId.store(uint32_t(gettid()), std::memory_order_release);
    sem_post(&impl->m_started);

    struct EndMark {
        QOVThreadImpl* impl;
        ~EndMark() {
            if (!t_ownerDeleted) impl->m_ended.store(true, std::memory_order_release);
        }
    } endMark{impl};

    return reinterpret_cast<void*>(RunBody(impl->m_owner, impl->m_function, impl->m_context) ? 1 : 0);
}

int QOVThreadImpl::Start() {
    QOVAutoLock guard(&m_lock);
    if (m_hasHandle.load()) return QOV_SUCCESS;
    m_terminate.store(false, std::memory_order_release);
    m_ended.store(false);
    m_threadId.store(0);

    const int rc = pthread_create(&m_handle, nullptr, ThreadProcStatic, this);
    if (rc != 0) {
        m_threadId.store(0);
        QOV_LOG_FAILURE(3, "QOVThread::Start  thread creation failed (err=%d)", rc);
        return QOV_FAILURE;
    }
    m_hasHandle.store(true);
    // The priority is set through the kernel's id of the thread, which only
    // the thread itself can tell.
    while (sem_wait(&m_started) != 0 && errno == EINTR) {
    }
    SetPriority(m_priority);
    return QOV_SUCCESS;
}

int QOVThreadImpl::Stop(int timeoutMs) {
    QOVAutoLock guard(&m_lock);
    if (!m_hasHandle.load()) return QOV_SUCCESS;
    m_terminate.store(true, std::memory_order_release);

    int rc;
    if (IsCurrentThread()) {
        // A thread cannot wait for itself, and a join of oneself is not
        // promised to be refused: the body learns it from our answer.
        rc = EDEADLK;
    } else if (timeoutMs == 0) {
        rc = pthread_tryjoin_np(m_handle, nullptr);
        if (rc == EBUSY) rc = ETIMEDOUT;
    } else if (qovposix::IsInfinite(timeoutMs)) {
        rc = pthread_join(m_handle, nullptr);
    } else {
#ifdef __SANITIZE_THREAD__
        // ThreadSanitizer does not intercept pthread_clockjoin_np: it would
        // take the joined thread for leaked and miss that its work happened
        // before the join. The wall clock's join is intercepted.
        const timespec deadline = qovposix::DeadlineAfter(timeoutMs, CLOCK_REALTIME);
        rc = pthread_timedjoin_np(m_handle, nullptr, &deadline);
#else
        const timespec deadline = qovposix::DeadlineAfter(timeoutMs);
        rc = pthread_clockjoin_np(m_handle, nullptr, CLOCK_MONOTONIC, &deadline);
#endif
    }
    if (rc == ETIMEDOUT) {
        QOV_LOG_FAILURE(4, "QOVThread::Stop  timeout waiting to stop");
        return QOV_TIMEOUT;
    }
    if (rc != 0) {
        QOV_LOG_FAILURE(4, "QOVThread::Stop  thread failed to stop");
        return QOV_FAILURE;
    }
    m_hasHandle.store(false);
    m_threadId.store(0);
    return QOV_SUCCESS;
}

int QOVThreadImpl::Kill(int /*exitCode*/) {
    QOVAutoLock guard(&m_lock);
    if (!m_hasHandle.load() || m_ended.load()) return QOV_SUCCESS;
    QOV_LOG_FAILURE(3, "QOVThread::Kill  a running thread cannot be terminated; use Stop");
    return QOV_FAILURE;
}

bool QOVThreadImpl::IsActive() const {
    return m_hasHandle.load() && !m_ended.load(std::memory_order_acquire);
}

bool QOVThreadImpl::IsCurrentThread() const {
    const uint32_t id = m_threadId.load(std::memory_order_acquire);
    return id != 0 && id == uint32_t(gettid());
}

int QOVThreadImpl::GetPriority() {
    QOVAutoLock guard(&m_lock);
    return m_priority;
}

int QOVThreadImpl::SetPriority(int code) {
    QOVAutoLock guard(&m_lock);
    m_priority = code;
    if (!m_hasHandle.load()) return QOV_SUCCESS;
    return ApplyPriority(code);
}

int QOVThreadImpl::ApplyPriority(int code) {
    int nice = 0;
    if (!NiceForCode(code, &nice)) {
        QOV_LOG_FAILURE(3, "QOVThread(%p)::SetPriority:  bad thread priority %d", static_cast<void*>(m_owner),
                        code);
        return QOV_BAD_ARGUMENT;
    }
    if (m_ended.load()) return QOV_SUCCESS;  // nothing left to apply it to
    const id_t tid = id_t(m_threadId.load());
    if (setpriority(PRIO_PROCESS, tid, nice) == 0) return QOV_SUCCESS;
    if (errno == EACCES || errno == EPERM) {
        // Raising a priority needs a privilege most users lack; running at
        // the priority it has is no reason to fail the caller.
        bool expected = false;
        if (g_priorityRefusalLogged.compare_exchange_strong(expected, true)) {
            QOV_LOG_FAILURE(4, "QOVThread::SetPriority  no privilege to raise thread priority %d; "
                               "threads keep their current priority", code);
        }
        return QOV_SUCCESS;
    }
    if (errno == ESRCH) return QOV_SUCCESS;  // the thread has just returned
    QOV_LOG_FAILURE(3, "QOVThread::SetPriority  setpriority failed (err=%d)", errno);
    return QOV_FAILURE;
}
