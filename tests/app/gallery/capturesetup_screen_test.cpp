// The capture setup page on the private X server in each theme: the page
// and each of its menus, popped up by a click xdotool sends to the X
// server, saved as PNGs beside ImageMagick's capture of the screen; a DPX
// choice made with xdotool in the real pop-up.
#include "app/capture/capturesetup.h"
#include "app/capture/qmrmenulabel.h"
#include "app/style/qovapplication.h"
#include "app/style/qovthemes.h"
#include "app/widgets/qovmenu.h"
#include "card/devicefactory.h"
#include "card/streamsdevice.h"
#include "convert/registercodecnodes.h"
#include "formats/registerfilenodes.h"
#include "streams/dynlib/dynlib.h"
#include "streams/records/datadevice.h"
#include "streams/values/fourcc.h"
#include "tests/app/support/screentheme.h"
#include "tests/support/screenpaint.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

extern bool g_galleryDisplay;

namespace {

using apptest::ScreenTheme;
using apptest::importScreen;

constexpr int kFormat1080i2997 = 17;
const QString kOutput = QStringLiteral(MERROW_TEST_OUTPUT_DIR "/gui");

bool xdotool(const QStringList& arguments) {
    return QProcess::execute("xdotool", arguments) == 0;
}

bool clickAt(const QPoint& global) {
    return xdotool({"mousemove", QString::number(global.x()), QString::number(global.y()), "click", "1"});
}

class CaptureSetupScreen : public testing::TestWithParam<ScreenTheme> {
protected:
    static void SetUpTestSuite() {
        StreamsDynlib::SetProgramFolderForTesting(MERROW_BINARY_DIR);
        ASSERT_EQ(RegisterFileNodes(), 0);
        ASSERT_EQ(RegisterCodecNodes(), 0);
    }

    void SetUp() override {
        if (!g_galleryDisplay) GTEST_SKIP() << "Xvfb could not be started";
        QSettings().clear();
        // The process's card, at 1080i as a capture sets it.
        StreamsDeviceFactory factory;
        m_cardFormat.reset(factory.CreateDevice(0, StreamsDeviceFactory::kCardNodeFlag));
        ASSERT_TRUE(m_cardFormat);
        StreamsDataDevice device;
        device.SetType64(StreamsDataDevice::Board, 0);
        m_cardFormat->Set(&device);
        ASSERT_EQ(m_cardFormat->OpenDevice(0), 0);
        ASSERT_TRUE(m_cardFormat->SetVideoFormat(kFormat1080i2997));
        ASSERT_TRUE(m_cardFormat->SetPixelFormat(StreamsFourcc(StreamsFourccCode("2vuy")).GetPixelFormat()));
    }
    void TearDown() override { QSettings().clear(); }

    // Clicks the label through the X server; once its menu is up and drawn,
    // saves the menu and the screen (when shot is given) and then either
    // presses Escape or clicks the item of that text, through the X server
    // too. The label's click runs the menu in a loop of its own, so the
    // menu is looked for from a timer.
    static void popUp(QmrMenuLabel* label, const QString& shot, const QString& choice) {
        bool handled = false;
        QTimer look;
        look.setInterval(20);
        QObject::connect(&look, &QTimer::timeout, [&] {
            auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (handled || !popup || !popup->isVisible()) return;
            handled = true;
            look.stop();
            if (!shot.isEmpty()) {
                EXPECT_TRUE(QTest::qWaitForWindowExposed(popup));
                testsupport::SyncWithXServer();
                EXPECT_TRUE(popup->grab().save(shot));
                EXPECT_TRUE(importScreen(QString(shot).replace(".png", "-screen.png")));
            }
            if (choice.isEmpty()) {
                EXPECT_TRUE(xdotool({"key", "Escape"}));
                return;
            }
            for (QAction* action : popup->actions()) {
                if (action->text() != choice) continue;
                EXPECT_TRUE(clickAt(popup->mapToGlobal(popup->actionGeometry(action).center())));
                return;
            }
            ADD_FAILURE() << "no item " << choice.toStdString();
            popup->close();
        });
        look.start();
        ASSERT_TRUE(clickAt(label->mapToGlobal(label->rect().center())));
        const bool closed = QTest::qWaitFor([&] { return handled && !QApplication::activePopupWidget(); }, 10000);
        look.stop();
        EXPECT_TRUE(handled) << "no pop-up after the click";
        EXPECT_TRUE(closed) << "the pop-up is still open";
    }

    std::unique_ptr<StreamsDevice> m_cardFormat;
};

TEST_P(CaptureSetupScreen, PageAndMenusInTheTheme) {
    const ScreenTheme c = GetParam();
    QovApplication::installTheme(c.theme);
    const QString folder = kOutput + "/" + c.name;
    ASSERT_TRUE(QDir().mkpath(folder));

    // On the themed ground of a main window, as the viewer hosts it.
    QMainWindow window;
    auto* setup = new QmrCaptureSetup(nullptr, 0);
    window.setCentralWidget(setup);
    QmrCaptureSetup& page = *setup;
    window.resize(560, 200);
    window.move(0, 0);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    // The codec menus fill once the codec pack has listed its codecs, as a
    // user sees them fill after start-up. The pack's test encodes take
    // tens of seconds under ThreadSanitizer on a loaded machine.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.codecsPending(); }, 90000));
    testsupport::SyncWithXServer();
    EXPECT_EQ(page.videoCodecMenu()->currentText(), "8 bit YCbCr");
    EXPECT_TRUE(window.grab().save(folder + "/capture-setup.png"));
    EXPECT_TRUE(importScreen(folder + "/capture-setup-screen.png"));

    popUp(page.fileTypeLabel(), folder + "/capture-setup-file-type.png", QString());
    popUp(page.videoCodecLabel(), folder + "/capture-setup-video-codec.png", QString());
    popUp(page.audioCodecLabel(), folder + "/capture-setup-audio-codec.png", QString());
    EXPECT_EQ(page.fileTypeLabel()->text(), "MOV") << "Escape changes nothing";
    EXPECT_EQ(page.videoCodecMenu()->currentText(), "8 bit YCbCr");

    popUp(page.fileTypeLabel(), QString(), "DPX File");
    EXPECT_EQ(page.fileTypeLabel()->text(), "DPX");
    EXPECT_TRUE(page.clipNameEdit()->text().endsWith(".dpx")) << page.clipNameEdit()->text().toStdString();
    testsupport::SyncWithXServer();
    EXPECT_TRUE(window.grab().save(folder + "/capture-setup-dpx.png"));
}

INSTANTIATE_TEST_SUITE_P(Themes, CaptureSetupScreen, apptest::screenThemes(), apptest::screenThemeName);

}  // namespace
