// Clip names, the plus buttons' counting, unique names in a real folder and
// the free-space check on a tmpfs the test mounts, judged by df.
#include "app/capture/clipnaming.h"

#include "tests/app/support/qstringprinter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

namespace {

using QMR::ClipNameFields;
using QMR::ClipNamePart;

// Of the three use values in these tables, only 2 puts a part into the name. The row with 1 for
// reel, scene and take expects plain "shot.mov".
constexpr int kOn = 2;
constexpr int kPartly = 1;
constexpr int kOff = 0;

// Text and use value come in pairs, in the order the parts are joined. The texts share one type,
// so two swapped arguments would still compile and merely test another name.
ClipNameFields fields(const QString& file, int useFile, const QString& reel, int useReel, const QString& scene,
                      int useScene, const QString& take, int useTake) {
    ClipNameFields f;
    f.fileName = file;
    f.useFileName = useFile;
    f.reel = reel;
    f.useReel = useReel;
    f.scene = scene;
    f.useScene = useScene;
    f.take = take;
    f.useTake = useTake;
    return f;
}

// Parts in use are joined by "_", and a blank one drops out along with its separator: "shot", "
// ", "" and "02" give "shot_02". A blank file name gets "untitled" put in front of its blanks, but
// an empty one simply drops out when other parts are in use.
TEST(ClipNaming, NamesFromTheFourParts) {
    const struct {
        ClipNameFields fields;
        // A sequence whose base ends in a digit gets a trailing "_", so "shot_1" becomes "shot_1_"
        // while "shot_a" stays. The movie row "shot1" stays as well.
        bool sequence;
        const char* extension;
        const char* name;
    } rows[] = {
        {fields("untitled", kOn, "001", kOn, "A", kOff, "01", kOn), false, "mov", "untitled_001_01.mov"},
        {fields("untitled", kOff, "001", kOff, "A", kOff, "01", kOn), false, "mov", "01.mov"},
        {fields("untitled", kOff, "001", kOff, "A", kOff, "01", kOff), false, "mov", "untitled.mov"},
        {fields("   ", kOn, "001", kOff, "A", kOff, "01", kOff), false, "mov", "untitled   .mov"},
        {fields("shot", kOn, "   ", kOn, "", kOn, "02", kOn), false, "mov", "shot_02.mov"},
        {fields("", kOn, "R 1", kOn, "A", kOn, "3", kOn), false, "mov", "R 1_A_3.mov"},
        {fields("shot", kOn, "001", kPartly, "A", kPartly, "01", kPartly), false, "mov", "shot.mov"},
        {fields("shot_1", kOn, "001", kOff, "A", kOff, "01", kOff), true, "dpx", "shot_1_.dpx"},
        {fields("shot", kOn, "001", kOn, "", kOff, "01", kOff), true, "dpx", "shot_001_.dpx"},
        {fields("shot", kOn, "001", kOff, "", kOff, "a", kOn), true, "tga", "shot_a.tga"},
        {fields("shot1", kOn, "", kOff, "", kOff, "", kOff), false, "mov", "shot1.mov"},
    };
    for (const auto& row : rows) {
        const QString base = QMR::clipBaseName(row.fields, row.sequence);
        EXPECT_EQ(QMR::clipFileName(base, row.extension), row.name);
    }
    // The checks below pick rows by index: 7 is the "shot_1" sequence, 0 has file, reel and take
    // in use, and 1 has the take alone. A row inserted above them shifts these picks.
    const QString base = QMR::clipBaseName(rows[7].fields, true);
    // The capture path may come with or without its final slash and gives the same folder. A movie
    // has no folder of its own and gets an empty string.
    EXPECT_EQ(QMR::sequenceFolder("/media/clips/", base, true), "/media/clips/shot_1_");
    EXPECT_EQ(QMR::sequenceFolder("/media/clips", base, true), "/media/clips/shot_1_");
    EXPECT_EQ(QMR::sequenceFolder("/media/clips/", base, false), "");
    const QString other = "other";
    // The third argument replaces the file name and nothing else, so reel and take still follow
    // it. This lets other file names be tried without changing the fields.
    EXPECT_EQ(QMR::clipBaseName(rows[0].fields, false, &other), "other_001_01");
    EXPECT_EQ(QMR::clipBaseName(rows[1].fields, false, &other), "01") << "the file name is not in use";
}

// A run of digits at the end counts on and keeps its leading zeros, so "001" gives "002". Digits
// followed by one letter step the letter and carry into the number, so "12z" gives "13a". A lone
// letter wraps from "z" to "a" with nothing to carry into. Other texts get a "1" appended, such as
// "abc" or "A12a".
TEST(ClipNaming, PlusButtonCountsOn) {
    const struct {
        const char* before;
        // A number that can't grow within an int leaves the text as it was: 2147483646 still steps
        // to 2147483647, which then stays. "2147483647z" stays too, since its carry would
        // overflow.
        const char* after;
    } rows[] = {
        {"", "1"},
        {"   ", "1"},
        {"12", "13"},
        {"09", "10"},
        {"001", "002"},
        {"99", "100"},
        {"take9", "take10"},
        {"12 ", "12 1"},
        {"A12a", "A12a1"},
        {"12a", "12b"},
        {"12z", "13a"},
        {"9Z", "10A"},
        {" 12z ", "13a"},
        {"z", "a"},
        {"Z", "A"},
        {"b", "c"},
        {"abc", "abc1"},
        {"\xc3\xa9", "\xc3\xa9" "1"},
        {"99999999999", "99999999999"},
        {"2147483647", "2147483647"},
        {"2147483646", "2147483647"},
        {"2147483647z", "2147483647z"},
        {"x-0", "x-1"},
    };
    for (const auto& row : rows) {
        // Both sides are read as UTF-8 because one row holds a two-byte letter, which gets a "1"
        // appended instead of being stepped. Its expected text is split into two literals because
        // the "1" would otherwise be read as part of the hex escape.
        EXPECT_EQ(QMR::advanceField(QString::fromUtf8(row.before)), QString::fromUtf8(row.after)) << row.before;
    }
    // The marker text shows that a refused increment leaves the output alone, both on overflow and
    // on empty input.
    QString out = "untouched";
    EXPECT_FALSE(QMR::incrementDigits("2147483647", out));
    EXPECT_FALSE(QMR::incrementDigits("", out));
    EXPECT_EQ(out, "untouched");
    EXPECT_TRUE(QMR::incrementDigits("0099", out));
    EXPECT_EQ(out, "0100");
}

// Joins the changes in the order they were returned, so comparing the text also checks that order.
QString describe(const QList<QMR::FieldChange>& changes) {
    // Indexed by the numeric value of ClipNamePart, so the order here must match the enum. A
    // further part would need a name here, or the lookup would read past the array.
    static const char* const names[] = {"file", "reel", "scene", "take"};
    QStringList parts;
    for (const QMR::FieldChange& c : changes) parts << QStringLiteral("%1=%2").arg(names[int(c.part)], c.text);
    return parts.join(' ');
}

TEST(ClipNaming, PlusButtonsWithAndWithoutCtrl) {
    // No start value equals its ctrl reset, and the take differs from "01", so each expected reset
    // is a visible change. "shot9" also has to grow a digit to become "shot10".
    const ClipNameFields now = fields("shot9", kOn, "007", kOn, "B", kOn, "04", kOn);
    const struct {
        ClipNamePart button;
        bool ctrl;
        // Without ctrl, the reel and scene buttons give the take's reset before their own change;
        // with ctrl it comes after. The file name button puts its own change first either way.
        const char* changes;
    } rows[] = {
        {ClipNamePart::FileName, false, "file=shot10 take=01"},
        {ClipNamePart::FileName, true, "file=untitled take=01"},
        {ClipNamePart::Reel, false, "take=01 reel=008"},
        {ClipNamePart::Reel, true, "reel=001 take=01"},
        {ClipNamePart::Scene, false, "take=01 scene=C"},
        {ClipNamePart::Scene, true, "scene= take=01"},
        {ClipNamePart::Take, false, "take=05"},
        {ClipNamePart::Take, true, "take="},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(describe(QMR::plusButtonChanges(row.button, row.ctrl, now)), row.changes)
            << int(row.button) << " ctrl " << row.ctrl;
    }
}

// Candidates against files and sequence folders that exist, in a real
// folder; refusals come back with their reason and choose nothing.
TEST(ClipNaming, UniqueNamesForMovAndDpx) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // File names are appended straight to this path, so it needs its final slash.
    const QString capture = root.path() + "/";
    // The scene is not in use, so each candidate below is followed by "_001_01" in the full name.
    const ClipNameFields f = fields("untitled", kOn, "001", kOn, "", kOff, "01", kOn);
    // A failed ASSERT in here leaves the lambda and not the test, which would go on without the
    // file. The file is closed when the lambda returns.
    auto touch = [&](const QString& name) {
        QFile file(capture + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };

    // The result holds the file name part alone, without reel, take or extension, ready to go back
    // into that field.
    QMR::UniqueFileName found = QMR::findUniqueFileName(f, "shot", false, "mov", capture);
    EXPECT_EQ(found.fileName, "shot");
    EXPECT_EQ(found.problem, "");
    touch("shot_001_01.mov");
    // This is the full name of the candidate "shot_". With "shot" and "shot_" both taken, the
    // search goes on to "shot__".
    touch("shot__001_01.mov");
    found = QMR::findUniqueFileName(f, "shot", false, "mov", capture);
    EXPECT_EQ(found.fileName, "shot__");
    touch("shot___001_01.mov");
    touch("shot____001_01.mov");
    // Now "shot" is taken with zero to four underscores added, and there the search gives up.
    touch("shot_____001_01.mov");
    found = QMR::findUniqueFileName(f, "shot", false, "mov", capture);
    EXPECT_EQ(found.fileName, "");
    EXPECT_EQ(found.problem, "no unique file name");

    // A sequence is taken once its folder holds a file; an empty folder is
    // free, as the capture would fill it.
    // A sequence name ending in a digit gets a "_" before the frame numbers.
    ASSERT_TRUE(QDir(capture).mkdir("seq_001_01_"));
    found = QMR::findUniqueFileName(f, "seq", true, "dpx", capture);
    EXPECT_EQ(found.fileName, "seq");
    touch("seq_001_01_/seq_001_01_00000000.dpx");
    found = QMR::findUniqueFileName(f, "seq", true, "dpx", capture);
    EXPECT_EQ(found.fileName, "seq_");
    // The plain file of the same name does not take a sequence's name.
    touch("seq_001_01_.dpx");
    EXPECT_EQ(QMR::findUniqueFileName(f, "seq", true, "dpx", capture).fileName, "seq_");

    const struct {
        QString candidate;
        bool sequence;
        const char* problem;
    } refusals[] = {
        {"a/b", false, "a name may not hold \"/\""},
        {"a\\b", false, "a name may not hold \"\\\""},
        {"..", false, "a name may not hold \"..\""},
        {"x\ty", false, "a name may not hold control characters"},
        // With "_001_01" and ".mov" (and for a sequence "_" and the frame
        // number) 256 bytes.
        {QString(245, 'n'), false, "the name is 256 bytes long, more than 255"},
        {QString(236, 'n'), true, "the name is 256 bytes long, more than 255"},
    };
    for (const auto& row : refusals) {
        found = QMR::findUniqueFileName(f, row.candidate, row.sequence, row.sequence ? "dpx" : "mov", capture);
        EXPECT_EQ(found.problem, row.problem) << row.candidate.left(20).toStdString();
        EXPECT_EQ(found.fileName, "");
    }
    // The longest sequence name that passes: 235 + 7 for "_001_01" + 1 for "_" + 8 digits + 4 for
    // ".dpx" is 255 bytes.
    EXPECT_EQ(QMR::findUniqueFileName(f, QString(235, 'n'), true, "dpx", capture).problem, "");
}

// A tmpfs of a known size: the label agrees with df to one decimal, and
// only below 1 GB is a stop asked for.
TEST(ClipNaming, FreeSpaceAgreesWithDf) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    const struct {
        const char* size;
        bool stop;
    } rows[] = {{"900m", true}, {"1200m", false}};
    for (const auto& row : rows) {
        QTemporaryDir mountPoint;
        ASSERT_TRUE(mountPoint.isValid());
        // Kept in a named variable because mount and umount both use its character pointer.
        const QByteArray where = QFile::encodeName(mountPoint.path());
        const QByteArray options = QByteArray("size=") + row.size;
        if (mount("tmpfs", where.constData(), "tmpfs", 0, options.constData()) != 0) {
            GTEST_SKIP() << "no tmpfs could be mounted here";
        }
        {
            // Some of it used, so that the figure is not a round one.
            QFile filler(mountPoint.path() + "/filler");
            // The block around the file closes it before df runs, so the data is written out, and
            // before umount, which fails while a file on the mount is open.
            ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
            const QByteArray block(1 << 20, 'x');
            for (int i = 0; i < 37; ++i) ASSERT_EQ(filler.write(block), block.size());
        }
        QProcess df;
        // Asks for plain bytes and a single column, so the output is a header line and one number.
        df.start("df", {"-B1", "--output=avail", mountPoint.path()});
        ASSERT_TRUE(df.waitForFinished(10000));
        const QStringList lines = QString::fromUtf8(df.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2);
        // A GB is 2^30 bytes here. The 900m mount less the 37 MB filler leaves 863 / 1024, shown
        // as 0.8, and the 1200m one leaves about 1.1, on the other side of the limit.
        const double available = lines[1].trimmed().toDouble() / double(1 << 30);

        const QMR::FreeSpaceCheck check = QMR::checkFreeSpace(mountPoint.path() + "/");
        EXPECT_EQ(check.label, QStringLiteral("%1 GB free at capture path").arg(available, 0, 'f', 1)) << row.size;
        EXPECT_EQ(check.stop, row.stop) << row.size;
        // Unmounted before the temporary folder goes out of scope, since a folder can't be removed
        // while something is mounted on it.
        EXPECT_EQ(umount(where.constData()), 0);
    }
}

// An unknown amount of free space does not count as too little: the label stays empty and no stop
// is asked for.
TEST(ClipNaming, NoCapturePathOrAFailedQueryShowsAndStopsNothing) {
    for (const char* path : {"", "/no/such/capture/folder/"}) {
        const QMR::FreeSpaceCheck check = QMR::checkFreeSpace(path);
        EXPECT_EQ(check.label, "") << path;
        EXPECT_FALSE(check.stop) << path;
    }
}

}  // namespace
