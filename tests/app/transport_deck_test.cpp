// A capture from tape started by the transport's tape-record button through
// the real bridge: the simulated VTR on the card's RS-422 port and input 1,
// the real-time clock, a 2 s preroll. ffprobe and the card's frame codes
// judge the file; the run ends through the edit engine's notification.
#include "app/capture/capturesettingsstore.h"
#include "app/editinfo.h"
#include "app/guinames.h"
#include "app/services/datasingleton.h"
#include "app/services/prompt.h"
#include "app/viewer/dashboard.h"
#include "app/viewer/transport.h"
#include "app/widgets/qovwidgets.h"
#include "app/viewer/videoscreen.h"
#include "app/viewer/viewerstate.h"
#include "app/widgets/qmrtimecodeedit.h"
#include "deck/extinterface.h"
#include "engine/enginedatamerrow.h"
#include "streams/records/datacontrol.h"
#include "streams/records/dataframeworkstatus.h"
#include "tests/app/support/deckcard/deckcardrig.h"
#include "tests/app/support/deckcard/simcard.h"
#include "tests/app/support/viewermodeprinter.h"
#include "tests/engine/support/capturefakerig.h"
#include "tests/engine/support/capturesimrig.h"
#include "tests/engine/support/editrig.h"
#include "tests/engine/support/playbackrig.h"
#include "tests/support/mediaprobe.h"

#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace {

namespace K = QMR::CaptureKey;

class TransportDeck : public testing::Test, protected DeckCardRig {
protected:
    void SetUp() override {
        ASSERT_TRUE(HaveFfmpegTools());
        QSettings().clear();
        QmrDataSingleton::setCapturing(false);
        QmrDataSingleton::setDeckControlActive(false);
        startDeckCard();
        if (HasFatalFailure()) return;
        folder = apptest::currentTestFolder("app/TransportDeck");
        ASSERT_TRUE(QDir().mkpath(folder));
        QSettings().setValue("prefs/capture_path", folder);
        QSettings().setValue("prefs/deck_preroll_sec", 2);
        QSettings().setValue(QMR::CaptureSettingsStore::captureKey(K::FullClipName), "tape.mov");
        QmrPrompt::setResponder([this](const QmrPrompt::Question& question) {
            questions.push_back(question);
            return QmrPrompt::nonDestructiveAnswer(question);
        });
        transport = std::make_unique<QmrTransport>(nullptr, bridge.get());
    }
    void TearDown() override {
        QmrPrompt::setResponder(&QmrPrompt::nonDestructiveAnswer);
        // The viewer's order: the bridge (and its engines) before the transport.
        finishDeckCard();
        transport.reset();
        QmrDataSingleton::setCapturing(false);
        QmrDataSingleton::setDeckControlActive(false);
    }

    QString folder;
    std::unique_ptr<QmrTransport> transport;
    std::vector<QmrPrompt::Question> questions;
};

}  // namespace

TEST_F(TransportDeck, CaptureFromTapeBetweenTheDecksMarks) {
    attachDeck();
    bridge->setMode(QmrViewerMode::Capture);
    ASSERT_EQ(bridge->setDeviceIndex(0), STREAMS_OK);
    ASSERT_TRUE(waitForDeckOk()) << "status " << deckStatus();
    bridge->setDeckControlActive(true);
    bridge->setDeckOnline(true);
    QmrViewerState::PanelFields fields = bridge->panelFields();
    fields.timecodes[0] = "00:58:10;00";
    fields.timecodes[1] = "00:58:10;29";
    bridge->setPanelFields(fields);

    QSignalSpy started(transport.get(), &QmrTransport::captureStarted);
    QSignalSpy stopped(transport.get(), &QmrTransport::captureStopped);
    transport->controlRecord();
    ASSERT_EQ(started.count(), 1) << (questions.empty() ? std::string() : questions.back().text.toStdString());
    EXPECT_TRUE(QmrDataSingleton::isCapturing());
    for (int i = 0; i < 600 && stopped.count() == 0; ++i) QTest::qWait(50);
    ASSERT_EQ(stopped.count(), 1);
    // A run ends once though the engine's two closing messages (0 and 4)
    // may both come: they come back to back, well within one of the
    // transport's 200 ms refresh ticks.
    QTest::qWait(QmrTransport::kRefreshMilliseconds);
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_FALSE(transport->runActive());
    EXPECT_FALSE(QmrDataSingleton::isCapturing());
    EXPECT_FALSE(QmrDataSingleton::deckControlActive());
    EXPECT_TRUE(questions.empty()) << questions.back().text.toStdString();

    // The viewer's stop finishes the clip.
    StreamsDataControl stop(StreamsDataControl::Command, kCommandEditDone);
    bridge->Write(&stop);
    bridge.reset();
    const std::string path = QDir(folder).filePath("tape.mov").toStdString();
    std::string err;
    const auto probe = Ffprobe(path, {"-show_streams"}, &err);
    ASSERT_FALSE(probe.empty()) << err;
    std::string timecode;
    int64_t frames = 0;
    for (const ProbeSection& s : ProbeSections(probe, "STREAM")) {
        if (s.Get("codec_type") == "video") frames = std::stoll(s.Get("nb_frames"));
        if (!s.Get("TAG:timecode").empty()) timecode = s.Get("TAG:timecode");
    }
    EXPECT_EQ(frames, 30);
    EXPECT_EQ(timecode, "00:58:10;00");
    // The tape's content ids, consecutive from tape in: 00:58:00;02 is frame
    // 0 of the tape, so 00:58:10;00 is 298 frames on.
    const std::vector<int64_t> codes = FileFrameCodes(path, &err);
    ASSERT_EQ(codes.size(), 30u) << err;
    EXPECT_EQ(codes[0], 298);
    for (size_t i = 1; i < codes.size(); ++i) EXPECT_EQ(codes[i], codes[0] + int64_t(i)) << i;
}

