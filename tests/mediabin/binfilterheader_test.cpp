// The bin's search filter over the real model and the column header's
// stored layout, read back by a new header from QSettings' INI file in
// the tests' temporary home.
#include "mediabin/binfilterproxy.h"
#include "mediabin/binheaderview.h"
#include "mediabin/binmodel.h"

#include "app/guitables.h"
#include "app/widgets/qovmenu.h"
#include "tests/mediabin/support/qstringprint.h"

#include <QAbstractItemModelTester>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>

namespace {

// Lays seven top-level entries and two nested files on disk and shows them through our filter
// proxy. The model runs without probes, so its cells change only when a test sends a report or
// sets a value. The members are destroyed from the last to the first: the tester lets go of the
// proxy before the proxy goes, and the proxy goes before its source model.
class BrowserFilterTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // A trailing slash marks a folder to create. "empty/" stays without contents, while "full"
        // gets one file whose name holds "shot_12" and one whose name does not.
        for (const char* name : {"shot_12.mov", "Shot_120.wav", "take1x.mov", "empty/", "full/inner_shot_12.mov",
                                 "full/other.mov", "a.b.mov", "a_b.mov"}) {
            const QString path = dir.filePath(QLatin1String(name));
            if (path.endsWith('/')) {
                QDir().mkpath(path);
                continue;
            }
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        model = std::make_unique<QmrBrowserModel>(nullptr, false);
        proxy.setSourceModel(model.get());
        proxy.setDynamicSortFilter(true);
        // The tester is attached before the paths are added, so the insertions are checked as
        // well. In Fatal mode a broken model rule ends the test run on the spot.
        tester = std::make_unique<QAbstractItemModelTester>(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
        // Only the top-level entries are handed over. The two files inside "full" reach the model
        // because it lists the folder itself.
        const QStringList paths = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
        QStringList full;
        for (const QString& name : paths) full << dir.filePath(name);
        model->addPaths(QModelIndex(), &full, 0, false);
    }
    // The names are sorted by character code, which puts "Shot_120.wav" before "a.b.mov". The
    // expected lists therefore hold whatever order the proxy gives its rows.
    QStringList shown(const QModelIndex& parent = QModelIndex()) const {
        QStringList names;
        for (int row = 0; row < proxy.rowCount(parent); ++row) names << proxy.index(row, 0, parent).data().toString();
        names.sort();
        return names;
    }

    QTemporaryDir dir;
    std::unique_ptr<QmrBrowserModel> model;
    QmrBrowserSortFilterProxyModel proxy;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

}  // namespace

TEST_F(BrowserFilterTest, FixedTextInAnyCaseKeepsFoldersWithContents) {
    // The typed text is literal: "a.b" must not find "a_b.mov", and "*" matches no name, which
    // leaves only the folder with contents. "folder" finds "empty" through its Id cell, which
    // holds that word for folders.
    const struct {
        const char* text;
        QStringList top;
    } cases[] = {
        {"", {"Shot_120.wav", "a.b.mov", "a_b.mov", "empty", "full", "shot_12.mov", "take1x.mov"}},
        {"SHOT_12", {"Shot_120.wav", "full", "shot_12.mov"}},
        {"a.b", {"a.b.mov", "full"}},
        {"*", {"full"}},
        {"folder", {"empty", "full"}},
        {"empt", {"empty", "full"}},
    };
    for (const auto& row : cases) {
        proxy.setFilterText(QLatin1String(row.text));
        EXPECT_EQ(shown(), row.top) << row.text;
    }
    proxy.setFilterText(QStringLiteral("shot_12"));
    QModelIndex folder;
    for (int row = 0; row < proxy.rowCount(); ++row)
        if (proxy.index(row, 0).data().toString() == QLatin1String("full")) folder = proxy.index(row, 0);
    ASSERT_TRUE(folder.isValid());
    // Keeping a folder does not keep everything in it: its contents are filtered by the same text,
    // so "other.mov" is gone here.
    EXPECT_EQ(shown(folder), QStringList{"inner_shot_12.mov"});
    proxy.setFilterText(QStringLiteral("nothing like it"));
    EXPECT_EQ(shown(), QStringList{"full"});
    EXPECT_EQ(proxy.rowCount(folder), 0);
}

// The filter text is set once, before any size is known. The row has to appear because the report
// changed its cells, without setFilterText being called again. The report is addressed by both id
// and path.
TEST_F(BrowserFilterTest, ReportsArrivingAfterTheTypingAreFiltered) {
    proxy.setFilterText(QStringLiteral("1920x1080"));
    EXPECT_EQ(shown(), QStringList{"full"});
    QmrBrowserItem* item = model->findItem(model->root(), 0, dir.filePath("take1x.mov"));
    model->applyInfo(item->text(QmrBrowserItem::Id), dir.filePath("take1x.mov"),
                     {{"online", "Yes"}, {"size", "1920x1080i"}});
    EXPECT_EQ(shown(), QStringList({"full", "take1x.mov"}));
}

// Name is changed while Path still ends in "take1x.mov". With Sequence at "Yes" the number drops
// out of the shown name, so "B_0001.dpx" reads "B_.dpx" and no row is called "take1x.mov" any
// more.
TEST_F(BrowserFilterTest, ColumnZeroSortsByTheShownName) {
    QmrBrowserItem* item = model->findItem(model->root(), 0, dir.filePath("take1x.mov"));
    model->setItemData(item, QmrBrowserItem::Name, QStringLiteral("B_0001.dpx"));
    model->setItemData(item, QmrBrowserItem::Sequence, QStringLiteral("Yes"));
    proxy.sort(0, Qt::AscendingOrder);
    QStringList order;
    for (int row = 0; row < proxy.rowCount(); ++row) order << proxy.index(row, 0).data().toString();
    // Case-sensitive: upper case first; "B_.dpx" as shown.
    EXPECT_EQ(order, QStringList({"B_.dpx", "Shot_120.wav", "a.b.mov", "a_b.mov", "empty", "full", "shot_12.mov"}));
}

// "Shot_9.dpx" starts after "Shot_120.wav" because '9' sorts after '1'. Once it is a sequence it
// shows as "Shot_.dpx", and '.' sorts before '1', so the row must move ahead. The report carries
// no name: the Sequence value alone changes the sort key of column 0.
TEST_F(BrowserFilterTest, AReportThatRenamesASequenceMovesItInTheSortedOrder) {
    const QString path = dir.filePath("Shot_9.dpx");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QStringList paths{path};
    model->addPaths(QModelIndex(), &paths, 0, false);
    proxy.sort(0, Qt::AscendingOrder);
    // Reads the rows anew at each call, so the same lambda serves before and after the report.
    auto order = [&] {
        QStringList names;
        for (int row = 0; row < proxy.rowCount(); ++row) names << proxy.index(row, 0).data().toString();
        return names;
    };
    ASSERT_LT(order().indexOf("Shot_120.wav"), order().indexOf("Shot_9.dpx"));
    QmrBrowserItem* item = model->findItem(model->root(), 0, path);
    model->applyInfo(item->text(QmrBrowserItem::Id), path, {{"online", "Yes"}, {"sequence", "Yes"}, {"genre", "Video"}});
    EXPECT_LT(order().indexOf("Shot_.dpx"), order().indexOf("Shot_120.wav"));
}

// Qt's own proxy over the same model, asking data() for every cell, judges
// ours on every column: the same rows for each search text and the same
// order for each sort.
TEST_F(BrowserFilterTest, SearchAndSortAgreeWithQtsProxyOnEveryColumn) {
    const QStringList files = {"shot_12.mov", "Shot_120.wav", "take1x.mov", "a.b.mov", "a_b.mov"};
    // One report per file, in the same order. They mix accented letters in both cases, repeated
    // values such as "MOV File" and "Ok", and a file with nothing but its online state, so that
    // the sorts meet ties and unset cells. The folders get no report.
    const QList<QVariantMap> reports = {
        {{"online", "Yes"}, {"type", "MOV File"}, {"size", "1920x1080i"}, {"meta_author", "\u00C9lan"}, {"status", "Ok"}},
        {{"online", "Yes"}, {"type", "WAV File"}, {"tracks", "2A"}, {"meta_author", "\u00E9LAN"}, {"status", "Ok"}},
        {{"online", "No"}},
        {{"online", "Yes"}, {"type", "MOV File"}, {"size", "1280x720p"}, {"tracks", "1V, 2A"}, {"status", "Read error"}},
        {{"online", "Yes"}, {"size", "720x486i (0.909)"}, {"meta_author", "stra\u00DFe"}, {"sequence", "No"}},
    };
    for (int i = 0; i < files.size(); ++i) {
        const QString path = dir.filePath(files.at(i));
        QmrBrowserItem* item = model->findItem(model->root(), 0, path);
        ASSERT_NE(item, nullptr);
        model->applyInfo(item->text(QmrBrowserItem::Id), path, QVariantMap(reports.at(i)));
    }
    QSortFilterProxyModel peer;
    peer.setSourceModel(model.get());
    // Key column -1 makes Qt's proxy search every column, which is what our search is compared
    // with.
    peer.setFilterKeyColumn(-1);
    peer.setFilterCaseSensitivity(Qt::CaseInsensitive);
    // Each entry pairs the row's name with the cell of the given column. Two rows with equal cells
    // stay distinguishable, so a tie ordered differently by the two proxies fails the comparison.
    auto rows = [](const QAbstractItemModel& shown, int column) {
        QStringList names;
        for (int row = 0; row < shown.rowCount(); ++row)
            names << shown.index(row, 0).data().toString() + "|" + shown.index(row, column).data().toString();
        return names;
    };
    // "File\n1920" would be found across two cells of a joined text.
    for (const char* text : {"mov", "\u00C9LAN", "\u00E9lan", "x1080", "A.B", "1v, 2", "STRA\u00DFE", "Yes", "File\n1920", "File"}) {
        const QString typed = QString::fromUtf8(text);
        proxy.setFilterText(typed);
        peer.setFilterFixedString(typed);
        QStringList ours = rows(proxy, 0);
        QStringList theirs = rows(peer, 0);
        // Only ours keeps a folder with contents that do not match.
        ours.removeAll("full|full");
        // Taken out on this side too, so the comparison holds whether or not the folder's own
        // cells match the text.
        theirs.removeAll("full|full");
        EXPECT_EQ(ours, theirs) << text;
    }
    // With both texts empty the sorts below run over every top-level row.
    proxy.setFilterText(QString());
    peer.setFilterFixedString(QString());
    for (int column = 0; column < QMR::kBrowserColumnCount; ++column) {
        for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            proxy.sort(column, order);
            peer.sort(column, order);
            EXPECT_EQ(rows(proxy, column), rows(peer, column)) << "column " << column << " order " << order;
        }
    }
    // A value changed after a sort moves its row as Qt's proxy moves it.
    const int status = QmrBrowserItem::Status - 1;
    proxy.sort(status, Qt::AscendingOrder);
    peer.sort(status, Qt::AscendingOrder);
    const QString path = dir.filePath(files.at(0));
    QmrBrowserItem* item = model->findItem(model->root(), 0, path);
    model->applyInfo(item->text(QmrBrowserItem::Id), path, {{"online", "Yes"}, {"status", "Aborted"}});
    // Checks the model first, so that a failure in the next two lines points at the proxy's
    // sorting and not at a report that did not land.
    ASSERT_EQ(item->text(QmrBrowserItem::Status), QStringLiteral("Aborted"));
    // "Aborted" sorts before "Ok" and "Read error". Rows without a status, the folders among them,
    // come after the set values in ascending order, so this row is the first.
    EXPECT_EQ(rows(proxy, status).value(0), QStringLiteral("shot_12.mov|Aborted"));
    EXPECT_EQ(rows(proxy, status), rows(peer, status));
}

