// The viewer on the recording bridge, offscreen: which records each mode
// keeps from each kind of edit record, the mode switch with the positions
// each mode remembers, the card's modes, the key table, and a clip the bin
// dropped.
#include "app/viewer/viewer.h"

#include "app/services/datasingleton.h"
#include "app/viewer/dashboard.h"
#include "app/viewer/transport.h"
#include "app/widgets/qmrframeslider.h"
#include "app/widgets/qmrtimecodeedit.h"
#include "app/widgets/qovwidgets.h"
#include "engine/enginedatamerrow.h"
#include "streams/records/datacontrol.h"
#include "streams/records/dataeditstatus.h"
#include "streams/records/dataframeworkstatus.h"
#include "streams/records/dataprotocolsetting.h"
#include "tests/app/support/qstringprinter.h"
#include "tests/app/support/standinviewer.h"
#include "tests/app/support/viewermodeprinter.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

using apptest::StandInViewer;
using apptest::WrittenCommand;

constexpr QmrViewerMode kCapture = QmrViewerMode::Capture;
constexpr QmrViewerMode kPlayback = QmrViewerMode::Playback;
constexpr QmrViewerMode kOutput = QmrViewerMode::Output;
const QString kClipA = QStringLiteral("/clips/a.mov");
const QString kClipB = QStringLiteral("/clips/b.mov");

// Each test builds a viewer on a recording bridge with make(), drives it through its public calls
// or key events, and then reads back the commands and mode records the bridge holds. The capturing
// and deck control flags are static and the settings persist, so both are put back to a known
// state around each test.
class ViewerRouting : public testing::Test {
protected:
    void SetUp() override {
        QSettings().clear();
        QmrDataSingleton::setCapturing(false);
        QmrDataSingleton::setDeckControlActive(false);
    }
    // The viewer goes first, so that the flags are cleared after the last code of the rig that
    // could set them has run.
    void TearDown() override {
        rig.reset();
        QmrDataSingleton::setCapturing(false);
        QmrDataSingleton::setDeckControlActive(false);
    }
    // The calls made while the viewer was built are dropped, so a test sees only what it causes
    // itself. The assignment builds the new rig before it destroys the old one, which is why tests
    // that call make() repeatedly reset `rig` first: two viewers never live at once.
    void make(QmrViewerMode mode, StandInViewer::Capabilities capabilities = {}) {
        rig = std::make_unique<StandInViewer>(mode, capabilities);
        rig->bridge().clearCalls();
    }
    QmrViewer& viewer() { return rig->viewer(); }
    apptest::GuiThreadBridge& bridge() { return rig->bridge(); }
    // Returns a copy. A test has to ask again after a change, as an earlier copy does not follow
    // the stored record.
    QmrViewerState::ModeRecord record(QmrViewerMode mode) { return bridge().modeRecord(mode); }
    QWidget* segment(QmrViewerMode mode) { return rig->modeControl().segmentWidget(QMR::viewerModeIndex(mode)); }
    // The last control command written, or none (command 0).
    WrittenCommand lastCommand() const {
        const auto all = rig->commands();
        return all.empty() ? WrittenCommand{} : all.back();
    }
    int count(int64_t command) const {
        int n = 0;
        for (const WrittenCommand& c : rig->commands()) n += c.command == command;
        return n;
    }
    // sendEvent delivers the event before it returns, straight to the viewer, so the effect can be
    // checked on the next line and the window needs no focus. `repeat` marks the event as
    // auto-repeat, which the viewer treats differently from a real press or release.
    void key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool press = true, bool repeat = false) {
        QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, code, modifiers, QString(), repeat);
        QCoreApplication::sendEvent(&viewer(), &event);
    }

    std::unique_ptr<StandInViewer> rig;
};

}  // namespace

