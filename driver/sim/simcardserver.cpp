// The card server's sockets and threads: one listener, one thread per
// connection, each reading whole requests and writing whole replies.
#include "driver/sim/simcardserver.h"

#include "driver/sim/simcardserverboard.h"
#include "system/byteorder.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr size_t kHeaderBytes = 64;
// This also limits a multi-read to 510 entries: name, leading fields and entries make 7 + 16 + 16
// * 510 = 8183 bytes, and one entry more would pass 8192.
constexpr uint32_t kMaxPayload = 8192;
// How often blocked threads look whether the server stops.
constexpr int kSliceMs = 20;
// Once a message has begun, the rest must follow within this.
constexpr int kMessageMs = 2000;

// The server's names of the message kinds; the client must use the same.
const char* const kNames[24] = {
    "RemoteCardHelloRequest",
    "RemoteCardHelloAck",
    "RemoteCardOpenRequest: board, type and version",
    "RemoteCardOpenReply: handle and version",
    "Read1Q", "Read1R", "Write1Q", "Write1R", "GetRFQ", "GetRFR", "WaitIntQ", "WaitIntR",
    "GetBFIQ", "GetBFIR", "DLTPQ", "DLTPR", "ReadMQ", "ReadMR", "GetDVQ", "GetDVR",
    "RFCtrlQ", "RFCtrlR", "GetBIQ", "GetBIR",
};

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Reads exactly n bytes. Before the first byte of a message (idle) the
// connection may wait as long as it likes; after it, kMessageMs.
bool ReadFull(int fd, uint8_t* data, size_t n, bool idle, const std::atomic<bool>& stopping) {
    size_t got = 0;
    int64_t deadline = idle ? 0 : NowMs() + kMessageMs;
    while (got < n) {
        if (stopping) return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, kSliceMs);
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) {
            if (deadline != 0 && NowMs() > deadline) return false;
            continue;
        }
        // MSG_DONTWAIT, since poll may announce data that recv then doesn't find; a blocking recv
        // would keep the thread from seeing stopping.
        const ssize_t r = recv(fd, data + got, n - got, MSG_DONTWAIT);
        if (r == 0) return false;
        if (r < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return false;
        }
        got += size_t(r);
        if (deadline == 0) deadline = NowMs() + kMessageMs;
    }
    return true;
}

// send may take only part of the data, so the rest is offered again. MSG_NOSIGNAL turns a closed
// peer into an error return instead of a SIGPIPE. A send blocked on a slow client ends when Stop
// shuts the socket down.
bool WriteFull(int fd, const uint8_t* data, size_t n) {
    while (n > 0) {
        const ssize_t w = send(fd, data, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= size_t(w);
    }
    return true;
}

// Sleeps, waking early when the server stops.
void Nap(int ms, const std::atomic<bool>& stopping) {
    for (int slept = 0; slept < ms && !stopping; slept += kSliceMs) {
        // The last slice is cut to fit: 50 ms sleeps 20, 20 and 10.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kSliceMs, ms - slept)));
    }
}

}  // namespace

// The list owns it through a unique_ptr, so its address holds while Run uses the bare pointer.
// Reap closes fd only after joining the thread, so the number can't be reused under a running
// thread.
struct SimCardServer::Connection {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> done{false};
};

// Lives on the stack of one connection's thread, so it needs no lock, and a handle means something
// only on the connection that opened it.
struct SimCardServer::Session {
    bool opened = false;
    uint32_t version = 0;
    SimServedBoards boards;
};

const char* SimCardServer::TypeName(uint32_t kind) { return kind < 24 ? kNames[kind] : nullptr; }

SimCardServer::SimCardServer() = default;

SimCardServer::~SimCardServer() { Stop(); }

bool SimCardServer::Serve(SimCardId card, uint32_t boardType, uint32_t boardNumber) {
    // The type must be a single bit up to 256: 64 & 63 is 0 and passes, 6 & 5 is 4 and is refused.
    // Card 0 is refused because Answer uses 0 for no card found.
    if (card == 0 || boardType == 0 || (boardType & (boardType - 1)) != 0 || boardType > 256) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Serving the same type and number again replaces the card for later opens; boards already
    // open keep theirs.
    m_served[{boardType, boardNumber}] = card;
    return true;
}

