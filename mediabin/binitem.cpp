/*
 * Keeps a node's values and child list together with what is derived from them: the children's row
 * hints, the name as shown and the folded search text. Changes to the child list set the hints
 * from the row where they begin, while setData drops both texts so that the next reader builds
 * them again.
 */
#include "mediabin/binitem.h"

#include "app/guipaths.h"
#include "app/guitables.h"
#include "mediabin/binfile.h"

#include <QDir>

QmrBrowserItem::QmrBrowserItem(const QVariantList& values, QmrBrowserItem* parent)
    : m_values(values), m_parent(parent) {}

QmrBrowserItem::~QmrBrowserItem() { qDeleteAll(m_children); }

void QmrBrowserItem::appendChild(QmrBrowserItem* child) {
    child->m_rowHint = m_children.size();
    m_children.append(child);
}

void QmrBrowserItem::removeChild(int row) {
    if (row < 0 || row >= m_children.size()) return;
    m_children.removeAt(row);
    renumberChildren(row);
}

// mid stops at the end of the list, so asking 8 children for 5 from row 6 takes 2, and the erase
// goes by that number rather than by count. row itself must lie within the list.
QList<QmrBrowserItem*> QmrBrowserItem::takeChildren(int row, int count) {
    QList<QmrBrowserItem*> taken = m_children.mid(row, count);
    m_children.erase(m_children.begin() + row, m_children.begin() + row + taken.size());
    renumberChildren(row);
    return taken;
}

void QmrBrowserItem::renumberChildren(int row) {
    // No dearer than the move of the list that made it necessary.
    for (int i = row; i < m_children.size(); ++i) m_children.at(i)->m_rowHint = i;
}

const QVariant& QmrBrowserItem::value(int position) const {
    static const QVariant invalid;
    return position >= 0 && position < m_values.size() ? m_values.at(position) : invalid;
}

void QmrBrowserItem::setData(int position, const QVariant& value) {
    if (position < 0 || position >= m_values.size()) return;
    m_values[position] = value;
    // Both go together, since searchText starts with shownName, which in turn depends on Name and
    // Sequence.
    m_shownNameMade = m_searchTextMade = false;
    m_shownName.clear();
    m_searchText.clear();
}

const QString& QmrBrowserItem::shownName() const {
    if (!m_shownNameMade) {
        const QString name = text(Name);
        m_shownName = text(Sequence) == QLatin1String("Yes") ? QMR::withoutSequenceNumber(name) : name;
        m_shownNameMade = true;
    }
    return m_shownName;
}

const QString& QmrBrowserItem::searchText() const {
    if (!m_searchTextMade) {
        QString joined = shownName();
        for (int column = 1; column < QMR::kBrowserColumnCount; ++column) {
            joined += kSearchSeparator;
            joined += text(positionOfColumn(column));
        }
        m_searchText = joined.toCaseFolded();
        m_searchTextMade = true;
    }
    return m_searchText;
}

int QmrBrowserItem::row() const {
    if (!m_parent) return 0;
    const QList<QmrBrowserItem*>& siblings = m_parent->m_children;
    // The hint counts only if the slot it names holds this very item; otherwise the list is
    // searched and the result, -1 included, becomes the new hint.
    if (m_rowHint >= 0 && m_rowHint < siblings.size() && siblings.at(m_rowHint) == this) return m_rowHint;
    m_rowHint = siblings.indexOf(const_cast<QmrBrowserItem*>(this));
    return m_rowHint;
}

bool QmrBrowserItem::isFolder() const { return m_parent && text(Id) == QLatin1String("folder"); }

bool QmrBrowserItem::isProbedFile() const {
    return text(Id) != QMR::kBinFolderId && QDir::isAbsolutePath(text(Path));
}
