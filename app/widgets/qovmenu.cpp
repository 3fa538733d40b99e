/*
 * A menu that can be used like a combo box: its entries are numbered as they are added and can be
 * looked up by index, text or data. The adding methods all end in indexItem, which fills the table
 * that the lookups and check methods work on. One index is current, and setCurrentIndex moves the
 * check to it and reports the change.
 */
#include "app/widgets/qovmenu.h"

QovMenu::QovMenu(QWidget* parent) : QMenu(parent) {}

QovMenu::QovMenu(const QString& title, QWidget* parent) : QMenu(title, parent) {}

// Separators use up a number too: after clearItems, an entry, a separator and an entry get 0, 1
// and 2. Entries must be checkable for setChecked to show a mark.
QAction* QovMenu::indexItem(QAction* action, bool checkable) {
    if (checkable) action->setCheckable(true);
    m_items[m_count++] = action;
    return action;
}

QAction* QovMenu::addItem(const QString& text) {
    return indexItem(addAction(text), true);
}

QAction* QovMenu::addItem(const QString& text, const QVariant& data) {
    QAction* action = addItem(text);
    action->setData(data);
    return action;
}

QAction* QovMenu::addItem(const QString& text, const QObject* receiver, const char* member,
                          const QKeySequence& shortcut) {
    return indexItem(addAction(text, receiver, member, shortcut), true);
}

// The caller's own action becomes checkable, which shows wherever else it is used.
QAction* QovMenu::addItemAction(QAction* action) {
    addAction(action);
    return indexItem(action, true);
}

QAction* QovMenu::addSeparatorItem() {
    return indexItem(addSeparator(), false);
}

// Null for an index without an entry; the item getters rely on this to answer -1 with an empty or
// false result.
QAction* QovMenu::actionAt(int index) const {
    if (index < 0 || index >= m_count) return nullptr;
    const auto it = m_items.find(index);
    return it == m_items.end() ? nullptr : it->second;
}

int QovMenu::indexOfAction(const QAction* action) const {
    for (const auto& [index, item] : m_items) {
        if (item == action) return index;
    }
    return -1;
}

QString QovMenu::itemText(int index) const {
    const QAction* action = actionAt(index);
    return action ? action->text() : QString();
}

QVariant QovMenu::itemData(int index) const {
    const QAction* action = actionAt(index);
    return action ? action->data() : QVariant();
}

bool QovMenu::isItemEnabled(int index) const {
    const QAction* action = actionAt(index);
    return action && action->isEnabled();
}

int QovMenu::findText(const QString& text) const {
    for (const auto& [index, item] : m_items) {
        if (item->text() == text) return index;
    }
    return -1;
}

QList<int> QovMenu::indexesOfData(const QVariant& value) const {
    QList<int> indexes;
    for (const auto& [index, item] : m_items) {
        if (item->data() == value) indexes.append(index);
    }
    return indexes;
}

// Without all, only the first match met is changed. The current index does not follow.
void QovMenu::setItemsCheckedByData(const QVariant& value, bool checked, bool all) {
    for (const auto& [index, item] : m_items) {
        if (item->data() != value) continue;
        item->setChecked(checked);
        if (!all) return;
    }
}

void QovMenu::setAllItemsChecked(bool checked) {
    for (const auto& [index, item] : m_items) item->setChecked(checked);
}

QString QovMenu::currentText() const {
    return itemText(m_currentIndex);
}

// The new index is stored before the signal, so receivers already read it. An index without an
// entry, such as -1, just removes the old check and is still reported.
void QovMenu::setCurrentIndex(int index) {
    if (index == m_currentIndex) return;
    if (QAction* old = actionAt(m_currentIndex)) old->setChecked(false);
    m_currentIndex = index;
    if (QAction* now = actionAt(index)) now->setChecked(true);
    emit currentIndexChanged(index);
}

void QovMenu::clearItems() {
    // The table is emptied before clear(), which deletes actions the menu owns, so no lookup can
    // meet a deleted one. No index change is emitted.
    m_items.clear();
    m_count = 0;
    m_currentIndex = -1;
    clear();
}
