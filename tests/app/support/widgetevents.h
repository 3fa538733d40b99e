// Mouse and wheel events sent straight to a widget, as the window system
// would deliver them: a test decides the position, the button and the
// buttons held, with or without the widget on a screen.
#pragma once

#include <QObject>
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

// Counts the paint events a widget receives: a setter that asks for
// update() paints nothing at once and once per turn of the event loop
// however often it was called; one that calls repaint() paints at once.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget);
    int count() const { return m_count; }
    // Paints what is pending, then counts from 0.
    void settle();
    // Runs the event loop's pending work and answers the paints counted.
    int afterEvents();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int m_count = 0;
};

}  // namespace testsupport
