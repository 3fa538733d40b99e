/*
 * Carries bytes between the card and its peer by giving each a due time and acting on it when the
 * clock gets there. Callers only add to the queues under the port's lock; RunOne takes out the
 * earliest item and releases the lock around the callback. It is driven by the port's thread on
 * running clocks and by PumpManual on the manual one.
 */
#include "driver/sim/simserial.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

SimSerialPort::SimSerialPort(const SimClock& clock, ArrivedFn arrived)
    : m_clock(clock), m_arrived(std::move(arrived)) {}

// The thread uses the members, so it must have ended before they are destroyed.
SimSerialPort::~SimSerialPort() { StopThread(); }

int64_t SimSerialPort::ByteTime() const {
    if (Manual()) return 0;
    if (m_clock.Mode() == SimClockMode::kScaled) {
        // At ten times kUnitScale a byte takes 286458 / 10 = 28645 ns. The floor of 1 keeps a very
        // fast clock from rounding the time down to zero.
        return std::max<int64_t>(1, kSimSerialByteNanoseconds * int64_t(SimClock::kUnitScale) /
                                        int64_t(m_clock.Scale()));
    }
    return kSimSerialByteNanoseconds;
}

void SimSerialPort::Transmit(uint8_t byte) {
    std::lock_guard<SimMutex> lock(m_mutex);
    if (!m_enabled) return;
    const int64_t now = m_clock.Now();
    // A byte waits for the one before it. Two bytes written at time 0 on an unscaled running clock
    // are due at 286458 and 572916.
    const int64_t due = std::max(now, m_txFree) + ByteTime();
    m_txFree = due;
    m_tx.push_back(Byte{byte, due});
    m_cv.NotifyAll();
}

bool SimSerialPort::Receive(uint8_t* byte) {
    std::lock_guard<SimMutex> lock(m_mutex);
    if (m_rx.empty()) return false;
    *byte = m_rx.front();
    m_rx.pop_front();
    return true;
}

bool SimSerialPort::DataAvailable() const {
    std::lock_guard<SimMutex> lock(m_mutex);
    return !m_rx.empty();
}

bool SimSerialPort::TransmitBusy() const {
    std::lock_guard<SimMutex> lock(m_mutex);
    return !m_tx.empty();
}

bool SimSerialPort::Enabled() const {
    std::lock_guard<SimMutex> lock(m_mutex);
    return m_enabled;
}

void SimSerialPort::SetEnabled(bool enabled) {
    std::lock_guard<SimMutex> lock(m_mutex);
    if (!enabled) {
        m_tx.clear();
        m_line.clear();
        m_rx.clear();
    }
    if (enabled != m_enabled) {
        m_enabled = enabled;
        // The peer is told later by RunOne, because the caller holds the card's lock here. Queuing
        // each change keeps a quick off and on from merging.
        m_linkChanges.push_back(enabled);
        m_cv.NotifyAll();
    }
}

bool SimSerialPort::ManualWork() const {
    std::lock_guard<SimMutex> lock(m_mutex);
    // Timers are left out, since they wait for the clock to be stepped.
    return !m_tx.empty() || !m_line.empty() || !m_linkChanges.empty();
}

void SimSerialPort::Send(const uint8_t* bytes, size_t count, int64_t start) {
    std::lock_guard<SimMutex> lock(m_mutex);
    if (!m_enabled) return;
    const int64_t byteTime = ByteTime();
    // The manual clock's line takes no time: the bytes are there at once.
    int64_t at = Manual() ? m_clock.Now() : std::max(start, m_lineFree);
    for (size_t i = 0; i < count; ++i) {
        at += byteTime;
        m_line.push_back(Byte{bytes[i], at});
    }
    m_lineFree = at;
    m_cv.NotifyAll();
}

void SimSerialPort::WakeAt(int64_t time) {
    std::lock_guard<SimMutex> lock(m_mutex);
    // A multiset, so two requests for the same time give two OnTimer calls.
    m_timers.insert(time);
    m_cv.NotifyAll();
}

