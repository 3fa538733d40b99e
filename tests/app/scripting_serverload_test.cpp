// The scripting server under clients that misbehave or crowd it: a client
// that dribbles its headers or stops reading holds only a worker, and only
// for the request time-out; the GUI thread keeps running; stopping with
// commands waiting answers them and returns; a start on a taken port says
// why; and the server listens on 127.0.0.1 alone.
#include "app/scripting/scriptreplies.h"
#include "tests/app/support/qstringprinter.h"
#include "tests/app/support/scriptingfixture.h"
#include "tests/app/support/threadroles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>

namespace {

using apptest::ScriptingFixture;

class ScriptingServerLoad : public ScriptingFixture {};

// A 100 ms timer on the GUI thread from construction: whether it fired
// on time for most of the while since (a loaded machine loses a few ticks).
class GuiTicks {
public:
    GuiTicks() {
        m_timer.setInterval(100);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { ++m_ticks; });
        m_timer.start();
        m_clock.start();
    }
    qint64 elapsed() const { return m_clock.elapsed(); }
    bool keptTime() const { return m_ticks > int(elapsed() / 100 / 2); }
    std::string describe() const {
        return std::to_string(m_ticks) + " ticks in " + std::to_string(elapsed()) + " ms";
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_ticks = 0;
};

// Python: a well-behaved request on a connection of its own, sent after a
// crowd; the seconds until it was answered in full, and the answer.
const char kLateRequest[] = R"PY(
import json, socket, sys, threading, time
def ask_late(port):
    sent = time.monotonic()
    late = socket.create_connection(('127.0.0.1', port))
    late.settimeout(30)
    late.sendall(b'GET /viewer/mode HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nConnection: close\r\n\r\n' % port)
    answer = b''
    while True:
        chunk = late.recv(4096)
        if not chunk:
            break
        answer += chunk
    return time.monotonic() - sent, answer.decode()
)PY";

// What `ss` lists with these arguments; nothing when it did not finish.
std::optional<QByteArray> socketList(const QStringList& arguments) {
    QProcess ss;
    ss.start("ss", arguments);
    if (!ss.waitForFinished(10000)) return std::nullopt;
    return ss.readAllStandardOutput();
}

// Connections that waited on the listening socket (the kernel's backlog,
// shown as the listener's Recv-Q), or -1 when nothing listens on the port.
int listenBacklog(int port) {
    const std::optional<QByteArray> listed = socketList({"-ltnH", QStringLiteral("sport = :%1").arg(port)});
    const QList<QByteArray> fields = listed ? listed->simplified().split(' ') : QList<QByteArray>();
    return fields.size() >= 4 ? fields[1].toInt() : -1;
}

// The server's connections on port that are still open both ways (its own
// side of each, as the system lists it).
int establishedOn(int port) {
    const std::optional<QByteArray> listed =
        socketList({"-tnH", "state", "established", QStringLiteral("sport = :%1").arg(port)});
    return listed ? int(listed->count('\n')) : -1;
}

// Every socket on port, both sides, with its queues and timers.
std::string socketsOn(int port) {
    return socketList({"-tnoH", QStringLiteral("sport = :%1 or dport = :%1").arg(port)}).value_or("").toStdString();
}

