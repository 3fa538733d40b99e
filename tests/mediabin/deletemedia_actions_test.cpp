// Delete Media on real file trees made by FFmpeg in a temporary folder of
// the test: each case compares the sorted listing of every path with its
// size and modification time before and after, and the question's list of
// what goes with what went.
#include "mediabin/binitem.h"
#include "mediabin/binmodel.h"
#include "mediabin/binpanel.h"
#include "mediabin/binview.h"
#include "mediabin/mediadeletion.h"
#include "tests/mediabin/support/binactionfixtures.h"
#include "tests/mediabin/support/mediafixtures.h"
#include "tests/mediabin/support/qstringprint.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include <unistd.h>

using namespace binactions;

namespace {

// Titles of the two questions. The scripted answers are looked up by them, and the order in which
// they were asked is checked through them.
const QString kVerify = QStringLiteral("Verify Selection");
const QString kConfirm = QStringLiteral("Delete Selected");
// The second question's buttons.
constexpr QMessageBox::StandardButton kFilesOnly = QMessageBox::Yes;           // "Delete Files"
constexpr QMessageBox::StandardButton kFilesAndItems = QMessageBox::Discard;  // "Delete Files and Items"

// Ten 320x240 DPX frames shot_00000000.dpx ... shot_00000009.dpx and a
// MOV with drop-frame timecode, made once per test process.
struct Templates {
    // The folder lives as long as the Templates object, so the frames can be copied by each test
    // in the process.
    QTemporaryDir dir;
    QString frames;
    QString mov;
    Templates() {
        frames = dir.filePath("frames");
        QDir().mkpath(frames);
        // A failed FFmpeg run leaves the path empty, which the table fixture's SetUp turns into a
        // clear failure instead of many failed copies.
        if (!binfixtures::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-frames:v", "10",
                                  "-start_number", "0", frames + "/shot_%08d.dpx"}))
            frames.clear();
        mov = binfixtures::made("actions_df.mov", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30000/1001",
                                                   "-frames:v", "10", "-c:v", "prores", "-timecode", "01:00:00;00"});
    }
};

// Built on first use and then shared, so FFmpeg runs once however many cases there are, and not
// before a test asks for it.
const Templates& templates() {
    static const Templates made;
    return made;
}

// Copies the template frames into folder as prefix + 8 digits + ".dpx".
QStringList placeSequence(const QString& folder, const QString& prefix) {
    QDir().mkpath(folder);
    QStringList placed;
    for (int i = 0; i < 10; ++i) {
        // The frame number is padded to eight digits: prefix shot_1_ and frame 3 give
        // shot_1_00000003.dpx.
        const QString name = QStringLiteral("%1%2.dpx").arg(prefix).arg(i, 8, 10, QLatin1Char('0'));
        const QString target = folder + "/" + name;
        // EXPECT and not ASSERT, since ASSERT needs a function that returns void.
        EXPECT_TRUE(QFile::copy(QStringLiteral("%1/shot_%2.dpx").arg(templates().frames).arg(i, 8, 10, QLatin1Char('0')),
                                target));
        placed << target;
    }
    return placed;
}

void placeMov(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    EXPECT_TRUE(QFile::copy(templates().mov, path)) << path.toStdString();
}

// Writes a small file, making its parent folders first, so a case can name a nested path directly.
// On failure the ASSERT leaves only this helper; the test itself goes on with the failure
// recorded.
void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Makes a symbolic link at the second path that points to the first.
void link(const QString& target, const QString& at) { ASSERT_TRUE(QFile::link(target, at)); }

// One bin item as a case wants it, with the genre and sequence flag that are later forced onto it
// even where they contradict the file.
struct Item {
    QString path;  // relative to the tree, unless absolute is false
    QString genre;
    QString sequence;
    // When false, the path goes to the bin as written, which is how a relative path gets there.
    bool absolute = true;
};

// A read-only bind mount of a folder the test made, removed when it goes.
class ReadOnlyMount {
public:
    // Takes two steps: the bind mount first, then a remount that makes it read-only. The source
    // folder itself stays writable, so the temporary tree can still be removed through it.
    ReadOnlyMount(const QString& source, const QString& at) : m_at(at) {
        QDir().mkpath(at);
        if (QProcess::execute("mount", {"--bind", source, at}) != 0) return;
        m_mounted = true;
        m_readOnly = QProcess::execute("mount", {"-o", "remount,ro,bind", at}) == 0;
    }
    // Also unmounts when only the remount failed. A mount left behind would keep the temporary
    // folder from being removed.
    ~ReadOnlyMount() {
        if (m_mounted) QProcess::execute("umount", {m_at});
    }
    // True only if both steps worked; a bind mount that is still writable would let the deletion
    // succeed and make the test pointless.
    bool ok() const { return m_mounted && m_readOnly; }

private:
    QString m_at;
    bool m_mounted = false;
    bool m_readOnly = false;
};

