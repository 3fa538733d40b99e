// scripts/run.sh as a user runs it, on the build under test: its own X
// server, its lines, the screenshot, the main window that xwininfo lists
// under the title of the first card, and Ctrl+C (SIGINT to the script's
// process group, as a terminal sends it) closing Merrow as its close button
// does: exit 0 within 2 s, the X server gone, the workspace written.
#include "app/uistrings.h"
#include "card/devicefactory.h"
#include "driver/sim/simsystem.h"
#include "tests/app/support/pythonjudge.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

// The script in a process group of its own, its standard output read here.
class Script {
public:
    explicit Script(const std::vector<std::string>& args) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, &attr, argv.data(), environ) != 0) m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        close(fds[1]);
        m_out = fds[0];
        fcntl(m_out, F_SETFL, O_NONBLOCK);
    }
    ~Script() {
        if (m_pid > 0 && !m_exited) {
            // TERM first, so that the script stops Merrow and its own X
            // server; KILL when it does not end.
            kill(-m_pid, SIGTERM);
            if (wait(10000) == -1 && !m_exited) {
                kill(-m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
            }
        }
        if (m_out >= 0) close(m_out);
    }
    bool ok() const { return m_pid > 0; }

    // The output so far, reading for at most ms.
    const std::string& read(int ms) {
        pollfd p{m_out, POLLIN, 0};
        if (poll(&p, 1, ms) > 0) {
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(m_out, buffer, sizeof buffer)) > 0) m_text.append(buffer, size_t(n));
        }
        return m_text;
    }
    // The line that starts with prefix, without it; empty when none yet.
    std::string line(const std::string& prefix) const {
        const size_t at = m_text.find(prefix);
        if (at == std::string::npos) return std::string();
        const size_t end = m_text.find('\n', at);
        if (end == std::string::npos) return std::string();
        return m_text.substr(at + prefix.size(), end - at - prefix.size());
    }
    void signalGroup(int signal) { kill(-m_pid, signal); }
    // The exit code, or -1 when it did not end within ms (or was killed).
    int wait(int ms) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_exited = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(10000);
        }
        return -1;
    }

private:
    pid_t m_pid = 0;
    int m_out = -1;
    bool m_exited = false;
    std::string m_text;
};

QString xwininfoTree(const QString& display, const QString& authority) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display);
    environment.insert("XAUTHORITY", authority);
    process.setProcessEnvironment(environment);
    process.start("xwininfo", {"-root", "-tree"});
    if (!process.waitForFinished(5000) || process.exitCode() != 0) return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The first card's name as the Device menu shows it, for a machine of the
// presets.
QString firstCardTitle(const std::vector<std::string>& presets) {
    const QString full = QMR::uiStrings["full_app_name"];
    if (presets.empty()) return full;
    SimSystem& sim = SimSystem::Get();
    sim.Reset();
    for (const std::string& p : presets) sim.AddCard(p);
    StreamsDeviceFactory devices;
    char name[64] = {};
    devices.GetDeviceName(name, sizeof name, 0);
    sim.Reset();
    return QString::fromUtf8(name).replace("PRYL", "VESK") + " - " + full;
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

TEST_P(RunScript, StartsOnItsOwnServerAndClosesOnCtrlC) {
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
    const QString title = firstCardTitle(c.presets);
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

    // Ctrl+C as a terminal sends it.
    QElapsedTimer closing;
    closing.start();
    script.signalGroup(SIGINT);
    EXPECT_EQ(script.wait(20000), 0) << script.read(0);
    EXPECT_LT(closing.elapsed(), 2000);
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
}

INSTANTIATE_TEST_SUITE_P(Cards, RunScript,
                         testing::Values(RunCase{"none", {}}, RunCase{"heron,crest", {"heron", "crest"}}),
                         [](const testing::TestParamInfo<RunCase>& info) {
                             return std::string(info.param.presets.empty() ? "NoCard" : "TwoCards");
                         });

}  // namespace
