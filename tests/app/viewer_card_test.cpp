// The whole viewer on the simulated "heron" card (paced clock): the modes
// it comes up in, a crash record stopped and judged by ffprobe and the
// card's frame codes, the take loaded into the viewer and played out, and
// a file opened while in playback playing in place of the old one. The
// card's output sink reads the frame codes of what went on air.
#include "app/viewer/viewer.h"

#include "app/capture/capturesettingsstore.h"
#include "app/capture/capturesetup.h"
#include "app/services/datasingleton.h"
#include "app/services/prompt.h"
#include "app/viewer/modesettings.h"
#include "app/viewer/transport.h"
#include "app/viewer/viewerstate.h"
#include "app/widgets/qmraudiometer.h"
#include "app/widgets/qovsegmentcontrol.h"
#include "app/widgets/qovwidgets.h"
#include "driver/sim/simsystem.h"
#include "mediabin/binpanel.h"
#include "streams/records/dataframeworkstatus.h"
#include "system/mediaformat.h"
#include "tests/app/support/deckcard/simcard.h"
#include "tests/app/support/threadroles.h"
#include "tests/app/support/viewermodeprinter.h"
#include "tests/app/support/widgetevents.h"
#include "tests/engine/support/capturefakerig.h"
#include "tests/engine/support/capturesimrig.h"
#include "tests/engine/support/playbackrig.h"
#include "tests/support/mediaprobe.h"

extern "C" {
#include <libavutil/timecode.h>
}

#include <QDir>
#include <QLineEdit>
#include <QSettings>
#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace {

namespace K = QMR::CaptureKey;

constexpr int kFormat525 = 2;  // 525i29.97
constexpr uint32_t kFirstCode = 7000;
// The count is in drop-frame numbering: an hour at 30 a second is 108000 numbers, less 2 in each
// of the 54 minutes that are not a multiple of ten, so 108000 - 108 = 107892.
constexpr uint32_t kTimecodeStart = 107892;  // 01:00:00;00
// A lower bound and not the exact length: the stop comes after a poll has seen this many, so a
// take can be longer.
constexpr int64_t kRecordFrames = 60;

// What the tests compare from one file. The frame count starts at -1, so a file without a video
// stream cannot pass for one with zero frames.
struct Probed {
    int videoStreams = 0;
    std::string width, height, rate, timecode;
    int64_t frames = -1;
    int channels = 0;
};

// Uses EXPECT because a function that returns a value cannot use gtest's fatal ASSERT. When
// ffprobe gives nothing, the failure is noted and the defaults come back.
Probed probe(const QString& path) {
    Probed p;
    std::string err;
    const auto sections = Ffprobe(path.toStdString(), {"-show_streams"}, &err);
    EXPECT_FALSE(sections.empty()) << err;
    for (const ProbeSection& s : ProbeSections(sections, "STREAM")) {
        // With several video streams the last one's values would stand, which is why the stream
        // count is kept for the caller to check.
        if (s.Get("codec_type") == "video") {
            ++p.videoStreams;
            p.width = s.Get("width");
            p.height = s.Get("height");
            p.rate = s.Get("r_frame_rate");
            p.frames = std::stoll(s.Get("nb_frames"));
        }
        // Summed over the audio streams, so two mono streams and one stereo stream both give 2.
        if (s.Get("codec_type") == "audio") p.channels += std::stoi(s.Get("channels"));
        // Taken from whichever stream carries the tag; a stream without it does not wipe a value
        // already found.
        if (!s.Get("TAG:timecode").empty()) p.timecode = s.Get("TAG:timecode");
    }
    return p;
}

// The start frame given to init is 0, so count is the absolute frame number. 107892 gives
// "01:00:00;00" with drop frame and "00:59:56:12" without, since 107892 = 3596 * 30 + 12.
std::string timecodeText(int64_t count, bool dropFrame) {
    AVTimecode tc;
    av_timecode_init(&tc, AVRational{30000, 1001}, dropFrame ? AV_TIMECODE_FLAG_DROPFRAME : 0, 0, nullptr);
    char text[AV_TIMECODE_STR_SIZE] = {};
    return av_timecode_make_string(&tc, text, int(count));
}

