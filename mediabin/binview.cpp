/*
 * Shows the bin as a sorted, filtered tree and turns mouse, keys and drops into signals and calls
 * on its model. The view's own indexes belong to the proxy; itemOf and mapToSource turn them into
 * source indexes, which is what the item signals carry, and mapFromSource goes back. Probe reports
 * enter at refreshInfoAtPath, pass to the model and return by its probeReported signal to
 * showProbeReport, a link that followSourceModel renews when the model changes. Header settings
 * are loaded and saved by relayed signals.
 */
#include "mediabin/binview.h"

#include "app/guitables.h"
#include "app/services/datasingleton.h"
#include "app/services/prompt.h"
#include "app/uistrings.h"
#include "app/widgets/qovmenu.h"
#include "mediabin/acceptedmedia.h"
#include "mediabin/binfilterproxy.h"
#include "mediabin/binheaderview.h"
#include "mediabin/binitem.h"
#include "mediabin/binmodel.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>

#include <algorithm>

QmrBrowserView::QmrBrowserView(QWidget* parent)
    : QTreeView(parent), m_menu(std::make_unique<QovMenu>()), m_header(new QovBrowserHeaderView(Qt::Horizontal)) {
    setAcceptDrops(true);
    setDragEnabled(true);
    setDropIndicatorShown(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSortingEnabled(true);
    setAlternatingRowColors(true);
    // Every row is one line of text beside an icon of one size. Without
    // this the tree measures every cell of every row to size its scroll
    // bar, and a row again at each probe report: the first layout of a
    // 10,000-item bin took four times as long.
    setUniformRowHeights(true);
    setHeader(m_header);
    m_header->setSortIndicatorShown(true);
    m_header->setSortIndicator(0, Qt::AscendingOrder);
    m_header->setSectionsClickable(true);
    connect(m_header, &QHeaderView::sectionClicked, this, &QmrBrowserView::handleColumnClick);
    connect(this, &QAbstractItemView::doubleClicked, this, &QmrBrowserView::doubleClickedCustom);
    connect(this, &QmrBrowserView::loadGUISettings, m_header, &QovBrowserHeaderView::loadPersistantGUISettings);
    connect(this, &QmrBrowserView::saveGUISettings, m_header, &QovBrowserHeaderView::savePersistantGUISettings);
    emit loadGUISettings();
}

QmrBrowserView::~QmrBrowserView() = default;

QmrBrowserSortFilterProxyModel* QmrBrowserView::proxyModel() const {
    return qobject_cast<QmrBrowserSortFilterProxyModel*>(model());
}

// Null until the view shows a proxy of this type over a QmrBrowserModel; a model set on the view
// directly, without the proxy, is not found.
QmrBrowserModel* QmrBrowserView::sourceModel() const {
    QmrBrowserSortFilterProxyModel* proxy = proxyModel();
    return proxy ? qobject_cast<QmrBrowserModel*>(proxy->sourceModel()) : nullptr;
}

QModelIndex QmrBrowserView::mapToSource(const QModelIndex& index) const {
    QmrBrowserSortFilterProxyModel* proxy = proxyModel();
    return proxy ? proxy->mapToSource(index) : QModelIndex();
}

QModelIndex QmrBrowserView::mapFromSource(const QModelIndex& index) const {
    QmrBrowserSortFilterProxyModel* proxy = proxyModel();
    return proxy ? proxy->mapFromSource(index) : QModelIndex();
}

void QmrBrowserView::updateViewport() { viewport()->update(); }

// Takes a cell of any column and gives column 0 of its row in the source model: a proxy cell at
// row 4, column 3 that the sort took from source row 9 gives source (9, 0). Invalid in, invalid
// out.
QModelIndex QmrBrowserView::itemOf(const QModelIndex& proxyIndex) const {
    const QModelIndex index = mapToSource(proxyIndex);
    return index.isValid() ? index.sibling(index.row(), 0) : QModelIndex();
}

int QmrBrowserView::startInfoProbe(const QString& itemId, const QString& path, bool selectRow) {
    QmrBrowserModel* model = sourceModel();
    return model ? model->startInfoProbe(itemId, path, selectRow) : 0;
}

QModelIndex QmrBrowserView::itemForId(const QString& id) const {
    QmrBrowserModel* model = sourceModel();
    return model ? model->indexForValue(model->root(), QmrBrowserItem::Id, id) : QModelIndex();
}

QModelIndex QmrBrowserView::itemForPath(const QString& path) const {
    QmrBrowserModel* model = sourceModel();
    if (!model || path.isEmpty()) return QModelIndex();
    return model->indexForValue(model->root(), QmrBrowserItem::Path, path);
}

QModelIndex QmrBrowserView::currentItem() const { return itemOf(currentIndex()); }

// The path is looked up in the source and mapped to the proxy, so an item without a row in the
// proxy counts as not found. The selection is cleared even then, since select() with an invalid
// index and ClearAndSelect empties it. An empty path leaves the selection as it was.
bool QmrBrowserView::selectItemWithPath(const QString& path) {
    QmrBrowserModel* model = sourceModel();
    if (!model || path.isEmpty() || !selectionModel()) return false;
    const QModelIndex index = mapFromSource(model->indexForValue(model->root(), QmrBrowserItem::Path, path));
    selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Current |
                                         QItemSelectionModel::Rows);
    if (!index.isValid()) return false;
    QTreeView::setCurrentIndex(index);
    scrollTo(index, QAbstractItemView::EnsureVisible);
    return true;
}

