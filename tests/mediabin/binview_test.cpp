// The bin view over its model and filter: drops (sequence folders,
// refusals warned after the drop, duplicates), its keys, its context
// menu, selection by path, removals, items named by the bin model's
// indexes through sorts and searches, and reports arriving after the view
// is gone.
#include "mediabin/binview.h"

#include "app/services/prompt.h"
#include "app/widgets/qovmenu.h"
#include "mediabin/acceptedmedia.h"
#include "mediabin/binfilterproxy.h"
#include "mediabin/binheaderview.h"
#include "mediabin/binitem.h"
#include "mediabin/binmodel.h"
#include "tests/mediabin/support/mediafixtures.h"
#include "tests/mediabin/support/qstringprint.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPushButton>
#include <QTimer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

namespace {

using binfixtures::touch;

// Waits for the background probes (up to 60000 for the slowest), then runs the event loop twice:
// the first pass delivers what the probes posted, the second gives a turn to anything that
// handling it posted. Tests call this before they look at values a probe fills in.
void drainProbes() {
    QmrBrowserModel::waitForProbes(60000);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// The view as the bin panel wires it, in a plain host window.
class BrowserViewTest : public testing::Test {
protected:
    // Builds the chain model, filter, view in that order, so the view gets a filter that already
    // has its source. The host is shown because the tests use row rectangles, scroll bars and a
    // modal box, which need a laid-out window.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        host.resize(500, 200);
        // The host owns the view as its child widget, so the fixture keeps a plain pointer and
        // never deletes it.
        view = new QmrBrowserView(&host);
        view->resize(500, 200);
        model = std::make_unique<QmrBrowserModel>(nullptr, true);
        proxy.setSourceModel(model.get());
        proxy.setDynamicSortFilter(true);
        view->setModel(&proxy);
        view->loadPersistantGUISettings();
        // Checks the filter's row and index signals through the whole test and aborts on the first
        // inconsistency, so a bad insert or removal fails where it happens.
        tester = std::make_unique<QAbstractItemModelTester>(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
        host.show();
        // Stands in for the modal box: each question's text is noted and Ok is answered at once.
        // It captures the fixture, so TearDown has to replace it before the members go.
        QmrPrompt::setResponder([this](const QmrPrompt::Question& question) {
            questions << question.text;
            return QMessageBox::Ok;
        });
    }
    void TearDown() override {
        // Reports still under way are delivered while the model and view exist; the responder is
        // replaced only afterwards, so a late question still finds one.
        drainProbes();
        QmrPrompt::setResponder(&QmrPrompt::nonDestructiveAnswer);
    }
    // Plays a whole drop at a viewport position. Both events are sent, not posted, so the view's
    // handler has run when this returns, while anything it deferred to the event loop is still
    // waiting. That difference is what the tests of the warning rely on.
    void drop(const QList<QUrl>& urls, QPoint at = QPoint(20, 40)) {
        QMimeData mime;
        mime.setUrls(urls);
        // The application hands a drop only to the widget that took the
        // drag's entry.
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &enter);
        QDropEvent event(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &event);
    }
    // Sends the key straight to the view, so the test does not depend on which window has the
    // focus. The text is given apart from the code because a synthetic event does not derive one
    // from the other.
    void key(int code, const QString& text = QString()) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
        QCoreApplication::sendEvent(view, &press);
    }
    // Makes count empty files and adds them at the top level. Numbers are padded to three digits,
    // clip_000.xyz, clip_001.xyz and so on, so the order by name is also the order of creation and
    // the sort test can predict rows.
    void addFiles(int count) {
        QStringList paths;
        for (int i = 0; i < count; ++i) {
            const QString path = dir.filePath(QStringLiteral("clip_%1.xyz").arg(i, 3, 10, QLatin1Char('0')));
            touch(path);
            paths << path;
        }
        view->addPaths(QModelIndex(), &paths, 0, false);
        drainProbes();
    }