// Joins a simulated card, a viewer and a bin. Tests record through the viewer, read the written
// file back, and compare its frame codes with the engine's counts or with what went on air.
class ViewerCard : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps gtest from running the test body, so a missing tool or
        // card shows up here and not as a string of later failures.
        ASSERT_TRUE(HaveFfmpegTools());
        QSettings().clear();
        QmrDataSingleton::setCapturing(false);
        QmrDataSingleton::setDeckControlActive(false);
        SimSystem& sim = SimSystem::Get();
        sim.Reset();
        // The clock is manual while the card and its input are set up, and is switched to paced
        // only once the card exists.
        ASSERT_TRUE(sim.SetClockMode(SimClockMode::kManual));
        SimInputConfig input = apptest::cardInput(kFormat525, kFirstCode);
        input.timecodeStart = kTimecodeStart;
        input.audioCounter = true;
        card = apptest::addInputCard(input);
        ASSERT_NE(card, 0);
        ASSERT_TRUE(sim.SetClockMode(SimClockMode::kPaced));
        folder = apptest::currentTestFolder("app/ViewerCard");
        ASSERT_TRUE(QDir().mkpath(folder));
        QSettings().setValue("prefs/capture_path", folder);
        QSettings().setValue(QMR::CaptureSettingsStore::captureKey(K::FullClipName), "crash.mov");
        // Nothing waits for a user: the question is kept, so a failed recording can print its
        // text, and the answer is the non-destructive one.
        QmrPrompt::setResponder([this](const QmrPrompt::Question& question) {
            questions.push_back(question);
            return QmrPrompt::nonDestructiveAnswer(question);
        });
        // The order matters: the tests expect segment 0 to be Capture and the current segment to
        // equal the index of the viewer's mode.
        modeControl.addSegment("Capture");
        modeControl.addSegment("Playback");
        modeControl.addSegment("Output");
    }
    void TearDown() override {
        // The viewer goes before the simulated system is reset, so its engines are not left
        // running on a card that has been taken away.
        viewer.reset();
        QmrPrompt::setResponder(&QmrPrompt::nonDestructiveAnswer);
        QmrDataSingleton::setCapturing(false);
        SimSystem::Get().Reset();
    }
    // Device 0 is the card from SetUp and -1 means none. Each new viewer is connected to the same
    // bin, so logged clips reach it as they would in the application.
    void make(QmrViewerMode mode, int device = 0) {
        viewer = std::make_unique<QmrViewer>(&modeControl, nullptr, Qt::WindowFlags(), device, mode);
        QObject::connect(viewer.get(), &QmrViewer::newLoggedClip, &bin, &QmrBrowser::handleLoggedClip);
    }
    // Asks whichever engine is behind the viewer now, so the same index reads the capture engine
    // before a take is loaded and the playback engine after.
    int64_t status(int index) {
        StreamsDataFrameworkStatus s;
        viewer->viewerState()->Query(&s);
        return s.GetType64(index);
    }
    // A crash record through the transport, stopped by the viewer after at
    // least kRecordFrames frames; the engine's count and first time code.
    bool crashRecord(int64_t& frames, int64_t& firstTimecode) {
        // If the capture does not start, the function returns with both outputs untouched.
        viewer->crashRecord();
        if (!QmrDataSingleton::isCapturing()) return false;
        const bool enough = WaitUntil(
            [&] {
                // The test occupies the GUI thread, so the viewer's timers and queued events run
                // only when they are processed here.
                QCoreApplication::processEvents();
                return status(StreamsDataFrameworkStatus::FramesWritten) >= kRecordFrames;
            },
            60000);
        // Sent even when the wait timed out, so no capture is left running; enough remembers the
        // time-out for the result.
        QTest::keyClick(viewer.get(), Qt::Key_Escape);
        // The engine's counts, while it is still the capture engine (a
        // take loaded into the viewer brings the playback engine).
        frames = viewer->mode() == QmrViewerMode::Capture ? status(StreamsDataFrameworkStatus::FramesWritten) : -1;
        firstTimecode = viewer->mode() == QmrViewerMode::Capture ? status(StreamsDataFrameworkStatus::FirstTimecode) : -1;
        return enough && !QmrDataSingleton::isCapturing();
    }
    // Plays the viewer's clip to its end: the codes that went on air, once
    // the engine has stopped and the clip's last frame has reached the air
    // (the last frames queued go on air after the engine stopped), or after
    // the time-out, for the caller to judge.
    std::vector<int64_t> playOut(const std::vector<int64_t>& clip) {
        // The sink keeps the frames shown from now on.
        SimSinkConfig sink;
        // Has to be larger than the clip: contains() looks for the whole clip, and would miss it
        // if the sink had let the first frames go. Takes start at 60 frames.
        sink.keepFrames = 200;
        SimSystem::Get().ConfigureSink(card, 0, sink);
        viewer->play();
        std::vector<int64_t> played;
        WaitUntil(
            [&] {
                QCoreApplication::processEvents();
                SimSystem::Get().SyncSink(card, 0);
                // Read afresh at each poll, so played is the sink's whole list and not a sum over
                // polls.
                played = CodesOf(AirFramesOf(card, 0));
                // The state alone is not enough, since it is also "not running" before playback
                // starts; the clip's last code on air rules that out. The check for an empty clip
                // guards back(), and an empty clip simply waits out the time.
                return status(StreamsDataFrameworkStatus::State) != kEngineStateRunning && !clip.empty() &&
                       std::find(played.begin(), played.end(), clip.back()) != played.end();
            },
            30000);
        return played;
    }
    // Text for a failed check: both lengths and at most the first eight codes of each.
    static std::string describe(const std::vector<int64_t>& played, const std::vector<int64_t>& clip) {
        std::string text = "played " + std::to_string(played.size()) + ":";
        for (size_t i = 0; i < played.size() && i < 8; ++i) text += " " + std::to_string(played[i]);
        text += " clip " + std::to_string(clip.size()) + ":";
        for (size_t i = 0; i < clip.size() && i < 8; ++i) text += " " + std::to_string(clip[i]);
        return text;
    }
    // The clip must appear as one unbroken run. Played 5 7000 7001 7002 9 contains 7000 7001 7002,
    // but 7000 7000 7002 does not, so a repeated or lost frame fails while frames before and after
    // are allowed. std::search finds an empty clip anywhere, hence the first test.
    static bool contains(const std::vector<int64_t>& played, const std::vector<int64_t>& clip) {
        return !clip.empty() && std::search(played.begin(), played.end(), clip.begin(), clip.end()) != played.end();
    }

    SimCardId card = 0;
    QString folder;
    QmrBrowser bin;
    QovSegmentControl modeControl;
    std::unique_ptr<QmrViewer> viewer;
    std::vector<QmrPrompt::Question> questions;
};

}  // namespace

