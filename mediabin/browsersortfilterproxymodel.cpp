#include "mediabin/browsersortfilterproxymodel.h"

QmrBrowserSortFilterProxyModel::QmrBrowserSortFilterProxyModel(QObject* parent) : QSortFilterProxyModel(parent) {
    setFilterCaseSensitivity(Qt::CaseInsensitive);
    setFilterKeyColumn(-1);
}

void QmrBrowserSortFilterProxyModel::setFilterText(const QString& text) {
    if (text == m_filterText) return;
    m_filterText = text;
    invalidateFilter();
}

bool QmrBrowserSortFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    const QAbstractItemModel* source = sourceModel();
    if (!source) return false;
    const QModelIndex first = source->index(sourceRow, 0, sourceParent);
    if (source->hasChildren(first)) return true;
    if (m_filterText.isEmpty()) return true;
    // Each cell's text as shown, searched for the text as typed: no
    // pattern, so a dot, "*" or "?" stand for themselves.
    const int columns = source->columnCount(first);
    for (int column = 0; column < columns; ++column) {
        const QString text = source->index(sourceRow, column, sourceParent).data(Qt::DisplayRole).toString();
        if (text.contains(m_filterText, Qt::CaseInsensitive)) return true;
    }
    return false;
}