    QTemporaryDir dir;
    QWidget host;
    QmrBrowserView* view = nullptr;
    // Members are destroyed in reverse order: the tester first, then the filter, the model, and
    // last the host with the view in it. The tester must not outlive the filter it watches.
    std::unique_ptr<QmrBrowserModel> model;
    QmrBrowserSortFilterProxyModel proxy;
    std::unique_ptr<QAbstractItemModelTester> tester;
    QStringList questions;
};

}  // namespace

// A folder of numbered frames becomes one item that carries the path of the first frame, not of
// the folder. The sequence flag and the shortened name are checked only after the probes have
// reported.
TEST_F(BrowserViewTest, ASequenceFolderDropsAsItsFirstImage) {
    const QString first = binfixtures::dpxSequence();
    ASSERT_FALSE(first.isEmpty());
    const QString folder = QFileInfo(first).path();
    EXPECT_EQ(QMR::firstSequenceImageInFolder(folder), first);
    QSignalSpy dropped(view, &QmrBrowserView::itemDropped);
    drop({QUrl::fromLocalFile(folder)});
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(dropped.size(), 1);
    QmrBrowserItem* item = model->itemForIndex(model->index(0, 0));
    EXPECT_EQ(item->text(QmrBrowserItem::Path), first);
    drainProbes();
    EXPECT_EQ(item->text(QmrBrowserItem::Sequence), QStringLiteral("Yes"));
    // The shown name is the file name without its frame digits, while the path column keeps the
    // full first frame.
    EXPECT_EQ(model->data(model->index(0, 0)).toString(), QStringLiteral("shot_.dpx"));
    // The report selected the dropped item.
    EXPECT_EQ(view->currentItem(), model->index(0, 0));
    EXPECT_TRUE(questions.isEmpty());

    // Dropped again: announced, not added, not probed.
    drop({QUrl::fromLocalFile(folder)});
    // The spy counts from the start of the test, so 2 means one more announcement for the repeated
    // drop; the row count staying at 1 shows that no second item was made.
    EXPECT_EQ(dropped.size(), 2);
    EXPECT_EQ(model->rowCount(), 1);
}

// Five URLs, four refused for different reasons: an unsupported extension, a named pipe with a
// movie's extension, a URL that is not a local file, and a path that does not exist. Four refusals
// must still give a single question, and must not keep the fifth file out.
TEST_F(BrowserViewTest, RefusedDropsWarnOnceAfterTheDrop) {
    touch(dir.filePath("notes.xyz"));
    // Opening a named pipe for reading blocks until a writer comes, so a .mov name alone must not
    // be enough to accept the entry.
    ASSERT_EQ(mkfifo(dir.filePath("pipe.mov").toUtf8().constData(), 0600), 0);
    const QString wav = binfixtures::wav(48000);
    ASSERT_FALSE(wav.isEmpty());
    drop({QUrl::fromLocalFile(dir.filePath("notes.xyz")), QUrl::fromLocalFile(dir.filePath("pipe.mov")),
          QUrl(QStringLiteral("http://example.com/a.mov")), QUrl::fromLocalFile(dir.filePath("missing.mov")),
          QUrl::fromLocalFile(wav)});
    // The wav is added; the box waits for the drop to have returned.
    EXPECT_EQ(model->rowCount(), 1);
    // No event loop has run since the drop was sent, so a question here would mean that the drop
    // handler itself had asked it.
    EXPECT_TRUE(questions.isEmpty());
    QCoreApplication::processEvents();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions.first(),
              QStringLiteral("One or more dropped files were not added because file-type(s) are unsupported."));
}

