// scripts/run.sh as a user runs it, on the build under test: its own X
// server, its lines, the screenshot, the main window that xwininfo lists
// under the title of the first card, and Ctrl+C (SIGINT to the script's
// process group, as a terminal sends it) closing Merrow as its close button
// does: exit 0 within 2 s, the X server gone, the workspace written. With
// two cards a person drives it by keys on the display it prints: the second
// card picked in the Device menu (the title and the scripting address
// name it), then File > Exit.
#include "app/uistrings.h"
#include "card/devicefactory.h"
#include "driver/sim/simsystem.h"
#include "tests/app/support/pythonjudge.h"
#include "tests/app/support/runscript.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

#include <string>
#include <vector>

namespace {

using apptest::Script;

// A program run on the script's display to its end; its output, trimmed.
QString onDisplay(const QString& display, const QString& authority, const QString& program,
                  const QStringList& arguments, int* exitCode = nullptr) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display);
    environment.insert("XAUTHORITY", authority);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    const bool ended = process.waitForFinished(15000);
    if (exitCode) *exitCode = ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString xwininfoTree(const QString& display, const QString& authority) {
    int code = -1;
    const QString tree = onDisplay(display, authority, "xwininfo", {"-root", "-tree"}, &code);
    return code == 0 ? tree : QString();
}

// The window's title with a card of the presets' machine chosen, the card
// named as the Device menu shows it.
QString cardTitle(const std::vector<std::string>& presets, int card = 0) {
    const QString full = QMR::uiStrings["full_app_name"];
    if (presets.empty()) return full;
    SimSystem& sim = SimSystem::Get();
    sim.Reset();
    for (const std::string& p : presets) sim.AddCard(p);
    StreamsDeviceFactory devices;
    char name[64] = {};
    devices.GetDeviceName(name, sizeof name, card);
    sim.Reset();
    return QString::fromUtf8(name).replace("PRYL", "VESK") + " - " + full;
}

// The program's windows mapped on the display now (its menus among them).
int shownWindows(const QString& display, const QString& authority) {
    const QString ids = onDisplay(display, authority, "xdotool", {"search", "--onlyvisible", "--classname", "merrow"});
    return ids.isEmpty() ? 0 : ids.split('\n').size();
}

// A menu opened by keys, then the keys that walk to its row and Return, as
// a person types them: the row's keys wait until the menu is shown.
bool menuByKeys(const QString& display, const QString& authority, const QString& window, const QString& menuKeys,
                const QStringList& rowKeys) {
    int code = -1;
    onDisplay(display, authority, "xdotool", {"windowfocus", "--sync", window}, &code);
    if (code != 0) return false;
    const int before = shownWindows(display, authority);
    onDisplay(display, authority, "xdotool", {"key", menuKeys}, &code);
    QElapsedTimer timer;
    timer.start();
    while (shownWindows(display, authority) <= before) {
        if (timer.elapsed() > 10000) return false;
        QThread::msleep(50);
    }
    onDisplay(display, authority, "xdotool", QStringList{"key", "--delay", "50"} + rowKeys + QStringList{"Return"}, &code);
    return code == 0;
}

// One request to the scripting address the script printed.
QByteArray curl(const std::string& port, const QString& path) {
    QProcess process;
    process.start("curl", {"-s", "--max-time", "10", QString("http://127.0.0.1:%1%2").arg(QString::fromStdString(port), path)});
    if (!process.waitForFinished(15000) || process.exitCode() != 0) return "curl failed";
    return process.readAllStandardOutput();
}

// The port of the scripting address the script printed; empty before.
std::string scriptingPort(const Script& script) {
    const std::string address = script.line("Scripting: curl http://127.0.0.1:");
    return address.substr(0, address.find('/'));
}

// The whole screen as the script's display shows it, for review; the path.
QString screenshot(const QString& display, const QString& authority, const QString& fileName) {
    const QString picture = QStringLiteral(MERROW_TEST_OUTPUT_DIR "/gui/") + fileName;
    QDir().mkpath(QFileInfo(picture).path());
    QFile::remove(picture);
    int code = -1;
    onDisplay(display, authority, "import", {"-window", "root", picture}, &code);
    EXPECT_EQ(code, 0) << fileName.toStdString();
    return picture;
}