// The marks as the dashboard leaves them in the bridge's slots while it
// shows frame counts: the capture still reads them as the tape's timecodes.
// 00:58:10;00 is frame 104594 of 29.97 drop-frame time.
TEST_F(TransportDeck, CaptureFromTapeMarkedInFramesDisplay) {
    constexpr int64_t kIn = 104594;
    constexpr int64_t kOut = kIn + 29;
    VtrTapeConfig tape;
    vtr.InsertTape(tape);
    attached = vtr.AttachToCard(card, 1);
    ASSERT_TRUE(attached);
    bridge->setMode(QmrViewerMode::Capture);
    ASSERT_EQ(bridge->setDeviceIndex(0), STREAMS_OK);
    ASSERT_TRUE(waitForDeckOk()) << "status " << deckStatus();
    bridge->setDeckControlActive(true);
    bridge->setDeckOnline(true);
    QmrDashboard dashboard(bridge.get());
    // No worker reports here: the tick would read the deck as local.
    dashboard.timer()->stop();
    dashboard.setFrameDisplay(1);
    dashboard.updateEditInfo(QmrEditInfo(QmrEditInfo::kSourceViewer, QmrEditInfo::kChangeLoaded, QMR::kGenreVideo,
                                         QmrViewerMode::Capture, QString(), 0,
                                         QmrViewerState::kDefaultMediaOut, kIn, kOut, true, QOVTimeBase(30000, 1001)));
    ASSERT_TRUE(dashboard.inEdit()->text().contains(QString::number(kIn))) << dashboard.inEdit()->text().toStdString();

    QSignalSpy stopped(transport.get(), &QmrTransport::captureStopped);
    transport->controlRecord();
    ASSERT_TRUE(transport->runActive()) << (questions.empty() ? std::string() : questions.back().text.toStdString());
    for (int i = 0; i < 600 && stopped.count() == 0; ++i) QTest::qWait(50);
    ASSERT_EQ(stopped.count(), 1);
    EXPECT_TRUE(questions.empty()) << questions.back().text.toStdString();
    StreamsDataControl stop(StreamsDataControl::Command, kCommandEditDone);
    bridge->Write(&stop);
    bridge.reset();

    // The deck was cued to the in point less the 2 s preroll: 00:58:08;00.
    bool cued = false;
    for (const VtrLogEntry& e : vtr.CommandLog()) {
        cued = cued || (e.received && e.bytes.size() >= 6 && e.bytes[0] == 0x24 && e.bytes[1] == 0x31 &&
                        (e.bytes[2] & 0x3F) == 0x00 && e.bytes[3] == 0x08 && e.bytes[4] == 0x58 && e.bytes[5] == 0x00);
    }
    EXPECT_TRUE(cued);
    const std::string path = QDir(folder).filePath("tape.mov").toStdString();
    std::string err;
    const auto probe = Ffprobe(path, {"-show_streams"}, &err);
    ASSERT_FALSE(probe.empty()) << err;
    std::string timecode;
    int64_t frames = 0;
    for (const ProbeSection& s : ProbeSections(probe, "STREAM")) {
        if (s.Get("codec_type") == "video") frames = std::stoll(s.Get("nb_frames"));
        if (!s.Get("TAG:timecode").empty()) timecode = s.Get("TAG:timecode");
    }
    EXPECT_EQ(frames, kOut - kIn + 1);
    EXPECT_EQ(timecode, "00:58:10;00");
}

