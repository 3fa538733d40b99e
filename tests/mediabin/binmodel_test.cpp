// The bin's model on real folder trees: adds (duplicates, breadth, loops,
// depth, system entries), removals, clear, probe reports and the icons,
// with QAbstractItemModelTester watching every change.
#include "mediabin/binmodel.h"

#include "app/guitables.h"
#include "tests/mediabin/support/mediafixtures.h"
#include "tests/mediabin/support/qstringprint.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

using binfixtures::touch;

// A model without probes, watched by the tester directly and through a
// sorting proxy, as the view sees it.
class BrowserModelTest : public testing::Test {
protected:
    // The proxy is sorted on column 0 before anything is added, so every later insertion, removal
    // and change also has to pass through a live sort. Both testers are attached while the model
    // is empty and end the run at the first broken rule.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        model = std::make_unique<QmrBrowserModel>(nullptr, false);
        proxy.setSourceModel(model.get());
        proxy.setDynamicSortFilter(true);
        proxy.sort(0);
        tester = std::make_unique<QAbstractItemModelTester>(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        proxyTester = std::make_unique<QAbstractItemModelTester>(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    // Removed items are freed only when the event loop turns. Running it here lets that happen
    // while the model and the testers still exist.
    void TearDown() override { QCoreApplication::processEvents(); }

    QString path(const QString& name) const { return dir.filePath(name); }
    void add(const QStringList& paths, const QModelIndex& parent = QModelIndex()) {
        model->addPaths(parent, &paths, 0, false);
    }
    // Counts every item below the given one, at all depths, leaving out the item itself. Without
    // an argument it starts at the root: a folder "top" holding "side.wav" and "inner/deep.mov"
    // counts 4.
    int itemCount(QmrBrowserItem* item = nullptr) const {
        if (!item) item = model->root();
        int count = 0;
        for (QmrBrowserItem* child : item->children()) count += 1 + itemCount(child);
        return count;
    }

    // Destruction runs from the bottom up: the testers first, then the proxy, its source model,
    // and at last the folder on disk.
    QTemporaryDir dir;
    std::unique_ptr<QmrBrowserModel> model;
    QSortFilterProxyModel proxy;
    std::unique_ptr<QAbstractItemModelTester> tester;
    std::unique_ptr<QAbstractItemModelTester> proxyTester;
};

}  // namespace

TEST_F(BrowserModelTest, ItemsCarryPathNameAndIdAndTheRootTheHeaders) {
    touch(path("clips/a.mov"));
    add({path("clips")});
    ASSERT_EQ(model->rowCount(), 1);
    const QModelIndex folder = model->index(0, 0);
    EXPECT_EQ(model->data(folder).toString(), QStringLiteral("clips"));
    // Folders have no id of their own: the Id cell holds the word "folder", the same for each of
    // them.
    EXPECT_EQ(model->data(folder.sibling(0, 1)).toString(), QStringLiteral("folder"));
    const QModelIndex file = model->index(0, 0, folder);
    QmrBrowserItem* item = model->itemForIndex(file);
    EXPECT_EQ(item->text(QmrBrowserItem::Path), path("clips/a.mov"));
    EXPECT_EQ(item->text(QmrBrowserItem::Name), QStringLiteral("a.mov"));
    // A file's id is a UUID in braces: 36 characters and the two braces.
    EXPECT_EQ(item->text(QmrBrowserItem::Id).size(), 38);
    // Position 0 holds the path, which is not a column. Column n therefore reads position n + 1,
    // and an item has one value more than the model has columns.
    EXPECT_EQ(item->valueCount(), QMR::kBrowserColumnCount + 1);
    EXPECT_EQ(model->columnCount(), QMR::kBrowserColumnCount);
    EXPECT_EQ(model->headerData(6, Qt::Horizontal).toString(), QStringLiteral("Tracks"));
    EXPECT_FALSE(model->headerData(0, Qt::Vertical).isValid());
    EXPECT_EQ(model->headerData(0, Qt::Vertical, Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft));
    // The invalid index stands for the empty area of the view. It accepts drops, and nothing else
    // applies to it.
    EXPECT_EQ(model->flags(QModelIndex()), Qt::ItemIsDropEnabled);
    EXPECT_EQ(model->root()->row(), 0);
    // Goes from value to index and back to the item, so indexForValue and itemForIndex must agree
    // on the same object.
    EXPECT_EQ(model->itemForIndex(model->indexForValue(model->root(), 0, path("clips/a.mov"))), item);
    EXPECT_EQ(model->findItem(model->root(), 2, item->text(QmrBrowserItem::Id)), item);
    // A nested match comes before the folder's next sibling (pre-order).
    touch(path("z.mov"));
    add({path("z.mov")});
    EXPECT_EQ(model->findItem(model->root(), 1, QStringLiteral("a.mov")), item);
    // The search covers what lies below the start item, not the item itself, so a file does not
    // find its own path.
    EXPECT_EQ(model->findItem(item, 0, item->text(QmrBrowserItem::Path)), nullptr);
}

TEST_F(BrowserModelTest, DuplicatesAtAnyDepthAreAddedOnce) {
    touch(path("top/inner/deep.mov"));
    touch(path("top/side.wav"));
    add({path("top")});
    const int before = itemCount();
    // A path counts as present wherever it sits in the tree, not only among its new siblings.
    // "top/./side.wav" must be recognised as "top/side.wav", so paths are compared in cleaned
    // form.
    add({path("top/inner/deep.mov"), path("top/side.wav"), path("top/./side.wav"), path("top")});
    EXPECT_EQ(itemCount(), before);
    touch(path("new.mov"));
    // The second mention must find the item added by the first within the same call.
    add({path("new.mov"), path("new.mov")});
    EXPECT_EQ(itemCount(), before + 1);
}

TEST_F(BrowserModelTest, BreadthRuleRecursesIntoFiveFoldersThenOneMoreAfterAFile) {
    for (int i = 1; i <= 6; ++i) touch(path(QStringLiteral("six/sub%1/f.mov").arg(i)));
    add({path("six")});
    const QModelIndex six = model->index(0, 0);
    ASSERT_EQ(model->rowCount(six), 6);
    // All six folders get a row, but only sub1 to sub5 are listed. The sixth stays empty although
    // it has a file on disk.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(model->rowCount(model->index(i, 0, six)), i < 5 ? 1 : 0) << i;

    // A file listed before the folders ("a" sorts before "sub") allows one
    // more recursion.
    for (int i = 1; i <= 6; ++i) touch(path(QStringLiteral("seven/sub%1/f.mov").arg(i)));
    touch(path("seven/a.mov"));
    add({path("seven")});
    const QModelIndex seven = model->index(1, 0);
    // "a.mov" takes row 0, so the six folders are rows 1 to 6, and this time each of them has its
    // file.
    ASSERT_EQ(model->rowCount(seven), 7);
    for (int i = 1; i < 7; ++i) EXPECT_EQ(model->rowCount(model->index(i, 0, seven)), 1) << i;
}

TEST_F(BrowserModelTest, SymbolicLinkLoopsEndAndEachRealFolderIsListedOnce) {
    touch(path("loop/clip.mov"));
    // "again" points at the folder it lies in and "up" at the folder above. Following either
    // without remembering the real folders already listed would not end.
    ASSERT_EQ(symlink(".", path("loop/again").toUtf8().constData()), 0);
    ASSERT_EQ(symlink("..", path("loop/up").toUtf8().constData()), 0);
    QElapsedTimer timer;
    timer.start();
    add({path("loop")});
    EXPECT_LT(timer.elapsed(), 5000);
    // loop, again (empty: loop listed already), clip.mov, up (the
    // temporary folder, listed once: its loop entry is a duplicate path?
    // no: a new path whose real folder was listed) and below up the
    // temporary folder's own entry loop, listed already.
    EXPECT_LE(itemCount(), 8);
    const QModelIndex loop = model->index(0, 0);
    // The entries are sorted by name: "again", "clip.mov", "up". A link to a listed folder still
    // gets its row, only without contents.
    EXPECT_EQ(model->rowCount(loop), 3);
    EXPECT_EQ(model->rowCount(model->index(0, 0, loop)), 0);  // again
}

TEST_F(BrowserModelTest, AnAddGoesSixteenLevelsDeep) {
    QString deepest = path("d0");
    // Builds d0 to d17, one level more than an add may reach below the folder it starts from. The
    // walk below therefore ends at the limit and not at the bottom of the tree.
    for (int level = 1; level <= 17; ++level) deepest += QStringLiteral("/d%1").arg(level);
    QDir().mkpath(deepest);
    add({path("d0")});
    int levels = 0;
    QModelIndex index = model->index(0, 0);
    // Follows the first child down and counts the steps below d0. With the limit at 16 the last
    // row is d16, and d17 is left out.
    while (model->rowCount(index) > 0) {
        index = model->index(0, 0, index);
        ++levels;
    }
    EXPECT_EQ(levels, QmrBrowserModel::kMaxFolderDepth);
}

TEST_F(BrowserModelTest, HiddenAndSystemEntriesStayOutAndListingsAreSorted) {
    touch(path("mix/b.mov"));
    touch(path("mix/a.mov"));
    touch(path("mix/.hidden.mov"));
    // The pipe has a media extension on purpose: it must be kept out for what it is, not for its
    // name. Opening a pipe for reading could also block until something writes to it.
    ASSERT_EQ(mkfifo(path("mix/pipe.mov").toUtf8().constData(), 0600), 0);
    add({path("mix")});
    const QModelIndex mix = model->index(0, 0);
    ASSERT_EQ(model->rowCount(mix), 2);
    EXPECT_EQ(model->data(model->index(0, 0, mix)).toString(), QStringLiteral("a.mov"));
    EXPECT_EQ(model->data(model->index(1, 0, mix)).toString(), QStringLiteral("b.mov"));
}

TEST_F(BrowserModelTest, RemovingAFolderTakesItsContentsAndAnnouncesEveryItem) {
    touch(path("f/one.mov"));
    touch(path("f/two.mov"));
    for (const char* name : {"g.mov", "h.mov", "i.mov"}) touch(path(name));
    // The rows are f 0, g 1, h 2 and i 3, in the order of the list and not sorted by the model.
    add({path("f"), path("g.mov"), path("h.mov"), path("i.mov")});
    const QModelIndex folder = model->index(0, 0);
    QmrBrowserItem* child = model->itemForIndex(model->index(0, 0, folder));
    QSignalSpy removed(model.get(), &QAbstractItemModel::rowsAboutToBeRemoved);
    // The selection is out of order and holds both a folder and a file inside it. The file must
    // not be removed a second time once its folder goes.
    const QStringList paths =
        model->removeItems({model->index(0, 0, folder), folder, model->index(3, 0), model->index(2, 0)});
    // The answer names every item that went, in tree order and each once. "f/two.mov" is there
    // though it was not selected, since it went with its folder.
    EXPECT_EQ(paths, QStringList({path("f"), path("f/one.mov"), path("f/two.mov"), path("h.mov"), path("i.mov")}));
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->data(model->index(0, 0)).toString(), QStringLiteral("g.mov"));
    // h and i as one block, then f.
    EXPECT_EQ(removed.size(), 2);
    // Lookups forget the item at once, while the object itself lives on a little longer.
    EXPECT_EQ(model->findItem(model->root(), 0, path("f/one.mov")), nullptr);
    // The item is still readable until the event loop turns.
    EXPECT_EQ(child->text(QmrBrowserItem::Name), QStringLiteral("one.mov"));
    QCoreApplication::processEvents();
    // Once gone, the same paths can be added again.
    add({path("h.mov")});
    EXPECT_EQ(model->rowCount(), 2);
}