int QmrBrowserView::addPaths(const QModelIndex& parent, const QStringList* paths, int counter, bool selectRow) {
    QmrBrowserModel* model = sourceModel();
    if (!model) return counter;
    return model->addPaths(parent, paths, counter, selectRow);
}

void QmrBrowserView::collectFilePaths(const QModelIndex& start, QStringList* out) const {
    QModelIndexList leaves;
    collectLeafItems(start, &leaves);
    if (!out) return;
    QmrBrowserModel* model = sourceModel();
    for (const QModelIndex& leaf : leaves) out->append(model->textAt(leaf, QmrBrowserItem::Path));
}

// Goes depth first in row order. start itself is not added, and a row without children counts as a
// leaf even if it is an empty folder. A start holding folder A with clips 1 and 2, then clip 3,
// gives 1, 2, 3. What out held before stays.
void QmrBrowserView::collectLeafItems(const QModelIndex& start, QModelIndexList* out) const {
    QmrBrowserModel* model = sourceModel();
    if (!out || !model) return;
    const int rows = model->rowCount(start);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex child = model->index(row, 0, start);
        if (model->rowCount(child) == 0)
            out->append(child);
        else
            collectLeafItems(child, out);
    }
}

QModelIndexList QmrBrowserView::selectedSourceIndexes() const {
    QModelIndexList indexes;
    if (!proxyModel() || !selectionModel()) return indexes;
    for (const QModelIndex& index : selectionModel()->selectedRows(0)) indexes.append(mapToSource(index));
    // selectedRows follows the selection, not the row order, so the indexes are sorted: rows 7, 2,
    // 5 become 2, 5, 7. QModelIndex compares the row first, so rows under different folders
    // interleave.
    std::sort(indexes.begin(), indexes.end());
    return indexes;
}

void QmrBrowserView::clearItems() {
    if (QmrBrowserModel* model = sourceModel()) model->clear();
}

void QmrBrowserView::setCurrentIndex(const QModelIndex& index) { QTreeView::setCurrentIndex(index); }

// With a model the report goes there, and the view's own part follows when the model emits
// probeReported. Without one that part is run directly with an invalid index, which repaints the
// viewport.
void QmrBrowserView::refreshInfoAtPath(QString itemId, QString path, bool selectRow, QVariantMap info) {
    if (QmrBrowserModel* model = sourceModel()) {
        model->refreshInfoAtPath(itemId, path, selectRow, info);
    } else {
        showProbeReport(QModelIndex(), path, selectRow);
    }
}

void QmrBrowserView::setModel(QAbstractItemModel* model) {
    QTreeView::setModel(model);
    // The proxy may get or change its source after it is set here, so the view listens for that.
    // UniqueConnection keeps a second setModel with the same proxy from doubling the slot.
    if (QmrBrowserSortFilterProxyModel* proxy = proxyModel()) {
        connect(proxy, &QAbstractProxyModel::sourceModelChanged, this, &QmrBrowserView::followSourceModel,
                Qt::UniqueConnection);
    }
    followSourceModel();
}

void QmrBrowserView::followSourceModel() {
    // Dropped first, so that the former model's reports no longer arrive and a repeated call with
    // the same model does not show each report twice. Disconnecting an empty connection does
    // nothing.
    disconnect(m_reports);
    if (QmrBrowserModel* model = sourceModel())
        m_reports = connect(model, &QmrBrowserModel::probeReported, this, &QmrBrowserView::showProbeReport);
}

