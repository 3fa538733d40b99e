// The scripting server under load while the main window captures: simulated
// card "heron" with 1080p59.94 on input 1 on the real-time clock, captured
// through the viewer into MOV on tmpfs with a preview of every frame (a new
// capture per phase, its file deleted after). Clients of the bench's own
// (plain sockets, HTTP/1.1) ask `GET /viewer/mode`; the peer is a bare
// CivetWeb server with the same options and the same thread role in the
// same process, answering the same bytes from its worker, measured in the
// same phases: 1 kept connection, 16 kept connections, 16 clients with a
// fresh connection per request, 64 idle connections beside 1 kept one, 5 s
// each. The capture alone, without a client, is the yardstick of drops
// (run the bench under `taskset -c 0,1` for two cores). Goals, for our
// server: no more frames dropped in any phase than by the capture alone
// (the engine's count and the card's); 1 kept >= 10,000 requests/s, p99
// <= 1 ms; 16 kept >= 5,000/s in all, p99 <= 10 ms; fresh >= 1,500/s,
// p99 <= 10 ms; beside the idle ones >= 2,000/s, p99 <= 5 ms; no request
// failed.
#include "app/capture/capturesettingsstore.h"
#include "app/scripting/scriptingserver.h"
#include "app/scripting/scriptrequestcheck.h"
#include "app/services/datasingleton.h"
#include "app/style/qovthemes.h"
#include "app/uistrings.h"
#include "app/viewer/viewer.h"
#include "app/viewer/viewerstate.h"
#include "app/window/mainwindow.h"
#include "card/devicefactory.h"
#include "driver/sim/simsystem.h"
#include "streams/records/dataframeworkstatus.h"
#include "system/qovtime.h"
#include "system/threadrole.h"

#include "bench/app/support/benchapplication.h"
#include "bench/app/support/simulatedinput.h"

#include <civetweb.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kFormat1080p5994 = 30;
constexpr double kPhaseSeconds = 5.0;
const char kPath[] = "/viewer/mode";

// The calling thread's CPU time.
int64_t threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int freeTcpPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

struct Answer {
    bool ok = false;       // a whole answer, status 200
    bool closes = false;   // the server said it closes the connection
    std::string bytes;     // status line, headers and body
};

// One request on an open connection and its whole answer (Content-Length
// bytes after the headers).
Answer exchange(int fd, int port, bool close) {
    Answer answer;
    std::string request = std::string("GET ") + kPath + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    if (close) request += "Connection: close\r\n";
    request += "\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) return answer;
    std::string& in = answer.bytes;
    size_t headerEnd = std::string::npos;
    size_t length = 0;
    char buffer[4096];
    for (;;) {
        if (headerEnd == std::string::npos) {
            headerEnd = in.find("\r\n\r\n");
            if (headerEnd != std::string::npos) {
                std::string head = in.substr(0, headerEnd);
                std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return char(std::tolower(c)); });
                const size_t at = head.find("\r\ncontent-length:");
                if (at == std::string::npos) return answer;
                length = std::strtoul(head.c_str() + at + 17, nullptr, 10);
                answer.closes = head.find("\r\nconnection: close") != std::string::npos;
                answer.ok = head.compare(0, 13, "http/1.0 200 ") == 0 || head.compare(0, 13, "http/1.1 200 ") == 0;
                headerEnd += 4;
            }
        }
        if (headerEnd != std::string::npos && in.size() >= headerEnd + length) break;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            answer.ok = false;
            return answer;
        }
        in.append(buffer, size_t(got));
    }
    if (in.size() != headerEnd + length) answer.ok = false;  // bytes beyond the answer
    return answer;
}

struct ClientFigures {
    std::vector<int64_t> latencies;  // ns
    int64_t failures = 0;
    int64_t reconnects = 0;
};

// Asks until the deadline: on one kept connection (made again only when
// the server closes it) or on a fresh connection per request.
void runClient(int port, bool fresh, int64_t deadline, ClientFigures* figures) {
    figures->latencies.reserve(65536);
    int fd = -1;
    while (nowNs() < deadline) {
        const int64_t start = nowNs();
        if (fd < 0) {
            fd = connectTo(port);
            if (fd < 0) {
                ++figures->failures;
                continue;
            }
        }
        const Answer answer = exchange(fd, port, fresh);
        const int64_t end = nowNs();
        if (answer.ok) {
            figures->latencies.push_back(end - start);
        } else {
            ++figures->failures;
        }
        if (fresh || !answer.ok || answer.closes) {
            ::close(fd);
            fd = -1;
            if (!fresh) ++figures->reconnects;
        }
    }
    if (fd >= 0) ::close(fd);
}

