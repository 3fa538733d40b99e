/*
 * Adapts a few standard Qt controls, mostly in their constructors and their wheel and mouse
 * handlers. Both spin boxes ask one shared test before they hand a wheel event on to Qt, and the
 * button's cloaked flag re-polishes the button so that a sheet rule on that property takes effect.
 * The image well lets the label handle each mouse event first and then turns it into signals.
 */
#include "app/widgets/qovwidgets.h"

#include <QMouseEvent>
#include <QStyle>
#include <QWheelEvent>

namespace QMR {

bool wheelInsideWidget(QWidget* widget, QWheelEvent* event) {
    if (widget->rect().contains(event->position().toPoint())) return true;
    event->accept();
    return false;
}

void repolish(QWidget* widget) {
    // A widget that is not polished yet needs nothing here: Qt polishes it before it is first
    // shown and reads the current name and properties then.
    if (!widget->testAttribute(Qt::WA_WState_Polished)) return;
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

}  // namespace QMR

QovCheckBox::QovCheckBox(QWidget* parent) : QCheckBox(parent) {
    setFocusPolicy(Qt::NoFocus);
}

QovCheckBox::QovCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
    setFocusPolicy(Qt::NoFocus);
}

QovPushButton::QovPushButton(QWidget* parent) : QPushButton(parent) {
    setFocusPolicy(Qt::NoFocus);
}

QovPushButton::QovPushButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setFocusPolicy(Qt::NoFocus);
}

void QovPushButton::setCloaked(bool cloaked) {
    // An unchanged value stops here, which spares the cost of a new polish.
    if (cloaked == m_cloaked) return;
    m_cloaked = cloaked;
    QMR::repolish(this);
}

QovSpinBox::QovSpinBox(QWidget* parent) : QSpinBox(parent) {}

void QovSpinBox::wheelEvent(QWheelEvent* event) {
    if (QMR::wheelInsideWidget(this, event)) QSpinBox::wheelEvent(event);
}

QovDoubleSpinBox::QovDoubleSpinBox(QWidget* parent) : QDoubleSpinBox(parent) {}

void QovDoubleSpinBox::wheelEvent(QWheelEvent* event) {
    if (QMR::wheelInsideWidget(this, event)) QDoubleSpinBox::wheelEvent(event);
}

QovSearchEdit::QovSearchEdit(QWidget* parent) : QLineEdit(parent) {
    setPlaceholderText(QStringLiteral("Search"));
    QMargins margins = textMargins();
    margins.setLeft(margins.left() + 20);
    setTextMargins(margins);
}

QovImageWell::QovImageWell(QWidget* parent) : QLabel(parent) {
    setContentsMargins(2, 2, 2, 2);
}

void QovImageWell::mousePressEvent(QMouseEvent* event) {
    QLabel::mousePressEvent(event);
    if (event->button() != Qt::NoButton) emit pressed();
}

void QovImageWell::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() != Qt::NoButton) {
        emit released();
        emit clicked();
    }
}

void QovImageWell::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt delivers the second press of a double click as this event, so it is passed on as a press.
    // The whole gesture emits pressed, released, clicked, pressed, doubleClicked, released,
    // clicked.
    mousePressEvent(event);
    emit doubleClicked();
}
