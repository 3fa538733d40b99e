/*
 * Runs a nested event loop while a 10 ms timer tests the condition, then asks once more so the
 * answer is current.
 */
#include "bench/app/support/eventloopwait.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

bool waitInEventLoop(const std::function<bool()>& done, int ms) {
    if (done()) return true;
    QElapsedTimer waited;
    waited.start();
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done() || waited.elapsed() > ms) loop.quit();
    });
    look.start(10);
    loop.exec();
    return done();
}
