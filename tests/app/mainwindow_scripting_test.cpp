// Scripting the real main window on the simulated card, from outside:
// curl and Python's http.client drive it, Python's json reads every body,
// `ss` says what listens, ffprobe and the clip's frame codes judge a
// scripted capture, and the card's output sink what a scripted play put on
// air. The server follows the preferences (on, off, a new port, a port it
// cannot have, each shown on the Scripting page), the window's close ends
// it under load, and a box the user has open keeps commands out.
#include "app/capture/capturesettingsstore.h"
#include "app/guipaths.h"
#include "app/guiwindows.h"
#include "app/scripting/scriptgroups.h"
#include "app/scripting/scriptingserver.h"
#include "app/scripting/scriptreplies.h"
#include "app/services/datasingleton.h"
#include "app/services/prompt.h"
#include "app/uistrings.h"
#include "app/viewer/transport.h"
#include "app/viewer/viewer.h"
#include "app/viewer/viewerstate.h"
#include "app/widgets/qmrframeslider.h"
#include "app/widgets/qovsegmentcontrol.h"
#include "app/widgets/qovwidgets.h"
#include "app/window/mainwindow.h"
#include "app/window/preferencesdialog.h"
#include "driver/sim/simsystem.h"
#include "mediabin/binpanel.h"
#include "tests/app/support/deckcard/mainwindowcard.h"
#include "tests/app/support/httpclients.h"
#include "tests/app/support/mainwindowfixture.h"
#include "tests/app/support/pythonjudge.h"
#include "tests/app/support/qstringprinter.h"
#include "tests/app/support/threadroles.h"
#include "tests/app/support/viewermodeprinter.h"
#include "tests/engine/support/capturesimrig.h"
#include "tests/engine/support/playbackrig.h"
#include "tests/support/mediaprobe.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int64_t kFrames = 60;
constexpr int kClipFrames = 12;

using apptest::HttpAnswer;

class MainWindowScripting : public apptest::MainWindowOnCard {
protected:
    void SetUp() override {
        ASSERT_TRUE(HaveFfmpegTools());
        startCard("app/MainWindowScripting");
        if (HasFatalFailure()) return;
        prepareMachine();
        if (HasFatalFailure()) return;
        QSettings settings;
        port = apptest::freeTcpPort();
        settings.setValue(QMR::uiStrings["prefs_scripting_enable_key"], 1);
        settings.setValue(QMR::uiStrings["prefs_scripting_port_key"], port);
        settings.sync();
        openWindow();
        ASSERT_TRUE(window->scriptingServer() && window->scriptingServer()->isListening())
            << statusLine().toStdString();
    }

    // The machine as a case wants it, before the window opens.
    virtual void prepareMachine() {}

