// The scripting server with real clients: curl, Python's http.client and
// raw sockets on 127.0.0.1, against commands run on a stand-in main
// window. What the answers look like on the wire, what is refused before
// anything runs, keep-alive on both HTTP versions, and the GUI thread's
// side (busy while a box is open, questions answered unattended).
#include "app/scripting/scriptgroups.h"
#include "app/scripting/scriptreplies.h"
#include "app/services/prompt.h"
#include "tests/app/support/pythonjudge.h"
#include "tests/app/support/qstringprinter.h"
#include "tests/app/support/scriptingfixture.h"

#include <QMessageBox>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using apptest::HttpAnswer;
using apptest::ScriptingFixture;

// The class adds nothing and just names the suite; the target, the port, the run counter and the
// client helpers come from the fixture.
class ScriptingServer : public ScriptingFixture {};

// Every group and method, the edge cases among them.
const QList<QByteArray> kCommandTable = {
    "/viewer/set_mode/capture",
    "/viewer/mode",
    "/app/size",
    "/app/set_size/800x500",
    "/app/size",
    "/app/set_position/12,34",
    "/app/position",
    "/app/set_device_index/7",
    "/app/set_device_index/-1",
    "/app/device_index",
    "/app/set_device_index/1",
    "/app/device_index",
    "/bin/add_files/?clips?a.mov<=>?clips?caf\xc3\xa9 \xf0\x9f\x8e\xac.mov",
    "/bin/files",
    "/bin/set_visible/0",
    "/bin/visible",
    "/bin/set_visible/false",
    "/bin/set_visible/no",
    "/bin/visible",
    "/viewer/loaded_file",
    "/viewer/load_file/?clips?take1.mov",
    "/viewer/loaded_file",
    "/viewer/load_file/?clips?missing.mov",
    "/viewer/play_file/?clips?take1.mov",
    "/viewer/play",
    "/viewer/pause",
    "/viewer/stop",
    "/viewer/goto_in_point",
    "/viewer/goto_out_point",
    "/viewer/goto_frame/48",
    "/viewer/set_mode/playback",
    "/viewer/set_settings_visible/1",
    "/viewer/settings_visible",
    "/viewer/frames",
    "/viewer/mode/surplus/parts",
    "/prefs/set_size/300x200",
    "/prefs/size",
    "/prefs/set_position/5,6",
    "/prefs/position",
    "/prefs/set_visible/1",
    "/prefs/visible",
    "/prefs/set_visible/0",
    "/log/anything",
    "/capture/set_file_name/take_9",
    "/capture/set_file_name/x?..?y",
    "/capture/start_record",
    "/capture/stop_record",
    "/Viewer/mode",
    "/viewer/Mode",
    "/nothing",
};

// What the stand-in answers when the same commands run on it directly,
// as the server sends them ("{}" for nothing).
QList<QByteArray> directReplies(apptest::FakeScriptTarget& mirror) {
    // The mirror keeps its state from one path to the next, so the order of the table is part of
    // the expectation: loaded_file answers null before the load_file of take1.mov and the path
    // after it.
    QList<QByteArray> replies;
    for (const QByteArray& path : kCommandTable) {
        const QByteArray reply = QMR::runScriptCommand(mirror, QMR::parseScriptCommand(path.constData()));
        replies << (reply.isEmpty() ? QMR::replyNothing() : reply);
    }
    return replies;
}

// The server's target and the mirror have to be prepared alike, or their replies differ for
// reasons that have nothing to do with the server. With this, take1.mov opens and missing.mov does
// not, so the table meets both outcomes.
void prepare(apptest::FakeScriptTarget& target) {
    target.openable << "/clips/take1.mov";
    target.frameCount = 1800;
}

