// The deck-status worker on the real deck chain: the simulated VTR on the
// simulated card's RS-422 port, the bridge's serial and deck control nodes,
// the worker on its own thread reporting on queued connections to the
// dashboard, on the real-time clock. The VTR's states (remote, local, no
// tape, a hard error, silent, unplugged) must reach the status word and
// the deck flags; positions must follow the VTR's head while it plays.
#include "app/services/datasingleton.h"
#include "app/viewer/dashboard.h"
#include "app/viewer/deckstatus.h"
#include "driver/sim/simsystem.h"
#include "driver/vtr/vtrdeck.h"
#include "streams/records/datacontrol.h"
#include "tests/app/support/deckcard/deckcardrig.h"
#include "tests/app/support/threadstart.h"
#include "tests/app/support/viewermodeprinter.h"
#include "tests/deck/support/deckstart.h"
#include "tests/deck/support/testchannel.h"
#include "tests/support/mediaprobe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

class DeckStatusDeck : public testing::Test, protected DeckCardRig {
protected:
    void SetUp() override {
        QmrDataSingleton::instance();
        QmrDataSingleton::setCapturing(false);
        QmrDataSingleton::setDeckControlActive(false);
        startDeckCard();
        if (HasFatalFailure()) return;
        dashboard = std::make_unique<QmrDashboard>(bridge.get());
        worker = std::make_unique<QmrDeckStatus>(bridge.get());
        worker->moveToThread(&thread);
        // The viewer's wiring: the worker's reports queued to the GUI thread.
        QObject::connect(worker.get(), &QmrDeckStatus::started, worker.get(), &QmrDeckStatus::doWork);
        QObject::connect(worker.get(), &QmrDeckStatus::finished, &thread, &QThread::quit, Qt::DirectConnection);
        QObject::connect(worker.get(), &QmrDeckStatus::statusUpdated, dashboard.get(), &QmrDashboard::setDeckStatus,
                         Qt::QueuedConnection);
        QObject::connect(
            worker.get(), &QmrDeckStatus::offsetUpdated, &receiver,
            [this](int64_t value) {
                offsets.push_back({value, head(), QOVTime::GetCounterMilliseconds()});
            },
            Qt::QueuedConnection);
    }
    void TearDown() override {
        if (worker) worker->stop();
        thread.wait();
        dashboard.reset();
        finishDeckCard();
    }
    void start(QmrViewerMode mode) {
        bridge->setMode(mode);
        ASSERT_EQ(bridge->setDeviceIndex(0), STREAMS_OK);
        apptest::StartThreadAndWait(thread);
        worker->start();
    }
    // The deck in capture mode under the worker, its tape playing.
    void playTape() {
        attachDeck();
        start(QmrViewerMode::Capture);
        ASSERT_TRUE(QTest::qWaitFor([&] { return bridge->deckControlActive(); }, 6000));
        StreamsDataControl play(StreamsDataControl::Command, kCommandPlay);
        // The deck takes it; the capture engine after it has no use for it.
        bridge->Write(&play);
        ASSERT_TRUE(QTest::qWaitFor([&] { return vtr.State() == VtrState::kPlay; }, 3000));
    }
    // The tape label under the VTR's head, as a count.
    int64_t head() { return int64_t(vtr.Frame(uint64_t(std::max<int64_t>(vtr.HeadFrame(), 0))).label); }
    // Waits for the word and answers how long it took, -1 after the limit.
    int64_t waitForWord(const char* word, int limitMs = 4000) {
        QElapsedTimer timer;
        timer.start();
        if (!QTest::qWaitFor([&] { return dashboard->statusLabel()->text() == word; }, limitMs)) return -1;
        return timer.elapsed();
    }
    void expectFlags(bool online, bool control) {
        EXPECT_EQ(bridge->deckOnline(), online);
        EXPECT_EQ(bridge->deckControlActive(), control);
    }

    struct Offset {
        int64_t value;
        int64_t head;
        int64_t received;
    };
    // The positions received, each with the head when it came.
    static std::string describe(const std::vector<Offset>& list) {
        std::string text = std::to_string(list.size()) + " positions:";
        for (const Offset& o : list) text += " " + std::to_string(o.value) + "@" + std::to_string(o.head);
        return text;
    }
    std::unique_ptr<QmrDashboard> dashboard;
    std::unique_ptr<QmrDeckStatus> worker;
    QThread thread;
    QObject receiver;
    std::vector<Offset> offsets;
};

// The VTR's states in order, each driven on the VTR and undone again.
struct DeckState {
    const char* name;
    std::function<void(VtrDeck&)> enter;
    std::function<void(VtrDeck&, SimCardId)> leave;
    const char* word;
    bool online;
};

std::vector<DeckState> deckStates() {
    return {
        {"local", [](VtrDeck& v) { v.SetLocal(true); }, [](VtrDeck& v, SimCardId) { v.SetLocal(false); }, "LOCAL",
         true},
        {"no tape", [](VtrDeck& v) { v.Eject(); },
         [](VtrDeck& v, SimCardId) { v.InsertTape(VtrTapeConfig()); }, "LOCAL", true},
        {"hard error", [](VtrDeck& v) { v.SetHardError(true); },
         [](VtrDeck& v, SimCardId) { v.SetHardError(false); }, "LOCAL", true},
        {"silent", [](VtrDeck& v) { v.SetSilent(true); }, [](VtrDeck& v, SimCardId) { v.SetSilent(false); },
         "OFFLINE", false},
        {"unplugged", [](VtrDeck& v) { v.DetachFromCard(); },
         [](VtrDeck& v, SimCardId card) { ASSERT_TRUE(v.AttachToCard(card, 1)); }, "OFFLINE", false},
    };
}

