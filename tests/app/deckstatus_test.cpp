// The deck-status worker on a thread of its own over the recording bridge,
// whose deck answers are scripted: the status every fourth pass and none
// while a capture or a deck-driven operation runs, the position every pass
// while the deck is online (doubled only for a clip at twice a slow deck's
// rate), what failed reads report, and stop ending the work within a pass.
// The reports arrive on queued connections, as the viewer wires them.
#include "app/viewer/deckstatus.h"

#include "app/services/datasingleton.h"
#include "streams/core/streamsresult.h"
#include "streams/records/datacontrol.h"
#include "streams/records/dataprotocolstatus.h"
#include "system/qovtime.h"
#include "tests/app/support/recordingbridge.h"
#include "tests/app/support/threadstart.h"
#include "tests/app/support/viewermodeprinter.h"

#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using apptest::RecordingBridge;

// The recording bridge with a deck behind it: status and position reads
// answered from what the test scripts, from any thread.
class ScriptedDeck : public RecordingBridge {
public:
    // Runs on the worker's thread while the test scripts from its own, so the answers and counters
    // are handled under the lock. The base class sees each read first, and its result is returned
    // unless a scripted failure replaces it.
    int Read(StreamsData* record) override {
        const int logged = RecordingBridge::Read(record);
        QOVAutoLock lock(&m_lock);
        const int command = record->GetTypeInt(StreamsDataControl::Command);
        if (command == kCommandQueryStatus) {
            ++statusReads;
            // A scripted failure returns before the record is filled, so the scripted code and
            // text never reach the worker. The read is still counted.
            if (statusAnswer != STREAMS_OK) return statusAnswer;
            record->SetType64(StreamsDataControl::DeviceStatus, status);
            record->SetTypePath(StreamsDataControl::StatusText, StreamsPath(statusText));
            return logged;
        }
        if (command == kCommandQueryPosition) {
            ++positionReads;
            // Kept before the answer is checked, so a failed position read also shows what the
            // worker asked with.
            lastSpeed = record->GetType64(StreamsDataControl::Speed);
            lastTimeBase = record->GetTypeTimeBase(StreamsDataControl::TimeBase);
            if (positionAnswer != STREAMS_OK) return positionAnswer;
            record->SetType64(StreamsDataControl::Argument, position);
        }
        return logged;
    }
    // Answer, code and text change under one lock, so a read never sees half of a new script. Only
    // the pointer to the text is kept, so it must outlive the worker's reads; the tests pass
    // string literals.
    void script(int answer, int code, const char* text) {
        QOVAutoLock lock(&m_lock);
        statusAnswer = answer;
        status = code;
        statusText = text;
    }
    void scriptPosition(int answer, int64_t frame) {
        QOVAutoLock lock(&m_lock);
        positionAnswer = answer;
        position = frame;
    }
    // The deck's rate is not one of Read's scripted answers: it goes in as a primed protocol
    // status record.
    void setDeckRate(const QOVTimeBase& rate) {
        StreamsDataProtocolStatus protocol;
        protocol.SetTypeTimeBase(StreamsDataProtocolStatus::TimeBase, rate);
        prime(&protocol);
    }
    // Takes the mode's record, changes only its time base and puts it back, so the other fields
    // keep their values.
    void setClipRate(QmrViewerMode mode, const QOVTimeBase& rate) {
        ModeRecord record = modeRecord(mode);
        record.timeBase = rate;
        setModeRecord(mode, record);
    }
    // Returns the status count and writes the position count through the pointer, which must not
    // be null. One lock covers both, so they belong to the same moment and can be compared.
    int reads(int* positions) {
        QOVAutoLock lock(&m_lock);
        *positions = positionReads;
        return statusReads;
    }

    int statusAnswer = STREAMS_OK;
    int status = kDeviceStatusOk;
    const char* statusText = "Ok";
    int positionAnswer = STREAMS_OK;
    int64_t position = 0;
    int statusReads = 0;
    int positionReads = 0;
    // Starts at a value the test does not expect, so finding 0 later proves that a position read
    // set it.
    int64_t lastSpeed = -1;
    QOVTimeBase lastTimeBase;
};