TEST_F(ScriptingServer, EveryCommandThroughCurlAnswersTheFormOnTheWire) {
    prepare(target);
    apptest::FakeScriptTarget mirror;
    prepare(mirror);
    // The expectations come from running the commands without a server, so this test checks the
    // transport; what the commands themselves should answer is pinned in the tests of the groups.
    const QList<QByteArray> expected = directReplies(mirror);

    // The option -i puts the headers into the output, where parseCurlAnswers finds them. All
    // addresses go to one curl, which fetches them in the order given, as the mirror ran them.
    QStringList arguments{"-s", "-i", "--max-time", "30"};
    for (const QByteArray& path : kCommandTable) arguments << url(path);
    // The commands run on the GUI thread, which is the one waiting here, so the wait has to keep
    // the event loop turning or no answer would come.
    const apptest::ProcessResult curl = apptest::runSpinning("curl", arguments);
    ASSERT_EQ(curl.exitCode, 0) << curl.err.constData();
    const QList<HttpAnswer> answers = apptest::parseCurlAnswers(curl.out);
    ASSERT_EQ(answers.size(), kCommandTable.size());
    QList<QByteArray> bodies;
    for (int i = 0; i < answers.size(); ++i) {
        const HttpAnswer& answer = answers[i];
        // The status line says HTTP/1.0 whatever version the client asked with. A name that no
        // group knows also gets 200, with "{}" as its body.
        EXPECT_EQ(answer.statusLine, QByteArray("HTTP/1.0 200 OK")) << kCommandTable[i].constData();
        EXPECT_EQ(answer.header("Content-Length").toInt(), answer.body.size()) << kCommandTable[i].constData();
        EXPECT_EQ(answer.header("Content-Type"), QByteArray("application/json"));
        EXPECT_EQ(answer.body, expected[i]) << kCommandTable[i].constData();
        bodies << answer.body;
    }
    // The first command only sets the mode and has nothing to return, so it shows the empty form:
    // "{}", 2 bytes long.
    EXPECT_EQ(answers[0].body, QByteArray("{}"));
    EXPECT_EQ(answers[0].header("Content-Length"), QByteArray("2"));
    // Equal logs mean that the same calls were made in the same order, which the replies alone do
    // not show, as many of them are just "{}".
    EXPECT_EQ(target.log, mirror.log);
    // The second path of add_files must arrive with its accent, its blank and its four-byte
    // character whole. value(1) gives an empty text when the list is too short, so a failure is
    // reported instead of ending the program.
    EXPECT_EQ(target.binPaths.value(1), QString::fromUtf8("/clips/caf\xc3\xa9 \xf0\x9f\x8e\xac.mov"));
    // Each request ran exactly once, the ones with unknown names included.
    EXPECT_EQ(runs, kCommandTable.size());
    apptest::expectStrictJson(bodies);
}

TEST_F(ScriptingServer, EveryCommandThroughOneKeptHttpClientConnection) {
    prepare(target);
    apptest::FakeScriptTarget mirror;
    prepare(mirror);
    const QList<QByteArray> expected = directReplies(mirror);
    QStringList paths;
    for (const QByteArray& path : kCommandTable) paths << QString::fromLatin1(escaped(path));
    // http.client opens a new socket by itself when the server has closed the old one, so the
    // script compares the socket after each answer with the first. The body must be read in full
    // before the next request can be sent. Any failed assert or bad JSON ends the script with a
    // nonzero exit code.
    const apptest::ProcessResult result = python(R"PY(
import http.client, json, sys
connection = http.client.HTTPConnection('127.0.0.1', int(sys.argv[1]), timeout=30)
first = None
for path in sys.argv[2:]:
    connection.request('GET', path)
    response = connection.getresponse()
    body = response.read()
    if first is None:
        first = connection.sock
    assert connection.sock is first, 'the connection was not kept: ' + path
    json.loads(body, parse_constant=lambda c: 1/0)
    print(json.dumps([response.version, response.status, response.getheader('Content-Length'),
                      response.getheader('Connection'), body.decode('ascii')]))
)PY", paths);
    ASSERT_EQ(result.exitCode, 0) << result.err.constData();
    // The trim takes off the last line feed, which would otherwise give one empty line too many.
    const QList<QByteArray> lines = result.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), kCommandTable.size());
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines[i]);
        // The wanted line is what json.dumps prints for the script's list; 10 is http.client's
        // number for HTTP/1.0. To write the body as a JSON string, replyString wraps it, mid(10)
        // drops the ten characters of {"value": with its blank, and chopped(1) drops the closing
        // brace. A reply of "{}" gives [10, 200, "2", "keep-alive", "{}"].
        const QString want = QStringLiteral("[10, 200, \"%1\", \"keep-alive\", %2]")
                                 .arg(expected[i].size())
                                 .arg(QString::fromUtf8(QMR::replyString(QString::fromUtf8(expected[i])).mid(10).chopped(1)));
        EXPECT_EQ(line, want) << kCommandTable[i].constData();
    }
    EXPECT_EQ(target.log, mirror.log);
}

// The request with a Host of this server and "Connection: close".
QByteArray request(int port, const QByteArray& path, const QByteArray& headers = {}, const QByteArray& version = "1.1") {
    // Extra headers must each end with \r\n, because the \r\n added after them is the blank line
    // that ends the head. A body is appended by the caller.
    return "GET " + path + " HTTP/" + version + "\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
           "\r\nConnection: close\r\n" + headers + "\r\n";
}

