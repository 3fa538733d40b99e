/*
 * Reads thread names and nice values from Linux's /proc and offers them filtered or as text, next
 * to the value a serving thread should have. The list is a snapshot: threads may start or end
 * while it is read.
 */
#include "tests/app/support/threadroles.h"

#include <QDir>
#include <QFile>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace apptest {

namespace {

QByteArray readTaskFile(const QString& task, const char* file) {
    QFile f(QStringLiteral("/proc/self/task/%1/%2").arg(task, QLatin1String(file)));
    // A thread that ended after the directory was listed gives an empty array, which
    // processThreads skips for want of a ')'.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

QList<ThreadNice> processThreads() {
    QList<ThreadNice> threads;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        // The name may hold spaces and parentheses: the fields start after
        // the last ')'. nice is the 19th field, the 17th after the name.
        const QByteArray stat = readTaskFile(task, "stat");
        const int close = stat.lastIndexOf(')');
        if (close < 0) continue;
        // Skipping ") " puts the state, field 3, at index 0, so field 19 is at index 16; the size
        // check keeps that index valid.
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() < 17) continue;
        threads.append({readTaskFile(task, "comm").trimmed(), fields[16].toInt()});
    }
    return threads;
}

// Linux cuts thread names to 15 characters, so a longer prefix matches nothing.
QList<ThreadNice> threadsNamed(const QByteArray& prefix) {
    QList<ThreadNice> named;
    for (const ThreadNice& thread : processThreads()) {
        if (thread.name.startsWith(prefix)) named.append(thread);
    }
    return named;
}

int servingNice() {
    // A process at nice 0 gives 10; one at 12 would give 22 and is held at 19, the weakest
    // priority Linux has.
    return std::min(getpriority(PRIO_PROCESS, id_t(getpid())) + 10, 19);
}

QByteArray describe(const QList<ThreadNice>& threads) {
    QByteArray text;
    for (const ThreadNice& thread : threads) text += thread.name + ':' + QByteArray::number(thread.nice) + ' ';
    return text.trimmed();
}

}  // namespace apptest