    QmrPreferences* preferences() const { return QmrPreferences::existingInstance(); }
    QString statusLine() const {
        auto* label = preferences() ? preferences()->findChild<QLabel*>("scriptingStatusLabel") : nullptr;
        return label ? label->text() : QString();
    }
    QString url(const QByteArray& path) const { return apptest::localUrl(port, path); }
    // One request through curl; the answer as it came.
    HttpAnswer get(const QByteArray& path) {
        const apptest::ProcessResult curl = apptest::runSpinning("curl", {"-s", "-i", "--max-time", "30", url(path)});
        EXPECT_EQ(curl.exitCode, 0) << path.constData() << ": " << curl.err.constData();
        const QList<HttpAnswer> answers = apptest::parseCurlAnswers(curl.out);
        return answers.value(0);
    }
    QByteArray body(const QByteArray& path) { return get(path).body; }
    // The path sent as it is written, its escapes its own.
    HttpAnswer getAsWritten(const QByteArray& path) {
        const QString address = QStringLiteral("http://127.0.0.1:%1").arg(port) + QString::fromLatin1(path);
        const apptest::ProcessResult curl = apptest::runSpinning("curl", {"-s", "-i", "--max-time", "30", address});
        EXPECT_EQ(curl.exitCode, 0) << path.left(80).constData() << ": " << curl.err.constData();
        return apptest::parseCurlAnswers(curl.out).value(0);
    }
    // The viewer, the mode bar and a script's query agree on the mode.
    void expectModeEverywhere(QmrViewerMode mode, const std::string& step) {
        EXPECT_EQ(window->viewer()->mode(), mode) << step;
        const int segment = QMR::viewerModeIndex(mode);
        EXPECT_EQ(window->modeControl()->currentSegment(), segment) << step;
        for (int i = 0; i < window->modeControl()->count(); ++i) {
            EXPECT_EQ(window->modeControl()->segmentWidget(i)->isChecked(), i == segment) << step << " " << i;
        }
        const char* names[] = {"capture", "playback", "edit_to_tape"};
        EXPECT_EQ(body("/viewer/mode"), "{\"value\": \"" + QByteArray(names[segment]) + "\"}") << step;
    }
    QStringList folderFiles() const { return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot); }

    // A clip of the card's raster and rate that ffmpeg writes.
    QString makeClip(const QString& name) {
        const QString path = folder + "/" + name;
        const CommandResult made = RunCommand(
            {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30000/1001",
             "-frames:v", std::to_string(kClipFrames), "-c:v", "rawvideo", "-pix_fmt", "uyvy422", "-tag:v", "2vuy",
             path.toStdString()});
        EXPECT_EQ(made.exitCode, 0) << made.err;
        return path;
    }
    // A path as a script writes it: "/" as "?".
    static QByteArray scriptPath(const QString& path) { return path.toUtf8().replace('/', '?'); }

    int port = 0;
};

// CivetWeb's threads in this process: it names them "civetweb-master",
// "civetweb-worker" and so on.
int civetwebThreads() {
    return int(apptest::threadsNamed("civetweb-").size());
}

// Counts the commands the window runs (their debug line) while it lives,
// so that a test can wait for clients to be served before it acts.
class CommandCounter {
public:
    CommandCounter() {
        s_count = 0;
        s_previous = qInstallMessageHandler(&CommandCounter::handle);
    }
    ~CommandCounter() { qInstallMessageHandler(s_previous); }
    CommandCounter(const CommandCounter&) = delete;
    CommandCounter& operator=(const CommandCounter&) = delete;
    int count() const { return s_count; }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (text.contains(QLatin1String("==COMMAND=="))) {
            ++s_count;
        } else if (s_previous) {
            s_previous(type, context, text);
        }
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline int s_count = 0;
};

enum class Client { kCurl, kKeptConnection };

class MainWindowScriptingTable : public MainWindowScripting, public testing::WithParamInterface<Client> {};