// An empty answer gives an empty status line, which matches none of the expected ones, so a
// dropped connection shows up as a failure.
QByteArray statusOf(const QByteArray& answer) {
    return answer.left(answer.indexOf("\r\n"));
}

QByteArray bodyOf(const QByteArray& answer) {
    // The body starts 4 bytes after the start of the first blank line. With several answers on one
    // connection the later ones would be part of it, so it is meant for single answers.
    return answer.mid(answer.indexOf("\r\n\r\n") + 4);
}

TEST_F(ScriptingServer, WhatABrowserOrABadClientSendsIsRefusedBeforeAnythingRuns) {
    const QByteArray p = QByteArray::number(port);
    QByteArray filler;
    // With Host and Connection from request() these 63 make 65 headers, more than the 64 that
    // CivetWeb's table holds.
    for (int i = 0; i < 63; ++i) filler += "X-Filler-" + QByteArray::number(i) + ": 1\r\n";
    // This body is made of complete quit requests. If the refusal left the connection open, the
    // server could read them as requests of their own, and the run counter would show it.
    QByteArray lines;
    while (lines.size() < 128 * 1024) lines += "GET /app/quit HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n\r\n";
    // A null status expects CivetWeb's own refusal, with whatever 4xx it picks; a null body is not
    // compared.
    struct Case {
        QByteArray raw;
        const char* status;
        const char* body;
    };
    const QList<Case> cases = {
        {"GET /bin/files HTTP/1.1\r\nHost: evil.example:" + p + "\r\nConnection: close\r\n\r\n",
         "HTTP/1.0 403 Forbidden", "{\"error\": \"the Host header names another server\"}"},
        {"GET /bin/files HTTP/1.1\r\nHost: 127.0.0.1:1\r\nConnection: close\r\n\r\n", "HTTP/1.0 403 Forbidden",
         nullptr},
        {request(port, "/bin/files", "Host: 127.0.0.1:" + p + "\r\n"), "HTTP/1.0 400 Bad Request",
         "{\"error\": \"more than one Host header\"}"},
        {request(port, "/bin/files", "Origin: http://evil.example\r\n"), "HTTP/1.0 403 Forbidden",
         "{\"error\": \"requests from web pages are refused\"}"},
        {request(port, "/bin/files", "Sec-Fetch-Site: cross-site\r\n"), "HTTP/1.0 403 Forbidden", nullptr},
        {request(port, "/bin/files", filler), "HTTP/1.0 403 Forbidden", "{\"error\": \"too many headers\"}"},
        {request(port, "/bin/files", "Transfer-Encoding: chunked\r\n") + "5\r\nhello\r\n0\r\n\r\n",
         "HTTP/1.0 413 Payload Too Large", "{\"error\": \"a request body in chunks is refused\"}"},
        {request(port, "/bin/files", "Content-Length: " + QByteArray::number(lines.size()) + "\r\n") + lines,
         "HTTP/1.0 413 Payload Too Large", "{\"error\": \"the request body is over 64 KiB\"}"},
        {request(port, "/bin/files", "X-Long: " + QByteArray(17000, 'a') + "\r\n"), nullptr, nullptr},
        {"GARBAGE\r\n\r\n", nullptr, nullptr},
        {request(port, "/bin/files", "Content-Length: -5\r\n"), nullptr, nullptr},
    };
    QList<QByteArray> raws;
    for (const Case& c : cases) raws << c.raw;
    // The answers come back in the order of the requests, which is why the index alone ties them
    // to their cases.
    const QList<QByteArray> answers = rawExchanges(raws);
    ASSERT_EQ(answers.size(), cases.size());
    for (int i = 0; i < cases.size(); ++i) {
        const QByteArray status = statusOf(answers[i]);
        if (cases[i].status) {
            EXPECT_EQ(status, QByteArray(cases[i].status)) << i;
            // Closing after a refusal matters for the bodies: what is left unread goes away with
            // the connection instead of being taken for the next request.
            EXPECT_TRUE(answers[i].contains("\r\nConnection: close\r\n")) << i;
        } else {
            // CivetWeb's own refusal: a 4xx of its making.
            EXPECT_TRUE(status.startsWith("HTTP/1.1 4") || status.startsWith("HTTP/1.0 4")) << i << status.constData();
        }
        if (cases[i].body) {
            EXPECT_EQ(bodyOf(answers[i]), QByteArray(cases[i].body)) << i;
        }
    }
    // The counter covers all cases together, so a single command that slipped through, from a
    // request or from its body, fails the test.
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(target.window->isHidden());
}

