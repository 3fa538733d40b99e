// The bin's search and sort: a row is shown when any of its columns'
// display texts holds the search text (a fixed string, any case); a folder
// with contents is always shown, its rows filtered on their own. Sorting
// compares the display texts, so column 0 sorts by the name as shown.
#pragma once

#include <QSortFilterProxyModel>
#include <QString>

class QmrBrowserSortFilterProxyModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit QmrBrowserSortFilterProxyModel(QObject* parent = nullptr);

    // The search field's text; empty shows every row.
    void setFilterText(const QString& text);
    QString filterText() const { return m_filterText; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QString m_filterText;
};
