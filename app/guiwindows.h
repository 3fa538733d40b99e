// Window placement and the separator-line style the GUI classes share.
#pragma once

#include <QColor>
#include <QRect>

class QFrame;
class QWidget;

namespace QMR {

// The primary screen's available desktop; empty without a screen.
QRect availableDesktop();

// Moves the widget so that the middle of its size lies on the rectangle's
// middle (integer halves).
void centerWidgetInRect(const QRect& rect, QWidget* widget);
// The same, only when the rectangle does not hold the widget's geometry.
void centerWidgetIfOutside(const QRect& rect, QWidget* widget);
// The two above with the primary screen's available desktop.
void centerOnDesktop(QWidget* widget);
void keepOnDesktop(QWidget* window);

// The system beep, through which every window sounds it, so that tests
// can count the beeps.
void beep();
// Beeps sounded since the program started.
int beepCount();

// A one-pixel line of the colour, horizontal or vertical.
void styleSeparatorLine(QFrame* frame, const QColor& color, Qt::Orientation orientation);

}  // namespace QMR