int openDescriptors() {
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

// A stop waits for the connections it took (within the request and
// keep-alive time-outs), then CivetWeb joins its 80 workers, which on a
// loaded machine under the sanitizers took up to 13 s (their exits drain
// the sanitizer's quarantine). A stop that deadlocks never returns: the
// bound only spares such a run ctest's own time-out.
constexpr qint64 kStopBoundMs = 30000;

TEST_F(ScriptingServerLoad, DribblingClientsLoseTheirWorkersAndALaterRequestIsAnswered) {
    // Clients sending their headers a byte at a time hold every worker,
    // twice over; each is cut within the request time-out of reaching one,
    // and a request sent after them still gets its answer.
    const apptest::ProcessResult result = python((QByteArray(kLateRequest) + R"PY(
port = int(sys.argv[1])
dribblers = 2 * int(sys.argv[2])
start = time.monotonic()
cut = []
connected = threading.Barrier(dribblers + 1, timeout=20)
def dribble():
    s = socket.create_connection(('127.0.0.1', port))
    connected.wait()
    s.settimeout(0.05)
    data = b''
    for c in b'GET /viewer/mode HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n' % port * 100:
        try:
            s.send(bytes([c]))
        except OSError:
            break
        try:
            chunk = s.recv(4096)
            if not chunk:
                break
            data += chunk
        except socket.timeout:
            pass
        except OSError:
            break
        if time.monotonic() - start > 20:
            break
        time.sleep(0.05)
    cut.append([time.monotonic() - start, data.split(b'\r\n')[0].decode()])
threads = [threading.Thread(target=dribble) for _ in range(dribblers)]
for t in threads:
    t.start()
# The late request goes once every dribbler is connected.
connected.wait()
answered, answer = ask_late(port)
for t in threads:
    t.join()
print(json.dumps({'late': answered, 'answer': answer, 'cut': cut}))
)PY").constData(), {QString::number(QmrScriptingServer::kWorkerThreads)});
    ASSERT_EQ(result.exitCode, 0) << result.err.constData();
    const QJsonObject report = QJsonDocument::fromJson(result.out).object();
    EXPECT_LT(report["late"].toDouble(), 7.0);
    EXPECT_TRUE(report["answer"].toString().startsWith("HTTP/1.0 200 OK")) << report["answer"].toString().toStdString();
    const QJsonArray cut = report["cut"].toArray();
    ASSERT_EQ(cut.size(), 2 * QmrScriptingServer::kWorkerThreads);
    for (const QJsonValue& client : cut) {
        // Two rounds of every worker, 2 s each, and the scheduler's slack.
        EXPECT_LT(client.toArray()[0].toDouble(), 8.0);
        const QString status = client.toArray()[1].toString();
        EXPECT_TRUE(status.isEmpty() || status.startsWith("HTTP/1.1 4") || status.startsWith("HTTP/1.0 4"))
            << status.toStdString();
    }
    // Only the late request ran.
    EXPECT_EQ(runs, 1);
}

TEST_F(ScriptingServerLoad, IdleConnectionsLeaveAWellBehavedClientItsAnswer) {
    // 64 clients connect and send nothing. A client that asks after them
    // is answered within the request time-out, by which the idle ones are
    // cut, and the GUI thread keeps its timers meanwhile.
    const GuiTicks gui;
    const apptest::ProcessResult result = python((QByteArray(kLateRequest) + R"PY(
port = int(sys.argv[1])
idle = [socket.create_connection(('127.0.0.1', port)) for _ in range(64)]
sent = time.monotonic()
answered, answer = ask_late(port)
cut = []
for s in idle:
    s.settimeout(30)
    try:
        while s.recv(4096):
            pass
    except OSError:
        pass
    cut.append(time.monotonic() - sent)
print(json.dumps({'answered': answered, 'answer': answer, 'lastCut': max(cut)}))
)PY").constData());
    ASSERT_EQ(result.exitCode, 0) << result.err.constData();
    const QJsonObject report = QJsonDocument::fromJson(result.out).object();
    const double timeoutSeconds = QmrScriptingServer::kRequestTimeoutMs / 1000.0;
    // The margin is the scheduler's on a loaded machine; a client queued
    // behind rounds of idle connections waits a whole time-out per round.
    EXPECT_LT(report["answered"].toDouble(), timeoutSeconds + 1.5);
    const QString answer = report["answer"].toString();
    EXPECT_TRUE(answer.startsWith("HTTP/1.0 200 OK")) << answer.toStdString();
    EXPECT_TRUE(answer.endsWith("\r\n\r\n{\"value\": \"playback\"}")) << answer.toStdString();
    // None of the idle ones holds its worker past the time-out.
    EXPECT_LT(report["lastCut"].toDouble(), timeoutSeconds + 3.0);
    EXPECT_TRUE(gui.keptTime()) << gui.describe();
    EXPECT_EQ(runs, 1);
}

TEST_F(ScriptingServerLoad, EveryThreadOfTheServerGivesWayAndTheGuiThreadDoesNot) {
    const int guiNice = getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
    QList<apptest::ThreadNice> seen;
    // CivetWeb names its threads as they start, after start() returned.
    const bool lowered = apptest::spinUntil(
        [&] {
            seen = apptest::threadsNamed("civetweb-");
            int master = 0;
            for (const apptest::ThreadNice& thread : seen) {
                if (thread.nice != apptest::servingNice()) return false;
                if (thread.name == "civetweb-master") ++master;
            }
            return master == 1 && seen.size() >= QmrScriptingServer::kWorkerThreads + 1;
        },
        10000);
    EXPECT_TRUE(lowered) << apptest::describe(seen).constData() << ", serving at " << apptest::servingNice();
    EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid))), guiNice);
}