TEST_F(ScriptingServer, ProgramsAndAPersonTypingTheAddressAreServed) {
    const QByteArray p = QByteArray::number(port);
    QByteArray filler;
    // With Host and Connection these 61 make 63 headers, one below the size of the table, so this
    // is the largest number that is still served.
    for (int i = 0; i < 61; ++i) filler += "X-Filler-" + QByteArray::number(i) + ": 1\r\n";
    const QList<QByteArray> raws = {
        // An HTTP/1.0 script without Host.
        "GET /viewer/mode HTTP/1.0\r\n\r\n",
        "GET /viewer/mode HTTP/1.1\r\nHost: LocalHost:" + p + "\r\nConnection: close\r\n\r\n",
        "GET /viewer/mode HTTP/1.1\r\nHost: [::1]:" + p + "\r\nConnection: close\r\n\r\n",
        request(port, "/viewer/mode", "Sec-Fetch-Site: none\r\n"),
        request(port, "/viewer/mode", filler),
        // A body within 64 KiB is ignored, never read as requests.
        request(port, "/viewer/mode", "Content-Length: 40\r\n") + QByteArray(40, '{'),
    };
    const QList<QByteArray> answers = rawExchanges(raws);
    ASSERT_EQ(answers.size(), raws.size());
    for (int i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(statusOf(answers[i]), QByteArray("HTTP/1.0 200 OK")) << i;
        // All requests ask for the mode of an untouched target, which is "playback", so one body
        // fits them all.
        EXPECT_EQ(bodyOf(answers[i]), QByteArray("{\"value\": \"playback\"}")) << i;
    }
    // One run for each request: the 40 braces sent as a body did not become a request.
    EXPECT_EQ(runs, raws.size());
}

TEST_F(ScriptingServer, ASmallBodyOfRequestLinesRunsNoneOfThem) {
    const QByteArray p = QByteArray::number(port);
    // Half of the 64 KiB limit, so the body is accepted; the connection then stays open and the
    // server has to skip these bytes itself.
    QByteArray lines;
    while (lines.size() < 32 * 1024) lines += "GET /app/quit HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n\r\n";
    // Two requests on one kept connection; the first carries the lines.
    const QByteArray raw = "GET /viewer/play HTTP/1.1\r\nHost: 127.0.0.1:" + p +
                           "\r\nContent-Length: " + QByteArray::number(lines.size()) + "\r\n\r\n" + lines +
                           request(port, "/viewer/pause");
    // Both requests travel in one raw text. The first has no Connection header, and on HTTP/1.1
    // that keeps the connection, so the second is reached only if the server skips the body by
    // exactly its length.
    const QList<QByteArray> answers = rawExchanges({raw});
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0].count("HTTP/1.0 200 OK"), 2);
    // Skipping too little would run a quit or break the second request; skipping too much would
    // lose the pause.
    EXPECT_EQ(target.log, QStringList({"play", "pause"}));
    EXPECT_EQ(runs, 2);
}