// A row of the table: how to build the tree, the answer to the second question, and what must be
// true afterwards. Paths are relative to the tree's root, which differs from run to run.
struct DeleteCase {
    const char* name;
    // Makes the tree under root and answers the bin's items.
    std::function<QList<Item>(const QString& root)> make;
    QMessageBox::StandardButton answer;
    QStringList gone;                    // relative paths that go
    // With "Delete Files" the items stay although their files are gone, so this can be 1 while
    // gone is not empty.
    int itemsLeft;
    QStringList failed;  // relative paths the warning names
    QStringList watched;  // relative folders watched afterwards
    QStringList unwatched;
};

// GoogleTest finds this by its name and argument and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const DeleteCase& c, std::ostream* os) { *os << c.name; }

// The relative paths of the first count frames, for the expected lists. The folder and prefix go
// in together and the padded number after them.
QStringList frameNames(const QString& folder, const QString& prefix, int count = 10) {
    QStringList names;
    for (int i = 0; i < count; ++i) names << QStringLiteral("%1/%2%3.dpx").arg(folder, prefix).arg(i, 8, 10, QLatin1Char('0'));
    return names;
}

// The trees are made by functions that run inside the test body, so setting up this table needs
// neither FFmpeg nor a temporary folder.
const DeleteCase kDeleteCases[] = {
    {"Mov", [](const QString& root) {
         placeMov(root + "/clip.mov");
         return QList<Item>{{"clip.mov", "Audio-Video", "No"}};
     },
     kFilesAndItems, {"clip.mov"}, 0, {}, {"."}, {}},
    {"SequenceInItsOwnFolder", [](const QString& root) {
         // The folder bears the sequence's prefix and holds nothing but its frames and companion
         // sound, so the folder goes too: eleven files and one folder.
         placeSequence(root + "/capture/shot_1_", "shot_1_");
         write(root + "/capture/shot_1_/shot_1_.wav", "RIFF");
         return QList<Item>{{"capture/shot_1_/shot_1_00000000.dpx", "Video", "Yes"}};
     },
     kFilesOnly, frameNames("capture/shot_1_", "shot_1_") + QStringList{"capture/shot_1_/shot_1_.wav", "capture/shot_1_"},
     1, {}, {}, {"capture/shot_1_"}},
    {"SequenceInASharedCaptureFolder", [](const QString& root) {
         // Here the folder is shared, so only the ten frames and the companion .scc go, eleven
         // files and no folder. Each other entry resembles the clip's files in one respect and
         // must stay.
         const QString capture = root + "/capture";
         placeSequence(capture, "shot_1_");
         placeSequence(capture, "shot_2_");
         placeMov(capture + "/clip.mov");
         write(capture + "/.hidden", "hidden");
         write(capture + "/shot_1_.scc", "Scenarist_SCC V1.0");
         // The exact name of a frame, but one folder further down: the search must not descend.
         write(capture + "/sub/shot_1_00000003.dpx", "not this one");
         // Seven digits: another sequence's numbering.
         write(capture + "/shot_1_0000001.dpx", "lookalike");
         // A subfolder named like a frame, and a frame-named link into a
         // folder outside the capture folder: no frames, both stay, and
         // nothing in them is touched.
         write(capture + "/shot_1_00000099.dpx/inside", "inside");
         // Listed with the rest of the tree, so following either link while deleting would show up
         // as a missing file.
         write(root + "/outside/keep.txt", "keep");
         link(root + "/outside", capture + "/shot_1_00000010.dpx");
         link(root + "/outside", capture + "/outside-link");
         return QList<Item>{{"capture/shot_1_00000000.dpx", "Video", "Yes"}};
     },
     kFilesOnly,
     frameNames("capture", "shot_1_") + QStringList{"capture/shot_1_.scc"}, 1, {},
     {"capture"}, {}},
    {"YesOnAPdf", [](const QString& root) {
         // The item claims to be a sequence and its name ends in digits, so report2024.pdf would
         // look like another frame. PDF is no per-frame type, so the item counts as a single file.
         write(root + "/docs/report2023.pdf", "%PDF-1.4");
         write(root + "/docs/report2024.pdf", "%PDF-1.4");
         return QList<Item>{{"docs/report2023.pdf", "Video", "Yes"}};
     },
     kFilesOnly, {"docs/report2023.pdf"}, 1, {}, {"docs"}, {}},
    {"LinkToAMov", [](const QString& root) {
         // The item points to the link, so the link goes and the movie it leads to stays.
         placeMov(root + "/media/clip.mov");
         QDir().mkpath(root + "/links");
         link(root + "/media/clip.mov", root + "/links/clip-link.mov");
         return QList<Item>{{"links/clip-link.mov", "Audio-Video", "No"}};
     },
     kFilesOnly, {"links/clip-link.mov"}, 1, {}, {}, {}},
    {"FolderPathAndRelativePath", [](const QString& root) {
         placeMov(root + "/folderclip/clip.mov");
         // The working folder is the tree's root while the case runs: a
         // relative path followed would name this file.
         placeMov(root + "/clip.mov");
         // Neither item owns a file: the first names a folder, the second a relative path. The
         // question is still asked, with nothing listed, and both items stay.
         return QList<Item>{{"folderclip", "Video", "No"}, {"clip.mov", "Video", "No", false}};
     },
     kFilesOnly, {}, 2, {}, {}, {}},
    {"TwoItemsWithOnePath", [](const QString& root) {
         // The shared file is counted and listed once, and both items leave because it is gone for
         // each of them.
         placeMov(root + "/clip.mov");
         return QList<Item>{{"clip.mov", "Audio-Video", "No"}, {"clip.mov", "Audio-Video", "No"}};
     },
     kFilesAndItems, {"clip.mov"}, 0, {}, {}, {}},
};