// Without a responder the question is the real modal box, over the
// active window once the drop has returned; OK closes it.
TEST_F(BrowserViewTest, TheRealWarningBoxComesAfterTheDropAndOkClosesIt) {
    // An empty responder removes the fixture's recorder, so the question goes to a real
    // QMessageBox.
    QmrPrompt::setResponder({});
    touch(dir.filePath("notes.xyz"));
    int boxes = 0;
    QString title, text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QTimer poll;
    poll.setInterval(10);
    // The box may hold control in an event loop of its own until it is answered. The timer keeps
    // firing in such a loop, which is how the click gets through while the waiting loop below is
    // stuck inside it.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        ++boxes;
        // Everything is copied before the click, because the box may be gone once OK has closed
        // it.
        title = box->windowTitle();
        text = box->text();
        buttons = box->standardButtons();
        icon = box->icon();
        box->button(QMessageBox::Ok)->click();
    });
    poll.start();
    drop({QUrl::fromLocalFile(dir.filePath("notes.xyz"))});
    // A box run inside the drop would have spun an event loop, and the timer would have counted it
    // by now.
    EXPECT_EQ(boxes, 0) << "no box inside the drop";
    QElapsedTimer timer;
    // Limits the wait to five seconds, so a box that never comes fails the count below instead of
    // hanging the run.
    timer.start();
    while (boxes == 0 && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    poll.stop();
    ASSERT_EQ(boxes, 1);
    EXPECT_EQ(title, QCoreApplication::applicationName());
    EXPECT_EQ(text, QStringLiteral("One or more dropped files were not added because file-type(s) are unsupported."));
    EXPECT_EQ(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(icon, QMessageBox::Warning);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(model->rowCount(), 0);
}

// Whatever item lies under the cursor, dropped files land at the top level.
TEST_F(BrowserViewTest, ADropOntoAFolderItemLandsAtTheTopLevel) {
    touch(dir.filePath("folder/in.xyz"));
    const QStringList paths{dir.filePath("folder")};
    view->addPaths(QModelIndex(), &paths, 0, false);
    drainProbes();
    // Opens the folder so that its child row has a rectangle to drop on further down.
    view->expandAll();
    const QModelIndex folder = model->index(0, 0);
    ASSERT_EQ(model->rowCount(folder), 1);
    const QString wav = binfixtures::wav(48000);
    ASSERT_FALSE(wav.isEmpty());
    // Positions come from the filter's indexes, since those are what the view shows, while results
    // are read from the bin model. A drop taken into the folder would raise the folder's count and
    // leave the top level at 1.
    drop({QUrl::fromLocalFile(wav)}, view->visualRect(proxy.index(0, 0)).center());
    EXPECT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->rowCount(folder), 1);
    EXPECT_EQ(model->itemForIndex(model->index(1, 0))->text(QmrBrowserItem::Path), wav);
    // Onto the folder's file: the same.
    const QString other = binfixtures::wav(96000);
    // The inner index is the folder's first child, so this drop lands on a file inside the folder.
    // The other wav has a path of its own; a repeated one would be taken as a duplicate and add no
    // row.
    drop({QUrl::fromLocalFile(other)}, view->visualRect(proxy.index(0, 0, proxy.index(0, 0))).center());
    EXPECT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->rowCount(folder), 1);
    EXPECT_TRUE(questions.isEmpty());
}

TEST_F(BrowserViewTest, KeysScrollSelectAndAsk) {
    // Sixty rows overflow the 200 pixel height, and the wide first column with all the others
    // shown overflows the 500 pixel width. Without both, the scroll bars would have no range and
    // the checks could not tell a working key from a dead one.
    addFiles(60);
    view->setColumnWidth(0, 400);
    for (int column = 1; column < 24; ++column) view->header()->setSectionHidden(column, false);
    view->setCurrentIndex(proxy.index(0, 0));
    QSignalSpy remove(view, &QmrBrowserView::removeSelected);
    QSignalSpy doubled(view, &QmrBrowserView::doubleClickedItem);

    // The letter keys move the current row: j from 0 to 1, k back to 0.
    key(Qt::Key_J, QStringLiteral("j"));
    EXPECT_EQ(view->currentIndex().row(), 1);
    key(Qt::Key_K, QStringLiteral("k"));
    EXPECT_EQ(view->currentIndex().row(), 0);

    key(Qt::Key_Dollar, QStringLiteral("$"));
    EXPECT_GT(view->horizontalScrollBar()->value(), 0);
    key(Qt::Key_0, QStringLiteral("0"));
    EXPECT_EQ(view->horizontalScrollBar()->value(), 0);

    // Page Down, End and Home only scroll. The current row is checked to stay at 0, unlike in a
    // stock item view, where these keys move it.
    key(Qt::Key_PageDown);
    EXPECT_GT(view->verticalScrollBar()->value(), 0);
    EXPECT_EQ(view->currentIndex().row(), 0);
    key(Qt::Key_End);
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    EXPECT_EQ(view->currentIndex().row(), 0);
    key(Qt::Key_Home);
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);

    key(Qt::Key_Delete);
    EXPECT_EQ(remove.size(), 1);
    key(Qt::Key_Return);
    ASSERT_EQ(doubled.size(), 1);
    // The signal carries the bin model's index, so it is compared with currentItem() and not with
    // currentIndex(), which belongs to the filter.
    EXPECT_EQ(doubled.at(0).at(0).value<QModelIndex>(), view->currentItem());
}

