// The main window on the simulated card at its paced clock: the main job
// through the window's own widgets (capture to MOV, then play it out), and
// the ways a window can end while a capture runs (close button, SIGTERM,
// a card change). ffprobe and the frame codes of the file judge what was
// written; the card's output sink what was played.
#include "app/preferencestore.h"
#include "app/services/datasingleton.h"
#include "app/uistrings.h"
#include "app/viewer/transport.h"
#include "app/viewer/viewer.h"
#include "app/viewer/viewerstate.h"
#include "app/widgets/qovmenu.h"
#include "app/widgets/qovwidgets.h"
#include "app/window/mainwindow.h"
#include "app/window/startup.h"
#include "driver/sim/simsystem.h"
#include "mediabin/binfile.h"
#include "mediabin/binpanel.h"
#include "tests/app/support/deckcard/mainwindowcard.h"
#include "tests/app/support/mainwindowfixture.h"
#include "tests/app/support/viewermodeprinter.h"
#include "tests/engine/support/capturefakerig.h"
#include "tests/engine/support/capturesimrig.h"
#include "tests/engine/support/playbackrig.h"
#include "tests/support/mediaprobe.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenuBar>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int64_t kFrames = 60;

QAction* viewAction(QmrMainWindow& window, const char* text) {
    for (QAction* top : window.menuBar()->actions()) {
        if (!top->menu()) continue;
        for (QAction* action : top->menu()->actions()) {
            if (action->text() == QString::fromUtf8(text)) return action;
        }
    }
    return nullptr;
}

class MainWindowCapture : public apptest::MainWindowOnCard {
protected:
    void SetUp() override {
        ASSERT_TRUE(HaveFfmpegTools());
        startCard("app/MainWindowCapture");
        if (HasFatalFailure()) return;
        QSettings().setValue(QMR::uiStrings["prefs_load_clip_into_viewer_after_capture_key"], int(Qt::Checked));
        openWindow();
    }
    // Capture mode from the View menu, then the transport's record button.
    void startCapture() {
        viewAction(*window, "Set viewer to Capture")->trigger();
        ASSERT_EQ(window->viewer()->mode(), QmrViewerMode::Capture);
        window->viewer()->transport()->button(QmrTransport::kRecord)->click();
        ASSERT_TRUE(QmrDataSingleton::isCapturing());
    }
    bool captureFrames(int64_t frames) {
        return WaitUntil(
            [&] {
                QApplication::processEvents();
                return written() >= frames;
            },
            60000);
    }
    QString clipPath() const { return window->viewer()->transport()->lastRecordPath(); }

    // ffprobe's frame count of the file (at least the frames the engine had
    // written when the stop was asked; exactly them for the viewer's own
    // count of the finished file), its codes consecutive.
    void expectComplete(int64_t engineFrames, bool exact = false) {
        std::string err;
        const auto probe = Ffprobe(clipPath().toStdString(), {"-show_streams"}, &err);
        ASSERT_FALSE(probe.empty()) << err;
        int64_t frames = -1;
        std::string timecode;
        for (const ProbeSection& s : ProbeSections(probe, "STREAM")) {
            if (s.Get("codec_type") == "video") {
                EXPECT_EQ(s.Get("width"), "1920");
                EXPECT_EQ(s.Get("height"), "1080");
                EXPECT_EQ(s.Get("r_frame_rate"), "30000/1001");
                frames = std::stoll(s.Get("nb_frames"));
            }
            if (!s.Get("TAG:timecode").empty()) timecode = s.Get("TAG:timecode");
        }
        EXPECT_FALSE(timecode.empty());
        if (exact) {
            EXPECT_EQ(frames, engineFrames);
        } else {
            EXPECT_GE(frames, engineFrames);
        }
        const std::vector<int64_t> codes = FileFrameCodes(clipPath().toStdString(), &err);
        ASSERT_EQ(int64_t(codes.size()), frames) << err;
        for (size_t i = 1; i < codes.size(); ++i) ASSERT_EQ(codes[i], codes[0] + int64_t(i)) << i;
    }
};

