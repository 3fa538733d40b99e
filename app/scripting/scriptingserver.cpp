#include "app/scripting/scriptingserver.h"

#include "app/scripting/scriptreplies.h"
#include "app/scripting/scriptrequestcheck.h"
#include "app/services/prompt.h"
#include "system/threadrole.h"

#include <civetweb.h>

#include <QApplication>
#include <QDebug>
#include <QSemaphore>
#include <QStringList>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

const char kListeningHost[] = "127.0.0.1";

void initLibraryOnce() {
    static std::once_flag once;
    std::call_once(once, [] { mg_init_library(0); });
}

// The answer with its headers, in one write. The status line stays the
// HTTP/1.0 one scripts know; the Connection header says what CivetWeb
// will do, since without it HTTP/1.1 clients close after an HTTP/1.0
// answer.
void writeAnswer(mg_connection* connection, int status, const QByteArray& body, bool keepAlive) {
    QByteArray out;
    out.reserve(body.size() + 128);
    out += "HTTP/1.0 ";
    out += QByteArray::number(status);
    out += ' ';
    out += QMR::httpStatusText(status);
    out += "\r\nContent-Length: ";
    out += QByteArray::number(body.size());
    out += "\r\nContent-Type: application/json\r\nConnection: ";
    out += keepAlive ? "keep-alive" : "close";
    out += "\r\n\r\n";
    out += body;
    if (!keepAlive) mg_disable_connection_keep_alive(connection);
    mg_write(connection, out.constData(), size_t(out.size()));
}

// Calls found(fd, listening) for each socket of this process whose own
// address is 127.0.0.1:port, until it answers false.
template <typename Found>
void forEachSocketOn(int port, Found found) {
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds) return;
    const int own = ::dirfd(fds);
    while (const dirent* entry = ::readdir(fds)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == own) continue;
        int listening = 0;
        socklen_t size = sizeof listening;
        if (::getsockopt(int(fd), SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0) continue;
        sockaddr_in address{};
        socklen_t length = sizeof address;
        if (::getsockname(int(fd), reinterpret_cast<sockaddr*>(&address), &length) != 0) continue;
        if (address.sin_family == AF_INET && ntohs(address.sin_port) == port &&
            address.sin_addr.s_addr == htonl(INADDR_LOOPBACK) && !found(int(fd), listening != 0)) {
            break;
        }
    }
    ::closedir(fds);
}

// The socket this process listens with on 127.0.0.1:port, or -1.
int listeningSocket(int port) {
    int socket = -1;
    forEachSocketOn(port, [&socket](int fd, bool listening) {
        if (listening) socket = fd;
        return !listening;
    });
    return socket;
}

// Connections the listener on port accepted that are still open: those a
// worker holds, and those CivetWeb queued that no worker has taken yet.
std::vector<int> acceptedSockets(int port) {
    std::vector<int> sockets;
    forEachSocketOn(port, [&sockets](int fd, bool listening) {
        if (!listening) sockets.push_back(fd);
        return true;
    });
    return sockets;
}

// A connection to 127.0.0.1:port that never waits for long: once the
// listener's queue is full (nobody takes from it any more) a blocking
// connect waits for the kernel's retries, a second and more.
void knockOn(int port, int waitMs) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno == EINPROGRESS) {
        pollfd done{fd, POLLOUT, 0};
        ::poll(&done, 1, waitMs);
    }
    ::close(fd);
}

}  // namespace

// One command on its way from a worker to the GUI thread and back.
struct QmrScriptingServer::Handoff {
    enum State { kWaiting, kRunning, kAnswered };
    QMR::ScriptCommand command;
    // Under the server's lock.
    State state = kWaiting;
    // Under the server's lock as well: written before `answered` is
    // released and read after it is acquired, but the lock is what
    // ThreadSanitizer sees (Qt's semaphore is not instrumented).
    int status = 0;
    QByteArray reply;
    QSemaphore answered;
};

QmrScriptingServer::QmrScriptingServer(Runner runner, QObject* parent)
    : QObject(parent), m_runner(std::move(runner)), m_status(QStringLiteral("Not listening: scripting is off")) {}

QmrScriptingServer::~QmrScriptingServer() {
    stop();
}