// With a card, all three modes can be chosen whichever one the viewer starts in. Without one, a
// request for Capture ends in Playback and the Capture segment is disabled.
TEST_F(ViewerCard, ComesUpInTheRequestedMode) {
    for (QmrViewerMode mode : {QmrViewerMode::Capture, QmrViewerMode::Playback, QmrViewerMode::Output}) {
        SCOPED_TRACE(mode);
        make(mode);
        EXPECT_EQ(viewer->mode(), mode);
        EXPECT_EQ(modeControl.currentSegment(), QMR::viewerModeIndex(mode));
        for (int segment : {0, 1, 2}) EXPECT_TRUE(modeControl.segmentWidget(segment)->isEnabled());
        viewer.reset();
    }
    // No card: nothing to capture from.
    make(QmrViewerMode::Capture, -1);
    EXPECT_EQ(viewer->mode(), QmrViewerMode::Playback);
    EXPECT_FALSE(modeControl.segmentWidget(0)->isEnabled());
}

TEST_F(ViewerCard, TheDeckStatusThreadGivesWayAndTheGuiThreadDoesNot) {
    // On Linux the nice value belongs to a thread, so it is asked for by thread id, and before the
    // viewer exists, to have something to compare with afterwards.
    const int guiNice = getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
    make(QmrViewerMode::Capture);
    QList<apptest::ThreadNice> seen;
    // Polled, because the new thread starts and lowers its priority in its own time.
    const bool lowered = WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            seen = apptest::threadsNamed("deck status");
            return seen.size() == 1 && seen[0].nice == apptest::servingNice();
        },
        10000);
    EXPECT_TRUE(lowered) << apptest::describe(seen).constData() << ", serving at " << apptest::servingNice();
    EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid))), guiNice);
    // The thread ends with its viewer.
    viewer.reset();
    // Checked without waiting: the thread must already be gone when the viewer's destructor
    // returns.
    EXPECT_TRUE(apptest::threadsNamed("deck status").isEmpty());
}

