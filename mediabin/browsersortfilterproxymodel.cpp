#include "mediabin/browsersortfilterproxymodel.h"

#include "mediabin/browsermodel.h"

QmrBrowserSortFilterProxyModel::QmrBrowserSortFilterProxyModel(QObject* parent) : QSortFilterProxyModel(parent) {
    setFilterCaseSensitivity(Qt::CaseInsensitive);
    setFilterKeyColumn(-1);
}

void QmrBrowserSortFilterProxyModel::setSourceModel(QAbstractItemModel* model) {
    m_binModel = qobject_cast<QmrBrowserModel*>(model);
    QSortFilterProxyModel::setSourceModel(model);
}

void QmrBrowserSortFilterProxyModel::setFilterText(const QString& text) {
    if (text == m_filterText) return;
    m_filterText = text;
    // Case-insensitive comparison folds each character alike, so a folded
    // text found in a folded text is the same answer.
    m_foldedFilterText = text.toCaseFolded();
    invalidateFilter();
}

bool QmrBrowserSortFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    const QAbstractItemModel* source = sourceModel();
    if (!source) return false;
    const QModelIndex first = source->index(sourceRow, 0, sourceParent);
    if (source->hasChildren(first)) return true;
    if (m_filterText.isEmpty()) return true;
    // A text holding the column separator could match across two cells.
    if (m_binModel && !m_foldedFilterText.contains(QmrBrowserItem::kSearchSeparator)) {
        const QmrBrowserItem* item = m_binModel->itemForIndex(first);
        return item && item->searchText().contains(m_foldedFilterText, Qt::CaseSensitive);
    }
    // Each cell's text as shown, searched for the text as typed: no
    // pattern, so a dot, "*" or "?" stand for themselves.
    const int columns = source->columnCount(first);
    for (int column = 0; column < columns; ++column) {
        const QString text = source->index(sourceRow, column, sourceParent).data(Qt::DisplayRole).toString();
        if (text.contains(m_filterText, Qt::CaseInsensitive)) return true;
    }
    return false;
}

bool QmrBrowserSortFilterProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    if (!m_binModel || sortRole() != Qt::DisplayRole || left.column() != right.column())
        return QSortFilterProxyModel::lessThan(left, right);
    const QmrBrowserItem* a = m_binModel->itemForIndex(left);
    const QmrBrowserItem* b = m_binModel->itemForIndex(right);
    if (!a || !b) return QSortFilterProxyModel::lessThan(left, right);
    const int column = left.column();
    if (column == 0) return compare(a->shownName(), b->shownName()) < 0;
    const QVariant& l = a->value(QmrBrowserItem::positionOfColumn(column));
    const QVariant& r = b->value(QmrBrowserItem::positionOfColumn(column));
    // As the base compares display values: an empty cell after every
    // filled one, texts as texts; other kinds of value the base's way.
    if (!l.isValid()) return false;
    if (!r.isValid()) return true;
    if (l.userType() != QMetaType::QString || r.userType() != QMetaType::QString)
        return QSortFilterProxyModel::lessThan(left, right);
    return compare(*static_cast<const QString*>(l.constData()), *static_cast<const QString*>(r.constData())) < 0;
}

int QmrBrowserSortFilterProxyModel::compare(const QString& left, const QString& right) const {
    return isSortLocaleAware() ? left.localeAwareCompare(right) : left.compare(right, sortCaseSensitivity());
}
