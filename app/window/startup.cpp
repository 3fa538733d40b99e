/*
 * Runs the application from its first object to its exit code and turns SIGINT and SIGTERM into an
 * orderly close of the window. runApplication calls the set-up steps in a fixed order, because the
 * names need the dictionary and the window needs the node classes and the device factory. A signal
 * travels from onSignal through a pipe to readSignal on the GUI thread, which closes the window
 * or, before start, remembers to. The pipe and the saved signal actions are process-wide state
 * owned by one SignalClose at a time.
 */
#include "app/window/startup.h"

#include "app/services/datasingleton.h"
#include "app/services/prompt.h"
#include "app/services/settingswritebehind.h"
#include "app/services/urllauncher.h"
#include "app/style/qovapplication.h"
#include "app/uistrings.h"
#include "app/window/mainwindow.h"
#include "card/devicefactory.h"
#include "convert/registercodecnodes.h"
#include "deck/protocol/protocolnodes.h"
#include "formats/registerfilenodes.h"

#include <QDebug>
#include <QPixmap>
#include <QPointer>
#include <QSocketNotifier>
#include <QSplashScreen>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace QMR {

namespace {

constexpr const char* kOrganisationDomain = "example.com";
// The splash's first message: left, centred both ways, as the image wants.
constexpr Qt::Alignment kFirstSplashAlignment = Qt::AlignLeft | Qt::AlignHCenter | Qt::AlignVCenter;

// The pipe the signal handler writes to; -1 while no SignalClose lives.
int s_signalPipe[2] = {-1, -1};
struct sigaction s_oldInt;
struct sigaction s_oldTerm;

// Runs in signal context, where few calls are allowed; write is one of them. errno is put back
// because the interrupted code may be about to read it.
void onSignal(int signal) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    if (s_signalPipe[1] >= 0) {
        const ssize_t written = write(s_signalPipe[1], &byte, 1);
        (void)written;
    }
    errno = saved;
}

}  // namespace

void setApplicationNames() {
    QCoreApplication::setOrganizationName(uiStrings["company_name"]);
    QCoreApplication::setOrganizationDomain(QLatin1String(kOrganisationDomain));
    QCoreApplication::setApplicationName(uiStrings["app_name"]);
}

// A refusal does not stop the later registrations, so one run reports every group that failed.
bool registerNodeClasses() {
    bool ok = true;
    if (const int result = RegisterFileNodes(); result != 0) {
        qWarning("The file node classes were not registered (%d)", result);
        ok = false;
    }
    if (const int result = RegisterCodecNodes(); result != 0) {
        qWarning("The codec node classes were not registered (%d)", result);
        ok = false;
    }
    RegisterProtocolNodes();
    return ok;
}

void startWorkerQuestions() { QmrPrompt::installWorkerHook(); }

void endWorkerQuestions() {
    QmrPrompt::cancelWorkerQuestions();
    QmrPrompt::removeWorkerHook();
}

// On either early return m_notifier stays null. ok then answers false, and the destructor leaves a
// pipe owned by another object alone.
SignalClose::SignalClose(QWidget* window) : m_window(window) {
    if (s_signalPipe[0] >= 0) {
        qWarning("Ctrl+C already closes another window");
        return;
    }
    // Non-blocking at both ends: the handler cannot hang on a full pipe, and the draining loop in
    // readSignal ends when the pipe is empty.
    if (pipe2(s_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("No pipe for Ctrl+C: %s", strerror(errno));
        s_signalPipe[0] = s_signalPipe[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(s_signalPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalClose::readSignal);
    struct sigaction action = {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    // The second signal finds the default action back in place.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, &s_oldInt);
    sigaction(SIGTERM, &action, &s_oldTerm);
}

SignalClose::~SignalClose() {
    if (!m_notifier) return;
    // The old actions come back before the pipe closes, so the handler cannot write to a closed
    // descriptor or to one reused for another file.
    sigaction(SIGINT, &s_oldInt, nullptr);
    sigaction(SIGTERM, &s_oldTerm, nullptr);
    delete m_notifier;
    close(s_signalPipe[0]);
    close(s_signalPipe[1]);
    s_signalPipe[0] = s_signalPipe[1] = -1;
}

void SignalClose::readSignal() {
    unsigned char bytes[16];
    // Emptied completely, or the notifier would fire again for the bytes left. Their values do not
    // matter, since both signals ask for the same close.
    while (read(s_signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    if (!m_started) {
        m_pending = true;
        return;
    }
    closeWindow();
}

void SignalClose::start() {
    m_started = true;
    // Queued, so that the close runs inside the event loop that is about to start and can end it.
    if (m_pending) QMetaObject::invokeMethod(this, &SignalClose::closeWindow, Qt::QueuedConnection);
}

void SignalClose::closeWindow() {
    if (!m_window) return;
    if (auto* main = qobject_cast<QmrMainWindow*>(m_window)) {
        main->closeUnattended();
    } else {
        // Must live until close returns, hence a named object and not a temporary.
        const QmrPrompt::Unattended unattended;
        m_window->close();
    }
}

int runApplication(int& argc, char** argv, int theme) {
    QovApplication application(argc, argv, theme);
    initUiStrings();
    setApplicationNames();
    registerNodeClasses();
    startWorkerQuestions();
    QmrUrlLauncher::install();

    const QPixmap splashImage(QStringLiteral(":/resources/media/splash.png"));
    auto splash = std::make_unique<QSplashScreen>(splashImage);
    splash->show();
    splash->showMessage(QStringLiteral("Loaded codecs ..."), int(kFirstSplashAlignment), Qt::white);
    // No event loop runs yet, so the splash is painted here.
    QCoreApplication::processEvents();
    QmrDataSingleton::instance();

    // Declared before the window, which is given its address, so that it is destroyed after it.
    StreamsDeviceFactory devices;
    auto window = std::make_unique<QmrMainWindow>(&devices, splash.get());
    application.installEventFilter(window.get());
    int result = 0;
    {
        // The inner block ends this object before the window is reset, since it holds a plain
        // pointer to the window.
        SignalClose signalClose(window.get());
        window->show();
        // finish() runs events until the window is exposed; a close while
        // the splash is still up would not end the event loop, so a signal
        // until here waits for start().
        splash->finish(window.get());
        signalClose.start();
        result = QApplication::exec();
    }
    endWorkerQuestions();
    window.reset();
    splash.reset();
    // The windows wrote their last settings as they went; the flush thread
    // may still be writing them, and a process that ends first loses them.
    if (!flushSettingsNow()) qWarning("The settings could not be saved");
    return result;
}

}  // namespace QMR
