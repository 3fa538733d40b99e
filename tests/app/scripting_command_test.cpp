// The scripting interface's pieces that need no server: the command of a
// path, the parameter conversions, the reply forms (read back by Python's
// strict json) and what a request is refused for before it runs.
#include "app/scripting/scriptcommand.h"
#include "app/scripting/scriptreplies.h"
#include "app/scripting/scriptrequestcheck.h"
#include "tests/app/support/pythonjudge.h"
#include "tests/app/support/qstringprinter.h"

#include <civetweb.h>

#include <QList>
#include <QPair>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The expected parts are UTF-8 C strings, converted just before the comparison. QString's == takes
// a null and an empty string as equal, so "" stands for a part that the path does not hold.
struct PathCase {
    const char* path;
    const char* group;
    const char* method;
    const char* parameter;
};

// The parameter is compared as it was sent: "C:?clips?take1.mov" still holds its "?" here, because
// turning "?" into "/" is the separate step decodeScriptPath. Were it done before the split, the
// "/" would cut the file path at "C:".
TEST(ScriptCommand, APathSplitsIntoGroupMethodAndParameter) {
    const PathCase cases[] = {
        {"/viewer/set_mode/capture", "viewer", "set_mode", "capture"},
        {"/app/size", "app", "size", ""},
        {"/app", "app", "", ""},
        {"/", "", "", ""},
        {"", "", "", ""},
        // Surplus parts are dropped; a path parameter writes "/" as "?".
        {"/viewer/mode/x/y/z", "viewer", "mode", "x"},
        {"/viewer/load_file/C:?clips?take1.mov", "viewer", "load_file", "C:?clips?take1.mov"},
        // Case is kept: the groups compare it.
        {"/VIEWER/Mode", "VIEWER", "Mode", ""},
        {"/bin/add_files/caf\xc3\xa9.mov", "bin", "add_files", "caf\xc3\xa9.mov"},
    };
    for (const PathCase& c : cases) {
        const QMR::ScriptCommand command = QMR::parseScriptCommand(c.path);
        EXPECT_EQ(command.group, QString::fromUtf8(c.group)) << c.path;
        EXPECT_EQ(command.method, QString::fromUtf8(c.method)) << c.path;
        EXPECT_EQ(command.parameter, QString::fromUtf8(c.parameter)) << c.path;
    }
    // A null pointer is taken like an empty path and gives an empty group, so a caller need not
    // test for it first.
    EXPECT_TRUE(QMR::parseScriptCommand(nullptr).group.isEmpty());
}

// Each invalid byte becomes its own U+FFFD (ef bf bd in UTF-8), so two bytes give two marks. The
// text alone cannot tell this from a path that really held U+FFFD; the utf8 flag does. The literal
// is split before "b" because a hex escape would take that letter as one more digit.
TEST(ScriptCommand, AnInvalidUtf8SequenceBecomesTheReplacementCharacterAndIsMarked) {
    const QMR::ScriptCommand command = QMR::parseScriptCommand("/viewer/load_file/a\xff\xfe" "b");
    EXPECT_EQ(command.parameter, QString::fromUtf8("a\xef\xbf\xbd\xef\xbf\xbd" "b"));
    EXPECT_FALSE(command.utf8);
    EXPECT_TRUE(QMR::parseScriptCommand("/viewer/load_file/a").utf8);
}

