// The core-backed deck-protocol nodes on the simulated VTR, over an
// in-process line at real time.
#include "deck/bqwtimecode.h"
#include "deck/protocol/protocolbrennock2.h"
#include "streams/records/databuffer.h"
#include "streams/records/dataedit.h"
#include "streams/records/dataprotocolsetting.h"
#include "streams/records/dataprotocolstatus.h"
#include "tests/deck/support/protocolrig.h"
#include "tests/deck/support/tapespeed.h"

#include <cmath>
#include <future>

namespace {

using ProtocolNode = ProtocolRig;

TEST_F(ProtocolNode, OpensAndReadsTheDeckOkWithinASecondAndAHalf) {
    const auto start = Clock::now();
    ASSERT_EQ(OpenNode<StreamsProtocolBrennock2>(), STREAMS_OK);
    ASSERT_TRUE(WaitFor([&] { return Status().status == kDeviceStatusOk; }, 1500));
    EXPECT_LE(Ms(Clock::now() - start), 1500);
    const Answer status = Status();
    EXPECT_EQ(status.result, STREAMS_OK);
    EXPECT_EQ(status.text, "Ok");
}

// The node chooses the timecode source from the user's timecode type, not
// from what the core last stored (its timer): positions while playing are
// the tape's timecode, and cues land on timecode.
TEST_F(ProtocolNode, PositionsWhilePlayingAreTheTapesTimecode) {
    OpenPolling();
    ASSERT_EQ(Write(kCommandPlay), STREAMS_OK);
    ASSERT_TRUE(WaitState(VtrState::kPlay, 2000));
    // Five positions a few frames apart while the tape runs, each between
    // the head before the read and the head after it (a frame either way).
    for (int n = 0; n < 5; ++n) {
        const int64_t from = int64_t(deck.HeadFrame());
        ASSERT_TRUE(WaitFor([&] { return int64_t(deck.HeadFrame()) >= from + 3; }, 2000))
            << VtrStateName(deck.State()) << " at " << deck.HeadFrame();
        const int64_t before = FramesOf(uint64_t(deck.HeadFrame()));
        const Answer a = Position();
        const int64_t after = FramesOf(uint64_t(deck.HeadFrame()));
        ASSERT_EQ(a.result, STREAMS_OK);
        EXPECT_GE(a.position, before - 1) << "the head went from " << before << " to " << after;
        EXPECT_LE(a.position, after + 1) << "the head went from " << before << " to " << after;
    }
    EXPECT_FALSE(Sent({0x41, 0x36, 0x01})) << "the deck was put in timer mode";
    const int64_t target = FramesOfLabel(0, 58, 20, 10);
    ASSERT_EQ(Write(kCommandGoTo, target), STREAMS_OK);
    ASSERT_TRUE(WaitFor([&] { return deck.State() == VtrState::kStill && Position().position == target; }, 8000));
    EXPECT_EQ(uint64_t(deck.HeadFrame()), IndexOfLabel(0, 58, 20, 10));
}

TEST_F(ProtocolNode, InsertEditRecordsExactlyItsPointsOnItsTracks) {
    OpenPolling();
    ExpectInsertEdit();
}

TEST(ProtocolTimecodeType, FollowsTheDecksRate) {
    const struct {
        double fps;
        bool drop;
        int32_t type;
    } cases[] = {
        {23.976, false, 1}, {24, false, 1}, {25, false, 8}, {28.99, false, 8}, {29.97, true, 4}, {29.97, false, 2},
        {30, false, 2}, {30, true, 4}, {47.952, false, 1}, {48, false, 1}, {50, false, 8}, {59.94, true, 4},
        {60, false, 2}, {60.5, false, 0}, {120, false, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProtocolTimecodeTypeFor(c.fps, c.drop), c.type) << c.fps << (c.drop ? " drop" : "");
    }
}

TEST(ProtocolTimecodeType, NamesTheDecksTimeBase) {
    const struct {
        int32_t type;
        bool known;
        QOVTimeBase timeBase;
        bool drop;
    } cases[] = {
        {1, true, QOVTimeBase(24, 1), false},          {2, true, QOVTimeBase(30000, 1001), false},
        {4, true, QOVTimeBase(30000, 1001), true},     {32, true, QOVTimeBase(30000, 1001), true},
        {34, true, QOVTimeBase(30000, 1001), true},    {8, true, QOVTimeBase(25, 1), false},
        {16, true, QOVTimeBase(25, 1), false},         {64, true, QOVTimeBase(30, 1), false},
        {0x100 | 8, true, QOVTimeBase(25, 1), false},  {6, false, QOVTimeBase(), false},
        {128, false, QOVTimeBase(), false},
    };
    for (const auto& c : cases) {
        QOVTimeBase timeBase(1, 1);
        bool drop = true;
        EXPECT_EQ(ProtocolTimeBaseOfType(c.type, &timeBase, &drop), c.known) << c.type;
        EXPECT_TRUE(timeBase == c.timeBase) << c.type;
        EXPECT_EQ(drop, c.drop) << c.type;
    }
}

TEST_F(ProtocolNode, OpenForcesTheTimecodeTypeOfTheDeckRate) {
    StreamsDataProtocolSetting settings;
    settings.SetTypeTimeBase(StreamsDataProtocolSetting::DeckTimeBase, QOVTimeBase(25, 1));
    OpenPolling(&settings);
    EXPECT_EQ(ExtChannel(0)->TimecodeType, 8);
}

TEST_F(ProtocolNode, WithoutASerialNodeOpenFailsAndLeavesNoChannel) {
    node = std::make_unique<StreamsProtocolBrennock2>();
    EXPECT_EQ(node->Open(), STREAMS_REFUSED);
    EXPECT_EQ(ExtChannel(0), nullptr);
    EXPECT_EQ(Read(kCommandQueryStatus).result, STREAMS_NOT_SUPPORTED);
    EXPECT_EQ(Write(kCommandPlay), STREAMS_NOT_SUPPORTED);
    EXPECT_EQ(node->Close(), STREAMS_OK);
    node.reset();
}

TEST_F(ProtocolNode, TransportCommandsMoveTheDeck) {
    OpenPolling();
    ASSERT_EQ(Write(kCommandGoTo, FramesOfLabel(0, 58, 30, 0)), STREAMS_OK);
    const struct {
        int64_t command;
        int64_t percent;
        VtrState state;
        double speed;
    } cases[] = {
        {kCommandPlay, 100, VtrState::kPlay, 1.0},       {kCommandPause, 100, VtrState::kStill, 0.0},
        {kCommandFastForward, 100, VtrState::kShuttle, 10.0}, {kCommandRewind, 100, VtrState::kShuttle, -10.0},
        {kCommandShuttle, 50, VtrState::kVar, 0.5},      {kCommandShuttle, -50, VtrState::kVar, -0.5},
        {kCommandStop, 100, VtrState::kStopped, 0.0},    {kCommandRecord, 100, VtrState::kRecord, 1.0},
        {kCommandStop, 100, VtrState::kStopped, 0.0},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Write(c.command, 0, c.percent), STREAMS_OK) << c.command;
        EXPECT_TRUE(WaitState(c.state, 1000)) << c.command << " " << VtrStateName(deck.State());
        EXPECT_NEAR(MeasuredTapeSpeed(deck, std::chrono::milliseconds(200)), c.speed, 0.1 + std::abs(c.speed) * 0.05)
            << c.command;
    }
    // The status read reports the speed the deck senses, in percent.
    ASSERT_EQ(Write(kCommandShuttle, 0, 50), STREAMS_OK);
    ASSERT_TRUE(WaitFor([&] { return std::abs(Status().speed - 50) <= 2; }, 1000)) << Status().speed;
    ASSERT_EQ(Write(kCommandEject), STREAMS_OK);
    EXPECT_TRUE(WaitState(VtrState::kNoTape, 5000));
    EXPECT_TRUE(WaitFor([&] { return Status().status == kDeviceStatusTapeOut; }, 1000));
    EXPECT_EQ(Status().text, "Device tape out");
}

