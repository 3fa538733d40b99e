// The bin in the main window on the simulated card, end to end: the bin of
// the last run reopens at start-up, a double-clicked clip opens in the
// viewer with its marks, marks set with the viewer's keys appear in the
// bin's columns in the clip's timecode form, and the close saves the bin
// as Python's json reads it. FFmpeg makes the clip; libavutil writes the
// timecodes expected; the real probe fills the bin's columns.
#include "app/guitables.h"
#include "app/services/datasingleton.h"
#include "app/services/prompt.h"
#include "app/viewer/transport.h"
#include "app/viewer/viewer.h"
#include "app/viewer/viewerstate.h"
#include "app/window/mainwindow.h"
#include "driver/sim/simsystem.h"
#include "mediabin/binitem.h"
#include "mediabin/binmodel.h"
#include "mediabin/binpanel.h"
#include "mediabin/binview.h"
#include "tests/app/support/mainwindowfixture.h"
#include "tests/app/support/viewermodeprinter.h"
#include "tests/engine/support/capturefakerig.h"
#include "tests/support/mediaprobe.h"

extern "C" {
#include <libavutil/rational.h>
#include <libavutil/timecode.h>
}

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// The clip: 60 frames of 29.97 drop frame from 00:00:59;20.
constexpr int kFirstFrame = 1790;  // 00:00:59;20
constexpr int kFrames = 60;

std::string dropFrameText(int frame) {
    AVTimecode tc;
    EXPECT_EQ(av_timecode_init(&tc, AVRational{30000, 1001}, AV_TIMECODE_FLAG_DROPFRAME, 0, nullptr), 0);
    char text[AV_TIMECODE_STR_SIZE];
    return av_timecode_make_string(&tc, text, frame);
}

bool waitFor(const std::function<bool()>& done, int ms = 20000) {
    return WaitUntil(
        [&] {
            QApplication::processEvents();
            return done();
        },
        ms);
}

void press(QWidget* target, int key, int times = 1) {
    for (int i = 0; i < times; ++i) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(target, &up);
        QApplication::processEvents();
    }
}

class MainWindowBin : public testing::Test {
protected:
    void TearDown() override {
        QmrPrompt::setResponder(&QmrPrompt::nonDestructiveAnswer);
        QmrDataSingleton::setCapturing(false);
        SimSystem::Get().Reset();
    }
};

}  // namespace