TEST_F(ScriptingServer, KeepAliveOnBothHttpVersions) {
    const QByteArray p = QByteArray::number(port);
    const QByteArray host = "Host: 127.0.0.1:" + p + "\r\n";
    // Pipelined: each connection answers as many requests as it keeps.
    struct Case {
        // Two requests are sent at once on one connection, the second without waiting for the
        // first answer.
        QByteArray raw;
        // The Connection headers expected, one for each answer. A list of one means that the
        // server closed after the first request and never answered the second.
        QList<QByteArray> connections;
    };
    // The first two cases keep the connection once and then close, by the default of 1.1 and by an
    // explicit keep-alive on 1.0. In the last two the first request already closes it: 1.0 without
    // the header, and 1.1 with "close".
    const QList<Case> cases = {
        {"GET /viewer/mode HTTP/1.1\r\n" + host + "\r\n" + "GET /viewer/mode HTTP/1.1\r\n" + host +
             "Connection: close\r\n\r\n",
         {"keep-alive", "close"}},
        {"GET /viewer/mode HTTP/1.0\r\nConnection: keep-alive\r\n\r\nGET /viewer/mode HTTP/1.0\r\n\r\n",
         {"keep-alive", "close"}},
        {"GET /viewer/mode HTTP/1.0\r\n\r\nGET /viewer/mode HTTP/1.0\r\n\r\n", {"close"}},
        {"GET /viewer/mode HTTP/1.1\r\n" + host + "Connection: close\r\n\r\nGET /viewer/mode HTTP/1.1\r\n" + host +
             "\r\n",
         {"close"}},
    };
    QList<QByteArray> raws;
    for (const Case& c : cases) raws << c.raw;
    const QList<QByteArray> answers = rawExchanges(raws);
    ASSERT_EQ(answers.size(), cases.size());
    for (int i = 0; i < cases.size(); ++i) {
        QList<QByteArray> connections;
        for (const QByteArray& line : answers[i].split('\n')) {
            // "Connection: " is 12 characters long; the trim removes the \r that the split at \n
            // leaves.
            if (line.startsWith("Connection: ")) connections << line.mid(12).trimmed();
        }
        EXPECT_EQ(connections, cases[i].connections) << i;
        EXPECT_EQ(answers[i].count("HTTP/1.0 200 OK"), cases[i].connections.size()) << i;
    }

    // curl keeps the connection on both versions when the answer says so.
    for (const QStringList& version : {QStringList{"--http1.1"}, QStringList{"--http1.0", "-H", "Connection: keep-alive"}}) {
        // The same address is given twice so that there is a second request to reuse the
        // connection for. The option -v writes curl's remarks to the error output, so they are
        // searched for there and do not mix with the bodies.
        const apptest::ProcessResult curl =
            apptest::runSpinning("curl", QStringList{"-s", "-v", "--max-time", "20"} + version +
                                             QStringList{url("/viewer/mode"), url("/viewer/mode")});
        EXPECT_EQ(curl.exitCode, 0) << curl.err.constData();
        EXPECT_TRUE(curl.err.contains("Re-using existing connection")) << curl.err.constData();
        // curl writes the two bodies one after the other with nothing between them.
        EXPECT_EQ(curl.out, QByteArray("{\"value\": \"playback\"}{\"value\": \"playback\"}"));
    }
}

TEST_F(ScriptingServer, AwkwardPathsAreDecodedAsCivetWebDoesAndAnswerValidJson) {
    target.viewer = true;
    // Later checks pick answers by their place in this list: 2 is the path with the NUL and 3 the
    // one with the invalid bytes. New paths belong at the end.
    const QList<QByteArray> paths = {
        "/viewer/load_file/a%2Fb",  "/viewer/load_file/..%2F..%2Fetc%3Fpasswd", "/viewer/load_file/x%00y",
        "/viewer/load_file/%FF%FEz", "/viewer/load_file/" + QByteArray(5000, 'p'), "/viewer/../app/size",
        "/viewer//load_file/%3Fa",
    };
    QList<QByteArray> raws;
    for (const QByteArray& path : paths) raws << request(port, path);
    const QList<QByteArray> answers = rawExchanges(raws);
    ASSERT_EQ(answers.size(), paths.size());
    QList<QByteArray> bodies;
    for (int i = 0; i < answers.size(); ++i) {
        const QByteArray status = statusOf(answers[i]);
        // Both outcomes are allowed here, since CivetWeb may refuse a path before the commands see
        // it. What is served must have a body of strict JSON.
        EXPECT_TRUE(status == "HTTP/1.0 200 OK" || status.startsWith("HTTP/1.1 4")) << i << status.constData();
        if (status == "HTTP/1.0 200 OK") bodies << bodyOf(answers[i]);
    }
    ASSERT_FALSE(bodies.isEmpty());
    apptest::expectStrictJson(bodies);
    // "%2F" splits the parameter: only its first part is the path.
    EXPECT_TRUE(target.log.contains("openClipFile:a"));
    // A NUL is kept, and a path holding one names no file; invalid UTF-8
    // runs nothing (it would name U+FFFD, not what was sent).
    EXPECT_EQ(bodyOf(answers[2]), QByteArray("{\"error\": \"cannot open x\\u0000y\"}"));
    EXPECT_EQ(bodyOf(answers[3]), QByteArray("{\"error\": \"the request path is not UTF-8\"}"));
    // A parameter of 5000 characters reaches the viewer whole, with no cut on the way.
    EXPECT_TRUE(target.log.contains("openClipFile:" + QString(5000, QLatin1Char('p'))));
    // "x%00y" must not be opened under the shortened name "x", which could be a different,
    // existing file.
    EXPECT_EQ(target.log.filter("openClipFile:x").size(), 0) << target.log.join('\n').toStdString();
    EXPECT_EQ(target.log.filter(QChar(0xfffd)).size(), 0) << target.log.join('\n').toStdString();
}