class DeckStatusWorker : public testing::Test {
protected:
    void SetUp() override {
        // These flags are process-wide and outlive a fixture, so they are cleared before each test
        // and again in TearDown.
        QmrDataSingleton::setCapturing(false);
        QmrDataSingleton::setDeckControlActive(false);
        worker = std::make_unique<QmrDeckStatus>(&deck);
        worker->moveToThread(&thread);
        // As the viewer wires it: doWork on the worker's thread, the thread
        // ends with the work, the reports queued to this thread.
        QObject::connect(worker.get(), &QmrDeckStatus::started, worker.get(), &QmrDeckStatus::doWork);
        // Direct, because the QThread object belongs to the test's thread: a queued quit would
        // need that thread's event loop, which stopWorker blocks in wait().
        QObject::connect(worker.get(), &QmrDeckStatus::finished, &thread, &QThread::quit, Qt::DirectConnection);
        // The receiver lives on the test's thread, so the lambdas run there and the two vectors
        // need no lock.
        QObject::connect(
            worker.get(), &QmrDeckStatus::statusUpdated, &receiver,
            [this](const QString& text, int code) { statuses.push_back({text, code}); }, Qt::QueuedConnection);
        QObject::connect(
            worker.get(), &QmrDeckStatus::offsetUpdated, &receiver, [this](int64_t value) { offsets.push_back(value); },
            Qt::QueuedConnection);
    }
    void TearDown() override {
        // Also covers a test that a failed ASSERT left with the worker running, since a QThread
        // must not be destroyed while it runs. After a test that already stopped it, wait()
        // returns at once.
        stopWorker();
        QmrDataSingleton::setCapturing(false);
        QmrDataSingleton::setDeckControlActive(false);
    }
    void startWorker() {
        apptest::StartThreadAndWait(thread);
        worker->start();
    }
    // The order matters: once the thread has ended no new report can be queued, so processing
    // events last delivers all that remain. Afterwards the vectors can be compared exactly with
    // the read counts.
    void stopWorker() {
        worker->stop();
        thread.wait();
        QCoreApplication::processEvents();
    }
    // Runs the worker until the condition holds (however slowly a loaded
    // machine lets it start), then stops it.
    void runUntil(const std::function<bool()>& done) {
        startWorker();
        // The wait runs the event loop, so queued reports arrive and the condition may look at the
        // vectors. A timeout fails the test but still goes on to stop the worker.
        EXPECT_TRUE(QTest::qWaitFor(done, 10000));
        stopWorker();
    }
    int positionReads() {
        int positions = 0;
        deck.reads(&positions);
        return positions;
    }
    int statusReads() {
        int positions = 0;
        return deck.reads(&positions);
    }

    struct Status {
        QString text;
        int code;
    };
    // Declared before the worker, which holds a pointer to it, and so destroyed after it.
    ScriptedDeck deck;
    std::unique_ptr<QmrDeckStatus> worker;
    QThread thread;
    QObject receiver;
    std::vector<Status> statuses;
    std::vector<int64_t> offsets;
};

TEST_F(DeckStatusWorker, StatusEveryFourthPassAndPositionsEveryPassWhileOnline) {
    deck.setDeckOnline(true);
    deck.setDeckRate(QOVTimeBase(30000, 1001));
    deck.scriptPosition(STREAMS_OK, 1234);
    runUntil([&] { return positionReads() >= 12; });
    int positions = 0;
    const int status = deck.reads(&positions);
    // Six passes are enough for two status reads, so the count below tests the interval and not
    // just the first read.
    ASSERT_GE(positions, 6);
    // The first pass reads the status, then every fourth after it: 12 passes give 15 / 4 = 3 reads
    // (passes 1, 5 and 9), and 13 give 4.
    EXPECT_EQ(status, (positions + 3) / 4) << positions << " passes";
    EXPECT_EQ(int(statuses.size()), status);
    EXPECT_EQ(int(offsets.size()), positions);
    EXPECT_EQ(statuses[0].text, "Ok");
    EXPECT_EQ(statuses[0].code, kDeviceStatusOk);
    for (int64_t offset : offsets) EXPECT_EQ(offset, 1234);
    // The deck node's last reading, at the deck's own rate.
    EXPECT_EQ(deck.lastSpeed, 0);
    EXPECT_EQ(deck.lastTimeBase, QOVTimeBase(30000, 1001));
}

TEST_F(DeckStatusWorker, OfflineNoPositionIsAsked) {
    deck.setDeckOnline(false);
    // Waits on status reads because no offset will come. The second one falls on the fifth pass,
    // so several passes had the chance to ask for a position.
    runUntil([&] { return statusReads() >= 2; });
    int positions = 0;
    EXPECT_GE(deck.reads(&positions), 1);
    EXPECT_EQ(positions, 0);
    EXPECT_TRUE(offsets.empty());
}

