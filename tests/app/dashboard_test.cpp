// The timecode and deck-status bar on the recording bridge, offscreen: the
// edit records of every change type in each mode (ranges, values, which
// fields take typing, labels, the play range given to the engine, the
// bridge's timecode slots in both displays), typing and Return in the
// fields as a person types, and the deck status word with its flags.
#include "app/viewer/dashboard.h"

#include "app/editinfo.h"
#include "app/guinames.h"
#include "app/services/datasingleton.h"
#include "app/viewer/transport.h"
#include "app/viewer/viewerstate.h"
#include "app/widgets/qmrtimecodeedit.h"
#include "app/widgets/qovwidgets.h"
#include "streams/records/datacontrol.h"
#include "streams/records/dataframework.h"
#include "streams/records/dataprotocolstatus.h"
#include "tests/app/support/qstringprinter.h"
#include "tests/app/support/recordingbridge.h"
#include "tests/app/support/viewermodeprinter.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

using apptest::RecordingBridge;

constexpr QmrViewerMode kCapture = QmrViewerMode::Capture;
constexpr QmrViewerMode kPlayback = QmrViewerMode::Playback;
constexpr QmrViewerMode kOutput = QmrViewerMode::Output;
const QOVTimeBase kPal(25, 1);
// A clip of 300 frames from 01:00:00:00 at 25 fps, marked 10 to 99.
constexpr int64_t kHour = 90000;

// An hour at 25 frames a second is 3600 x 25 = 90000, so the clip covers frames 90000 to 90299,
// both ends included. The marks are inclusive too: 10 to 99 is 90 frames.
QmrEditInfo clip(QmrViewerMode mode, int changeType = QmrEditInfo::kChangeLoaded) {
    QmrEditInfo info(QmrEditInfo::kSourceViewer, changeType, QMR::kGenreVideo, mode, "/media/clip.mov", kHour,
                     kHour + 299, kHour + 10, kHour + 99, false, kPal);
    // The position is not among the constructor's arguments and has to be set on its own.
    info.setCurrentFrame(kHour + 50);
    return info;
}

// Puts a field's limits and value into one comparison, so a failure shows the three together. The
// members are int while the frames are int64_t; the braces in the tables compile because those
// frames are constants that fit.
struct Range {
    int minimum;
    int maximum;
    int value;
};

bool operator==(const Range& a, const Range& b) {
    return a.minimum == b.minimum && a.maximum == b.maximum && a.value == b.value;
}

// GoogleTest finds this by its name and argument type, and prints a readable range in place of raw
// bytes.
void PrintTo(const Range& r, std::ostream* os) { *os << "[" << r.minimum << ".." << r.maximum << "] " << r.value; }

Range rangeOf(const QmrTimeCodeEdit* field) { return {field->minimum(), field->maximum(), field->frame()}; }

// Each test gets a new dashboard on a bridge that records its calls, so the tests judge both what
// the fields show and what was sent to the engine.
class Dashboard : public testing::Test {
protected:
    void SetUp() override {
        dash = std::make_unique<QmrDashboard>(&bridge);
        // The timer is stopped so that the deck status changes when a test calls tick() and at no
        // other moment. The one test that needs real timing starts it again.
        dash->timer()->stop();
    }
    void TearDown() override {
        dash.reset();
        // These two flags belong to the whole program, and a failed test could leave them set. The
        // next test's ticks would then keep the old deck word.
        QmrDataSingleton::setCapturing(false);
        QmrDataSingleton::setDeckControlActive(false);
    }

    // Focus and typed keys need an active window, so tests that type call this first. A failed
    // ASSERT in here returns to the test without ending it.
    void show() {
        dash->show();
        dash->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dash.get()));
    }
    // The slot is called by its name as text, so a rename would still compile and fail when the
    // test runs.
    void tick() { QMetaObject::invokeMethod(dash.get(), "timerTick"); }
    void setMode(QmrViewerMode mode) { bridge.setMode(mode); }
    // The last framework record set on the bridge; null when none was.
    std::shared_ptr<StreamsData> lastFramework() const {
        // clearCalls() empties the recorded list, so after it null means that the play range was
        // not touched since.
        const auto sets = bridge.callsOf("Set", "StreamsDataFramework");
        return sets.empty() ? nullptr : sets.back().record;
    }
    // The positions written to the bridge as seeks.
    std::vector<int64_t> seeks() const {
        // The dashboard writes its commands as control records. Those that are not a seek are left
        // out, so tests can compare the list exactly.
        std::vector<int64_t> frames;
        for (const auto& call : bridge.callsOf("Write", "StreamsDataControl"))
            if (call.record->GetType64(StreamsDataControl::Command) == kCommandGoTo)
                frames.push_back(call.record->GetType64(StreamsDataControl::Argument));
        return frames;
    }
    QString slotText(int slot) const { return bridge.panelFields().timecodes[size_t(slot)]; }

    // Declared before the dashboard, which holds a pointer to it. Members are destroyed in reverse
    // order, so the bridge outlives its user.
    RecordingBridge bridge;
    std::unique_ptr<QmrDashboard> dash;
};