TEST_F(ScriptingServerLoad, AClientThatStopsReadingALongAnswerDoesNotHoldTheGuiThread) {
    // Made once: building it is the GUI thread's own work, not the stall.
    const QByteArray large = QMR::replyString(QString(32 * 1024 * 1024, QLatin1Char('x')));
    runner = [&](const QMR::ScriptCommand& command) { return command.method == "files" ? large : QByteArray(); };
    // One client never reads, one leaves before reading; meanwhile another
    // request is answered.
    QProcess stalled;
    stalled.start("python3", {"-c", R"PY(
import socket, sys, time
port = int(sys.argv[1])
idle = socket.create_connection(('127.0.0.1', port))
idle.sendall(b'GET /bin/files HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n' % port)
gone = socket.create_connection(('127.0.0.1', port))
gone.sendall(b'GET /bin/files HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n' % port)
gone.close()
time.sleep(120)
)PY", QString::number(port)});
    ASSERT_TRUE(stalled.waitForStarted(10000));
    ASSERT_TRUE(apptest::spinUntil([&] { return runs >= 2; }, 20000));
    const GuiTicks gui;
    const apptest::ProcessResult other =
        apptest::runSpinning("curl", {"-s", "--max-time", "20", url("/viewer/mode")});
    EXPECT_EQ(other.out, QByteArray("{}"));
    apptest::spinUntil([] { return false; }, QmrScriptingServer::kRequestTimeoutMs);
    // The timer fired on time for most of the stall.
    EXPECT_TRUE(gui.keptTime()) << gui.describe();
    // The worker gives up its write to the client that still holds its
    // connection and does not read: the server's side of it closes.
    QElapsedTimer cut;
    cut.start();
    EXPECT_TRUE(apptest::spinUntil([&] { return establishedOn(port) == 0; }, 30000))
        << "still open after " << cut.elapsed() << " ms:\n" << socketsOn(port);
    stalled.kill();
    stalled.waitForFinished(10000);
    // So stopping waits for no write.
    QElapsedTimer stopping;
    stopping.start();
    server->stop();
    EXPECT_LT(stopping.elapsed(), kStopBoundMs);
}

TEST_F(ScriptingServerLoad, StoppingAnswersWaitingCommandsAndDoesNotDeadlock) {
    // The clients' requests reach workers while the GUI thread does not run
    // its events: every one waits for it, then stop answers them 503.
    QList<QProcess*> clients;
    for (int i = 0; i < 8; ++i) {
        auto* client = new QProcess;
        client->start("python3", {"-c", R"PY(
import http.client, sys
connection = http.client.HTTPConnection('127.0.0.1', int(sys.argv[1]), timeout=120)
connection.request('GET', '/viewer/play')
response = connection.getresponse()
print(response.status, response.read().decode())
)PY", QString::number(port)});
        clients << client;
    }
    // Without the event loop: the hand-offs stay waiting.
    QElapsedTimer waiting;
    waiting.start();
    while (server->waitingCommands() < 8 && waiting.elapsed() < 60000) QThread::msleep(20);
    ASSERT_EQ(server->waitingCommands(), 8);
    QElapsedTimer stopping;
    stopping.start();
    server->stop();
    EXPECT_LT(stopping.elapsed(), kStopBoundMs);
    EXPECT_FALSE(server->isListening());
    for (QProcess* client : clients) {
        ASSERT_TRUE(apptest::spinUntil([&] { return client->state() == QProcess::NotRunning; }, 20000));
        EXPECT_EQ(client->readAllStandardOutput(), QByteArray("503 {\"error\": \"shutting down\"}\n"))
            << client->readAllStandardError().constData();
        delete client;
    }
    EXPECT_EQ(runs, 0);
    // What was queued for the GUI thread runs nothing now.
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 0);
}

TEST_F(ScriptingServerLoad, StoppingAnswersTheConnectionsNoWorkerHasTakenYet) {
    // As many clients as workers send half their headers and hold every
    // worker; 4 more send whole requests, which the server takes and queues
    // for a worker. Stopping answers those 4, though no worker had them yet.
    QProcess clients;
    clients.start("python3", {"-c", R"PY(
import json, socket, sys
port = int(sys.argv[1])
request = b'GET /viewer/play HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n' % port
holding = []
for _ in range(int(sys.argv[2])):
    s = socket.create_connection(('127.0.0.1', port))
    s.sendall(request)
    holding.append(s)
queued = []
for _ in range(4):
    s = socket.create_connection(('127.0.0.1', port))
    s.sendall(request + b'\r\n')
    queued.append(s)
print('sent', flush=True)
answers = []
for s in queued:
    s.settimeout(10)
    data = b''
    try:
        while not data.endswith(b'}'):
            chunk = s.recv(4096)
            if not chunk:
                break
            data += chunk
        answers.append(data.decode() or 'closed unanswered')
    except socket.timeout:
        answers.append('no answer')
    except ConnectionResetError:
        answers.append('reset')
print(json.dumps(answers))
)PY", QString::number(port), QString::number(QmrScriptingServer::kWorkerThreads)});
    ASSERT_TRUE(clients.waitForStarted(10000));
    QElapsedTimer waiting;
    waiting.start();
    while (!clients.canReadLine() && waiting.elapsed() < 60000) clients.waitForReadyRead(100);
    ASSERT_EQ(clients.readLine(), QByteArray("sent\n")) << clients.readAllStandardError().constData();
    // Every connection left the system's backlog for the server's own queue.
    while (listenBacklog(port) != 0 && waiting.elapsed() < 60000) QThread::msleep(20);
    ASSERT_EQ(listenBacklog(port), 0);
    QElapsedTimer stopping;
    stopping.start();
    const std::clock_t cpuBefore = std::clock();
    server->stop();
    const double cpuMs = double(std::clock() - cpuBefore) * 1000.0 / CLOCKS_PER_SEC;
    const qint64 stopMs = stopping.elapsed();
    // It ends: the held workers give up on their clients (how soon, the
    // dribbling clients' case judges).
    EXPECT_LT(stopMs, kStopBoundMs);
    // Meanwhile every thread of the server waits: none looks at the shut
    // listening socket over and over.
    EXPECT_LT(cpuMs, 0.5 * double(stopMs)) << stopMs << " ms";
    ASSERT_TRUE(clients.waitForFinished(90000));
    const QJsonArray answers = QJsonDocument::fromJson(clients.readAllStandardOutput()).array();
    ASSERT_EQ(answers.size(), 4) << clients.readAllStandardError().constData();
    for (const QJsonValue& answer : answers) {
        const QString text = answer.toString();
        EXPECT_TRUE(text.startsWith("HTTP/1.0 503 Service Unavailable")) << text.toStdString();
        EXPECT_TRUE(text.endsWith("{\"error\": \"shutting down\"}")) << text.toStdString();
    }
    EXPECT_EQ(runs, 0);
}

TEST_F(ScriptingServerLoad, ACommandThatStopsTheServerIsAnsweredAndTheServerStartsAgain) {
    runner = [&](const QMR::ScriptCommand&) {
        server->stop();
        return QMR::replyNothing();
    };
    const apptest::ProcessResult curl = apptest::runSpinning("curl", {"-s", "-i", "--max-time", "20", url("/app/x")});
    EXPECT_TRUE(curl.out.startsWith("HTTP/1.0 503 Service Unavailable")) << curl.out.constData() << curl.err.constData();
    EXPECT_FALSE(server->isListening());
    runner = nullptr;
    ASSERT_TRUE(server->start(port)) << server->statusText().toStdString();
    const apptest::ProcessResult again = apptest::runSpinning("curl", {"-s", "--max-time", "20", url("/viewer/mode")});
    EXPECT_EQ(again.out, QByteArray("{\"value\": \"playback\"}"));
}

TEST_F(ScriptingServerLoad, OnceTheCloseBeganCommandsAreRefused) {
    server->refuseCommands();
    const apptest::ProcessResult curl = apptest::runSpinning("curl", {"-s", "-i", "--max-time", "20", url("/viewer/play")});
    const QList<apptest::HttpAnswer> answers = apptest::parseCurlAnswers(curl.out);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].statusLine, QByteArray("HTTP/1.0 503 Service Unavailable"));
    EXPECT_EQ(answers[0].header("Connection"), QByteArray("close"));
    EXPECT_EQ(answers[0].body, QByteArray("{\"error\": \"shutting down\"}"));
    EXPECT_EQ(runs, 0);
}

