// openClipFile on the recording bridge with files ffmpeg made: what it
// loads into the playback record, the files it refuses with the viewer
// unchanged, the probe clip it closes every time (the process's open
// descriptors judge it), and a capture's take loaded by the stop that ends
// it.
#include "app/viewer/viewer.h"

#include "app/services/datasingleton.h"
#include "app/services/settingswritebehind.h"
#include "app/viewer/dashboard.h"
#include "app/viewer/transport.h"
#include "app/widgets/qmrframeslider.h"
#include "app/widgets/qmrtimecodeedit.h"
#include "engine/enginedatamerrow.h"
#include "streams/records/dataclip.h"
#include "streams/records/datacontrol.h"
#include "streams/records/dataframework.h"
#include "tests/app/support/deckcard/simcard.h"
#include "tests/app/support/qstringprinter.h"
#include "tests/app/support/standinviewer.h"
#include "tests/app/support/viewermodeprinter.h"
#include "tests/support/mediaprobe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using apptest::StandInViewer;

constexpr QmrViewerMode kCapture = QmrViewerMode::Capture;
constexpr QmrViewerMode kPlayback = QmrViewerMode::Playback;
constexpr QmrViewerMode kOutput = QmrViewerMode::Output;

// The descriptors that name a file, as a probe clip left open would. The
// eventfds and pipes of threads that start their event loops on their own
// schedule (the deck-status worker, the codec libraries) are not counted:
// on a loaded machine they come after any fixed wait.
int openDescriptors() {
    // The settings the viewer wrote are written on a thread of their own,
    // whose files are open while it writes them: counted once it is done.
    QMR::flushSettingsNow();
    int count = 0;
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files);
    for (const QString& fd : fds) {
        char target[4096];
        const ssize_t length = ::readlink(("/proc/self/fd/" + fd.toStdString()).c_str(), target, sizeof target);
        if (length > 0 && target[0] == '/') ++count;
    }
    return count;
}

class ViewerClipFile : public testing::Test {
protected:
    // Each test makes its clip in a folder of its own: the tests run as
    // processes side by side, and a folder is emptied as it is made.
    void SetUp() override {
        ASSERT_TRUE(HaveFfmpegTools());
        folder = apptest::currentTestFolder("app/ViewerClipFile");
        // 25 frames of 29.97 with the time code 00:00:10;00 (frame 300).
        const CommandResult made = RunCommand(
            {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30000/1001",
             "-frames:v", "25", "-timecode", "00:00:10;00", "-c:v", "rawvideo", "-pix_fmt", "uyvy422", "-tag:v", "2vuy",
             (folder + "/clip.mov").toStdString()});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        QSettings().clear();
        QmrDataSingleton::setCapturing(false);
    }
    void TearDown() override { rig.reset(); }
    void make(QmrViewerMode mode) {
        rig = std::make_unique<StandInViewer>(mode);
        rig->bridge().clearCalls();
    }
    QString clip() const { return folder + "/clip.mov"; }

    QString folder;
    std::unique_ptr<StandInViewer> rig;
};

}  // namespace

TEST_F(ViewerClipFile, LoadsTheFileIntoPlayback) {
    for (QmrViewerMode mode : {kCapture, kPlayback, kOutput}) {
        SCOPED_TRACE(mode);
        make(mode);
        ASSERT_TRUE(rig->viewer().openClipFile(clip()));
        const QmrViewerState::ModeRecord record = rig->bridge().modeRecord(kPlayback);
        EXPECT_EQ(record.path, clip());
        EXPECT_EQ(record.markIn, 300);
        EXPECT_EQ(record.mediaIn, 300);
        EXPECT_EQ(record.markOut, 324);
        EXPECT_EQ(record.mediaOut, 324);
        EXPECT_TRUE(record.dropFrame);
        EXPECT_EQ(record.timeBase, QOVTimeBase(30000, 1001));
        EXPECT_EQ(rig->viewer().rememberedOffset(kPlayback, clip(), -1), 300);
        // Output keeps its own clip; the others show the file.
        EXPECT_EQ(rig->viewer().mode(), mode == kOutput ? kOutput : kPlayback);
        EXPECT_EQ(rig->viewer().loadedFile(), mode == kOutput ? QString() : clip());
        rig.reset();
    }
}

