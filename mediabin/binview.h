// The bin's tree view: shows the bin model through the search filter,
// adds files by path and by drop (a sequence folder stands for its first
// image), drags an item's path out as text, offers the item's context
// menu, has keys of its own and shows the probes' reports as its model
// announces them.
//
// The drop warning is asked through QmrPrompt once the drop has returned,
// so a drag's source is never kept waiting on a modal box.
#pragma once

#include "mediabin/binitem.h"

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

    int startInfoProbe(const QString& itemId, const QString& path, bool selectRow);
    QmrBrowserItem* itemForId(const QString& id) const;
    QmrBrowserItem* itemForPath(const QString& path) const;
    QmrBrowserItem* currentItem() const;
    bool selectItemWithPath(const QString& path);
    int addPaths(QmrBrowserItem* parent, const QStringList* paths, int counter, bool selectRow);
    void collectFilePaths(QmrBrowserItem* start, QStringList* out) const;
    void collectLeafItems(QmrBrowserItem* start, QList<QmrBrowserItem*>* out) const;
    QModelIndexList selectedSourceIndexes() const;
    void clearItems();
    // Shown (the filter's model over the bin model) and followed: its
    // probe reports repaint and select here.
    void setModel(QAbstractItemModel* model) override;

signals:
    void selectedItemChanged(QmrBrowserItem* item);
    void doubleClickedItem(QmrBrowserItem* item);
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
    // The model announced a probe report: the changed row's name strip is
    // repainted (the whole viewport when no item took it) and, when the
    // probe asked, its item selected.
    void showProbeReport(const QModelIndex& index, const QString& path, bool selectRow);
    void followSourceModel();
    QmrBrowserItem* itemOf(const QModelIndex& proxyIndex) const;
    void scrollToCurrentColumn(int column);
    void warnRefusedDrop();

    QPoint m_dragStart;
    std::unique_ptr<QovMenu> m_menu;
    QovBrowserHeaderView* m_header;
    QMetaObject::Connection m_reports;
};
