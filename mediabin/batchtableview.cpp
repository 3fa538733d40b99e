/*
 * Emits itemSelected once the base class has handled the change, and beeps at presses that a
 * disabled table's mousePressEvent() never gets.
 */
#include "mediabin/batchtableview.h"

#include "app/guiwindows.h"

#include <QEvent>

void QmrBatchTableView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    emit itemSelected(current);
}

bool QmrBatchTableView::event(QEvent* e) {
    if (!isEnabled() && e->type() == QEvent::MouseButtonPress) QMR::beep();
    return QTableView::event(e);
}