// The path as CivetWeb hands it over with its decoding off: escapes are
// resolved here, a %00 into a NUL that stays in the text.
TEST(ScriptCommand, EscapesAreResolvedIntoTheWholeText) {
    // The parameter is a QString, not a C string, because two rows expect a NUL inside the text
    // and a C string would end there.
    struct EscapeCase {
        const char* path;
        QString parameter;
        bool utf8;
    };
    // The length 3 passed to fromUtf8 keeps what follows the NUL: a, NUL, b. Rows with utf8 false
    // leave the parameter empty, as it is not compared for them.
    const EscapeCase cases[] = {
        {"/capture/set_file_name/a%00b", QString::fromUtf8("a\0b", 3), true},
        {"/capture/set_file_name/%00", QString(QChar(0)), true},
        {"/viewer/load_file/%3Fclips%3Ftake1.mov", "?clips?take1.mov", true},
        {"/x/y/caf%C3%A9%20%f0%9f%8e%ac", QString::fromUtf8("caf\xc3\xa9 \xf0\x9f\x8e\xac"), true},
        // What is not an escape stays as it is; "+" is not a blank in a path.
        {"/x/y/%zz%4", "%zz%4", true},
        {"/x/y/1+2%2b", "1+2+", true},
        // A decoded "/" splits like any other.
        {"/x/y/a%2Fb", "a", true},
        // A lone byte, an overlong "/", a surrogate, a cut sequence.
        {"/x/y/%FF", QString(), false},
        {"/x/y/%C0%AF", QString(), false},
        {"/x/y/%ED%A0%80", QString(), false},
        {"/x/y/%E2%82", QString(), false},
    };
    for (const EscapeCase& c : cases) {
        const QMR::ScriptCommand command = QMR::parseScriptCommand(c.path);
        EXPECT_EQ(command.utf8, c.utf8) << c.path;
        // For bytes that are not UTF-8 the flag is the whole result; the text that replaces them
        // is pinned by the test above.
        if (!c.utf8) continue;
        EXPECT_EQ(command.parameter, c.parameter) << c.path;
        // The size shows a cut at once: "a%00b" must give 3 characters, where a text ended at the
        // NUL would have 1.
        EXPECT_EQ(command.parameter.size(), c.parameter.size()) << c.path;
    }
}

// In these rows a parameter is false when it spells "false" in whatever case or is a number equal
// to zero, so "00" and "-0" count too. The rest is true, even "no", "off" and the empty text,
// which a new caller may not expect.
TEST(ScriptCommand, PathAndBooleanParameters) {
    EXPECT_EQ(QMR::decodeScriptPath("C:?clips?take1.mov"), "C:/clips/take1.mov");
    EXPECT_EQ(QMR::decodeScriptPath("plain"), "plain");
    const QPair<const char*, bool> cases[] = {
        {"0", false}, {"false", false}, {"FALSE", false}, {"False", false}, {"00", false}, {"-0", false},
        {"1", true},  {"true", true},   {"no", true},     {"", true},       {"2", true},   {"off", true},
    };
    for (const auto& c : cases) EXPECT_EQ(QMR::parseScriptBool(c.first), c.second) << c.first;
}

TEST(ScriptCommand, TheDebugLineEscapesWhatTheParameterHolds) {
    QMR::ScriptCommand command{"viewer", "set_mode", QString::fromUtf8("capture\x1b[31m\n\"x\"")};
    EXPECT_EQ(QMR::scriptCommandDebugLine(command),
              QByteArray("\"==COMMAND==\" \"viewer/set_mode/capture\\u001b[31m\\n\\\"x\\\"\""));
}

