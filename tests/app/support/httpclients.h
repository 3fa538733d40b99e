// Outside HTTP clients (curl, Python's http.client and raw sockets) run as
// programs of their own while the GUI thread keeps running its events, so
// that a server handing commands to the GUI thread can answer them.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace apptest {

struct ProcessResult {
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the program to its end (or the time-out, then kills it), the GUI
// thread's events running meanwhile.
ProcessResult runSpinning(const QString& program, const QStringList& arguments, const QByteArray& input = {},
                          int timeoutMs = 60000);
// python3 -c script with the arguments.
ProcessResult runPythonSpinning(const QString& script, const QStringList& arguments, int timeoutMs = 60000);

// Runs the GUI thread's events until done or the time is up.
bool spinUntil(const std::function<bool()>& done, int timeoutMs = 10000);

// A TCP port on 127.0.0.1 that was free a moment ago.
int freeTcpPort();
// The URL of path on 127.0.0.1:port, the path escaped but for "/" as a
// client sends a path parameter ("?" as %3F).
QString localUrl(int port, const QByteArray& path);
// The local addresses `ss` lists as listening on TCP port `port`.
QList<QByteArray> tcpListeners(int port);

// One answer as curl -i printed it: status line, headers, body.
struct HttpAnswer {
    QByteArray statusLine;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray header(const QByteArray& name) const;
};
// The answers of curl -i, in order (several URLs on one command line give
// several).
QList<HttpAnswer> parseCurlAnswers(const QByteArray& out);

// Threads of this process now.
int threadCount();

// Python source: 16 clients loop on kept connections, GET /viewer/mode
// (a new connection after each refusal or close), for argv[2] seconds at
// port argv[1]; prints the counts of what came back as JSON: statuses,
// "refused" (the connect failed), "reset" (the system reset a connection
// the server never took), "dropped" (the connection closed with no answer
// after the request went out), "closed" (anything else that ended the
// connection) and "hung" (no answer within 15 s, generous for a loaded
// machine). With argv[3], the first client sends that path once
// after a second, in its turn: "once" is then [status, body, the client's
// monotonic time of the answer].
extern const char kLoopingClients[];

}  // namespace apptest
