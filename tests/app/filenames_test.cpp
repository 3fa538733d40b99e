// Which names may become capture file and folder names, the one beep every
// window sounds, and the only sequence folder a capture may create.
#include "app/capturesettings.h"
#include "app/guipaths.h"
#include "app/guiwindows.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(FileNames, ProblemsAndTheirReasons) {
    const QString name255 = QString(251, QLatin1Char('a'));  // + ".mov" = 255 bytes
    const QString name256 = QString(252, QLatin1Char('a'));
    // "é" is two bytes of UTF-8: 126 of them and ".mov" make 256.
    const QString accented = QString(126, QChar(0xe9));
    const struct {
        QString name;
        QString extension;
        bool sequence;
        const char* reason;  // null: usable
    } rows[] = {
        {"untitled_001_01", "mov", false, nullptr},
        {"shot 1 (final) #2 é", "mov", false, nullptr},
        {"a.b", "dpx", true, nullptr},
        {"...", "", false, "a name may not hold \"..\""},
        {"a..b", "mov", false, "a name may not hold \"..\""},
        {"..", "", false, "a name may not hold \"..\""},
        {".", "", false, "\".\" is not a name"},
        {"a/b", "mov", false, "a name may not hold \"/\""},
        {"/", "", false, "a name may not hold \"/\""},
        {"a\\b", "mov", false, "a name may not hold \"\\\""},
        {QStringLiteral("a") + QChar(0) + "b", "mov", false, "a name may not hold control characters"},
        {"tab\there", "mov", false, "a name may not hold control characters"},
        {"line\n", "mov", false, "a name may not hold control characters"},
        {QStringLiteral("x") + QChar(0x1f), "mov", false, "a name may not hold control characters"},
        {QStringLiteral("x") + QChar(0x7f), "mov", false, "a name may not hold control characters"},
        {name255, "mov", false, nullptr},
        {name256, "mov", false, "the name is 256 bytes long, more than 255"},
        {accented, "mov", false, "the name is 256 bytes long, more than 255"},
        // A sequence file carries the eight-digit frame number as well.
        {QString(243, QLatin1Char('s')), "dpx", true, nullptr},
        {QString(244, QLatin1Char('s')), "dpx", true, "the name is 256 bytes long, more than 255"},
        {QString(244, QLatin1Char('s')), "dpx", false, nullptr},
        {QString(255, QLatin1Char('f')), "", false, nullptr},
        {QString(256, QLatin1Char('f')), "", false, "the name is 256 bytes long, more than 255"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(QMR::fileNameProblem(row.name, row.extension, row.sequence),
                  row.reason ? QString::fromUtf8(row.reason) : QString())
            << row.name.left(40).toStdString() << " ." << row.extension.toStdString();
    }
}

TEST(FileNames, BeepsAreCounted) {
    const int before = QMR::beepCount();
    QMR::beep();
    QMR::beep();
    EXPECT_EQ(QMR::beepCount(), before + 2);
}

// Only a folder of a usable name right inside the capture folder is made,
// and only with mkdir: a sequence path edited by hand creates nothing.
TEST(FileNames, SequenceFolderIsADirectChildOrNothing) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString capture = root.path() + "/capture/";
    ASSERT_TRUE(QDir().mkpath(capture));
    const struct {
        QString sequencePath;
        QString madeFolder;  // empty: nothing may appear
    } rows[] = {
        {capture + "shot_1_/", capture + "shot_1_"},
        {capture + "shot_2_", capture + "shot_2_"},
        {capture + "deep/er/", ""},
        {capture + "../escaped/", ""},
        {capture + "./", ""},
        {root.path() + "/elsewhere/", ""},
        {"/tmp/merrow-sequence-elsewhere/", ""},
    };
    for (const auto& row : rows) {
        QMR::CaptureSettings settings;
        settings.capturePath = capture;
        settings.sequencePath = row.sequencePath;
        settings.fullClipName = "x.dpx";
        EXPECT_EQ(settings.prepareTargetFolder(), row.sequencePath);
        if (!row.madeFolder.isEmpty()) {
            EXPECT_TRUE(QDir(row.madeFolder).exists()) << row.sequencePath.toStdString();
        }
    }
    EXPECT_FALSE(QDir(capture + "deep").exists());
    EXPECT_FALSE(QDir(root.path() + "/escaped").exists());
    EXPECT_FALSE(QDir(root.path() + "/elsewhere").exists());
    EXPECT_FALSE(QDir("/tmp/merrow-sequence-elsewhere").exists());
    const QStringList made = QDir(capture).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    EXPECT_EQ(made, QStringList({"shot_1_", "shot_2_"}));
}

}  // namespace