namespace {

// A header on a view of a model with the 24 columns, as the bin view
// holds it.
struct HeaderRig {
    // The model is declared before the view and so outlives it. The view takes ownership of the
    // header in setHeader, which is why nothing deletes the raw pointer.
    QmrBrowserModel model{nullptr, false};
    QTreeView view;
    QovBrowserHeaderView* header = new QovBrowserHeaderView(Qt::Horizontal);
    // The header has no sections until the view gets its model. Tests therefore call
    // loadPersistantGUISettings on a finished rig.
    HeaderRig() {
        view.setHeader(header);
        view.setModel(&model);
    }
    // Entry n is the column shown at place n. The stored visual_index is the inverse: the place of
    // a given column.
    std::vector<int> order() const {
        std::vector<int> logical;
        for (int visual = 0; visual < header->count(); ++visual) logical.push_back(header->logicalIndex(visual));
        return logical;
    }
};

// Removing the group removes every key below it. The tests share one settings store, so each
// starts from here to avoid reading a layout left by another.
void clearLayout() {
    QSettings settings;
    settings.remove(QStringLiteral("bin"));
}

}  // namespace

TEST(BrowserHeaderView, DefaultsComeFromTheColumnTable) {
    clearLayout();
    HeaderRig rig;
    rig.header->loadPersistantGUISettings();
    for (const QMR::BrowserColumn& column : QMR::browserColumns) {
        EXPECT_EQ(rig.header->isSectionHidden(column.column), !column.shown) << column.header;
        EXPECT_EQ(rig.header->visualIndex(column.column), column.column);
        // A hidden section reports size 0, so only shown columns can be held against the table's
        // width.
        if (column.shown) {
            EXPECT_EQ(rig.header->sectionSize(column.column), column.width) << column.header;
        }
    }
    EXPECT_EQ(rig.header->toolTip(), QStringLiteral("Click and drag to rearrange bin headings order"));
}

