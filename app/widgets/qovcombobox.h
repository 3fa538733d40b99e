// A combo box whose list marks the current item with a check, draws
// separators and disabled "-heading-" rows of its own, takes the wheel only
// under the pointer, and can be cloaked (drawn transparent by the sheets
// until the pointer is over it).
#pragma once

#include <QComboBox>
#include <QStandardItemModel>
#include <QStyledItemDelegate>

#include <vector>

class QovComboBoxModel : public QStandardItemModel {
    Q_OBJECT
public:
    static constexpr int kDefaultRowFlags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;

    explicit QovComboBoxModel(QObject* parent = nullptr);

    // The row's own flags, or selectable and enabled for rows never set.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Rows before it that were never set keep the default; a negative row
    // is ignored.
    virtual void setRowFlags(int row, int flags);

private:
    std::vector<int> m_rowFlags;
};

class QovComboBox;

class QovComboBoxItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit QovComboBoxItemDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QovComboBox* m_combo;  // the parent, when it is one of ours
};

class QovComboBox : public QComboBox {
    Q_OBJECT
    Q_PROPERTY(bool cloaked READ isCloaked WRITE setCloaked)
public:
    // The user data that marks a separator row.
    static constexpr int kSeparatorData = 4242;

    explicit QovComboBox(QWidget* parent = nullptr);
    ~QovComboBox() override;

    bool isCloaked() const { return m_cloaked; }
    void setCloaked(bool cloaked);

    QovComboBoxModel* qovModel() const { return m_model; }

    virtual void insertSeparator(int index);

public slots:
    // Checks the item at the index and no other.
    void indexHasChanged(int index);

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    QovComboBoxModel* m_model;
    bool m_cloaked = false;
};