void SimCardServer::SetVersion(uint32_t version) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_version = version;
}

void SimCardServer::SetFault(SimServerFault fault, uint32_t requestKind, int stallMs) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fault = fault;
    m_faultKind = requestKind;
    m_stallMs = stallMs;
}

uint64_t SimCardServer::Requests(uint32_t kind) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    uint64_t n = 0;
    for (const auto& [k, count] : m_requests) {
        if (kind == kAnyRequest || k == kind) n += count;
    }
    return n;
}

size_t SimCardServer::Connections() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t n = 0;
    for (const auto& c : m_connections) n += c->done ? 0 : 1;
    return n;
}

bool SimCardServer::Start() {
    if (m_listenFd >= 0) return false;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // Loopback only, always: see the header.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return false;
    }
    // The descriptor and the cleared flag must be in place before the thread starts, as Listen
    // reads both. Clearing the flag lets a stopped server start again.
    m_listenFd = fd;
    m_port = ntohs(address.sin_port);
    m_stopping = false;
    m_listener = std::thread([this] { Listen(); });
    return true;
}

std::string SimCardServer::BoundAddress() const {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    char text[INET_ADDRSTRLEN] = {};
    if (m_listenFd < 0 || getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        !inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text))) {
        return std::string();
    }
    return text;
}

// The listener is joined before the connections are shut down, so that none can be added after
// that sweep. Its descriptor is closed only after the join, because Listen polls it until then.
void SimCardServer::Stop() {
    if (m_listenFd < 0) return;
    m_stopping = true;
    shutdown(m_listenFd, SHUT_RDWR);
    m_listener.join();
    close(m_listenFd);
    m_listenFd = -1;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& c : m_connections) shutdown(c->fd, SHUT_RDWR);
    }
    Reap(true);
    m_port = 0;
}

// Takes the connections out under the lock but joins them without it: a thread still in Answer may
// need m_mutex to finish, and joining it with the lock held would deadlock.
void SimCardServer::Reap(bool all) {
    std::list<std::unique_ptr<Connection>> finished;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            if (all || (*it)->done) {
                finished.push_back(std::move(*it));
                it = m_connections.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : finished) {
        c->thread.join();
        close(c->fd);
    }
}

void SimCardServer::Listen() {
    while (!m_stopping) {
        pollfd p{m_listenFd, POLLIN, 0};
        const int ready = poll(&p, 1, kSliceMs * 5);
        Reap(false);
        if (ready <= 0 || m_stopping) continue;
        const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        Connection* c = connection.get();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connections.push_back(std::move(connection));
        c->thread = std::thread([this, c] { Run(c); });
    }
}

void SimCardServer::Run(Connection* connection) {
    Session session;
    std::vector<uint8_t> payload;
    for (;;) {
        uint8_t header[kHeaderBytes];
        if (!ReadFull(connection->fd, header, sizeof(header), true, m_stopping)) break;
        const uint32_t version = LoadBe32(header);
        const uint32_t kind = LoadBe32(header + 4);
        const uint32_t length = LoadBe32(header + 8);
        if (length > kMaxPayload) break;
        payload.assign(length, 0);
        if (!ReadFull(connection->fd, payload.data(), length, false, m_stopping)) break;

        // The name must be the request kind's, terminated inside the payload.
        const char* name = TypeName(kind);
        // Requests have even kinds and replies odd ones; 0 has a name but isn't answered. Kinds 14
        // and 18 pass here and are turned down in SimServedBoards::Answer.
        if (!name || kind % 2 != 0 || kind < 2) break;
        const size_t nameBytes = std::strlen(name) + 1;
        // The length test comes first, so the comparison stays inside the payload. It covers the
        // NUL too: a longer name that merely begins the same fails.
        if (length < nameBytes || std::memcmp(payload.data(), name, nameBytes) != 0) break;
        // After the open every request speaks the version the open reply named.
        if (kind != 2 && (!session.opened || version != session.version)) break;
        if (!Answer(connection, &session, kind, payload.data() + nameBytes, length - nameBytes)) break;
    }
    // The shutdown tells the client at once, since the descriptor itself is closed only in Reap.
    // done comes last, so a connection no longer counted has already given up its boards.
    session.boards.ReleaseAll();
    shutdown(connection->fd, SHUT_RDWR);
    connection->done = true;
}

