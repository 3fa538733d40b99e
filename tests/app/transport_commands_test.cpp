// The transport bar's commands, marks, flags and refresh against the
// recording bridge: each slot's records in each mode, with and without deck
// control.
#include "app/viewer/transport.h"

#include "app/preferencestore.h"
#include "app/services/datasingleton.h"
#include "app/widgets/qmrframeslider.h"
#include "app/widgets/qovwidgets.h"
#include "streams/records/datacontrol.h"
#include "streams/records/dataframework.h"
#include "streams/records/dataframeworkstatus.h"
#include "streams/records/dataprotocolstatus.h"
#include "tests/app/support/recordingbridge.h"
#include "tests/app/support/viewermodeprinter.h"

#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {


// The four numbers of one StreamsDataControl record, which the tests compare as a unit. The
// record's time base is not among them; the deck seek test reads that from the recorded call
// itself.
struct Command {
    int64_t command;
    int64_t argument;
    int64_t limit;
    int64_t speed;
    // EXPECT_EQ on vectors of Command compares element by element through this, so a field added
    // to the struct must be added here too or a difference in it passes unnoticed.
    bool operator==(const Command& other) const {
        return command == other.command && argument == other.argument && limit == other.limit &&
               speed == other.speed;
    }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Command. Without it a failed comparison prints raw bytes instead of the four values.
std::ostream& operator<<(std::ostream& out, const Command& c) {
    return out << "{" << c.command << ", " << c.argument << ", " << c.limit << ", " << c.speed << "}";
}

// Runs a real QmrTransport on a bridge that records its calls. A test primes the status records
// the transport will query, calls a slot, then reads back what was written. Primed answers stay as
// they are until primed again: a play command does not make the engine "running" here, the test
// has to say so with setPlaying.
class TransportCommands : public testing::Test {
protected:
    // Settings, the capturing and deck flags and the blink state are reached through static calls
    // and outlive a single test, so each test starts by putting them back. The bridge comes first
    // because the transport's constructor takes a pointer to it.
    void SetUp() override {
        QSettings().clear();
        QmrDataSingleton::setCapturing(false);
        QmrDataSingleton::setDeckControlActive(false);
        QmrTransport::resetBlink();
        m_bridge = std::make_unique<apptest::RecordingBridge>();
        m_transport = std::make_unique<QmrTransport>(nullptr, m_bridge.get());
    }
    // The transport was given a plain pointer to the bridge, so it goes first. The capturing flag
    // is cleared again because the blink test ends with it set.
    void TearDown() override {
        m_transport.reset();
        m_bridge.reset();
        QmrDataSingleton::setCapturing(false);
    }

    // The mode as the viewer gives it: bridge, then transport.
    void enterMode(QmrViewerMode mode, const QString& clip = QString()) {
        // The clip path is stored in the mode's record before the transport enters the mode, so
        // the transport finds it there. An empty clip overwrites the path an earlier table row
        // left. The calls are cleared last, so that whatever entering the mode sent is not counted
        // by the test.
        m_bridge->setMode(mode);
        QmrViewerState::ModeRecord record = m_bridge->modeRecord(mode);
        record.path = clip;
        m_bridge->setModeRecord(mode, record);
        m_transport->setMode(mode);
        m_bridge->clearCalls();
    }
    // Sets what the engine's status reports, not what the transport does: it stays in force
    // through later commands until the next call.
    void setPlaying(bool playing) {
        StreamsDataFrameworkStatus status;
        status.SetType64(StreamsDataFrameworkStatus::State, playing ? kEngineStateRunning : kEngineStateIdle);
        m_bridge->prime(&status);
    }
    // Control and online are separate: a deck can be under control and still offline. The primed
    // time base of 30000/1001 is the deck's own rate, which the seek test expects in the record
    // whatever rate the clip has.
    void setDeck(bool control, bool online, int64_t transportState = kTransportStopped) {
        m_bridge->setDeckControlActive(control);
        m_bridge->setDeckOnline(online);
        StreamsDataProtocolStatus status;
        status.SetType64(StreamsDataProtocolStatus::QueryResult, transportState);
        status.SetTypeTimeBase(StreamsDataProtocolStatus::TimeBase, QOVTimeBase(30000, 1001));
        m_bridge->prime(&status);
    }
    // Reads the mode's record, changes marks and rate and stores it back, so that the clip path
    // and the flags, such as loopOn, survive.
    void setMarks(QmrViewerMode mode, int64_t in, int64_t out, const QOVTimeBase& rate = QOVTimeBase(30000, 1001)) {
        QmrViewerState::ModeRecord record = m_bridge->modeRecord(mode);
        record.markIn = in;
        record.markOut = out;
        record.timeBase = rate;
        m_bridge->setModeRecord(mode, record);
    }
    // Picks out only the Write calls that carry a StreamsDataControl, in the order sent; Set
    // calls, such as the loop range, do not show up here. The list grows until clearCalls, so a
    // test with several steps clears in between or expects the sum.
    std::vector<Command> commands() const {
        std::vector<Command> out;
        for (const auto& call : m_bridge->callsOf("Write", "StreamsDataControl")) {
            Command c{};
            call.record->QueryType64(StreamsDataControl::Command, c.command);
            call.record->QueryType64(StreamsDataControl::Argument, c.argument);
            call.record->QueryType64(StreamsDataControl::Limit, c.limit);
            call.record->QueryType64(StreamsDataControl::Speed, c.speed);
            out.push_back(c);
        }
        return out;
    }