TEST_F(Dashboard, ALoadSetsRangesRatesEditabilityLabelsAndThePlayRangeInEachMode) {
    for (QmrViewerMode mode : {kCapture, kPlayback, kOutput}) {
        SCOPED_TRACE(mode);
        // Each mode starts with an empty record, as the count of queries below is for one load.
        bridge.clearCalls();
        // A clip load and a mode change both carry the full record, and both must set up the
        // fields in the same way.
        dash->updateEditInfo(clip(mode, mode == kPlayback ? QmrEditInfo::kChangeLoaded : QmrEditInfo::kChangeMode));
        // The in mark may go from the clip's first frame up to the out mark, and the out mark from
        // the in mark to the clip's last frame. The two therefore can't cross by way of the
        // fields' limits.
        EXPECT_EQ(rangeOf(dash->inEdit()), (Range{kHour, kHour + 99, kHour + 10}));
        EXPECT_EQ(rangeOf(dash->outEdit()), (Range{kHour + 10, kHour + 299, kHour + 99}));
        // The value is 99 - 10 + 1 = 90, as both marks count. After a load the upper limit is the
        // whole clip's 300 frames, not the 290 left from the in mark.
        EXPECT_EQ(rangeOf(dash->durationEdit()), (Range{1, 300, 90}));
        EXPECT_EQ(rangeOf(dash->currentEdit()), (Range{kHour, kHour + 299, kHour + 50}));
        EXPECT_EQ(dash->inEdit()->text(), "01:00:00:10");
        EXPECT_EQ(dash->outEdit()->text(), "01:00:03:24");
        // 90 frames at 25 a second are 3 seconds and 15 frames. The duration is a plain count and
        // does not start at the clip's hour.
        EXPECT_EQ(dash->durationEdit()->text(), "00:00:03:15");
        EXPECT_EQ(dash->currentEdit()->text(), "01:00:02:00");
        EXPECT_FALSE(dash->inEdit()->isReadOnly());
        // In output mode the in mark is the one field that takes typing; the other three just show
        // their values.
        for (QmrTimeCodeEdit* field : {dash->outEdit(), dash->durationEdit(), dash->currentEdit()})
            EXPECT_EQ(field->isReadOnly(), mode == kOutput);
        EXPECT_EQ(dash->inLabel()->text(), mode == kPlayback ? "IN" : "VTR IN");
        EXPECT_EQ(dash->outLabel()->text(), mode == kPlayback ? "OUT" : "VTR OUT");
        auto framework = lastFramework();
        ASSERT_TRUE(framework);
        // The play range is given in absolute frames, with the clip's hour included, and not
        // counted from the clip's start.
        EXPECT_EQ(framework->GetType64(StreamsDataFramework::In), kHour + 10);
        EXPECT_EQ(framework->GetType64(StreamsDataFramework::Out), kHour + 99);
        EXPECT_EQ(framework->GetType64(StreamsDataFramework::MediaFirst), kHour);
        EXPECT_EQ(framework->GetType64(StreamsDataFramework::MediaLast), kHour + 299);
        EXPECT_EQ(bridge.callsOf("Query", "StreamsDataFramework").size(), 1u) << "query, change, set";
        EXPECT_EQ(slotText(QmrDashboard::kSlotIn), "01:00:00:10");
        EXPECT_EQ(slotText(QmrDashboard::kSlotOut), "01:00:03:24");
        EXPECT_EQ(slotText(QmrDashboard::kSlotDuration), "00:00:03:15");
    }
}

// What one short record should do to the clip loaded just before it. The expected ranges are
// complete, so a field the record should leave alone is checked as well.
struct Change {
    const char* name;
    int type;
    // What the two values mean depends on the type: one mark, a position, both marks, or nothing
    // at all for a rate.
    int64_t value1;
    int64_t value2;
    Range in;
    Range out;
    Range duration;
    int64_t frameworkIn;   // -1: not set
    int64_t frameworkOut;  // -1: not set
};

void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }

class DashboardChange : public Dashboard, public testing::WithParamInterface<Change> {};

