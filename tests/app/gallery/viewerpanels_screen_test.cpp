// The panels under the picture on the private X server in each theme: the
// dashboard with the deck REMOTE, LOCAL and OFFLINE, and the mode settings
// pages with their meters at levels (output also with Assemble). A person's
// click with Shift held on meter 7 in output mode, sent through the X
// server by xdotool, must switch meters 1 to 8 on; ImageMagick's capture
// of the screen is saved beside each grab.
#include "app/editinfo.h"
#include "app/guinames.h"
#include "app/style/qovapplication.h"
#include "app/style/qovthemes.h"
#include "app/viewer/dashboard.h"
#include "app/viewer/modesettings.h"
#include "app/viewer/videoscreen.h"
#include "app/widgets/qmraudiometer.h"
#include "app/widgets/qovcombobox.h"
#include "tests/app/support/recordingbridge.h"
#include "tests/app/support/screentheme.h"
#include "tests/app/support/viewermodeprinter.h"
#include "tests/support/screenpaint.h"

#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

// Puts one panel at a time into a bare main window at the top left of the screen, drives it
// through its own calls and saves two pictures of each state, one drawn by Qt and one read back
// from the X server. The fixture installs the theme and makes the output folder before the panel
// is built; showWindow must then have run before save, since the second picture needs the window
// on the screen. The panels talk to a recording bridge owned by the fixture, which also tells the
// last test what a click switched.
extern bool g_galleryDisplay;

