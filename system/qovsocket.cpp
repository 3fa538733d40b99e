/*
 * Runs a non-blocking TCP socket against absolute deadlines. Connect resolves the host, starts the
 * connection and waits for its outcome; SendAll and ReceiveExact try the system call first and
 * wait only when it would block. These waits go through WaitFor, which polls for whatever time is
 * left, while a name lookup waits on a condition variable instead. Fail turns an errno into the
 * stored text and a status. The replaceable lookup function is shared by all sockets and guarded
 * by its own mutex.
 */
#include "system/qovsocket.h"

#include "system/qovtime.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

constexpr int64_t kNsPerMs = 1000000;

// Milliseconds left until the deadline, rounded up so that a wait never ends
// just before it; 0 once it passed.
int RemainingMs(int64_t deadline) {
    const int64_t left = deadline - QOVTime::GetCounter();
    if (left <= 0) return 0;
    // With 1,500,000 ns left this gives 2499999 / 1000000 = 2 ms; plain division would give 1 and
    // wake the caller too early. The cap below keeps the result within the int that poll takes.
    const int64_t ms = (left + kNsPerMs - 1) / kNsPerMs;
    return ms > 0x7FFFFFFF ? 0x7FFFFFFF : int(ms);
}

bool SystemLookup(const std::string& host, uint32_t* address, std::string* error) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int lookup = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    // EAI_SYSTEM means the reason is in errno, so the text is taken before any further call can
    // change it.
    if (lookup != 0 || !found) {
        *error = lookup == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(lookup);
        if (found) freeaddrinfo(found);
        return false;
    }
    *address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return true;
}

std::mutex g_lookupLock;
QOVNameLookup g_lookup;  // empty: SystemLookup

QOVNameLookup CurrentLookup() {
    // Hands out a copy, so a lookup already running on a helper thread is untouched when the
    // function is replaced.
    std::lock_guard<std::mutex> lock(g_lookupLock);
    return g_lookup ? g_lookup : QOVNameLookup(SystemLookup);
}

// One lookup's answer, shared by the connecting thread and the helper that
// asks the resolver. The helper holds its own reference, so a caller that
// stopped waiting leaves it nothing freed to write into.
struct PendingLookup {
    std::mutex lock;
    std::condition_variable answered;
    // Tells that an answer came, whether good or bad; found tells which. The waiting thread tests
    // this one.
    bool done = false;
    bool found = false;
    uint32_t address = 0;
    std::string error;
};

}  // namespace

void QOVSocket::SetNameLookupForTesting(QOVNameLookup lookup) {
    std::lock_guard<std::mutex> lock(g_lookupLock);
    g_lookup = std::move(lookup);
}

int64_t QOVSocket::DeadlineAfterMs(int64_t ms) { return QOVTime::GetCounter() + ms * kNsPerMs; }

// A reset or a write to a closed connection counts as the peer closing, so callers can tell a lost
// peer from other failures.
QOVSocketStatus QOVSocket::Fail(int error) {
    m_error = std::strerror(error);
    if (error == ECONNRESET || error == EPIPE) return QOVSocketStatus::kClosed;
    return QOVSocketStatus::kError;
}

QOVSocketStatus QOVSocket::WaitFor(bool readable, int64_t deadline) {
    for (;;) {
        pollfd p{m_fd, short(readable ? POLLIN : POLLOUT), 0};
        // The remaining time is worked out anew on each round, so signals that interrupt poll
        // cannot stretch the wait past the deadline. A deadline already passed gives 0, which
        // still checks the socket once.
        const int n = poll(&p, 1, RemainingMs(deadline));
        if (n > 0) return QOVSocketStatus::kOk;  // errors and hang-ups show in the next call
        if (n == 0) return QOVSocketStatus::kTimeout;
        if (errno != EINTR) return Fail(errno);
    }
}