// The same take is judged three ways: by the engine's count, by the stream data ffprobe reads, and
// by the code in each frame.
TEST_F(ViewerCard, ACrashRecordIsWholeAndReachesTheBin) {
    make(QmrViewerMode::Capture);
    ASSERT_EQ(viewer->mode(), QmrViewerMode::Capture);
    const QString takeBefore = viewer->modeSettings()->captureSetup()->takeEdit()->text();
    int64_t frames = 0, firstTimecode = 0;
    ASSERT_TRUE(crashRecord(frames, firstTimecode)) << (questions.empty() ? "" : questions.back().text.toStdString());
    EXPECT_TRUE(questions.empty());
    const QString path = viewer->transport()->lastRecordPath();
    ASSERT_FALSE(path.isEmpty());

    const Probed p = probe(path);
    EXPECT_EQ(p.videoStreams, 1);
    EXPECT_EQ(p.width, "720");
    EXPECT_EQ(p.height, "486");
    EXPECT_EQ(p.rate, "30000/1001");
    EXPECT_EQ(p.frames, frames);
    EXPECT_EQ(p.channels, 2);
    // The engine gives the first time code as a count, so it is turned into drop-frame text to
    // match the file's tag.
    EXPECT_EQ(p.timecode, timecodeText(firstTimecode, true));
    std::string err;
    const std::vector<int64_t> codes = FileFrameCodes(path.toStdString(), &err);
    ASSERT_EQ(int64_t(codes.size()), frames) << err;
    // Each code must be one more than the last. The first is not compared with kFirstCode, because
    // the input may have moved on before recording began: if it is 7012, the sixth must be 7017.
    for (size_t i = 1; i < codes.size(); ++i) ASSERT_EQ(codes[i], codes[0] + int64_t(i)) << i;

    // The bin holds the file written, and the next take has its own name.
    EXPECT_TRUE(bin.filePaths().contains(path)) << bin.filePaths().join(", ").toStdString();
    EXPECT_NE(viewer->modeSettings()->captureSetup()->takeEdit()->text(), takeBefore);

    // Meters 1 to 4 on: four channels in the next take.
    QmrAudioMeter* third = viewer->modeSettings()->meter(2);
    // Gives the meter a known size, so that the point 7, 50 lies inside it.
    third->resize(15, 174);
    testsupport::mousePress(third, QPoint(7, 50));
    testsupport::mouseRelease(third, QPoint(7, 50));
    ASSERT_TRUE(crashRecord(frames, firstTimecode));
    const QString second = viewer->transport()->lastRecordPath();
    EXPECT_NE(second, path);
    EXPECT_EQ(probe(second).channels, 4);
    EXPECT_EQ(probe(second).frames, frames);
}

// Stopping the take switches the viewer to Playback, so crashRecord() gives -1 for both counts
// here. The length is therefore taken from the file's own frame codes.
TEST_F(ViewerCard, ATakeLoadedIntoTheViewerPlaysOut) {
    QSettings().setValue("prefs/load_clip_into_viewer_after_capture", 2);
    make(QmrViewerMode::Capture);
    int64_t frames = 0, firstTimecode = 0;
    ASSERT_TRUE(crashRecord(frames, firstTimecode));
    const QString path = viewer->transport()->lastRecordPath();
    EXPECT_EQ(viewer->mode(), QmrViewerMode::Playback);
    EXPECT_EQ(viewer->loadedFile(), path);
    const std::vector<int64_t> codes = FileFrameCodes(path.toStdString());
    // Fatal, since an empty or short list would leave playOut() waiting for a last frame that
    // means nothing.
    ASSERT_GE(int64_t(codes.size()), kRecordFrames);
    EXPECT_EQ(viewer->frames(), int64_t(codes.size()));
    EXPECT_EQ(probe(path).frames, int64_t(codes.size()));
    const std::vector<int64_t> played = playOut(codes);
    EXPECT_TRUE(contains(played, codes)) << describe(played, codes);
}

// Both takes are recorded first in one viewer. Opening the first then changes the mode from
// Capture, while opening the second happens with the viewer already in Playback, which is the case
// in question.
TEST_F(ViewerCard, AFileOpenedInPlaybackPlaysInsteadOfTheOldOne) {
    make(QmrViewerMode::Capture);
    int64_t frames = 0, firstTimecode = 0;
    ASSERT_TRUE(crashRecord(frames, firstTimecode))
        << frames << " frames" << (questions.empty() ? "" : ", " + questions.back().text.toStdString());
    const QString first = viewer->transport()->lastRecordPath();
    ASSERT_TRUE(crashRecord(frames, firstTimecode))
        << frames << " frames" << (questions.empty() ? "" : ", " + questions.back().text.toStdString());
    const QString second = viewer->transport()->lastRecordPath();
    // If the second take had reused the first one's name, the two files would be one and the
    // checks below would prove nothing.
    ASSERT_NE(first, second);

    ASSERT_TRUE(viewer->openClipFile(first));
    EXPECT_EQ(viewer->mode(), QmrViewerMode::Playback);
    const std::vector<int64_t> firstCodes = FileFrameCodes(first.toStdString());
    const std::vector<int64_t> playedFirst = playOut(firstCodes);
    EXPECT_TRUE(contains(playedFirst, firstCodes)) << describe(playedFirst, firstCodes);

    ASSERT_TRUE(viewer->openClipFile(second));
    EXPECT_EQ(viewer->loadedFile(), second);
    const std::vector<int64_t> secondCodes = FileFrameCodes(second.toStdString());
    const std::vector<int64_t> played = playOut(secondCodes);
    EXPECT_TRUE(contains(played, secondCodes)) << "the new file plays: " << describe(played, secondCodes);
    // Relies on the two takes holding different codes and on playOut() setting the sink up again,
    // so that frames from the first playback are not counted in the second.
    EXPECT_FALSE(contains(played, firstCodes)) << "not the old one";
}