// The comparison is byte for byte, spacing included: a blank follows the colon after each name,
// but none follows the comma between "w" and "h" or between list items. A null QString is answered
// as null, not as "".
TEST(ScriptReplies, TheFormsAreExactAndStrictJson) {
    const QPair<QByteArray, const char*> cases[] = {
        {QMR::replyBool(true), "{\"value\": true}"},
        {QMR::replyBool(false), "{\"value\": false}"},
        {QMR::replyInt(-42), "{\"value\": -42}"},
        {QMR::replyString("take1.mov"), "{\"value\": \"take1.mov\"}"},
        {QMR::replyString(QString()), "{\"value\": null}"},
        {QMR::replySize(QSize(1065, 833)), "{\"value\": {\"w\": 1065,\"h\": 833}}"},
        {QMR::replyPosition(QPoint(-10, 20)), "{\"value\": {\"x\": -10,\"y\": 20}}"},
        {QMR::replyStringList({"a", "b\"c"}), "{\"value\": [\"a\",\"b\\\"c\"]}"},
        {QMR::replyStringList({}), "{\"value\": []}"},
        {QMR::replyError("busy"), "{\"error\": \"busy\"}"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.first, QByteArray(c.second));

    // Control characters and text beyond ASCII: each body one line that
    // Python reads back to the text it was made of.
    const QString awkward = QString::fromUtf8("caf\xc3\xa9 \xf0\x9f\x8e\xac\x01\x7f\t\\/");
    QByteArray lines;
    // The same text goes through the plain, the list and the error form. The script below takes
    // the first item of a list, so the three bodies have to print three equal lines.
    for (const QByteArray& body : {QMR::replyString(awkward), QMR::replyStringList({awkward, ""}),
                                   QMR::replyError(awkward)}) {
        // A byte that is not valid UTF-8 would be read as U+FFFD and written back as three bytes,
        // which changes the length.
        EXPECT_EQ(body.size(), QString::fromUtf8(body).toUtf8().size());
        // The range is 0x20 to 0x7e, so DEL has to be escaped as well. Bytes from 0x80 on fail
        // whether char is signed or not. A raw line feed would also break the script's reading of
        // one body per line.
        for (const char c : body) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << body.constData();
        lines += body + '\n';
    }
    QByteArray out;
    QByteArray errors;
    // Python's json takes NaN and Infinity by default; parse_constant is called for them, and its
    // 1/0 ends the script with an error, which makes the reading strict.
    ASSERT_TRUE(apptest::runPython(
        "import json, sys\n"
        "for line in sys.stdin:\n"
        "    v = json.loads(line, parse_constant=lambda c: 1/0)\n"
        "    x = v.get('value', v.get('error'))\n"
        "    print(json.dumps(x if isinstance(x, str) else x[0]))\n",
        lines, &out, &errors))
        << errors.constData();
    // json.dumps writes ASCII, so U+1F3AC shows as its surrogate pair: 0x1F3AC less 0x10000 is
    // 0xF3AC, whose upper ten bits give d83c and lower ten bits dfac.
    const QByteArray expected = QByteArray(
        "\"caf\\u00e9 \\ud83c\\udfac\\u0001\\u007f\\t\\\\/\"\n");
    EXPECT_EQ(out, expected + expected + expected);
}

// A request of the given headers, as CivetWeb hands it over.
class Request {
public:
    // The info holds borrowed pointers, the headers' into m_headers and the version's into the
    // caller's string, so it may be used only while this object lives. A temporary lasts to the
    // end of the full expression, which is enough for a call. A content length of -1 means that
    // none was given.
    explicit Request(const std::vector<QPair<QByteArray, QByteArray>>& headers, const char* version = "1.1",
                     long long contentLength = -1)
        : m_headers(headers) {
        std::memset(&info, 0, sizeof info);
        info.http_version = version;
        info.content_length = contentLength;
        // CivetWeb's header table has a fixed size, so a longer list is cut here rather than
        // written past its end.
        info.num_headers = int(std::min<size_t>(m_headers.size(), MG_MAX_HEADERS));
        for (int i = 0; i < info.num_headers; ++i) {
            info.http_headers[i].name = m_headers[size_t(i)].first.constData();
            info.http_headers[i].value = m_headers[size_t(i)].second.constData();
        }
    }
    mg_request_info info;

private:
    std::vector<QPair<QByteArray, QByteArray>> m_headers;
};

TEST(ScriptRequestCheck, RefusesWhatDoesNotComeFromAProgramOnThisMachine) {
    const int port = 8080;
    struct Case {
        std::vector<QPair<QByteArray, QByteArray>> headers;
        long long contentLength;
        int status;
    };
    const Case cases[] = {
        {{{"Host", "127.0.0.1:8080"}}, -1, 0},
        {{{"host", "LOCALHOST:8080"}}, -1, 0},
        {{{"Host", "[::1]:8080"}}, -1, 0},
        {{}, -1, 0},
        {{{"Host", "127.0.0.1:8080"}, {"Sec-Fetch-Site", "none"}}, -1, 0},
        {{{"Host", "127.0.0.1:8080"}}, 65536, 0},
        {{{"Host", "evil.example:8080"}}, -1, 403},
        {{{"Host", "127.0.0.1:8081"}}, -1, 403},
        {{{"Host", "127.0.0.1"}}, -1, 403},
        {{{"Host", "127.0.0.1:"}}, -1, 403},
        {{{"Host", "127.0.0.1:08080x"}}, -1, 403},
        {{{"Host", "[::1"}}, -1, 403},
        {{{"Host", "localhost.:8080"}}, -1, 403},
        {{{"Host", "127.0.0.1:8080"}, {"Host", "127.0.0.1:8080"}}, -1, 400},
        {{{"Host", "127.0.0.1:8080"}, {"Origin", "null"}}, -1, 403},
        {{{"Host", "127.0.0.1:8080"}, {"Sec-Fetch-Site", "cross-site"}}, -1, 403},
        {{{"Host", "127.0.0.1:8080"}, {"Sec-Fetch-Site", "same-origin"}}, -1, 403},
        {{{"Host", "127.0.0.1:8080"}}, 65537, 413},
        {{{"Host", "127.0.0.1:8080"}, {"Transfer-Encoding", "chunked"}}, -1, 413},
    };
    for (const Case& c : cases) {
        Request request(c.headers, "1.1", c.contentLength);
        const QMR::ScriptRefusal refusal = QMR::scriptRequestRefusal(request.info, port);
        EXPECT_EQ(refusal.status, c.status) << (c.headers.empty() ? "" : c.headers.back().second.constData());
        // A reason is set exactly when the request is refused, so callers may go by either field.
        EXPECT_EQ(refusal.reason == nullptr, c.status == 0);
    }
    // Without a port in Host only port 80 is meant.
    Request bare(std::vector<QPair<QByteArray, QByteArray>>{{"Host", "localhost"}});
    EXPECT_EQ(QMR::scriptRequestRefusal(bare.info, 80).status, 0);

    // Headers past the 64th are not seen: a request that fills the table is
    // refused whatever it holds.
    std::vector<QPair<QByteArray, QByteArray>> many{{"Host", "127.0.0.1:8080"}};
    // Host and the fillers from 1 to MG_MAX_HEADERS - 1 fill the table exactly. Taking one away
    // again leaves a free place, which shows that nothing was dropped, and the request passes.
    for (int i = 1; i < MG_MAX_HEADERS; ++i) many.push_back({"X-Filler", QByteArray::number(i)});
    EXPECT_EQ(QMR::scriptRequestRefusal(Request(many).info, port).status, 403);
    many.pop_back();
    EXPECT_EQ(QMR::scriptRequestRefusal(Request(many).info, port).status, 0);
}

// Without a Connection header the version decides: 1.1 keeps, 1.0 closes. With one, the list must
// hold keep-alive, in either case and with blanks around it allowed. So "TE" alone closes even on
// 1.1.
TEST(ScriptRequestCheck, KeepAliveFollowsCivetWebsRule) {
    struct Case {
        const char* version;
        const char* connection;
        bool keep;
    };
    const Case cases[] = {
        {"1.1", nullptr, true},        {"1.1", "close", false},     {"1.1", "Keep-Alive", true},
        {"1.1", "TE, close", false},   {"1.1", "TE", false},        {"1.0", nullptr, false},
        {"1.0", "keep-alive", true},   {"1.0", "close", false},     {"1.0", " keep-alive , TE", true},
    };
    for (const Case& c : cases) {
        std::vector<QPair<QByteArray, QByteArray>> headers{{"Host", "127.0.0.1:8080"}};
        // A null connection leaves the header out altogether, which is a different case from an
        // empty value.
        if (c.connection) headers.push_back({"Connection", c.connection});
        EXPECT_EQ(QMR::scriptClientKeepsAlive(Request(headers, c.version).info), c.keep)
            << c.version << " " << (c.connection ? c.connection : "-");
    }
}

}  // namespace
