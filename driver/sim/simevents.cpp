/*
 * Implements auto-reset events and the table that finds them by id. A successful Wait clears the
 * flag under the lock Set takes, so one Set frees at most one wait, and two Sets with no wait
 * between them count once. Find hands out a shared pointer, so an object outlives Close while
 * someone still holds it.
 */
#include "driver/sim/simevents.h"

#include "driver/sim/simclock.h"

#include <mutex>

void SimEventObject::Set() {
    std::lock_guard<SimMutex> lock(m_mutex);
    m_signalled = true;
    m_cv.NotifyOne();
}

void SimEventObject::Reset() {
    std::lock_guard<SimMutex> lock(m_mutex);
    m_signalled = false;
}

bool SimEventObject::Wait(uint32_t milliseconds) {
    // Fixed once, so repeated wakeups do not extend the timeout.
    const int64_t until = SimClock::Monotonic() + int64_t(milliseconds) * 1000000;
    std::lock_guard<SimMutex> lock(m_mutex);
    // Rechecks the flag after each wakeup, since another waiter may have consumed the signal. A
    // signal that arrives just as the time runs out still counts.
    while (!m_signalled) {
        if (milliseconds == 0xFFFFFFFFu) {
            m_cv.Wait(m_mutex);
        } else if (!m_cv.WaitUntil(m_mutex, until) && !m_signalled) {
            return false;
        }
    }
    m_signalled = false;
    return true;
}

SimEventTable& SimEventTable::Get() {
    static SimEventTable table;
    return table;
}

uint32_t SimEventTable::Create(bool initiallySignalled) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The counter wraps to 0 after id 0xFFFFFFFF and then stays there, which keeps old ids from
    // being handed out again.
    if (m_nextId == 0) return 0;
    const uint32_t id = m_nextId++;
    m_events.emplace(id, std::make_shared<SimEventObject>(initiallySignalled));
    return id;
}

std::shared_ptr<SimEventObject> SimEventTable::Find(uint32_t id) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_events.find(id);
    return it == m_events.end() ? nullptr : it->second;
}

bool SimEventTable::Close(uint32_t id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events.erase(id) != 0;
}
