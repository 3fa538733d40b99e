// The bin's tree of items as a model: 24 columns described by
// QMR::browserColumns, display texts and genre icons. Files and folders are
// added by path; every new file starts a media-information probe on the
// bin's own pool (QmrBrowserProbePool), whose reports come back queued and
// are applied together, for at most kReportPassBudgetMs at a time, once per
// kReportPassMs: a folder of a thousand files costs the GUI thread a few
// short passes a second, not a thousand turns, and each pass announces
// only the rows it changed (probeReported per report after them), from
// which a view repaints and selects. A probe still running at the pool's
// deadline is given up and its item marked offline. The model knows no
// view.
//
// The bin's panel and view name items by this model's indexes (column 0)
// and read and write them through the index forms below; item pointers
// stay with the model and the bin's document, watcher and filter, which
// walk the tree itself.
//
// Lookups by path and by id answer from hashes kept on insert, remove,
// clear and refresh; values at positions 0 and 2 change only through this
// model. Removed items are deleted on the next turn of the event loop, so
// a pointer handed out with a signal stays good until then.
//
// GUI thread only: the model never touches an item from another thread.
#pragma once

#include "mediabin/binitem.h"
#include "system/qovtime.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <deque>

class QmrBrowserProbePool;

class QmrBrowserModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // Breadth of one add: a folder's contents are listed while the counter
    // is below this.
    static constexpr int kFolderCounterLimit = 5;
    // Depth of one add below the added path.
    static constexpr int kMaxFolderDepth = 16;

    QmrBrowserModel(QObject* parent, bool probeOnAdd);
    ~QmrBrowserModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QmrBrowserItem* root() const { return m_root; }
    // Null for an invalid index or one of another model (a filter's index
    // carries no item of ours); the root for an index without item.
    QmrBrowserItem* itemForIndex(const QModelIndex& index) const;
    // The first item below start (not start itself), in pre-order, whose
    // value at position equals value; null when none.
    QmrBrowserItem* findItem(QmrBrowserItem* start, int position, const QVariant& value) const;
    QModelIndex indexForValue(QmrBrowserItem* start, int position, const QVariant& value) const;
    // Column 0 of an item in the tree; invalid for the root, null or an
    // item no longer in the tree.
    QModelIndex indexForItem(QmrBrowserItem* item) const;

    // An item read through its index (any column of its row): an index
    // itemForIndex refuses, or the root's, is no item and reads as an empty
    // text and false.
    bool isItem(const QModelIndex& index) const;
    QString textAt(const QModelIndex& index, int position) const;
    bool isFolderAt(const QModelIndex& index) const;
    bool isProbedFileAt(const QModelIndex& index) const;
    // setItemData for the index's item; nothing for an index refused as above.
    void setValueAt(const QModelIndex& index, int position, const QVariant& value);

    // The time between passes (one frame of the screen), and the GUI
    // thread's time one pass may take of it: a bound by time, not by a
    // count, so that a large bin's reports come in as fast as half the GUI
    // thread's time allows (a count of 64 a pass held a bin of 250,000
    // items to 4,000 reports a second, 73 s).
    static constexpr int kReportPassMs = 16;
    static constexpr int kReportPassBudgetMs = 8;
    // For tests: passes of at most count reports (0: no count) and budgetMs.
    void setReportPass(int count, int budgetMs);

    // Starts the probe of path on the bin's pool; its report comes back
    // queued and is applied with the others of its pass. Whatever the path
    // names is probed: a folder reports a read error.
    void startProbe(const QString& itemId, const QString& path, bool selectRow);
    // startProbe, and nothing for a path that names a folder.
    int startInfoProbe(const QString& itemId, const QString& path, bool selectRow);
    // The pool the probes run on (its deadline can be set).
    QmrBrowserProbePool* probePool() const { return m_probes; }
    // Waits until the probes of every bin model have ended and their
    // reports are applied, taking the reports at once rather than at the
    // next pass; false when ms passed first. For tests and benchmarks,
    // which must know a probe's report has landed.
    static bool waitForProbes(int ms);
    // Adds files and folders below parent (the root when invalid); paths
    // already in the bin are skipped. The counter's final value.
    int addPaths(const QModelIndex& parent, const QStringList* paths, int counter, bool selectRow);

    // Appends items built elsewhere, with their contents, below parent (the
    // root when null) as one block of rows; the model owns them from here.
    void appendItems(QmrBrowserItem* parent, const QList<QmrBrowserItem*>& items);

    void removeItem(const QModelIndex& index);
    // Removes the items of the indexes (and their contents) under their
    // own parents, ancestors first: an index below another of the list goes
    // with it. The paths of every item that left, contents included.
    QStringList removeItems(const QModelIndexList& indexes);
    void clear();

    // The media range and the marks, kept as timecode texts in the clip's
    // own form at its rate (the Rate column), by column.
    static constexpr int kMediaInColumn = 8;
    static constexpr int kMediaOutColumn = 9;
    static constexpr int kMarkInColumn = 11;
    static constexpr int kMarkOutColumn = 12;
    static constexpr int kMarkDurationColumn = 13;
    // The frames of a timecode column of the path's item; 0 without an
    // item or a timecode.
    uint32_t framesInColumn(const QString& path, int column) const;
    // The frame count into a timecode column in the clip's own form (drop
    // frame as the column shows it, as Media Out when it is empty); false
    // without an item.
    bool setTimecodeColumn(const QString& path, uint32_t frame, int column);
    // A mark into its column; nothing (false) for a frame below zero (the
    // viewer's unset mark) or one the column holds already.
    bool setMarkColumn(const QString& path, int column, int64_t frame);
    // The path's media range, marks, drop-frame form and rate; false, the
    // values untouched, without an item.
    bool readEditPoints(const QString& path, int64_t& mediaIn, int64_t& mediaOut, int64_t& markIn, int64_t& markOut,
                        bool& dropFrame, QOVTimeBase& timeBase) const;

    // Sets a value through the model, keeping the lookups and notifying.
    // The base's role-map form stays callable beside it.
    using QAbstractItemModel::setItemData;
    void setItemData(QmrBrowserItem* item, int position, const QVariant& value);

    // Applies a probe report to the file item of that id and path (cleaned);
    // the item's index, invalid when there is none.
    QModelIndex applyInfo(const QString& itemId, const QString& path, const QVariantMap& info);

    // The form in which paths are kept and compared.
    static QString keyForPath(const QString& path);