TEST_P(DashboardChange, TakesWhatTheTypeCarries) {
    const Change c = GetParam();
    for (QmrViewerMode mode : {kCapture, kPlayback, kOutput}) {
        SCOPED_TRACE(mode);
        // The clip is loaded again for each mode, so each starts from the marks 10 and 99. The
        // bridge is cleared after that, or the load's own play range would be found below.
        dash->updateEditInfo(clip(mode));
        bridge.clearCalls();
        QmrEditInfo change(QmrEditInfo::kSourceViewer, c.type, c.value1, c.value2);
        // The short constructor sets no mode, and a record without one is ignored.
        change.setMode(mode);
        change.setTimeBase(kPal);
        change.setDropFrame(false);
        dash->updateEditInfo(change);
        EXPECT_EQ(rangeOf(dash->inEdit()), c.in);
        EXPECT_EQ(rangeOf(dash->outEdit()), c.out);
        EXPECT_EQ(rangeOf(dash->durationEdit()), c.duration);
        // The text is compared with the one belonging to the new value, since a field could hold
        // the right frame and still show the old text.
        EXPECT_EQ(dash->inEdit()->text(), dash->inEdit()->textOfFrame(c.in.value)) << "refreshed";
        EXPECT_EQ(dash->durationEdit()->text(), dash->durationEdit()->textOfFrame(c.duration.value));
        auto framework = lastFramework();
        // With both expected values at -1 there must be no framework record at all. With one at
        // -1, a record must exist but that end of it is not checked.
        if (c.frameworkIn < 0 && c.frameworkOut < 0) {
            EXPECT_FALSE(framework) << "positions and rates leave the play range";
            continue;
        }
        ASSERT_TRUE(framework);
        if (c.frameworkIn >= 0) {
            EXPECT_EQ(framework->GetType64(StreamsDataFramework::In), c.frameworkIn);
        }
        if (c.frameworkOut >= 0) {
            EXPECT_EQ(framework->GetType64(StreamsDataFramework::Out), c.frameworkOut);
        }
        // The bridge's slots have to follow the fields, because the transport reads its timecodes
        // from there.
        EXPECT_EQ(slotText(QmrDashboard::kSlotIn), dash->inEdit()->timecodeOfFrame(c.in.value));
        EXPECT_EQ(slotText(QmrDashboard::kSlotDuration), dash->durationEdit()->timecodeOfFrame(c.duration.value));
    }
}

// Moving the in mark to 20 leaves 99 - 20 + 1 = 80 frames and at most 299 - 20 + 1 = 280. Moving
// the out mark to 200 gives 191 and keeps the limit of 300. Moving the in mark to 100 with the
// duration kept puts the out mark at 100 + 90 - 1 = 189. With both marks moved, 299 - 5 + 1 = 295
// is value and limit alike.
INSTANTIATE_TEST_SUITE_P(
    Table, DashboardChange,
    testing::Values(
        Change{"MarkIn", 3, kHour + 20, 0, {kHour, kHour + 99, kHour + 20}, {kHour + 20, kHour + 299, kHour + 99},
               {1, 280, 80}, kHour + 20, -1},
        Change{"MarkOut", 4, kHour + 200, 0, {kHour, kHour + 200, kHour + 10}, {kHour + 10, kHour + 299, kHour + 200},
               {1, 300, 191}, -1, kHour + 200},
        Change{"MarkInKeepingTheDuration", 5, kHour + 100, 0, {kHour, kHour + 189, kHour + 100},
               {kHour + 100, kHour + 299, kHour + 189}, {1, 200, 90}, kHour + 100, kHour + 189},
        // The out mark on the clip's last frame: the whole range fits.
        Change{"BothMarksToTheEnd", 6, kHour + 5, kHour + 299, {kHour, kHour + 299, kHour + 5},
               {kHour + 5, kHour + 299, kHour + 299}, {1, 295, 295}, kHour + 5, kHour + 299},
        Change{"Position", 7, kHour + 123, 0, {kHour, kHour + 99, kHour + 10}, {kHour + 10, kHour + 299, kHour + 99},
               {1, 300, 90}, -1, -1},
        Change{"Rate", 8, 0, 0, {kHour, kHour + 99, kHour + 10}, {kHour + 10, kHour + 299, kHour + 99}, {1, 300, 90},
               -1, -1}),
    [](const testing::TestParamInfo<Change>& info) { return std::string(info.param.name); });