bool QmrScriptingServer::start(int port) {
    stop();
    if (port < 1 || port > 65535) {
        m_status = QStringLiteral("Not listening: port %1 is outside 1-65535").arg(port);
        qDebug().noquote() << "Scripting:" << m_status;
        return false;
    }
    initLibraryOnce();
    const QByteArray ports = QByteArray(kListeningHost) + ':' + QByteArray::number(port);
    const QByteArray threads = QByteArray::number(kWorkerThreads);
    const QByteArray requestTimeout = QByteArray::number(kRequestTimeoutMs);
    const QByteArray keepAliveTimeout = QByteArray::number(kKeepAliveTimeoutMs);
    const QByteArray requestSize = QByteArray::number(kMaxRequestBytes);
    // CivetWeb would resolve the path's escapes into a C string, where a
    // %00 ends the path and the command would run on what came before it:
    // the command's parser resolves them itself (decode_url "no").
    const char* options[] = {
        "listening_ports",       ports.constData(),
        "num_threads",           threads.constData(),
        "request_timeout_ms",    requestTimeout.constData(),
        "enable_keep_alive",     "yes",
        "keep_alive_timeout_ms", keepAliveTimeout.constData(),
        "max_request_size",      requestSize.constData(),
        "decode_url",            "no",
        nullptr,
    };
    mg_callbacks callbacks;
    std::memset(&callbacks, 0, sizeof callbacks);
    callbacks.begin_request = &QmrScriptingServer::beginRequest;
    callbacks.log_message = &QmrScriptingServer::logMessage;
    callbacks.init_connection = &QmrScriptingServer::initConnection;
    callbacks.connection_closed = &QmrScriptingServer::connectionClosed;
    callbacks.init_thread = &QmrScriptingServer::initThread;

    m_port = port;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_starting = true;
        m_startMessage.clear();
    }
    m_context = mg_start(&callbacks, this, options);
    QString reason;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_starting = false;
        reason = m_startMessage;
    }
    if (!m_context) {
        if (reason.isEmpty()) reason = QStringLiteral("the server did not start");
        m_status = QStringLiteral("Not listening: ") + reason;
        qDebug().noquote() << "Scripting:" << m_status;
        return false;
    }
    m_status = QStringLiteral("Listening on %1:%2").arg(QLatin1String(kListeningHost)).arg(port);
    qDebug().noquote() << "Scripting:" << m_status;
    return true;
}

void QmrScriptingServer::stop() {
    if (!m_context) return;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
    }
    // A command may stop the server while it runs (stop is reached from
    // inside it): its worker is answered too, or mg_stop would wait for it.
    refusePending(true);
    // CivetWeb's stop ends its workers without serving the connections
    // its listener took and queued for them, and cuts off answers being
    // written: so no connection is taken from here on, and what was taken
    // is answered (503 from now on) before CivetWeb stops. A write to a
    // client that does not read gives up within the request time-out, an
    // idle kept connection within the keep-alive one.
    const int wakePort = closeListener();
    waitForConnections();
    stopContext(wakePort);
    // CivetWeb's stop leaves open every connection no worker took from its
    // queue (a worker that takes one once the stop flag is up drops it
    // unclosed): a knock of the wake-up at every stop, and a client's
    // connection when the wait above ran out. Closed here, no descriptor
    // leaks and no client waits for an answer that never comes.
    for (const int port : {m_port, wakePort}) {
        for (const int socket : acceptedSockets(port)) ::close(socket);
    }
    m_context = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = false;
        m_connections = 0;
    }
    m_status = QStringLiteral("Not listening: scripting is off");
}