// Every connection the server took is answered, by the command or 503,
// before it stops: no client waits for nothing or sees its connection
// closed under its request.
TEST_F(ScriptingServerLoad, StoppingAndMovingUnderLoadLeavesNoWorkerAndNoClientHanging) {
    server.reset();
    const int idleThreads = apptest::threadCount();
    startServer();
    EXPECT_GE(apptest::threadCount(), idleThreads + QmrScriptingServer::kWorkerThreads);

    QProcess clients;
    clients.start("python3", {"-c", apptest::kLoopingClients, QString::number(port), "10"});
    ASSERT_TRUE(clients.waitForStarted(10000));
    ASSERT_TRUE(apptest::spinUntil([&] { return runs > 50; }, 30000));
    // A port change under load: the old port's clients are refused.
    const int oldPort = port;
    const int newPort = apptest::freeTcpPort();
    QElapsedTimer moving;
    moving.start();
    ASSERT_TRUE(server->start(newPort)) << server->statusText().toStdString();
    EXPECT_LT(moving.elapsed(), kStopBoundMs);
    port = newPort;
    const apptest::ProcessResult curl = apptest::runSpinning("curl", {"-s", "--max-time", "20", url("/viewer/mode")});
    EXPECT_EQ(curl.out, QByteArray("{\"value\": \"playback\"}"));
    ASSERT_TRUE(apptest::spinUntil([&] { return clients.state() == QProcess::NotRunning; }, 30000));
    const QJsonObject counts = QJsonDocument::fromJson(clients.readAllStandardOutput()).object();
    EXPECT_GT(counts["200"].toInt(), 0);
    EXPECT_EQ(counts["hung"].toInt(), 0) << QJsonDocument(counts).toJson().constData();
    EXPECT_EQ(counts["dropped"].toInt(), 0) << QJsonDocument(counts).toJson().constData();
    EXPECT_GT(counts["refused"].toInt(), 0) << "port " << oldPort;

    // The close under load: refused from its start, and it stops.
    port = newPort;
    QProcess more;
    more.start("python3", {"-c", apptest::kLoopingClients, QString::number(port), "10"});
    ASSERT_TRUE(more.waitForStarted(10000));
    const int before = runs;
    ASSERT_TRUE(apptest::spinUntil([&] { return runs > before + 50; }, 30000));
    QElapsedTimer closing;
    closing.start();
    server->refuseCommands();
    apptest::spinUntil([] { return false; }, 200);
    server->stop();
    EXPECT_LT(closing.elapsed(), kStopBoundMs);
    ASSERT_TRUE(apptest::spinUntil([&] { return more.state() == QProcess::NotRunning; }, 30000));
    const QJsonObject closed = QJsonDocument::fromJson(more.readAllStandardOutput()).object();
    EXPECT_EQ(closed["hung"].toInt(), 0) << QJsonDocument(closed).toJson().constData();
    EXPECT_EQ(closed["dropped"].toInt(), 0) << QJsonDocument(closed).toJson().constData();
    EXPECT_GT(closed["503"].toInt() + closed["refused"].toInt(), 0);
    EXPECT_EQ(apptest::threadCount(), idleThreads);
}