TEST_F(DeckStatusWorker, NoStatusWhileACaptureOrADeckOperationRuns) {
    deck.setDeckOnline(true);
    deck.scriptPosition(STREAMS_OK, 500);
    for (int flag = 0; flag < 2; ++flag) {
        SCOPED_TRACE(flag);
        if (flag == 0) {
            QmrDataSingleton::setCapturing(true);
        } else {
            QmrDataSingleton::setDeckControlActive(true);
        }
        statuses.clear();
        offsets.clear();
        // Four positions mean four passes, a full status interval, so a status would have been due
        // among them.
        runUntil([&] { return offsets.size() >= 4; });
        EXPECT_TRUE(statuses.empty());
        EXPECT_GE(int(offsets.size()), 4) << "positions go on";
        // Cleared after each round so that the second one tests its own flag alone.
        QmrDataSingleton::setCapturing(false);
        QmrDataSingleton::setDeckControlActive(false);
    }
    int positions = 0;
    // The counters run over both rounds: the status was not even asked for, rather than asked for
    // and not reported.
    EXPECT_EQ(deck.reads(&positions), 0);
}

// The rate of the deck, the rate in the record of the given mode, and what a deck position of 1000
// must be reported as.
struct Rates {
    const char* name;
    QOVTimeBase deck;
    QOVTimeBase clip;
    QmrViewerMode mode;
    int64_t reported;
};

// GoogleTest finds this through the type's namespace and prints the case's name instead of its raw
// bytes.
void PrintTo(const Rates& c, std::ostream* os) { *os << c.name; }

class DeckStatusRates : public DeckStatusWorker, public testing::WithParamInterface<Rates> {};

TEST_P(DeckStatusRates, ScalesOnlyAReadPosition) {
    const Rates c = GetParam();
    // Everything is scripted before the worker starts, so the first report is already scaled.
    deck.setDeckOnline(true);
    deck.setDeckRate(c.deck);
    deck.setClipRate(c.mode, c.clip);
    deck.setMode(c.mode);
    deck.scriptPosition(STREAMS_OK, 1000);
    runUntil([&] { return !offsets.empty(); });
    ASSERT_FALSE(offsets.empty());
    EXPECT_EQ(offsets.back(), c.reported);
}

// A 29.97 deck with a 59.94 record is a ratio of two, so 1000 becomes 2000, as with 25 and 50. The
// 59.94 deck with a 59.94 clip stays at 1000: a fast clip alone does not double.
INSTANTIATE_TEST_SUITE_P(
    Table, DeckStatusRates,
    testing::Values(Rates{"NtscDeckHighRateClip", QOVTimeBase(30000, 1001), QOVTimeBase(60000, 1001), QmrViewerMode::Playback, 2000},
                    Rates{"NtscDeckNtscClip", QOVTimeBase(30000, 1001), QOVTimeBase(30000, 1001), QmrViewerMode::Playback, 1000},
                    Rates{"NtscDeckHighRateCaptureRecord", QOVTimeBase(30000, 1001), QOVTimeBase(60000, 1001),
                          QmrViewerMode::Capture, 2000},
                    Rates{"HighRateDeckHighRateClip", QOVTimeBase(60000, 1001), QOVTimeBase(60000, 1001), QmrViewerMode::Playback, 1000},
                    Rates{"PalDeckFiftyClip", QOVTimeBase(25, 1), QOVTimeBase(50, 1), QmrViewerMode::Output, 2000}),
    [](const testing::TestParamInfo<Rates>& info) { return std::string(info.param.name); });

TEST_F(DeckStatusWorker, MinusOneUntilAPositionIsReadNeverDoubled) {
    deck.setDeckOnline(true);
    deck.setDeckRate(QOVTimeBase(30000, 1001));
    deck.setClipRate(QmrViewerMode::Playback, QOVTimeBase(60000, 1001));
    deck.setMode(QmrViewerMode::Playback);
    // The rates above would double a real position, so a scaled placeholder would show up as -2.
    deck.scriptPosition(20, 0);
    runUntil([&] { return offsets.size() >= 3; });
    ASSERT_FALSE(offsets.empty());
    for (int64_t offset : offsets) EXPECT_EQ(offset, -1);
}

