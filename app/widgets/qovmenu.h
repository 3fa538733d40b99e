// A menu whose checkable items are addressed by index, with one current
// (checked) item: the choice lists of the main window's menus. Actions
// added to the menu by other means are not indexed.
#pragma once

#include <QKeySequence>
#include <QMenu>
#include <QVariant>

#include <map>

class QovMenu : public QMenu {
    Q_OBJECT
public:
    explicit QovMenu(QWidget* parent = nullptr);
    explicit QovMenu(const QString& title, QWidget* parent = nullptr);

    QAction* addItem(const QString& text);
    QAction* addItem(const QString& text, const QVariant& data);
    QAction* addItem(const QString& text, const QObject* receiver, const char* member,
                     const QKeySequence& shortcut = QKeySequence());
    QAction* addItemAction(QAction* action);
    QAction* addSeparatorItem();

    // Null for an index that holds no item.
    QAction* actionAt(int index) const;
    // The lowest index of the action, or -1.
    int indexOfAction(const QAction* action) const;
    QString itemText(int index) const;
    QVariant itemData(int index) const;
    bool isItemEnabled(int index) const;
    // Exact, case-sensitive; -1 when no item has the text.
    int findText(const QString& text) const;
    QList<int> indexesOfData(const QVariant& value) const;
    void setItemsCheckedByData(const QVariant& value, bool checked, bool all);
    void setAllItemsChecked(bool checked);

    int count() const { return m_count; }
    int currentIndex() const { return m_currentIndex; }
    // Empty when no item stands at the current index.
    QString currentText() const;
    // Not range-checked: an index without an item unchecks the old one and
    // is still reported.
    void setCurrentIndex(int index);
    void clearItems();

signals:
    void currentIndexChanged(int index);

private:
    QAction* indexItem(QAction* action, bool checkable);

    std::map<int, QAction*> m_items;
    int m_count = 0;
    int m_currentIndex = -1;
};