TEST_F(ScriptingServerLoad, TwoHundredConnectionsAtOnceAreAllAnswered) {
    const int idle = apptest::threadCount();
    const apptest::ProcessResult result = python(R"PY(
import http.client, json, sys, threading
port = int(sys.argv[1])
answered = []
lock = threading.Lock()
def client():
    connection = http.client.HTTPConnection('127.0.0.1', port, timeout=60)
    ok = 0
    for _ in range(50):
        connection.request('GET', '/viewer/mode')
        response = connection.getresponse()
        if response.status == 200 and response.read() == b'{"value": "playback"}':
            ok += 1
    connection.close()
    with lock:
        answered.append(ok)
threads = [threading.Thread(target=client) for _ in range(200)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(json.dumps(answered))
)PY", {}, 300000);
    ASSERT_EQ(result.exitCode, 0) << result.err.constData();
    const QJsonArray answered = QJsonDocument::fromJson(result.out).array();
    ASSERT_EQ(answered.size(), 200);
    for (const QJsonValue& count : answered) EXPECT_EQ(count.toInt(), 50);
    EXPECT_EQ(runs, 200 * 50);
    EXPECT_EQ(apptest::threadCount(), idle);
}

TEST(ScriptingServerStart, ATakenPortOrOneOutOfRangeStartsNothingAndSaysWhy) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int taken = ntohs(address.sin_port);

    QmrScriptingServer server([](const QMR::ScriptCommand&) { return QByteArray(); });
    EXPECT_EQ(server.statusText(), "Not listening: scripting is off");
    EXPECT_FALSE(server.start(taken));
    EXPECT_FALSE(server.isListening());
    EXPECT_EQ(server.statusText(),
              QStringLiteral("Not listening: cannot bind to 127.0.0.1:%1: 98 (Address already in use)").arg(taken));
    ::close(fd);
    for (const int port : {0, -1, 65536}) {
        EXPECT_FALSE(server.start(port));
        EXPECT_EQ(server.statusText(), QStringLiteral("Not listening: port %1 is outside 1-65535").arg(port));
    }
    ASSERT_TRUE(server.start(taken)) << server.statusText().toStdString();
    EXPECT_EQ(server.statusText(), QStringLiteral("Listening on 127.0.0.1:%1").arg(taken));
}

