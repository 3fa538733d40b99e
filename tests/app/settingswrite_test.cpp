// Settings written only when they change, judged by the file system: the
// settings file is replaced (a new inode) whenever QSettings rewrites it.
#include "app/settingswrite.h"

#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Gives 0 when stat fails, so two failed lookups would compare equal and pass for an untouched
// file; the table test rules that out by asserting a non-zero inode before it compares.
ino_t inodeOf(const QString& path) {
    struct stat st {};
    return stat(path.toLocal8Bit().constData(), &st) == 0 ? st.st_ino : 0;
}

TEST(SettingsWrite, AnUnchangedValueLeavesTheFileAlone) {
    struct Case {
        const char* what;
        QVariant first;   // invalid: the key is absent
        QVariant second;
        bool rewritten;
    } cases[] = {
        {"the same flag", true, true, false},
        {"the same number", 3, 3, false},
        {"the same text", QStringLiteral("take 1"), QStringLiteral("take 1"), false},
        {"the same list", QStringList{"a", "b"}, QStringList{"a", "b"}, false},
        {"a new number", 3, 4, true},
        {"a flag turned off", true, false, true},
        {"a list whose text would read the same", QStringList{"a", "b"}, QStringList{"a", "c"}, true},
        {"an empty text for an absent key", QVariant(), QString(), true},
    };
    const QString key = QStringLiteral("viewer/meter_1");
    for (const Case& c : cases) {
        // A fresh folder for each case, so no key or cached settings from an earlier case can
        // decide whether this one rewrites.
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("Merrow.conf"));
        {
            QSettings settings(path, QSettings::IniFormat);
            // Written in every case so that the file exists even when the key under test is left
            // absent; without it there would be no inode to compare with.
            settings.setValue(QStringLiteral("other"), 1);
            if (c.first.isValid()) settings.setValue(key, c.first);
        }
        const ino_t before = inodeOf(path);
        ASSERT_NE(before, ino_t(0)) << c.what;
        {
            // The inner scope matters: the QSettings destructor writes pending changes out, so the
            // inode read after it shows the final state on disk.
            QSettings settings(path, QSettings::IniFormat);
            EXPECT_EQ(QMR::setChangedSetting(settings, key, c.second), c.rewritten) << c.what;
        }
        // The return value above is only what the function reports; this checks that the file was
        // replaced, or left alone, to match.
        EXPECT_EQ(inodeOf(path) != before, c.rewritten) << c.what;
        const QSettings reread(path, QSettings::IniFormat);
        EXPECT_EQ(reread.value(key).toString(), c.second.toString()) << c.what;
        // A list of two converts to an empty string, so {a, b} and {a, c} look equal in the string
        // check above; only the list comparison tells them apart.
        EXPECT_EQ(reread.value(key).toStringList(), c.second.toStringList()) << c.what;
    }
}

TEST(SettingsWrite, RemovingAnAbsentKeyLeavesTheFileAlone) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("Merrow.conf"));
    {
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue(QStringLiteral("bin/column_settings/1/name"), QStringLiteral("Name"));
    }
    const ino_t before = inodeOf(path);
    {
        QSettings settings(path, QSettings::IniFormat);
        // The absent key shares its group with a stored one, so having neighbours in the group
        // must not count as being present.
        EXPECT_FALSE(QMR::removeSetting(settings, QStringLiteral("bin/column_settings/size")));
    }
    EXPECT_EQ(inodeOf(path), before);
    {
        QSettings settings(path, QSettings::IniFormat);
        EXPECT_TRUE(QMR::removeSetting(settings, QStringLiteral("bin/column_settings/1/name")));
    }
    EXPECT_NE(inodeOf(path), before);
    EXPECT_FALSE(QSettings(path, QSettings::IniFormat).contains(QStringLiteral("bin/column_settings/1/name")));
}

}  // namespace
