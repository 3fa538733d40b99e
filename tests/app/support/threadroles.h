// The process's threads as the kernel sees them, by the name each thread
// gave itself: whether a thread that serves others gave way.
#pragma once

#include <QByteArray>
#include <QList>

namespace apptest {

struct ThreadNice {
    QByteArray name;
    int nice = 0;
};

// Every thread of this process, read from /proc/self/task.
QList<ThreadNice> processThreads();
// Those whose name starts with prefix.
QList<ThreadNice> threadsNamed(const QByteArray& prefix);
// The nice value a thread that serves others runs at: ten steps below the
// process, as low as the system goes.
int servingNice();
// "name:nice name:nice ..." for a failure's message.
QByteArray describe(const QList<ThreadNice>& threads);

}  // namespace apptest