namespace {

using apptest::ScreenTheme;
using apptest::importScreen;

const QString kOutput = QStringLiteral(MERROW_TEST_OUTPUT_DIR "/gui");

// Levels falling from 0 dB on meter 1 by 3 dB a meter.
AudioMeterData levels() {
    // Index i gets -3 * i, so meter 8 (index 7) stands at -21 dB and neighbouring meters differ
    // visibly.
    AudioMeterData data;
    data.count = AudioMeterData::kChannels;
    for (int i = 0; i < AudioMeterData::kChannels; ++i) data.levels[i] = -3.0f * float(i);
    return data;
}

class ViewerPanelsScreen : public testing::TestWithParam<ScreenTheme> {
protected:
    void SetUp() override {
        // The skip in SetUp keeps the test body from running, so the tests themselves need no
        // display check.
        if (!g_galleryDisplay) GTEST_SKIP() << "Xvfb could not be started";
        // Cleared before the theme is installed and the panel is built, so stored values from an
        // earlier test cannot change the pictures.
        QSettings().clear();
        const ScreenTheme c = GetParam();
        QovApplication::installTheme(c.theme);
        folder = kOutput + "/" + c.name;
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    void TearDown() override { QSettings().clear(); }

    // The window takes ownership of the panel, which is why the tests create it with a bare new.
    // The ASSERT leaves this helper and not the calling test.
    void showWindow(QMainWindow& window, QWidget* panel, QSize size) {
        window.setCentralWidget(panel);
        window.resize(size);
        window.move(0, 0);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        testsupport::SyncWithXServer();
    }
    void save(QWidget& window, const QString& name) {
        // The server must have handled the window's drawing before import reads the screen; grab
        // renders the widget itself and would not show that it had not.
        testsupport::SyncWithXServer();
        EXPECT_TRUE(window.grab().save(folder + "/" + name + ".png"));
        EXPECT_TRUE(importScreen(folder + "/" + name + "-screen.png"));
    }

    // As a fixture member it outlives the window local to each test, and with it the panel holding
    // its address.
    apptest::RecordingBridge bridge;
    QString folder;
};

TEST_P(ViewerPanelsScreen, DashboardInEachDeckState) {
    QMainWindow window;
    auto* dashboard = new QmrDashboard(&bridge);
    // With the timer stopped, the label is refreshed at the tick the test invokes below and not at
    // some moment between the steps.
    dashboard->timer()->stop();
    showWindow(window, dashboard, QSize(832, 80));
    bridge.setMode(QmrViewerMode::Capture);
    // At 30/1, frame 108000 is one hour, so the current frame 108450 set below lies 15 seconds
    // after it.
    QmrEditInfo clip(QmrEditInfo::kSourceViewer, QmrEditInfo::kChangeMode, QMR::kGenreVideo,
                     QmrViewerMode::Capture, "/media/clip.mov", 108000, 109799, 108300, 108899, false,
                     QOVTimeBase(30, 1));
    clip.setCurrentFrame(108450);
    dashboard->updateEditInfo(clip);
    const struct {
        int code;
        const char* text;
        const char* word;
    } states[] = {{0, "Ok", "REMOTE"}, {1, "Local", "LOCAL"}, {3, "Device offline", "OFFLINE"}};
    for (const auto& state : states) {
        dashboard->setDeckStatus(state.text, state.code);
        // The dashboard lives in this thread, so the call by name runs at once and the label can
        // be read on the next line.
        QMetaObject::invokeMethod(dashboard, "timerTick");
        EXPECT_EQ(dashboard->statusLabel()->text(), state.word);
        save(window, QStringLiteral("dashboard-%1").arg(QString::fromLatin1(state.word).toLower()));
    }
}

TEST_P(ViewerPanelsScreen, ModeSettingsPagesWithMetersAtLevels) {
    QMainWindow window;
    auto* page = new QmrModeSettings(&bridge, nullptr, 0);
    page->acquireDevice(0);
    showWindow(window, page, QSize(832, 260));
    const char* names[] = {"mode-settings-capture", "mode-settings-playback", "mode-settings-output"};
    for (QmrViewerMode mode : {QmrViewerMode::Capture, QmrViewerMode::Playback, QmrViewerMode::Output}) {
        page->setPage(mode);
        page->updateEditInfo(QmrEditInfo(QmrEditInfo::kSourceViewer, QmrEditInfo::kChangeMode, mode));
        // Levels are sent again after each page change, so every picture is taken with freshly set
        // meters.
        page->updateVUMeters(levels());
        save(window, names[QMR::viewerModeIndex(mode)]);
    }
    // The loop ended on Output, so Assemble is chosen on the output page; the first meter must
    // then be unavailable.
    page->operationBox()->setCurrentIndex(QmrModeSettings::kAssemble);
    page->updateVUMeters(levels());
    save(window, "mode-settings-output-assemble");
    EXPECT_FALSE(page->meter(0)->isAvailable());
}

TEST_P(ViewerPanelsScreen, ShiftClickOnMeterSevenInOutputSwitchesOnEight) {
    QMainWindow window;
    auto* page = new QmrModeSettings(&bridge, nullptr, 0);
    showWindow(window, page, QSize(832, 260));
    page->setPage(QmrViewerMode::Output);
    page->updateEditInfo(
        QmrEditInfo(QmrEditInfo::kSourceViewer, QmrEditInfo::kChangeMode, QmrViewerMode::Output));
    // All meters start off, so a meter found on later was switched by the click.
    for (int i = 0; i < QmrModeSettings::kMeters; ++i) page->meter(i)->setOn(false);
    testsupport::SyncWithXServer();
    const QPoint at = page->meter(6)->mapToGlobal(page->meter(6)->rect().center());
    // One xdotool run sends the whole sequence, so Shift is down before the click and up after it.
    // The events wait in the queue until qWaitFor runs the event loop.
    ASSERT_EQ(QProcess::execute("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "keydown",
                                            "shift", "click", "1", "keyup", "shift"}),
              0);
    // Waits on meter 1 and not on the clicked meter 7, since meter 1 comes on only if the click
    // acted on the group.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->meter(0)->isOn(); }, 3000));
    for (int i = 0; i < QmrModeSettings::kMeters; ++i) EXPECT_EQ(page->meter(i)->isOn(), i < 8) << "meter " << i + 1;
    // The bridge's arm flags must agree with the meters on show: 1 to 8 armed, the rest not.
    for (int i = 0; i < QmrModeSettings::kMeters; ++i)
        EXPECT_EQ(bridge.panelFields().audioArm[size_t(i)], i < 8) << "arm " << i + 1;
    page->updateVUMeters(levels());
    save(window, "mode-settings-output-shift-click");
}

INSTANTIATE_TEST_SUITE_P(Themes, ViewerPanelsScreen, apptest::screenThemes(), apptest::screenThemeName);

}  // namespace