// Every group and method against the real window, with what each answers;
// the effects are then read from the window, the bin and the viewer.
TEST_P(MainWindowScriptingTable, EveryGroupAndMethodAnswersOnTheWireAndActs) {
    const QString clip = makeClip("clip.mov");
    const QString other = makeClip(QString::fromUtf8("caf\xc3\xa9 \xf0\x9f\x8e\xac.mov"));
    QWidget* prefs = preferences();
    ASSERT_TRUE(prefs);
    const QByteArray nothing = "{}";
    const QList<QPair<QByteArray, QByteArray>> table = {
        {"/viewer/set_mode/capture", nothing},
        {"/viewer/mode", "{\"value\": \"capture\"}"},
        {"/app/set_size/100000x100000", nothing},
        {"/app/size", QMR::replySize(QMR::limitScriptWindowSize(window.get(), QSize(100000, 100000)))},
        {"/app/set_size/-5xabc", nothing},
        {"/app/size", QMR::replySize(QMR::limitScriptWindowSize(window.get(), QSize(-5, 0)))},
        {"/app/set_size/10x", nothing},
        {"/app/size", QMR::replySize(QMR::limitScriptWindowSize(window.get(), QSize(10, 0)))},
        {"/app/set_position/12,34", nothing},
        {"/app/set_device_index/7", nothing},
        {"/app/device_index", "{\"value\": 0}"},
        {"/app/set_device_index/-1", nothing},
        {"/app/device_index", "{\"value\": -1}"},
        {"/app/set_device_index/0", nothing},
        {"/app/device_index", "{\"value\": 0}"},
        {"/bin/add_files/" + scriptPath(clip) + "<=>" + scriptPath(other), nothing},
        {"/bin/files", QMR::replyStringList({clip, other})},
        {"/bin/set_visible/0", nothing},
        {"/bin/visible", "{\"value\": false}"},
        {"/bin/set_visible/true", nothing},
        {"/bin/set_visible/false", nothing},
        {"/bin/visible", "{\"value\": false}"},
        {"/bin/set_visible/no", nothing},
        {"/bin/visible", "{\"value\": true}"},
        {"/viewer/set_mode/playback", nothing},
        {"/viewer/loaded_file", "{\"value\": null}"},
        {"/viewer/load_file/" + scriptPath(clip), nothing},
        {"/viewer/loaded_file", QMR::replyString(clip)},
        {"/viewer/frames", "{\"value\": " + QByteArray::number(kClipFrames) + "}"},
        {"/viewer/load_file/?no?such.mov", "{\"error\": \"cannot open /no/such.mov\"}"},
        {"/viewer/loaded_file", QMR::replyString(clip)},
        {"/viewer/goto_frame/5", nothing},
        {"/viewer/goto_in_point", nothing},
        {"/viewer/goto_out_point", nothing},
        {"/viewer/play", nothing},
        {"/viewer/pause", nothing},
        {"/viewer/stop", nothing},
        {"/viewer/set_settings_visible/1", nothing},
        {"/viewer/settings_visible", "{\"value\": true}"},
        {"/viewer/set_settings_visible/0", nothing},
        {"/viewer/settings_visible", "{\"value\": false}"},
        {"/viewer/mode/surplus/parts", "{\"value\": \"playback\"}"},
        {"/prefs/set_size/300x200", nothing},
        {"/prefs/size", QMR::replySize(QMR::limitScriptWindowSize(prefs, QSize(300, 200)))},
        {"/prefs/set_position/5,6", nothing},
        {"/prefs/set_visible/1", nothing},
        {"/prefs/visible", "{\"value\": true}"},
        {"/prefs/set_visible/0", nothing},
        {"/prefs/visible", "{\"value\": false}"},
        {"/log/anything", nothing},
        {"/capture/set_file_name/x?..?y", QMR::replyError(QMR::fileNameProblem("x/../y"))},
        {"/viewer/mode", "{\"value\": \"playback\"}"},
        {"/Viewer/mode", nothing},
        {"/viewer/Mode", nothing},
        {"/nothing", nothing},
    };

    QList<QByteArray> bodies;
    QStringList paths;
    for (const auto& row : table) paths << QString::fromLatin1(row.first.toPercentEncoding("/"));
    if (GetParam() == Client::kCurl) {
        QStringList arguments{"-s", "-i", "--max-time", "60"};
        for (const auto& row : table) arguments << url(row.first);
        const apptest::ProcessResult curl = apptest::runSpinning("curl", arguments, {}, 120000);
        ASSERT_EQ(curl.exitCode, 0) << curl.err.constData();
        const QList<HttpAnswer> answers = apptest::parseCurlAnswers(curl.out);
        ASSERT_EQ(answers.size(), table.size());
        for (int i = 0; i < answers.size(); ++i) {
            const HttpAnswer& answer = answers[i];
            EXPECT_EQ(answer.statusLine, QByteArray("HTTP/1.0 200 OK")) << table[i].first.constData();
            EXPECT_EQ(answer.header("Content-Length").toInt(), answer.body.size()) << table[i].first.constData();
            EXPECT_EQ(answer.header("Content-Type"), QByteArray("application/json"));
            EXPECT_EQ(answer.body, table[i].second) << table[i].first.constData();
            bodies << answer.body;
        }
        EXPECT_EQ(answers[0].header("Content-Length"), QByteArray("2"));
    } else {
        // One connection for the whole table, its reuse asserted by Python.
        const apptest::ProcessResult result = apptest::runPythonSpinning(R"PY(
import base64, http.client, json, sys
connection = http.client.HTTPConnection('127.0.0.1', int(sys.argv[1]), timeout=60)
first = None
for path in sys.argv[2:]:
    connection.request('GET', path)
    response = connection.getresponse()
    body = response.read()
    if first is None:
        first = connection.sock
    assert connection.sock is first, 'the connection was not kept: ' + path
    assert int(response.getheader('Content-Length')) == len(body), path
    print(json.dumps([response.version, response.status, response.getheader('Content-Type'),
                      response.getheader('Connection'), base64.b64encode(body).decode()]))
)PY", QStringList{QString::number(port)} + paths, 120000);
        ASSERT_EQ(result.exitCode, 0) << result.err.constData();
        const QList<QByteArray> lines = result.out.trimmed().split('\n');
        ASSERT_EQ(lines.size(), table.size());
        for (int i = 0; i < lines.size(); ++i) {
            const QJsonArray fields = QJsonDocument::fromJson(lines[i]).array();
            EXPECT_EQ(fields[0].toInt(), 10) << table[i].first.constData();
            EXPECT_EQ(fields[1].toInt(), 200) << table[i].first.constData();
            EXPECT_EQ(fields[2].toString(), "application/json");
            EXPECT_EQ(fields[3].toString(), "keep-alive");
            const QByteArray answer = QByteArray::fromBase64(fields[4].toString().toLatin1());
            EXPECT_EQ(answer, table[i].second) << table[i].first.constData();
            bodies << answer;
        }
    }
    apptest::expectStrictJson(bodies);

    // The effects, read from the window, the bin and the viewer.
    const QRect desktop = QMR::availableDesktop();
    EXPECT_EQ(window->size(), QMR::limitScriptWindowSize(window.get(), QSize(10, 0)));
    // On the desktop where it fits there (the offscreen desktop is small).
    const QSize frame = window->frameGeometry().size();
    if (frame.width() <= desktop.width() && frame.height() <= desktop.height()) {
        EXPECT_TRUE(desktop.contains(window->frameGeometry()));
    }
    if (desktop.contains(QRect(QPoint(12, 34), frame))) {
        EXPECT_EQ(window->pos(), QPoint(12, 34));
    }
    EXPECT_EQ(window->bin()->filePaths(), QStringList({clip, other}));
    EXPECT_EQ(window->viewer()->mode(), QmrViewerMode::Playback);
    EXPECT_EQ(window->viewer()->loadedFile(), clip);
    EXPECT_EQ(window->deviceIndex(), 0);
    EXPECT_TRUE(window->binVisible());
    EXPECT_FALSE(prefs->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Clients, MainWindowScriptingTable, testing::Values(Client::kCurl, Client::kKeptConnection),
                         [](const testing::TestParamInfo<Client>& info) {
                             return std::string(info.param == Client::kCurl ? "Curl" : "KeptHttpClientConnection");
                         });

// A capture named and started by a script, 60 frames on the paced clock,
// stopped by it: ffprobe reads the file under that name with consecutive
// codes; play_file puts the file's codes on air and goto_in_point lands on
// the mark.
TEST_F(MainWindowScripting, AScriptedCaptureIsWrittenUnderItsNameAndPlaysOut) {
    EXPECT_EQ(body("/capture/set_file_name/scripted take"), QByteArray("{}"));
    EXPECT_EQ(window->viewer()->mode(), QmrViewerMode::Capture);
    EXPECT_EQ(body("/capture/start_record"), QByteArray("{}"));
    ASSERT_TRUE(QmrDataSingleton::isCapturing());
    ASSERT_TRUE(WaitUntil(
        [&] {
            QApplication::processEvents();
            return written() >= kFrames;
        },
        60000));
    EXPECT_EQ(body("/capture/stop_record"), QByteArray("{}"));
    EXPECT_FALSE(QmrDataSingleton::isCapturing());
    const QString path = window->viewer()->transport()->lastRecordPath();
    // The page numbers its takes: "scripted take_01.mov".
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith("scripted take")) << path.toStdString();
    EXPECT_EQ(QFileInfo(path).path(), folder);

    std::string err;
    const auto probe = Ffprobe(path.toStdString(), {"-show_streams"}, &err);
    ASSERT_FALSE(probe.empty()) << err;
    int64_t frames = -1;
    for (const ProbeSection& s : ProbeSections(probe, "STREAM")) {
        if (s.Get("codec_type") != "video") continue;
        EXPECT_EQ(s.Get("r_frame_rate"), "30000/1001");
        frames = std::stoll(s.Get("nb_frames"));
    }
    EXPECT_GE(frames, kFrames);
    const std::vector<int64_t> codes = FileFrameCodes(path.toStdString(), &err);
    ASSERT_EQ(int64_t(codes.size()), frames) << err;
    for (size_t i = 1; i < codes.size(); ++i) ASSERT_EQ(codes[i], codes[0] + int64_t(i)) << i;

    // play_file: the file's codes on air, in order.
    SimSinkConfig sink;
    sink.keepFrames = 200;
    ASSERT_TRUE(SimSystem::Get().ConfigureSink(card, 0, sink));
    EXPECT_EQ(body("/viewer/set_mode/playback"), QByteArray("{}"));
    EXPECT_EQ(body("/viewer/play_file/" + scriptPath(path)), QByteArray("{}"));
    EXPECT_EQ(window->viewer()->loadedFile(), path);
    const std::vector<int64_t> aired = airedCodes(30);
    ASSERT_GE(aired.size(), 30u);
    ASSERT_NO_FATAL_FAILURE(expectAiredInFileOrder(aired, codes));

    // goto_in_point: the transport lands on the mark the user set.
    // A script counts frames from the clip's first; the transport shows
    // them as its time code counts.
    QmrTransport* transport = window->viewer()->transport();
    const int first = transport->frameSlider()->minimum();
    const auto at = [&](int frame) {
        apptest::spinUntil([&] { return transport->currentFrame() == first + frame; }, 20000);
        return transport->currentFrame() - first;
    };
    EXPECT_EQ(body("/viewer/pause"), QByteArray("{}"));
    EXPECT_EQ(body("/viewer/goto_frame/20"), QByteArray("{}"));
    ASSERT_EQ(at(20), 20);
    transport->markInPoint();
    EXPECT_EQ(body("/viewer/goto_frame/45"), QByteArray("{}"));
    ASSERT_EQ(at(45), 45);
    EXPECT_EQ(body("/viewer/goto_in_point"), QByteArray("{}"));
    EXPECT_EQ(at(20), 20);
}

