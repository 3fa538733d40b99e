#include "tests/app/support/scriptingfixture.h"

#include "app/scripting/scriptgroups.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace apptest {

void ScriptingFixture::SetUp() {
    startServer();
}

void ScriptingFixture::TearDown() {
    // The server's callback uses this fixture, so the server goes while the fixture and its runner
    // are still whole.
    server.reset();
}

void ScriptingFixture::startServer() {
    server = std::make_unique<QmrScriptingServer>([this](const QMR::ScriptCommand& command) {
        ++runs;
        // The runner is looked up at each command, so a test can set or clear it after SetUp.
        return runner ? runner(command) : QMR::runScriptCommand(target, command);
    });
    // Another process can take a port between freeTcpPort finding it and the server binding it, so
    // a failed start is tried again with a new port, five times at most.
    for (int attempt = 0; attempt < 5 && !server->isListening(); ++attempt) {
        port = freeTcpPort();
        server->start(port);
    }
    ASSERT_TRUE(server->isListening()) << server->statusText().toStdString();
}

QString ScriptingFixture::url(const QByteArray& path) const {
    return localUrl(port, path);
}

QByteArray ScriptingFixture::escaped(const QByteArray& path) {
    return path.toPercentEncoding("/");
}

ProcessResult ScriptingFixture::python(const char* script, const QStringList& more, int timeoutMs) {
    return runPythonSpinning(QString::fromUtf8(script), QStringList{QString::number(port)} + more, timeoutMs);
}

QList<QByteArray> ScriptingFixture::rawExchanges(const QList<QByteArray>& requests) {
    // Requests and answers cross the pipes as base64 inside a JSON array, because raw bytes need
    // not be valid text. A failed send is ignored, since the server may answer and close before it
    // has read everything, and that answer still counts. The 10 s limit holds for each recv, not
    // for the whole exchange.
    static const char script[] = R"PY(
import base64, json, socket, sys
port = int(sys.argv[1])
out = []
for raw in json.load(sys.stdin):
    s = socket.create_connection(('127.0.0.1', port))
    s.settimeout(10)
    try:
        s.sendall(base64.b64decode(raw))
    except OSError:
        pass
    data = b''
    while True:
        try:
            chunk = s.recv(65536)
        except OSError:
            break
        if not chunk:
            break
        data += chunk
    s.close()
    out.append(base64.b64encode(data).decode())
print(json.dumps(out))
)PY";
    QJsonArray list;
    for (const QByteArray& request : requests) list.append(QString::fromLatin1(request.toBase64()));
    const ProcessResult result = runSpinning(QStringLiteral("python3"),
                                             {QStringLiteral("-c"), QString::fromUtf8(script), QString::number(port)},
                                             QJsonDocument(list).toJson(QJsonDocument::Compact));
    // A failed script is recorded here without stopping the test; output that is not JSON then
    // gives an empty list.
    EXPECT_EQ(result.exitCode, 0) << result.err.constData();
    QList<QByteArray> answers;
    for (const QJsonValue& value : QJsonDocument::fromJson(result.out).array()) {
        answers << QByteArray::fromBase64(value.toString().toLatin1());
    }
    return answers;
}

}  // namespace apptest
