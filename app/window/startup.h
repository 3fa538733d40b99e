// Start-up and shutdown of the application. runApplication is the whole
// program; its steps after the application object are functions of their
// own, so that tests, whose main already made the application object, can
// build and close main windows the way the program does.
#pragma once

#include <QObject>

class QSocketNotifier;
class QWidget;

namespace QMR {

// The slate theme.
constexpr int kDefaultTheme = 3;

// The application object (with the theme), the dictionary, the names, the
// node classes, the worker questions, the splash, the service object, the
// main window on the default card factory, the event loop; then teardown in
// reverse. Answers the event loop's result.
int runApplication(int& argc, char** argv, int theme);

// Organisation and application names from the dictionary, and the
// organisation domain: the settings store's address from here on.
void setApplicationNames();

// The file, codec and protocol node classes into the framework's
// factories, once; a refusal is a diagnostic line. False when one refused.
bool registerNodeClasses();

// Worker threads' questions go to the GUI thread from here on ...
void startWorkerQuestions();
// ... and no more: those waiting take their default answer, so that a
// worker asking during teardown never waits on an event loop that ended.
void endWorkerQuestions();

// SIGINT and SIGTERM close the window as its close button does, with
// nobody to answer (a pipe written by the handler, read on the GUI thread),
// once start() was called;
// a second signal takes the default action. One at a time in a process;
// the handlers are restored when it goes.
class SignalClose : public QObject {
    Q_OBJECT
public:
    // window: a QmrMainWindow, or any widget (closed plainly).
    explicit SignalClose(QWidget* window);
    ~SignalClose() override;

    bool ok() const { return m_notifier != nullptr; }
    // Signals close the window from here on; one that came before closes
    // it once the event loop runs.
    void start();

private:
    void readSignal();
    void closeWindow();

    QWidget* m_window;
    QSocketNotifier* m_notifier = nullptr;
    bool m_started = false;
    bool m_pending = false;
};

}  // namespace QMR