TEST_F(ScriptingServer, WhileABoxIsOpenCommandsAnswerBusyAndDoNotRun) {
    QMessageBox box(QMessageBox::Question, "File Already Exists", "Do you wish to overwrite this file?",
                    QMessageBox::Ok | QMessageBox::Cancel);
    QProcess curl;
    QByteArray answer;
    // box.exec() does not return while the box is open, so curl is started by a timer that fires
    // in the box's own event loop.
    QTimer::singleShot(0, [&] {
        // The end of curl closes the box, and so ends exec(). If the server held its answer back
        // until the box was gone, curl would give up after 20 seconds, the box would still close,
        // and the empty answer would fail the test instead of hanging it.
        QObject::connect(&curl, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), [&] {
            answer = curl.readAllStandardOutput();
            box.done(QMessageBox::Cancel);
        });
        curl.start("curl", {"-s", "--max-time", "20", url("/viewer/play")});
    });
    box.exec();
    EXPECT_EQ(answer, QByteArray("{\"error\": \"busy\"}"));
    // "busy" is a refusal, not a delay: the command is not queued to run once the box has closed,
    // as the log with a single "play" further down confirms.
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(target.log.isEmpty());
    // Once the box is gone the command runs.
    const apptest::ProcessResult again = apptest::runSpinning("curl", {"-s", "--max-time", "20", url("/viewer/play")});
    EXPECT_EQ(again.out, QByteArray("{}"));
    EXPECT_EQ(target.log, QStringList({"play"}));
}

TEST_F(ScriptingServer, AQuestionACommandRaisesIsNotShownAndIsItsAnswer) {
    int shown = 0;
    // This responder would agree to overwrite, and it counts its calls. While a command runs it
    // must not be asked at all, so the count has to stay 0.
    QmrPrompt::setResponder([&](const QmrPrompt::Question&) {
        ++shown;
        return QMessageBox::Ok;
    });
    QMessageBox::StandardButton taken = QMessageBox::NoButton;
    // The runner takes the place of the command groups, so the command's path does not matter
    // here; what counts is that a question is raised while the server runs it.
    runner = [&](const QMR::ScriptCommand&) {
        taken = QmrPrompt::ask(nullptr, QMessageBox::Question, "File Already Exists",
                               "Do you wish to overwrite this file?", QMessageBox::Ok | QMessageBox::Cancel,
                               QMessageBox::Ok);
        return QByteArray();
    };
    const apptest::ProcessResult curl =
        apptest::runSpinning("curl", {"-s", "--max-time", "20", url("/capture/start_record")});
    // The responder above refers to a local counter and outlives this test unless it is replaced,
    // so the default goes back before the checks.
    QmrPrompt::setResponder(&QmrPrompt::nonDestructiveAnswer);
    // The runner returned nothing, yet the client gets the text of the question as an error. A
    // script thus learns why its command did not go through.
    EXPECT_EQ(curl.out, QByteArray("{\"error\": \"Do you wish to overwrite this file?\"}"));
    // The default button was Ok; the unattended answer is Cancel all the same, so nothing is
    // overwritten without a person agreeing.
    EXPECT_EQ(taken, QMessageBox::Cancel);
    EXPECT_EQ(shown, 0);
}

// Qt takes a plain function as its message handler, with no room for a capture, so the list to
// fill is reached through this pointer. While it is null the messages are dropped.
QStringList* s_debugLines = nullptr;

void collectDebug(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (s_debugLines) *s_debugLines << text;
}

TEST_F(ScriptingServer, TheDebugLineWritesNoControlCharacter) {
    QStringList lines;
    s_debugLines = &lines;
    // The collector does not pass messages on, so the previous handler is kept and put back as
    // soon as curl is done.
    const QtMessageHandler previous = qInstallMessageHandler(collectDebug);
    const apptest::ProcessResult curl =
        apptest::runSpinning("curl", {"-s", "--max-time", "20", url("/viewer/set_mode/\x1b[31mred\r")});
    qInstallMessageHandler(previous);
    // The list is a local of this test, so the pointer must not outlive it.
    s_debugLines = nullptr;
    EXPECT_EQ(curl.out, QByteArray("{}"));
    EXPECT_TRUE(lines.contains("\"==COMMAND==\" \"viewer/set_mode/\\u001b[31mred\\r\"")) << lines.join('\n').toStdString();
}

}  // namespace
