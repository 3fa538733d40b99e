// The bin's search and sort: a row is shown when any of its columns'
// display texts holds the search text (a fixed string, any case); a folder
// with contents is always shown, its rows filtered on their own. Sorting
// compares the display texts, so column 0 sorts by the name as shown.
//
// Over the bin model both read the items' kept texts instead of asking
// data() per cell: a keystroke or a sort of a large bin stays within a
// frame or two. A sort the view asks for ranks the column's texts once and
// compares ranks: a comparison through four pointers per side to the text
// is what a sort of 10,000 rows spent its time on. Over any other model
// they ask data() as the base does.
#pragma once

#include <QPointer>
#include <QSortFilterProxyModel>
#include <QString>

class QmrBrowserModel;

class QmrBrowserSortFilterProxyModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit QmrBrowserSortFilterProxyModel(QObject* parent = nullptr);

    void setSourceModel(QAbstractItemModel* model) override;

    // The search field's text; empty shows every row.
    void setFilterText(const QString& text);
    QString filterText() const { return m_filterText; }

    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    // The base's comparison of two texts, with its case and locale settings.
    int compare(const QString& left, const QString& right) const;
    // Sets every item's rank for the column; false when a cell holds a
    // value other than a text, which the base's comparison must order.
    bool rankItems(int column) const;

    QString m_filterText;
    // The text as the items' search texts hold theirs.
    QString m_foldedFilterText;
    QPointer<QmrBrowserModel> m_binModel;
    // The column whose ranks hold, only while sort() runs; -1 otherwise.
    int m_rankedColumn = -1;
};