// The system's resolver takes no time limit, and a dead name server holds
// it for as long as its own retries last: it runs on a helper thread that
// nothing waits for past the deadline. The helper is detached, never
// killed: it ends when the resolver answers, and only its own shared
// record sees the answer then.
QOVSocketStatus QOVSocket::Resolve(const char* host, int64_t deadline, uint32_t* address) {
    in_addr dotted{};
    // A numeric address needs no resolver, so it costs no thread and cannot time out.
    if (inet_aton(host, &dotted)) {
        *address = dotted.s_addr;
        return QOVSocketStatus::kOk;
    }
    auto pending = std::make_shared<PendingLookup>();
    try {
        // Everything is captured by value: the thread may outlive both this call and the socket,
        // so it must not touch this, host or address.
        std::thread([pending, lookup = CurrentLookup(), name = std::string(host)] {
            uint32_t found = 0;
            std::string error;
            const bool ok = lookup(name, &found, &error);
            // The lookup itself ran without the lock; only the handover of the result is guarded,
            // so the caller can time out while the resolver is still busy.
            std::lock_guard<std::mutex> lock(pending->lock);
            pending->done = true;
            pending->found = ok;
            pending->address = found;
            pending->error = std::move(error);
            pending->answered.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        m_error = e.what();
        return QOVSocketStatus::kError;
    }
    // The deadline is in QOVTime counter units, so only the time left is carried over to
    // steady_clock. A passed deadline counts as zero.
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::nanoseconds(std::max<int64_t>(0, deadline - QOVTime::GetCounter()));
    std::unique_lock<std::mutex> lock(pending->lock);
    // The predicate covers an answer that came before the wait began, as well as spurious
    // wake-ups.
    if (!pending->answered.wait_until(lock, until, [&] { return pending->done; })) {
        m_error = "name lookup timed out";
        return QOVSocketStatus::kTimeout;
    }
    if (!pending->found) {
        m_error = pending->error.empty() ? "name lookup failed" : pending->error;
        return QOVSocketStatus::kError;
    }
    *address = pending->address;
    return QOVSocketStatus::kOk;
}

QOVSocketStatus QOVSocket::Connect(const char* host, uint16_t port, int64_t deadline, std::string* what) {
    Close();
    *what = "socket";
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    const QOVSocketStatus resolved = Resolve(host ? host : "", deadline, &address.sin_addr.s_addr);
    if (resolved != QOVSocketStatus::kOk) return resolved;

    // Non-blocking from the start, as a blocking connect would ignore the deadline.
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0) return Fail(errno);
    // Requests are small and strictly request-reply: no waiting for a fuller
    // segment.
    const int one = 1;
    setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));

    *what = "connect";
    if (connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        if (errno != EINPROGRESS) {
            const QOVSocketStatus status = Fail(errno);
            Close();
            return status;
        }
        // Writable only means that the attempt has ended, not that it succeeded; SO_ERROR then
        // holds the outcome, with 0 for a connection.
        const QOVSocketStatus waited = WaitFor(false, deadline);
        int error = 0;
        socklen_t length = sizeof(error);
        if (waited == QOVSocketStatus::kOk && getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
            error = errno;
        }
        if (waited != QOVSocketStatus::kOk || error != 0) {
            // WaitFor stores no text on a time-out, so it is supplied here. When the wait
            // succeeded but the connection failed, a refused one for example, the text comes from
            // SO_ERROR and the answer is kError.
            if (waited == QOVSocketStatus::kTimeout) m_error = std::strerror(ETIMEDOUT);
            if (waited == QOVSocketStatus::kOk) m_error = std::strerror(error);
            Close();
            return waited == QOVSocketStatus::kOk ? QOVSocketStatus::kError : waited;
        }
    }
    return QOVSocketStatus::kOk;
}

QOVSocketStatus QOVSocket::SendAll(const void* data, size_t bytes, int64_t deadline) {
    if (m_fd < 0) return QOVSocketStatus::kClosed;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (bytes > 0) {
        // MSG_NOSIGNAL turns a closed peer into EPIPE, which Fail maps to kClosed. A full send
        // buffer comes back as EAGAIN and leads to the wait below.
        const ssize_t n = send(m_fd, p, bytes, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            p += n;
            bytes -= size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return Fail(errno);
        // On a time-out part of the data may already be sent, and the caller is not told how much.
        const QOVSocketStatus waited = WaitFor(false, deadline);
        if (waited != QOVSocketStatus::kOk) return waited;
    }
    return QOVSocketStatus::kOk;
}

QOVSocketStatus QOVSocket::ReceiveExact(void* data, size_t bytes, int64_t deadline, size_t* received) {
    size_t got = 0;
    QOVSocketStatus status = m_fd < 0 ? QOVSocketStatus::kClosed : QOVSocketStatus::kOk;
    uint8_t* p = static_cast<uint8_t*>(data);
    // Ends when all bytes are in or the status leaves kOk. Asking for 0 bytes on an open socket
    // answers kOk without reading.
    while (status == QOVSocketStatus::kOk && got < bytes) {
        const ssize_t n = recv(m_fd, p + got, bytes - got, MSG_DONTWAIT);
        if (n > 0) {
            got += size_t(n);
        } else if (n == 0) {
            // A read of 0 is the peer's orderly end of stream. Bytes that came before it still
            // count in got.
            status = QOVSocketStatus::kClosed;
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            status = WaitFor(true, deadline);
        } else {
            status = Fail(errno);
        }
    }
    if (received) *received = got;
    return status;
}

void QOVSocket::Close() {
    if (m_fd >= 0) close(m_fd);
    // Resetting the descriptor makes a repeated Close harmless, as when the destructor runs after
    // a failed Connect, and keeps a reused descriptor number from being closed.
    m_fd = -1;
}