bool SimSerialPort::NextDue(int64_t* due) const {
    bool any = false;
    auto consider = [&](int64_t t) {
        if (!any || t < *due) *due = t;
        any = true;
    };
    // The lowest possible time puts link changes ahead of all bytes and timers.
    if (!m_linkChanges.empty()) consider(INT64_MIN);
    if (!m_tx.empty()) consider(m_tx.front().due);
    if (!m_line.empty()) consider(m_line.front().due);
    if (!m_timers.empty()) consider(*m_timers.begin());
    return any;
}

bool SimSerialPort::RunOne(int64_t until, std::unique_lock<SimMutex>& lock) {
    int64_t due = 0;
    if (!NextDue(&due) || due > until) return false;
    SimSerialPeer* peer = m_peer;
    if (!m_linkChanges.empty()) {
        const bool up = m_linkChanges.front();
        m_linkChanges.pop_front();
        lock.unlock();
        if (peer) peer->OnLink(up, m_clock.Now(), *this);
        lock.lock();
        return true;
    }
    // What falls due first; on a tie bytes before timers.
    if (!m_line.empty() && m_line.front().due == due) {
        size_t arrived = 0;
        // Bytes with the same due time arrive as one group with one callback; on the manual clock
        // that can be a whole reply.
        while (!m_line.empty() && m_line.front().due <= due) {
            if (m_enabled) m_rx.push_back(m_line.front().value);
            m_line.pop_front();
            ++arrived;
        }
        // The callback may take the card's lock, which comes before the port's in the lock order,
        // so the port's must be free.
        lock.unlock();
        if (arrived > 0) m_arrived(arrived);
        lock.lock();
        return true;
    }
    if (!m_tx.empty() && m_tx.front().due == due) {
        const Byte byte = m_tx.front();
        // Taken off before the lock is released, since the callback or another thread may change
        // the queue meanwhile.
        m_tx.pop_front();
        lock.unlock();
        if (peer) peer->OnByte(byte.value, byte.due, *this);
        lock.lock();
        return true;
    }
    m_timers.erase(m_timers.begin());
    lock.unlock();
    if (peer) peer->OnTimer(due, *this);
    lock.lock();
    return true;
}

void SimSerialPort::PumpManual(int64_t until) {
    std::unique_lock<SimMutex> lock(m_mutex);
    // One pump at a time; the running one sees what the others queued.
    if (m_pumping || !Manual()) return;
    // RunOne releases the lock during callbacks, so without this flag a second pump could get in
    // between and run items out of order.
    m_pumping = true;
    while (RunOne(until, lock)) {
    }
    m_pumping = false;
}

void SimSerialPort::AttachPeer(SimSerialPeer* peer) {
    // Joining the thread first makes sure none of its callbacks is still inside the old peer. From
    // such a callback the thread would wait for itself.
    StopThread();
    {
        std::lock_guard<SimMutex> lock(m_mutex);
        m_peer = peer;
    }
    StartThread();
}

SimSerialPeer* SimSerialPort::Peer() const {
    std::lock_guard<SimMutex> lock(m_mutex);
    return m_peer;
}

void SimSerialPort::StartThread() {
    std::lock_guard<SimMutex> lock(m_mutex);
    if (m_thread.joinable() || Manual()) return;
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
}

void SimSerialPort::StopThread() {
    {
        std::lock_guard<SimMutex> lock(m_mutex);
        m_stop = true;
        m_cv.NotifyAll();
    }
    // Joined without the lock, because Run needs it to see m_stop and leave.
    if (m_thread.joinable()) m_thread.join();
}

void SimSerialPort::Run() {
    std::unique_lock<SimMutex> lock(m_mutex);
    while (!m_stop) {
        const int64_t now = m_clock.Now();
        if (RunOne(now, lock)) continue;
        int64_t due = 0;
        if (NextDue(&due)) {
            // New work and a stop both notify, so an earlier item cuts the wait short and the loop
            // looks again.
            m_cv.WaitUntil(m_mutex, due);
        } else {
            m_cv.Wait(m_mutex);
        }
    }
}