TEST_F(Dashboard, PositionAndRateRecordsRestyleTheFields) {
    dash->updateEditInfo(clip(kPlayback));
    QmrEditInfo position(QmrEditInfo::kSourceViewer, QmrEditInfo::kChangePosition, kHour + 123, 0);
    position.setMode(kPlayback);
    position.setTimeBase(kPal);
    position.setDropFrame(false);
    dash->updateEditInfo(position);
    // 123 frames past the hour are 4 seconds and 23 frames at 25 a second.
    EXPECT_EQ(dash->currentEdit()->text(), "01:00:04:23");

    // The record brings a new rate and drop-frame counting but no marks. The fields must restyle
    // the values they already hold, which shows in the ";" before the frames, and the bridge's
    // slot must change with them.
    const QOVTimeBase ntsc(30000, 1001);
    QmrEditInfo rate(QmrEditInfo::kSourceViewer, QmrEditInfo::kChangeRate, 0, 0);
    rate.setMode(kPlayback);
    rate.setTimeBase(ntsc);
    rate.setDropFrame(true);
    dash->updateEditInfo(rate);
    for (QmrTimeCodeEdit* mark : {dash->inEdit(), dash->outEdit(), dash->durationEdit()}) {
        EXPECT_TRUE(mark->isDropFrame());
        EXPECT_TRUE(mark->text().contains(';')) << mark->text().toStdString();
    }
    EXPECT_TRUE(slotText(QmrDashboard::kSlotIn).contains(';'));
}

TEST_F(Dashboard, AMarkInKeepingADurationOfNothingKeepsOneFrame) {
    QmrEditInfo empty(QmrEditInfo::kSourceViewer, QmrEditInfo::kChangeMode, QMR::kGenreVideo, kCapture, QString(), 0,
                      5184000, 0, 0, false, kPal);
    dash->updateEditInfo(empty);
    EXPECT_EQ(dash->durationEdit()->minimum(), 0) << "no clip: the duration may be 0";
    dash->durationEdit()->setFrame(0);
    // With a duration of 0 the out mark would come to 500 + 0 - 1 = 499, one before the in mark.
    // The duration is raised to 1 first, so both marks land on 500.
    QmrEditInfo change(QmrEditInfo::kSourceViewer, QmrEditInfo::kChangeMarkInKeepDuration, 500, 0);
    change.setMode(kCapture);
    dash->updateEditInfo(change);
    EXPECT_EQ(dash->durationEdit()->frame(), 1);
    EXPECT_EQ(dash->outEdit()->frame(), 500);
    EXPECT_EQ(lastFramework()->GetType64(StreamsDataFramework::Out), 500);
}

// "Frames" display is for the eye only: the transport reads the slots as
// tape timecodes.
TEST_F(Dashboard, TheSlotsHoldTimecodesInFramesDisplay) {
    dash->updateEditInfo(clip(kCapture));
    // 1 turns on the "Frames" display. The fields then show the bare frame number, padded on the
    // left and followed by "F", while their values stay the same.
    dash->setFrameDisplay(1);
    EXPECT_EQ(dash->inEdit()->text(), "  90010 F");
    // 20 to 250 is 231 frames, which the slot shows as 9 seconds and 6 frames. The record arrives
    // while frames are displayed, so a slot filled from the visible text would hold "231 F"
    // instead.
    QmrEditInfo change(QmrEditInfo::kSourceViewer, QmrEditInfo::kChangeMarks, kHour + 20, kHour + 250);
    change.setMode(kCapture);
    dash->updateEditInfo(change);
    EXPECT_EQ(dash->inEdit()->text(), "  90020 F");
    EXPECT_EQ(dash->durationEdit()->text(), "    231 F");
    EXPECT_EQ(slotText(QmrDashboard::kSlotIn), "01:00:00:20");
    EXPECT_EQ(slotText(QmrDashboard::kSlotOut), "01:00:10:00");
    EXPECT_EQ(slotText(QmrDashboard::kSlotDuration), "00:00:09:06");
    dash->setFrameDisplay(0);
    EXPECT_EQ(dash->inEdit()->text(), "01:00:00:20");
}

TEST_F(Dashboard, RecordsOfOtherTypesOrModesChangeNothing) {
    dash->updateEditInfo(clip(kPlayback));
    bridge.clearCalls();
    // Values just outside the known change types. The records have a valid mode, so it must be the
    // type that gets them ignored.
    for (int type : {0, 9, -1}) {
        QmrEditInfo odd(QmrEditInfo::kSourceViewer, type, 5, 6);
        odd.setMode(kPlayback);
        dash->updateEditInfo(odd);
    }
    // A complete load record whose one flaw is the missing mode.
    QmrEditInfo modeless = clip(QmrViewerMode::None);
    dash->updateEditInfo(modeless);
    // Not even a query may reach the bridge, so the record has to be turned away before any work
    // is done.
    EXPECT_TRUE(bridge.calls().empty());
    EXPECT_EQ(dash->inEdit()->frame(), kHour + 10);
}

struct Typing {
    const char* name;
    QmrViewerMode mode;
    int field;  // 0 in, 1 out, 2 duration
    const char* text;
    // The change type expected in the record that is sent, not one fed in. It also decides which
    // mark the value is compared with.
    int change;
    int64_t value;
};