// A record asked by a script that the window cannot make: with no card
// chosen, or with a card that cannot capture (the Wicket model plays
// only). The answer is the window's own reason, the mode bar stays on the
// viewer's mode whatever asked for capture, and nothing is written.
enum class NoCapture { kNoCardChosen, kCardThatCannotCapture };

class MainWindowScriptingNoCapture : public MainWindowScripting, public testing::WithParamInterface<NoCapture> {
protected:
    void prepareMachine() override {
        if (GetParam() != NoCapture::kCardThatCannotCapture) return;
        SimSystem::Get().Reset();
        card = SimSystem::Get().AddCard(SimCardConfig::ForModel(0x10416000, 256));
        ASSERT_NE(card, 0);
    }
};

TEST_P(MainWindowScriptingNoCapture, ARecordAnswersWhyAndTheBarShowsTheViewersMode) {
    const QmrViewerMode capture = QmrViewerMode::Capture;
    const QmrViewerMode playback = QmrViewerMode::Playback;
    if (GetParam() == NoCapture::kNoCardChosen) {
        // In capture on the card, then none: the viewer falls back.
        ASSERT_EQ(body("/viewer/set_mode/capture"), QByteArray("{}"));
        expectModeEverywhere(capture, "capture on the card");
        ASSERT_EQ(body("/app/set_device_index/-1"), QByteArray("{}"));
    }
    expectModeEverywhere(playback, "at start");
    const QByteArray noCard = "{\"error\": \"The card is not available.\"}";
    // What the transport says when a record finds no card.
    EXPECT_EQ(QMR::replyError(QmrTransport::cardNotAvailable()), noCard);
    const QList<QPair<QByteArray, QByteArray>> steps = {
        {"/capture/start_record", noCard},
        {"/viewer/set_mode/capture", "{}"},
        {"/capture/set_file_name", "{}"},
        {"/capture/set_file_name/named", "{}"},
        {"/capture/start_record", noCard},
    };
    for (const auto& step : steps) {
        const HttpAnswer answer = get(step.first);
        EXPECT_EQ(answer.statusLine, QByteArray("HTTP/1.0 200 OK")) << step.first.constData();
        EXPECT_EQ(answer.body, step.second) << step.first.constData();
        expectModeEverywhere(playback, step.first.toStdString());
    }
    // The name is the capture page's to keep in any mode.
    const QString name =
        QSettings().value(QMR::CaptureSettingsStore::captureKey(QMR::CaptureKey::FullClipName)).toString();
    EXPECT_TRUE(name.startsWith("named")) << name.toStdString();
    EXPECT_FALSE(QmrDataSingleton::isCapturing());
    EXPECT_TRUE(folderFiles().isEmpty()) << folderFiles().join(", ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cards, MainWindowScriptingNoCapture,
                         testing::Values(NoCapture::kNoCardChosen, NoCapture::kCardThatCannotCapture),
                         [](const testing::TestParamInfo<NoCapture>& info) {
                             return std::string(info.param == NoCapture::kNoCardChosen ? "NoCardChosen"
                                                                                        : "CardThatCannotCapture");
                         });

// The capture requests and the mode's with a parameter missing, of 10,000
// bytes, with escapes that are not UTF-8 and with a NUL, each sent as
// written: every one answers an error or {} as it should, nothing changes
// (the stored name, the mode, the bar, the folder) and the server answers
// the next. With the card chosen the requests that would rightly capture
// are left out.
class MainWindowScriptingBadInput : public MainWindowScripting, public testing::WithParamInterface<bool> {};

TEST_P(MainWindowScriptingBadInput, ChangesNothingAndTheServerKeepsAnswering) {
    const bool cardChosen = GetParam();
    if (!cardChosen) {
        ASSERT_EQ(body("/app/set_device_index/-1"), QByteArray("{}"));
    }
    const QString nameKey = QMR::CaptureSettingsStore::captureKey(QMR::CaptureKey::FullClipName);
    const QString storedName = QSettings().value(nameKey).toString();
    ASSERT_FALSE(storedName.isEmpty());
    expectModeEverywhere(QmrViewerMode::Playback, "at start");

    const QByteArray big(10000, 'n');
    const QByteArray notUtf8 = "{\"error\": \"the request path is not UTF-8\"}";
    const QByteArray control = "{\"error\": \"a name may not hold control characters\"}";
    const QByteArray noCard = "{\"error\": \"The card is not available.\"}";
    const QByteArray playback = "{\"value\": \"playback\"}";
    struct Case {
        QByteArray path;
        QByteArray answer;
        bool withCard;
    };
    const QList<Case> cases = {
        {"/capture/set_file_name", "{}", false},
        {"/capture/set_file_name/" + big, QMR::replyError(QMR::fileNameProblem(QString::fromLatin1(big))), true},
        {"/capture/set_file_name/a%FFb", notUtf8, true},
        {"/capture/set_file_name/a%C0%AFb", notUtf8, true},
        {"/capture/set_file_name/a%00b", control, true},
        {"/capture/set_file_name/%00", control, true},
        {"/capture/start_record", noCard, false},
        {"/capture/start_record/" + big, noCard, false},
        {"/capture/start_record/%FF", notUtf8, true},
        {"/capture/start_record/%00", noCard, false},
        {"/viewer/set_mode", "{}", true},
        {"/viewer/set_mode/" + big, "{}", true},
        {"/viewer/set_mode/capture%ED%A0%80", notUtf8, true},
        {"/viewer/set_mode/capture%00", "{}", true},
        {"/viewer/mode", playback, true},
        {"/viewer/mode/" + big, playback, true},
        {"/viewer/mode/%E2%82", notUtf8, true},
        {"/viewer/mode/%00", playback, true},
    };
    for (const Case& c : cases) {
        if (cardChosen && !c.withCard) continue;
        const std::string step = c.path.left(60).toStdString();
        const HttpAnswer answer = getAsWritten(c.path);
        EXPECT_EQ(answer.statusLine, QByteArray("HTTP/1.0 200 OK")) << step;
        EXPECT_EQ(answer.body, c.answer) << step;
        EXPECT_EQ(QSettings().value(nameKey).toString(), storedName) << step;
        expectModeEverywhere(QmrViewerMode::Playback, step);
        EXPECT_FALSE(QmrDataSingleton::isCapturing()) << step;
        EXPECT_TRUE(folderFiles().isEmpty()) << step << ": " << folderFiles().join(", ").toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Cards, MainWindowScriptingBadInput, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "CardChosen" : "NoCardChosen");
                         });

