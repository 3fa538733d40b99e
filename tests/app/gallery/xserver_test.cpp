// The tests' private X server lets in only the clients given its cookie:
// ImageMagick's import, a client the gallery starts, connects with it and is
// refused with an empty authority file.
#include "tests/support/xserver.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// import's exit code for one capture of the root window.
int importWith(const std::string& display, const QString& authority, QByteArray* errors) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display));
    environment.insert(QStringLiteral("XAUTHORITY"), authority);
    QProcess import;
    import.setProcessEnvironment(environment);
    import.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("png:-")});
    if (!import.waitForFinished(60000)) return -1;
    *errors = import.readAllStandardError();
    return import.exitStatus() == QProcess::NormalExit ? import.exitCode() : -1;
}

TEST(PrivateXServer, LetsInOnlyClientsWithItsCookie) {
    std::string folder;
    {
        const testsupport::PrivateXServer server("64x64x24");
        if (!server.ok()) GTEST_SKIP() << "Xvfb could not be started";
        const QFileInfo cookie(QString::fromStdString(server.authority()));
        ASSERT_TRUE(cookie.isFile());
        EXPECT_GT(cookie.size(), 0);
        folder = cookie.absolutePath().toStdString();
        struct stat info {};
        ASSERT_EQ(stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);

        QByteArray errors;
        EXPECT_EQ(importWith(server.name(), cookie.absoluteFilePath(), &errors), 0) << errors.constData();

        QTemporaryDir empty;
        ASSERT_TRUE(empty.isValid());
        const QString emptyFile = empty.filePath(QStringLiteral("Xauthority"));
        QFile file(emptyFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        EXPECT_NE(importWith(server.name(), emptyFile, &errors), 0) << "a client without the cookie got in";
    }
    // The cookie goes with the server.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folder)));
}

}  // namespace
