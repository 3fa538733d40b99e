#include "app/services/urllauncher.h"

#include "system/threadrole.h"

#include <QDesktopServices>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <thread>

extern char** environ;

namespace {

const char* const kSchemes[] = {"file", "http", "https"};

QmrUrlLauncher& launcher() {
    static QmrUrlLauncher* const instance = new QmrUrlLauncher;
    return *instance;
}

bool spawnDetached(const QByteArray& program, const QByteArray& argument) {
    std::string name = program.toStdString();
    std::string arg = argument.toStdString();
    char* argv[] = {name.data(), arg.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    // The desktop's program may run as long as its window is open; it is
    // reaped whenever it ends, by a thread that waits for nothing else.
    std::thread([pid] {
        QOVSetCurrentThreadRole(QOVThreadRole::kBackground);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

}  // namespace

void QmrUrlLauncher::install() {
    for (const char* scheme : kSchemes) QDesktopServices::setUrlHandler(QLatin1String(scheme), &launcher(), "open");
}

void QmrUrlLauncher::open(const QUrl& url) {
    m_handed = true;
    m_failed = false;
    if (spawnDetached("xdg-open", url.toEncoded())) return;
    // No xdg-open: Qt's own launcher knows other programs (a browser named
    // in $BROWSER, say), fork and all. Asked from inside a handler, it
    // passes the handlers by.
    m_failed = !QDesktopServices::openUrl(url);
}

namespace QMR {

bool openUrl(const QUrl& url) {
    QmrUrlLauncher& mine = launcher();
    mine.m_handed = false;
    mine.m_failed = false;
    const bool asked = QDesktopServices::openUrl(url);
    return asked && !(mine.m_handed && mine.m_failed);
}

}  // namespace QMR