TEST(BrowserHeaderView, OrdersComeBackExactly) {
    std::mt19937 random(20261216);
    std::vector<std::vector<int>> orders;
    // Stored positions 2, 3, 1, 0 for the first four columns.
    std::vector<int> first(QMR::kBrowserColumnCount);
    // The order 3, 2, 0, 1 differs from its own inverse 2, 3, 1, 0, so a reader that mixes up
    // columns and places cannot pass by luck.
    std::iota(first.begin(), first.end(), 0);
    first[0] = 3;
    first[1] = 2;
    first[2] = 0;
    first[3] = 1;
    orders.push_back(first);
    std::vector<int> shuffled = first;
    for (int round = 0; round < 5; ++round) {
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        orders.push_back(shuffled);
    }
    for (const std::vector<int>& order : orders) {
        clearLayout();
        {
            HeaderRig rig;
            rig.header->loadPersistantGUISettings();
            // Places are filled from the left, and each section comes from its place or further
            // right, so finished places stay put. From 0, 1, 2, 3: moving column 3 to place 0
            // gives 3, 0, 1, 2, and moving column 2 to place 1 gives 3, 2, 0, 1.
            for (int visual = 0; visual < int(order.size()); ++visual)
                rig.header->moveSection(rig.header->visualIndex(order[size_t(visual)]), visual);
            ASSERT_EQ(rig.order(), order);
            rig.header->savePersistantGUISettings();
        }
        HeaderRig again;
        again.header->loadPersistantGUISettings();
        EXPECT_EQ(again.order(), order);
    }
    QSettings settings;
    // QSettings keeps an array's length under "size", and the saved layout has no such key. Its
    // entries count from 1, so column 7 is entry 8.
    EXPECT_FALSE(settings.contains(QStringLiteral("bin/column_settings/size")));
    EXPECT_EQ(settings.value(QStringLiteral("bin/column_settings/8/name")).toString(), QStringLiteral("Tape"));
}