// Gives each row of the table a temporary tree of its own and restores the working folder
// afterwards.
class DeleteMediaTable : public testing::TestWithParam<DeleteCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_FALSE(templates().frames.isEmpty());
        ASSERT_FALSE(templates().mov.isEmpty());
        clearModifiers();
    }
    void TearDown() override {
        // Probes finish while the tree still exists, and the process leaves the tree before the
        // temporary folder is removed after TearDown.
        drainProbes();
        QDir::setCurrent(cwd);
    }
    QTemporaryDir dir;
    // Taken when the fixture is constructed, before the test changes the working folder.
    const QString cwd = QDir::currentPath();
};

TEST_P(DeleteMediaTable, OnlyTheClipsOwnFilesGo) {
    const DeleteCase& c = GetParam();
    const QString root = dir.path();
    const QList<Item> items = c.make(root);
    // Makes a relative item path resolve to a real file, so the case shows that it is refused and
    // not merely missing.
    QDir::setCurrent(root);

    QmrBrowser bin;
    QVariantList records;
    QStringList paths;
    for (int i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        const QString path = item.absolute ? root + "/" + item.path : item.path;
        QVariantMap record = itemRecord(path, {{kGenre, item.genre}, {kSequence, item.sequence}});
        records << record;
        paths << path;
    }
    bin.addBinItems(records);
    // The probes must be done before the values are forced below, or a late report could overwrite
    // them.
    drainProbes();
    for (QmrBrowserItem* item : bin.model()->root()->children()) {
        // Forged genres and flags stay what the case says, whatever the
        // probe made of the file.
        const int i = paths.indexOf(item->text(QmrBrowserItem::Path));
        bin.model()->setItemData(item, kGenre, items[i].genre);
        bin.model()->setItemData(item, kSequence, items[i].sequence);
    }
    // Makes sure that every record became an item, two records with the same path included;
    // otherwise the count of items left would prove nothing.
    ASSERT_EQ(bin.model()->root()->childCount(), items.size());
    selectAllItems(bin);

    const QStringList before = treeListing(root);
    // Answers the second question only. Any other question would show in the recorded titles,
    // which are checked for the failure warning further down.
    PromptScript script({{kConfirm, c.answer}});
    bin.deleteSelectedMedia();
    const QStringList after = treeListing(root);

    QStringList expected;
    // Whole listing lines are compared, size and time included, so a file that stayed but was
    // rewritten fails here as well.
    for (const QString& line : before)
        if (!c.gone.contains(pathsOf({line}).first())) expected << line;
    EXPECT_EQ(after, expected);
    QSet<QString> went;
    // Worked out from the two listings alone. This catches an expected path that never existed,
    // which the comparison above would let pass.
    for (const QString& path : pathsOf(before))
        if (!pathsOf(after).contains(path)) went.insert(path);
    EXPECT_EQ(went, QSet<QString>(c.gone.begin(), c.gone.end()));

    ASSERT_TRUE(script.titles().contains(kConfirm));
    const QmrPrompt::Question confirm = script.question(kConfirm);
    QStringList listed = confirm.detailedText.split('\n', Qt::SkipEmptyParts);
    // The question lists absolute paths; cutting the root and its slash makes them comparable. A
    // path outside the tree would come out mangled and not match.
    for (QString& path : listed) path = path.mid(root.size() + 1);
    EXPECT_EQ(QSet<QString>(listed.begin(), listed.end()), went) << "the question lists exactly what goes";
    // Counts how many of the expected paths are folders, by their lines in the first listing.
    // QStringList matches a pattern against the whole string, hence the trailing wildcard. For the
    // sequence in its own folder this gives 1 of 12, so the text must say 11 files, 1 folders.
    const int folders = int(std::count_if(c.gone.begin(), c.gone.end(), [&](const QString& path) {
        return before.indexOf(QRegularExpression(QRegularExpression::escape(path) + "  folder.*")) >= 0;
    }));
    EXPECT_TRUE(confirm.informativeText.contains(
        QStringLiteral("%1 files, %2 folders").arg(c.gone.size() - folders).arg(folders)))
        << confirm.informativeText.toStdString();
    EXPECT_FALSE(script.titles().contains(QCoreApplication::applicationName())) << "no failure warning";

    EXPECT_EQ(bin.model()->root()->childCount(), c.itemsLeft);
    // cleanPath turns the entry "." into the root itself, the form in which the panel is asked
    // about its folders.
    for (const QString& folder : c.watched)
        EXPECT_TRUE(bin.watchedFolders().contains(QDir::cleanPath(root + "/" + folder))) << folder.toStdString();
    for (const QString& folder : c.unwatched)
        EXPECT_FALSE(bin.watchedFolders().contains(QDir::cleanPath(root + "/" + folder))) << folder.toStdString();
}

