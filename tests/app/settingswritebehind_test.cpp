// Settings set on the GUI thread and written by the flush thread: read back
// at once on any thread, on disk after the close's wait, one rewrite for a
// burst, the text Qt itself would write, and a disk that will not take the
// file leaving the old one whole and the user told once.
#include "app/services/settingswritebehind.h"

#include "app/preferencestore.h"
#include "app/services/prompt.h"
#include "app/uistrings.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRect>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <thread>

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no file)");
}

// The value as the file on disk gives it: read from a copy, so that the
// process's cache of the settings file has no say.
QVariant onDisk(const QString& key) {
    QTemporaryDir folder;
    const QString copy = folder.filePath(QStringLiteral("copy.conf"));
    if (!QFile::copy(QMR::appSettings().fileName(), copy)) return QStringLiteral("(no file)");
    return QSettings(copy, QSettings::IniFormat).value(key);
}

// Counts the times the settings file is replaced (a rename onto its name).
class Replacements {
public:
    explicit Replacements(const QString& path) : m_name(QFileInfo(path).fileName().toUtf8()) {
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        inotify_add_watch(m_fd, QFile::encodeName(QFileInfo(path).absolutePath()).constData(), IN_MOVED_TO);
    }
    ~Replacements() { close(m_fd); }
    int count() {
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = read(m_fd, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len && m_name == event->name) ++m_count;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return m_count;
    }

private:
    QByteArray m_name;
    int m_fd = -1;
    int m_count = 0;
};

class SettingsWriteBehind : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QMR::flushSettingsNow());
        QSettings().clear();
    }
    void TearDown() override {
        QmrPrompt::setResponder(&QmrPrompt::nonDestructiveAnswer);
        QSettings().clear();
    }
};

TEST_F(SettingsWriteBehind, AValueReadsBackAtOnceEverywhereAndIsOnDiskWhenTheCloseHasWaited) {
    QmrPreferenceStore::instance()->setCapturePath(QStringLiteral("/media/captures/"));
    EXPECT_EQ(QmrPreferenceStore::capturePath(), "/media/captures/");
    QString elsewhere;
    std::thread([&] { elsewhere = QmrPreferenceStore::capturePath(); }).join();
    EXPECT_EQ(elsewhere, "/media/captures/") << "another thread reads the value before any flush";

    // What the program's close does last.
    ASSERT_TRUE(QMR::flushSettingsNow());
    EXPECT_EQ(onDisk(QMR::uiStrings["prefs_capture_path_key"]).toString(), "/media/captures/");
    EXPECT_FALSE(QFileInfo::exists(QMR::appSettings().fileName() + ".flush")) << "the copy was renamed over the file";
}

TEST_F(SettingsWriteBehind, ABurstOfWritesIsOneRewriteAndNoChangeIsNone) {
    const QString path = QMR::appSettings().fileName();
    QMR::appSettings().setValue(QStringLiteral("viewer/seed"), 1);
    QMR::flushSettingsLater();
    ASSERT_TRUE(QMR::flushSettingsNow());

    Replacements replacements(path);
    constexpr int kWrites = 40;
    for (int i = 0; i < kWrites; ++i) {
        QMR::appSettings().setValue(QStringLiteral("viewer/meter_%1").arg(i), i % 2 == 0);
        QMR::flushSettingsLater();
    }
    ASSERT_TRUE(QMR::flushSettingsNow());
    const int burst = replacements.count();
    EXPECT_GE(burst, 1);
    // A scheduler that held this thread past the quiet time in the middle of
    // the loop may split it; a rewrite per write is the fault.
    EXPECT_LE(burst, 3) << "of " << kWrites << " writes";
    EXPECT_EQ(onDisk(QStringLiteral("viewer/meter_39")).toString(), "false");

    QMR::flushSettingsLater();
    ASSERT_TRUE(QMR::flushSettingsNow());
    EXPECT_EQ(replacements.count(), burst) << "the same values again";
}

