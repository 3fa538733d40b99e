/*
 * Forwards locking to a heap-allocated QOVLockImpl. The allocation is nothrow, so a failed one
 * leaves a null pointer, which Lock and Unlock answer with QOV_NOT_INITIALISED. QOVAutoLock pairs
 * the two calls over a scope.
 */
#include "system/qovlock.h"

#include "system/posix/lockimpl.h"
#include "system/qovresult.h"

#include <new>

QOVLock::QOVLock(const char* name) : m_impl(new (std::nothrow) QOVLockImpl(name)) {}

QOVLock::~QOVLock() { delete m_impl; }

int QOVLock::Lock(int timeoutMs) {
    if (!m_impl || !m_impl->IsValid()) return QOV_NOT_INITIALISED;
    return m_impl->Lock(timeoutMs);
}

int QOVLock::Unlock() {
    if (!m_impl || !m_impl->IsValid()) return QOV_NOT_INITIALISED;
    m_impl->Unlock();
    return QOV_SUCCESS;
}

QOVAutoLock::QOVAutoLock(QOVLock* lock) : m_lock(lock) {
    if (m_lock) m_lock->Lock(QOV_WAIT_FOREVER);
}

QOVAutoLock::~QOVAutoLock() {
    if (m_lock) m_lock->Unlock();
}