void QmrBrowserView::showProbeReport(const QModelIndex& index, const QString& path, bool selectRow) {
    // A report an item took was announced with its row (dataChanged), which
    // repaints the row with its icon.
    if (!index.isValid()) updateViewport();
    if (selectRow) selectItemWithPath(path);
}

void QmrBrowserView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                 const QVector<int>& roles) {
    // The base repaints the whole viewport for any notice wider than one
    // cell, and measures again every row it names. A bin row keeps its
    // height whatever its texts say, so the band of the rows named is
    // repainted, whole: the icon beside the name follows the genre and
    // state, but is never announced itself (a notice for column 0 would
    // re-sort a bin sorted by name). An open editor and assistive tools
    // still hear it from the base.
    if (!topLeft.isValid() || topLeft.parent() != bottomRight.parent() || state() == EditingState ||
        QAccessible::isActive()) {
        QTreeView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    const QRect top = visualRect(topLeft.sibling(topLeft.row(), 0));
    const QRect bottom = visualRect(bottomRight.sibling(bottomRight.row(), 0));
    // Rows under a closed folder are not shown.
    if (top.isEmpty() && bottom.isEmpty()) return;
    // Only one end has a rectangle, so the band between them is unknown; the whole viewport is
    // repainted instead.
    if (top.isEmpty() || bottom.isEmpty()) {
        updateViewport();
        return;
    }
    // min and max take the ends in either order, and the 1 is there because QRect's bottom is
    // inclusive: rows at 40..59 and 80..99 give y 40 and height 99 - 40 + 1 = 60.
    const int y = std::min(top.top(), bottom.top());
    const int height = std::max(top.bottom(), bottom.bottom()) - y + 1;
    viewport()->update(QRect(0, y, viewport()->width(), height));
}

void QmrBrowserView::loadPersistantGUISettings() { emit loadGUISettings(); }

void QmrBrowserView::savePersistantGUISettings() { emit saveGUISettings(); }

void QmrBrowserView::removeItems(QModelIndexList& indexes) {
    QmrBrowserModel* model = sourceModel();
    if (!model) return;
    for (const QString& path : model->removeItems(indexes)) emit itemRemoved(path);
    // Removing rows can move the current index to a neighbour; its row is selected so that
    // selection and current row agree. With no current index left the selection is just cleared.
    if (selectionModel())
        selectionModel()->select(currentIndex(), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Current |
                                                     QItemSelectionModel::Rows);
}

void QmrBrowserView::handleColumnClick(int column) { sortByColumn(column, m_header->sortIndicatorOrder()); }

// Emits the row's column 0 in the source, so a move from one cell to another of the same row emits
// the same item again.
void QmrBrowserView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    if (current == previous) return;
    emit selectedItemChanged(itemOf(current));
}

// Also called for Return and Enter. The index becomes current first, so selectedItemChanged, if
// the current cell changes, goes out before doubleClickedItem. With no current index, Enter emits
// an invalid item.
void QmrBrowserView::doubleClickedCustom(const QModelIndex& index) {
    QTreeView::setCurrentIndex(index);
    emit doubleClickedItem(itemOf(index));
}

void QmrBrowserView::mousePressEvent(QMouseEvent* event) {
    m_dragStart = event->pos();
    QTreeView::mousePressEvent(event);
}

void QmrBrowserView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    // The distance is counted as across plus down: with a start distance of 10, 6 right and 5 down
    // make 11 and start the drag.
    if ((event->pos() - m_dragStart).manhattanLength() < QApplication::startDragDistance()) return;
    // The row under the press is dragged, not the one under the pointer now, which may already be
    // a neighbour.
    const QModelIndex item = itemOf(indexAt(m_dragStart));
    if (!item.isValid()) return;
    const QString path = sourceModel()->textAt(item, QmrBrowserItem::Path);
    auto* mime = new QMimeData;
    mime->setText(path);
    QImage thumbnail;
    QmrDataSingleton::instance()->thumbnailForPath(path, thumbnail);
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(QPixmap::fromImage(thumbnail));
    drag->exec(Qt::CopyAction | Qt::MoveAction);
}

void QmrBrowserView::scrollToCurrentColumn(int column) {
    const QModelIndex current = currentIndex();
    if (!current.isValid()) return;
    scrollTo(current.sibling(current.row(), column), QAbstractItemView::EnsureVisible);
}

