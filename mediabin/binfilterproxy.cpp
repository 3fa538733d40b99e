/*
 * Filters and sorts the rows of a source model, with a faster path when that model is the bin's.
 * Filtering tests one folded search text per item there, and cell by cell otherwise. A sort
 * through sort() first walks the item tree and gives each item an integer rank, which lessThan
 * then compares while the base class orders the rows. The ranks are trusted only during that call;
 * at other times lessThan reads the texts themselves.
 */
#include "mediabin/binfilterproxy.h"

#include "mediabin/binmodel.h"

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

QmrBrowserSortFilterProxyModel::QmrBrowserSortFilterProxyModel(QObject* parent) : QSortFilterProxyModel(parent) {
    setFilterCaseSensitivity(Qt::CaseInsensitive);
    setFilterKeyColumn(-1);
}

// The cast comes first because the base call may already filter or sort, and those paths read
// m_binModel. Any other kind of model leaves it null, which selects the generic paths.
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
    // Shown even when nothing inside matches. A folder without contents is tested against the text
    // like any other row.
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
    // Equal ranks answer false both ways, so equal texts count as ties, just as comparing the
    // texts would.
    if (column == m_rankedColumn) return a->sortRank() < b->sortRank();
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
    // The locale-aware comparison takes no case setting, so sortCaseSensitivity() counts only in
    // the other branch.
    return isSortLocaleAware() ? left.localeAwareCompare(right) : left.compare(right, sortCaseSensitivity());
}

void QmrBrowserSortFilterProxyModel::sort(int column, Qt::SortOrder order) {
    // Column -1, which restores the source order, is never ranked. If ranking fails,
    // m_rankedColumn stays -1 and lessThan compares values.
    const bool ranked = m_binModel && column >= 0 && sortRole() == Qt::DisplayRole && rankItems(column);
    m_rankedColumn = ranked ? column : -1;
    QSortFilterProxyModel::sort(column, order);
    // An item has one rank, which goes stale once a text changes, so later comparisons outside
    // sort() must not use it.
    m_rankedColumn = -1;
}

// Walks the whole tree with its own stack, filtered-out rows included. The collected pointers
// refer to texts the items hold, so no item may change before the ranks are set.
bool QmrBrowserSortFilterProxyModel::rankItems(int column) const {
    std::vector<std::pair<const QString*, const QmrBrowserItem*>> texts;
    std::vector<const QmrBrowserItem*> pending{m_binModel->root()};
    while (!pending.empty()) {
        const QmrBrowserItem* parent = pending.back();
        pending.pop_back();
        for (const QmrBrowserItem* item : parent->children()) {
            if (item->childCount() > 0) pending.push_back(item);
            if (column == 0) {
                texts.emplace_back(&item->shownName(), item);
                continue;
            }
            const QVariant& value = item->value(QmrBrowserItem::positionOfColumn(column));
            // Empty cells rank after every text, as in lessThan.
            if (!value.isValid())
                item->setSortRank(INT_MAX);
            else if (value.userType() == QMetaType::QString)
                texts.emplace_back(static_cast<const QString*>(value.constData()), item);
            else
                return false;
        }
    }
    std::sort(texts.begin(), texts.end(), [this](const auto& l, const auto& r) { return compare(*l.first, *r.first) < 0; });
    int rank = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        // The rank rises only where the text differs from the one before: ignoring case, "a", "A",
        // "b" get 0, 0, 1.
        if (i > 0 && compare(*texts[i - 1].first, *texts[i].first) != 0) ++rank;
        texts[i].second->setSortRank(rank);
    }
    return true;
}
