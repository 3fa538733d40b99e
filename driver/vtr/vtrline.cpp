/*
 * Carries bytes between a test and the deck in memory: Write queues them on the wire's timed
 * input, while the wire's thread appends replies to m_received, where Read waits for them.
 */
#include "driver/vtr/vtrline.h"

#include "driver/vtr/vtrdeck.h"

#include <mutex>

VtrLine::VtrLine(VtrDeck& deck) : VtrWire(deck) {
    deck.UseClock([this] { return Now(); });
    StartThread();
}

// The thread calls ToHost, which uses this class's own members, so it must end before they are
// destroyed.
VtrLine::~VtrLine() { StopThread(); }

size_t VtrLine::Write(const uint8_t* bytes, size_t count) {
    FromHost(bytes, count);
    return count;
}

size_t VtrLine::Read(uint8_t* buffer, size_t count, int timeoutMs) {
    const int64_t until = Now() + int64_t(timeoutMs) * 1000000;
    std::lock_guard<SimMutex> lock(m_mutex);
    while (m_received.size() < count && m_cv.WaitUntil(m_mutex, until)) {
    }
    size_t n = 0;
    while (n < count && !m_received.empty()) {
        buffer[n++] = m_received.front();
        m_received.pop_front();
    }
    return n;
}

void VtrLine::Purge() {
    std::lock_guard<SimMutex> lock(m_mutex);
    m_received.clear();
}

size_t VtrLine::Waiting() {
    std::lock_guard<SimMutex> lock(m_mutex);
    return m_received.size();
}

void VtrLine::ToHost(const uint8_t* bytes, size_t count) {
    std::lock_guard<SimMutex> lock(m_mutex);
    m_received.insert(m_received.end(), bytes, bytes + count);
    m_cv.NotifyAll();
}