TEST_F(ProtocolNode, CuesAndStepsCountInTheCallersFrames) {
    OpenPolling();
    const QOVTimeBase doubled(60000, 1001);
    const int64_t target = FramesOfLabel(0, 58, 40, 4);
    ASSERT_EQ(Write(kCommandGoTo, 2 * target + 1, 100, doubled), STREAMS_OK);
    ASSERT_TRUE(WaitFor([&] { return uint64_t(deck.HeadFrame()) == IndexOfLabel(0, 58, 40, 4); }, 8000));
    ASSERT_TRUE(WaitFor([&] { return Position(doubled).position == 2 * target; }, 1000));
    ASSERT_EQ(Write(kCommandStep, 5), STREAMS_OK);
    ASSERT_TRUE(WaitFor([&] { return uint64_t(deck.HeadFrame()) == IndexOfLabel(0, 58, 40, 9); }, 5000));
    EXPECT_TRUE(WaitFor([&] { return Position().position == target + 5; }, 1000));
}

TEST_F(ProtocolNode, QueryTakesTheDecksTimeBaseWhenMatchingTheDeck) {
    deck.SetDeviceType(0x2125);
    tape.format = VtrFormat::k25;
    deck.InsertTape(tape);
    StreamsDataProtocolSetting settings;
    settings.SetType64(StreamsDataProtocolSetting::UseClipRate, 1);
    OpenPolling(&settings);
    StreamsDataProtocolSetting answer;
    ASSERT_EQ(node->Query(&answer), STREAMS_OK);
    EXPECT_TRUE(answer.GetTypeTimeBase(StreamsDataProtocolSetting::DeckTimeBase) == QOVTimeBase(25, 1));
    EXPECT_FALSE(answer.GetTypeBool(StreamsDataProtocolSetting::DropFrame));

    StreamsDataProtocolStatus status;
    ASSERT_EQ(node->Query(&status), STREAMS_OK);
    EXPECT_EQ(status.GetType64(StreamsDataProtocolStatus::DeviceStatus), kDeviceStatusOk);
    EXPECT_EQ(status.GetType64(StreamsDataProtocolStatus::StatusTextCount), 1);
}