// The switch and the port on the Scripting page: the server listens on
// 127.0.0.1 alone, and with scripting off nothing listens and no worker is
// left; a port taken by another program starts nothing, and the page says
// why.
TEST_F(MainWindowScripting, ThePreferencesSwitchTheServerAndThePageSaysWhere) {
    QmrPreferences* prefs = preferences();
    ASSERT_TRUE(prefs);
    EXPECT_EQ(apptest::tcpListeners(port), QList<QByteArray>({"127.0.0.1:" + QByteArray::number(port)}));
    EXPECT_EQ(statusLine(), QStringLiteral("Listening on 127.0.0.1:%1").arg(port));
    EXPECT_GT(civetwebThreads(), QmrScriptingServer::kWorkerThreads);

    QCheckBox* enable = nullptr;
    for (QCheckBox* box : prefs->findChildren<QCheckBox*>()) {
        if (box->text() == "Enable scripting server") enable = box;
    }
    ASSERT_TRUE(enable);
    enable->setChecked(false);
    EXPECT_TRUE(apptest::tcpListeners(port).isEmpty());
    EXPECT_EQ(statusLine(), "Not listening: scripting is off");
    EXPECT_FALSE(window->scriptingServer()->isListening());
    EXPECT_EQ(civetwebThreads(), 0);

    // Another port, taken by a listener of this test.
    const int taken = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(taken, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    ASSERT_EQ(getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int takenPort = ntohs(address.sin_port);
    auto* portEdit = prefs->findChild<QLineEdit*>("scriptingPortEdit");
    ASSERT_TRUE(portEdit);
    portEdit->setText(QString::number(takenPort));
    emit portEdit->returnPressed();
    enable->setChecked(true);
    EXPECT_FALSE(window->scriptingServer()->isListening());
    EXPECT_TRUE(statusLine().startsWith("Not listening: ")) << statusLine().toStdString();
    EXPECT_TRUE(statusLine().contains(QString::number(takenPort))) << statusLine().toStdString();
    ::close(taken);

    // Back on the first port.
    portEdit->setText(QString::number(port));
    emit portEdit->returnPressed();
    EXPECT_EQ(statusLine(), QStringLiteral("Listening on 127.0.0.1:%1").arg(port));
    EXPECT_EQ(body("/viewer/mode"), QByteArray("{\"value\": \"playback\"}"));
}

// A port change under 16 looping clients, then app/quit under them: the
// window closes, the server stops within 5 s once the window goes (as
// main ends it), every request is answered or refused, no worker is left.
TEST_F(MainWindowScripting, APortChangeAndQuitUnderLoad) {
    QmrPreferences* prefs = preferences();
    ASSERT_TRUE(prefs);
    const CommandCounter commands;
    QProcess clients;
    clients.start("python3", {"-c", apptest::kLoopingClients, QString::number(port), "10"});
    ASSERT_TRUE(clients.waitForStarted(10000));
    ASSERT_TRUE(apptest::spinUntil([&] { return commands.count() > 50; }, 30000));

    const int newPort = apptest::freeTcpPort();
    auto* portEdit = prefs->findChild<QLineEdit*>("scriptingPortEdit");
    ASSERT_TRUE(portEdit);
    QElapsedTimer moving;
    moving.start();
    portEdit->setText(QString::number(newPort));
    emit portEdit->returnPressed();
    EXPECT_LT(moving.elapsed(), 5000);
    EXPECT_EQ(statusLine(), QStringLiteral("Listening on 127.0.0.1:%1").arg(newPort));
    EXPECT_TRUE(apptest::tcpListeners(port).isEmpty());
    ASSERT_TRUE(apptest::spinUntil([&] { return clients.state() == QProcess::NotRunning; }, 60000));
    const QJsonObject moved = QJsonDocument::fromJson(clients.readAllStandardOutput()).object();
    EXPECT_GT(moved["200"].toInt(), 0) << QJsonDocument(moved).toJson().constData();
    EXPECT_GT(moved["refused"].toInt(), 0) << QJsonDocument(moved).toJson().constData();
    // Every request the server took is answered; the others are refused.
    EXPECT_EQ(moved["hung"].toInt(), 0) << QJsonDocument(moved).toJson().constData();
    EXPECT_EQ(moved["dropped"].toInt(), 0) << QJsonDocument(moved).toJson().constData();

    // app/quit in the turn of one of 16 looping clients.
    port = newPort;
    QProcess more;
    more.start("python3", {"-c", apptest::kLoopingClients, QString::number(port), "8", "/app/quit"});
    ASSERT_TRUE(more.waitForStarted(10000));
    ASSERT_TRUE(apptest::spinUntil([&] { return !window->isVisible(); }, 30000));
    QElapsedTimer closing;
    closing.start();
    ASSERT_TRUE(apptest::spinUntil([&] { return !window->scriptingServer()->isListening(); }, 5000));
    EXPECT_LT(closing.elapsed(), 5000);
    EXPECT_TRUE(apptest::tcpListeners(port).isEmpty());
    EXPECT_EQ(civetwebThreads(), 0);
    EXPECT_EQ(statusLine(), "Not listening: scripting is off");
    ASSERT_TRUE(apptest::spinUntil([&] { return more.state() == QProcess::NotRunning; }, 60000));
    const QJsonObject quit = QJsonDocument::fromJson(more.readAllStandardOutput()).object();
    const QByteArray counts = QJsonDocument(quit).toJson();
    EXPECT_EQ(quit["once"].toArray().at(0).toInt(), 200) << counts.constData();
    EXPECT_EQ(quit["once"].toArray().at(1).toString(), "{}") << counts.constData();
    EXPECT_GT(quit["200"].toInt(), 1) << counts.constData();
    EXPECT_GT(quit["503"].toInt() + quit["refused"].toInt(), 0) << counts.constData();
    EXPECT_EQ(quit["hung"].toInt(), 0) << counts.constData();
    EXPECT_EQ(quit["dropped"].toInt(), 0) << counts.constData();
    // What the program does once its event loop returns.
    window.reset();
    EXPECT_EQ(civetwebThreads(), 0);
}

// While the real "File Already Exists" box is open (the user pressed
// record over an existing clip), a command answers busy and does not run.
TEST_F(MainWindowScripting, ACommandWhileTheUsersBoxIsOpenAnswersBusy) {
    // The clip the record button would write, there already.
    ASSERT_EQ(body("/capture/set_file_name/busy"), QByteArray("{}"));
    const QString name =
        QSettings().value(QMR::CaptureSettingsStore::captureKey(QMR::CaptureKey::FullClipName)).toString();
    ASSERT_TRUE(name.startsWith("busy")) << name.toStdString();
    const QString taken = folder + "/" + name;
    QFile existing(taken);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("taken");
    existing.close();
    QmrPrompt::setResponder(nullptr);

    QByteArray answer;
    QString title;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        poll.stop();
        title = box->windowTitle();
        answer = body("/bin/set_visible/0");
        box->reject();
    });
    poll.start();
    window->viewer()->transport()->button(QmrTransport::kRecord)->click();
    poll.stop();
    EXPECT_EQ(title, "File Already Exists");
    EXPECT_EQ(answer, QByteArray("{\"error\": \"busy\"}"));
    EXPECT_TRUE(window->binVisible());
    EXPECT_FALSE(QmrDataSingleton::isCapturing());
    QFile kept(taken);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("taken"));
    // With the box gone, commands run again.
    EXPECT_EQ(body("/bin/set_visible/0"), QByteArray("{}"));
    EXPECT_FALSE(window->binVisible());
}

}  // namespace