TEST_F(ViewerClipFile, RefusesWhatItCannotPlayAndChangesNothing) {
    const QString text = folder + "/notes.mov";
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a movie\n");
    }
    const QString empty = folder + "/empty.mov";
    {
        QFile file(empty);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString cut = folder + "/cut.mov";
    {
        QFile whole(clip());
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        QFile file(cut);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(whole.read(4000));
    }
    for (const QString& path : {QString(), folder + "/missing.mov", folder, text, empty, cut}) {
        SCOPED_TRACE(path.toStdString());
        make(kCapture);
        rig->bridge().clearCalls();
        const int fds = openDescriptors();
        EXPECT_FALSE(rig->viewer().openClipFile(path));
        EXPECT_EQ(rig->viewer().mode(), kCapture);
        EXPECT_EQ(rig->bridge().modeRecord(kPlayback).path, QString());
        EXPECT_TRUE(rig->bridge().calls().empty());
        EXPECT_EQ(openDescriptors(), fds);
        rig.reset();
    }
}

TEST_F(ViewerClipFile, TheProbeClipIsClosedEveryTime) {
    make(kPlayback);
    ASSERT_TRUE(rig->viewer().openClipFile(clip()));
    const int fds = openDescriptors();
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(rig->viewer().openClipFile(clip())) << i;
    EXPECT_EQ(openDescriptors(), fds);
}

// Escape ends a capture with the take loaded into the viewer: the capture's
// stop is the only one before the switch to playback, and the take is loaded
// once (one stop and one seek to its first frame; twice each before, the
// second stop waiting on the first load's seek). The range the engine is
// given is the take's, after the bridge selected the take, and the dashboard,
// the transport and the name field show it.
TEST_F(ViewerClipFile, ACaptureEndedIntoTheViewerLoadsTheTakeOnce) {
    QSettings().setValue("prefs/load_clip_into_viewer_after_capture", 2);
    make(kCapture);
    StreamsDataClip written;
    written.SetTypePath(StreamsDataClip::WrittenPath, StreamsPath(clip().toUtf8().constData()));
    rig->bridge().prime(&written);
    QSignalSpy names(&rig->viewer(), &QmrViewer::changedClipName);
    QmrDataSingleton::setCapturing(true);
    rig->bridge().clearCalls();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&rig->viewer(), &escape);

    ASSERT_EQ(rig->viewer().mode(), kPlayback);
    EXPECT_EQ(rig->viewer().loadedFile(), clip());
    std::vector<std::pair<int64_t, int64_t>> commands;
    for (const apptest::WrittenCommand& c : rig->commands()) commands.emplace_back(c.command, c.argument);
    const std::vector<std::pair<int64_t, int64_t>> once = {{kCommandStop, 0}, {kCommandStop, 0}, {kCommandGoTo, 300}};
    EXPECT_EQ(commands, once) << "the capture's stop, then the take's stop and seek";

    // The take is selected before any range goes to the engine, and the
    // range that goes is the take's.
    const std::vector<apptest::RecordingBridge::Call>& calls = rig->bridge().calls();
    size_t selected = calls.size();
    size_t ranged = calls.size();
    for (size_t i = 0; i < calls.size(); ++i) {
        StreamsData* record = calls[i].record.get();
        if (!record || calls[i].operation != "Set") continue;
        if (calls[i].recordClass == "EngineDataMerrow" && selected == calls.size() &&
            record->GetType64(EngineDataMerrow::Engine) == kEngineKindPlayback) {
            EXPECT_EQ(QString::fromWCharArray(record->GetTypePath(EngineDataMerrow::ClipPath).GetWide()), clip());
            selected = i;
        }
        // A record that leaves the range open (-1) is a flag's.
        if (calls[i].recordClass == "StreamsDataFramework" && record->GetType64(StreamsDataFramework::Out) >= 0) {
            EXPECT_EQ(record->GetType64(StreamsDataFramework::In), 300) << i;
            EXPECT_EQ(record->GetType64(StreamsDataFramework::Out), 324) << i;
            EXPECT_EQ(record->GetType64(StreamsDataFramework::MediaFirst), 300) << i;
            EXPECT_EQ(record->GetType64(StreamsDataFramework::MediaLast), 324) << i;
            if (ranged == calls.size()) ranged = i;
        }
    }
    ASSERT_LT(selected, calls.size()) << "the take was never selected";
    ASSERT_LT(ranged, calls.size()) << "no range reached the engine";
    EXPECT_LT(selected, ranged);

    QmrDashboard* dashboard = rig->viewer().dashboard();
    EXPECT_EQ(dashboard->inEdit()->text(), "00:00:10;00");
    EXPECT_EQ(dashboard->outEdit()->text(), "00:00:10;24");
    const QmrFrameSlider* slider = rig->viewer().transport()->frameSlider();
    EXPECT_EQ(slider->minimum(), 300);
    EXPECT_EQ(slider->maximum(), 324);
    EXPECT_EQ(slider->value(), 300);
    ASSERT_EQ(names.count(), 1);
    EXPECT_EQ(names.at(0).at(0).toString(), "clip.mov");
}
