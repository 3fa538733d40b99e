// The bin view on a private X server in each theme: xdotool drags a DPX
// sequence folder from a test window into the view (one item, its first
// image) and an item out of it (its path as text); the view with every
// icon kind and the header's column menu open, saved as PNGs beside
// ImageMagick's capture of the screen; and the header's sections drawn at
// the default widths of the bin's column table.
#include "app/guitables.h"
#include "app/services/datasingleton.h"
#include "app/style/qovapplication.h"
#include "app/style/qovthemes.h"
#include "app/widgets/qovmenu.h"
#include "mediabin/binfilterproxy.h"
#include "mediabin/binheaderview.h"
#include "mediabin/binmodel.h"
#include "mediabin/binview.h"
#include "tests/app/support/screentheme.h"
#include "tests/mediabin/support/mediafixtures.h"
#include "tests/support/screenpaint.h"
#include "tests/support/xinput.h"

#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

extern bool g_binDisplay;

namespace {

using apptest::ScreenTheme;
using apptest::importScreen;

const QString kOutput = QStringLiteral(MERROW_TEST_OUTPUT_DIR "/gui");

// Presses at from, moves to to in steps and releases there, all through
// the X server; the event loop runs meanwhile (a drag runs its own). done
// says when the drop has been taken.
bool xdotoolDrag(const QPoint& from, const QPoint& to, const std::function<bool()>& done) {
    QStringList args{"mousemove", QString::number(from.x()), QString::number(from.y()), "sleep", "0.2",
                     "mousedown", "1", "sleep", "0.2"};
    constexpr int kSteps = 10;
    for (int i = 1; i <= kSteps; ++i) {
        const QPoint at = from + (to - from) * i / kSteps;
        args << "mousemove" << QString::number(at.x()) << QString::number(at.y()) << "sleep" << "0.1";
    }
    args << "sleep" << "0.3" << "mouseup" << "1";
    return testsupport::XdotoolWhileServing(args, done);
}

// A file manager's stand-in: drags one local path as a URL.
class DragSource : public QLabel {
public:
    DragSource(const QString& path, QWidget* parent) : QLabel(QStringLiteral("drag me"), parent), m_path(path) {
        setFrameShape(QFrame::Box);
        setAlignment(Qt::AlignCenter);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override { m_start = event->pos(); }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!(event->buttons() & Qt::LeftButton) || m_dragging) return;
        if ((event->pos() - m_start).manhattanLength() < QApplication::startDragDistance()) return;
        m_dragging = true;
        auto* mime = new QMimeData;
        mime->setUrls({QUrl::fromLocalFile(m_path)});
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        drag->exec(Qt::CopyAction);
        m_dragging = false;
    }

private:
    QString m_path;
    QPoint m_start;
    bool m_dragging = false;
};

// Takes a drop of text, as a text field of another window would.
class DropTarget : public QLabel {
public:
    explicit DropTarget(QWidget* parent) : QLabel(QStringLiteral("drop here"), parent) {
        setAcceptDrops(true);
        setFrameShape(QFrame::Box);
        setAlignment(Qt::AlignCenter);
    }
    QStringList texts;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (event->mimeData()->hasText()) event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent* event) override {
        texts << event->mimeData()->text();
        event->acceptProposedAction();
    }
};

// The widths of the header's sections as the X server shows them, read
// along a row of the screen's picture just below the header's top, above
// the titles: the header fills each section with its ground (the row's
// commonest colour) and closes it with an edge, so each run of the ground
// is the inside of a section, and the gap between the first two runs the
// edge every section ends with. Runs from the header's left, at most
// count of them.
std::vector<int> drawnSectionWidths(const QImage& screen, const QHeaderView* header, int count) {
    const QPoint origin = header->mapToGlobal(QPoint(0, 2));
    const int left = origin.x(), right = std::min(origin.x() + header->width(), screen.width());
    std::map<QRgb, int> colours;
    for (int x = left; x < right; ++x) ++colours[screen.pixel(x, origin.y())];
    QRgb ground = 0;
    int most = 0;
    for (const auto& [colour, n] : colours) {
        if (n > most) most = n, ground = colour;
    }
    std::vector<std::pair<int, int>> runs;
    for (int x = left; x < right && int(runs.size()) < count; ++x) {
        if (screen.pixel(x, origin.y()) != ground) continue;
        int end = x;
        while (end + 1 < right && screen.pixel(end + 1, origin.y()) == ground) ++end;
        runs.push_back({x, end});
        x = end;
    }
    std::vector<int> widths;
    if (runs.size() < 2) return widths;
    const int edge = runs[1].first - runs[0].second - 1;
    for (const auto& [start, end] : runs) widths.push_back(end - start + 1 + edge);
    return widths;
}