TEST_F(BrowserViewTest, ContextMenuNamesTheItemAndItsActions) {
    touch(dir.filePath("folder/in.xyz"));
    const QStringList paths{dir.filePath("folder")};
    view->addPaths(QModelIndex(), &paths, 0, false);
    drainProbes();
    // The event goes to the viewport, so its position is in viewport coordinates, the same ones
    // visualRect answers in.
    const QRect row = view->visualRect(proxy.index(0, 0));
    QContextMenuEvent onItem(QContextMenuEvent::Mouse, row.center());
    QCoreApplication::sendEvent(view->viewport(), &onItem);
    QovMenu* menu = view->contextMenu();
    ASSERT_EQ(menu->count(), 6);
    EXPECT_EQ(menu->itemText(0), QStringLiteral("Reveal folder in File Manager"));
    // Each entry's data is a map whose key names the action. For this entry the value is the path
    // to reveal; for the others only the presence of the key is checked.
    EXPECT_EQ(menu->itemData(0).toMap().value("show_file_browser").toString(), dir.filePath("folder"));
    EXPECT_EQ(menu->itemText(2), QStringLiteral("Delete Bin Item"));
    EXPECT_TRUE(menu->itemData(2).toMap().contains("delete_bin_item"));
    EXPECT_EQ(menu->itemText(3), QStringLiteral("Delete Media..."));
    EXPECT_TRUE(menu->itemData(3).toMap().contains("delete_bin_media"));
    EXPECT_EQ(menu->itemText(5), QStringLiteral("Batch Capture..."));
    EXPECT_TRUE(menu->itemData(5).toMap().contains("batch_capture_browser"));
    // Hidden by hand first, so the last check shows whether the second event opened the menu
    // again.
    menu->hide();
    // A point near the bottom of the view, below the listed rows. The entries of the earlier menu
    // must be cleared too, or they would still act on the folder.
    QContextMenuEvent onNothing(QContextMenuEvent::Mouse, QPoint(10, 190));
    QCoreApplication::sendEvent(view->viewport(), &onNothing);
    EXPECT_EQ(menu->count(), 0);
    EXPECT_FALSE(menu->isVisible());
}

TEST_F(BrowserViewTest, SelectingByPathAndRemovingWithContents) {
    touch(dir.filePath("f/a.xyz"));
    touch(dir.filePath("b.xyz"));
    const QStringList paths{dir.filePath("f"), dir.filePath("b.xyz")};
    view->addPaths(QModelIndex(), &paths, 0, false);
    drainProbes();
    view->expandAll();
    EXPECT_TRUE(view->selectItemWithPath(dir.filePath("f/a.xyz")));
    EXPECT_EQ(view->currentItem(), view->itemForPath(dir.filePath("f/a.xyz")));
    // The filter now hides f/a.xyz while the model still holds it. Selecting it must fail and also
    // drop the earlier selection, so that no later action falls on a row the user cannot see.
    proxy.setFilterText(QStringLiteral("b.xyz"));
    EXPECT_FALSE(view->selectItemWithPath(dir.filePath("f/a.xyz")));
    EXPECT_TRUE(view->selectionModel()->selectedRows().isEmpty());
    EXPECT_FALSE(view->selectItemWithPath(QString()));
    proxy.setFilterText(QString());

    QStringList files;
    // An invalid index starts the walk at the root. Only files are listed, depth first: the folder
    // f gives its content but not its own path.
    view->collectFilePaths(QModelIndex(), &files);
    EXPECT_EQ(files, QStringList({dir.filePath("f/a.xyz"), dir.filePath("b.xyz")}));
    QSignalSpy removed(view, &QmrBrowserView::itemRemoved);
    // The list names the folder and also the file inside it. Taking the folder out takes the file
    // along, so each path must be announced once, two signals in all, and the second index must
    // not be used after its row is gone.
    QModelIndexList indexes{model->index(0, 0), model->index(0, 0, model->index(0, 0))};
    view->removeItems(indexes);
    ASSERT_EQ(removed.size(), 2);
    EXPECT_EQ(removed.at(0).at(0).toString(), dir.filePath("f"));
    EXPECT_EQ(removed.at(1).at(0).toString(), dir.filePath("f/a.xyz"));
    EXPECT_EQ(model->rowCount(), 1);
}

