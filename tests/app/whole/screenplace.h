// Where a widget of the running program is on the screen, asked of the GUI
// thread from another thread as a person looks before clicking: the walk
// aims with it, the walk benchmark finds the rectangles whose paints it
// times. Nothing else of the program is touched.
#pragma once

#include <QRect>
#include <QString>

#include <functional>

class QWidget;

namespace walk {

// Where something is on the screen and the X window it is drawn in; an
// empty rectangle when it is not shown.
struct Place {
    QRect rect;
    unsigned long window = 0;
    bool shown() const { return !rect.isEmpty() && window != 0; }
};

// "main": the main window; "popup": the open menu; "modal": the dialog in
// front; "splash": the splash screen; any other text: the shown widget of
// that object name ("name@N": the Nth shown one, from 0), or "name>Class"
// the first shown child of that class inside it ("name>Class@N" the Nth,
// "name>Class=Text" the one whose text reads so); "<widget>#Text": the row
// of that item view whose first column reads Text.
Place placeOf(const QString& what);

// On the GUI thread only: the widget placeOf(what) would place (not an
// item row), or null.
QWidget* shownWidget(const QString& what);

// Runs task on the GUI thread and waits for it at most timeoutMs: a
// program whose event loop has ended answers nothing rather than holding
// the caller for ever. False when it did not run in time (it may still run
// later, so task must own what it touches).
bool onGuiThread(std::function<void()> task, int timeoutMs = 5000);

}  // namespace walk