    std::unique_ptr<apptest::RecordingBridge> m_bridge;
    std::unique_ptr<QmrTransport> m_transport;
};

// A plain step is one command of one frame: kCommandStep in Capture and Output,
// kCommandGoToRelative in Playback. With Shift two commands go out, and the speed step counts from
// rest even when the engine is playing: the second command has 100, not the 200 that forward()
// gives from 100.
TEST_F(TransportCommands, StepsByModeAndShift) {
    struct Case {
        QmrViewerMode mode;
        bool forward;
        Qt::KeyboardModifiers modifiers;
        bool playing;
        std::vector<Command> expected;
    };
    const Case cases[] = {
        {QmrViewerMode::Capture, false, Qt::NoModifier, false, {{kCommandStep, -1, 0, 100}}},
        {QmrViewerMode::Playback, false, Qt::NoModifier, false, {{kCommandGoToRelative, -1, 0, 100}}},
        {QmrViewerMode::Output, false, Qt::NoModifier, false, {{kCommandStep, -1, 0, 100}}},
        {QmrViewerMode::Playback, true, Qt::NoModifier, false, {{kCommandGoToRelative, 1, 0, 100}}},
        // Shift: play, then one speed step from pause.
        {QmrViewerMode::Playback, true, Qt::ShiftModifier, false,
         {{kCommandPlayFrom, 0, 0, 100}, {kCommandPlay, 0, 0, 100}}},
        {QmrViewerMode::Playback, true, Qt::ShiftModifier, true,
         {{kCommandPlayFrom, 0, 0, 100}, {kCommandPlayFrom, 0, 0, 100}}},
        {QmrViewerMode::Playback, false, Qt::ShiftModifier, false,
         {{kCommandPlayFrom, 0, 0, 100}, {kCommandPlay, 0, 0, -100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " forward " << c.forward << " shift "
                                        << bool(c.modifiers & Qt::ShiftModifier) << " playing " << c.playing);
        enterMode(c.mode, QStringLiteral("/clips/a.mov"));
        setPlaying(c.playing);
        // Play takes its start and length from the engine's range, so a range of 0 to 0 gives the
        // argument 0 and limit 0 that the Shift rows expect.
        StreamsDataFramework range;
        range.SetType64(StreamsDataFramework::In, 0);
        range.SetType64(StreamsDataFramework::Out, 0);
        m_bridge->prime(&range);
        if (c.forward) {
            m_transport->stepForwardWith(c.modifiers);
        } else {
            m_transport->stepBackWith(c.modifiers);
        }
        EXPECT_EQ(commands(), c.expected);
    }
}

// The limit is a length, not an end frame: a range of 10 to 50 gives argument 10 and limit 50 - 10
// = 40. The second play must repeat the first exactly, neither toggling to pause nor raising the
// speed.
TEST_F(TransportCommands, PlayUsesTheEnginesRangeAndPlaysTwiceAlike) {
    enterMode(QmrViewerMode::Playback, QStringLiteral("/clips/a.mov"));
    StreamsDataFramework range;
    range.SetType64(StreamsDataFramework::In, 10);
    range.SetType64(StreamsDataFramework::Out, 50);
    m_bridge->prime(&range);
    m_transport->play();
    m_transport->play();
    const Command expected{kCommandPlayFrom, 10, 40, 100};
    EXPECT_EQ(commands(), (std::vector<Command>{expected, expected}));
    EXPECT_EQ(m_bridge->speed(), 100);
    EXPECT_EQ(m_bridge->lastPlayCommand(), kCommandPlayFrom);

    // Capture plays with 7; playback without a clip sends nothing.
    enterMode(QmrViewerMode::Capture);
    m_transport->play();
    // An ASSERT, since the next line indexes the list and would read past the end of an empty one.
    ASSERT_EQ(commands().size(), 1u);
    EXPECT_EQ(commands()[0].command, kCommandPlay);
    enterMode(QmrViewerMode::Playback);
    m_transport->play();
    EXPECT_TRUE(commands().empty());
}

// From rest, forward goes to 100 and back to -100, both with kCommandPlay. While playing, the
// speed doubles and the last play command is used again: 100 becomes 200, 400, 800, and the fourth
// press stays at 800.
TEST_F(TransportCommands, ForwardAndBackStepTheSpeed) {
    enterMode(QmrViewerMode::Playback, QStringLiteral("/clips/a.mov"));
    setPlaying(false);
    m_transport->forward();
    EXPECT_EQ(commands(), (std::vector<Command>{{kCommandPlay, 0, 0, 100}}));

    // Playing at 100 with the last play command 8.
    m_bridge->clearCalls();
    // The speed and the last play command live on the bridge, and each press starts from the speed
    // the press before left there. Only the starting point has to be set for the four presses
    // below.
    m_bridge->setSpeed(100);
    m_bridge->setLastPlayCommand(kCommandPlayFrom);
    setPlaying(true);
    for (int i = 0; i < 4; ++i) m_transport->forward();
    EXPECT_EQ(commands(), (std::vector<Command>{{kCommandPlayFrom, 0, 0, 200},
                                                {kCommandPlayFrom, 0, 0, 400},
                                                {kCommandPlayFrom, 0, 0, 800},
                                                {kCommandPlayFrom, 0, 0, 800}}));

    m_bridge->clearCalls();
    // The presses above left the speed at 800; it goes back to zero so that back() starts from
    // rest and gives -100.
    m_bridge->setSpeed(0);
    setPlaying(false);
    m_transport->back();
    EXPECT_EQ(commands(), (std::vector<Command>{{kCommandPlay, 0, 0, -100}}));

    m_bridge->clearCalls();
    m_transport->pause();
    EXPECT_EQ(commands(), (std::vector<Command>{{kCommandPause, 0, 0, 0}}));
}

// Under deck control, forward and back send shuttle speeds instead of play commands, and back
// undoes one step: 100, 200, then 100 again. Whether the transport is playing is then read from
// the deck's transport state, where recording counts as playing.
TEST_F(TransportCommands, DeckControlShuttlesAndNeverPlays) {
    enterMode(QmrViewerMode::Capture);
    setDeck(true, true, kTransportPlaying);
    m_transport->forward();
    m_transport->forward();
    m_transport->back();
    for (const Command& c : commands()) {
        EXPECT_EQ(c.command, kCommandShuttle);
    }
    EXPECT_EQ(commands(), (std::vector<Command>{{kCommandShuttle, 0, 0, 100},
                                                {kCommandShuttle, 0, 0, 200},
                                                {kCommandShuttle, 0, 0, 100}}));
    // The deck's transport state says playing.
    EXPECT_TRUE(m_transport->isPlaying());
    setDeck(true, true, kTransportRecording);
    EXPECT_TRUE(m_transport->isPlaying());
    setDeck(true, true, kTransportStopped);
    EXPECT_FALSE(m_transport->isPlaying());
}

TEST_F(TransportCommands, ShuttleSpeedBecomesPercent) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float speed;
        int64_t percent;
    };
    // The -1e30 row needs the limit applied before the conversion to an integer: converting a
    // float beyond the integer's range is undefined in C++.
    const Case cases[] = {{-2.5f, -250}, {0.009f, 0}, {nan, 0}, {inf, 0}, {-inf, 0}, {1.0f, 100},
                          {16.0f, 1600}, {40.0f, 1600}, {-1e30f, -1600}};
    enterMode(QmrViewerMode::Capture);
    setDeck(true, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        m_bridge->clearCalls();
        m_transport->deckShuttleChangedSpeed(c.speed);
        EXPECT_EQ(commands(), (std::vector<Command>{{kCommandShuttle, 0, 0, c.percent}}));
    }
    // Without deck control the shuttle sends nothing.
    setDeck(false, false);
    m_bridge->clearCalls();
    m_transport->deckShuttleChangedSpeed(2.0f);
    EXPECT_TRUE(commands().empty());
}

// Clips above 30 frames per second have their mark halved for the deck, with the odd frame
// dropped: 1001 at 60000/1001 is sent as 500. At 30000/1001 and 25 the mark goes out unchanged.
TEST_F(TransportCommands, DeckSeekHalvesAHighRateMark) {
    struct Case {
        QOVTimeBase clip;
        int64_t mark;
        int64_t sent;
    };
    const Case cases[] = {
        {QOVTimeBase(60000, 1001), 1001, 500},
        {QOVTimeBase(50, 1), 200, 100},
        {QOVTimeBase(30000, 1001), 1001, 1001},
        {QOVTimeBase(25, 1), 7, 7},
    };
    enterMode(QmrViewerMode::Capture);
    setDeck(true, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mark);
        setMarks(QmrViewerMode::Capture, c.mark, c.mark + 10, c.clip);
        m_bridge->clearCalls();
        QSignalSpy found(m_transport.get(), &QmrTransport::changedInPointTo);
        m_transport->gotoInPoint();
        const auto writes = m_bridge->callsOf("Write", "StreamsDataControl");
        // One write only: on the deck there is no pause before the seek, unlike in Playback, where
        // a pause goes first.
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(commands()[0].command, kCommandGoTo);
        EXPECT_EQ(commands()[0].argument, c.sent);
        QOVTimeBase sentRate;
        writes[0].record->QueryTypeTimeBase(StreamsDataControl::TimeBase, sentRate);
        // The record carries the deck's rate, also for the 50 and 25 frame clips, so the halved
        // argument is to be read in deck frames.
        EXPECT_EQ(sentRate, QOVTimeBase(30000, 1001));
        ASSERT_EQ(found.count(), 1);
        // The signal reports the frame that was sent, not the mark: 500 for a mark of 1001 at the
        // high rate.
        EXPECT_EQ(found[0][0].toInt(), c.sent);
    }
}