void PrintTo(const Typing& c, std::ostream* os) { *os << c.name; }

class DashboardTyping : public Dashboard, public testing::WithParamInterface<Typing> {};

TEST_P(DashboardTyping, SendsTheEditOfTheFocusedField) {
    const Typing c = GetParam();
    // The mode is set on the bridge as well as in the record, so that both agree when the keys
    // arrive.
    setMode(c.mode);
    dash->updateEditInfo(clip(c.mode));
    show();
    QmrTimeCodeEdit* fields[] = {dash->inEdit(), dash->outEdit(), dash->durationEdit()};
    QmrTimeCodeEdit* field = fields[c.field];
    // The dashboard sends the edit of the field that has the focus, so setting the text from code
    // would not test the same path.
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());
    QSignalSpy edits(dash.get(), &QmrDashboard::setEditInfo);
    QSignalSpy clipRates(dash.get(), &QmrDashboard::newClipRateText);
    // With the old text selected, the first key replaces it instead of being inserted.
    field->selectAll();
    QTest::keyClicks(field, c.text);
    ASSERT_GT(edits.count(), 0);
    // Edits may already go out while the text is incomplete, so the last one is taken, as it
    // belongs to the finished text.
    const QmrEditInfo sent = edits.last()[0].value<QmrEditInfo>();
    EXPECT_EQ(sent.source(), QmrEditInfo::kSourceDashboard);
    EXPECT_EQ(sent.changeType(), c.change);
    // A mark-out record carries its frame as the out mark; the other types in the table carry
    // theirs as the in mark.
    const int64_t value = c.change == QmrEditInfo::kChangeMarkOut ? sent.markOut() : sent.markIn();
    EXPECT_EQ(value, c.value);
    EXPECT_FALSE(sent.isDragging());
    EXPECT_EQ(clipRates.count() > 0, c.mode == kOutput);
}

// In playback an in mark typed past the out mark is held at 99. In capture the same text, frame
// 125, is taken and sent as type 5, which moves the out mark along. Output sends type 5 even for
// 25, which lies before the out mark. A duration of 2 seconds is 50 frames, so the out mark
// becomes 10 + 50 - 1 = 59, and a duration of 0 counts as one frame.
INSTANTIATE_TEST_SUITE_P(
    Table, DashboardTyping,
    testing::Values(Typing{"PlaybackIn", kPlayback, 0, "01:00:00:20", 3, kHour + 20},
                    Typing{"PlaybackInClampedToTheOut", kPlayback, 0, "01:00:05:00", 3, kHour + 99},
                    Typing{"PlaybackOut", kPlayback, 1, "01:00:08:00", 4, kHour + 200},
                    Typing{"PlaybackDuration", kPlayback, 2, "00:00:02:00", 4, kHour + 10 + 50 - 1},
                    Typing{"CaptureInBeforeTheOut", kCapture, 0, "01:00:00:20", 3, kHour + 20},
                    Typing{"CaptureInPastTheOutKeepsTheDuration", kCapture, 0, "01:00:05:00", 5, kHour + 125},
                    Typing{"CaptureDurationOfNothingIsOneFrame", kCapture, 2, "00", 4, kHour + 10},
                    Typing{"OutputIn", kOutput, 0, "01:00:01:00", 5, kHour + 25}),
    [](const testing::TestParamInfo<Typing>& info) { return std::string(info.param.name); });

TEST_F(Dashboard, ReturnInTheCurrentFieldSeeksTheTypedFrame) {
    setMode(kPlayback);
    dash->updateEditInfo(clip(kPlayback));
    show();
    QSignalSpy stops(dash.get(), &QmrDashboard::requestStop);
    QSignalSpy gaveUp(dash.get(), &QmrDashboard::giveUpFocus);
    dash->currentEdit()->setFocus();
    // The stop is asked for as soon as the field gets the focus, before any key, so the position
    // doesn't move on while someone types.
    ASSERT_EQ(stops.count(), 1) << "typing a position stops playback";
    EXPECT_EQ(stops[0][0].toString(), QmrDashboard::kPlaybackStopReason);
    dash->currentEdit()->selectAll();
    QTest::keyClicks(dash->currentEdit(), "01:00:04:00");
    // Return does two things: it seeks, and it gives up the focus so that later keys don't land in
    // the field.
    QTest::keyClick(dash->currentEdit(), Qt::Key_Return);
    EXPECT_EQ(gaveUp.count(), 1);
    EXPECT_FALSE(dash->currentEdit()->hasFocus());
    // The absolute frame, within a clip that starts at an hour.
    EXPECT_EQ(seeks(), (std::vector<int64_t>{kHour + 100}));

    // In "Frames" display the typed number is the frame.
    bridge.clearCalls();
    dash->setFrameDisplay(1);
    dash->currentEdit()->setFocus();
    dash->currentEdit()->selectAll();
    // Typed without the "F" the display adds, and with the clip's hour included: 90200 is 200
    // frames into the clip.
    QTest::keyClicks(dash->currentEdit(), "90200");
    QTest::keyClick(dash->currentEdit(), Qt::Key_Return);
    EXPECT_EQ(seeks(), (std::vector<int64_t>{kHour + 200}));
}