void drainProbes() {
    QmrBrowserModel::waitForProbes(60000);
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

class BinViewScreen : public testing::TestWithParam<ScreenTheme> {
protected:
    void SetUp() override {
        if (!g_binDisplay) GTEST_SKIP() << "Xvfb could not be started";
        QSettings().clear();
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override {
        drainProbes();
        QSettings().clear();
    }
    QTemporaryDir dir;
};

TEST_P(BinViewScreen, DragsInAndOutAndEveryIconKind) {
    const ScreenTheme c = GetParam();
    QovApplication::installTheme(c.theme);
    const QString folder = kOutput + "/" + c.name;
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString first = binfixtures::dpxSequence();
    ASSERT_FALSE(first.isEmpty());
    const QString sequence = QFileInfo(first).path();

    QWidget window;
    window.setWindowTitle(QStringLiteral("Bin"));
    window.resize(1000, 420);
    window.move(0, 0);
    auto* source = new DragSource(sequence, &window);
    source->setGeometry(10, 10, 150, 80);
    auto* target = new DropTarget(&window);
    target->setGeometry(10, 110, 150, 80);
    auto* view = new QmrBrowserView(&window);
    view->setGeometry(180, 10, 810, 400);
    QmrBrowserModel model(nullptr, true);
    QmrBrowserSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    proxy.setDynamicSortFilter(true);
    view->setModel(&proxy);
    view->loadPersistantGUISettings();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    testsupport::SyncWithXServer();

    // Without a saved layout the header shows the table's columns at the
    // table's widths, as drawn.
    std::vector<int> expected;
    for (const QMR::BrowserColumn& column : QMR::browserColumns) {
        if (column.shown) expected.push_back(column.width);
    }
    const QString headerScreen = folder + "/bin-view-header-screen.png";
    ASSERT_TRUE(importScreen(headerScreen));
    EXPECT_EQ(drawnSectionWidths(QImage(headerScreen), view->header(), int(expected.size())), expected)
        << "the shown columns' widths on screen, left to right (" << headerScreen.toStdString() << ")";

    // Into the view: the folder becomes one item, its first image.
    QSignalSpy dropped(view, &QmrBrowserView::itemDropped);
    const QPoint into = view->viewport()->mapToGlobal(view->viewport()->rect().center());
    ASSERT_TRUE(xdotoolDrag(source->mapToGlobal(source->rect().center()), into, [&] { return !dropped.isEmpty(); }));
    ASSERT_EQ(dropped.size(), 1);
    EXPECT_EQ(dropped.at(0).at(0).toString(), first);
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.itemForIndex(model.index(0, 0))->text(QmrBrowserItem::Path), first);
    drainProbes();

    // Out of it: the item's path as text.
    const QPoint item = view->viewport()->mapToGlobal(view->visualRect(proxy.index(0, 0)).center());
    ASSERT_TRUE(xdotoolDrag(item, target->mapToGlobal(target->rect().center()), [&] { return !target->texts.isEmpty(); }));
    ASSERT_EQ(target->texts.size(), 1);
    EXPECT_EQ(target->texts.first(), first);
    EXPECT_EQ(model.rowCount(), 1) << "a drag out leaves the bin as it was";

    // Every icon kind: video, audio and video, audio, edit list, a read
    // error, offline video, offline unknown, and a folder.
    QFile::copy(binfixtures::metadataMov(QStringLiteral("iconkinds.mov"), QStringLiteral("x"), QStringLiteral("c")),
                dir.filePath("offline.mov"));
    binfixtures::touch(dir.filePath("gone.xyz"));
    binfixtures::touch(dir.filePath("notes.xyz"));
    binfixtures::touch(dir.filePath("folder/inside.xyz"));
    QFile list(dir.filePath("list.fcp"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("Name\tReel\n");
    list.close();
    const QStringList paths{binfixtures::dropFrameMov(), binfixtures::wav(48000), dir.filePath("list.fcp"),
                            dir.filePath("notes.xyz"), dir.filePath("offline.mov"), dir.filePath("gone.xyz"),
                            dir.filePath("folder")};
    view->addPaths(QModelIndex(), &paths, 0, false);
    drainProbes();
    const auto textOf = [&](const QString& path, int position) {
        return view->sourceModel()->textAt(view->itemForPath(path), position);
    };
    for (const char* name : {"offline.mov", "gone.xyz"}) {
        const QString path = dir.filePath(QLatin1String(name));
        ASSERT_TRUE(view->itemForPath(path).isValid()) << name;
        ASSERT_TRUE(QFile::remove(path));
        view->startInfoProbe(textOf(path, QmrBrowserItem::Id), path, false);
    }
    drainProbes();
    EXPECT_EQ(textOf(dir.filePath("offline.mov"), QmrBrowserItem::Online), QStringLiteral("No"));
    EXPECT_EQ(textOf(dir.filePath("notes.xyz"), QmrBrowserItem::Status), QStringLiteral("Read error"));
    view->expandAll();
    view->setColumnWidth(0, 260);
    testsupport::SyncWithXServer();
    EXPECT_TRUE(window.grab().save(folder + "/bin-view.png"));
    EXPECT_TRUE(importScreen(folder + "/bin-view-screen.png"));

    // The header's column menu, opened by a right click through the X server.
    QHeaderView* header = view->header();
    const QPoint onHeader = header->mapToGlobal(QPoint(header->sectionViewportPosition(0) + 20, header->height() / 2));
    ASSERT_EQ(QProcess::execute("xdotool", {"mousemove", QString::number(onHeader.x()), QString::number(onHeader.y()),
                                            "click", "3"}),
              0);
    // Waited for rather than looked for after a fixed time: under
    // ThreadSanitizer the menu takes seconds to open.
    const bool shown = QTest::qWaitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, 30000);
    ASSERT_TRUE(shown) << "no column menu after the click";
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    testsupport::SyncWithXServer();
    EXPECT_TRUE(popup->grab().save(folder + "/bin-view-column-menu.png"));
    EXPECT_TRUE(importScreen(folder + "/bin-view-column-menu-screen.png"));
    QProcess::execute("xdotool", {"key", "Escape"});
    (void)QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 30000);
    EXPECT_FALSE(QApplication::activePopupWidget());
}

INSTANTIATE_TEST_SUITE_P(Themes, BinViewScreen, apptest::screenThemes(), apptest::screenThemeName);

}  // namespace