// A VTR that stops answering mid-capture: the run ends with the engine's
// error in a box, the GUI idle, the file readable.
TEST_F(TransportDeck, ASilentDeckEndsTheCaptureWithABox) {
    attachDeck();
    bridge->setMode(QmrViewerMode::Capture);
    ASSERT_EQ(bridge->setDeviceIndex(0), STREAMS_OK);
    ASSERT_TRUE(waitForDeckOk()) << "status " << deckStatus();
    bridge->setDeckControlActive(true);
    bridge->setDeckOnline(true);
    QmrViewerState::PanelFields fields = bridge->panelFields();
    fields.timecodes[0] = "00:58:10;00";
    fields.timecodes[1] = "00:58:40;00";
    bridge->setPanelFields(fields);

    QSignalSpy stopped(transport.get(), &QmrTransport::captureStopped);
    transport->controlRecord();
    ASSERT_TRUE(transport->runActive());
    // Into the line: past the preroll, some frames in the file.
    const auto written = [&] {
        StreamsDataFrameworkStatus status;
        bridge->Query(&status);
        return status.GetType64(StreamsDataFrameworkStatus::FramesWritten);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return written() >= 15; }, 20000))
        << written() << " frames written, the deck " << VtrStateName(vtr.State()) << " at " << vtr.HeadFrame();
    vtr.SetSilent(true);
    for (int i = 0; i < 600 && stopped.count() == 0; ++i) QTest::qWait(50);
    ASSERT_EQ(stopped.count(), 1);
    EXPECT_FALSE(transport->runActive());
    EXPECT_FALSE(QmrDataSingleton::isCapturing());
    EXPECT_FALSE(QmrDataSingleton::deckControlActive());
    transport->timerTick();
    EXPECT_EQ(transport->recordIconShown(), 0);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].title, "Capture error");
    EXPECT_EQ(questions[0].text, "Connection failure");

    StreamsDataControl stop(StreamsDataControl::Command, kCommandEditDone);
    bridge->Write(&stop);
    bridge.reset();
    std::string err;
    const auto probe = Ffprobe(QDir(folder).filePath("tape.mov").toStdString(), {"-show_streams"}, &err);
    EXPECT_FALSE(probe.empty()) << err;
}

// An edit to tape of a coded clip as the output page sets it up: the
// clip loaded in output mode, the deck's in point, the whole clip marked.
// The card's output sink keeps the frames it put on air, so each tape
// frame can be told which clip frame it holds.
class TransportEdit : public TransportDeck {
protected:
    static constexpr int kFrames = 30;
    static constexpr uint32_t kFirst = 9000;
    static constexpr uint64_t kTapeIn = 298;  // 00:58:10;00

    void openOutput(int editOperation) {
        const std::string clip = QDir(folder).filePath("coded.mov").toStdString();
        ASSERT_TRUE(WriteCodedClip(clip, kFormat525, kFrames, kFirst));
        // Writing the clip ran a card of its own.
        startCard();
        ASSERT_FALSE(HasFatalFailure());
        bridge->setMode(QmrViewerMode::Output);
        ASSERT_EQ(bridge->setDeviceIndex(0), STREAMS_OK);
        // The deck genlocks to the card as it finds it when it attaches:
        // after the card is set up for output, the tape's frame edges are
        // the card's output frame boundaries.
        attachDeck();
        ASSERT_TRUE(waitForDeckOk()) << "status " << deckStatus();
        // Enough frames for the preroll, the clip and the way back to the GUI.
        SimSinkConfig sink;
        sink.keepFrames = 240;
        ASSERT_TRUE(SimSystem::Get().ConfigureSink(card, 0, sink));
        bridge->setClipPath(QString::fromStdString(clip));
        transport->setMode(QmrViewerMode::Output);
        bridge->setDeckControlActive(true);
        bridge->setDeckOnline(true);
        QmrViewerState::PanelFields fields = bridge->panelFields();
        fields.timecodes[0] = "00:58:10;00";
        fields.editOperation = editOperation;
        bridge->setPanelFields(fields);
        QObject::connect(transport.get(), &QmrTransport::getEditInfo, [](QmrEditInfo& info) {
            info.setMediaIn(0);
            info.setMediaOut(kFrames - 1);
            info.setMarkIn(0);
            info.setMarkOut(kFrames - 1);
        });
    }
    // Runs the edit from the tape-record button to its notification.
    void runEdit() {
        QSignalSpy stopped(transport.get(), &QmrTransport::captureStopped);
        transport->controlRecord();
        ASSERT_TRUE(transport->runActive())
            << (questions.empty() ? std::string() : questions.back().text.toStdString());
        ASSERT_TRUE(QTest::qWaitFor([&] { return stopped.count() > 0; }, 30000));
        QTest::qWait(200);
        EXPECT_EQ(stopped.count(), 1);
        EXPECT_FALSE(transport->runActive());
        EXPECT_FALSE(QmrDataSingleton::deckControlActive());
    }
    std::vector<bool> buttonsEnabled() const {
        std::vector<bool> enabled;
        for (int b = 0; b < QmrTransport::kButtonCount; ++b)
            enabled.push_back(transport->button(QmrTransport::Button(b))->isEnabled());
        return enabled;
    }
};

