// The main window on a private X server as a user sees it: where a window
// without a workspace lands, screenshots of it and of its open Device menu
// for review, and the set-up tool's window raised instead of a second copy
// started.
#include "app/window/mainwindow.h"
#include "app/widgets/qovmenu.h"
#include "driver/sim/simsystem.h"
#include "tests/app/support/mainwindowfixture.h"
#include "tests/support/fakedesktop.h"
#include "tests/support/screenpaint.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QMenuBar>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

extern testsupport::FakeDesktop* g_desktop;

namespace {

const QString kOutput = QStringLiteral(MERROW_TEST_OUTPUT_DIR "/gui/slate");

// Runs the event loop and the window manager until done() or 10 s.
bool pumpUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        g_desktop->Collect();
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (done()) return true;
    }
    return false;
}

// ImageMagick's capture of a window (the root for 0).
bool capture(WId window, const QString& path) {
    QProcess process;
    process.start("import", {"-window", window ? QString::number(window) : QStringLiteral("root"), path});
    return process.waitForFinished(20000) && process.exitCode() == 0;
}

QString xwininfo(WId window) {
    QProcess process;
    process.start("xwininfo", {"-id", QString::number(window)});
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

int field(const QString& text, const QString& name) {
    const int at = text.indexOf(name);
    if (at < 0) return -1;
    return text.mid(at + name.size()).section('\n', 0, 0).trimmed().toInt();
}

class MainWindowDesktop : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(g_desktop, nullptr);
        apptest::resetMachine(2);
        devices.names = {"heron - 1", "heron - 2"};
        devices.preferred = 0;
        QDir().mkpath(kOutput);
    }
    void TearDown() override { SimSystem::Get().Reset(); }

    apptest::NamedDevices devices;
};

TEST_F(MainWindowDesktop, WithoutAWorkspaceItIsCentredAndShowsItsDeviceMenu) {
    const auto window = apptest::makeMainWindow(&devices);
    window->show();
    ASSERT_TRUE(pumpUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
    // The window manager places the window after it is shown: until its
    // place is the centre, or the time is up and the checks below say where.
    pumpUntil([&] {
        const QString placed = xwininfo(window->winId());
        return field(placed, "Absolute upper-left X:") == (1920 - 1065) / 2 &&
               field(placed, "Absolute upper-left Y:") == (1080 - 833) / 2;
    });
    testsupport::SyncWithXServer();
    const QString info = xwininfo(window->winId());
    EXPECT_EQ(field(info, "Width:"), 1065) << info.toStdString();
    EXPECT_EQ(field(info, "Height:"), 833);
    EXPECT_EQ(field(info, "Absolute upper-left X:"), (1920 - 1065) / 2);
    EXPECT_EQ(field(info, "Absolute upper-left Y:"), (1080 - 833) / 2);
    EXPECT_TRUE(capture(window->winId(), kOutput + "/main-window.png"));

    // The Device menu open from the menu bar, as a click opens it.
    QAction* deviceEntry = window->deviceMenu()->menuAction();
    window->menuBar()->setActiveAction(deviceEntry);
    ASSERT_TRUE(pumpUntil([&] { return window->deviceMenu()->isVisible(); }));
    testsupport::SyncWithXServer();
    EXPECT_TRUE(capture(0, kOutput + "/main-window-device-menu.png"));
    window->deviceMenu()->close();
    window->close();
}

// Records the addresses the desktop services were asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

TEST_F(MainWindowDesktop, TheSetupToolsWindowIsRaisedInsteadOfStartedAgain) {
    const auto window = apptest::makeMainWindow(&devices);
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler("file", &recorder, "open");
    g_desktop->Collect();
    window->openExternalSetupdesk();
    EXPECT_EQ(recorder.urls.size(), 1) << "no tool window yet: the tool is started";

    const testsupport::XWindowId tool = g_desktop->AddWindow("QOV Setupdesk", false);
    g_desktop->Collect();
    recorder.urls.clear();
    window->openExternalSetupdesk();
    EXPECT_TRUE(recorder.urls.isEmpty());
    EXPECT_EQ(g_desktop->Collect().activated, std::vector<testsupport::XWindowId>{tool});
    QDesktopServices::unsetUrlHandler("file");
}

}  // namespace

#include "mainwindow_desktop_test.moc"
