/*
 * Runs a small TCP server on a loopback port from one background thread. The constructor binds,
 * listens and starts Run, which accepts a connection, hands it to Serve until that returns, closes
 * it and counts it. Serve reads a 64-byte header and its payload, then sends either the next
 * scripted reply for that kind or one built from the request's own fields. Test threads and the
 * server thread share the scripts and counters under m_mutex, so a script must be queued before
 * the request it should answer arrives.
 */
#include "tests/card/support/craftedpeer.h"

#include "card/remotemessage.h"
#include "system/byteorder.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Every wait for input wakes this often to look at m_stopping, so an idle peer stops within about
// one period.
constexpr int kPollMs = 20;

// Reads exactly n bytes; false when the client closed or the peer stops.
bool ReadAll(int fd, uint8_t* data, size_t n, const std::atomic<bool>& stopping) {
    size_t got = 0;
    while (got < n) {
        if (stopping) return false;
        pollfd p{fd, POLLIN, 0};
        // A time-out goes round again rather than failing, so a slow client may pause in the
        // middle of a message.
        if (poll(&p, 1, kPollMs) <= 0) continue;
        const ssize_t r = recv(fd, data + got, n - got, 0);
        if (r <= 0) return false;
        got += size_t(r);
    }
    return true;
}

}  // namespace

// The port is left at zero, so the kernel picks a free one and getsockname reads it back. On
// failure m_fd stays -1, Listening() is false and no thread starts.
CraftedPeer::CraftedPeer() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 8) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) close(fd);
        return;
    }
    // Both members are set before the thread starts, because Run reads m_fd without a lock.
    m_fd = fd;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Run(); });
}

// The join comes before the close, since Run still polls m_fd until it ends. A scripted delay in
// progress is slept out first.
CraftedPeer::~CraftedPeer() {
    m_stopping = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_fd >= 0) close(m_fd);
}

void CraftedPeer::Script(uint32_t kind, CraftedReply reply) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_scripts[kind].push_back(std::move(reply));
}

// With nothing accepted yet the counts are equal at zero, so this returns true at once.
bool CraftedPeer::ClientClosedAll(int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_closed == m_accepted; });
}

size_t CraftedPeer::Accepted() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_accepted;
}

uint64_t CraftedPeer::Requests(uint32_t kind) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_requests.find(kind);
    return it == m_requests.end() ? 0 : it->second;
}

std::vector<uint8_t> CraftedPeer::Message(uint32_t version, uint32_t kind, const std::string& name, bool nul,
                                          const std::vector<uint32_t>& fields) {
    // The name "abc" with its NUL and two fields gives 3 + 1 + 8 = 12, so the message is 76 bytes
    // long.
    const size_t payload = name.size() + (nul ? 1 : 0) + 4 * fields.size();
    std::vector<uint8_t> bytes(64 + payload, 0);
    StoreBe32(&bytes[0], version);
    StoreBe32(&bytes[4], kind);
    StoreBe32(&bytes[8], uint32_t(payload));
    std::memcpy(&bytes[64], name.data(), name.size());
    uint8_t* at = &bytes[64 + name.size() + (nul ? 1 : 0)];
    for (uint32_t f : fields) {
        StoreBe32(at, f);
        at += 4;
    }
    return bytes;
}

std::vector<uint8_t> CraftedPeer::Reply(uint32_t requestKind, const std::vector<uint32_t>& fields, uint32_t version) {
    return Message(version, requestKind + 1, JUX2Remote::TypeName(requestKind + 1), true, fields);
}

void CraftedPeer::Run() {
    while (!m_stopping) {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, kPollMs) <= 0) continue;
        const int fd = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        const int one = 1;
        // Without this, Nagle's algorithm could merge the single bytes of a bytewise reply.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_accepted;
        }
        Serve(fd);
        close(fd);
        // Counted only after the close, so a woken ClientClosedAll finds the socket already
        // closed.
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_closed;
        m_changed.notify_all();
    }
}

bool CraftedPeer::SendReply(int fd, const CraftedReply& reply) {
    if (reply.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
    // An empty reply makes the step 0, but the loop is then never entered.
    const size_t step = reply.bytewise ? 1 : reply.bytes.size();
    for (size_t at = 0; at < reply.bytes.size(); at += step) {
        // MSG_NOSIGNAL turns a vanished client into an error return instead of a SIGPIPE that
        // would end the process.
        if (send(fd, reply.bytes.data() + at, std::min(step, reply.bytes.size() - at), MSG_NOSIGNAL) <= 0) {
            return false;
        }
        if (reply.bytewise) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return !reply.closeAfter;
}

// Answers requests until the client closes (or a script closes first).
void CraftedPeer::Serve(int fd) {
    for (;;) {
        uint8_t header[64];
        if (!ReadAll(fd, header, sizeof(header), m_stopping)) return;
        const uint32_t kind = LoadBe32(header + 4);
        const uint32_t length = LoadBe32(header + 8);
        if (length > 1 << 16) return;
        std::vector<uint8_t> payload(length);
        if (!ReadAll(fd, payload.data(), length, m_stopping)) return;
        const void* nul = std::memchr(payload.data(), 0, payload.size());
        // With 20 payload bytes and the NUL at offset 11, the name takes 12 and two fields follow.
        // Without a NUL the whole payload is name and there are no fields.
        const size_t nameBytes = nul ? size_t(static_cast<const uint8_t*>(nul) - payload.data()) + 1 : length;
        std::vector<uint32_t> fields((length - nameBytes) / 4);
        for (size_t i = 0; i < fields.size(); ++i) fields[i] = LoadBe32(&payload[nameBytes + 4 * i]);

        CraftedReply reply;
        bool scripted = false;
        {
            // Released before the reply is sent, so a delayed reply does not block Script or
            // Requests.
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_requests[kind];
            auto it = m_scripts.find(kind);
            if (it != m_scripts.end() && !it->second.empty()) {
                reply = std::move(it->second.front());
                it->second.pop_front();
                scripted = true;
            }
        }
        if (!scripted) {
            // A well-formed answer: the request's fields with success set
            // and registers reading three times their number.
            std::vector<uint32_t> answer = fields;
            uint32_t version = 3;
            switch (kind) {
            case JUX2Remote::kOpenRequest:
                answer.resize(3);
                answer[2] = uint32_t(kHandle);
                version = m_openVersion;
                break;
            case JUX2Remote::kReadRequest:
            case JUX2Remote::kWriteRequest:
                if (answer.size() < 6) return;
                if (kind == JUX2Remote::kReadRequest) answer[2] = answer[1] * 3;
                answer[5] = 1;
                break;
            case JUX2Remote::kReadMultiRequest:
                if (answer.size() < 4) return;
                answer[2] = 1;
                // Groups of four start at index 4, register number first and value second;
                // register 5 reads 15. The j + 1 bound skips a last group that has no room for a
                // value.
                for (size_t j = 4; j + 1 < answer.size(); j += 4) answer[j + 1] = answer[j] * 3;
                break;
            default:
                if (answer.size() < 2) return;
                answer[1] = 1;
                break;
            }
            reply.bytes = Reply(kind, answer, version);
        }
        if (!SendReply(fd, reply)) return;
    }
}