// Scripting and keys call the slot with no sender and no Shift: it seeks
// all the same.
TEST_F(TransportCommands, GoToMarksSeeksWhoeverCalls) {
    enterMode(QmrViewerMode::Playback, QStringLiteral("/clips/a.mov"));
    // The clip runs from 0 to 1000 with marks at 120 and 480. In Playback the transport seeks to
    // the marks given to it here, so no setMarks call is needed.
    QmrEditInfo loaded(QmrEditInfo::kSourceBin, QmrEditInfo::kChangeLoaded, 0, QmrViewerMode::Playback,
                       QStringLiteral("/clips/a.mov"), 0, 1000, 120, 480, false, QOVTimeBase(25, 1));
    m_transport->updateEditInfo(loaded);
    setPlaying(false);
    m_bridge->clearCalls();
    QSignalSpy in(m_transport.get(), &QmrTransport::changedInPointTo);
    QSignalSpy out(m_transport.get(), &QmrTransport::changedOutPointTo);
    m_transport->gotoInPoint();
    EXPECT_EQ(commands(), (std::vector<Command>{{kCommandPause, 0, 0, 0}, {kCommandGoTo, 120, 0, 100}}));
    // The current frame moves as the command is sent, without waiting for the engine to report a
    // position.
    EXPECT_EQ(m_transport->currentFrame(), 120);
    ASSERT_EQ(in.count(), 1);
    EXPECT_EQ(in[0][0].toInt(), 120);

    m_bridge->clearCalls();
    m_transport->gotoOutPoint();
    EXPECT_EQ(commands(), (std::vector<Command>{{kCommandPause, 0, 0, 0}, {kCommandGoTo, 480, 0, 100}}));
    ASSERT_EQ(out.count(), 1);
    EXPECT_EQ(out[0][0].toInt(), 480);

    // Playing: going to in plays again, going to out only when looping.
    setPlaying(true);
    m_bridge->clearCalls();
    m_transport->gotoInPoint();
    ASSERT_EQ(commands().size(), 3u);
    EXPECT_EQ(commands()[2].command, kCommandPlayFrom);
    m_bridge->clearCalls();
    m_transport->gotoOutPoint();
    // Only the pause and the seek: looping is off in this test, so playback stays stopped at the
    // out mark.
    EXPECT_EQ(commands().size(), 2u);

    // Capture without deck control: nothing.
    enterMode(QmrViewerMode::Capture);
    m_transport->gotoInPoint();
    m_transport->gotoOutPoint();
    EXPECT_TRUE(commands().empty());
}