// CivetWeb has no call that closes its listening socket alone, so it is
// shut under it: new connections are refused at once. A shut socket reads
// as ready at every look, and CivetWeb's listener would spin on it until
// it stops; so a listening socket of our own on a port of the kernel's
// choosing takes its descriptor, non-blocking, so that a look begun on the
// shut one cannot hang in accept. CivetWeb closes it when it stops.
// Answers the port that wakes the listener from then on.
//
// The order matters. A poll that is under way watches the sockets it found
// at its start and looks at the descriptors again only when one of those
// wakes it: the shutdown wakes it, and the new socket must then already be
// in place and ready, or the listener sleeps its full two seconds and every
// wake of stopContext goes unheard meanwhile. So a connection waits on the
// new socket before it takes the descriptor, and the old socket is shut
// through a copy of its own after that.
int QmrScriptingServer::closeListener() {
    const int listener = listeningSocket(m_port);
    if (listener < 0) return m_port;
    const int quiet = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool ready = quiet >= 0 &&
                       ::bind(quiet, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                       ::listen(quiet, kWakeBacklog) == 0 &&
                       ::getsockname(quiet, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    const int old = ready ? ::fcntl(listener, F_DUPFD_CLOEXEC, 0) : -1;
    int wakePort = m_port;
    if (old >= 0) {
        knockOn(ntohs(address.sin_port), kStopWakeMs);
        if (::dup3(quiet, listener, O_CLOEXEC) == listener) wakePort = ntohs(address.sin_port);
    }
    ::shutdown(old >= 0 ? old : listener, SHUT_RDWR);
    if (old >= 0) ::close(old);
    if (quiet >= 0) ::close(quiet);
    return wakePort;
}

void QmrScriptingServer::waitForConnections() {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kRequestTimeoutMs + kKeepAliveTimeoutMs);
    const auto idle = [this] { return m_answering == 0 && m_connections == 0; };
    std::unique_lock<std::mutex> lock(m_lock);
    while (m_answered.wait_until(lock, deadline, idle)) {
        // A worker counts a connection only once it takes it from CivetWeb's
        // queue, and a loaded machine may leave one there for a while after
        // every worker fell idle: the listener is shut, so what it accepted
        // and is still open is what is left to answer.
        lock.unlock();
        const bool queued = !acceptedSockets(m_port).empty();
        lock.lock();
        if (!queued && idle()) break;
        const auto next = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopWakeMs));
        m_answered.wait_until(lock, next, [&idle] { return !idle(); });
        if (std::chrono::steady_clock::now() >= deadline) break;
    }
}

// CivetWeb's listener looks at its stop flag only between waits of up to
// two seconds, and mg_stop waits for it: every port change and every close
// would take that long. A connection to the port ends the wait at once, so
// one is made every few milliseconds until mg_stop returns.
void QmrScriptingServer::stopContext(int port) {
    std::atomic<bool> stopped{false};
    std::thread waker([&stopped, port] {
        while (!stopped.load()) {
            knockOn(port, kStopWakeMs);
            std::this_thread::sleep_for(std::chrono::milliseconds(kStopWakeMs));
        }
    });
    mg_stop(m_context);
    stopped.store(true);
    waker.join();
}

void QmrScriptingServer::refuseCommands() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_closing = true;
    }
    refusePending(false);
}

void QmrScriptingServer::acceptCommands() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_closing = false;
}

int QmrScriptingServer::waitingCommands() {
    std::lock_guard<std::mutex> lock(m_lock);
    return int(m_pending.size());
}

void QmrScriptingServer::refusePending(bool running) {
    std::vector<std::shared_ptr<Handoff>> refused;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const std::shared_ptr<Handoff>& handoff : m_pending) {
            if (handoff->state == Handoff::kWaiting || running) refused.push_back(handoff);
        }
    }
    for (const std::shared_ptr<Handoff>& handoff : refused) {
        finish(handoff, 503, QMR::replyError(QStringLiteral("shutting down")));
    }
}

bool QmrScriptingServer::finish(const std::shared_ptr<Handoff>& handoff, int status, const QByteArray& reply) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (handoff->state == Handoff::kAnswered) return false;
        handoff->state = Handoff::kAnswered;
        m_pending.erase(std::remove(m_pending.begin(), m_pending.end(), handoff), m_pending.end());
        handoff->status = status;
        handoff->reply = reply;
    }
    handoff->answered.release();
    return true;
}

int QmrScriptingServer::beginRequest(mg_connection* connection) {
    const mg_request_info* request = mg_get_request_info(connection);
    auto* server = static_cast<QmrScriptingServer*>(request->user_data);
    return server->handleHttpRequest(connection);
}

int QmrScriptingServer::logMessage(const mg_connection* connection, const char* message) {
    if (QmrScriptingServer* server = serverOf(connection)) server->noteLogMessage(message);
    qDebug().noquote() << "CivetWeb:" << QString::fromUtf8(message ? message : "");
    // Handled: CivetWeb writes no log of its own.
    return 1;
}