// The bare peer: CivetWeb with the scripting server's options, answering
// from its worker with the bytes the scripting server answered.
class BareServer {
public:
    BareServer(int port, std::string keptAnswer, std::string closedAnswer)
        : m_kept(std::move(keptAnswer)), m_closed(std::move(closedAnswer)) {
        const std::string ports = "127.0.0.1:" + std::to_string(port);
        const std::string threads = std::to_string(QmrScriptingServer::kWorkerThreads);
        const std::string requestTimeout = std::to_string(QmrScriptingServer::kRequestTimeoutMs);
        const std::string keepAliveTimeout = std::to_string(QmrScriptingServer::kKeepAliveTimeoutMs);
        const std::string requestSize = std::to_string(QmrScriptingServer::kMaxRequestBytes);
        const char* options[] = {
            "listening_ports",       ports.c_str(),
            "num_threads",           threads.c_str(),
            "request_timeout_ms",    requestTimeout.c_str(),
            "enable_keep_alive",     "yes",
            "keep_alive_timeout_ms", keepAliveTimeout.c_str(),
            "max_request_size",      requestSize.c_str(),
            nullptr,
        };
        mg_callbacks callbacks;
        std::memset(&callbacks, 0, sizeof callbacks);
        callbacks.begin_request = &BareServer::beginRequest;
        callbacks.init_thread = [](const mg_context*, int) -> void* {
            QOVSetCurrentThreadRole(QOVThreadRole::kServes);
            return nullptr;
        };
        m_context = mg_start(&callbacks, this, options);
    }
    ~BareServer() {
        if (m_context) mg_stop(m_context);
    }
    bool ok() const { return m_context != nullptr; }

private:
    static int beginRequest(mg_connection* connection) {
        const mg_request_info& request = *mg_get_request_info(connection);
        auto* server = static_cast<BareServer*>(request.user_data);
        const bool keepAlive = QMR::scriptClientKeepsAlive(request);
        const std::string& out = keepAlive ? server->m_kept : server->m_closed;
        if (!keepAlive) mg_disable_connection_keep_alive(connection);
        mg_write(connection, out.data(), out.size());
        return 200;
    }

    std::string m_kept;
    std::string m_closed;
    mg_context* m_context = nullptr;
};

struct PhaseFigures {
    bool captured = false;
    int64_t requests = 0;
    int64_t failures = 0;
    int64_t reconnects = 0;
    double seconds = 0;
    double perSecond = 0;
    double medianMs = 0;
    double p99Ms = 0;
    int64_t frames = 0;
    int64_t engineDrops = 0;
    int64_t cardDrops = 0;
    // CPU time of the GUI thread (where the commands run and the preview
    // is painted) per second of the phase.
    double guiCpuMsPerSecond = 0;
};

class Bench {
public:
    Bench(QmrMainWindow* window, SimCardId card, QString folder)
        : m_window(window), m_card(card), m_folder(std::move(folder)) {}