// Matching the deck, Open leaves the channel searching for the tape's
// timecode type and returns without waiting the 500 ms the search takes;
// the first query waits for what is left of them and answers the type found,
// with a 24-frame card's fix (a deck showing 30-frame timecode carries
// 24-frame material) already applied.
class ProtocolNodeTypeSearch : public ProtocolRig {
protected:
    void Expect(uint16_t deviceType, VtrFormat format, const QOVTimeBase& card, double deckRate) {
        deck.SetDeviceType(deviceType);
        tape.format = format;
        deck.InsertTape(tape);
        StreamsDataProtocolSetting settings;
        settings.SetType64(StreamsDataProtocolSetting::UseClipRate, 1);
        settings.SetTypeTimeBase(StreamsDataProtocolSetting::CardTimeBase, card);
        const auto start = Clock::now();
        ASSERT_EQ(OpenNode<StreamsProtocolBrennock2>(&settings), STREAMS_OK);
        EXPECT_LT(Ms(Clock::now() - start), 500) << "Open waited for the search";
        StreamsDataProtocolSetting answer;
        ASSERT_EQ(node->Query(&answer), STREAMS_OK);
        EXPECT_GE(Ms(Clock::now() - start), 500) << "the query answered before the search ended";
        // A link slower than the search finds the type a moment later.
        const auto rate = [&] {
            node->Query(&answer);
            return answer.GetTypeTimeBase(StreamsDataProtocolSetting::DeckTimeBase).GetFramesPerSecondDouble();
        };
        EXPECT_TRUE(WaitFor([&] { return std::abs(rate() - deckRate) < 0.1; }, 2000)) << rate();
    }
};

TEST_F(ProtocolNodeTypeSearch, PalDeck) { Expect(0x2125, VtrFormat::k25, QOVTimeBase(25, 1), 25.0); }

