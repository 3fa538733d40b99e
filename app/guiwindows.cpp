/*
 * Places windows relative to the primary screen, counts system beeps and styles separator frames.
 * The desktop functions look up the screen area on each call and hand it to the rectangle
 * functions, so nothing about the screen is kept between calls. The beep counter is the only state
 * held here.
 */
#include "app/guiwindows.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <atomic>

namespace QMR {

namespace {

std::atomic<int> beeps{0};

}  // namespace

QRect availableDesktop() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void centerWidgetInRect(const QRect& rect, QWidget* widget) {
    if (!widget) return;
    const QSize size = widget->size();
    // QRect::right() is left plus width minus one, so on an area 1920 wide starting at 0, a widget
    // 400 wide lands at 1919 / 2 - 200 = 759.
    widget->move((rect.left() + rect.right()) / 2 - size.width() / 2,
                 (rect.top() + rect.bottom()) / 2 - size.height() / 2);
}

void centerWidgetIfOutside(const QRect& rect, QWidget* widget) {
    if (widget && !rect.contains(widget->geometry())) centerWidgetInRect(rect, widget);
}

void centerOnDesktop(QWidget* widget) {
    centerWidgetInRect(availableDesktop(), widget);
}

void keepOnDesktop(QWidget* window) {
    centerWidgetIfOutside(availableDesktop(), window);
}

void beep() {
    ++beeps;
    QApplication::beep();
}

int beepCount() {
    return beeps;
}

void styleSeparatorLine(QFrame* frame, const QColor& color, Qt::Orientation orientation) {
    if (!frame) return;
    frame->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    frame->setLineWidth(1);
    frame->setStyleSheet(QStringLiteral("color: rgba(%1,%2,%3,%4);")
                             .arg(color.red())
                             .arg(color.green())
                             .arg(color.blue())
                             .arg(color.alpha()));
}

}  // namespace QMR