QmrScriptingServer* QmrScriptingServer::serverOf(const mg_connection* connection) {
    const mg_context* context = connection ? mg_get_context(connection) : nullptr;
    return context ? static_cast<QmrScriptingServer*>(mg_get_user_data(context)) : nullptr;
}

// CivetWeb starts three kinds of thread, each for its whole life: the
// master (0) accepts connections and queues them, the workers (1) read
// requests and write answers, a timer thread (2) where it was built with
// timers. All of them serve clients and none moves a frame, so a capture's
// threads take the core from them whenever they wake.
void* QmrScriptingServer::initThread(const mg_context* /*context*/, int /*threadKind*/) {
    QOVSetCurrentThreadRole(QOVThreadRole::kServes);
    return nullptr;
}

int QmrScriptingServer::initConnection(const mg_connection* connection, void** /*connectionData*/) {
    if (QmrScriptingServer* server = serverOf(connection)) {
        std::lock_guard<std::mutex> lock(server->m_lock);
        ++server->m_connections;
    }
    return 0;
}

void QmrScriptingServer::connectionClosed(const mg_connection* connection) {
    QmrScriptingServer* server = serverOf(connection);
    if (!server) return;
    {
        std::lock_guard<std::mutex> lock(server->m_lock);
        --server->m_connections;
    }
    server->m_answered.notify_all();
}

void QmrScriptingServer::noteLogMessage(const char* message) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_starting && m_startMessage.isEmpty() && message) m_startMessage = QString::fromUtf8(message).trimmed();
}

int QmrScriptingServer::handleHttpRequest(mg_connection* connection) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_answering;
    }
    const int status = answerRequest(connection);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        --m_answering;
    }
    m_answered.notify_all();
    return status;
}

int QmrScriptingServer::answerRequest(mg_connection* connection) {
    const mg_request_info& request = *mg_get_request_info(connection);
    const QMR::ScriptRefusal refusal = QMR::scriptRequestRefusal(request, m_port);
    if (refusal.status != 0) {
        writeAnswer(connection, refusal.status, QMR::replyError(QString::fromUtf8(refusal.reason)), false);
        return refusal.status;
    }
    int status = 200;
    const QByteArray reply = relayCommand(QMR::parseScriptCommand(request.local_uri), &status);
    writeAnswer(connection, status, reply, status == 200 && QMR::scriptClientKeepsAlive(request));
    return status;
}

QByteArray QmrScriptingServer::relayCommand(const QMR::ScriptCommand& command, int* status) {
    auto handoff = std::make_shared<Handoff>();
    handoff->command = command;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_stopping || m_closing) {
            *status = 503;
            return QMR::replyError(QStringLiteral("shutting down"));
        }
        m_pending.push_back(handoff);
    }
    // The server outlives this call: stopping waits for the worker. A
    // call still queued when the server is gone is dropped with it.
    QMetaObject::invokeMethod(
        this, [this, handoff] { serverCommand(handoff); }, Qt::QueuedConnection);
    handoff->answered.acquire();
    std::lock_guard<std::mutex> lock(m_lock);
    *status = handoff->status;
    return handoff->reply;
}

void QmrScriptingServer::serverCommand(const std::shared_ptr<Handoff>& handoff) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (handoff->state != Handoff::kWaiting) return;
        handoff->state = Handoff::kRunning;
    }
    const QByteArray reply = runCommand(handoff->command);
    finish(handoff, 200, reply);
}

QByteArray QmrScriptingServer::runCommand(const QMR::ScriptCommand& command) {
    if (m_running || QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
        return QMR::replyError(QStringLiteral("busy"));
    }
    qDebug().noquote() << QMR::scriptCommandDebugLine(command);
    m_running = true;
    QByteArray reply;
    QStringList questions;
    {
        QmrPrompt::Unattended unattended;
        reply = m_runner ? m_runner(command) : QByteArray();
        questions = unattended.texts();
    }
    m_running = false;
    // A question the command raised stopped it: that is its answer.
    if (!questions.isEmpty()) return QMR::replyError(questions.join(QLatin1Char('\n')));
    return reply.isEmpty() ? QMR::replyNothing() : reply;
}