TEST(BrowserHeaderView, HiddenColumnsAndHandEditedLayouts) {
    clearLayout();
    {
        HeaderRig rig;
        rig.header->loadPersistantGUISettings();
        // The width is set before hiding to show that it is not kept: a hidden column is stored
        // with width 0, and showing it again later gives the table's width, neither 0 nor 99.
        rig.header->resizeSection(6, 99);
        rig.header->setSectionHidden(6, true);
        rig.header->savePersistantGUISettings();
    }
    QSettings settings;
    EXPECT_EQ(settings.value(QStringLiteral("bin/column_settings/7/width")).toInt(), 0);
    EXPECT_TRUE(settings.value(QStringLiteral("bin/column_settings/7/hidden")).toBool());
    {
        HeaderRig rig;
        rig.header->loadPersistantGUISettings();
        EXPECT_TRUE(rig.header->isSectionHidden(6));
        rig.header->setSectionHidden(6, false);
        EXPECT_EQ(rig.header->sectionSize(6), QMR::browserColumns[6].width);
    }
    // Out-of-range and repeated positions, absurd widths, every column hidden.
    clearLayout();
    // Column 3 asks for place 99, column 5 repeats place 4, column 0 has width -5 and column 8 has
    // 20000. The other widths are 50, which is acceptable and must survive.
    settings.beginWriteArray(QStringLiteral("bin/column_settings"));
    for (int i = 0; i < QMR::kBrowserColumnCount; ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("visual_index"), i == 3 ? 99 : (i == 5 ? 4 : i));
        settings.setValue(QStringLiteral("width"), i == 0 ? -5 : (i == 8 ? 20000 : 50));
        settings.setValue(QStringLiteral("hidden"), true);
    }
    settings.endArray();
    settings.sync();
    HeaderRig rig;
    rig.header->loadPersistantGUISettings();
    // With every column stored as hidden, column 0 is shown all the same, so the header never
    // comes up without a section to click.
    EXPECT_FALSE(rig.header->isSectionHidden(0));
    EXPECT_EQ(rig.header->sectionSize(0), QMR::browserColumns[0].width);
    rig.header->setSectionHidden(8, false);
    EXPECT_EQ(rig.header->sectionSize(8), QMR::browserColumns[8].width);
    rig.header->setSectionHidden(10, false);
    EXPECT_EQ(rig.header->sectionSize(10), 50);
    // Column 4 claimed the place and column 5 only repeated it, so column 4 keeps it.
    EXPECT_EQ(rig.header->visualIndex(4), 4);
    clearLayout();
}

