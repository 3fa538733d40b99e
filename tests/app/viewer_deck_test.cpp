// The viewer beside the simulated VTR on the card's RS-422 port (real-time
// clock): with the deck in remote, deck control is on in capture mode, and
// Escape still stops a crash record, whose file ffprobe and the frame codes
// of the deck's pictures find whole; with the take loaded into the viewer,
// the deck is told to stop once and the take's range reaches the engine.
#include "app/viewer/viewer.h"

#include "app/capture/capturesettingsstore.h"
#include "app/services/datasingleton.h"
#include "app/services/prompt.h"
#include "app/viewer/dashboard.h"
#include "app/viewer/transport.h"
#include "app/viewer/viewerstate.h"
#include "app/widgets/qmrtimecodeedit.h"
#include "app/widgets/qovsegmentcontrol.h"
#include "deck/extinterface.h"
#include "deck/protocol/protocolnodes.h"
#include "driver/sim/simsystem.h"
#include "driver/vtr/vtrdeck.h"
#include "mediabin/binpanel.h"
#include "streams/records/dataframework.h"
#include "streams/records/dataframeworkstatus.h"
#include "tests/app/support/deckcard/simcard.h"
#include "tests/app/support/viewermodeprinter.h"
#include "tests/deck/support/deckstart.h"
#include "tests/deck/support/testchannel.h"
#include "tests/engine/support/capturefakerig.h"
#include "tests/engine/support/capturesimrig.h"
#include "tests/support/mediaprobe.h"

#include <QDir>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kFormat525 = 2;  // 525i29.97

class ViewerDeck : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(HaveFfmpegTools());
        QSettings().clear();
        QmrDataSingleton::setCapturing(false);
        QmrDataSingleton::setDeckControlActive(false);
        FreshDeckStart();
        MapComPorts(0, "");
        ExtResetForTests();
        RegisterProtocolNodes();
        SimSystem& sim = SimSystem::Get();
        sim.Reset();
        ASSERT_TRUE(sim.SetClockMode(SimClockMode::kRealTime));
        card = apptest::addInputCard(apptest::cardInput(kFormat525));
        ASSERT_NE(card, 0);
        VtrTapeConfig tape;
        vtr.InsertTape(tape);
        attached = vtr.AttachToCard(card, 1);
        ASSERT_TRUE(attached);
        folder = apptest::currentTestFolder("app/ViewerDeck");
        ASSERT_TRUE(QDir().mkpath(folder));
        QSettings().setValue("prefs/capture_path", folder);
        QSettings().setValue(QMR::CaptureSettingsStore::captureKey(QMR::CaptureKey::FullClipName), "beside.mov");
        QmrPrompt::setResponder([this](const QmrPrompt::Question& question) {
            questions.push_back(question);
            return QmrPrompt::nonDestructiveAnswer(question);
        });
        modeControl.addSegment("Capture");
        modeControl.addSegment("Playback");
        modeControl.addSegment("Output");
    }
    void TearDown() override {
        viewer.reset();
        QmrPrompt::setResponder(&QmrPrompt::nonDestructiveAnswer);
        if (attached) vtr.DetachFromCard();
        SimSystem::Get().Reset();
        ExtResetForTests();
        QmrDataSingleton::setCapturing(false);
        QmrDataSingleton::setDeckControlActive(false);
    }
    int64_t status(int index) {
        StreamsDataFrameworkStatus s;
        viewer->viewerState()->Query(&s);
        return s.GetType64(index);
    }
    // Waits, with the events running, until the deck's protocol node has
    // read the deck's status `reads` times since the last request that was
    // not one of its poll's own (the senses and the device type): a
    // command sent in that time shows in the log. The poll reads the status
    // about every quarter second, and on a loaded machine more slowly, so
    // the poll's pace rather than the wall clock sets the time. False
    // after limitMs, with what the log held after `since` in seen.
    bool waitForQuietDeck(size_t since, int reads, std::string& seen, int limitMs = 10000) {
        return WaitUntil(
            [&] {
                QCoreApplication::processEvents();
                const std::vector<VtrLogEntry> log = vtr.CommandLog();
                int quiet = 0;
                seen.clear();
                for (size_t i = since; i < log.size(); ++i) {
                    if (!log[i].received || log[i].bytes.size() < 2) continue;
                    const uint8_t cmd1 = log[i].bytes[0], cmd2 = log[i].bytes[1];
                    char text[8];
                    std::snprintf(text, sizeof text, " %02X%02X", cmd1, cmd2);
                    seen += text;
                    const bool poll = (cmd1 & 0xF0) == 0x60 || (cmd1 == 0x00 && cmd2 == 0x11);
                    if (!poll) quiet = 0;
                    else if (cmd1 == 0x61 && cmd2 == 0x20) ++quiet;
                }
                return quiet >= reads;
            },
            limitMs);
    }
    // The viewer in capture mode with deck control on, recording.
    void startCrashRecord() {
        viewer = std::make_unique<QmrViewer>(&modeControl, nullptr, Qt::WindowFlags(), 0, QmrViewerMode::Capture);
        ASSERT_EQ(viewer->mode(), QmrViewerMode::Capture);
        // The dashboard turns deck control on once the worker reports REMOTE.
        ASSERT_TRUE(WaitUntil(
            [&] {
                QCoreApplication::processEvents();
                return viewer->viewerState()->deckControlActive();
            },
            10000));
        viewer->crashRecord();
        ASSERT_TRUE(QmrDataSingleton::isCapturing()) << (questions.empty() ? "" : questions.back().text.toStdString());
    }

    SimCardId card = 0;
    VtrDeck vtr;
    bool attached = false;
    QString folder;
    QmrBrowser bin;
    QovSegmentControl modeControl;
    std::unique_ptr<QmrViewer> viewer;
    std::vector<QmrPrompt::Question> questions;
};

}  // namespace

