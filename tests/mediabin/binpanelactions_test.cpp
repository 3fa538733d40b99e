// The bin panel's actions besides Delete Media: removing items by the
// trash button and the keys, importing files, revealing a clip's folder
// and the clips that the transport logs and batch capture captures.
#include "mediabin/binfilterproxy.h"
#include "mediabin/binitem.h"
#include "mediabin/binmodel.h"
#include "mediabin/binpanel.h"
#include "mediabin/binview.h"
#include "tests/mediabin/support/binactionfixtures.h"
#include "tests/mediabin/support/mediafixtures.h"
#include "tests/mediabin/support/qstringprint.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

using namespace binactions;

namespace {

// Catches what the bin asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Qt keeps one handler per URL scheme for the whole process and calls the slot by its name, so
    // "open" has to match the slot below exactly. While a catcher lives, file URLs land in its
    // list and no file manager starts.
    UrlCatcher() { QDesktopServices::setUrlHandler("file", this, "open"); }
    // Without this Qt would go on calling into a destroyed object when a later test opens a file
    // URL.
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler("file"); }
    QList<QUrl> urls;
public slots:
    // Has to stay an invokable slot taking one QUrl, since Qt looks it up by name at run time; a
    // rename would still compile.
    void open(const QUrl& url) { urls << url; }
};

// Each test gets its own temporary folder and starts and ends with no keyboard modifiers held,
// because the prompt responder and the modifier state outlive a single test.
class BrowserActionsTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        clearModifiers();
    }
    void TearDown() override {
        // Runs before the folder is deleted with the fixture, so no probe is left reading files
        // that vanish. The files responder goes next, because the tests install lambdas that may
        // hold references to their own locals.
        drainProbes();
        QmrPrompt::setFilesResponder({});
        clearModifiers();
    }
    QTemporaryDir dir;
};

