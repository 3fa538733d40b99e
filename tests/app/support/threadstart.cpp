#include "tests/app/support/threadstart.h"

#include <QThread>

#include <atomic>
#include <memory>

namespace apptest {

void StartThreadAndWait(QThread& thread) {
    auto running = std::make_shared<std::atomic<bool>>(false);
    // started() is emitted on the new thread once its dispatcher exists.
    const QMetaObject::Connection connection = QObject::connect(
        &thread, &QThread::started, &thread, [running] { running->store(true, std::memory_order_release); },
        Qt::DirectConnection);
    thread.start();
    while (!running->load(std::memory_order_acquire)) QThread::yieldCurrentThread();
    QObject::disconnect(connection);
}

}  // namespace apptest
