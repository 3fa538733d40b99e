/*
 * Passes thread control to a platform object it owns and supplies the default body: set up, loop
 * until told to stop, clean up. The platform object is allocated without throwing, so it may be
 * null; starting then fails, while stopping succeeds because nothing runs.
 */
#include "system/thread.h"

#include "system/debugshare.h"
#include "system/posix/threadimpl.h"
#include "system/qovresult.h"
#include "system/qovtime.h"

#include <new>

QOVThread::QOVThread() : m_impl(new (std::nothrow) QOVThreadImpl(this)) {}

QOVThread::~QOVThread() { delete m_impl; }

int QOVThread::Start() { return m_impl ? m_impl->Start() : QOV_FAILURE; }

int QOVThread::Stop(int timeoutMs) { return m_impl ? m_impl->Stop(timeoutMs) : QOV_SUCCESS; }

int QOVThread::Kill(int exitCode) { return m_impl ? m_impl->Kill(exitCode) : QOV_SUCCESS; }

bool QOVThread::IsActive() { return m_impl && m_impl->IsActive(); }

bool QOVThread::IsCurrentThread() { return m_impl && m_impl->IsCurrentThread(); }

int QOVThread::SetPriority(int code) { return m_impl ? m_impl->SetPriority(code) : QOV_FAILURE; }

int QOVThread::GetPriority(int* code) {
    if (!m_impl) return QOV_FAILURE;
    if (!code) return QOV_NOT_INITIALISED;
    *code = m_impl->GetPriority();
    return QOV_SUCCESS;
}

int QOVThread::Run() {
    // A result of 0 skips the clean-up too; other results, error codes included, go on to the
    // loop.
    if (ThreadSetUp() == 0) return 0;
    // The flag is tested before each pass, so a stop requested during set-up skips the loop but
    // still cleans up.
    while (!IsTerminateRequested() && ThreadLoop()) {
    }
    return ThreadCleanUp();
}

int QOVThread::ThreadSetUp() { return QOV_SUCCESS; }

bool QOVThread::ThreadLoop() {
    QOV_LOG_FAILURE(4, "QOVThread::ThreadLoop  looping doing nothing");
    // A stop may go unnoticed for up to this second.
    QOVTime::SleepMilliseconds(1000);
    return true;
}

int QOVThread::ThreadCleanUp() { return QOV_SUCCESS; }

bool QOVThread::IsTerminateRequested() { return !m_impl || m_impl->IsTerminateRequested(); }

int QOVThread::Attach(QOVThreadFunction function, void* context) {
    if (!m_impl) return QOV_FAILURE;
    m_impl->Attach(function, context);
    return QOV_SUCCESS;
}

int QOVThread::SetThreadOption(int /*value*/) { return QOV_FAILURE; }