// The files stay on disk; itemRemoved comes once per removed item, and the
// model stays consistent through the removals.
TEST_F(BrowserActionsTest, RemoveByTrashButtonDeleteAndBackspace) {
    // One way for the user to ask for a removal. Each runs twice per bin, first with a selection
    // and then without, and must behave the same both times.
    struct Way {
        const char* name;
        std::function<void(QmrBrowser&)> remove;
    };
    const Way ways[] = {
        {"trash button", [](QmrBrowser& bin) {
             auto* trash = bin.findChild<QPushButton*>("trashButton");
             // A failed ASSERT here returns from the lambda only, so the test would go on to the
             // checks after the call.
             ASSERT_NE(trash, nullptr);
             QTest::mouseClick(trash, Qt::LeftButton);
         }},
        {"Delete", [](QmrBrowser& bin) { QTest::keyClick(bin.view(), Qt::Key_Delete); }},
        {"Backspace", [](QmrBrowser& bin) { QTest::keyClick(bin.view(), Qt::Key_Backspace); }},
        {"context menu", [](QmrBrowser& bin) {
             // Stands in for a context menu entry: the command is the key of the action's data
             // map, and here its value is left invalid.
             QAction action;
             action.setData(QVariantMap{{"delete_bin_item", QVariant()}});
             bin.handleMenuAction(&action);
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // A fresh folder for each way, so the listing taken before the removal holds only these
        // three files.
        QTemporaryDir tree;
        QStringList paths;
        for (const char* name : {"a.mov", "b.mov", "c.mov"}) {
            paths << tree.filePath(name);
            binfixtures::touch(paths.last());
        }
        QmrBrowser bin;
        bin.show();
        QAbstractItemModelTester tester(bin.proxy(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        bin.addItemsWithPaths(&paths);
        drainProbes();
        const QStringList before = treeListing(tree.path());
        QSignalSpy removed(&bin, &QmrBrowser::itemRemoved);
        // The first and last rows, with b.mov between them left unselected, so the removal has to
        // cope with a gap and with rows that shift.
        selectPaths(bin, {paths[0], paths[2]});
        // Stays in scope for both removals, so the count of one further down also proves that the
        // first removal asked nothing.
        PromptScript script;
        way.remove(bin);
        QStringList removedPaths;
        for (const QList<QVariant>& args : removed) removedPaths << args.value(0).toString();
        // The order in which items are removed is not part of the contract, so the paths are
        // sorted before the comparison.
        removedPaths.sort();
        EXPECT_EQ(removedPaths, QStringList({paths[0], paths[2]}));
        EXPECT_EQ(bin.filePaths(), QStringList({paths[1]}));
        EXPECT_EQ(treeListing(tree.path()), before);
        EXPECT_TRUE(script.asked.isEmpty());

        // Nothing selected: one box, nothing removed.
        bin.view()->selectionModel()->clearSelection();
        // Clearing the selection leaves the view's current index alone, so this also shows that a
        // merely current item is not removed.
        way.remove(bin);
        ASSERT_EQ(script.asked.size(), 1);
        EXPECT_EQ(script.asked[0].text, "No items were selected. Try again.");
        EXPECT_EQ(bin.filePaths(), QStringList({paths[1]}));
    }
}

TEST_F(BrowserActionsTest, ImportAddsAcceptedFilesAndWarnsOnceAndRemembersTheFolder) {
    const QString movie = binfixtures::metadataMov("import.mov", "A", "B");
    ASSERT_FALSE(movie.isEmpty());
    QDir().mkpath(dir.filePath("first"));
    const QString clip = dir.filePath("first/clip.mov");
    ASSERT_TRUE(QFile::copy(movie, clip));
    binfixtures::touch(dir.filePath("first/notes.txt"));
    QList<QmrPrompt::FileRequest> requests;
    // The unsupported file comes first, so the clip is added only if the import carries on past a
    // refusal. The responder holds this list by reference, and changing it later changes the next
    // answer.
    QStringList answer{dir.filePath("first/notes.txt"), clip};
    QmrPrompt::setFilesResponder([&](const QmrPrompt::FileRequest& request) {
        requests << request;
        return answer;
    });
    QmrBrowser bin;
    {
        PromptScript script;
        bin.importFiles();
        drainProbes();
        EXPECT_EQ(bin.filePaths(), QStringList({clip}));
        ASSERT_EQ(script.asked.size(), 1);
        EXPECT_EQ(script.asked[0].text,
                  "One or more selected files were not added because file-type(s) are unsupported.");
        EXPECT_EQ(script.asked[0].icon, QMessageBox::Warning);
    }
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].kind, QmrPrompt::kOpenFiles);
    EXPECT_EQ(requests[0].caption, "Add Files To Bin");
    EXPECT_EQ(requests[0].filter, "All Files (*)");

    // The next dialog opens in the first chosen file's folder; choosing
    // nothing changes nothing.
    answer.clear();
    bin.importFiles();
    ASSERT_EQ(requests.size(), 2);
    // The first chosen file was notes.txt, which was refused, yet its folder is the one
    // remembered. The expected path is canonical because a temporary folder may be reached through
    // a symbolic link.
    EXPECT_EQ(requests[1].folder, QDir(dir.filePath("first")).canonicalPath());
    EXPECT_EQ(bin.filePaths(), QStringList({clip}));
}

// The real warning box, found on screen and closed with its button.
TEST_F(BrowserActionsTest, TheRealImportWarningIsOneBoxClosedByOk) {
    binfixtures::touch(dir.filePath("notes.txt"));
    QmrPrompt::setFilesResponder([&](const QmrPrompt::FileRequest&) { return QStringList{dir.filePath("notes.txt")}; });
    // With no responder set the real message box appears, and importFiles does not return until it
    // is closed.
    QmrPrompt::setResponder({});
    int boxes = 0;
    QString text;
    QTimer poll;
    poll.setInterval(5);
    // Fires inside the box's own event loop while importFiles is blocked. Clicking Ok ends that
    // loop, and a second box would be counted by a later tick.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        ++boxes;
        text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    poll.start();
    QmrBrowser bin;
    bin.importFiles();
    poll.stop();
    // Puts an automatic answer back, so that a prompt in a later test does not wait for a user.
    // Nothing between the two calls can leave the test early, which is why the checks come
    // afterwards.
    QmrPrompt::setResponder(&QmrPrompt::nonDestructiveAnswer);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(text, "One or more selected files were not added because file-type(s) are unsupported.");
    EXPECT_TRUE(bin.filePaths().isEmpty());
}

TEST_F(BrowserActionsTest, RevealOpensTheClipsFolder) {
    UrlCatcher catcher;
    QmrBrowser bin;
    // Folder and file share a name on purpose: cutting "take1" out of "/data/take1/take1" as text
    // would give "/data//" instead of "/data/take1".
    binfixtures::touch(dir.filePath("take1/take1"));
    const struct {
        QString path;
        QString folder;
    } cases[] = {
        {dir.filePath("take1/take1"), dir.filePath("take1")},
        // Missing: the folder it should be in, never a path with the file
        // name cut out of it.
        {"/data/take1/take1", "/data/take1"},
        {dir.filePath("take1"), dir.path()},
    };
    for (const auto& c : cases) {
        QAction action;
        action.setData(QVariantMap{{"show_file_browser", c.path}});
        PromptScript script;
        bin.handleMenuAction(&action);
        EXPECT_TRUE(script.asked.isEmpty());
        ASSERT_FALSE(catcher.urls.isEmpty());
        // Takes the URL out of the list, so the next round's check for a non-empty list needs a
        // new URL, and the list is empty again before the relative path is tried.
        EXPECT_EQ(catcher.urls.takeLast(), QUrl::fromLocalFile(c.folder)) << c.path.toStdString();
    }
    QAction relative;
    relative.setData(QVariantMap{{"show_file_browser", "take1/take1"}});
    PromptScript script;
    bin.handleMenuAction(&relative);
    EXPECT_TRUE(catcher.urls.isEmpty()) << "a relative path is not revealed";
    ASSERT_EQ(script.asked.size(), 1);
    EXPECT_EQ(script.asked[0].icon, QMessageBox::Warning);
}

// A logged clip always adds an item and probes it; a captured batch clip
// carrying an offline item's id turns that item online at the new file.
TEST_F(BrowserActionsTest, LoggedAndCapturedClipsLandInTheBin) {
    const QString movie = binfixtures::metadataMov("captured.mov", "A", "B");
    ASSERT_FALSE(movie.isEmpty());
    const QString logged = dir.filePath("logged.mov");
    ASSERT_TRUE(QFile::copy(movie, logged));
    QmrBrowser bin;
    QAbstractItemModelTester tester(bin.proxy(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QVariantMap log{{"file_path", logged}, {"id", "{log}"}, {"name", "logged.mov"}, {"online", "No"}};
    bin.handleLoggedClip(log);
    bin.handleLoggedClip(log);
    drainProbes();
    ASSERT_EQ(bin.model()->root()->childCount(), 2) << "no duplicate test for logged clips";
    for (QmrBrowserItem* item : bin.model()->root()->children())
        if (item->text(QmrBrowserItem::Id) == "{log}") {
            EXPECT_EQ(item->text(kOnline), "Yes");
        }

    // An offline logged item, then its clip captured as a new file.
    const QString planned = dir.filePath("take.mov");
    // No file exists at this path yet, so the probe reports the item offline.
    bin.addBinItems(QVariantList{itemRecord(planned, {{QmrBrowserItem::Id, "{take}"}, {kTape, "A"}})});
    drainProbes();
    // A persistent index follows its item through model changes, so comparing it later shows that
    // the same item was updated, not replaced by a new one.
    const QPersistentModelIndex take = bin.view()->itemForId("{take}");
    ASSERT_TRUE(take.isValid());
    EXPECT_EQ(bin.model()->textAt(take, kOnline), "No");
    const QString captured = dir.filePath("take.mov00000000.mov");
    ASSERT_TRUE(QFile::copy(movie, captured));
    // The file name differs from the planned one, so only the id can tie this clip to the item.
    bin.addItemWithMap({{"file_path", captured}, {"id", "{take}"}, {"name", "take"}, {"tape", "A"}});
    drainProbes();
    EXPECT_EQ(bin.model()->root()->childCount(), 3) << "no second item";
    EXPECT_EQ(bin.view()->itemForId("{take}"), take);
    EXPECT_EQ(bin.model()->textAt(take, QmrBrowserItem::Path), captured);
    EXPECT_EQ(bin.model()->textAt(take, kOnline), "Yes");
    EXPECT_EQ(bin.view()->currentItem(), take);
    EXPECT_TRUE(bin.watchedFolders().contains(dir.path()));

    // A captured clip without an item of its id is added.
    bin.addItemWithMap({{"file_path", logged}, {"id", "{new}"}, {"name", "n"}, {"tape", "A"}});
    drainProbes();
    EXPECT_EQ(bin.model()->root()->childCount(), 4);
}

}  // namespace

#include "binpanelactions_test.moc"
