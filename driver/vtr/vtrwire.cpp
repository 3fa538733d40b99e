/*
 * Runs the deck's side of a serial line on one thread. Send, WakeAt and FromHost queue bytes or
 * timers with due times under the mutex and signal an eventfd. Run takes out what is due, hands it
 * to the deck or to ToHost, then sleeps until the next due time, a wake or input on HostFd.
 * Derived classes start the thread and must stop it in their own destructors, because Run calls
 * their virtual methods.
 */
#include "driver/vtr/vtrwire.h"

#include "driver/sim/simclock.h"
#include "driver/vtr/vtrdeck.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

VtrWire::VtrWire(VtrDeck& deck) : m_deck(deck) { m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

VtrWire::~VtrWire() {
    StopThread();
    if (m_wakeFd >= 0) close(m_wakeFd);
}

int64_t VtrWire::Now() const { return SimClock::Monotonic(); }

void VtrWire::SetPaced(bool paced) {
    std::lock_guard<SimMutex> lock(m_mutex);
    m_paced = paced;
}

void VtrWire::Wake() {
    const uint64_t one = 1;
    if (m_wakeFd >= 0 && write(m_wakeFd, &one, sizeof one) < 0) {
        // Already signalled to the brim: the thread wakes anyway.
    }
}

void VtrWire::Send(const uint8_t* bytes, size_t count, int64_t start) {
    std::lock_guard<SimMutex> lock(m_mutex);
    // A reply waits for the bytes queued before it. When paced, a byte is due at the end of its
    // own byte time, so three bytes starting at 0 go out after one, two and three byte times.
    int64_t at = std::max(start, m_outFree);
    for (size_t i = 0; i < count; ++i) {
        if (m_paced) at += kSimSerialByteNanoseconds;
        // The first byte alone is flagged, so that OnReplySent is called once for each Send, with
        // the start asked for.
        m_out.push_back(Byte{bytes[i], at, i == 0, start});
    }
    m_outFree = at;
    Wake();
}

void VtrWire::WakeAt(int64_t time) {
    std::lock_guard<SimMutex> lock(m_mutex);
    m_timers.insert(time);
    Wake();
}

void VtrWire::FromHost(const uint8_t* bytes, size_t count) {
    std::lock_guard<SimMutex> lock(m_mutex);
    int64_t at = std::max(Now(), m_inFree);
    for (size_t i = 0; i < count; ++i) {
        at += kSimSerialByteNanoseconds;
        m_in.push_back(Byte{bytes[i], at});
    }
    m_inFree = at;
    Wake();
}

void VtrWire::StartThread() {
    std::lock_guard<SimMutex> lock(m_mutex);
    if (m_thread.joinable()) return;
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
}

void VtrWire::StopThread() {
    {
        std::lock_guard<SimMutex> lock(m_mutex);
        m_stop = true;
        Wake();
    }
    // Joined with the mutex released, since Run needs it to see m_stop.
    if (m_thread.joinable()) m_thread.join();
}

void VtrWire::Run() {
    std::vector<uint8_t> host;
    for (;;) {
        std::vector<Byte> in, out;
        std::vector<int64_t> timers;
        // The maximum stands for nothing queued; ppoll then waits without a timeout.
        int64_t next = INT64_MAX;
        {
            std::lock_guard<SimMutex> lock(m_mutex);
            if (m_stop) return;
            const int64_t now = Now();
            while (!m_in.empty() && m_in.front().due <= now) {
                in.push_back(m_in.front());
                m_in.pop_front();
            }
            while (!m_timers.empty() && *m_timers.begin() <= now) {
                timers.push_back(*m_timers.begin());
                m_timers.erase(m_timers.begin());
            }
            while (!m_out.empty() && m_out.front().due <= now) {
                out.push_back(m_out.front());
                m_out.pop_front();
            }
            if (!m_in.empty()) next = std::min(next, m_in.front().due);
            if (!m_timers.empty()) next = std::min(next, *m_timers.begin());
            if (!m_out.empty()) next = std::min(next, m_out.front().due);
        }
        // The mutex is free during these calls, so the deck can call Send or WakeAt from inside
        // them without a deadlock.
        for (const Byte& b : in) m_deck.OnByte(b.value, b.due, *this);
        for (int64_t t : timers) m_deck.OnTimer(t, *this);
        if (!out.empty()) {
            host.clear();
            for (const Byte& b : out) host.push_back(b.value);
            ToHost(host.data(), host.size());
            const int64_t wrote = Now();
            for (const Byte& b : out) {
                if (b.first) m_deck.OnReplySent(b.replyDue, wrote);
            }
        }
        // The calls above may have queued more work and have taken time, so `next` is out of date:
        // look again before sleeping.
        if (!in.empty() || !timers.empty() || !out.empty()) continue;

        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {HostFd(), POLLIN, 0}};
        const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
        timespec wait{};
        timespec* timeout = nullptr;
        if (next != INT64_MAX) {
            // A due time already past must give zero, as ppoll refuses a negative timeout.
            const int64_t left = std::max<int64_t>(0, next - Now());
            wait.tv_sec = left / 1000000000;
            wait.tv_nsec = left % 1000000000;
            timeout = &wait;
        }
        // Work queued since the mutex was released has left the eventfd readable, so this returns
        // at once and no wake is lost.
        const int ready = ppoll(fds, count, timeout, nullptr);
        if (ready <= 0) continue;
        if (fds[0].revents & POLLIN) {
            uint64_t value = 0;
            // Reading resets the eventfd's counter; left set, it would end every later wait
            // immediately.
            if (read(m_wakeFd, &value, sizeof value) < 0) {
                // Nothing to take: another wake-up took it.
            }
        }
        if (count == 2 && fds[1].revents) {
            uint8_t buffer[256];
            const ssize_t got = read(fds[1].fd, buffer, sizeof buffer);
            if (got > 0) {
                const int64_t now = Now();
                // Bytes from a descriptor go to the deck as they arrive, without the byte timing
                // that FromHost adds.
                for (ssize_t i = 0; i < got; ++i) m_deck.OnByte(buffer[i], now, *this);
            } else {
                // The far side closed (a terminal's hang-up): look again
                // shortly rather than spin.
                const timespec pause{0, 10000000};
                nanosleep(&pause, nullptr);
            }
        }
    }
}