// Loading a clip and changing mode both bring a whole clip description: the slider spans the clip
// to 1000, while lastFrame() is the out mark, 900. Later records then change single marks or the
// position.
TEST_F(TransportCommands, LoadedClipShowsItsFrameAfterTheRange) {
    enterMode(QmrViewerMode::Playback, QStringLiteral("/clips/a.mov"));
    for (int type : {QmrEditInfo::kChangeLoaded, QmrEditInfo::kChangeMode}) {
        QmrEditInfo info(QmrEditInfo::kSourceViewer, type, 0, QmrViewerMode::Playback, QStringLiteral("/clips/a.mov"),
                         0, 1000, 100, 900, false, QOVTimeBase(25, 1));
        info.setCurrentFrame(500);
        m_transport->updateEditInfo(info);
        EXPECT_EQ(m_transport->currentFrame(), 500);
        EXPECT_EQ(m_transport->frameSlider()->maximum(), 1000);
        EXPECT_EQ(m_transport->frameSlider()->inMark(), 100);
        EXPECT_EQ(m_transport->lastFrame(), 900);
        // Moves off frame 500 so that the second pass has to set it again; otherwise a change type
        // that ignored the frame would pass on what the first pass left.
        m_transport->setPosition(0, true);
    }
    // Marks by change type; the transport's own records are ignored.
    struct Case {
        int source;
        int type;
        int64_t value1;
        int64_t value2;
        int in;
        int out;
    };
    // The rows build on each other from the marks 100 and 900 set above, so a row's expected marks
    // include what earlier rows did: the out mark of 800 arrives with the in mark still at 300.
    // Single-mark records carry their frame in the first value, for the out mark too. A new row
    // changes what the rows after it must expect.
    const Case cases[] = {
        {QmrEditInfo::kSourceViewer, QmrEditInfo::kChangeMarkIn, 200, 0, 200, 900},
        {QmrEditInfo::kSourceViewer, QmrEditInfo::kChangeMarkInKeepDuration, 300, 0, 300, 900},
        {QmrEditInfo::kSourceViewer, QmrEditInfo::kChangeMarkOut, 800, 0, 300, 800},
        {QmrEditInfo::kSourceViewer, QmrEditInfo::kChangeMarks, 10, 20, 10, 20},
        {QmrEditInfo::kSourceTransport, QmrEditInfo::kChangeMarks, 500, 600, 10, 20},
    };
    for (const Case& c : cases) {
        m_transport->updateEditInfo(QmrEditInfo(c.source, c.type, c.value1, c.value2));
        EXPECT_EQ(m_transport->frameSlider()->inMark(), c.in) << c.type;
        EXPECT_EQ(m_transport->frameSlider()->outMark(), c.out) << c.type;
    }
    QmrEditInfo position(QmrEditInfo::kSourceVideoScreen, QmrEditInfo::kChangePosition, 321, 0);
    m_transport->updateEditInfo(position);
    EXPECT_EQ(m_transport->currentFrame(), 321);
}

