/*
 * Keeps one node of the bin's tree with its values and owned children. Deleting an item deletes
 * the children still in its list; removeChild and takeChildren only unlink them, so their caller
 * must see to the deletion.
 */
#include "mediabin/browseritem.h"

#include <QString>

QmrBrowserItem::QmrBrowserItem(const QVariantList& values, QmrBrowserItem* parent)
    : m_values(values), m_parent(parent) {}

QmrBrowserItem::~QmrBrowserItem() { qDeleteAll(m_children); }

void QmrBrowserItem::removeChild(int row) {
    if (row >= 0 && row < m_children.size()) m_children.removeAt(row);
}

QList<QmrBrowserItem*> QmrBrowserItem::takeChildren(int row, int count) {
    // The row must lie within the list, but the count may run past its end: with 5 children, row 3
    // and count 10 take 2.
    QList<QmrBrowserItem*> taken = m_children.mid(row, count);
    m_children.erase(m_children.begin() + row, m_children.begin() + row + taken.size());
    return taken;
}

void QmrBrowserItem::setData(int position, const QVariant& value) {
    if (position >= 0 && position < m_values.size()) m_values[position] = value;
}

int QmrBrowserItem::row() const {
    if (!m_parent) return 0;
    return m_parent->m_children.indexOf(const_cast<QmrBrowserItem*>(this));
}

// The root has no parent and so is not a folder, whatever its Id says.
bool QmrBrowserItem::isFolder() const { return m_parent && text(Id) == QLatin1String("folder"); }