TEST_F(MainWindowBin, TheLastBinDrivesTheViewerAndIsSavedAtClose) {
    ASSERT_TRUE(HaveFfmpegTools());
    const QString folder = QString::fromStdString(TestOutputFolder("app/MainWindowBin"));
    const QString clip = folder + "/clip.mov";
    const CommandResult made = RunCommand(
        {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30000/1001",
         "-frames:v", std::to_string(kFrames), "-timecode", dropFrameText(kFirstFrame), "-c:v", "rawvideo",
         "-pix_fmt", "uyvy422", "-tag:v", "2vuy", clip.toStdString()});
    ASSERT_EQ(made.exitCode, 0) << made.err;

    // The last run's bin: the clip as the probe describes it, marked
    // 00:00:59;25 to 00:01:00;10.
    const QString binPath = folder + "/last.mwbin";
    {
        QmrBrowser last;
        const QStringList paths{clip};
        last.addItemsWithPaths(&paths);
        ASSERT_TRUE(waitFor([&] {
            int64_t mediaIn = -1, mediaOut = -1, markIn = -1, markOut = -1;
            bool dropFrame = false;
            QOVTimeBase timeBase;
            last.readEditPoints(clip, mediaIn, mediaOut, markIn, markOut, dropFrame, timeBase);
            return mediaOut > 0;
        })) << "the probe fills the clip's columns";
        ASSERT_TRUE(last.setInPointForPath(clip, kFirstFrame + 5));
        ASSERT_TRUE(last.setOutPointForPath(clip, kFirstFrame + 20));
        ASSERT_TRUE(last.writeBinFile(binPath));
    }
    ASSERT_EQ(QmrBrowser::lastBinFile(), binPath);

    apptest::resetMachine(0);
    ASSERT_NE(SimSystem::Get().AddCard("heron"), 0);
    ASSERT_TRUE(SimSystem::Get().SetClockMode(SimClockMode::kPaced));
    QmrBrowser::setLastBinFile(binPath);
    apptest::NamedDevices devices;
    devices.names = {"heron - 1"};
    devices.preferred = 0;
    auto window = apptest::makeMainWindow(&devices);
    window->show();
    QApplication::processEvents();
    QmrBrowser* bin = window->bin();
    ASSERT_EQ(bin->filePaths(), QStringList{clip}) << "the last bin reopened";

    // A double click on the clip's row opens it in the viewer, marks and all.
    QmrBrowserView* view = bin->view();
    const QPersistentModelIndex item = view->itemForPath(clip);
    const QModelIndex index = view->mapFromSource(item);
    ASSERT_TRUE(index.isValid());
    const QPoint at = view->visualRect(index).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QmrViewer* viewer = window->viewer();
    ASSERT_TRUE(waitFor([&] { return viewer->loadedFile() == clip; })) << viewer->loadedFile().toStdString();
    EXPECT_EQ(viewer->mode(), QmrViewerMode::Playback);
    const QmrViewerState::ModeRecord loaded = viewer->viewerState()->modeRecord(QmrViewerMode::Playback);
    EXPECT_EQ(loaded.markIn, kFirstFrame + 5);
    EXPECT_EQ(loaded.markOut, kFirstFrame + 20);

    // Home (the clip's first frame), 8 frames on, I; 40 frames on, O: the
    // marks cross the minute's dropped labels and reach the bin in
    // drop-frame form.
    QmrTransport* transport = viewer->transport();
    const auto stepTo = [&](int key, int times, int expected) {
        press(viewer, key, times);
        return waitFor([&] { return transport->currentFrame() == expected; }, 5000);
    };
    ASSERT_TRUE(stepTo(Qt::Key_Home, 1, kFirstFrame)) << transport->currentFrame();
    ASSERT_TRUE(stepTo(Qt::Key_Right, 8, kFirstFrame + 8)) << transport->currentFrame();
    press(viewer, Qt::Key_I);
    ASSERT_TRUE(stepTo(Qt::Key_Right, 40, kFirstFrame + 48)) << transport->currentFrame();
    press(viewer, Qt::Key_O);
    const auto column = [&](const char* name) {
        for (int c = 0; c < QMR::kBrowserColumnCount; ++c) {
            if (QString::fromLatin1(QMR::browserColumns[c].header) == QLatin1String(name))
                return bin->model()->textAt(item, QmrBrowserItem::positionOfColumn(c)).toStdString();
        }
        return std::string();
    };
    EXPECT_TRUE(waitFor([&] { return column("Mark Out") == dropFrameText(kFirstFrame + 48); }))
        << column("Mark Out");
    EXPECT_EQ(column("Mark In"), dropFrameText(kFirstFrame + 8));
    EXPECT_EQ(column("Mark Dur"), "00:00:01;11") << "41 frames, both marks counted";

    // The close saves the bin to its file; Python reads it strictly.
    EXPECT_TRUE(window->close());
    window.reset();
    const CommandResult read = RunCommand(
        {"python3", "-c",
         "import json,sys\n"
         "items=json.load(open(sys.argv[1]))\n"
         "v=items[0]['column_data']\n"
         "print(v[0], v[12], v[13], v[14], sep='|')\n",
         binPath.toStdString()});
    ASSERT_EQ(read.exitCode, 0) << read.err;
    EXPECT_EQ(read.out, clip.toStdString() + "|" + dropFrameText(kFirstFrame + 8) + "|" +
                            dropFrameText(kFirstFrame + 48) + "|00:00:01;11\n");
}