TEST_F(MainWindowCapture, CaptureThroughTheWindowThenPlayItOut) {
    startCapture();
    ASSERT_TRUE(captureFrames(kFrames));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(window->viewer(), &escape);
    EXPECT_FALSE(QmrDataSingleton::isCapturing());
    // Loaded into the viewer, its name above it.
    ASSERT_FALSE(clipPath().isEmpty());
    EXPECT_EQ(window->viewer()->loadedFile(), clipPath());
    EXPECT_EQ(window->clipNameField()->text(), QFileInfo(clipPath()).fileName());
    const int64_t frames = window->viewer()->frames();
    EXPECT_GE(frames, kFrames);
    expectComplete(frames, true);

    // Playback from the View menu, Space plays it out of the card.
    SimSinkConfig sink;
    sink.keepFrames = 200;
    ASSERT_TRUE(SimSystem::Get().ConfigureSink(card, 0, sink));
    viewAction(*window, "Set viewer to Playback")->trigger();
    ASSERT_EQ(window->viewer()->mode(), QmrViewerMode::Playback);
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    QApplication::sendEvent(window->viewer(), &space);
    const std::vector<int64_t> aired = airedCodes(30);
    ASSERT_GE(aired.size(), 30u);
    std::string err;
    const std::vector<int64_t> codes = FileFrameCodes(clipPath().toStdString(), &err);
    ASSERT_FALSE(codes.empty()) << err;
    ASSERT_NO_FATAL_FAILURE(expectAiredInFileOrder(aired, codes));
}

TEST_F(MainWindowCapture, ClosingFinishesTheCaptureBeforeTheBinIsSaved) {
    startCapture();
    ASSERT_TRUE(captureFrames(10));
    // A bin with a file of its own: the close saves it without a question.
    const QString binPath = QFileInfo(clipPath()).absolutePath() + "/closing.mwbin";
    ASSERT_TRUE(window->bin()->writeBinFile(binPath));
    const int64_t before = written();
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(QmrDataSingleton::isCapturing());
    expectComplete(before);
    // The clip reached the bin before it was saved.
    QFile saved(binPath);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QMR::BinReadResult read = QMR::readBin(saved.readAll());
    ASSERT_EQ(read.status, QMR::BinReadResult::kRead) << read.error.toStdString();
    QStringList paths;
    for (const QMR::BinRecord& item : read.items) paths << item.values.value(0).toString();
    EXPECT_TRUE(paths.contains(clipPath())) << paths.join(", ").toStdString();
}

TEST_F(MainWindowCapture, SigtermClosesAsTheCloseButtonDoes) {
    QMR::SignalClose signalClose(window.get());
    ASSERT_TRUE(signalClose.ok());
    signalClose.start();
    startCapture();
    ASSERT_TRUE(captureFrames(10));
    QFile::remove(QmrMainWindow::workspacePath());
    const int64_t before = written();
    std::raise(SIGTERM);
    ASSERT_TRUE(WaitUntil(
        [&] {
            QApplication::processEvents();
            return !window->isVisible();
        },
        10000));
    EXPECT_FALSE(QmrDataSingleton::isCapturing());
    expectComplete(before);
    EXPECT_TRUE(QFile::exists(QmrMainWindow::workspacePath()));
}

TEST_F(MainWindowCapture, ACardChangeEndsTheCaptureFirst) {
    startCapture();
    ASSERT_TRUE(captureFrames(10));
    QovMenu* menu = window->deviceMenu();
    const int64_t before = written();
    menu->actionAt(menu->count() - 1)->trigger();  // "no device"
    EXPECT_FALSE(QmrDataSingleton::isCapturing());
    EXPECT_EQ(window->viewer()->viewerState()->deviceIndex(), -1);
    expectComplete(before);
}

}  // namespace