signals:
    // What the rows first to last show changed (both indexes under one
    // parent): their texts, right after the dataChanged notice of those
    // cells (textsChanged), or, for a probe report that changed no column,
    // only the thumbnail the probe cached, which no column announces (first
    // and last are then the item's column 0). An information pane follows
    // this alone.
    void shownInfoChanged(const QModelIndex& first, const QModelIndex& last, bool textsChanged);
    // Every probe report that reached refreshInfoAtPath, applied or not:
    // index is the item's (column 0), invalid when no item took it.
    void probeReported(const QModelIndex& index, const QString& path, bool selectRow);

public slots:
    // A probe report applied at once, then probeReported.
    void refreshInfoAtPath(QString itemId, QString path, bool selectRow, QVariantMap info);
    // A probe report applied with the others of its pass.
    void queueInfoAtPath(QString itemId, QString path, bool selectRow, QVariantMap info);

private:
    struct QueuedReport {
        QString itemId;
        QString path;
        bool selectRow;
        QVariantMap info;
    };
    QmrBrowserItem* storeInfo(const QString& itemId, const QString& path, const QVariantMap& info, int& firstChanged,
                              int& lastChanged);
    void announceRow(QmrBrowserItem* item, int firstChanged, int lastChanged);
    void applyQueuedReports();
    struct AddState;
    QList<QmrBrowserItem*> buildItems(QmrBrowserItem* parent, const QStringList& paths, int& counter, int depth,
                                      AddState& state);
    void addToLookups(QmrBrowserItem* item);
    void removeFromLookups(QmrBrowserItem* item);
    void removeChildRows(QmrBrowserItem* parent, int first, int count, QStringList* paths);
    void bury(const QList<QmrBrowserItem*>& items);
    QmrBrowserItem* lookup(const QHash<QString, QList<QmrBrowserItem*>>& table, const QString& key) const;
    bool isBefore(QmrBrowserItem* a, QmrBrowserItem* b) const;
    const QIcon& iconFor(const QmrBrowserItem* item) const;

    QmrBrowserItem* m_root;
    bool m_probeOnAdd;
    QHash<QString, QList<QmrBrowserItem*>> m_byPath;
    QHash<QString, QList<QmrBrowserItem*>> m_byId;
    QList<QmrBrowserItem*> m_buried;
    std::deque<QueuedReport> m_reports;
    QTimer m_reportPass;
    int m_reportsPerPass = 0;
    int m_reportPassBudgetMs = kReportPassBudgetMs;
    QmrBrowserProbePool* m_probes;
};
