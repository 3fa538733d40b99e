// The batch list's table: reports every change of its current row, and
// beeps at a press while it is disabled (during a capture), so the user
// knows why nothing was selected.
#pragma once

#include <QTableView>

class QmrBatchTableView : public QTableView {
    Q_OBJECT
public:
    explicit QmrBatchTableView(QWidget* parent = nullptr) : QTableView(parent) {}

signals:
    void itemSelected(const QModelIndex& current);

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    bool event(QEvent* e) override;
};
