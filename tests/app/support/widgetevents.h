// Mouse and wheel events sent straight to a widget, as the window system
// would deliver them: a test decides the position, the button and the
// buttons held, with or without the widget on a screen.
#pragma once

#include <QPoint>
#include <Qt>

class QWidget;

namespace testsupport {

void mousePress(QWidget* widget, QPoint at, Qt::MouseButton button = Qt::LeftButton,
                Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Buttons held during the move: the left one unless told otherwise.
void mouseMove(QWidget* widget, QPoint at, Qt::MouseButtons held = Qt::LeftButton);
void mouseRelease(QWidget* widget, QPoint at, Qt::MouseButton button = Qt::LeftButton);
// Answers whether the widget accepted the event.
bool wheel(QWidget* widget, QPoint at, int angle);

}  // namespace testsupport
