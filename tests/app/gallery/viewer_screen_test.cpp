// The viewer on the private X server, on the recording bridge: its look in
// each mode and theme (grab and ImageMagick's capture of the screen), and
// Space, J, K (held), L and Escape typed by xdotool through the X server
// driving the transport as the key table says.
#include "app/style/qovapplication.h"
#include "app/style/qovthemes.h"
#include "app/viewer/transport.h"
#include "app/viewer/viewer.h"
#include "app/viewer/viewerstate.h"
#include "streams/records/datacontrol.h"
#include "tests/app/support/screentheme.h"
#include "tests/app/support/standinviewer.h"
#include "tests/app/support/viewermodeprinter.h"
#include "tests/support/screenpaint.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

extern bool g_galleryDisplay;

namespace {

using apptest::ScreenTheme;
using apptest::importScreen;

const QString kOutput = QStringLiteral(MERROW_TEST_OUTPUT_DIR "/gui");

bool xdotool(const QStringList& arguments) { return QProcess::execute("xdotool", arguments) == 0; }

// The rows of the rectangle whose average, as ImageMagick squeezes the
// capture to one column, is lighter than the given grey level.
QList<int> lightRows(const QString& capture, const QRect& rect, int level) {
    QProcess convert;
    convert.start("convert", {capture, "-crop",
                              QStringLiteral("%1x%2+%3+%4").arg(rect.width()).arg(rect.height()).arg(rect.x()).arg(rect.y()),
                              "+repage", "-scale", QStringLiteral("1x%1!").arg(rect.height()), "-colorspace", "Gray",
                              "-depth", "8", "txt:-"});
    convert.waitForFinished(60000);
    static const QRegularExpression line(QStringLiteral("^0,(\\d+): \\((\\d+)"), QRegularExpression::MultilineOption);
    QList<int> rows;
    const QString text = QString::fromLatin1(convert.readAllStandardOutput());
    int seen = 0;
    for (auto it = line.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        ++seen;
        if (m.captured(2).toInt() > level) rows << m.captured(1).toInt();
    }
    if (seen != rect.height()) rows << -1;  // ImageMagick did not answer every row
    return rows;
}

void showViewer(QmrViewer& viewer) {
    viewer.move(0, 0);
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    viewer.activateWindow();
    testsupport::SyncWithXServer();
}

class ViewerScreen : public testing::TestWithParam<ScreenTheme> {
protected:
    void SetUp() override {
        if (!g_galleryDisplay) GTEST_SKIP() << "Xvfb could not be started";
        QSettings().clear();
        QovApplication::installTheme(GetParam().theme);
        folder = kOutput + "/" + GetParam().name;
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    void TearDown() override { QSettings().clear(); }

    QString folder;
};

}  // namespace

TEST_P(ViewerScreen, EachMode) {
    const char* names[] = {"viewer-capture", "viewer-playback", "viewer-output"};
    for (QmrViewerMode mode : {QmrViewerMode::Capture, QmrViewerMode::Playback, QmrViewerMode::Output}) {
        const char* name = names[QMR::viewerModeIndex(mode)];
        SCOPED_TRACE(name);
        apptest::StandInViewer rig(mode);
        if (mode != QmrViewerMode::Capture) {
            rig.viewer().setMode(QmrViewerMode::Playback);
            rig.loadFromBin("/media/clip.mov", 1799, 300, 899);
            rig.viewer().transport()->setPosition(450, true);
            rig.viewer().setMode(mode);
        }
        showViewer(rig.viewer());
        EXPECT_TRUE(rig.viewer().grab().save(folder + "/" + name + ".png"));
        const QString screen = folder + "/" + name + "-screen.png";
        ASSERT_TRUE(importScreen(screen));
        // No light line across a dark theme's viewer (the window's light
        // ground showed along its top and above its settings).
        if (GetParam().theme != QMR::kThemeGrey) {
            const QRect onScreen(rig.viewer().mapToGlobal(QPoint(0, 0)), rig.viewer().size());
            QStringList rows;
            for (int row : lightRows(screen, onScreen, 160)) rows << QString::number(row);
            EXPECT_TRUE(rows.isEmpty()) << "light rows at " << qPrintable(rows.join(' '));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, ViewerScreen, apptest::screenThemes(), apptest::screenThemeName);

TEST(ViewerKeysOnX, XdotoolKeysDriveTheTransport) {
    if (!g_galleryDisplay) GTEST_SKIP() << "Xvfb could not be started";
    QSettings().clear();
    apptest::StandInViewer rig(QmrViewerMode::Playback);
    rig.loadFromBin("/media/clip.mov", 1799, 300, 899);
    showViewer(rig.viewer());
    rig.viewer().setFocusToViewer();
    // Without a window manager the keys go where the pointer is.
    const QPoint at = rig.viewer().mapToGlobal(rig.viewer().rect().center());
    ASSERT_TRUE(xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())}));
    testsupport::SyncWithXServer();

    struct Step {
        QStringList keys;
        int64_t command;
        int64_t argument;
        int64_t speed;
    };
    const Step steps[] = {
        {{"key", "space"}, kCommandPlayFrom, 0, 100},
        {{"key", "j"}, kCommandPlay, 0, -100},
        {{"key", "k"}, kCommandPause, 0, 0},
        {{"key", "l"}, kCommandPlay, 0, 100},
        // J with K held steps one frame back.
        {{"keydown", "k", "key", "j", "keyup", "k"}, kCommandGoToRelative, -1, 100},
        {{"key", "Escape"}, kCommandStop, 0, 100},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.keys.join(' ').toStdString());
        rig.bridge().clearCalls();
        ASSERT_TRUE(xdotool(step.keys));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto commands = rig.commands();
                return !commands.empty() && commands.back().command == step.command;
            },
            3000));
        // The rest of the step's keys (a release) before the next step.
        testsupport::SyncWithXServer();
        const auto commands = rig.commands();
        if (step.command == kCommandGoToRelative) {
            EXPECT_EQ(commands.back().argument, step.argument);
        }
        if (step.command == kCommandPlay || step.command == kCommandPlayFrom) {
            EXPECT_EQ(commands.back().speed, step.speed);
        }
    }
    EXPECT_FALSE(rig.viewer().isKeyHeld(Qt::Key_K)) << "the release reached the viewer";
}
