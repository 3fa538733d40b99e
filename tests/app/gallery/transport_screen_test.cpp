// The transport bar on the private X server: its three modes in each theme
// saved as PNGs, and driven the way a person drives it: xdotool clicks play,
// step (plain and with Shift held), a mark and record through the X server;
// the recording bridge judges what was sent, and ImageMagick's capture of
// the record button shows its blink.
#include "app/services/datasingleton.h"
#include "app/style/qovapplication.h"
#include "app/style/qovthemes.h"
#include "app/viewer/transport.h"
#include "app/widgets/qovwidgets.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datadevice.h"
#include "streams/records/dataframework.h"
#include "tests/app/support/recordingbridge.h"
#include "tests/app/support/screentheme.h"
#include "tests/app/support/viewermodeprinter.h"
#include "tests/support/screenpaint.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

// Drives a real transport bar in a small window and checks it from both ends: the commands that
// reach a recording bridge, and the pixels the X server shows. SetUp builds the bridge, then the
// window and the transport that uses them, and enterMode puts bridge and transport into the same
// mode with an empty call log. One test only takes pictures of the modes; the other clicks through
// playback and then capture, clearing the log between steps so that each comparison covers just
// the latest clicks.
extern bool g_galleryDisplay;

namespace {

using apptest::ScreenTheme;

const QString kOutput = QStringLiteral(MERROW_TEST_OUTPUT_DIR "/gui/transport");
constexpr int kFormat1080i2997 = 17;

bool xdotool(const QStringList& arguments) { return QProcess::execute("xdotool", arguments) == 0; }

// The click goes through the X server; done says when the transport has
// acted on it.
bool clickOn(QWidget* widget, const std::function<bool()>& done, bool shift = false) {
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    QStringList arguments{"mousemove", QString::number(at.x()), QString::number(at.y())};
    // Shift goes down and up within the same xdotool run, so it is not still held for the next
    // click.
    if (shift) arguments << "keydown" << "shift";
    arguments << "click" << "1";
    if (shift) arguments << "keyup" << "shift";
    // A failed xdotool run returns at once without waiting. Otherwise qWaitFor runs the event
    // loop, which is what lets the transport receive the click, for up to five seconds.
    return xdotool(arguments) && QTest::qWaitFor(done, 5000);
}

// The widget as the X server shows it, cut out of ImageMagick's capture.
QImage screenOf(QWidget* widget, const QString& file) {
    // Removed first so that a picture from an earlier run cannot be taken for the new one.
    QFile::remove(file);
    const QRect r(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    // Width, height and offset in ImageMagick's form: a widget of 720 by 78 at (20, 20) gives
    // 720x78+20+20.
    const QString crop = QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
    // execute() blocks without running the event loop, so the widget does not repaint during the
    // capture. A failure gives a null image, which callers have to test for.
    if (QProcess::execute("import", {"-window", "root", "-crop", crop, file}) != 0) return QImage();
    return QImage(file);
}

class TransportScreen : public testing::TestWithParam<ScreenTheme> {
protected:
    void SetUp() override {
        if (!g_galleryDisplay) GTEST_SKIP() << "Xvfb could not be started";
        QSettings().clear();
        // The capturing flag and the blink are reached through static calls, not through this
        // fixture's objects, so a previous test's state has to be reset by hand.
        QmrDataSingleton::setCapturing(false);
        QmrTransport::resetBlink();
        ASSERT_TRUE(m_dir.isValid());
        QSettings().setValue("prefs/capture_path", m_dir.path());
        QovApplication::installTheme(GetParam().theme);
        m_bridge = std::make_unique<apptest::RecordingBridge>();
        m_bridge->setCapabilityBytes(true, true, true);
        m_bridge->setDeviceIndex(0);
        StreamsDataDevice device;
        device.SetType64(StreamsDataDevice::VideoFormat, kFormat1080i2997);
        m_bridge->prime(&device);
        m_window = std::make_unique<QWidget>();
        m_window->setObjectName("viewer");
        auto* layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_transport = new QmrTransport(m_window.get(), m_bridge.get());
        layout->addWidget(m_transport);
        m_window->resize(720, 78);
        m_window->move(20, 20);
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void TearDown() override {
        // The window goes first because it deletes the transport, which was handed a plain pointer
        // to the bridge.
        m_window.reset();
        m_bridge.reset();
        // Repeated here because a failed assertion can leave a test body while the flag is still
        // set.
        QmrDataSingleton::setCapturing(false);
        qApp->setStyleSheet(QString());
        QApplication::setStyle(QStyleFactory::create("Fusion"));
    }
    // Sets the bridge's mode and clip before telling the transport, then clears the log last so
    // that anything sent by the mode change is not counted as the result of a click. The mode
    // record is read, changed and written back, so only its path differs; without a clip the path
    // becomes empty.
    void enterMode(QmrViewerMode mode, const QString& clip = QString()) {
        m_bridge->setMode(mode);
        QmrViewerState::ModeRecord record = m_bridge->modeRecord(mode);
        record.path = clip;
        m_bridge->setModeRecord(mode, record);
        m_transport->setMode(mode);
        m_transport->updateTransportBasedOnDeckMode(mode, false, false);
        m_bridge->clearCalls();
    }
    // Reduces the log to the command codes of the written control records. Other calls are left
    // out, so tests can compare the result with an exact list.
    std::vector<int64_t> commands() const {
        std::vector<int64_t> out;
        for (const auto& call : m_bridge->callsOf("Write", "StreamsDataControl")) {
            out.push_back(call.record->GetType64(StreamsDataControl::Command));
        }
        return out;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<apptest::RecordingBridge> m_bridge;
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window through the Qt parent, so it must not be used once TearDown has reset the
    // window.
    QmrTransport* m_transport = nullptr;
};

}  // namespace

TEST_P(TransportScreen, ModesInTheTheme) {
    const QString folder = kOutput + "/" + GetParam().name;
    ASSERT_TRUE(QDir().mkpath(folder));
    // Indexed by viewerModeIndex, not by the loop's position, so the order here must follow that
    // function.
    const char* names[] = {"capture", "playback", "output"};
    for (QmrViewerMode mode : {QmrViewerMode::Capture, QmrViewerMode::Playback, QmrViewerMode::Output}) {
        enterMode(mode, mode == QmrViewerMode::Playback ? QStringLiteral("/clips/a.mov") : QString());
        if (mode == QmrViewerMode::Playback) {
            m_transport->updateEditInfo(QmrEditInfo(QmrEditInfo::kSourceBin, QmrEditInfo::kChangeLoaded, 0,
                                                    QmrViewerMode::Playback, "/clips/a.mov", 0, 1000, 200, 800, false,
                                                    QOVTimeBase(25, 1)));
            // Frame 450 lies between the marks at 200 and 800.
            m_transport->setPosition(450, true);
        }
        testsupport::SyncWithXServer();
        const QImage shot = m_transport->grab().toImage();
        EXPECT_TRUE(shot.save(folder + "/" + names[QMR::viewerModeIndex(mode)] + ".png"));
        EXPECT_FALSE(screenOf(m_transport, folder + "/" + names[QMR::viewerModeIndex(mode)] + "-screen.png").isNull());
    }
}

TEST_P(TransportScreen, ClickedAsAPersonClicks) {
    if (GetParam().theme != QMR::kThemeSlate) GTEST_SKIP() << "the clicks are judged once";
    enterMode(QmrViewerMode::Playback, QStringLiteral("/clips/a.mov"));
    m_transport->updateEditInfo(QmrEditInfo(QmrEditInfo::kSourceBin, QmrEditInfo::kChangeLoaded, 0,
                                            QmrViewerMode::Playback, "/clips/a.mov", 0, 1000, 200, 800, false,
                                            QOVTimeBase(25, 1)));
    // The marks 200 and 800 are given in three places: the edit info, this mode record and the
    // framework record primed below. Change them together.
    QmrViewerState::ModeRecord playback = m_bridge->modeRecord(QmrViewerMode::Playback);
    playback.markIn = 200;
    playback.markOut = 800;
    m_bridge->setModeRecord(QmrViewerMode::Playback, playback);
    StreamsDataFramework range;
    range.SetType64(StreamsDataFramework::In, 200);
    range.SetType64(StreamsDataFramework::Out, 800);
    m_bridge->prime(&range);

    // Builds a wait condition for clickOn. n is copied into the inner lambda because that outlives
    // this call. Surplus commands also end the wait, and the exact comparison after it then
    // reports them.
    const auto commandsSent = [&](size_t n) { return [this, n] { return commands().size() >= n; }; };
    ASSERT_TRUE(clickOn(m_transport->button(QmrTransport::kPlayPause), commandsSent(1)));
    EXPECT_EQ(commands(), std::vector<int64_t>{kCommandPlayFrom});
    m_bridge->clearCalls();
    ASSERT_TRUE(clickOn(m_transport->button(QmrTransport::kStepForward), commandsSent(1)));
    // Waits for two commands because the log still holds the forward step's.
    ASSERT_TRUE(clickOn(m_transport->button(QmrTransport::kStepBackward), commandsSent(2)));
    EXPECT_EQ(commands(), (std::vector<int64_t>{kCommandGoToRelative, kCommandGoToRelative}));
    const auto steps = m_bridge->callsOf("Write", "StreamsDataControl");
    ASSERT_EQ(steps.size(), 2u);
    // Both steps send the same command, so only the argument's sign tells forward from backward.
    EXPECT_EQ(steps[0].record->GetType64(StreamsDataControl::Argument), 1);
    EXPECT_EQ(steps[1].record->GetType64(StreamsDataControl::Argument), -1);
    // Shift held: play, then one step up from pause.
    m_bridge->clearCalls();
    ASSERT_TRUE(clickOn(m_transport->button(QmrTransport::kStepForward), commandsSent(2), true));
    EXPECT_EQ(commands(), (std::vector<int64_t>{kCommandPlayFrom, kCommandPlay}));

    // A mark at the frame shown.
    m_transport->setPosition(300, true);
    // The spy has to exist before the click, as it records only signals emitted after its
    // construction. Frame 300 differs from the earlier mark at 200, so an unchanged mark would not
    // pass.
    QSignalSpy marks(m_transport, &QmrTransport::setEditInfo);
    ASSERT_TRUE(clickOn(m_transport->button(QmrTransport::kSetInpoint), [&] { return marks.count() > 0; }));
    ASSERT_EQ(marks.count(), 1);
    const auto mark = marks[0][0].value<QmrEditInfo>();
    EXPECT_EQ(mark.changeType(), QmrEditInfo::kChangeMarkIn);
    EXPECT_EQ(mark.markIn(), 300);

    // Record in capture: the capture starts and the button blinks.
    enterMode(QmrViewerMode::Capture);
    m_transport->updateTransportBasedOnDeckMode(QmrViewerMode::Capture, false, false);
    QSignalSpy started(m_transport, &QmrTransport::captureStarted);
    QovPushButton* record = m_transport->button(QmrTransport::kRecord);
    // Checked before clicking, since a disabled button would ignore the click and show up only as
    // a five second timeout.
    ASSERT_TRUE(record->isEnabled());
    ASSERT_TRUE(clickOn(record, [&] { return started.count() > 0; }));
    ASSERT_EQ(started.count(), 1);
    EXPECT_EQ(commands(), std::vector<int64_t>{kCommandRecord});
    const QString folder = kOutput + "/" + GetParam().name;
    // Each picture once the icon is up (icon 1 for two ticks of 200 ms,
    // icon 0 for three) and the button's paint has reached the X server;
    // the blink's timer does not run while ImageMagick takes it.
    const auto shot = [&](int icon, const QString& path) {
        // A full blink is 2 x 200 ms plus 3 x 200 ms, one second, so three seconds span about
        // three cycles. On a timeout the null image fails the assertions below.
        if (!QTest::qWaitFor([&] { return m_transport->recordIconShown() == icon; }, 3000)) return QImage();
        testsupport::SyncWithXServer();
        return screenOf(record, path);
    };
    const QImage lit = shot(1, folder + "/record-icon1.png");
    const QImage dark = shot(0, folder + "/record-icon0.png");
    ASSERT_FALSE(lit.isNull());
    ASSERT_FALSE(dark.isNull());
    // Images in different formats compare as unequal whatever they show, so both are brought to
    // one format first; otherwise the check could pass without any visible blink.
    EXPECT_NE(lit.convertToFormat(QImage::Format_RGB32), dark.convertToFormat(QImage::Format_RGB32));
    QmrDataSingleton::setCapturing(false);
}

INSTANTIATE_TEST_SUITE_P(Themes, TransportScreen, apptest::screenThemes(), apptest::screenThemeName);
