// The scripting interface's HTTP server: CivetWeb on 127.0.0.1 at one
// port, every request a command for the GUI thread.
//
// A request is judged on the worker thread that read it (what is refused
// before anything runs: scriptrequestcheck.h), then handed to the GUI
// thread, where the command runs; the worker waits on a semaphore, takes
// the reply text and writes it. So the GUI thread never blocks on a socket:
// a client that stops reading a long answer holds only its worker, and
// only until CivetWeb's request time-out. Workers touch no widget, settings
// store or dictionary.
//
// Stopping (a new port, the window's close, the destructor) first refuses
// new hand-offs and answers every waiting one 503, closes the listening
// socket, waits until every connection taken is answered (503 for every
// request read from then on) and closed, then stops CivetWeb, which joins
// its workers: none of them can be waiting on the GUI thread that stops
// them.
//
// Commands run one at a time on the GUI thread, each inside an unattended
// prompt scope: a question the command raises is not shown, takes its
// non-destructive answer, and its text comes back as {"error": text}.
// While a modal box or dialog or a pop-up menu is open a command answers
// {"error": "busy"} and does not run: it would run inside the box's nested
// event loop, in the middle of whatever opened the box.
//
// Every member is called on the GUI thread (the thread the object lives on).
#pragma once

#include "app/scripting/scriptcommand.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct mg_connection;
struct mg_context;

class QmrScriptingServer : public QObject {
    Q_OBJECT
public:
    // Runs one command on the GUI thread and answers its reply body; empty
    // for nothing to return.
    using Runner = std::function<QByteArray(const QMR::ScriptCommand&)>;

    // CivetWeb's options beyond the port.
    //
    // A worker belongs to one connection from its accept until it closes,
    // and one that sends nothing holds it for the request time-out: with
    // few workers, a crowd of idle connections queues a well-behaved
    // client behind round after round of time-outs. So there are workers
    // for 64 idle connections beside 16 that ask; an idle worker waits on
    // a condition and costs no time, only its stack's address space.
    static constexpr int kWorkerThreads = 80;
    // Headers and body must arrive within it; a client that dribbles them
    // loses its worker. A write to a client that does not read gives up
    // after it as well.
    static constexpr int kRequestTimeoutMs = 2000;
    // An idle kept connection frees its worker after it.
    static constexpr int kKeepAliveTimeoutMs = 2000;
    // Request line and headers.
    static constexpr int kMaxRequestBytes = 16384;
    // How often stopping knocks on the port to wake CivetWeb's listener.
    static constexpr int kStopWakeMs = 10;
    // Connections the stopping listener's own socket queues for it.
    static constexpr int kWakeBacklog = 8;

    explicit QmrScriptingServer(Runner runner, QObject* parent = nullptr);
    ~QmrScriptingServer() override;

    // Stops a running server, then listens on 127.0.0.1:port. False when
    // the port is outside 1-65535 or CivetWeb could not start (the reason
    // in the debug output and in statusText).
    bool start(int port);
    // No connection is taken any more, waiting commands and every request
    // read from now on answer 503; returns once every connection taken is
    // answered and every worker has ended.
    void stop();
    // The window's close began: from now on every command that has not
    // started running answers 503 {"error": "shutting down"}.
    void refuseCommands();
    // The close was turned down and the window stays: commands run again.
    void acceptCommands();

    bool isListening() const { return m_context != nullptr; }
    int port() const { return m_port; }
    // "Listening on 127.0.0.1:<port>" or "Not listening: <reason>".
    QString statusText() const { return m_status; }
    // Commands handed over and not answered yet (any thread).
    int waitingCommands();

private:
    struct Handoff;

    // CivetWeb's callbacks, on its threads.
    static int beginRequest(mg_connection* connection);
    static int logMessage(const mg_connection* connection, const char* message);
    static void* initThread(const mg_context* context, int threadKind);
    static int initConnection(const mg_connection* connection, void** connectionData);
    static void connectionClosed(const mg_connection* connection);
    static QmrScriptingServer* serverOf(const mg_connection* connection);

    // Worker thread: judges the request, hands its command over, writes
    // the answer; always handled.
    int handleHttpRequest(mg_connection* connection);
    int answerRequest(mg_connection* connection);
    // Worker thread: the command's reply once the GUI thread ran it, or
    // 503 when it will not run.
    QByteArray relayCommand(const QMR::ScriptCommand& command, int* status);
    // GUI thread: runs a hand-off that is still waiting.
    void serverCommand(const std::shared_ptr<Handoff>& handoff);
    QByteArray runCommand(const QMR::ScriptCommand& command);
    // Answers the hand-off once; false when it was answered already.
    bool finish(const std::shared_ptr<Handoff>& handoff, int status, const QByteArray& reply);
    // Answers 503 every hand-off not answered yet; running ones too when
    // asked (the server stops under a command that is still running).
    void refusePending(bool running);
    void noteLogMessage(const char* message);
    // Shuts CivetWeb's listening socket under it; the port that wakes its
    // listener from then on.
    int closeListener();
    // Until no worker holds a connection and none waits in CivetWeb's
    // queue, within the request and keep-alive time-outs.
    void waitForConnections();
    // mg_stop, without waiting for the listener's next look at its flag:
    // port is the one it listens on.
    void stopContext(int port);

    Runner m_runner;
    mg_context* m_context = nullptr;
    int m_port = 0;
    QString m_status;
    // A command runs on the GUI thread; a second one reached through a
    // nested event loop answers busy.
    bool m_running = false;

    // Guards what follows: the hand-offs not answered yet and whether new
    // ones are taken.
    std::mutex m_lock;
    std::vector<std::shared_ptr<Handoff>> m_pending;
    // Workers between taking a request and having written its answer:
    // stopping waits for them, since CivetWeb's stop cuts a write short.
    int m_answering = 0;
    // Connections a worker holds, from CivetWeb's first look at them to
    // their close.
    int m_connections = 0;
    std::condition_variable m_answered;
    bool m_stopping = false;
    bool m_closing = false;
    // CivetWeb's first message while it starts: why it did not.
    bool m_starting = false;
    QString m_startMessage;
};