TEST_F(ProtocolNodeTypeSearch, ThirtyFrameDeckBesideA24FrameCard) {
    Expect(0x2025, VtrFormat::k2997, QOVTimeBase(24000, 1001), 24.0);
}

// The status query answers the rate the deck's positions are counted in,
// and a position read back seeks to the frame it was read at.
struct DeckRate {
    const char* name;
    uint16_t deviceType;
    VtrFormat format;
    QOVTimeBase deckRate;    // what the status answers
    QOVTimeBase callerRate;  // the caller's positions (59.94 fields count frame pairs twice)
};

void PrintTo(const DeckRate& rate, std::ostream* out) { *out << rate.name; }

class ProtocolNodeAtDeckRate : public ProtocolRig, public ::testing::WithParamInterface<DeckRate> {
protected:
    void Configure() override {
        deck.SetDeviceType(GetParam().deviceType);
        tape.format = GetParam().format;
    }
};

TEST_P(ProtocolNodeAtDeckRate, StatusAnswersTheDecksRateAndSeeksLandOnPositionsReadBack) {
    const DeckRate& c = GetParam();
    StreamsDataProtocolSetting settings;
    settings.SetType64(StreamsDataProtocolSetting::UseClipRate, 1);
    OpenPolling(&settings);
    StreamsDataProtocolStatus status;
    ASSERT_EQ(node->Query(&status), STREAMS_OK);
    EXPECT_TRUE(status.GetTypeTimeBase(StreamsDataProtocolStatus::TimeBase) == c.deckRate)
        << status.GetTypeTimeBase(StreamsDataProtocolStatus::TimeBase).GetFramesPerSecondDouble();
    EXPECT_EQ(status.GetType64(StreamsDataProtocolStatus::QueryResult), kTransportStopped);

    const uint64_t at = IndexOfLabel(0, 58, 20, 7);
    ASSERT_EQ(Write(kCommandGoTo, FramesOfLabel(0, 58, 20, 7) * (c.callerRate == c.deckRate ? 1 : 2), 100,
                    c.callerRate),
              STREAMS_OK);
    ASSERT_TRUE(WaitFor([&] { return uint64_t(deck.HeadFrame()) == at; }, 8000)) << deck.HeadFrame();
    ASSERT_TRUE(WaitFor([&] { return deck.State() == VtrState::kStill; }, 1000));
    const Answer read = Position(c.callerRate);
    ASSERT_EQ(read.result, STREAMS_OK);
    ASSERT_EQ(Write(kCommandGoTo, read.position + 40 * (c.callerRate == c.deckRate ? 1 : 2), 100, c.callerRate),
              STREAMS_OK);
    ASSERT_TRUE(WaitFor([&] { return uint64_t(deck.HeadFrame()) == at + 40; }, 8000)) << deck.HeadFrame();
    ASSERT_EQ(Write(kCommandGoTo, read.position, 100, c.callerRate), STREAMS_OK);
    EXPECT_TRUE(WaitFor([&] { return uint64_t(deck.HeadFrame()) == at; }, 8000)) << deck.HeadFrame();
}

INSTANTIATE_TEST_SUITE_P(
    Decks, ProtocolNodeAtDeckRate,
    ::testing::Values(DeckRate{"pal", 0x2125, VtrFormat::k25, QOVTimeBase(25, 1), QOVTimeBase(25, 1)},
                      DeckRate{"film", 0x2225, VtrFormat::k24, QOVTimeBase(24, 1), QOVTimeBase(24, 1)},
                      DeckRate{"ntsc", 0x2025, VtrFormat::k2997, QOVTimeBase(30000, 1001), QOVTimeBase(30000, 1001)},
                      DeckRate{"ntsc_fields", 0x2025, VtrFormat::k2997Drop, QOVTimeBase(30000, 1001),
                               QOVTimeBase(60000, 1001)}),
    [](const ::testing::TestParamInfo<DeckRate>& info) { return std::string(info.param.name); });