TEST(BrowserHeaderView, ColumnMenuChecksTheShownColumnsAndKeepsTheLastOne) {
    clearLayout();
    HeaderRig rig;
    rig.header->loadPersistantGUISettings();
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5));
    // sendEvent delivers at once, so the menu exists when the call returns.
    QCoreApplication::sendEvent(rig.header->viewport(), &event);
    QovMenu* menu = rig.header->columnMenu();
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), QMR::kBrowserColumnCount);
    for (const QMR::BrowserColumn& column : QMR::browserColumns) {
        QAction* action = actions[column.column];
        EXPECT_EQ(action->text(), QLatin1String(column.header));
        EXPECT_EQ(action->data().toInt(), column.column);
        // A shown column is marked by an icon on its action, not by the action's checked state.
        EXPECT_EQ(!action->icon().isNull(), column.shown) << column.header;
    }
    menu->hide();
    rig.header->changeColumnVisibility(actions[1]);
    EXPECT_FALSE(rig.header->isSectionHidden(1));
    rig.header->changeColumnVisibility(actions[1]);
    EXPECT_TRUE(rig.header->isSectionHidden(1));
    // Hides the rest directly on the header, leaving column 7 alone. Toggling it through the menu
    // must then have no effect.
    for (QAction* action : actions)
        if (action->data().toInt() != 7) rig.header->setSectionHidden(action->data().toInt(), true);
    rig.header->changeColumnVisibility(actions[7]);
    EXPECT_FALSE(rig.header->isSectionHidden(7));
    rig.header->changeColumnVisibility(nullptr);
}