    // One phase against the server at port while a new capture runs: idle
    // connections that send nothing are opened first and held to its end.
    PhaseFigures phase(int port, int clients, bool fresh, int idle, const char* name) {
        PhaseFigures f;
        // The card's count runs on across captures on the same channel.
        const int64_t cardDropsBefore = cardDrops();
        m_window->setCaptureFileName(QStringLiteral("file_name"), QString::fromLatin1(name));
        m_window->crashRecord();
        if (!QmrDataSingleton::isCapturing() || !waitFor([&] { return status(StreamsDataFrameworkStatus::FramesWritten) >= 1; }, 10000)) {
            std::fprintf(stderr, "%s: the capture did not start\n", name);
            stopCapture(name);
            return f;
        }
        f.captured = true;
        spin(500);
        const int64_t framesBefore = status(StreamsDataFrameworkStatus::FramesWritten);

        std::vector<int> idleConnections;
        for (int i = 0; i < idle; ++i) idleConnections.push_back(connectTo(port));
        const int64_t guiCpuBefore = threadCpuNs();
        std::vector<ClientFigures> figures{size_t(clients)};
        std::vector<std::thread> threads;
        std::atomic<int> running{clients};
        QEventLoop loop;
        const int64_t start = nowNs();
        const int64_t deadline = start + int64_t(kPhaseSeconds * 1e9);
        for (int i = 0; i < clients; ++i) {
            threads.emplace_back([&, i] {
                runClient(port, fresh, deadline, &figures[size_t(i)]);
                if (--running == 0) QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
            });
        }
        // The capture alone: the phase's time on the event loop.
        if (clients == 0) QTimer::singleShot(int(kPhaseSeconds * 1000), &loop, &QEventLoop::quit);
        loop.exec();
        for (std::thread& thread : threads) thread.join();
        f.seconds = double(nowNs() - start) / 1e9;
        f.guiCpuMsPerSecond = double(threadCpuNs() - guiCpuBefore) / 1e6 / f.seconds;
        for (const int fd : idleConnections) {
            if (fd < 0) ++f.failures;
            else ::close(fd);
        }

        f.frames = status(StreamsDataFrameworkStatus::FramesWritten) - framesBefore;
        f.engineDrops = status(StreamsDataFrameworkStatus::Drops);
        f.cardDrops = cardDrops() - cardDropsBefore;
        stopCapture(name);

        std::vector<int64_t> all;
        for (const ClientFigures& c : figures) {
            all.insert(all.end(), c.latencies.begin(), c.latencies.end());
            f.failures += c.failures;
            f.reconnects += c.reconnects;
        }
        f.requests = int64_t(all.size());
        f.perSecond = f.seconds > 0 ? double(f.requests) / f.seconds : 0;
        if (!all.empty()) {
            std::sort(all.begin(), all.end());
            f.medianMs = double(all[all.size() / 2]) / 1e6;
            f.p99Ms = double(all[std::min(all.size() - 1, all.size() * 99 / 100)]) / 1e6;
        }
        return f;
    }

private:
    int64_t cardDrops() const {
        int64_t drops = 0;
        for (uint32_t channel = 0; channel < 4; ++channel) drops += SimSystem::Get().RingState(m_card, channel).dropped;
        return drops;
    }
    int64_t status(int index) const {
        StreamsDataFrameworkStatus s;
        m_window->viewer()->viewerState()->Query(&s);
        return s.GetType64(index);
    }
    template <typename Condition>
    bool waitFor(Condition condition, int ms) {
        QElapsedTimer clock;
        clock.start();
        while (!condition()) {
            if (clock.elapsed() > ms) return false;
            spin(5);
        }
        return true;
    }
    static void spin(int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
    void stopCapture(const char* name) {
        m_window->stop(QString());
        spin(200);
        QFile::remove(QDir(m_folder).filePath(QString::fromLatin1(name)));
    }

    QmrMainWindow* m_window;
    SimCardId m_card;
    QString m_folder;
};

void printPhase(const char* side, const PhaseFigures& f) {
    std::printf("  %-5s %9.0f req/s  median %6.3f ms  p99 %6.3f ms  (%lld requests, %lld failed, %lld reconnects)  "
                "frames %lld, dropped: engine %lld, card %lld; GUI thread %.0f ms/s\n",
                side, f.perSecond, f.medianMs, f.p99Ms, static_cast<long long>(f.requests),
                static_cast<long long>(f.failures), static_cast<long long>(f.reconnects),
                static_cast<long long>(f.frames), static_cast<long long>(f.engineDrops),
                static_cast<long long>(f.cardDrops), f.guiCpuMsPerSecond);
}

// The whole answer our server gives, for the bare peer to give.
std::string answerOf(int port, bool close, QEventLoop* loop) {
    std::string bytes;
    std::thread client([&] {
        const int fd = connectTo(port);
        if (fd >= 0) {
            const Answer answer = exchange(fd, port, close);
            if (answer.ok) bytes = answer.bytes;
            ::close(fd);
        }
        QMetaObject::invokeMethod(loop, "quit", Qt::QueuedConnection);
    });
    loop->exec();
    client.join();
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    const BenchApplication application(argc, argv, QMR::kThemeSlate, true);
    if (!application.ok()) return 1;
    ReportBoxes();
    WriteWarningsOnly();

    const SimCardId card = StartSimulatedInput(kFormat1080p5994);
    if (card == 0) {
        std::fprintf(stderr, "no simulated card at 1080p59.94\n");
        return 1;
    }
    QTemporaryDir media(QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm/merrow-XXXXXX") : QString());
    if (!media.isValid()) return 1;
    const int ourPort = freeTcpPort();
    const int barePort = freeTcpPort();
    {
        QSettings settings;
        settings.setValue(QMR::uiStrings["prefs_capture_path_key"], media.path());
        settings.setValue("viewer/preview_rate_mode", 0);  // a preview of every frame
        settings.setValue(QMR::uiStrings["prefs_scripting_enable_key"], 1);
        settings.setValue(QMR::uiStrings["prefs_scripting_port_key"], ourPort);
    }

    int result = 0;
    {
        StreamsDeviceFactory devices;
        QmrMainWindow window(&devices, nullptr);
        window.show();
        QApplication::processEvents();
        if (!window.scriptingServer() || !window.scriptingServer()->isListening() || !window.hasViewer()) {
            std::fprintf(stderr, "the scripting server is not listening\n");
            return 1;
        }
        window.setCurrentModeSegment(QMR::viewerModeIndex(QmrViewerMode::Capture));
        QEventLoop loop;
        const std::string kept = answerOf(ourPort, false, &loop);
        const std::string closed = answerOf(ourPort, true, &loop);
        if (kept.empty() || closed.empty()) {
            std::fprintf(stderr, "no answer from the scripting server\n");
            return 1;
        }
        BareServer bare(barePort, kept, closed);
        if (!bare.ok()) {
            std::fprintf(stderr, "the bare server did not start\n");
            return 1;
        }
        std::printf("GET %s answers %zu bytes kept, %zu closing; 1080p59.94 into MOV on tmpfs, full-rate previews\n",
                    kPath, kept.size(), closed.size());

        struct PhaseSpec {
            const char* name;
            int clients;
            bool fresh;
            int idle;
            double minPerSecond;
            double maxP99Ms;
        };
        const PhaseSpec phases[] = {
            {"1 kept connection", 1, false, 0, 10000, 1},
            {"16 kept connections", 16, false, 0, 5000, 10},
            {"16 clients, fresh connection per request", 16, true, 0, 1500, 10},
            {"64 idle connections beside 1 kept", 1, false, 64, 2000, 5},
        };
        Bench bench(&window, card, media.path());
        const PhaseFigures alone = bench.phase(ourPort, 0, false, 0, "alone.mov");
        std::printf("capture alone, %.0f s:\n", kPhaseSeconds);
        printPhase("alone", alone);
        if (!alone.captured) result = 1;
        bool met = alone.captured;
        int n = 0;
        for (const PhaseSpec& spec : phases) {
            const std::string ourName = "ours" + std::to_string(n) + ".mov";
            const std::string bareName = "bare" + std::to_string(n) + ".mov";
            ++n;
            const PhaseFigures ours = bench.phase(ourPort, spec.clients, spec.fresh, spec.idle, ourName.c_str());
            const PhaseFigures peer = bench.phase(barePort, spec.clients, spec.fresh, spec.idle, bareName.c_str());
            std::printf("%s, %.0f s (goal >= %.0f req/s, p99 <= %.0f ms, drops no more than alone):\n", spec.name,
                        kPhaseSeconds, spec.minPerSecond, spec.maxP99Ms);
            printPhase("ours", ours);
            printPhase("bare", peer);
            const bool phaseMet = ours.captured && peer.captured && ours.failures == 0 &&
                                  ours.perSecond >= spec.minPerSecond && ours.p99Ms <= spec.maxP99Ms &&
                                  ours.engineDrops <= alone.engineDrops && ours.cardDrops <= alone.cardDrops;
            std::printf("  %s\n", phaseMet ? "met" : "NOT met");
            met = met && phaseMet;
            if (!ours.captured || !peer.captured) result = 1;
        }
        std::printf("%s\n", met ? "goals met" : "goals NOT met");
    }
    QmrDataSingleton::setCapturing(false);
    SimSystem::Get().Reset();
    return result;
}
