// Files and folders the user may not read. Root reads everything, so as
// root the case re-runs this test binary as user nobody (setpriv) on a
// tree made here, and passes when that run passes.
#include "mediabin/binmodel.h"
#include "mediabin/binprobe.h"

#include "tests/mediabin/support/mediafixtures.h"
#include "tests/mediabin/support/qstringprint.h"
#include "tests/support/mediaprobe.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kTreeVariable = "MERROW_BIN_UNREADABLE_TREE";

}  // namespace

TEST(BrowserUnreadable, FilesStayAsReadErrorsAndFoldersEmpty) {
    if (geteuid() == 0) {
        QTemporaryDir dir(QStringLiteral("/tmp/merrow-unreadable-XXXXXX"));
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(chmod(dir.path().toUtf8().constData(), 0755), 0);
        QFile::copy(binfixtures::wav(48000), dir.filePath("locked.wav"));
        binfixtures::touch(dir.filePath("closed/inside.wav"));
        ASSERT_EQ(chmod(dir.filePath("locked.wav").toUtf8().constData(), 0), 0);
        ASSERT_EQ(chmod(dir.filePath("closed").toUtf8().constData(), 0), 0);
        qputenv(kTreeVariable, dir.path().toUtf8());
        const CommandResult run = RunCommand({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                              QCoreApplication::applicationFilePath().toStdString(),
                                              "--gtest_filter=BrowserUnreadable.*"});
        qunsetenv(kTreeVariable);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
        return;
    }
    const QString tree = QString::fromUtf8(qgetenv(kTreeVariable));
    if (tree.isEmpty()) GTEST_SKIP() << "runs as root, or under the root run";
    const QVariantMap info = QmrBrowserInfoRunnable::probe(tree + QStringLiteral("/locked.wav"), false);
    EXPECT_EQ(info.value("status").toString(), QStringLiteral("Read error"));
    EXPECT_EQ(info.value("online").toString(), QStringLiteral("Yes"));
    EXPECT_EQ(info.value("genre").toString(), QString());

    QmrBrowserModel model(nullptr, false);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QStringList paths{tree + QStringLiteral("/closed"), tree + QStringLiteral("/locked.wav")};
    model.addPaths(QModelIndex(), &paths, 0, false);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("folder"));
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
}
