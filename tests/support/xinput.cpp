/*
 * Starts xdotool without blocking on it and keeps the Qt event loop turning in 20 ms steps until
 * it exits.
 */
#include "tests/support/xinput.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>

namespace testsupport {

bool XdotoolWhileServing(const QStringList& arguments, const std::function<bool()>& done) {
    QProcess xdotool;
    xdotool.start("xdotool", arguments);
    if (!xdotool.waitForStarted()) return false;
    const QDeadlineTimer deadline(20000);
    while (xdotool.state() != QProcess::NotRunning && !deadline.hasExpired()) QTest::qWait(20);
    // The order matters: an exit code means something only after the exit, and done is not polled
    // after a failed run.
    return xdotool.state() == QProcess::NotRunning && xdotool.exitStatus() == QProcess::NormalExit &&
           xdotool.exitCode() == 0 && QTest::qWaitFor(done, 10000);
}

}  // namespace testsupport