TEST_F(DeckStatusDeck, EveryVtrStateReachesTheWordAndTheDeckFlagsInCaptureAndPlayback) {
    attachDeck();
    // Playback needs a clip for its engine: the deck is asked through it.
    const std::string folder = std::string(MERROW_TEST_OUTPUT_DIR) + "/app/deckstatus";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    const std::string clip = folder + "/ntsc.mov";
    const CommandResult made = RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                           "testsrc2=size=720x486:rate=30000/1001", "-frames:v", "4", "-c:v",
                                           "rawvideo", "-pix_fmt", "uyvy422", "-tag:v", "2vuy", clip});
    ASSERT_EQ(made.exitCode, 0) << made.err;

    start(QmrViewerMode::Capture);
    for (QmrViewerMode mode : {QmrViewerMode::Capture, QmrViewerMode::Playback}) {
        SCOPED_TRACE(mode);
        if (mode == QmrViewerMode::Playback) {
            bridge->setMode(mode);
            ASSERT_EQ(bridge->setClipPath(QString::fromStdString(clip)), STREAMS_OK);
        }
        const bool control = mode == QmrViewerMode::Capture;
        // The word starts as REMOTE before any status is shown.
        ASSERT_TRUE(QTest::qWaitFor([&] { return bridge->deckControlActive() == control && bridge->deckOnline(); }, 6000));
        ASSERT_GE(waitForWord("REMOTE"), 0) << dashboard->statusLabel()->text().toStdString();
        expectFlags(true, control);
        for (const DeckState& state : deckStates()) {
            SCOPED_TRACE(state.name);
            state.enter(vtr);
            const int64_t took = waitForWord(state.word);
            ASSERT_GE(took, 0) << dashboard->statusLabel()->text().toStdString();
            // Noticed within two seconds, however the deck went quiet.
            EXPECT_LE(took, 2000);
            expectFlags(state.online, false);
            state.leave(vtr, card);
            ASSERT_GE(waitForWord("REMOTE"), 0) << dashboard->statusLabel()->text().toStdString();
            expectFlags(true, control);
        }
    }
}

// Positions while the tape plays: each is a frame the head has passed
// (never one ahead of it) and they rise with it; for a record at twice the
// deck's rate each deck frame counts twice. Judged against the head when
// each position arrived, not against the wall clock: how late a position
// comes depends on the machine's load.
TEST_F(DeckStatusDeck, PositionsFollowThePlayingHeadAndDoubleForAHighRateRecord) {
    ASSERT_NO_FATAL_FAILURE(playTape());
    const int64_t from = head();
    offsets.clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !offsets.empty() && offsets.back().value >= from + 15; }, 10000))
        << describe(offsets) << " while the head went from " << from << " to " << head();
    for (size_t i = 0; i < offsets.size(); ++i) {
        EXPECT_LE(offsets[i].value, offsets[i].head + 1) << "position " << i << ": " << describe(offsets);
        if (i > 0) {
            EXPECT_GE(offsets[i].value, offsets[i - 1].value) << "position " << i << ": " << describe(offsets);
        }
    }

    // A 59.94 record in the current mode: from the worker's next pass on,
    // the deck's frames count twice.
    QmrViewerState::ModeRecord record = bridge->modeRecord(QmrViewerMode::Capture);
    record.timeBase = QOVTimeBase(60000, 1001);
    bridge->setModeRecord(QmrViewerMode::Capture, record);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !offsets.empty() && offsets.back().value > offsets.back().head * 3 / 2; }, 5000))
        << describe(offsets);
    offsets.clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return offsets.size() >= 10; }, 10000)) << describe(offsets);
    for (const Offset& offset : offsets) {
        EXPECT_EQ(offset.value % 2, 0) << describe(offsets);
        EXPECT_GE(offset.value / 2, from) << describe(offsets);
        EXPECT_LE(offset.value / 2, offset.head + 1) << describe(offsets);
    }
}

// The worker's pace: over a second and a half of the tape playing at its
// rate, positions arrive at that rate and within a few frames of the head.
class DeckStatusDeckAtRealRate : public DeckStatusDeck {};

TEST_F(DeckStatusDeckAtRealRate, PositionsComeAtTheDecksRate) {
    ASSERT_NO_FATAL_FAILURE(playTape());
    // Positions flowing from a playing tape before the count starts.
    const int64_t from = head();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !offsets.empty() && offsets.back().value >= from + 5; }, 10000))
        << describe(offsets);
    offsets.clear();
    QTest::qWait(1500);
    ASSERT_GE(offsets.size(), 15u);
    const Offset& first = offsets.front();
    const Offset& last = offsets.back();
    const double seconds = double(last.received - first.received) / 1000.0;
    const double rate = double(last.value - first.value) / seconds;
    EXPECT_NEAR(rate, 29.97, 3.0) << (last.value - first.value) << " frames in " << seconds << " s";
    for (const Offset& offset : offsets) EXPECT_LE(std::llabs(offset.value - offset.head), 3) << offset.value;
}

}  // namespace