TEST_F(BrowserModelTest, RemoveItemAndClear) {
    for (const char* name : {"a.mov", "b.mov", "c.mov"}) touch(path(name));
    add({path("a.mov"), path("b.mov"), path("c.mov")});
    QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);
    model->removeItem(model->index(1, 0));
    ASSERT_EQ(removed.size(), 1);
    // Argument 1 of rowsRemoved is the first removed row, here that of "b.mov".
    EXPECT_EQ(removed.at(0).at(1).toInt(), 1);
    model->clear();
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(model->findItem(model->root(), 0, path("a.mov")), nullptr);
    // Clearing an empty model must be harmless too; the testers would stop on a removal announced
    // for no rows.
    model->clear();
}

TEST_F(BrowserModelTest, ReportsFillColumnsKeepMarksAndLandOnlyOnTheirItem) {
    touch(path("a.mov"));
    touch(path("folder1/x.mov"));
    touch(path("folder2/y.mov"));
    add({path("a.mov"), path("folder1"), path("folder2")});
    QmrBrowserItem* item = model->findItem(model->root(), 0, path("a.mov"));
    const QString id = item->text(QmrBrowserItem::Id);
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy shown(model.get(), &QmrBrowserModel::shownInfoChanged);
    QVariantMap info{{"online", "Yes"},        {"tracks", "1V, 2A"}, {"mark_in", "00:00:01:00"},
                     {"mark_out", "00:00:02:00"}, {"genre", "Video"},  {"sequence", "No"},
                     {"status", "Ok"},         {"unknown_key", "z"}};
    // Written straight to the item, so the model sends no notice for it. The mark set here must
    // win over the report's "00:00:01:00", while the mark out, still empty, is filled from the
    // report.
    item->setData(QmrBrowserItem::MarkIn, QStringLiteral("00:00:00:10"));
    ASSERT_TRUE(model->applyInfo(id, path("a.mov"), info).isValid());
    // One notice covers all the columns the report changed, and the key no column knows is passed
    // over.
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(item->text(QmrBrowserItem::positionOfColumn(6)), QStringLiteral("1V, 2A"));
    EXPECT_EQ(item->text(QmrBrowserItem::MarkIn), QStringLiteral("00:00:00:10"));
    EXPECT_EQ(item->text(QmrBrowserItem::MarkOut), QStringLiteral("00:00:02:00"));
    EXPECT_EQ(item->text(QmrBrowserItem::Online), QStringLiteral("Yes"));
    // This signal carries the same index range as dataChanged, and a flag that tells whether any
    // column changed.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0][0].value<QModelIndex>(), changed[0][0].value<QModelIndex>());
    EXPECT_EQ(shown[0][1].value<QModelIndex>(), changed[0][1].value<QModelIndex>());
    EXPECT_TRUE(shown[0][2].toBool());
    // The same report again changes no column: only its thumbnail is news.
    ASSERT_TRUE(model->applyInfo(id, path("a.mov"), info).isValid());
    EXPECT_EQ(changed.size(), 1);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[1][0].value<QModelIndex>(), model->indexForItem(item));
    EXPECT_EQ(shown[1][1].value<QModelIndex>(), model->indexForItem(item));
    EXPECT_FALSE(shown[1][2].toBool());

    // Offline: the stored columns stay, Online says No.
    ASSERT_TRUE(model->applyInfo(id, path("a.mov"), {{"online", "No"}, {"tracks", ""}}).isValid());
    // The empty "tracks" of an offline report must not wipe what an earlier probe found.
    EXPECT_EQ(item->text(QmrBrowserItem::positionOfColumn(6)), QStringLiteral("1V, 2A"));
    EXPECT_EQ(item->text(QmrBrowserItem::Online), QStringLiteral("No"));

    // Another path, an unknown id, a folder's id, empty parts: nothing.
    EXPECT_FALSE(model->applyInfo(id, path("b.mov"), info).isValid());
    EXPECT_FALSE(model->applyInfo(QStringLiteral("{nobody}"), path("a.mov"), info).isValid());
    // Every folder has "folder" as its id, so a report under that id could land on the wrong one.
    // It is refused even with a correct folder path.
    EXPECT_FALSE(model->applyInfo(QStringLiteral("folder"), path("folder2"), info).isValid());
    EXPECT_FALSE(model->applyInfo(id, QString(), info).isValid());
    EXPECT_FALSE(model->applyInfo(id, path("a.mov"), {}).isValid());
    EXPECT_EQ(model->findItem(model->root(), 0, path("folder1"))->text(QmrBrowserItem::Path), path("folder1"));
    EXPECT_EQ(model->findItem(model->root(), 0, path("folder2"))->text(QmrBrowserItem::Path), path("folder2"));
}

