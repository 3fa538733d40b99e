// The bin's probes on their own pool: threads that give way to the
// capture's, and a probe that never ends (a FIFO no one writes, standing
// for a file on a mount that no longer answers) given up, its item marked
// offline, without holding the other files, the GUI thread or the close.
#include "mediabin/binprobepool.h"

#include "app/guitables.h"
#include "app/services/datasingleton.h"
#include "mediabin/binmodel.h"
#include "mediabin/binprobe.h"
#include "tests/mediabin/support/mediafixtures.h"
#include "tests/mediabin/support/qstringprint.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <memory>

namespace {

struct Priority {
    int policy = -1;
    int nice = 0;
};

Priority currentPriority() {
    Priority p;
    p.policy = sched_getscheduler(0);
    p.nice = getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
    return p;
}

std::atomic<int> s_probePolicy{-1};
std::atomic<int> s_probeNice{0};

QVariantMap recordingProbe(const QString& path, bool cacheThumbnail) {
    const Priority p = currentPriority();
    s_probePolicy = p.policy;
    s_probeNice = p.nice;
    return QmrBrowserInfoRunnable::probe(path, cacheThumbnail);
}

// Files named "stuck*" are opened for reading as a probe opens a file:
// on a FIFO without a writer the open waits in the kernel, where nothing
// can interrupt it. Every other file gets the real probe.
std::atomic<int> s_stuckEntered{0};
std::atomic<int> s_stuckReturned{0};

QVariantMap hangingProbe(const QString& path, bool cacheThumbnail) {
    if (!QFileInfo(path).fileName().startsWith(QLatin1String("stuck")))
        return QmrBrowserInfoRunnable::probe(path, cacheThumbnail);
    ++s_stuckEntered;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd >= 0) ::close(fd);
    ++s_stuckReturned;
    // What a probe that came back after all would say: never applied.
    return {{QStringLiteral("online"), QStringLiteral("Yes")}, {QStringLiteral("status"), QStringLiteral("Ok")}};
}

class ProbeReplaced {
public:
    explicit ProbeReplaced(QmrBrowserInfoRunnable::ProbeFunction probe) {
        QmrBrowserInfoRunnable::setProbeForTesting(probe);
    }
    ~ProbeReplaced() { QmrBrowserInfoRunnable::setProbeForTesting(nullptr); }
};

// The readers of the FIFOs let go: a writer opens each and leaves. Waits
// until every stuck probe has come back, so none outlives its test.
bool releaseStuckProbes(const QStringList& fifos, int expected) {
    return QTest::qWaitFor(
        [&] {
            for (const QString& fifo : fifos) {
                const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) ::close(fd);
            }
            return s_stuckReturned >= expected;
        },
        20000);
}

// The longest the GUI thread went without a turn of its event loop while
// it waited for done, in ms; -1 when done did not come within ms.
qint64 longestStall(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    tick.start();
    const bool reached = QTest::qWaitFor(done, ms);
    return reached ? std::max(longest, clock.elapsed() - last) : -1;
}

QString textOf(QmrBrowserModel& model, const QString& path, int position) {
    const QmrBrowserItem* item = model.findItem(model.root(), QmrBrowserItem::Path, path);
    return item ? item->text(position) : QStringLiteral("(no item)");
}

class BrowserProbePool : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The codec pack opens with the first probe of the process: a
        // minute and more under ThreadSanitizer. Opened here, the waits
        // below time the probes alone.
        QmrDataSingleton::instance();
        s_stuckEntered = 0;
        s_stuckReturned = 0;
    }
    QString fifo(const QString& name) {
        const QString path = dir.filePath(name);
        EXPECT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0) << path.toStdString();
        return path;
    }

    QTemporaryDir dir;
};

}  // namespace

