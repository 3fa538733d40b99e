// The bin's tree view: shows the bin model through the search filter,
// adds files by path and by drop (a sequence folder stands for its first
// image), drags an item's path out as text, offers the item's context
// menu, has keys of its own and shows the probes' reports as its model
// announces them.
//
// Items are named, in and out, by indexes of the bin model (column 0),
// never of the filter shown, so a sort or a search does not change which
// clip an index names; keep one as a QPersistentModelIndex. The bin panel
// is the caller of the lookups and the receiver of the two item signals.
//
// The drop warning is asked through QmrPrompt once the drop has returned,
// so a drag's source is never kept waiting on a modal box.
#pragma once

#include <QModelIndex>
#include <QPoint>
#include <QStringList>
#include <QTreeView>
#include <QVariantMap>

#include <memory>

class QmrBrowserModel;
class QmrBrowserSortFilterProxyModel;
class QovBrowserHeaderView;
class QovMenu;

class QmrBrowserView : public QTreeView {
    Q_OBJECT
public:
    // The column the dollar-sign key scrolls to.
    static constexpr int kLastColumn = 23;

    explicit QmrBrowserView(QWidget* parent = nullptr);
    ~QmrBrowserView() override;

    QmrBrowserSortFilterProxyModel* proxyModel() const;
    QmrBrowserModel* sourceModel() const;
    QovBrowserHeaderView* browserHeader() const { return m_header; }
    QovMenu* contextMenu() const { return m_menu.get(); }
    QModelIndex mapToSource(const QModelIndex& index) const;
    QModelIndex mapFromSource(const QModelIndex& index) const;
    void updateViewport();

    // The bin model's startInfoProbe: nothing for a folder's path.
    int startInfoProbe(const QString& itemId, const QString& path, bool selectRow);
    // The first item in tree order of that id or path; invalid when none
    // (and for an empty path).
    QModelIndex itemForId(const QString& id) const;
    QModelIndex itemForPath(const QString& path) const;
    // The current row's item; invalid without one.
    QModelIndex currentItem() const;
    bool selectItemWithPath(const QString& path);
    // Below parent, the root when invalid.
    int addPaths(const QModelIndex& parent, const QStringList* paths, int counter, bool selectRow);
    // The leaves below start (the root when invalid), in tree order: an
    // item without children, an empty folder too, is a leaf.
    void collectFilePaths(const QModelIndex& start, QStringList* out) const;
    void collectLeafItems(const QModelIndex& start, QModelIndexList* out) const;
    QModelIndexList selectedSourceIndexes() const;
    void clearItems();
    // Shown (the filter's model over the bin model) and followed: its
    // probe reports repaint and select here.
    void setModel(QAbstractItemModel* model) override;

signals:
    // The new current row's item; invalid when there is none.
    void selectedItemChanged(const QModelIndex& item);
    // The row made current by a double click or Return; invalid on nothing.
    void doubleClickedItem(const QModelIndex& item);
    void loadGUISettings();
    void saveGUISettings();
    void itemRemoved(QString path);
    void itemDropped(QString path);
    void removeSelected();

public slots:
    void setCurrentIndex(const QModelIndex& index);
    // A report for the model (which applies it); the view shows it when
    // the model announces it.
    void refreshInfoAtPath(QString itemId, QString path, bool selectRow, QVariantMap info);
    void loadPersistantGUISettings();
    void savePersistantGUISettings();
    void removeItems(QModelIndexList& indexes);
    void handleColumnClick(int column);
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    // Repaints the rows named, whole, rather than the whole viewport.
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QVector<int>& roles = QVector<int>()) override;
    void doubleClickedCustom(const QModelIndex& index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The model announced a probe report: the whole viewport is repainted
    // when no item took it and, when the probe asked, its item selected.
    void showProbeReport(const QModelIndex& index, const QString& path, bool selectRow);
    void followSourceModel();
    // The bin model's column-0 index of a shown index's row.
    QModelIndex itemOf(const QModelIndex& proxyIndex) const;
    void scrollToCurrentColumn(int column);
    void warnRefusedDrop();

    QPoint m_dragStart;
    std::unique_ptr<QovMenu> m_menu;
    QovBrowserHeaderView* m_header;
    QMetaObject::Connection m_reports;
};
