// One node of the bin's tree: a file, an image sequence or a folder, with
// its path at position 0 and the text of column c at position c + 1
// (QMR::browserColumns). The root holds the 24 header texts instead, so
// its position equals the column.
//
// An item owns its children; it does not enter itself into its parent's
// list (the model appends it).
#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

class QmrBrowserItem {
public:
    // The value positions the model and the probe address by name.
    enum Position : int {
        Path = 0,
        Name = 1,
        Id = 2,
        MarkIn = 12,
        MarkOut = 13,
        MarkDuration = 14,
        Genre = 19,
        Online = 22,
        Sequence = 23,
        Status = 24,
    };
    // Position of column c.
    static constexpr int positionOfColumn(int column) { return column + 1; }

    QmrBrowserItem(const QVariantList& values, QmrBrowserItem* parent);
    ~QmrBrowserItem();
    QmrBrowserItem(const QmrBrowserItem&) = delete;
    QmrBrowserItem& operator=(const QmrBrowserItem&) = delete;

    int childCount() const { return m_children.size(); }
    // Null out of range.
    QmrBrowserItem* child(int row) const { return m_children.value(row); }
    const QList<QmrBrowserItem*>& children() const { return m_children; }
    void appendChild(QmrBrowserItem* child);
    // Takes the child out of the list without destroying it.
    void removeChild(int row);
    // Takes count children from row on out of the list; they are the caller's.
    QList<QmrBrowserItem*> takeChildren(int row, int count);

    int valueCount() const { return m_values.size(); }
    // Every value, shared rather than copied.
    const QVariantList& values() const { return m_values; }
    // Invalid out of range.
    QVariant data(int position) const { return value(position); }
    // The stored value itself, no copy; an invalid one out of range.
    const QVariant& value(int position) const;
    // Out of range does nothing.
    void setData(int position, const QVariant& value);
    QString text(int position) const { return m_values.value(position).toString(); }
    // A file item whose path a probe may read: not a folder, and an
    // absolute path (relative to the working directory it would name an
    // arbitrary file).
    bool isProbedFile() const;

    // The name column as shown: an image sequence's name without its frame
    // number.
    const QString& shownName() const;
    // The shown texts of the 24 columns, case-folded, one line each: what
    // the search looks in. Sorting and searching ask for these per
    // comparison and per keystroke, so both are made once and kept until a
    // value changes.
    const QString& searchText() const;
    // Separates the columns in searchText; no cell holds it.
    static constexpr QChar kSearchSeparator = QChar(u'\n');

    // Where this item's text stands among the bin's in the column being
    // sorted: equal texts share a rank, an empty cell ranks after every
    // filled one. The sort proxy sets it and reads it for the length of one
    // sort only, so a stale rank is never read.
    int sortRank() const { return m_sortRank; }
    void setSortRank(int rank) const { m_sortRank = rank; }

    QmrBrowserItem* parent() const { return m_parent; }
    void setParent(QmrBrowserItem* parent) { m_parent = parent; }
    // 0 without parent, -1 when the parent's list does not hold it.
    int row() const;
    bool isFolder() const;

private:
    QList<QmrBrowserItem*> m_children;
    QVariantList m_values;
    QmrBrowserItem* m_parent;
    // Where this item stands in its parent's list, kept by the list's own
    // changes: row() looks there first, so a top-level item of a large bin
    // is not searched for (a search per item would make every probe report
    // of a loaded bin cost as much as the bin).
    mutable int m_rowHint = 0;
    // The hints of the children from row on, after the list moved them.
    void renumberChildren(int row);
    mutable int m_sortRank = 0;
    mutable QString m_shownName;
    mutable QString m_searchText;
    mutable bool m_shownNameMade = false;
    mutable bool m_searchTextMade = false;
};