TEST_F(ProtocolNode, EditStepsThatSendNothingAndDecksThatCannotEdit) {
    OpenPolling();
    ASSERT_EQ(Write(kCommandSuspendPolling), STREAMS_OK);
    for (int64_t kind : {0, 4, 5}) {
        SetEdit(kind);
        deck.ClearLogs();
        EXPECT_EQ(Write(kCommandEditMode), STREAMS_OK) << kind;
        // Kinds 4 and 5 ask whether the deck is ready, which asks the deck
        // for its status: senses only, nothing that moves or presets it.
        for (const Bytes& b : Received()) {
            EXPECT_TRUE(kind != 0 && ((b[0] & 0xF0) == 0x60 || (b[0] == 0x00 && b[1] == 0x11))) << kind;
        }
    }
    ASSERT_EQ(Write(kCommandResumePolling), STREAMS_OK);
    SetEdit(2, 2, FramesOfLabel(0, 58, 10, 0), FramesOfLabel(0, 58, 11, 0), 1);
    // A deck that refuses the in point refuses the edit.
    deck.NakNext({0x44, 0x14}, 0x01, 2);
    EXPECT_EQ(Write(kCommandEditMode), kProtocolDeckRefused);
    deck.SetLocal(true);
    ASSERT_TRUE(WaitFor([&] { return Status().status == kDeviceStatusLocal; }, 1000));
    EXPECT_EQ(Write(kCommandEditMode), kProtocolDeckRefused);
    deck.SetLocal(false);
    ASSERT_TRUE(WaitFor([&] { return Status().status == kDeviceStatusOk; }, 1000));
    EXPECT_EQ(Status().text, "Ok");
    deck.SetSilent(true);
    ASSERT_TRUE(WaitFor([&] { return Status().status == kDeviceStatusOffline; }, 3000));
    EXPECT_EQ(Write(kCommandEditMode), kProtocolDeckRefused);
    EXPECT_TRUE(deck.RecordLog().empty());
}

// The status read decides whether a job may begin: a deck just switched to
// local whose first answer to the switch query is lost is asked again, and
// one that answers neither query is not reported ready.
TEST_F(ProtocolNode, AStatusReadWhoseLocalQueryGoesUnansweredIsNotReady) {
    OpenPolling();
    ASSERT_EQ(Write(kCommandSuspendPolling), STREAMS_OK);
    const struct {
        int lost;  // status senses refused in a row
        int64_t status;
    } cases[] = {{1, kDeviceStatusLocal}, {2, kDeviceStatusHardError}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lost);
        deck.SetLocal(true);
        deck.NakNext({0x61, 0x20}, 0x01, c.lost);
        EXPECT_EQ(Status().status, c.status);
        deck.SetLocal(false);
        EXPECT_EQ(Status().status, kDeviceStatusOk);
    }
    ASSERT_EQ(Write(kCommandResumePolling), STREAMS_OK);
}

TEST_F(ProtocolNode, ASilentDeckIsReportedOfflineWithinThreeSeconds) {
    OpenPolling();
    deck.SetSilent(true);
    const auto start = Clock::now();
    ASSERT_TRUE(WaitFor([&] { return Status().status == kDeviceStatusOffline; }, 3000));
    EXPECT_LE(Ms(Clock::now() - start), 3000);
    const Answer a = Status();
    EXPECT_EQ(a.result, kProtocolDeckRefused);
    EXPECT_EQ(a.text, "Device offline");
    EXPECT_EQ(a.position, 0);
    EXPECT_EQ(Write(kCommandPlay), kProtocolDeckRefused);
    EXPECT_EQ(Position().result, kProtocolDeckRefused);
    // The deck answers again: the status thread brings the link back.
    deck.SetSilent(false);
    EXPECT_TRUE(WaitFor([&] { return Status().status == kDeviceStatusOk; }, 3000));
}