TEST_F(ViewerRouting, ComesUpInAModeTheCardServes) {
    struct Case {
        const char* what;
        QmrViewerMode requested;
        bool capture;
        bool play;
        QmrViewerMode mode;
    };
    // The two flags are the card's ability to capture and to play. A request the card cannot
    // serve, or one for no mode at all, ends in playback, whose segment stays enabled in all five
    // rows.
    const Case cases[] = {
        {"capture on a card that captures", kCapture, true, true, kCapture},
        {"output on a card that plays", kOutput, true, true, kOutput},
        {"capture on a card that cannot", kCapture, false, true, kPlayback},
        {"output on a card that cannot play", kOutput, true, false, kPlayback},
        {"a mode that does not exist", QmrViewerMode::None, true, true, kPlayback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make(c.requested, {c.capture, c.play});
        EXPECT_EQ(viewer().mode(), c.mode);
        // The segment control has to show the mode the viewer settled on, not the one requested:
        // the third row asks for capture and must show Playback.
        EXPECT_EQ(rig->modeControl().currentSegment(), QMR::viewerModeIndex(c.mode));
        EXPECT_EQ(segment(kCapture)->isEnabled(), c.capture);
        EXPECT_TRUE(segment(kPlayback)->isEnabled());
        EXPECT_EQ(segment(kOutput)->isEnabled(), c.play);
        EXPECT_EQ(viewer().size(), QSize(QmrViewer::kDefaultWidth, QmrViewer::kDefaultHeight));
        EXPECT_EQ(viewer().objectName(), "viewer");
        rig.reset();
    }
}

TEST_F(ViewerRouting, ModeSwitchesRememberWhereEachClipWasLeft) {
    make(kPlayback);
    // The numbers are the clip's last frame, its mark in and its mark out: the slider later ends
    // at 200, the first seek goes to 10, and End goes to 100.
    rig->loadFromBin(kClipA, 200, 10, 100);
    // No position remembered yet: the clip starts at its mark in.
    EXPECT_EQ(lastCommand().command, kCommandGoTo);
    EXPECT_EQ(lastCommand().argument, 10);
    EXPECT_EQ(viewer().loadedFile(), kClipA);
    // The output record followed the clip.
    EXPECT_EQ(record(kOutput).path, kClipA);

    viewer().transport()->setPosition(42, true);
    QSignalSpy target(&viewer(), &QmrViewer::changedModeTargetClip);
    // Cleared after the position was set, so the counts below cover the mode switch alone.
    bridge().clearCalls();
    viewer().setMode(kOutput);
    EXPECT_EQ(viewer().rememberedOffset(kPlayback, kClipA, -1), 42);
    EXPECT_EQ(count(kCommandStop), 2) << "playback's stop, then the clip's one load";
    ASSERT_EQ(target.count(), 1);
    EXPECT_EQ(target.at(0).at(0).toString(), kClipA);
    EXPECT_EQ(rig->modeControl().currentSegment(), QMR::viewerModeIndex(kOutput));

    viewer().transport()->setPosition(7, true);
    bridge().clearCalls();
    viewer().setMode(kPlayback);
    // Each mode keeps its own position for the same clip. Leaving output stores 7 there, while
    // playback's 42 is untouched and becomes the target of the one seek.
    EXPECT_EQ(viewer().rememberedOffset(kOutput, kClipA, -1), 7);
    EXPECT_EQ(lastCommand().command, kCommandGoTo);
    EXPECT_EQ(lastCommand().argument, 42) << "back where playback left it";
    EXPECT_EQ(count(kCommandGoTo), 1) << "the clip is loaded once";

    // Capture keeps no clip and remembers nothing of its own.
    viewer().transport()->setPosition(42, true);
    // The position was put at 42 just before, so leaving playback for capture stores 42 again, and
    // the last check of this test can still expect it.
    QSignalSpy names(&viewer(), &QmrViewer::changedClipName);
    viewer().setMode(kCapture);
    // The name may be announced more than once during the switch. What counts is that the last
    // announcement is empty.
    ASSERT_GE(names.count(), 1);
    EXPECT_EQ(names.last().at(0).toString(), QString());
    EXPECT_EQ(viewer().loadedFile(), QString());
    // A position that must leave no trace: after the switch back, capture's table of offsets is
    // still empty.
    viewer().transport()->setPosition(3, true);
    viewer().setMode(kPlayback);
    EXPECT_TRUE(record(kCapture).offsets.isEmpty());
    EXPECT_EQ(viewer().loadedFile(), kClipA);

    // The same mode again: nothing stopped, nothing remembered, but the
    // widgets are told (the transport's range comes back from the record).
    viewer().transport()->setPosition(50, true);
    // The range is spoiled on purpose. A maximum of 200 afterwards can only come from the viewer
    // refreshing the slider out of the playback record.
    viewer().transport()->frameSlider()->setRangeAndMarks(0, 1, 0, 1);
    bridge().clearCalls();
    viewer().setMode(kPlayback);
    EXPECT_EQ(count(kCommandStop), 1) << "only the reload of the clip";
    // Still 42 and not 50, because a position is stored when a mode is left, and choosing the
    // current mode again does not leave it.
    EXPECT_EQ(viewer().rememberedOffset(kPlayback, kClipA, -1), 42);
    EXPECT_EQ(viewer().transport()->frameSlider()->maximum(), 200);
}

TEST_F(ViewerRouting, AModeTheCardDoesNotOfferIsIgnored) {
    make(kPlayback, {false, true});
    bridge().clearCalls();
    // The refusal comes before anything reaches the bridge: the clip is not stopped and no record
    // is written, so the empty call list is as important as the unchanged mode.
    viewer().setMode(kCapture);
    EXPECT_EQ(viewer().mode(), kPlayback);
    EXPECT_TRUE(bridge().calls().empty());
}

TEST_F(ViewerRouting, EachModeKeepsWhatItsRecordsCarry) {
    // Rows: in mode m, a record of this change type (marks in 20, out 30)
    // lands in the stored record of `stored` (None: none). A mark out alone
    // travels as the first value.
    struct Case {
        QmrViewerMode mode;
        int changeType;
        QmrViewerMode stored;
    };
    // Rate and position changes carry the same 20 and 30 as the others, and must not be taken for
    // marks. Rows with None expect all three mode records to stay free of those values.
    const Case cases[] = {
        {kCapture, QmrEditInfo::kChangeMarkIn, kCapture},      {kCapture, QmrEditInfo::kChangeMarks, kCapture},
        {kCapture, QmrEditInfo::kChangePosition, QmrViewerMode::None},          {kCapture, QmrEditInfo::kChangeRate, QmrViewerMode::None},
        {kPlayback, QmrEditInfo::kChangeMarkIn, kPlayback},    {kPlayback, QmrEditInfo::kChangeMarkOut, kPlayback},
        {kPlayback, QmrEditInfo::kChangeMarkInKeepDuration, kPlayback},
        {kPlayback, QmrEditInfo::kChangeMarks, kPlayback},     {kPlayback, QmrEditInfo::kChangePosition, QmrViewerMode::None},
        {kPlayback, QmrEditInfo::kChangeNone, QmrViewerMode::None},             {kOutput, QmrEditInfo::kChangeMarks, kOutput},
        {kOutput, QmrEditInfo::kChangeMarkIn, kOutput},        {kOutput, QmrEditInfo::kChangeRate, QmrViewerMode::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " change " << c.changeType);
        make(c.mode);
        viewer().changedEditInfo(QmrEditInfo(QmrEditInfo::kSourceDashboard, c.changeType, 20, 30));
        // Every mode's record is checked, so a mark that also lands in a neighbouring mode fails.
        // The value 20 is looked for in markOut too, since a lone mark out arrives as the first
        // value: in the playback row for kChangeMarkOut, markOut becomes 20.
        for (QmrViewerMode m : {kCapture, kPlayback, kOutput}) {
            const bool changed = record(m).markIn == 20 || record(m).markOut == 20 || record(m).markOut == 30;
            EXPECT_EQ(changed, m == c.stored) << "mode record " << m;
        }
        rig.reset();
    }
}

TEST_F(ViewerRouting, CaptureTakesItsRangeAndRateFromTheCard) {
    make(kCapture);
    StreamsDataProtocolSetting setting;
    setting.SetType64(StreamsDataProtocolSetting::DropFrame, 1);
    bridge().prime(&setting);
    // The mode change is sent as an edit record and not through setMode. Afterwards the slider
    // ends at the default media out, with both marks at 0, as no clip supplies a range.
    viewer().changedEditInfo(QmrEditInfo(QmrEditInfo::kSourceViewer, QmrEditInfo::kChangeMode, kCapture));
    QmrFrameSlider* slider = viewer().transport()->frameSlider();
    EXPECT_EQ(slider->maximum(), QmrViewerState::kDefaultMediaOut);
    EXPECT_EQ(slider->inMark(), 0);
    EXPECT_EQ(slider->outMark(), 0);

    // A position at another rate than the stored one is a rate change.
    QmrEditInfo position(QmrEditInfo::kSourceVideoScreen, QmrEditInfo::kChangePosition, 5, 0);
    // The record's type is still a position change. Its time base alone makes the viewer store
    // 25/1 in the capture record, although a position by itself stores no marks there.
    position.setTimeBase(QOVTimeBase(25, 1));
    viewer().changedEditInfo(position);
    EXPECT_EQ(record(kCapture).timeBase, QOVTimeBase(25, 1));
}

TEST_F(ViewerRouting, PlaybackMarksReachTheBinAndTheOutputDuration) {
    make(kPlayback);
    rig->loadFromBin(kClipA, 200, 10, 100);
    QmrViewerState::ModeRecord output = record(kOutput);
    // 100 - 10 = 90. The difference is compared and not the marks themselves, as only the duration
    // has to carry over to output.
    EXPECT_EQ(output.markOut - output.markIn, 90) << "the output record takes the marked duration";
    // The bin holds the clip (29.97 drop frame, 201 frames from 0).
    rig->bin().addBinItems(QVariantMap{{"file_path", kClipA},
                                       {"rate", "29.97"},
                                       {"drop_frame", "Yes"},
                                       {"media_in", "00:00:00;00"},
                                       {"media_out", "00:00:06;21"}});

    // One mark change from the transport has to reach three places: the bin's item, the playback
    // record and the duration in the output record.
    viewer().changedEditInfo(QmrEditInfo(QmrEditInfo::kSourceTransport, QmrEditInfo::kChangeMarks, 20, 60));
    // The bin's item of the current clip took the marks.
    int64_t mediaIn = -1, mediaOut = -1, markIn = -1, markOut = -1;
    bool dropFrame = false;
    QOVTimeBase timeBase;
    // The values come back through the references. They start at -1, so a value that was not
    // filled in cannot pass for a mark.
    rig->bin().readEditPoints(kClipA, mediaIn, mediaOut, markIn, markOut, dropFrame, timeBase);
    EXPECT_EQ(markIn, 20);
    EXPECT_EQ(markOut, 60);
    EXPECT_EQ(record(kPlayback).markIn, 20);
    output = record(kOutput);
    // 60 - 20 = 40, down from 90. The output record follows because it still names the clip that
    // playback shows.
    EXPECT_EQ(output.markOut - output.markIn, 40) << "same clip in output: its duration follows";
}

TEST_F(ViewerRouting, OutputTakesPositionsFromOneSourceAtATime) {
    make(kOutput);
    // The two records differ only in source and position, so the transport's frame tells which of
    // them was accepted.
    QmrEditInfo fromScreen(QmrEditInfo::kSourceVideoScreen, QmrEditInfo::kChangePosition, 33, 0);
    QmrEditInfo fromViewer(QmrEditInfo::kSourceViewer, QmrEditInfo::kChangePosition, 44, 0);
    // The range is widened first so that 33, 44 and 500 all lie within it.
    viewer().transport()->frameSlider()->setRangeAndMarks(0, 1000, 0, 1000);

    // No tape position: the screen's positions count, the viewer's do not.
    viewer().changedEditInfo(fromViewer);
    EXPECT_NE(viewer().transport()->currentFrame(), 44);
    viewer().changedEditInfo(fromScreen);
    EXPECT_EQ(viewer().transport()->currentFrame(), 33);

    // The edit engine reports a tape position: the tick sends it, and the
    // screen's positions no longer count.
    bridge().setDeckControlActive(true);
    StreamsDataEditStatus edit;
    edit.SetType64(StreamsDataEditStatus::Value, 500);
    bridge().prime(&edit);
    // The tick is called by hand, so the test does not depend on a timer. It reads the primed
    // status, and the 500 both moves the transport and marks the output position as valid.
    viewer().timerTick();
    EXPECT_TRUE(viewer().outputPositionValid());
    EXPECT_EQ(viewer().transport()->currentFrame(), 500);
    // The roles are now swapped: the screen's 33 is ignored and the frame stays at 500, while the
    // viewer's 44, refused before, is accepted.
    viewer().changedEditInfo(fromScreen);
    EXPECT_EQ(viewer().transport()->currentFrame(), 500);
    viewer().changedEditInfo(fromViewer);
    EXPECT_EQ(viewer().transport()->currentFrame(), 44);

    // A value of -1 stands for no tape position. The flag is cleared on the next tick, not when
    // the status changes.
    edit.SetType64(StreamsDataEditStatus::Value, -1);
    bridge().prime(&edit);
    viewer().timerTick();
    EXPECT_FALSE(viewer().outputPositionValid());
}

TEST_F(ViewerRouting, AClipTheBinDroppedIsUnloadedOnlyWhereItIsShown) {
    make(kPlayback);
    rig->loadFromBin(kClipA, 200, 10, 100);
    bridge().clearCalls();
    viewer().itemRemovedFromBin(kClipB);
    EXPECT_TRUE(bridge().calls().empty()) << "another clip";
    EXPECT_EQ(viewer().loadedFile(), kClipA);

    viewer().itemRemovedFromBin(kClipA);
    // The clip has to leave both the viewer and the stored playback record, or a later switch back
    // to playback would find its path there again.
    EXPECT_EQ(viewer().loadedFile(), QString());
    EXPECT_EQ(record(kPlayback).path, QString());
    EXPECT_GE(count(kCommandStop), 1);

    rig.reset();
    make(kCapture);
    // In capture the loaded file is empty, so an empty path would match it if paths alone were
    // compared. The viewer must still do nothing in this mode.
    viewer().itemRemovedFromBin(QString());
    EXPECT_TRUE(bridge().calls().empty()) << "capture mode";
}

TEST_F(ViewerRouting, KeysDriveTheTransport) {
    // `last` holds command, argument and speed in that order. The speed is compared only for play
    // commands, so the 100 in the other rows is not checked.
    struct Case {
        const char* what;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool kHeld;
        WrittenCommand last;
    };
    const Case cases[] = {
        {"K pauses", Qt::Key_K, Qt::NoModifier, false, {kCommandPause, 0, 0}},
        {"J plays backwards", Qt::Key_J, Qt::NoModifier, false, {kCommandPlay, 0, -100}},
        {"J with K held steps back", Qt::Key_J, Qt::NoModifier, true, {kCommandGoToRelative, -1, 100}},
        {"L plays", Qt::Key_L, Qt::NoModifier, false, {kCommandPlay, 0, 100}},
        {"L with K held steps", Qt::Key_L, Qt::NoModifier, true, {kCommandGoToRelative, 1, 100}},
        {"Escape stops", Qt::Key_Escape, Qt::NoModifier, false, {kCommandStop, 0, 100}},
        {"Home", Qt::Key_Home, Qt::NoModifier, false, {kCommandGoTo, 0, 100}},
        {"End goes to the out mark", Qt::Key_End, Qt::NoModifier, false, {kCommandGoTo, 100, 100}},
        {"Page Up at 5 stops at 0", Qt::Key_PageUp, Qt::NoModifier, false, {kCommandGoTo, 0, 100}},
        {"Page Down", Qt::Key_PageDown, Qt::NoModifier, false, {kCommandGoTo, 15, 100}},
        {"Left", Qt::Key_Left, Qt::NoModifier, false, {kCommandGoToRelative, -1, 100}},
        {"Up", Qt::Key_Up, Qt::NoModifier, false, {kCommandGoToRelative, -1, 100}},
        {"Right", Qt::Key_Right, Qt::NoModifier, false, {kCommandGoToRelative, 1, 100}},
        {"Down", Qt::Key_Down, Qt::NoModifier, false, {kCommandGoToRelative, 1, 100}},
        {"Shift+Left plays backwards", Qt::Key_Left, Qt::ShiftModifier, false, {kCommandPlay, 0, -100}},
        {"Shift+Right plays", Qt::Key_Right, Qt::ShiftModifier, false, {kCommandPlay, 0, 100}},
        {"Shift+I goes to the in mark", Qt::Key_I, Qt::ShiftModifier, false, {kCommandGoTo, 10, 100}},
        {"Shift+O goes to the out mark", Qt::Key_O, Qt::ShiftModifier, false, {kCommandGoTo, 100, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make(kPlayback);
        rig->loadFromBin(kClipA, 200, 10, 100);
        // Position 5 makes the limits visible with page steps of 10 frames: Page Down goes to 15,
        // while Page Up would reach -5 and stops at 0. It also differs from the marks at 10 and
        // 100, so a seek to a mark cannot be confused with staying put.
        viewer().transport()->setPosition(5, true);
        // K is pressed without a release, so it counts as held for the next key. Its own pause
        // command is recorded before the list is cleared and does not disturb the check.
        if (c.kHeld) key(Qt::Key_K);
        bridge().clearCalls();
        key(c.key, c.modifiers);
        const WrittenCommand last = lastCommand();
        EXPECT_EQ(last.command, c.last.command);
        EXPECT_EQ(last.argument, c.last.argument);
        if (c.last.command == kCommandPlay) {
            EXPECT_EQ(last.speed, c.last.speed);
        }
        rig.reset();
    }
}

TEST_F(ViewerRouting, MarkKeysSetTheMarksAtThePosition) {
    make(kPlayback);
    rig->loadFromBin(kClipA, 200, 10, 100);
    // 25 and 80 differ from the loaded marks 10 and 100, so the record can hold them only if the
    // keys took the current position.
    viewer().transport()->setPosition(25, true);
    key(Qt::Key_I);
    EXPECT_EQ(record(kPlayback).markIn, 25);
    viewer().transport()->setPosition(80, true);
    key(Qt::Key_O);
    EXPECT_EQ(record(kPlayback).markOut, 80);
}

TEST_F(ViewerRouting, KHeldSurvivesAutoRepeatButNotTheFocusLeaving) {
    make(kPlayback);
    rig->loadFromBin(kClipA, 200, 10, 100);
    key(Qt::Key_K);
    // X11's repeat of a held key: release and press, both auto-repeated.
    key(Qt::Key_K, Qt::NoModifier, false, true);
    key(Qt::Key_K, Qt::NoModifier, true, true);
    key(Qt::Key_K, Qt::NoModifier, false, true);
    // The last event was a release, but an auto-repeated one. Were it taken as real, K would count
    // as let go while the finger is still down, and J would play instead of stepping.
    EXPECT_TRUE(viewer().isKeyHeld(Qt::Key_K));
    bridge().clearCalls();
    key(Qt::Key_J);
    EXPECT_EQ(lastCommand().command, kCommandGoToRelative);

    // The release lands elsewhere once the focus went.
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    // Losing the focus has to forget held keys by itself, because the release may never reach the
    // viewer. J then plays again and does not step.
    QCoreApplication::sendEvent(&viewer(), &out);
    EXPECT_FALSE(viewer().isKeyHeld(Qt::Key_K));
    bridge().clearCalls();
    key(Qt::Key_J);
    EXPECT_EQ(lastCommand().command, kCommandPlay);

    // A real release ends the hold.
    key(Qt::Key_K);
    // The same release event as before but without the auto-repeat flag, which is the only thing
    // that tells a real release from a repeat.
    key(Qt::Key_K, Qt::NoModifier, false);
    EXPECT_FALSE(viewer().isKeyHeld(Qt::Key_K));
}

TEST_F(ViewerRouting, ACardThatCannotServeTheModeGivesPlayback) {
    make(kCapture);
    ASSERT_EQ(viewer().mode(), kCapture);
    // The next card cannot capture.
    bridge().setCapabilityBytes(false, true, false);
    // The new abilities are set before the device changes, so the switch finds a card that cannot
    // serve the current mode. The viewer, the segment control and the bridge's device index all
    // have to agree afterwards.
    viewer().setDeviceIndex(3);
    EXPECT_EQ(viewer().mode(), kPlayback);
    EXPECT_EQ(bridge().deviceIndex(), 3);
    EXPECT_FALSE(segment(kCapture)->isEnabled());
    EXPECT_EQ(rig->modeControl().currentSegment(), QMR::viewerModeIndex(kPlayback));

    viewer().releaseDevice();
    // An index of -1 means that no device is held.
    EXPECT_EQ(bridge().deviceIndex(), -1);
}