TEST_F(ScriptingServerLoad, ItListensOn127001AloneAndNotAtAllWhenStopped) {
    const QByteArray suffix = ":" + QByteArray::number(port);
    EXPECT_EQ(apptest::tcpListeners(port), QList<QByteArray>({"127.0.0.1" + suffix}));
    server->stop();
    EXPECT_TRUE(apptest::tcpListeners(port).isEmpty());
    EXPECT_EQ(server->statusText(), "Not listening: scripting is off");
}

}  // namespace

namespace {

// A stop wakes CivetWeb's listener out of its two-second wait at once, as
// often as it is made: a stop that lost the race with the listener's poll
// took those two seconds, and the program's close with it.
TEST_F(ScriptingServerLoad, StoppingAnIdleServerNeitherWaitsOutTheListenerNorLeavesADescriptor) {
    int descriptors = 0;
    std::vector<qint64> stops;
    for (int i = 0; i < 12; ++i) {
        if (i > 0) {
            port = apptest::freeTcpPort();
            ASSERT_TRUE(server->start(port)) << server->statusText().toStdString();
        }
        // The listener settles into its wait.
        apptest::spinUntil([] { return false; }, 50);
        QElapsedTimer stopping;
        stopping.start();
        server->stop();
        stops.push_back(stopping.elapsed());
        if (i == 0) descriptors = openDescriptors();
    }
    // A listener that sleeps out its two-second wait does so in about half
    // the stops; a loaded machine makes a stop late now and then, not that
    // late that often.
    std::string times;
    int sleptOut = 0;
    for (const qint64 stop : stops) {
        times += std::to_string(stop) + " ";
        if (stop >= 2000) ++sleptOut;
    }
    EXPECT_LE(sleptOut, 1) << "stops (ms): " << times;
    // No stop leaves a descriptor behind (the wake-up's knocks included).
    EXPECT_EQ(openDescriptors(), descriptors);
}

}  // namespace