// The VTR writes n frames from tape in to tape out, in the edit's mode,
// and nothing outside; output mode comes back.
TEST_F(TransportEdit, InsertAndAssembleWriteTapeInThroughOut) {
    struct Case {
        const char* name;
        int editOperation;  // the output page's
        VtrRecordMode mode;
    };
    for (const Case& c : {Case{"insert", 0, VtrRecordMode::kInsert}, Case{"assemble", 1, VtrRecordMode::kAssemble}}) {
        SCOPED_TRACE(c.name);
        openOutput(c.editOperation);
        if (HasFatalFailure()) return;
        runEdit();
        if (HasFatalFailure()) return;
        EXPECT_TRUE(questions.empty()) << questions.back().text.toStdString();
        EngineDataMerrow selection;
        bridge->Query(&selection);
        EXPECT_EQ(selection.GetType64(EngineDataMerrow::Engine), kEngineKindOutput);
        EXPECT_EQ(selection.GetType64(EngineDataMerrow::DeckDriven), 0);
        const std::vector<VtrRecordEntry> log = vtr.RecordLog();
        ASSERT_EQ(log.size(), size_t(kFrames));
        for (size_t k = 0; k < log.size(); ++k) {
            EXPECT_EQ(log[k].index, kTapeIn + k) << k;
            EXPECT_EQ(log[k].mode, c.mode) << k;
        }
        // The next case on a fresh card, deck and bridge.
        questions.clear();
        transport.reset();
        finishDeckCard();
        vtr.ClearLogs();
        startDeckCard();
        ASSERT_FALSE(HasFatalFailure());
        transport = std::make_unique<QmrTransport>(nullptr, bridge.get());
    }
}

// Each tape frame holds its clip frame: the frame the card's output sink
// saw go on air at the edge the VTR wrote it. The transport cues the clip
// to its in point before the edit; the timed play puts that frame on air
// again at tape in rather than going on with the next one (tape frame k
// held clip frame k + 1). The delayed start's waits for the card's first
// field must hold when their thread wakes late on a loaded machine (tape
// frame k held clip frame k - 1).
TEST_F(TransportEdit, EveryTapeFrameHoldsItsClipFrame) {
    openOutput(0);
    if (HasFatalFailure()) return;
    runEdit();
    if (HasFatalFailure()) return;
    std::map<int64_t, int64_t> onAir;
    for (const AirFrame& a : AirFramesOf(card, 0)) onAir[a.time] = a.code;
    const std::vector<VtrRecordEntry> log = vtr.RecordLog();
    ASSERT_EQ(log.size(), size_t(kFrames));
    for (size_t k = 0; k < log.size(); ++k) {
        const auto air = onAir.find(log[k].time);
        ASSERT_NE(air, onAir.end()) << "no frame on air when tape frame " << k << " was written";
        EXPECT_EQ(air->second, int64_t(kFirst + k)) << "tape frame " << k;
    }
}

// The deck is in local when the edit cues it; the question is answered
// Cancel. The edit engine fails the run (message 4): the box says why, and
// the GUI is idle again, the buttons as output mode has them.
TEST_F(TransportEdit, ADeckInLocalAnsweredCancelEndsTheEditWithABox) {
    openOutput(0);
    if (HasFatalFailure()) return;
    QmrPrompt::setResponder([this](const QmrPrompt::Question& question) {
        questions.push_back(question);
        return QMessageBox::Cancel;
    });
    transport->timerTick();
    const std::vector<bool> idle = buttonsEnabled();
    vtr.SetLocal(true);
    runEdit();
    if (HasFatalFailure()) return;
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].title, "Device Notification");
    EXPECT_EQ(questions[0].text, "Device is local");
    EXPECT_EQ(questions[1].title, "Output error");
    EXPECT_EQ(questions[1].text, "Error Device offline");
    EXPECT_TRUE(vtr.RecordLog().empty());
    for (int tick = 0; tick < QmrTransport::kBlinkTicks; ++tick) {
        transport->timerTick();
        EXPECT_EQ(transport->recordIconShown(), 0) << "tick " << tick;
    }
    EXPECT_EQ(buttonsEnabled(), idle);
    EXPECT_FALSE(QmrDataSingleton::isCapturing());
}
