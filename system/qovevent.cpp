/*
 * Forwards event operations to a QOVEventImpl that each event owns. Without a usable one they
 * answer QOV_NOT_INITIALISED.
 */
#include "system/qovevent.h"

#include "system/posix/eventimpl.h"
#include "system/qovresult.h"

#include <new>

// A failed allocation leaves m_impl null instead of throwing, so the operations test for null as
// well as for IsValid.
QOVEvent::QOVEvent(bool manualReset, const char* name)
    : m_impl(new (std::nothrow) QOVEventImpl(manualReset, name)) {}

QOVEvent::~QOVEvent() { delete m_impl; }

int QOVEvent::Signal() {
    if (!m_impl || !m_impl->IsValid()) return QOV_NOT_INITIALISED;
    return m_impl->Set(true);
}

int QOVEvent::Clear() {
    if (!m_impl || !m_impl->IsValid()) return QOV_NOT_INITIALISED;
    return m_impl->Set(false);
}

int QOVEvent::SetState(bool state) { return state ? Signal() : Clear(); }

int QOVEvent::GetState(bool* state) {
    if (!m_impl || !m_impl->IsValid()) return QOV_NOT_INITIALISED;
    if (!state) return QOV_SUCCESS;
    // A zero time-out never sleeps; on an automatic event a successful poll uses up the signal a
    // waiter would have received.
    const int rc = m_impl->Wait(0);
    if (rc == QOV_SUCCESS) {
        *state = true;
    } else if (rc == QOV_TIMEOUT) {
        *state = false;
    } else {
        return rc;
    }
    return QOV_SUCCESS;
}

int QOVEvent::WaitForSignal(int timeoutMs) {
    if (!m_impl || !m_impl->IsValid()) return QOV_NOT_INITIALISED;
    return m_impl->Wait(timeoutMs);
}

int QOVEvent::GetEventObject(int64_t* object) {
    if (!m_impl || !m_impl->IsValid()) return QOV_NOT_INITIALISED;
    return m_impl->GetEventObject(object);
}