// The work is done before a fault changes the reply, so a write answered with a failure has still
// been passed on to the boards.
bool SimCardServer::Answer(Connection* connection, Session* session, uint32_t kind,
                           const uint8_t* fieldData, size_t fieldBytes) {
    if (fieldBytes % 4 != 0) return false;
    std::vector<uint32_t> fields(fieldBytes / 4);
    for (size_t i = 0; i < fields.size(); ++i) fields[i] = LoadBe32(fieldData + 4 * i);

    SimServerFault fault;
    int stallMs;
    uint32_t replyVersion;
    {
        // Copied so that one request sees one consistent set. The lock is let go before the work,
        // as an interrupt wait may be long and would hold up the other connections. A new version
        // reaches only later opens.
        std::lock_guard<std::mutex> lock(m_mutex);
        const bool applies = m_faultKind == kAnyRequest || m_faultKind == kind;
        fault = applies ? m_fault : SimServerFault::kNone;
        stallMs = m_stallMs;
        replyVersion = kind == 2 ? m_version : session->version;
    }

    std::vector<uint32_t> reply;
    SimServedBoards::Outcome outcome;
    if (kind == 2) {
        if (fields.size() != 3) return false;
        SimCardId card = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto it = m_served.find({fields[1], fields[0]});
            if (it != m_served.end()) card = it->second;
        }
        const int32_t handle = card ? session->boards.Open(card) : -1;
        reply = {fields[0], fields[1], uint32_t(handle)};
        outcome = {true, 2};
        // Set even when the handle is -1: later requests with that handle get -1 back instead of a
        // closed connection.
        session->opened = true;
        session->version = replyVersion;
    } else {
        outcome = session->boards.Answer(kind, session->version, fields, &reply, m_stopping);
        if (!outcome.wellFormed) return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Counted before the reply goes out, so a client that has its reply finds the request in
        // Requests.
        ++m_requests[kind];
    }

    if (fault == SimServerFault::kFailure || fault == SimServerFault::kInvalidHandle) {
        const bool handleFault = fault == SimServerFault::kInvalidHandle || kind == 2;
        // The open has no success field, so both faults put -1 in its field 2. For a register
        // read, kFailure writes 0 to field 5 and kInvalidHandle writes -1 to field 0.
        const size_t at = handleFault ? (kind == 2 ? 2 : 0) : outcome.successField;
        reply[at] = handleFault ? 0xFFFFFFFFu : 0;
        // A failed multi-read names its first entry.
        if (!handleFault && kind == 16) reply[3] = 0;
    }

    const char* name = TypeName(kind + 1);
    const size_t nameBytes = std::strlen(name) + 1;
    // The zero fill supplies the header's unused words. A register read's reply takes 64 + 7 + 24
    // = 95 bytes, and its header states 31, the length without the header.
    std::vector<uint8_t> message(kHeaderBytes + nameBytes + 4 * reply.size(), 0);
    StoreBe32(&message[0], replyVersion);
    StoreBe32(&message[4], kind + 1);
    StoreBe32(&message[8], uint32_t(nameBytes + 4 * reply.size()));
    std::memcpy(&message[kHeaderBytes], name, nameBytes);
    for (size_t i = 0; i < reply.size(); ++i) StoreBe32(&message[kHeaderBytes + nameBytes + 4 * i], reply[i]);

    switch (fault) {
    case SimServerFault::kStall:
        Nap(stallMs, m_stopping);
        return WriteFull(connection->fd, message.data(), message.size());
    case SimServerFault::kPieces:
        // A reply of 95 bytes goes out as 31 pieces of 3 and one of 2, with a 1 ms pause after
        // each eighth piece.
        for (size_t at = 0, piece = 0; at < message.size(); at += 3, ++piece) {
            if (!WriteFull(connection->fd, message.data() + at, std::min<size_t>(3, message.size() - at))) return false;
            if (piece % 8 == 7) Nap(1, m_stopping);
        }
        return true;
    case SimServerFault::kCloseMidReply:
        // Of 95 bytes 47 are sent, so the cut falls inside the header. Returning false makes Run
        // end the connection.
        WriteFull(connection->fd, message.data(), message.size() / 2);
        return false;
    default:
        return WriteFull(connection->fd, message.data(), message.size());
    }
}