// A mark set on the wrong side of the other one pushes that other to the end of the clip. In at
// 950 lies past out at 900, so out becomes 1000; out at 50 lies before in at 100, so in becomes 0.
// Both then travel in one kChangeMarks record.
TEST_F(TransportCommands, MarksInPlayback) {
    enterMode(QmrViewerMode::Playback, QStringLiteral("/clips/a.mov"));
    struct Case {
        bool markIn;
        int frame;
        int type;
        int64_t in;
        int64_t out;
    };
    // The record's marks are 100 and 900; the slider runs 0 to 1000.
    const Case cases[] = {
        {true, 300, QmrEditInfo::kChangeMarkIn, 300, 900},
        {true, 950, QmrEditInfo::kChangeMarks, 950, 1000},
        {false, 500, QmrEditInfo::kChangeMarkOut, 100, 500},
        {false, 50, QmrEditInfo::kChangeMarks, 0, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        // The marks go into both places, the bridge's mode record and, through the loaded clip
        // below, the slider. This also undoes the row before, so these rows do not depend on their
        // order.
        setMarks(QmrViewerMode::Playback, 100, 900);
        m_transport->updateEditInfo(QmrEditInfo(QmrEditInfo::kSourceBin, QmrEditInfo::kChangeLoaded, 0,
                                                QmrViewerMode::Playback, QStringLiteral("/clips/a.mov"), 0, 1000, 100,
                                                900, false, QOVTimeBase(25, 1)));
        m_transport->setPosition(c.frame, true);
        // Made after the clip is loaded and positioned, so that only what the mark slot emits is
        // counted.
        QSignalSpy spy(m_transport.get(), &QmrTransport::setEditInfo);
        if (c.markIn) {
            m_transport->markInPoint();
        } else {
            m_transport->markOutPoint();
        }
        ASSERT_EQ(spy.count(), 1);
        const auto info = spy[0][0].value<QmrEditInfo>();
        EXPECT_EQ(info.source(), QmrEditInfo::kSourceTransport);
        EXPECT_EQ(info.changeType(), c.type);
        // A record for a single mark is checked only for the mark it is about; a kChangeMarks
        // record passes both conditions and is checked for both.
        if (c.type != QmrEditInfo::kChangeMarkOut) {
            EXPECT_EQ(info.markIn(), c.in);
        }
        if (c.type != QmrEditInfo::kChangeMarkIn) {
            EXPECT_EQ(info.markOut(), c.out);
        }
        EXPECT_EQ(m_transport->frameSlider()->inMark(), c.in);
        EXPECT_EQ(m_transport->frameSlider()->outMark(), c.out);
    }
}

// The deck's position supplies the mark, so an offline deck or a position of -1 marks nothing.
// Crossing marks are handled otherwise than in Playback: in at 2500, past out at 2000, is sent as
// kChangeMarkInKeepDuration, and out at 500, before in at 1000, is held at 1000.
TEST_F(TransportCommands, MarksOnTheDeck) {
    struct Case {
        QmrViewerMode mode;
        bool online;
        int64_t position;
        bool markIn;
        int type;  // 0: nothing emitted
        int64_t value;
    };
    // The mode's marks are 1000 and 2000.
    const Case cases[] = {
        {QmrViewerMode::Capture, false, 1500, true, 0, 0},
        {QmrViewerMode::Capture, false, 1500, false, 0, 0},
        {QmrViewerMode::Capture, true, -1, true, 0, 0},
        {QmrViewerMode::Capture, true, 1500, true, QmrEditInfo::kChangeMarkIn, 1500},
        {QmrViewerMode::Capture, true, 2500, true, QmrEditInfo::kChangeMarkInKeepDuration, 2500},
        {QmrViewerMode::Capture, true, 1500, false, QmrEditInfo::kChangeMarkOut, 1500},
        {QmrViewerMode::Capture, true, 500, false, QmrEditInfo::kChangeMarkOut, 1000},
        {QmrViewerMode::Output, true, 1200, true, QmrEditInfo::kChangeMarkIn, 1200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.online << " " << c.position << " " << c.markIn);
        enterMode(c.mode);
        setMarks(c.mode, 1000, 2000);
        setDeck(true, c.online);
        m_transport->setDeckOffset(c.position);
        QSignalSpy spy(m_transport.get(), &QmrTransport::setEditInfo);
        if (c.markIn) {
            m_transport->markInPoint();
        } else {
            m_transport->markOutPoint();
        }
        // Marking only tells the rest of the application through setEditInfo; the deck itself gets
        // no command.
        EXPECT_TRUE(commands().empty());
        if (c.type == 0) {
            EXPECT_EQ(spy.count(), 0);
            continue;
        }
        ASSERT_EQ(spy.count(), 1);
        const auto info = spy[0][0].value<QmrEditInfo>();
        EXPECT_EQ(info.changeType(), c.type);
        EXPECT_EQ(c.markIn ? info.markIn() : info.markOut(), c.value);
    }
}

// Dragging a mark sends one record per change, and the second argument tells whether the drag is
// still going on. Left out, as for the out mark here, it means the mark is final.
TEST_F(TransportCommands, MarkDraggedOnTheSlider) {
    QSignalSpy spy(m_transport.get(), &QmrTransport::setEditInfo);
    m_transport->frameShuttleChangedInPoint(12, true);
    m_transport->frameShuttleChangedOutPoint(34);
    ASSERT_EQ(spy.count(), 2);
    const auto in = spy[0][0].value<QmrEditInfo>();
    const auto out = spy[1][0].value<QmrEditInfo>();
    EXPECT_EQ(in.changeType(), QmrEditInfo::kChangeMarkIn);
    EXPECT_EQ(in.markIn(), 12);
    EXPECT_TRUE(in.isDragging());
    EXPECT_EQ(out.changeType(), QmrEditInfo::kChangeMarkOut);
    EXPECT_EQ(out.markOut(), 34);
    EXPECT_FALSE(out.isDragging());
}

// A drag on the slider pauses playback and afterwards resumes at the old speed with the last play
// command. The speed of 400 has to survive the pause, although the pause command itself carries 0.
TEST_F(TransportCommands, ScrubPausesAndResumes) {
    enterMode(QmrViewerMode::Playback, QStringLiteral("/clips/a.mov"));
    m_bridge->setSpeed(400);
    m_bridge->setLastPlayCommand(kCommandPlayFrom);
    setPlaying(true);
    m_transport->startScrub();
    // The engine is idle once paused, so endScrub cannot learn from the status that it should
    // resume; it has to go by what startScrub found.
    setPlaying(false);
    m_transport->endScrub();
    EXPECT_EQ(commands(), (std::vector<Command>{{kCommandPause, 0, 0, 0}, {kCommandPlayFrom, 0, 0, 400}}));
    EXPECT_EQ(m_bridge->speed(), 400);

    // Not playing: the drag only seeks.
    m_bridge->clearCalls();
    // A second drag, now from rest, must not resume because the first one did.
    m_transport->startScrub();
    m_transport->endScrub();
    EXPECT_TRUE(commands().empty());
}

// One press of loop changes three things together: the button, the mode record's flag and the
// engine, which gets a single Set. pushPlayRange then sends the record's marks along with the loop
// state, so the engine's range and loop stay in step.
TEST_F(TransportCommands, LoopFollowsTheModeAndPushesThePlayRange) {
    enterMode(QmrViewerMode::Playback, QStringLiteral("/clips/a.mov"));
    m_transport->loop();
    EXPECT_TRUE(m_transport->button(QmrTransport::kLoop)->isChecked());
    EXPECT_TRUE(m_bridge->modeRecord(QmrViewerMode::Playback).flags.loopOn);
    EXPECT_TRUE(m_transport->isLooping());
    auto sets = m_bridge->callsOf("Set", "StreamsDataFramework");
    ASSERT_EQ(sets.size(), 1u);
    int64_t loop = 0;
    sets[0].record->QueryType64(StreamsDataFramework::Loop, loop);
    EXPECT_EQ(loop, StreamsDataFramework::kLoopOn);

    // Only the marks and the rate change in the record; loopOn is still set from the press above,
    // which is why the pushed range carries kLoopOn.
    setMarks(QmrViewerMode::Playback, 5, 50);
    m_bridge->clearCalls();
    m_transport->pushPlayRange();
    sets = m_bridge->callsOf("Set", "StreamsDataFramework");
    ASSERT_EQ(sets.size(), 1u);
    int64_t in = 0, out = 0;
    sets[0].record->QueryType64(StreamsDataFramework::In, in);
    sets[0].record->QueryType64(StreamsDataFramework::Out, out);
    sets[0].record->QueryType64(StreamsDataFramework::Loop, loop);
    EXPECT_EQ(in, 5);
    EXPECT_EQ(out, 50);
    EXPECT_EQ(loop, StreamsDataFramework::kLoopOn);

    m_transport->loop(true, false);
    EXPECT_FALSE(m_transport->isLooping());
    // Capture offers no loop: nothing is set.
    enterMode(QmrViewerMode::Capture);
    m_transport->loop();
    EXPECT_TRUE(m_bridge->callsOf("Set", "StreamsDataFramework").empty());

    // The playback loop flag is stored under "viewer/".
    QmrViewerState::ModeRecord record = m_bridge->modeRecord(QmrViewerMode::Playback);
    record.flags.loopOn = true;
    m_bridge->setModeRecord(QmrViewerMode::Playback, record);
    m_transport->saveSettings();
    EXPECT_TRUE(QSettings().value("viewer/loop_playback").toBool());
}

// What entering a mode alone enables, before any deck state is reported. Playback gets the slider
// page, the other two the shuttle page, and the shuttle itself stays disabled in all three until a
// deck is under control.
TEST_F(TransportCommands, ModesShowTheirControls) {
    struct Case {
        QmrViewerMode mode;
        bool record;
        bool play;
        bool loop;
        int page;
    };
    const Case cases[] = {
        {QmrViewerMode::Capture, true, false, false, QmrTransport::kPageShuttle},
        {QmrViewerMode::Playback, false, true, true, QmrTransport::kPageSlider},
        {QmrViewerMode::Output, false, false, false, QmrTransport::kPageShuttle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        enterMode(c.mode);
        EXPECT_EQ(m_transport->button(QmrTransport::kRecord)->isEnabled(), c.record);
        EXPECT_EQ(m_transport->button(QmrTransport::kLogClip)->isEnabled(), c.mode == QmrViewerMode::Capture);
        EXPECT_EQ(m_transport->button(QmrTransport::kPlayPause)->isEnabled(), c.play);
        EXPECT_EQ(m_transport->button(QmrTransport::kSetInpoint)->isEnabled(), c.play);
        EXPECT_EQ(m_transport->button(QmrTransport::kLoop)->isEnabled(), c.loop);
        EXPECT_EQ(m_transport->currentPage(), c.page);
        EXPECT_FALSE(m_transport->shuttle()->isEnabled());
    }
}

// In Capture and Output the play group and tape record follow deck control, even with the deck
// offline. In Playback the play group and both marks need a clip, and the deck does not matter.
// Capture's marks need a deck that is both controlled and online, Output offers the in mark for an
// online deck but no out mark, and Record needs Capture with a device index of 0 or more.
TEST_F(TransportCommands, DeckStateEnablesTheButtons) {
    struct Case {
        QmrViewerMode mode;
        bool deckOn;
        bool online;
        int device;
        QString clip;
        bool play;
        bool markIn;
        bool markOut;
        bool tapeRecord;
        bool record;
    };
    const QString clip = QStringLiteral("/clips/a.mov");
    const Case cases[] = {
        {QmrViewerMode::Capture, false, false, -1, {}, false, false, false, false, false},
        {QmrViewerMode::Capture, false, false, 0, {}, false, false, false, false, true},
        {QmrViewerMode::Capture, true, false, 0, {}, true, false, false, true, true},
        {QmrViewerMode::Capture, true, true, 0, {}, true, true, true, true, true},
        {QmrViewerMode::Playback, true, true, 0, {}, false, false, false, false, false},
        {QmrViewerMode::Playback, false, false, 0, clip, true, true, true, false, false},
        {QmrViewerMode::Output, true, true, 0, {}, true, true, false, true, false},
        {QmrViewerMode::Output, false, true, 0, {}, false, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " deck " << c.deckOn << " online " << c.online);
        enterMode(c.mode, c.clip);
        // Set before the update, which is what works out the Record button: with index -1 Capture
        // keeps it disabled.
        m_bridge->setDeviceIndex(c.device);
        m_transport->updateTransportBasedOnDeckMode(c.mode, c.deckOn, c.online);
        const auto flags = m_bridge->modeRecord(c.mode).flags;
        EXPECT_EQ(flags.playPause, c.play);
        // These seven buttons and the shuttle share the one playPause flag, so they go on and off
        // together.
        for (auto b : {QmrTransport::kBackward, QmrTransport::kStepBackward, QmrTransport::kPlayPause,
                       QmrTransport::kStepForward, QmrTransport::kForward, QmrTransport::kInpoint,
                       QmrTransport::kOutpoint}) {
            EXPECT_EQ(m_transport->button(b)->isEnabled(), c.play) << b;
        }
        EXPECT_EQ(m_transport->shuttle()->isEnabled(), c.play);
        EXPECT_EQ(m_transport->button(QmrTransport::kSetInpoint)->isEnabled(), c.markIn);
        EXPECT_EQ(m_transport->button(QmrTransport::kSetOutpoint)->isEnabled(), c.markOut);
        EXPECT_EQ(m_transport->button(QmrTransport::kTapeRecord)->isEnabled(), c.tapeRecord);
        EXPECT_EQ(m_transport->button(QmrTransport::kRecord)->isEnabled(), c.record);
        // Frame grab and log clip keep their defaults.
        EXPECT_EQ(flags.logClip, c.mode == QmrViewerMode::Capture);
        EXPECT_EQ(flags.frameGrab, c.mode != QmrViewerMode::Output);
        if (c.mode == QmrViewerMode::Playback) {
            EXPECT_TRUE(flags.loopAvailable);
        }
    }
}

TEST_F(TransportCommands, RecordButtonBlinksWhileCapturing) {
    enterMode(QmrViewerMode::Capture);
    m_transport->timerTick();
    EXPECT_EQ(m_transport->recordIconShown(), 0);
    QmrDataSingleton::setCapturing(true);
    // The first lit stretch is two ticks long, the dark one after it three, and the next lit one
    // at least three. The pattern only holds from a fresh start, which is why SetUp resets the
    // blink.
    const int expected[] = {1, 1, 0, 0, 0, 1, 1, 1};
    for (int tick = 0; tick < 8; ++tick) {
        m_transport->timerTick();
        EXPECT_EQ(m_transport->recordIconShown(), expected[tick]) << "tick " << tick + 1;
    }
    QmrDataSingleton::setCapturing(false);
    // One tick after capturing ends the plain icon is back, and a new capture lights it on its
    // first tick whatever phase the last one stopped in.
    m_transport->timerTick();
    EXPECT_EQ(m_transport->recordIconShown(), 0);
    QmrDataSingleton::setCapturing(true);
    m_transport->timerTick();
    EXPECT_EQ(m_transport->recordIconShown(), 1);
}

// The tick reads the deck rate setting afresh, so a change in the preferences reaches the bridge
// without a new mode or clip. It also sets the play button from the engine's state, so playback
// that ends by itself releases the button.
TEST_F(TransportCommands, TickCopiesTheDeckRateAndThePlayState) {
    enterMode(QmrViewerMode::Playback, QStringLiteral("/clips/a.mov"));
    // Row 0 of the deck rates, then row 3.
    for (int row : {0, 3}) {
        QSettings().setValue("prefs/deck_timebase", row);
        QOVTimeBase expected;
        // The expected rate is read through the preference store instead of being written out
        // here, so the test checks that the tick passes on the stored rate and does not fix which
        // rate a row means.
        QmrPreferenceStore::deckTimeBase(expected);
        m_transport->timerTick();
        EXPECT_EQ(m_bridge->panelFields().deckTimeBase, expected) << row;
    }
    setPlaying(true);
    m_transport->timerTick();
    EXPECT_TRUE(m_transport->button(QmrTransport::kPlayPause)->isChecked());
    setPlaying(false);
    m_transport->timerTick();
    EXPECT_FALSE(m_transport->button(QmrTransport::kPlayPause)->isChecked());
}

TEST_F(TransportCommands, KeepsThePositionAndTheDeckPosition) {
    enterMode(QmrViewerMode::Playback, QStringLiteral("/clips/a.mov"));
    m_transport->updateEditInfo(QmrEditInfo(QmrEditInfo::kSourceBin, QmrEditInfo::kChangeLoaded, 0,
                                            QmrViewerMode::Playback, QStringLiteral("/clips/a.mov"), 0, 100, 0, 100,
                                            false, QOVTimeBase(25, 1)));
    m_transport->setPosition(42, true);
    m_transport->keepPosition();
    // The slider's position is kept on the bridge, so it is there to return to after the transport
    // has shown something else.
    EXPECT_EQ(m_bridge->panelFields().resumeFrame, 42);
    m_transport->setDeckOffset(1234);
    m_bridge->setDeckOnline(false);
    // Offline hides the deck position behind -1 but does not discard it: once online again the
    // same 1234 comes back without a new setDeckOffset. Callers have to treat -1 as "no position",
    // as the mark slots do.
    EXPECT_EQ(m_transport->deckPosition(), -1);
    m_bridge->setDeckOnline(true);
    EXPECT_EQ(m_transport->deckPosition(), 1234);
}

}  // namespace