void QmrBrowserView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // The arrows the letters stand for (the vi keys).
    const struct {
        int letter;
        int arrow;
    } kViKeys[] = {{Qt::Key_H, Qt::Key_Left}, {Qt::Key_J, Qt::Key_Down}, {Qt::Key_K, Qt::Key_Up}, {Qt::Key_L, Qt::Key_Right}};
    for (const auto& vi : kViKeys) {
        if (key != vi.letter) continue;
        QKeyEvent arrow(QEvent::KeyPress, vi.arrow, Qt::NoModifier, QString());
        QTreeView::keyPressEvent(&arrow);
        event->accept();
        QTreeView::keyPressEvent(event);
        return;
    }
    switch (key) {
    case Qt::Key_Dollar:
        scrollToCurrentColumn(kLastColumn);
        event->accept();
        return;
    case Qt::Key_0:
        scrollToCurrentColumn(0);
        event->accept();
        return;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        emit removeSelected();
        event->accept();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        doubleClickedCustom(currentIndex());
        event->accept();
        break;
    case Qt::Key_Home:
        scrollToTop();
        event->accept();
        return;
    case Qt::Key_End:
        scrollToBottom();
        event->accept();
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // Goes past QTreeView and QAbstractItemView, whose handling would move the current row by
        // a page; the scroll area only moves the scroll bar.
        QAbstractScrollArea::keyPressEvent(event);
        return;
    default:
        break;
    }
    QTreeView::keyPressEvent(event);
}

void QmrBrowserView::contextMenuEvent(QContextMenuEvent* event) {
    // The menu is one object used again, so the last click's entries go first; a click on no row
    // leaves it empty and nothing pops up.
    m_menu->clearItems();
    const QModelIndex item = itemOf(indexAt(event->pos()));
    if (item.isValid()) {
        const QString path = sourceModel()->textAt(item, QmrBrowserItem::Path);
        const QString kind = QFileInfo(path).isDir() ? tr("folder") : tr("file");
        m_menu->addItem(tr("Reveal %1 in ").arg(kind) + QMR::uiStrings["system_file_browser_name"],
                        QVariantMap{{QStringLiteral("show_file_browser"), path}});
        m_menu->addSeparatorItem();
        m_menu->addItem(tr("Delete Bin Item"), QVariantMap{{QStringLiteral("delete_bin_item"), QString()}});
        m_menu->addItem(tr("Delete Media..."), QVariantMap{{QStringLiteral("delete_bin_media"), QString()}});
        m_menu->addSeparatorItem();
        m_menu->addItem(tr("Batch Capture..."), QVariantMap{{QStringLiteral("batch_capture_browser"), QString()}});
    }
    if (m_menu->count() > 0) m_menu->popup(QCursor::pos());
    event->accept();
}

// Everything is taken here; dropEvent sorts out the files, so a refused one gets a message rather
// than a forbidden cursor.
void QmrBrowserView::dragEnterEvent(QDragEnterEvent* event) { event->acceptProposedAction(); }

void QmrBrowserView::dragMoveEvent(QDragMoveEvent* event) { event->acceptProposedAction(); }

void QmrBrowserView::dragLeaveEvent(QDragLeaveEvent* event) { event->accept(); }

// Each accepted file is announced by itemDropped before the model hears of any; then all are added
// in one call with the invalid index as parent. Two accepted files and one refused add two paths
// and show one warning. A drop without URLs adds nothing and warns of nothing.
void QmrBrowserView::dropEvent(QDropEvent* event) {
    QStringList paths;
    bool refused = false;
    for (const QUrl& url : event->mimeData()->urls()) {
        // Local files only: another scheme has no path the clip node reads.
        QFileInfo info(url.isLocalFile() ? url.toLocalFile() : QString());
        if (!info.filePath().isEmpty() && QMR::isAcceptedMediaFile(info)) {
            paths.append(info.filePath());
            emit itemDropped(info.filePath());
        } else {
            refused = true;
        }
    }
    if (!paths.isEmpty()) {
        if (QmrBrowserModel* model = sourceModel()) model->addPaths(QModelIndex(), &paths, 0, true);
    }
    // Runs from the event loop once this handler has returned: a prompt waiting for its answer
    // here would hold up the drop. The timer is tied to this view and does not fire once the view
    // is gone.
    if (refused) QTimer::singleShot(0, this, &QmrBrowserView::warnRefusedDrop);
    event->acceptProposedAction();
}

void QmrBrowserView::warnRefusedDrop() {
    QmrPrompt::ask(QApplication::activeWindow(), QMessageBox::Warning, QCoreApplication::applicationName(),
                   tr("One or more dropped files were not added because file-type(s) are unsupported."),
                   QMessageBox::Ok, QMessageBox::Ok);
}
