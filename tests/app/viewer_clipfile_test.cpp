// openClipFile on the recording bridge with files ffmpeg made: what it
// loads into the playback record, the files it refuses with the viewer
// unchanged, and the probe clip it closes every time (the process's open
// descriptors judge it).
#include "app/viewer/viewer.h"

#include "app/services/datasingleton.h"
#include "tests/app/support/deckcard/simcard.h"
#include "tests/app/support/qstringprinter.h"
#include "tests/app/support/standinviewer.h"
#include "tests/support/mediaprobe.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using apptest::StandInViewer;

constexpr int kCapture = QmrViewerState::kModeCapture;
constexpr int kPlayback = QmrViewerState::kModePlayback;
constexpr int kOutput = QmrViewerState::kModeOutput;

int openDescriptors() { return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files).size()); }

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
    void make(int mode) {
        rig = std::make_unique<StandInViewer>(mode);
        rig->bridge().clearCalls();
    }
    QString clip() const { return folder + "/clip.mov"; }

    QString folder;
    std::unique_ptr<StandInViewer> rig;
};

}  // namespace

TEST_F(ViewerClipFile, LoadsTheFileIntoPlayback) {
    for (int mode : {kCapture, kPlayback, kOutput}) {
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
        // The deck-status thread's event loop makes its descriptor first.
        QTest::qWait(200);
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
    // The deck-status thread's event loop makes its descriptor first.
    QTest::qWait(200);
    const int fds = openDescriptors();
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(rig->viewer().openClipFile(clip())) << i;
    EXPECT_EQ(openDescriptors(), fds);
}