// Each case runs as a test of its own, named after it, as in
// Trees/DeleteMediaTable.OnlyTheClipsOwnFilesGo/Mov. The names must therefore be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Trees, DeleteMediaTable, testing::ValuesIn(kDeleteCases),
                         [](const testing::TestParamInfo<DeleteCase>& info) { return std::string(info.param.name); });

class DeleteMediaTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_FALSE(templates().mov.isEmpty());
        clearModifiers();
    }
    void TearDown() override { drainProbes(); }
    // Adds the files, waits for the probes, then sets the genre again on each item found by its
    // path, since a probe may have judged the small test files differently.
    void add(QmrBrowser& bin, const QList<std::pair<QString, QString>>& pathsAndGenres) {
        QVariantList records;
        for (const auto& [path, genre] : pathsAndGenres) records << itemRecord(path, {{kGenre, genre}});
        bin.addBinItems(records);
        drainProbes();
        for (QmrBrowserItem* item : bin.model()->root()->children())
            for (const auto& [path, genre] : pathsAndGenres)
                if (item->text(QmrBrowserItem::Path) == path) bin.model()->setItemData(item, kGenre, genre);
    }
    QTemporaryDir dir;
};

// The entry that cannot be deleted sits in a read-only bind mount (the
// tests run as root, as CI does) or in a folder without write permission.
TEST_F(DeleteMediaTest, AFileThatCannotBeDeletedIsNamedAndItsItemStays) {
    const QString root = dir.path();
    placeMov(root + "/ok.mov");
    placeMov(root + "/source/stuck.mov");
    std::unique_ptr<ReadOnlyMount> mount;
    QString stuckFolder = root + "/source";
    // Permission bits do not stop root from deleting, so a read-only mount is needed there. The
    // item then names the file through the mount, not through the source folder.
    if (::geteuid() == 0) {
        mount = std::make_unique<ReadOnlyMount>(root + "/source", root + "/readonly");
        if (!mount->ok()) GTEST_SKIP() << "running as root and no read-only bind mount could be made";
        stuckFolder = root + "/readonly";
    } else {
        // Deleting an entry needs write permission on its folder. Read and execute stay, so the
        // file can still be found and listed.
        ASSERT_TRUE(QFile::setPermissions(stuckFolder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    const QString stuck = stuckFolder + "/stuck.mov";
    QmrBrowser bin;
    add(bin, {{root + "/ok.mov", "Audio-Video"}, {stuck, "Audio-Video"}});
    selectAllItems(bin);
    const QStringList before = treeListing(root);

    PromptScript script({{kConfirm, kFilesAndItems}});
    bin.deleteSelectedMedia();
    const QStringList after = treeListing(root);
    // Given back right after the listing, so that the temporary folder can be removed at the end.
    if (::geteuid() != 0) QFile::setPermissions(stuckFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QStringList expected = before;
    // The two blanks end the path in a listing line, so only the line of ok.mov itself is dropped.
    // The stuck file must keep its line unchanged.
    expected.erase(std::remove_if(expected.begin(), expected.end(),
                                  [](const QString& line) { return line.startsWith("ok.mov  "); }),
                   expected.end());
    EXPECT_EQ(after, expected);
    // The warning bears the application's name as its title and comes after the deletion, as the
    // second and last message.
    ASSERT_EQ(script.titles(), QStringList({kConfirm, QCoreApplication::applicationName()}));
    const QString warning = script.asked.last().text;
    EXPECT_TRUE(warning.contains(stuck)) << warning.toStdString();
    EXPECT_FALSE(warning.contains("ok.mov")) << warning.toStdString();
    EXPECT_EQ(script.asked.last().icon, QMessageBox::Warning);
    ASSERT_EQ(bin.model()->root()->childCount(), 1) << "only the item whose files are all gone leaves";
    EXPECT_EQ(bin.model()->root()->child(0)->text(QmrBrowserItem::Path), stuck);
}

// A clip and an edit list: the first question decides about the list, the
// second about all; each answer's files and nothing else go.
TEST_F(DeleteMediaTest, BothQuestionsEachWay) {
    // One pair of answers with its outcome. The titles tell which questions were asked at all:
    // after cancelling the first, the second must not appear, even though an answer to it is
    // scripted.
    struct Answer {
        const char* name;
        QMessageBox::StandardButton verify;   // Ok: Skip Non-Media Files; Discard: Delete All
        QMessageBox::StandardButton confirm;
        QStringList gone;
        QStringList titles;
        int itemsLeft;
    };
    const QString app = QCoreApplication::applicationName();
    const Answer answers[] = {
        {"skip non-media", QMessageBox::Ok, kFilesOnly, {"clip.mov"}, {kVerify, kConfirm}, 3},
        {"delete all", QMessageBox::Discard, kFilesAndItems, {"clip.mov", "list.edl"}, {kVerify, kConfirm}, 1},
        {"cancel the first", QMessageBox::Cancel, kFilesAndItems, {}, {kVerify}, 3},
        {"cancel the second", QMessageBox::Discard, QMessageBox::Cancel, {}, {kVerify, kConfirm}, 3},
    };
    for (const Answer& a : answers) {
        SCOPED_TRACE(a.name);
        // A tree and a bin for each answer, as some answers delete files. Three items each time:
        // the clip, the list and a folder. With Delete All and the items included, two leave and
        // the folder item remains.
        QTemporaryDir tree;
        const QString root = tree.path();
        placeMov(root + "/clip.mov");
        write(root + "/list.edl", "TITLE: list\n");
        QDir().mkpath(root + "/folder");
        // Content of the folder item: it must stay for every answer, even Delete All.
        write(root + "/folder/inside.mov", "x");
        QmrBrowser bin;
        add(bin, {{root + "/clip.mov", "Audio-Video"}, {root + "/list.edl", "EDL"}});
        // Added apart from the other two, so that no genre is forced on it.
        bin.addBinItems(QVariantList{itemRecord(root + "/folder", {{QmrBrowserItem::Id, "folder"}})});
        drainProbes();
        selectAllItems(bin);
        const QStringList before = treeListing(root);
        PromptScript script({{kVerify, a.verify}, {kConfirm, a.confirm}});
        bin.deleteSelectedMedia();
        const QStringList after = pathsOf(treeListing(root));
        // Only paths are compared here, unlike in the table, which also compares sizes and times.
        QStringList expected = pathsOf(before);
        for (const QString& path : a.gone) expected.removeAll(path);
        EXPECT_EQ(after, expected);
        EXPECT_EQ(script.titles(), a.titles);
        const QmrPrompt::Question verify = script.question(kVerify);
        EXPECT_EQ(verify.text, "Verifying Deletion List\n");
        EXPECT_TRUE(verify.informativeText.contains("Folders are skipped")) << "the folder item is named as skipped";
        // Cancel is the default of both questions, so pressing Return by reflex deletes nothing.
        EXPECT_EQ(verify.defaultButton, QMessageBox::Cancel);
        EXPECT_EQ(verify.buttonTexts.value(QMessageBox::Ok), "Skip Non-Media Files");
        EXPECT_EQ(verify.buttonTexts.value(QMessageBox::Discard), "Delete All");
        if (a.titles.contains(kConfirm)) {
            const QmrPrompt::Question confirm = script.question(kConfirm);
            EXPECT_EQ(confirm.buttonTexts.value(kFilesOnly), "Delete Files");
            EXPECT_EQ(confirm.buttonTexts.value(kFilesAndItems), "Delete Files and Items");
            EXPECT_EQ(confirm.defaultButton, QMessageBox::Cancel);
            EXPECT_TRUE(confirm.informativeText.startsWith("This operation cannot be undone.\n"));
        }
        EXPECT_EQ(bin.model()->root()->childCount(), a.itemsLeft);
    }
}

// Two ways to end with an empty list: the only item is skipped as non-media, or nothing is
// selected. Both must end in the same message and never reach the second question.
TEST_F(DeleteMediaTest, NothingToDeleteSaysSo) {
    const QString root = dir.path();
    write(root + "/list.edl", "TITLE: list\n");
    QmrBrowser bin;
    add(bin, {{root + "/list.edl", "EDL"}});
    const QString noMedia = "No media files were selected in the list. Try again.";
    {
        SCOPED_TRACE("an edit list, non-media skipped");
        selectAllItems(bin);
        // The script ends with its block, so the titles recorded here do not mix with those of the
        // next one.
        PromptScript script({{kVerify, QMessageBox::Ok}});
        bin.deleteSelectedMedia();
        ASSERT_EQ(script.titles(), QStringList({kVerify, QCoreApplication::applicationName()}));
        EXPECT_EQ(script.asked.last().text, noMedia);
    }
    {
        SCOPED_TRACE("nothing selected");
        bin.view()->selectionModel()->clearSelection();
        PromptScript script;
        bin.deleteSelectedMedia();
        // With nothing selected the first question is left out as well; the message is all that is
        // shown.
        ASSERT_EQ(script.asked.size(), 1);
        EXPECT_EQ(script.asked.last().text, noMedia);
    }
    EXPECT_TRUE(QFileInfo::exists(root + "/list.edl"));
}

// The rule on its own: the per-frame types come from the registry, in
// any letter case, and only the exact digit count of the item's name.
TEST(MediaDeletionRule, SequenceNamesByTheRegistrysPerFrameTypes) {
    // Extensions are held in lower case without a dot. A movie type must not be among them, or
    // numbered movies would be taken for the frames of one sequence.
    const QSet<QString> perFrame = QMR::perFrameExtensions();
    for (const char* extension : {"dpx", "cin", "tga", "bmp", "tif"})
        EXPECT_TRUE(perFrame.contains(extension)) << extension;
    EXPECT_FALSE(perFrame.contains("mov"));

    QTemporaryDir dir;
    const QString root = dir.path();
    // Near misses around A_0001.DPX: A_0003.dpx differs only in the case of its extension and
    // A_00004.DPX has five digits. Of the two sound files only the lower-case one is a companion.
    for (const char* name : {"A_0001.DPX", "A_0002.DPX", "A_0003.dpx", "A_00004.DPX", "A_.WAV", "A_.wav"})
        write(root + "/" + name, "x");
    // Plans without deleting anything. The first two entries are frames of the same sequence, the
    // third is the same name without its folder.
    const QMR::MediaDeletionPlan plan = QMR::planMediaDeletion(
        {{root + "/A_0001.DPX", true}, {root + "/A_0002.DPX", true}, {"A_0001.DPX", true}}, perFrame);
    QStringList names;
    for (const QString& file : plan.files) names << QFileInfo(file).fileName();
    EXPECT_EQ(names, QStringList({"A_0001.DPX", "A_0002.DPX", "A_.wav"}))
        << "the frames with the extension as the item writes it, and the companion prefix.wav";
    // One list for each entry, in the order given. The total in plan.files holds a shared file
    // once, while each owner's own list holds it again: three files for the second entry although
    // the first already has them.
    ASSERT_EQ(plan.entryFiles.size(), 3);
    EXPECT_EQ(plan.entryFiles[1].size(), 3) << "the second item owns the same frames and companion";
    EXPECT_TRUE(plan.entryFiles[2].isEmpty()) << "a relative path owns nothing";
    EXPECT_TRUE(plan.folders.isEmpty());
}

}  // namespace