// A mistyped timecode (letters, 61 seconds) in a mark or in the current
// field: from the first refused key on nothing is sent and nothing cued,
// Return hands nothing on, and the field shows its value again.
TEST_F(Dashboard, MistypedTimecodesSendNothing) {
    setMode(kPlayback);
    dash->updateEditInfo(clip(kPlayback));
    show();
    struct Case {
        QmrTimeCodeEdit* field;
        // Keys are sent in two parts because the first part alone is valid and does move the
        // field.
        const char* taken;    // typed first, a whole timecode
        const char* refused;  // then typed on, making it none
    };
    const Case cases[] = {
        {dash->inEdit(), "01:0", "a:1b:00"},
        {dash->inEdit(), "01:00:6", "1:00"},
        {dash->outEdit(), "01:00:6", "1:00"},
        {dash->durationEdit(), "0:0", "a"},
        {dash->currentEdit(), "01:0", "a:1b:00"},
        {dash->currentEdit(), "01:00:6", "1:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.taken) + c.refused);
        c.field->setFocus();
        c.field->selectAll();
        QTest::keyClicks(c.field, c.taken);
        // Read after the valid part was typed, since that is the value the field has to fall back
        // to, not the one from before the typing.
        const int before = c.field->frame();
        bridge.clearCalls();
        // The spies are made and the bridge is cleared after the valid part, whose edits are
        // allowed, so what they record comes from the refused keys and Return.
        QSignalSpy edits(dash.get(), &QmrDashboard::setEditInfo);
        QSignalSpy gaveUp(dash.get(), &QmrDashboard::giveUpFocus);
        QTest::keyClicks(c.field, c.refused);
        QTest::keyClick(c.field, Qt::Key_Return);
        EXPECT_TRUE(edits.isEmpty());
        EXPECT_TRUE(gaveUp.isEmpty());
        EXPECT_TRUE(seeks().empty());
        EXPECT_EQ(c.field->frame(), before);
        EXPECT_EQ(c.field->text(), c.field->textOfFrame(before));
    }
}

// Outside playback the focus alone must not stop anything. No clip is loaded, as the mode is what
// decides.
TEST_F(Dashboard, FocusingTheCurrentFieldOutsidePlaybackStopsNothing) {
    setMode(kCapture);
    show();
    QSignalSpy stops(dash.get(), &QmrDashboard::requestStop);
    dash->currentEdit()->setFocus();
    EXPECT_EQ(stops.count(), 0);
}

struct Status {
    const char* name;
    // The code and the text decide together: code 0 without a text counts as local.
    int code;
    const char* text;
    QmrViewerMode mode;
    const char* word;
    const char* icon;
    bool online;
    // Whether the deck may be driven. This depends on the mode too: the same "Ok" gives control in
    // capture and output and none in playback.
    bool control;
};

void PrintTo(const Status& c, std::ostream* os) { *os << c.name; }

class DashboardStatus : public Dashboard, public testing::WithParamInterface<Status> {};

TEST_P(DashboardStatus, TheWordTheIconAndTheDeckFlags) {
    const Status c = GetParam();
    setMode(c.mode);
    QSignalSpy controls(dash.get(), &QmrDashboard::updateControlsBasedOnDeckMode);
    // Setting the status just stores it. The word, the icon and the flags change on the next tick,
    // hence the call that follows.
    dash->setDeckStatus(c.text, c.code);
    tick();
    // The tick tells the transport as a mode change does.
    ASSERT_EQ(controls.count(), 1);
    EXPECT_EQ(controls[0][0].value<QmrViewerMode>(), c.mode);
    // The signal gives control before online, the other way round from the table's columns. Both
    // are bool, so a mix-up would compile.
    EXPECT_EQ(controls[0][1].toBool(), c.control);
    EXPECT_EQ(controls[0][2].toBool(), c.online);
    EXPECT_EQ(dash->statusLabel()->text(), c.word);
    EXPECT_EQ(dash->remoteIconPath(), QString(":/qovapp/media/slate/") + c.icon);
    EXPECT_EQ(bridge.deckOnline(), c.online);
    EXPECT_EQ(bridge.deckControlActive(), c.control);
    // In capture the mark flags stay on whatever the deck reports, even for a tape error.
    if (c.mode == kCapture) {
        EXPECT_TRUE(bridge.modeRecord(kCapture).flags.markIn);
        EXPECT_TRUE(bridge.modeRecord(kCapture).flags.markOut);
    }
    if (c.mode == kOutput) {
        // In output the marks belong to the deck's tape, so they can be set as long as the deck is
        // online, even when it is local. Offline, the in field turns read-only.
        EXPECT_EQ(bridge.modeRecord(kOutput).flags.markIn, c.online);
        EXPECT_EQ(dash->inEdit()->isReadOnly(), !c.online);
    }
    // Repeats the signal with the stored state, without a tick or a new status, for a transport
    // that has to catch up.
    dash->refreshDeckControls(c.mode);
    ASSERT_EQ(controls.count(), 2);
    EXPECT_EQ(controls[1][0].value<QmrViewerMode>(), c.mode);
    EXPECT_EQ(controls[1][1].toBool(), c.control);
    EXPECT_EQ(controls[1][2].toBool(), c.online);
}

// Code 3 is the one that takes the deck offline. The other codes leave it online, and without a
// working "Ok" the word is "LOCAL" and control is off.
INSTANTIATE_TEST_SUITE_P(
    Table, DashboardStatus,
    testing::Values(Status{"OkWithTextInCapture", 0, "Ok", kCapture, "REMOTE", "remote-pressed.png", true, true},
                    Status{"OkWithTextInPlayback", 0, "Ok", kPlayback, "REMOTE", "remote-pressed.png", true, false},
                    Status{"OkWithTextInOutput", 0, "Ok", kOutput, "REMOTE", "remote-pressed.png", true, true},
                    Status{"OkWithoutText", 0, "", kCapture, "LOCAL", "remote.png", true, false},
                    Status{"Local", 1, "Local", kCapture, "LOCAL", "remote.png", true, false},
                    Status{"TapeOut", 2, "No tape", kOutput, "LOCAL", "remote.png", true, false},
                    Status{"Offline", 3, "Device offline", kOutput, "OFFLINE", "remote-disabled.png", false, false},
                    Status{"TapeError", 4, "Tape error", kCapture, "LOCAL", "remote.png", true, false},
                    Status{"HardError", 5, "Hard error", kCapture, "LOCAL", "remote.png", true, false},
                    Status{"Unknown", 6, "Unknown", kPlayback, "LOCAL", "remote.png", true, false}),
    [](const testing::TestParamInfo<Status>& info) { return std::string(info.param.name); });

TEST_F(Dashboard, TheWordFollowsTheStateNotTheCode) {
    setMode(kCapture);
    dash->setDeckStatus("", 0);
    tick();
    EXPECT_EQ(dash->statusLabel()->text(), "LOCAL");
    dash->setDeckStatus("Ok", 0);
    tick();
    EXPECT_EQ(dash->statusLabel()->text(), "REMOTE");
    EXPECT_TRUE(bridge.deckControlActive());
    // The same word in another mode takes that mode's deck control.
    setMode(kPlayback);
    // No new status has come in. The tick must work out the control flag again from the mode,
    // although the word stays the same.
    tick();
    EXPECT_FALSE(bridge.deckControlActive());
}

TEST_F(Dashboard, WhileACaptureRunsTheWordStays) {
    setMode(kCapture);
    dash->setDeckStatus("Ok", 0);
    tick();
    QmrDataSingleton::setCapturing(true);
    // This status arrives while the tick is held back. It is kept and shows up at the end of the
    // test, without being reported a second time.
    dash->setDeckStatus("Device offline", 3);
    tick();
    EXPECT_EQ(dash->statusLabel()->text(), "REMOTE");
    EXPECT_TRUE(bridge.deckOnline());
    QmrDataSingleton::setCapturing(false);
    // Deck control and capture hold the word independently, so the tick may go on only when both
    // flags are off.
    QmrDataSingleton::setDeckControlActive(true);
    tick();
    EXPECT_EQ(dash->statusLabel()->text(), "REMOTE") << "nor while a deck-driven operation runs";
    QmrDataSingleton::setDeckControlActive(false);
    tick();
    EXPECT_EQ(dash->statusLabel()->text(), "OFFLINE");
    EXPECT_FALSE(bridge.deckOnline());
}

// Wired as the viewer wires them, with both timers running: a deck that
// drops or comes back reaches the transport's deck buttons within a tick or
// two, with no mode change in between.
TEST_F(Dashboard, TheTransportFollowsTheDeckWithoutAModeChange) {
    setMode(kCapture);
    QmrTransport transport(nullptr, &bridge);
    QObject::connect(dash.get(), &QmrDashboard::updateControlsBasedOnDeckMode, &transport,
                     &QmrTransport::updateTransportBasedOnDeckMode);
    // Sends the starting state once, since the transport was connected after the dashboard had
    // been set up.
    dash->refreshDeckControls(kCapture);
    dash->timer()->start();
    // Evaluated again and again while waiting, so it has to read the buttons afresh each time.
    const auto deckButtons = [&] {
        return transport.button(QmrTransport::kTapeRecord)->isEnabled() &&
               transport.button(QmrTransport::kPlayPause)->isEnabled();
    };
    // Three ticks allow for a status that arrives just after a tick, with some time to spare.
    const int limit = 3 * QmrDashboard::kTickMilliseconds;
    dash->setDeckStatus("Ok", 0);
    EXPECT_TRUE(QTest::qWaitFor(deckButtons, limit));
    dash->setDeckStatus("Device offline", 3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !deckButtons(); }, limit));
    EXPECT_FALSE(transport.button(QmrTransport::kSetInpoint)->isEnabled());
    dash->setDeckStatus("Ok", 0);
    EXPECT_TRUE(QTest::qWaitFor(deckButtons, limit));
    EXPECT_EQ(bridge.mode(), kCapture);
}