TEST_F(BrowserModelTest, IconsFollowGenreOnlineAndStatus) {
    for (const char* name : {"a.mov", "b.mov", "c.mov", "d.mov", "e.mov"}) touch(path(name));
    touch(path("f/x.mov"));
    add({path("a.mov"), path("b.mov"), path("c.mov"), path("d.mov"), path("e.mov"), path("f")});
    auto icon = [&](int row) { return qvariant_cast<QIcon>(model->data(model->index(row, 0), Qt::DecorationRole)); };
    // QVariantMap has text keys, so the positions are turned into text by key() and back into
    // numbers here. The values go straight into the item without a notice, which is enough because
    // icon() asks the model anew each time.
    auto set = [&](int row, const QVariantMap& values) {
        QmrBrowserItem* item = model->itemForIndex(model->index(row, 0));
        for (auto it = values.begin(); it != values.end(); ++it) item->setData(it.key().toInt(), it.value());
    };
    auto key = [](int position) { return QString::number(position); };
    set(0, {{key(QmrBrowserItem::Genre), "Video"}, {key(QmrBrowserItem::Online), "Yes"}});
    set(1, {{key(QmrBrowserItem::Genre), "Video"}, {key(QmrBrowserItem::Online), "No"}});
    set(2, {{key(QmrBrowserItem::Genre), "Video"}, {key(QmrBrowserItem::Status), "Read error"}});
    set(3, {{key(QmrBrowserItem::Genre), "Mystery"}, {key(QmrBrowserItem::Online), "No"}});
    set(4, {{key(QmrBrowserItem::Genre), "Audio"}, {key(QmrBrowserItem::Online), "Yes"}});
    const QIcon video(":/qovapp/media/slate/video.png");
    const QIcon videoOffline(":/qovapp/media/slate/video-offline.png");
    const QIcon unknown(":/qovapp/media/slate/unknown.png");
    const QIcon unknownOffline(":/qovapp/media/slate/unknown-offline.png");
    const QIcon audio(":/qovapp/media/slate/audio.png");
    // QIcon has no comparison of its own, so both are drawn at 16 x 16 and compared pixel by
    // pixel.
    auto same = [](const QIcon& a, const QIcon& b) {
        return a.pixmap(16, 16).toImage() == b.pixmap(16, 16).toImage();
    };
    EXPECT_TRUE(same(icon(0), video));
    EXPECT_TRUE(same(icon(1), videoOffline));
    // A read error overrides the genre: the row says "Video" but shows the unknown icon.
    EXPECT_TRUE(same(icon(2), unknown));
    EXPECT_TRUE(same(icon(3), unknownOffline));
    EXPECT_TRUE(same(icon(4), audio));
    EXPECT_TRUE(same(icon(5), unknown));  // a folder has no genre
    // Guards the checks above. If the resources failed to load, all the icons would be blank and
    // equal, and only this line would fail.
    EXPECT_FALSE(same(video, unknown));
}