// The view names items by the bin model's indexes (column 0): a sort or a
// search of the filter shown changes neither what its signals carry nor
// what a kept index names, and a kept index of a removed row, or one of
// the filter, is no item.
TEST_F(BrowserViewTest, ItemsAreNamedInTheBinModelWhateverTheSortAndSearch) {
    addFiles(3);
    const QString second = dir.filePath("clip_001.xyz"), third = dir.filePath("clip_002.xyz");
    // A persistent index follows its row through inserts and removals in the bin model, and turns
    // invalid when the row goes.
    const QPersistentModelIndex kept = view->itemForPath(third);
    ASSERT_EQ(kept, model->index(2, 0));
    QSignalSpy selected(view, &QmrBrowserView::selectedItemChanged);
    QSignalSpy doubled(view, &QmrBrowserView::doubleClickedItem);

    view->sortByColumn(0, Qt::DescendingOrder);
    // In descending order the filter shows clip_002, clip_001, clip_000, so its row 1 is clip_001,
    // row 1 of the model as well. Column 3 is made current to show that the signal still carries
    // column 0.
    view->setCurrentIndex(proxy.index(1, 3));
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0][0].value<QModelIndex>(), model->index(1, 0));
    EXPECT_EQ(view->currentItem(), view->itemForPath(second));

    // With the search, row 0 of the filter is row 1 of the model, so an index passed on without
    // mapping would name clip_000 here.
    proxy.setFilterText(QStringLiteral("clip_001"));
    ASSERT_EQ(proxy.rowCount(), 1);
    view->doubleClickedCustom(proxy.index(0, 2));
    ASSERT_EQ(doubled.size(), 1);
    EXPECT_EQ(doubled[0][0].value<QModelIndex>(), model->index(1, 0));
    EXPECT_EQ(view->currentItem(), model->index(1, 0));
    EXPECT_FALSE(view->mapFromSource(kept).isValid()) << "searched out";
    // The item is only hidden by the search, so its model index still reads, although it has no
    // counterpart in the filter.
    EXPECT_EQ(model->textAt(kept, QmrBrowserItem::Path), third);
    EXPECT_TRUE(model->textAt(proxy.index(0, 0), QmrBrowserItem::Path).isEmpty()) << "the filter's index is refused";
    EXPECT_FALSE(model->isItem(proxy.index(0, 0)));
    proxy.setFilterText(QString());

    QModelIndexList gone{kept};
    view->removeItems(gone);
    EXPECT_FALSE(kept.isValid());
    EXPECT_FALSE(model->isItem(kept));
    EXPECT_TRUE(model->textAt(kept, QmrBrowserItem::Path).isEmpty());
    const QStringList more{dir.filePath("more.xyz")};
    touch(more[0]);
    // The kept index is invalid by now, and an invalid parent means the root. One of the three
    // rows went and one came, which makes three again, the new one last.
    view->addPaths(kept, &more, 0, false);
    ASSERT_EQ(model->rowCount(), 3) << "added at the top level";
    EXPECT_EQ(view->itemForPath(more[0]), model->index(2, 0));
}