TEST_F(ViewerDeck, EscapeStopsACrashRecordBesideADeckInRemote) {
    ASSERT_NO_FATAL_FAILURE(startCrashRecord());
    ASSERT_TRUE(WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            return status(StreamsDataFrameworkStatus::FramesWritten) >= 45;
        },
        30000));
    QTest::keyClick(viewer.get(), Qt::Key_Escape);
    EXPECT_FALSE(QmrDataSingleton::isCapturing());
    const int64_t frames = status(StreamsDataFrameworkStatus::FramesWritten);
    // Two of the deck poll's status reads with nothing else sent: the deck
    // feeds the input, and a recording that went on would have taken a
    // dozen more frames meanwhile.
    std::string seen;
    ASSERT_TRUE(waitForQuietDeck(vtr.CommandLog().size(), 2, seen)) << "the deck received" << seen;
    EXPECT_EQ(status(StreamsDataFrameworkStatus::FramesWritten), frames) << "the recording stopped";
    EXPECT_TRUE(questions.empty()) << questions.back().text.toStdString();

    const QString path = viewer->transport()->lastRecordPath();
    std::string err;
    const auto probe = Ffprobe(path.toStdString(), {"-show_streams"}, &err);
    ASSERT_FALSE(probe.empty()) << err;
    int64_t probed = -1;
    for (const ProbeSection& s : ProbeSections(probe, "STREAM"))
        if (s.Get("codec_type") == "video") probed = std::stoll(s.Get("nb_frames"));
    EXPECT_EQ(probed, frames);
    const std::vector<int64_t> codes = FileFrameCodes(path.toStdString(), &err);
    ASSERT_EQ(int64_t(codes.size()), frames) << err;
    // The deck feeds the input (a tape at rest: its frame again and
    // again); every frame of the file is a readable picture.
    for (size_t i = 0; i < codes.size(); ++i) ASSERT_GE(codes[i], 0) << i;
}

// The switch to playback that loads the take sent the deck a second stop
// (tens of milliseconds of the line) after the capture's own.
TEST_F(ViewerDeck, EscapeIntoTheViewerStopsTheDeckOnceAndPlaysTheTakesRange) {
    QSettings().setValue("prefs/load_clip_into_viewer_after_capture", 2);
    ASSERT_NO_FATAL_FAILURE(startCrashRecord());
    ASSERT_TRUE(WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            return status(StreamsDataFrameworkStatus::FramesWritten) >= 30;
        },
        30000));
    const size_t before = vtr.CommandLog().size();
    QTest::keyClick(viewer.get(), Qt::Key_Escape);
    // The deck told to stop, then two of the poll's status reads with
    // nothing else sent: a second stop, tens of milliseconds of the line
    // after the first, would have come by then.
    std::string seen;
    ASSERT_TRUE(waitForQuietDeck(before, 2, seen)) << "the deck received" << seen;
    int stops = 0;
    const std::vector<VtrLogEntry> log = vtr.CommandLog();
    for (size_t i = before; i < log.size(); ++i)
        stops += log[i].received && log[i].bytes.size() >= 2 && log[i].bytes[0] == 0x20 && log[i].bytes[1] == 0x00;
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(questions.empty()) << questions.back().text.toStdString();

    const QString path = viewer->transport()->lastRecordPath();
    ASSERT_EQ(viewer->mode(), QmrViewerMode::Playback);
    EXPECT_EQ(viewer->loadedFile(), path);
    std::string err;
    const auto probe = Ffprobe(path.toStdString(), {"-show_streams"}, &err);
    ASSERT_FALSE(probe.empty()) << err;
    int64_t frames = -1;
    std::string timecode;
    for (const ProbeSection& s : ProbeSections(probe, "STREAM")) {
        if (s.Get("codec_type") == "video") frames = std::stoll(s.Get("nb_frames"));
        if (!s.Get("TAG:timecode").empty()) timecode = s.Get("TAG:timecode");
    }
    ASSERT_GT(frames, 0);
    StreamsDataFramework range;
    viewer->viewerState()->Query(&range);
    EXPECT_EQ(range.GetType64(StreamsDataFramework::Out) - range.GetType64(StreamsDataFramework::In) + 1, frames);
    EXPECT_EQ(range.GetType64(StreamsDataFramework::MediaLast) - range.GetType64(StreamsDataFramework::MediaFirst) + 1,
              frames);
    EXPECT_EQ(range.GetType64(StreamsDataFramework::In), range.GetType64(StreamsDataFramework::MediaFirst));
    EXPECT_EQ(viewer->dashboard()->inEdit()->text().toStdString(), timecode);
}