TEST_F(BrowserModelTest, SequenceNamesShowWithoutTheirNumber) {
    touch(path("shot_0001.dpx"));
    add({path("shot_0001.dpx")});
    QmrBrowserItem* item = model->itemForIndex(model->index(0, 0));
    EXPECT_EQ(model->data(model->index(0, 0)).toString(), QStringLiteral("shot_0001.dpx"));
    // The flag changes only what is shown: with it "shot_0001.dpx" appears as "shot_.dpx". The
    // next column must still give its stored value.
    item->setData(QmrBrowserItem::Sequence, QStringLiteral("Yes"));
    EXPECT_EQ(model->data(model->index(0, 0)).toString(), QStringLiteral("shot_.dpx"));
    EXPECT_EQ(model->data(model->index(0, 1)).toString(), item->text(QmrBrowserItem::Id));
}

TEST_F(BrowserModelTest, AddedFilesAreProbedOnceAndReportsNotify) {
    auto probing = std::make_unique<QmrBrowserModel>(nullptr, true);
    QAbstractItemModelTester watch(probing.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    touch(path("p/one.xyz"));
    touch(path("p/two.xyz"));
    // "one.xyz" is named twice, through its folder and by itself, and must be probed once. That
    // makes two reports, not three.
    const QStringList paths{path("p"), path("p/one.xyz")};
    QSignalSpy changed(probing.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy reported(probing.get(), &QmrBrowserModel::probeReported);
    probing->addPaths(QModelIndex(), &paths, 0, false);
    // The wait is static, so it is not tied to this model. The counts below rely on the reports
    // having been applied by the time it returns.
    ASSERT_TRUE(QmrBrowserModel::waitForProbes(60000));
    EXPECT_EQ(reported.size(), 2);
    // Reports of one pass share a notice: each file's row is named once.
    int rows = 0;
    // Adds up the rows of each range, so the sum is 2 whether the files share one notice or have
    // one each.
    for (const QList<QVariant>& notice : changed)
        rows += notice.at(1).toModelIndex().row() - notice.at(0).toModelIndex().row() + 1;
    EXPECT_EQ(rows, 2);
    QmrBrowserItem* one = probing->findItem(probing->root(), 0, path("p/one.xyz"));
    ASSERT_NE(one, nullptr);
    // The file exists but cannot be read as media: Online stays "Yes" and only the status tells of
    // the failure.
    EXPECT_EQ(one->text(QmrBrowserItem::Status), QStringLiteral("Read error"));
    EXPECT_EQ(one->text(QmrBrowserItem::Online), QStringLiteral("Yes"));
}

TEST_F(BrowserModelTest, NamesThatAreNotUtf8DoNotStopTheAdd) {
    QDir().mkpath(path("raw"));
    // The bytes ff and fe never occur in UTF-8, so the name is joined as raw bytes and created
    // with open(): a QString could not carry it unchanged.
    const QByteArray bad = QFile::encodeName(path("raw")) + "/bad\xff\xfe.mov";
    const int fd = ::open(bad.constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    touch(path("raw/good.mov"));
    add({path("raw")});
    // Qt's listing leaves out a name that does not decode (no path of ours
    // could open it); the rest is added.
    const QModelIndex raw = model->index(0, 0);
    ASSERT_EQ(model->rowCount(raw), 1);
    EXPECT_NE(model->findItem(model->root(), 0, path("raw/good.mov")), nullptr);
}

// A pass ends at its time budget, however many reports wait: with none
// left of it, each pass applies the one report every pass takes.
TEST_F(BrowserModelTest, APassEndsAtItsTimeBudget) {
    constexpr int kFiles = 6;
    QStringList paths;
    for (int i = 0; i < kFiles; ++i) {
        paths << path(QStringLiteral("t%1.mov").arg(i));
        touch(paths.last());
    }
    add(paths);
    // The first value bounds a pass by its number of reports, the second by its milliseconds.
    model->setReportPass(0, 0);
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy reported(model.get(), &QmrBrowserModel::probeReported);
    const QVariantMap report{{"online", "Yes"}, {"status", "Ok"}};
    for (int row = 0; row < kFiles; ++row)
        model->queueInfoAtPath(model->textAt(model->index(row, 0), QmrBrowserItem::Id), paths.at(row), false, report);
    // qWaitFor runs the event loop, and that is where the passes take place.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported.size() == kFiles; }, 10000));
    // The rows are adjacent, so one pass over all of them would have sent a single notice. Six
    // notices mean six passes.
    EXPECT_EQ(changed.size(), kFiles);
}

// Reports that arrive together are applied by passes on the event loop,
// each bounded (here by a count, which a slow machine cannot change); a
// pass announces each run of adjacent rows it changed once, over the
// columns that changed, and lays nothing out again. A report that changes
// no column announces only its thumbnail.
TEST_F(BrowserModelTest, QueuedReportsAreAppliedInBoundedPassesThatAnnounceOnlyTheirRows) {
    constexpr int kPass = 64;
    model->setReportPass(kPass, 60000);
    // This makes 136 files. With one skipped, 135 reports are queued, which takes passes of 64, 64
    // and 7.
    constexpr int kFiles = 2 * kPass + 8;
    // The skipped row lies inside the first pass, so that pass has to announce two separate runs.
    constexpr int kSkipped = 20;
    QStringList paths;
    for (int i = 0; i < kFiles; ++i) {
        paths << path(QStringLiteral("f%1.mov").arg(i, 3, 10, QChar('0')));
        touch(paths.last());
    }
    add(paths);
    const auto idOf = [&](int row) { return model->textAt(model->index(row, 0), QmrBrowserItem::Id); };
    const QVariantMap report{{"online", "Yes"}, {"status", "Ok"}, {"genre", "Video"}, {"rate", "29.97"}};
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy shown(model.get(), &QmrBrowserModel::shownInfoChanged);
    QSignalSpy reported(model.get(), &QmrBrowserModel::probeReported);
    // Watches the sorted proxy, not the model: changes outside the sort column must not make it
    // lay its rows out again.
    QSignalSpy layouts(&proxy, &QAbstractItemModel::layoutChanged);
    for (int row = 0; row < kFiles; ++row)
        if (row != kSkipped) model->queueInfoAtPath(idOf(row), paths.at(row), false, report);
    // Queuing applies nothing by itself. Until the event loop turns, no report has reached its
    // row.
    EXPECT_TRUE(reported.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported.size() == kFiles - 1; }, 10000));

    // The range starts reversed, so the first column found sets both ends. The loop then widens it
    // to the outermost columns among these keys, wherever the table places them.
    int firstColumn = QMR::kBrowserColumnCount;
    int lastColumn = -1;
    for (const char* key : {"status", "genre", "rate"}) {
        for (const QMR::BrowserColumn& column : QMR::browserColumns) {
            if (QLatin1String(column.key) != QLatin1String(key)) continue;
            firstColumn = std::min(firstColumn, column.column);
            lastColumn = std::max(lastColumn, column.column);
        }
    }
    // The first pass applies 64 reports: rows 0 to 19 are 20 of them and rows 21 to 64 the other
    // 44. The second covers rows 65 to 128 and the third the last seven, 129 to 135. Rows 64 and
    // 65 are adjacent but belong to different passes, so their runs are not joined.
    const std::vector<std::pair<int, int>> runs = {
        {0, kSkipped - 1}, {kSkipped + 1, kPass}, {kPass + 1, 2 * kPass}, {2 * kPass + 1, kFiles - 1}};
    ASSERT_EQ(changed.size(), int(runs.size()));
    for (int i = 0; i < changed.size(); ++i) {
        const QModelIndex first = changed.at(i).at(0).toModelIndex();
        const QModelIndex last = changed.at(i).at(1).toModelIndex();
        EXPECT_EQ(std::make_pair(first.row(), last.row()), runs[size_t(i)]) << "notice " << i;
        EXPECT_EQ(first.column(), firstColumn);
        EXPECT_EQ(last.column(), lastColumn);
    }
    EXPECT_EQ(shown.size(), int(runs.size()));
    EXPECT_TRUE(layouts.isEmpty());
    for (int row = 0; row < kFiles; ++row)
        EXPECT_EQ(model->textAt(model->index(row, 0), QmrBrowserItem::Status), row == kSkipped ? "" : "Ok") << row;

    // The same again changes nothing: the thumbnail's notice alone, one
    // for the run.
    changed.clear();
    shown.clear();
    reported.clear();
    // The report is the one these rows already hold, so no cell changes. They are adjacent and
    // queued together, and so share one notice with the flag off.
    for (int row : {3, 4}) model->queueInfoAtPath(idOf(row), paths.at(row), false, report);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported.size() == 2; }, 10000));
    EXPECT_TRUE(changed.isEmpty());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.at(0).at(0).toModelIndex().row(), 3);
    EXPECT_EQ(shown.at(0).at(1).toModelIndex().row(), 4);
    EXPECT_FALSE(shown.at(0).at(2).toBool());
}