TEST_F(BrowserProbePool, ProbesRunOnBackgroundThreadsAndQtsPoolKeepsItsPriority) {
    const ProbeReplaced replaced(&recordingProbe);
    const QString file = binfixtures::wav(48000);
    ASSERT_FALSE(file.isEmpty());
    const Priority gui = currentPriority();
    s_probePolicy = -1;
    {
        QmrBrowserModel model(nullptr, true);
        const QStringList paths{file};
        model.addPaths(QModelIndex(), &paths, 0, false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return textOf(model, file, QmrBrowserItem::Status) == "Ok"; }, 60000));
    }
    EXPECT_EQ(s_probePolicy, SCHED_BATCH);
    EXPECT_GT(s_probeNice, gui.nice);
    // The caller's thread, and the threads other code shares, are as they were.
    EXPECT_EQ(currentPriority().policy, gui.policy);
    EXPECT_EQ(currentPriority().nice, gui.nice);
    std::atomic<int> globalPolicy{-1};
    QThreadPool::globalInstance()->start([&] { globalPolicy = currentPriority().policy; });
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(globalPolicy, gui.policy);
}

// More hanging files than the pool has threads and permits: each is given
// up at its deadline, its thread and permit replaced, so the files added
// with them are still probed; the GUI thread never stops; a report that
// comes after all does not land.
TEST_F(BrowserProbePool, FilesThatHangAreGivenUpAndMarkedOfflineWhileTheOthersAreProbed) {
    const ProbeReplaced replaced(&hangingProbe);
    constexpr int kStuck = 5;
    QStringList fifos;
    for (int i = 0; i < kStuck; ++i) fifos << fifo(QStringLiteral("stuck%1.mov").arg(i));
    const QString wav = binfixtures::wav(48000);
    ASSERT_FALSE(wav.isEmpty());
    // A FIFO the real probe meets: told by its type, never opened.
    const QString pipe = fifo(QStringLiteral("pipe.mov"));
    ASSERT_EQ(QMR::probeSemaphore.available(), 4);

    auto model = std::make_unique<QmrBrowserModel>(nullptr, true);
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    model->probePool()->setDeadline(300);
    const QStringList paths = fifos + QStringList{wav, pipe};
    model->addPaths(QModelIndex(), &paths, 0, false);
    const auto settled = [&] {
        for (const QString& path : fifos + QStringList{pipe})
            if (textOf(*model, path, QmrBrowserItem::Online) != QLatin1String("No")) return false;
        return textOf(*model, wav, QmrBrowserItem::Status) == QLatin1String("Ok");
    };
    const qint64 stall = longestStall(settled, 30000);
    for (const QString& path : paths)
        EXPECT_EQ(textOf(*model, path, QmrBrowserItem::Online), path == wav ? "Yes" : "No") << path.toStdString();
    EXPECT_EQ(textOf(*model, wav, QmrBrowserItem::Status), QStringLiteral("Ok"));
    ASSERT_GE(stall, 0) << "the files were not all settled";
    EXPECT_LT(stall, 2000);
    EXPECT_EQ(s_stuckReturned, 0);
    // The stuck threads gave their permits back when they were given up.
    EXPECT_EQ(QMR::probeSemaphore.available(), 4);

    ASSERT_TRUE(releaseStuckProbes(fifos, kStuck));
    QTest::qWait(3 * QmrBrowserModel::kReportPassMs);
    for (const QString& path : fifos) EXPECT_EQ(textOf(*model, path, QmrBrowserItem::Online), "No") << path.toStdString();
    EXPECT_EQ(QMR::probeSemaphore.available(), 4);
}

TEST_F(BrowserProbePool, TheBinClosesWithoutWaitingForAStuckProbe) {
    const ProbeReplaced replaced(&hangingProbe);
    const QString stuck = fifo(QStringLiteral("stuck.mov"));
    auto model = std::make_unique<QmrBrowserModel>(nullptr, true);
    ASSERT_EQ(model->probePool()->deadline(), QmrBrowserProbePool::kDefaultDeadlineMs);
    const QStringList paths{stuck};
    model->addPaths(QModelIndex(), &paths, 0, false);
    ASSERT_TRUE(QTest::qWaitFor([] { return s_stuckEntered == 1; }, 60000));
    QElapsedTimer closing;
    closing.start();
    model.reset();
    EXPECT_LT(closing.elapsed(), QmrBrowserProbePool::kCloseWaitMs + 2000);
    EXPECT_EQ(s_stuckReturned, 0);
    // The stuck probe's permit went back with the bin.
    EXPECT_EQ(QMR::probeSemaphore.available(), 4);
    ASSERT_TRUE(releaseStuckProbes({stuck}, 1));
}
