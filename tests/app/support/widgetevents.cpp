/*
 * Builds each mouse or wheel event on the stack and sends it synchronously, so it has been handled
 * on return. Paints are counted by an event filter as the event loop delivers them.
 */
#include "tests/app/support/widgetevents.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

namespace testsupport {

namespace {

void send(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held,
          Qt::KeyboardModifiers modifiers) {
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, held, modifiers);
    QCoreApplication::sendEvent(widget, &event);
}

}  // namespace

void mousePress(QWidget* widget, QPoint at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    // The held buttons describe the state after the event: a press includes its own button, a
    // release leaves it out.
    send(widget, QEvent::MouseButtonPress, at, button, button, modifiers);
}

void mouseMove(QWidget* widget, QPoint at, Qt::MouseButtons held) {
    send(widget, QEvent::MouseMove, at, Qt::NoButton, held, Qt::NoModifier);
}

void mouseRelease(QWidget* widget, QPoint at, Qt::MouseButton button) {
    send(widget, QEvent::MouseButtonRelease, at, button, Qt::NoButton, Qt::NoModifier);
}

bool wheel(QWidget* widget, QPoint at, int angle) {
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // Events are created accepted; clearing the flag keeps that default from being returned as the
    // answer.
    event.ignore();
    QCoreApplication::sendEvent(widget, &event);
    return event.isAccepted();
}

PaintCounter::PaintCounter(QWidget* widget) {
    widget->installEventFilter(this);
}

void PaintCounter::settle() {
    afterEvents();
    m_count = 0;
}

int PaintCounter::afterEvents() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // The total runs on from the last settle(); reading it does not reset it.
    return m_count;
}

bool PaintCounter::eventFilter(QObject*, QEvent* event) {
    if (event->type() == QEvent::Paint) ++m_count;
    // False passes the event on, so the widget still paints.
    return false;
}

}  // namespace testsupport