// Nothing connects to it; called, it seeks the deck's frame of the text:
// half a high-rate clip's frame on a deck that counts at most 30 a second.
TEST_F(Dashboard, ACurrentFieldScrubSeeksTheDecksFrame) {
    StreamsDataProtocolStatus protocol;
    // The deck counts at 30000/1001, so a clip at 60000/1001 has two frames for each of the
    // deck's.
    protocol.SetTypeTimeBase(StreamsDataProtocolStatus::TimeBase, QOVTimeBase(30000, 1001));
    bridge.prime(&protocol);
    setMode(kPlayback);
    const QOVTimeBase clipRates[] = {QOVTimeBase(60000, 1001), QOVTimeBase(30000, 1001)};
    for (const QOVTimeBase& rate : clipRates) {
        QmrViewerState::ModeRecord record = bridge.modeRecord(kPlayback);
        // The clip's rate is taken from the mode record on the bridge, so it is changed there and
        // not through an edit record.
        record.timeBase = rate;
        bridge.setModeRecord(kPlayback, record);
        dash->setFrameDisplay(1);
        dash->currentEdit()->setText("   1000 F");
        bridge.clearCalls();
        QMetaObject::invokeMethod(dash.get(), "currentTimecodeEdit", Q_ARG(QString, dash->currentEdit()->text()));
        // Frame 1000 at the doubled rate is the deck's frame 500; at equal rates it stays 1000.
        EXPECT_EQ(seeks(), (std::vector<int64_t>{rate == clipRates[0] ? 500 : 1000}));
        // The slot keeps the clip's own frame, 1000 in both cases, and holds it as a timecode even
        // though the field shows frames.
        EXPECT_EQ(slotText(QmrDashboard::kSlotCurrent), dash->currentEdit()->timecodeOfFrame(1000));
        EXPECT_FALSE(slotText(QmrDashboard::kSlotCurrent).contains('F'));
    }
}

