/*
 * Accepts each press and emits it as a signal without calling QLabel's own handler.
 */
#include "app/capture/qmrmenulabel.h"

#include <QMouseEvent>

QmrMenuLabel::QmrMenuLabel(const QString& text, QWidget* parent, Qt::WindowFlags flags)
    : QLabel(text, parent, flags) {}

void QmrMenuLabel::mousePressEvent(QMouseEvent* event) {
    event->accept();
    emit menuClicked(event, this);
}