// The file the flush thread writes is the one Qt writes itself for the same
// values, byte for byte, and a file Qt wrote reads the same after a flush.
TEST_F(SettingsWriteBehind, TheFileIsTheTextQtWrites) {
    const QList<QPair<QString, QVariant>> before = {
        {QStringLiteral("prefs/capture_path"), QStringLiteral("/media/Caf\u00e9 \u00e9t\u00e9/")},
        {QStringLiteral("prefs/deck_preroll_sec"), 3},
        {QStringLiteral("viewer/meter_1"), true},
        {QStringLiteral("capture/take_name"), QStringLiteral("01")},
        {QStringLiteral("capture/a key, with = signs"), QStringLiteral("a;b \"quoted\"")},
        {QStringLiteral("bin/column_settings/1/name"), QStringLiteral("Name")},
        {QStringLiteral("recent"), QStringList{QStringLiteral("a"), QStringLiteral("b, c")}},
        {QStringLiteral("geometry"), QRect(1, 2, 300, 400)},
        {QStringLiteral("blob"), QByteArray("\x00\x01\xff", 3)},
        {QStringLiteral("General/top"), 1},
        {QStringLiteral("prefs/deck_capture_offset"), 0.1},
        {QStringLiteral("prefs/deck_output_offset"), -1.0 / 3},
        {QStringLiteral("prefs/import_path"), QString()},
        {QStringLiteral("one"), QStringList{QStringLiteral("only")}},
        {QStringLiteral("none"), QStringList()},
        {QStringLiteral("nothing"), QVariant()},
    };
    const QPair<QString, QVariant> added{QStringLiteral("viewer/loop"), false};

    QTemporaryDir folder;
    const QString qtPath = folder.filePath(QStringLiteral("qt.conf"));
    {
        QSettings qt(qtPath, QSettings::NativeFormat);
        for (const auto& [key, value] : before) qt.setValue(key, value);
    }
    {
        QSettings app;
        for (const auto& [key, value] : before) app.setValue(key, value);
    }
    ASSERT_EQ(readAll(QMR::appSettings().fileName()), readAll(qtPath)) << "the same start";
    {
        QSettings qt(qtPath, QSettings::NativeFormat);
        qt.setValue(added.first, added.second);
    }

    QMR::appSettings().setValue(added.first, added.second);
    QMR::flushSettingsLater();
    ASSERT_TRUE(QMR::flushSettingsNow());
    EXPECT_EQ(readAll(QMR::appSettings().fileName()), readAll(qtPath));
}

// Sets the largest file this process may write, with SIGXFSZ ignored so a
// write past it fails with EFBIG as a full disk fails a write; gone with
// the object.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{bytes, m_old.rlim_max};
        m_ok = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    bool ok() const { return m_ok; }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_ok = false;
};

TEST_F(SettingsWriteBehind, AFileTheDiskWillNotTakeLeavesTheOldOneWholeAndTellsOnce) {
    QStringList told;
    QmrPrompt::setResponder([&](const QmrPrompt::Question& question) {
        told << question.text;
        EXPECT_EQ(question.icon, QMessageBox::Warning);
        return QMessageBox::Ok;
    });
    const QString path = QMR::appSettings().fileName();
    QmrPreferenceStore::instance()->setCapturePath(QStringLiteral("/media/old/"));
    ASSERT_TRUE(QMR::flushSettingsNow());
    const QByteArray old = readAll(path);
    const QStringList filesBefore = QFileInfo(path).dir().entryList(QDir::Files);

    const QString longer(400, QLatin1Char('x'));
    {
        FileSizeLimit limit(rlim_t(old.size()) + 64);
        ASSERT_TRUE(limit.ok());
        QmrPreferenceStore::instance()->setCapturePath(QStringLiteral("/media/%1/").arg(longer));
        EXPECT_FALSE(QMR::flushSettingsNow());
        QmrPreferenceStore::instance()->setImportPath(QStringLiteral("/media/%1/import/").arg(longer));
        EXPECT_FALSE(QMR::flushSettingsNow());
    }
    EXPECT_EQ(readAll(path), old) << "the old file, whole";
    EXPECT_EQ(QFileInfo(path).dir().entryList(QDir::Files), filesBefore) << "no copy or temporary file left";
    EXPECT_EQ(QmrPreferenceStore::capturePath(), QStringLiteral("/media/%1/").arg(longer))
        << "the program goes on with the value it was given";

    QCoreApplication::processEvents();
    ASSERT_EQ(told.size(), 1) << told.join('\n').toStdString();
    EXPECT_TRUE(told[0].contains(QDir::toNativeSeparators(path))) << told[0].toStdString();

    // Room again: the close's wait writes both values.
    ASSERT_TRUE(QMR::flushSettingsNow());
    EXPECT_EQ(onDisk(QMR::uiStrings["prefs_capture_path_key"]).toString(), QStringLiteral("/media/%1/").arg(longer));
    EXPECT_EQ(onDisk(QMR::uiStrings["prefs_import_path_key"]).toString(),
              QStringLiteral("/media/%1/import/").arg(longer));
    QCoreApplication::processEvents();
    EXPECT_EQ(told.size(), 1);
}

}  // namespace