// The screenshot of an earlier run is removed first.
Script start(const std::string& home, const char* cards) {
    const std::string build = MERROW_BINARY_DIR;
    QFile::remove(QString::fromStdString(build) + "/run/screen.png");
    return Script({"/bin/bash", std::string(MERROW_SOURCE_DIR) + "/scripts/run.sh", "--no-build", "--build-dir", build,
                   "--xvfb", "--home", home, "--cards", cards});
}

struct RunCase {
    const char* cards;
    std::vector<std::string> presets;
};

class RunScript : public testing::TestWithParam<RunCase> {};

TEST_P(RunScript, StartsOnItsOwnServerAndIsClosedByCtrlCOrItsMenu) {
    if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("xwininfo").isEmpty())
        GTEST_FAIL() << "Xvfb and xwininfo are needed (scripts/deps.sh)";
    const RunCase& c = GetParam();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The sanitizers' leak check on a Qt program on X: the X, D-Bus and font
    // libraries' own allocations are theirs.
    setenv("LSAN_OPTIONS", "suppressions=" MERROW_SOURCE_DIR "/tests/app/gallery/lsan.supp", 1);
    // The leak check at the exit of the sanitized program takes seconds of
    // its own, which no user waits for; the window's own teardown is
    // checked for leaks by the tests that build it in process.
    const QByteArray asan = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", asan.isEmpty() ? QByteArray("detect_leaks=0") : asan + ":detect_leaks=0");
    // The program runs on the script's X server, not on the tests' offscreen
    // platform.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    qunsetenv("QT_QPA_PLATFORM");
    Script script = start(home.path().toStdString(), c.cards);
    qputenv("QT_QPA_PLATFORM", platform);
    qputenv("ASAN_OPTIONS", asan);
    const std::string build = MERROW_BINARY_DIR;
    ASSERT_TRUE(script.ok());

    // Its lines, one each.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 20000 && script.line("Ctrl+C").empty()) script.read(100);
    const std::string display = script.line("Display: ");
    ASSERT_FALSE(display.empty()) << script.read(0);
    const size_t comma = display.find(", XAUTHORITY: ");
    ASSERT_NE(comma, std::string::npos) << display;
    const QString name = QString::fromStdString(display.substr(0, comma));
    const QString authority = QString::fromStdString(display.substr(comma + 14));
    EXPECT_TRUE(name.startsWith(':')) << display;
    EXPECT_TRUE(QFileInfo(authority).isFile()) << display;
    EXPECT_EQ(QFileInfo(QFileInfo(authority).path()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    EXPECT_EQ(script.line("Screenshot every 2 s: "), build + "/run/screen.png");
    EXPECT_EQ(script.line("Settings and data: "),
              home.path().toStdString() + "/.config, " + home.path().toStdString() + "/.local/share");
    EXPECT_EQ(script.line("Ctrl+C"), " closes Merrow as its close button does");

    // The main window, titled after the first card.
    const QString title = cardTitle(c.presets);
    QString tree;
    while (timer.elapsed() < 60000) {
        tree = xwininfoTree(name, authority);
        if (tree.contains("\"" + title + "\"")) break;
        script.read(200);
    }
    EXPECT_TRUE(tree.contains("\"" + title + "\"")) << title.toStdString() << "\n" << tree.toStdString();
    while (timer.elapsed() < 60000 && !QFile::exists(QString::fromStdString(build) + "/run/screen.png")) {
        script.read(200);
    }
    EXPECT_TRUE(QFile::exists(QString::fromStdString(build) + "/run/screen.png"));

    if (c.presets.empty()) {
        // A script's record on a machine without a card, as a new user's
        // first try: refused with the reason the window gives, and the mode
        // bar on the viewer's mode (the picture, for review, shows PLAYBACK
        // chosen and CAPTURE greyed).
        const std::string port = scriptingPort(script);
        ASSERT_FALSE(port.empty()) << script.read(0);
        EXPECT_EQ(curl(port, "/capture/start_record"), QByteArray("{\"error\": \"The card is not available.\"}"));
        EXPECT_EQ(curl(port, "/viewer/mode"), QByteArray("{\"value\": \"playback\"}"));
        screenshot(name, authority, "runsh-no-card-start-record.png");
    }
    if (c.presets.size() < 2) {
        // Ctrl+C as a terminal sends it. How long the close takes on the
        // wall clock is judged where the machine keeps real time
        // (runsh_realtime_test.cpp).
        script.signalGroup(SIGINT);
        EXPECT_EQ(script.wait(20000), 0) << script.read(0);
    } else {
        // The second card picked in the Device menu by keys: the title names
        // it, and the scripting address the script printed answers its index.
        const QString window = onDisplay(name, authority, "xdotool", {"search", "--onlyvisible", "--name", title});
        ASSERT_FALSE(window.isEmpty()) << title.toStdString();
        const QString window0 = window.section('\n', 0, 0);
        ASSERT_TRUE(menuByKeys(name, authority, window0, "alt+d", {"Down"}));
        const QString second = cardTitle(c.presets, 1);
        QString shown;
        while (timer.elapsed() < 90000) {
            shown = onDisplay(name, authority, "xdotool", {"getwindowname", window0});
            if (shown == second) break;
            script.read(100);
        }
        EXPECT_EQ(shown, second);
        const std::string port = scriptingPort(script);
        ASSERT_FALSE(port.empty()) << script.read(0);
        EXPECT_EQ(curl(port, "/app/device_index"), QByteArray("{\"value\": 1}"));

        // Its picture, the whole screen as the script's display shows it.
        const QString picture = screenshot(name, authority, "runsh-second-card.png");
        EXPECT_EQ(onDisplay(name, authority, "identify", {"-format", "%w %h", picture}), "1920 1080");

        // File > Exit, the File menu's last row, by keys.
        ASSERT_TRUE(menuByKeys(name, authority, window0, "alt+f", {"Up"}));
        EXPECT_EQ(script.wait(20000), 0) << script.read(0);
    }
    EXPECT_TRUE(xwininfoTree(name, authority).isEmpty()) << "its X server is still there";
    EXPECT_FALSE(QFileInfo::exists(authority));

    QString workspace;
    QDirIterator files(home.path(), {"lastworkspace.qovw"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    if (files.hasNext()) workspace = files.next();
    ASSERT_FALSE(workspace.isEmpty()) << "no workspace under " << home.path().toStdString();
    QFile file(workspace);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray out, errors;
    EXPECT_TRUE(apptest::runPython("import json, sys\n"
                                   "w = json.load(sys.stdin)['0']['workspace']\n"
                                   "print(w['w'], w['h'], w['viewer_mode'])\n",
                                   file.readAll(), &out, &errors))
        << errors.toStdString();
    EXPECT_EQ(out.trimmed().toStdString(), "1065 833 1");

    // The settings the close wrote last (the viewer's, as it went) are on
    // disk: the process did not end before the flush thread wrote them.
    QFile settings(home.path() + "/.config/" + QMR::uiStrings["company_name"] + "/" + QMR::uiStrings["app_name"] +
                   ".conf");
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly)) << settings.fileName().toStdString();
    out.clear();
    errors.clear();
    EXPECT_TRUE(apptest::runPython("import configparser, sys\n"
                                   "c = configparser.ConfigParser(interpolation=None)\n"
                                   "c.read_string(sys.stdin.read())\n"
                                   "print(c['viewer']['loop_playback'])\n",
                                   settings.readAll(), &out, &errors))
        << errors.toStdString();
    EXPECT_EQ(out.trimmed().toStdString(), "false");
}

INSTANTIATE_TEST_SUITE_P(Cards, RunScript,
                         testing::Values(RunCase{"none", {}}, RunCase{"heron,crest", {"heron", "crest"}}),
                         [](const testing::TestParamInfo<RunCase>& info) {
                             return std::string(info.param.presets.empty() ? "NoCard" : "TwoCards");
                         });

}  // namespace