TEST_F(Dashboard, ClearShowAndSeek) {
    dash->updateEditInfo(clip(kOutput));
    QSignalSpy edits(dash.get(), &QmrDashboard::setEditInfo);
    // The argument chooses drop-frame style, so the zeros are written with a ";" before the
    // frames.
    dash->clearTimecodes(true);
    EXPECT_EQ(dash->inEdit()->text(), "00:00:00;00");
    EXPECT_EQ(dash->durationEdit()->text(), "00:00:00;00");
    EXPECT_EQ(edits.count(), 0) << "a cleared display moves no mark";
    dash->clearTimecodes(false);
    EXPECT_EQ(dash->outEdit()->text(), "00:00:00:00");

    dash->showCurrentFrame(1, 1234, true);
    EXPECT_EQ(dash->currentEdit()->text(), "   1234 F");
    // The loaded clip starts at frame 90000, which would shut out 1234, so the field's lower limit
    // has to come down to 0 to show it.
    EXPECT_EQ(dash->currentEdit()->minimum(), 0);
    dash->showCurrentFrame(0, 50, false);
    // Frame 50 reads as 2 seconds because the time base of the loaded clip, 25 a second, still
    // applies.
    EXPECT_EQ(dash->currentEdit()->text(), "00:00:02:00");
    EXPECT_EQ(dash->timeBase(), kPal);

    bridge.clearCalls();
    // The frame goes to the bridge as it is, with no clip start added or taken away.
    dash->gotoFrame(kHour + 7);
    EXPECT_EQ(seeks(), (std::vector<int64_t>{kHour + 7}));
}

}  // namespace
