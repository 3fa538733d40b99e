// The capture preview as an X server shows it: the bridge's capture engine
// on the simulated card sends its previews to the video screen, which frames
// them in red while a capture runs. ImageMagick captures the screen and
// reads the frame's corner and the picture's centre back.
#include "app/services/datasingleton.h"
#include "app/viewer/videoscreen.h"
#include "app/viewer/viewerstate.h"
#include "card/deviceformatmap.h"
#include "driver/sim/simsystem.h"
#include "tests/app/support/viewermodeprinter.h"
#include "tests/support/screenpaint.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

extern bool g_screenDisplay;

namespace {

constexpr int kFormat525 = 2;  // framework number: 525i29.97

// One pixel of ImageMagick's text form of a capture.
QColor capturedPixel(const QString& capture, QPoint at) {
    QProcess convert;
    convert.start("convert", {capture, "-crop", QStringLiteral("1x1+%1+%2").arg(at.x()).arg(at.y()), "+repage",
                              "-depth", "8", "txt:-"});
    convert.waitForFinished(60000);
    static const QRegularExpression line(QStringLiteral("^0,0: \\((\\d+),(\\d+),(\\d+)"),
                                         QRegularExpression::MultilineOption);
    const auto m = line.match(QString::fromLatin1(convert.readAllStandardOutput()));
    return m.hasMatch() ? QColor(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()) : QColor();
}

}  // namespace

TEST(VideoScreenOnX, CapturePreviewWithTheRedFrame) {
    if (!g_screenDisplay) GTEST_SKIP() << "no X server";
    SimSystem& sim = SimSystem::Get();
    sim.Reset();
    ASSERT_TRUE(sim.SetClockMode(SimClockMode::kRealTime));
    const SimCardId card = sim.AddCard("heron");
    ASSERT_NE(card, 0);
    SimInputConfig input;
    input.format = uint32_t(QOVVideoFormatJux2::ToCard(kFormat525));
    ASSERT_TRUE(sim.SetInput(card, 1, input));

    QmrVideoScreen screen;
    screen.setWindowTitle("QmrVideoScreen");
    screen.resize(704, 396);
    screen.move(0, 0);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    {
        QmrViewerState bridge(&screen);
        bridge.setMode(QmrViewerMode::Capture);
        ASSERT_EQ(bridge.setDeviceIndex(0), STREAMS_OK);
        QmrDataSingleton::setCapturing(true);
        // The card's picture: bars, with a black square that moves across
        // the middle rows; the point below them shows a bar whatever the
        // frame. The previews have arrived once it is no longer black.
        const QPoint bar(352, 320);
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen.grab().toImage().pixel(bar) != qRgb(0, 0, 0); }, 10000))
            << "no preview reached the screen";
        // The previews go on arriving: the screen never rests, but what was
        // drawn before the round trip is on the X server.
        testsupport::SyncWithXServer();

        const QString folder = QStringLiteral(MERROW_TEST_OUTPUT_DIR "/gui/videoscreen");
        QDir().mkpath(folder);
        const QImage grabbed = screen.grab().toImage();
        EXPECT_TRUE(grabbed.save(folder + "/capture-preview.png"));
        const QString capture = folder + "/screen.png";
        QFile::remove(capture);
        QProcess import;
        import.start("import", {"-window", "root", capture});
        ASSERT_TRUE(import.waitForFinished(60000));
        ASSERT_EQ(import.exitCode(), 0) << import.readAllStandardError().constData();

        // 720 x 486 fitted into 704 x 396: 586 wide, at x 59.
        const QPoint origin = screen.mapToGlobal(QPoint(0, 0));
        const int drawnWidth = 720 * 396 / 486;
        const int left = (704 - drawnWidth) / 2;
        EXPECT_EQ(capturedPixel(capture, origin + QPoint(left, 0)), QColor(255, 0, 0));
        EXPECT_EQ(capturedPixel(capture, origin + QPoint(left + drawnWidth - 1, 395)), QColor(255, 0, 0));
        const QColor centre = capturedPixel(capture, origin + bar);
        EXPECT_NE(centre, QColor(0, 0, 0));
        EXPECT_NE(centre, QColor(255, 0, 0));
        EXPECT_EQ(centre, QColor(grabbed.pixel(bar)));
        QmrDataSingleton::setCapturing(false);
    }
    sim.Reset();
}