struct BadPosition {
    const char* name;
    int answer;
    int64_t frame;
};

void PrintTo(const BadPosition& c, std::ostream* os) { *os << c.name; }

class DeckStatusBadPosition : public DeckStatusWorker, public testing::WithParamInterface<BadPosition> {};

// After a good reading, each kind of bad one reports the good one again.
TEST_P(DeckStatusBadPosition, ReportsTheLastGoodPosition) {
    const BadPosition c = GetParam();
    deck.setDeckOnline(true);
    deck.setDeckRate(QOVTimeBase(30000, 1001));
    deck.scriptPosition(STREAMS_OK, 4000);
    startWorker();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !offsets.empty(); }, 2000));
    deck.scriptPosition(c.answer, c.frame);
    // Reports queued before the script changed still carry the good reading and count here, so
    // three more are awaited rather than one.
    const size_t good = offsets.size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return offsets.size() >= good + 3; }, 2000));
    stopWorker();
    for (int64_t offset : offsets) EXPECT_EQ(offset, 4000);
}

// The first two fail by their answer, the others by their value. 0xFFFFFFF0 is 4294967280 in 64
// bits but -16 in 32, and 30 * 86400 = 2592000 is the first frame past a day at 30 frames a
// second.
INSTANTIATE_TEST_SUITE_P(Table, DeckStatusBadPosition,
                         testing::Values(BadPosition{"NotSent", 20, 0}, BadPosition{"NoEngine", 3, 0},
                                         BadPosition{"Negative", STREAMS_OK, -5},
                                         BadPosition{"NegativeAsThirtyTwoBits", STREAMS_OK, 0xFFFFFFF0LL},
                                         BadPosition{"ADayOrMore", STREAMS_OK, 30 * 86400}),
                         [](const testing::TestParamInfo<BadPosition>& info) { return std::string(info.param.name); });

// The first three values are what the deck answers, the last two what the worker must report for
// them.
struct StatusAnswer {
    const char* name;
    int answer;
    int code;
    const char* text;
    int reportedCode;
    const char* reportedText;
};

void PrintTo(const StatusAnswer& c, std::ostream* os) { *os << c.name; }

class DeckStatusAnswer : public DeckStatusWorker, public testing::WithParamInterface<StatusAnswer> {};

TEST_P(DeckStatusAnswer, ReportsTheDecksWordOrOffline) {
    const StatusAnswer c = GetParam();
    deck.script(c.answer, c.code, c.text);
    runUntil([&] { return !statuses.empty(); });
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses[0].code, c.reportedCode);
    EXPECT_EQ(statuses[0].text, c.reportedText);
}

// Answers 3, 20 and 1 all come out as code 3, so the failure's own number is not passed on.
// TimedOut scripts "Ok" as its text to show that a failed read's text is not used.
INSTANTIATE_TEST_SUITE_P(
    Table, DeckStatusAnswer,
    testing::Values(StatusAnswer{"Ok", STREAMS_OK, 0, "Ok", 0, "Ok"},
                    StatusAnswer{"Local", STREAMS_OK, 1, "Local", 1, "Local"},
                    StatusAnswer{"NoEngine", 3, 0, "", 3, "Device offline"},
                    StatusAnswer{"CommandNotSent", 20, 0, "", 3, "Device offline"},
                    StatusAnswer{"TimedOut", 1, 0, "Ok", 3, "Device offline"}),
    [](const testing::TestParamInfo<StatusAnswer>& info) { return std::string(info.param.name); });

TEST_F(DeckStatusWorker, StopEndsTheWorkWithinAPass) {
    deck.setDeckOnline(true);
    startWorker();
    ASSERT_TRUE(QTest::qWaitFor([&] { return positionReads() >= 3; }, 10000));
    const int before = positionReads();
    worker->stop();
    // The limit turns a worker that ignores stop into a failed assertion here.
    ASSERT_TRUE(thread.wait(5000));
    // The pass under way finishes; no other starts.
    EXPECT_LE(positionReads() - before, 1);
    // A second start runs again, as the viewer's would after a stop.
    const size_t received = offsets.size();
    QCoreApplication::processEvents();
    // The same worker and thread objects are used again, so stop must not leave the worker unable
    // to run.
    startWorker();
    ASSERT_TRUE(QTest::qWaitFor([&] { return offsets.size() > received + 1; }, 10000));
}

}  // namespace
