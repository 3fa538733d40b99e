/*
 * Runs outside programs and waits for them in a loop that also runs this thread's Qt events, so a
 * server that needs the GUI thread can answer its clients. spinUntil is that loop; runSpinning
 * drives a child process with it, and runPythonSpinning and tcpListeners build on runSpinning. The
 * rest finds a port, builds URLs and takes curl's printed answers apart.
 */
#include "tests/app/support/httpclients.h"

#include "tests/support/childprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace apptest {

ProcessResult runSpinning(const QString& program, const QStringList& arguments, const QByteArray& input,
                          int timeoutMs) {
    ProcessResult result;
    std::vector<std::string> argv{program.toStdString()};
    for (const QString& a : arguments) argv.push_back(a.toStdString());
    // Not QProcess: it forks, and a capture in this process would pay for it
    // (see ChildProcess).
    ChildProcess child(argv, input.toStdString());
    if (!child.Started()) {
        result.err = program.toUtf8() + " did not start";
        return result;
    }
    // The child is stepped between rounds of events, on the same thread, so neither blocks the
    // other.
    result.finished = spinUntil([&] { return child.Step(0); }, timeoutMs);
    if (!result.finished) child.Kill();
    // What the child printed before a time-out is kept too. The exit code stays -1 unless it
    // exited normally, so a killed program cannot pass for one that returned 0.
    result.out = QByteArray::fromStdString(child.Out());
    result.err = QByteArray::fromStdString(child.Err());
    result.exitCode = child.ExitedNormally() ? child.ExitCode() : -1;
    return result;
}

ProcessResult runPythonSpinning(const QString& script, const QStringList& arguments, int timeoutMs) {
    // With -c, Python puts "-c" in sys.argv[0], so the first of the arguments is sys.argv[1].
    return runSpinning(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), script} + arguments, {}, timeoutMs);
}

bool spinUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Asked once more, so that a condition met by the last round of events still counts. done must
    // therefore bear being called again after it has returned true.
    return done();
}

int freeTcpPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 makes the system pick a free port, which getsockname then reads back. The socket is
    // closed before returning, so nothing reserves the port; 0 means that a step failed.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

QByteArray HttpAnswer::header(const QByteArray& name) const {
    for (const auto& entry : headers) {
        // Header names compare without regard to case and the first match wins. A missing header
        // and an empty one both give an empty array.
        if (entry.first.toLower() == name.toLower()) return entry.second;
    }
    return QByteArray();
}

QList<HttpAnswer> parseCurlAnswers(const QByteArray& out) {
    QList<HttpAnswer> answers;
    int at = 0;
    while (at < out.size()) {
        // For "HTTP/1.1 200 OK", "Content-Length: 5" and the body "hello", the blank line is found
        // at 34, the body starts at 38 and the next answer at 43. Headers cut off before their
        // blank line end the parsing and are dropped.
        const int end = out.indexOf("\r\n\r\n", at);
        if (end < 0) break;
        HttpAnswer answer;
        const QList<QByteArray> lines = out.mid(at, end - at).split('\n');
        // Splitting at the line feed leaves a carriage return on the lines, which trimmed takes
        // off here and below.
        answer.statusLine = lines.value(0).trimmed();
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon > 0) answer.headers << qMakePair(lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed());
        }
        at = end + 4;
        bool known = false;
        const int length = answer.header("Content-Length").toInt(&known);
        // Without a readable length, everything left is taken as this body, including any answers
        // after it.
        const int take = known ? length : out.size() - at;
        answer.body = out.mid(at, take);
        at += take;
        answers << answer;
    }
    return answers;
}

QString localUrl(int port, const QByteArray& path) {
    // "/a?b c" becomes "/a%3Fb%20c".
    return QStringLiteral("http://127.0.0.1:%1").arg(port) + QString::fromLatin1(path.toPercentEncoding("/"));
}

QList<QByteArray> tcpListeners(int port) {
    // The colon belongs to the suffix so that port 80 does not match an address ending in ":8080".
    const QByteArray suffix = ":" + QByteArray::number(port);
    const ProcessResult ss = runSpinning("ss", {"-ltnH"});
    EXPECT_EQ(ss.exitCode, 0) << ss.err.constData();
    QList<QByteArray> found;
    for (const QByteArray& line : ss.out.split('\n')) {
        // The columns are padded with runs of spaces; simplified leaves one between fields, which
        // puts the local address at index 3.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 4 && fields[3].endsWith(suffix)) found << fields[3];
    }
    return found;
}

int threadCount() {
    // Linux keeps one folder per thread here, the main thread's included.
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// The order of the except clauses matters: RemoteDisconnected is a kind of ConnectionResetError,
// and both are OSErrors, so the narrower ones stand first or "dropped" would be counted as
// "reset". The extra path is cleared before it is sent, so a failed try is not repeated and "once"
// is then absent. Clients test the time only between requests, so the run can outlast its seconds
// while an answer is awaited.
const char kLoopingClients[] = R"PY(
import http.client, json, sys, threading, time
port, seconds = int(sys.argv[1]), float(sys.argv[2])
# A path the first client sends once, in its own turn, after a second.
once = sys.argv[3] if len(sys.argv) > 3 else None
counts = {}
lock = threading.Lock()
def note(what):
    with lock:
        counts[what] = counts.get(what, 0) + 1
def loop(first):
    start = time.monotonic()
    end = start + seconds
    connection = None
    pending = once if first else None
    while time.monotonic() < end:
        try:
            if connection is None:
                connection = http.client.HTTPConnection('127.0.0.1', port, timeout=15)
            path = '/viewer/mode'
            if pending and time.monotonic() > start + 1:
                path, pending = pending, None
            connection.request('GET', path)
            response = connection.getresponse()
            body = response.read()
            if path != '/viewer/mode':
                counts['once'] = [response.status, body.decode('utf-8', 'replace'), time.monotonic()]
            note(str(response.status))
            if response.status != 200:
                connection.close()
                connection = None
        except ConnectionRefusedError:
            note('refused')
            connection = None
            time.sleep(0.01)
        except TimeoutError:
            note('hung')
            connection = None
        except http.client.RemoteDisconnected:
            # The request went out on a connection the server had taken
            # and it closed without a word.
            note('dropped')
            connection = None
        except ConnectionResetError:
            # Reset by the system: the listening socket closed with the
            # connection still in its backlog, never taken by the server.
            note('reset')
            connection = None
        except (http.client.HTTPException, OSError):
            note('closed')
            connection = None
threads = [threading.Thread(target=loop, args=(i == 0,)) for i in range(16)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(json.dumps(counts))
)PY";

}  // namespace apptest