TEST_F(ProtocolNode, LineFaultsAreResentOrAnsweredAndRecoverFrom) {
    OpenPolling();
    ASSERT_EQ(Write(kCommandSuspendPolling), STREAMS_OK);
    deck.ClearLogs();
    deck.NakNext({0x20, 0x01}, 0x80);
    EXPECT_EQ(Write(kCommandPlay), STREAMS_OK);
    EXPECT_EQ(CountSent({0x20, 0x01}), 2);
    EXPECT_TRUE(WaitState(VtrState::kPlay, 1000));

    deck.CorruptNextChecksum();
    EXPECT_EQ(Write(kCommandStop), kProtocolDeckRefused);
    EXPECT_EQ(Write(kCommandStop), STREAMS_OK);
    EXPECT_TRUE(WaitState(VtrState::kStopped, 1000));
    ASSERT_EQ(Write(kCommandResumePolling), STREAMS_OK);
    EXPECT_EQ(Status().status, kDeviceStatusOk);
}

// A port holding bytes no request asked for (the tail of a reply the
// channel stopped waiting for on a loaded machine, line noise).
class StrayBytesPort : public StreamsLib {
public:
    StrayBytesPort(size_t stray, bool saysWhatWaits) : m_saysWhatWaits(saysWhatWaits) { m_bytes.assign(stray, 0x55); }
    int Read(StreamsData* record) override {
        if (IsRecord(record, "StreamsDataControl")) {
            if (!m_saysWhatWaits) return STREAMS_NOT_SUPPORTED;
            return record->SetType64(StreamsDataControl::Argument, m_bytes.empty() ? 0 : 1);
        }
        auto* buffer = static_cast<StreamsDataBuffer*>(record);
        ++reads;
        const size_t n = std::min(m_bytes.size(), size_t(buffer->GetLength()));
        std::copy_n(m_bytes.begin(), n, static_cast<uint8_t*>(buffer->GetPointer()));
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + std::ptrdiff_t(n));
        buffer->SetTransferred(int64_t(n));
        return STREAMS_OK;
    }
    size_t Waiting() const { return m_bytes.size(); }
    int reads = 0;

private:
    std::vector<uint8_t> m_bytes;
    bool m_saysWhatWaits;
};

// The purge before each request leaves nothing behind, however much waits:
// a byte left would be taken for the next reply, and every request after
// would read the one before's reply until the link dropped.
TEST(ProtocolSerialFlush, LeavesNothingWaiting) {
    const struct {
        size_t stray;
        bool saysWhatWaits;
    } cases[] = {{0, true}, {7, true}, {12, true}, {40, true}, {0, false}, {12, false}, {40, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.stray) + (c.saysWhatWaits ? " bytes, the port says what waits" : " bytes"));
        StrayBytesPort port(c.stray, c.saysWhatWaits);
        StreamsProtocolBrennock node;
        node.SetConnection(&port, StreamsProtocol::Connection::Serial);
        ASSERT_EQ(StreamsProtocolBrennock::SerialOpen(&node), 1);
        EXPECT_EQ(StreamsProtocolBrennock::SerialFlush(&node, 0, 0), 0);
        EXPECT_EQ(port.Waiting(), 0u);
        // A quiet line is not read: a read of one waits for a byte.
        if (c.saysWhatWaits && c.stray == 0) {
            EXPECT_EQ(port.reads, 0);
        }
    }
}

