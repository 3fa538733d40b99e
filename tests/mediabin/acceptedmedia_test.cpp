// The first image of a sequence folder: extensions in any case, symbolic
// links left out, folders and other files passed over; and a dropped
// folder taken as that image.
#include "mediabin/acceptedmedia.h"

#include "tests/mediabin/support/mediafixtures.h"
#include "tests/mediabin/support/qstringprint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using binfixtures::touch;

bool link(const QString& target, const QString& name) {
    return ::symlink(target.toUtf8().constData(), name.toUtf8().constData()) == 0;
}

}  // namespace

TEST(FirstSequenceImage, ExtensionsInAnyCaseAndNoLinks) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    struct Case {
        const char* folder;
        std::vector<const char*> files;
        std::vector<std::pair<const char*, const char*>> links;  // name, target
        const char* first;                                      // empty: none
    };
    const std::vector<Case> cases = {
        {"upper", {"shot_0002.DPX", "shot_0003.dpx", "notes.txt"}, {}, "shot_0002.DPX"},
        {"mixed", {"b_01.Tga", "c_01.bMp", "a.mov"}, {}, "b_01.Tga"},
        // A link sorts first but is not an image of the folder.
        {"linked", {"shot_0005.dpx"}, {{"shot_0001.dpx", "shot_0005.dpx"}}, "shot_0005.dpx"},
        {"only_links", {}, {{"shot_0001.dpx", "../upper/shot_0002.DPX"}}, ""},
        {"other_files", {"clip.mov", "sound.wav", "dpx"}, {}, ""},
        {"empty", {}, {}, ""},
    };
    for (const Case& c : cases) {
        const QString folder = root + QLatin1Char('/') + QLatin1String(c.folder);
        ASSERT_TRUE(QDir().mkpath(folder));
        for (const char* name : c.files) touch(folder + QLatin1Char('/') + QLatin1String(name));
        for (const auto& l : c.links) ASSERT_TRUE(link(QLatin1String(l.second), folder + QLatin1Char('/') + QLatin1String(l.first)));
    }
    // A folder named like an image is no image.
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/folders/a.dpx")));
    touch(root + QStringLiteral("/folders/b.dpx"));
    for (const Case& c : cases) {
        const QString folder = root + QLatin1Char('/') + QLatin1String(c.folder);
        const QString expected = *c.first ? folder + QLatin1Char('/') + QLatin1String(c.first) : QString();
        EXPECT_EQ(QMR::firstSequenceImageInFolder(folder), expected) << c.folder;
        // One separator, whether or not the folder ends in one.
        EXPECT_EQ(QMR::firstSequenceImageInFolder(folder + QLatin1Char('/')), expected) << c.folder;
    }
    EXPECT_EQ(QMR::firstSequenceImageInFolder(root + QStringLiteral("/folders")), root + QStringLiteral("/folders/b.dpx"));
    EXPECT_EQ(QMR::firstSequenceImageInFolder(root + QStringLiteral("/missing")), QString());
    EXPECT_EQ(QMR::firstSequenceImageInFolder(QString()), QString());
}

TEST(FirstSequenceImage, AFolderIsAcceptedAsItsFirstImage) {
    const QString first = binfixtures::dpxSequence();
    ASSERT_FALSE(first.isEmpty());
    QFileInfo info(QFileInfo(first).path());
    ASSERT_TRUE(QMR::isAcceptedMediaFile(info));
    EXPECT_EQ(info.filePath(), first);

    // A folder without images is no media file; neither is a folder link
    // loop or a missing path.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    touch(dir.filePath("notes/readme.txt"));
    QFileInfo notes(dir.filePath("notes"));
    EXPECT_FALSE(QMR::isAcceptedMediaFile(notes));
    EXPECT_EQ(notes.filePath(), dir.filePath("notes"));
    ASSERT_TRUE(link(QStringLiteral("loop"), dir.filePath("loop")));
    QFileInfo loop(dir.filePath("loop"));
    EXPECT_FALSE(QMR::isAcceptedMediaFile(loop));
    QFileInfo missing(dir.filePath("missing.dpx"));
    EXPECT_FALSE(QMR::isAcceptedMediaFile(missing));
}