// The failure this looks for is a crash or a hang, not a wrong value: probes started for a view
// finish after that view has been destroyed.
TEST(BrowserViewLifetime, ReportsInFlightOutliveTheView) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList paths;
    for (int i = 0; i < 16; ++i) {
        const QString path = dir.filePath(QStringLiteral("f%1.xyz").arg(i));
        touch(path);
        paths << path;
    }
    paths << binfixtures::wav(48000);
    for (int round = 0; round < 3; ++round) {
        // Held by pointer so that it can be destroyed at a chosen moment, before the model and
        // filter of the same round.
        auto view = std::make_unique<QmrBrowserView>();
        QmrBrowserModel model(nullptr, true);
        QmrBrowserSortFilterProxyModel proxy;
        proxy.setSourceModel(&model);
        view->setModel(&proxy);
        view->addPaths(QModelIndex(), &paths, 0, true);
        // The view goes first, with probes possibly still running. The events are then processed
        // while the model lives, and the model itself goes at the end of the round, so both orders
        // of loss are met.
        view.reset();
        QCoreApplication::processEvents();
    }
    // Lets the probes left over from all rounds finish with none of their views or models
    // remaining.
    drainProbes();
    SUCCEED();
}

namespace {

// The regions the viewport paints.
class PaintedRegions : public QObject {
public:
    explicit PaintedRegions(QWidget* widget) { widget->installEventFilter(this); }
    // The union of all paint regions since it was last cleared. A test resets it to forget the
    // painting done so far.
    QRegion painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The cast is valid because the type has just been checked. The event is passed on to the
        // base class and not swallowed, so the viewport still paints.
        if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

// Reports repaint their rows, whole (the icon beside the name with them),
// not the viewport: a pass of reports costs the paint of a few rows.
TEST(BrowserViewPaint, ReportsRepaintTheirRowsOnly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList paths;
    for (int i = 0; i < 8; ++i) {
        paths << dir.filePath(QStringLiteral("f%1.mov").arg(i));
        touch(paths.last());
    }
    QmrBrowserModel model(nullptr, false);
    QmrBrowserSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    QmrBrowserView view;
    view.setModel(&proxy);
    view.resize(600, 300);
    view.addPaths(QModelIndex(), &paths, 0, false);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    PaintedRegions regions(view.viewport());
    // Lets the paints of the first showing and of the added rows settle, then forgets them, so
    // only what the reports cause is counted.
    QTest::qWait(100);
    regions.painted = QRegion();

    QRect band;
    // Two neighbouring rows, so that their united rectangle holds no third row between them, which
    // would hide a stray repaint.
    for (int i : {2, 3}) {
        const QModelIndex item = view.itemForPath(paths.at(i));
        band |= view.visualRect(view.mapFromSource(item));
        model.queueInfoAtPath(model.textAt(item, QmrBrowserItem::Id), paths.at(i), false,
                              {{"online", "Yes"}, {"status", "Ok"}, {"genre", "Video"}});
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !regions.painted.isEmpty(); }, 10000));
    // The wait above ends at the first paint; this gives later ones, a full repaint among them,
    // time to be recorded as well.
    QTest::qWait(50);
    // The rectangle of column 0 covers only the name cell, so the band is widened to the whole
    // viewport: the full width of the rows may be painted, but nothing above or below.
    const QRect row(0, band.top(), view.viewport()->width(), band.height());
    EXPECT_TRUE((regions.painted - QRegion(row)).isEmpty())
        << "painted " << regions.painted.boundingRect().top() << ".." << regions.painted.boundingRect().bottom()
        << ", rows " << row.top() << ".." << row.bottom();
    // One point just inside the left edge of the name cell, where the icon is, and one at the far
    // right show that whole rows were painted and not only the changed cells.
    EXPECT_TRUE(regions.painted.contains(QPoint(band.left() + 2, band.center().y())));
    EXPECT_TRUE(regions.painted.contains(QPoint(view.viewport()->width() - 2, band.center().y())));
}