TEST_F(ProtocolNode, ATapeEjectedDuringACueIsReportedOut) {
    OpenPolling();
    auto cue = std::async(std::launch::async, [&] { return Write(kCommandGoTo, FramesOfLabel(0, 59, 30, 0)); });
    ASSERT_TRUE(WaitState(VtrState::kCueing, 2000));
    deck.Eject();
    ASSERT_EQ(cue.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    ASSERT_TRUE(WaitFor([&] { return Status().status == kDeviceStatusTapeOut; }, 3000));
    EXPECT_EQ(Status().text, "Device tape out");
}

TEST_F(ProtocolNode, CancelSleepsASecondWithoutHoldingTheNode) {
    OpenPolling();
    deck.ClearLogs();
    const auto start = Clock::now();
    auto cancel = std::async(std::launch::async, [&] { return Write(kCommandCancel); });
    // The cancel sent (EDIT OFF): its second follows, the node not held.
    ASSERT_TRUE(WaitFor([&] { return Sent({0x20, 0x64}); }, 2000));
    const auto before = Clock::now();
    EXPECT_EQ(Status().result, STREAMS_OK);
    EXPECT_LT(Ms(Clock::now() - before), 300);
    EXPECT_EQ(cancel.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the cancel's second was over before the status was read";
    EXPECT_EQ(cancel.get(), STREAMS_OK);
    EXPECT_GE(Ms(Clock::now() - start), 1000);
    EXPECT_TRUE(Sent({0x20, 0x64}));

    // Refused, it still waits its second.
    deck.SetSilent(true);
    ASSERT_TRUE(WaitFor([&] { return Status().status == kDeviceStatusOffline; }, 3000));
    const auto refused = Clock::now();
    EXPECT_EQ(Write(kCommandCancel), kProtocolDeckRefused);
    EXPECT_GE(Ms(Clock::now() - refused), 1000);
}

TEST_F(ProtocolNode, VerticalWaitGoesToTheSerialNode) {
    OpenPolling();
    EXPECT_EQ(Write(kCommandWaitInputVertical), STREAMS_OK);
    EXPECT_EQ(serial->verticalWaits.load(), 1);
    EXPECT_EQ(Read(kCommandPlay).result, STREAMS_NOT_SUPPORTED);
    EXPECT_EQ(Write(kCommandConfigure + 5), STREAMS_NOT_SUPPORTED);
}

// The link comes up slowly against a deck that answers late; closing then
// must wait for what runs on the channel, and a node destroyed open must
// leave nothing calling back into it.
TEST_F(ProtocolNode, ClosingWhileTheLinkComesUpLeavesNothingRunning) {
    for (bool destroy : {false, true}) {
        deck.SetReplyLatency(40000000);
        deck.ClearLogs();
        ASSERT_EQ(OpenNode<StreamsProtocolBrennock2>(), STREAMS_OK);
        // The link coming up: the deck has had the first request.
        ASSERT_TRUE(WaitFor([&] { return !Received().empty(); }, 2000)) << destroy;
        const auto start = Clock::now();
        if (destroy) {
            node.reset();
        } else {
            EXPECT_EQ(node->Close(), STREAMS_OK);
        }
        EXPECT_LT(Ms(Clock::now() - start), 3000) << destroy;
        EXPECT_EQ(ExtChannel(0), nullptr);
        node.reset();
        deck.SetReplyLatency(2000000);
    }
}

}  // namespace

namespace {

// The status query answers the deck's local switch from the poll's recent
// status read; once that is old (polling suspended), it asks the deck, and
// a deck switched to local since is told.
TEST_F(ProtocolNode, StatusQueryAsksTheDeckOnlyWhenThePollsReadIsOld) {
    OpenPolling();
    ASSERT_EQ(Write(kCommandSuspendPolling), STREAMS_OK);
    deck.SetLocal(true);
    // The poll's read grows old: the node decides by its age, and a later
    // look only finds it older.
    std::this_thread::sleep_for(
        std::chrono::microseconds(StreamsProtocolBrennock2::kPolledStatusFreshUs + 50000));
    const struct {
        const char* what;
        int asked;  // status senses the query sent
        int64_t status;
    } cases[] = {
        {"the last read is old: the deck is asked", 1, kDeviceStatusLocal},
        {"just read: taken as read", 0, kDeviceStatusLocal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        deck.ClearLogs();
        StreamsDataProtocolStatus status;
        ASSERT_EQ(node->Query(&status), STREAMS_OK);
        EXPECT_EQ(CountSent({0x61, 0x20}), c.asked);
        EXPECT_EQ(status.GetType64(StreamsDataProtocolStatus::DeviceStatus), c.status);
    }
    deck.SetLocal(false);
    ASSERT_EQ(Write(kCommandResumePolling), STREAMS_OK);
}

}  // namespace
