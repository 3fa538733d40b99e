// The panel under the picture on the recording bridge, offscreen: meters
// clicked as a person clicks them (press, maybe a move out, release) in
// each mode with the keys held, and what reaches the bridge and the store;
// the per-mode settings across mode changes, the output page's operation,
// the levels from the video screen, and the show/hide of the settings.
#include "app/viewer/modesettings.h"

#include "app/capture/capturesettingsstore.h"
#include "app/capture/capturesetup.h"
#include "app/editinfo.h"
#include "app/guinames.h"
#include "app/viewer/videoscreen.h"
#include "app/widgets/qmraudiometer.h"
#include "app/widgets/qovcombobox.h"
#include "app/widgets/qovwidgets.h"
#include "streams/records/dataframework.h"
#include "system/qovtime.h"
#include "tests/app/support/qstringprinter.h"
#include "tests/app/support/recordingbridge.h"
#include "tests/app/support/viewermodeprinter.h"
#include "tests/app/support/widgetevents.h"

#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

using apptest::RecordingBridge;
using QMR::CaptureSettingsStore;

// Drives a QmrModeSettings panel and checks it from three sides: its widgets, the panel fields and
// record calls kept by the bridge, and the values left in QSettings. The fixture builds the panel
// over an emptied store; a case then enters a mode by sending an edit record, and clicks or box
// changes follow, since the mode decides what a click does. The sixteen meters are folded into bit
// masks, so a whole row is compared as one number. Two tables run one body each over many clicks
// and over odd stored values, and the last case steps the meters' clock to let the bars fall
// quickly.
constexpr QmrViewerMode kCapture = QmrViewerMode::Capture;
constexpr QmrViewerMode kPlayback = QmrViewerMode::Playback;
constexpr QmrViewerMode kOutput = QmrViewerMode::Output;
// One bit for each of the sixteen meters. Meter 1 is bit 0, so 0x0F means meters 1 to 4 and 0x40
// means meter 7 alone.
constexpr int kAll = 0xFFFF;

// The fallback text is no number, so a count that was never stored cannot pass for a stored one
// such as 0.
QString storedCount() { return CaptureSettingsStore::readText(QMR::CaptureKey::AudioChannelCount, "absent"); }

// Holds the bridge and the panel for a case. The helpers that return masks read live state on each
// call, so they can be compared before and after a step.
class ModeSettings : public testing::Test {
protected:
    void SetUp() override {
        QSettings().clear();
        // Built after the store is cleared, so that nothing left by an earlier case can reach the
        // new panel.
        page = std::make_unique<QmrModeSettings>(&bridge);
    }
    void TearDown() override {
        // The panel goes before the store is cleared, so that anything written while it is being
        // destroyed is wiped as well.
        page.reset();
        QSettings().clear();
    }

    // Takes the same route as a record from the viewer instead of setting a mode directly. The
    // stored settings of the new mode are in the widgets when this returns.
    void enterMode(QmrViewerMode mode) { page->updateEditInfo(QmrEditInfo(QmrEditInfo::kSourceViewer, QmrEditInfo::kChangeMode, mode)); }

    int meters() const {
        int mask = 0;
        for (int i = 0; i < QmrModeSettings::kMeters; ++i)
            if (page->meter(i)->isOn()) mask |= 1 << i;
        return mask;
    }
    // Sets the widgets directly, bit i for meter i + 1. The table test follows it with
    // applyMeters, so that the mode's own state agrees with the meters before the click.
    void setMeters(int mask) {
        for (int i = 0; i < QmrModeSettings::kMeters; ++i) page->meter(i)->setOn((mask >> i) & 1);
    }
    int highlighted() const {
        int mask = 0;
        for (int i = 0; i < QmrModeSettings::kMeters; ++i)
            if (page->meter(i)->isHighlighted()) mask |= 1 << i;
        return mask;
    }
    // Press on a meter (1-based), maybe drag out, release.
    void click(int number, Qt::KeyboardModifiers keys, bool releaseInside) {
        QmrAudioMeter* meter = page->meter(number - 1);
        // Offscreen nothing lays the meter out, so it gets a fixed size. At 15 wide, x = 7 lies
        // inside it and x = 40 outside.
        meter->resize(15, 174);
        testsupport::mousePress(meter, QPoint(7, 50), Qt::LeftButton, keys);
        // The drag comes before the release, as with a real mouse, so the meter learns that the
        // pointer has left while the button is still down. The keys are given with the press
        // alone.
        if (!releaseInside) testsupport::mouseMove(meter, QPoint(40, 50));
        testsupport::mouseRelease(meter, releaseInside ? QPoint(7, 50) : QPoint(40, 50));
    }
    int armMask() const {
        // Reads what the panel told the bridge, not what the widgets show, so a meter that
        // switched without passing its arm on is noticed.
        const QmrViewerState::PanelFields fields = bridge.panelFields();
        int mask = 0;
        for (int i = 0; i < QmrModeSettings::kMeters; ++i)
            if (fields.audioArm[size_t(i)]) mask |= 1 << i;
        return mask;
    }
    // The play-audio value of the last framework record set on the bridge;
    // -1 when none was.
    int64_t lastPlayAudio() const {
        // The log starts again at clearCalls, so -1 means no such record since the last clear. The
        // newest one counts when there are several.
        const auto sets = bridge.callsOf("Set", "StreamsDataFramework");
        return sets.empty() ? -1 : sets.back().record->GetType64(StreamsDataFramework::PlayAudio);
    }

    // Declared before the panel, which holds a pointer to it. Members are destroyed in reverse
    // order, so the bridge outlives the panel.
    RecordingBridge bridge;
    std::unique_ptr<QmrModeSettings> page;
};

// One click and its outcome. The before and after values are meter masks, the meter number counts
// from 1, and inside tells whether the button is released over the meter.
struct MeterClick {
    const char* name;
    QmrViewerMode mode;
    int before;
    int meter;
    Qt::KeyboardModifiers keys;
    bool inside;
    int after;
};

// GoogleTest finds this by argument lookup and prints the row's name in a failure instead of the
// bytes of the struct.
void PrintTo(const MeterClick& c, std::ostream* os) { *os << c.name; }

class ModeSettingsMeterClick : public ModeSettings, public testing::WithParamInterface<MeterClick> {};

TEST_P(ModeSettingsMeterClick, SwitchesTheMetersAndTellsTheMode) {
    const MeterClick c = GetParam();
    enterMode(c.mode);
    setMeters(c.before);
    page->applyMeters(c.mode);
    // Entering the mode and applying the meters may send records too. Dropping them here leaves
    // lastPlayAudio to answer for the click alone.
    bridge.clearCalls();
    click(c.meter, c.keys, c.inside);

    EXPECT_EQ(meters(), c.after) << std::hex << meters();
    // The highlight belongs to the press, so none may be left after the release, wherever it
    // happened.
    EXPECT_EQ(highlighted(), 0);
    // Capture stores a count, not a mask: the length of the unbroken run from meter 1. 0x0F gives
    // 4, 0xFF gives 8 and 0 gives 0; a gap would end the run.
    int leading = 0;
    while (leading < 16 && ((c.after >> leading) & 1)) ++leading;
    if (c.mode == kCapture) {
        EXPECT_EQ(storedCount(), QString::number(leading));
    }
    if (c.mode == kOutput) {
        // Output arms exactly the meters that are on, gaps included, so the whole mask is compared
        // and not a count.
        EXPECT_EQ(armMask(), c.after);
    }
    if (c.mode == kPlayback) {
        // In playback the box follows meter 1, which is bit 0 of the mask.
        EXPECT_EQ(page->playAudioBox()->isChecked(), bool(c.after & 1));
        // A release outside must send no record at all, hence -1. A release inside sends the new
        // state of meter 1 as 0 or 1.
        EXPECT_EQ(lastPlayAudio(), c.inside ? int64_t(c.after & 1) : -1);
    }
}

// Capture works in runs that end on a pair. Meter 3 ends at 4: from 0x3F the pair 5-6 is on, so
// the run shrinks to 0x0F; from 0x0F nothing follows, so everything goes off. Output toggles one
// meter, and Shift brings the run rule back: meter 7 ends at 8, giving 0xFF. Alt gives all meters
// the opposite of the clicked meter's state, so meter 7 off in 0x01 yields all on. Playback
// switches the whole row whatever meter is hit, and Shift changes nothing there.
INSTANTIATE_TEST_SUITE_P(
    Table, ModeSettingsMeterClick,
    testing::Values(
        MeterClick{"CaptureOffPairWithNextPairOnKeepsTheRunToIt", kCapture, 0x3F, 3, Qt::NoModifier, true, 0x0F},
        MeterClick{"CaptureOnPairWithNextPairOffSwitchesAllOff", kCapture, 0x0F, 3, Qt::NoModifier, true, 0},
        MeterClick{"CaptureFirstMeterWhenAllOffSwitchesOnAPair", kCapture, 0, 1, Qt::NoModifier, true, 0x03},
        MeterClick{"CaptureMeter7WhenTwoOnSwitchesOnEight", kCapture, 0x03, 7, Qt::NoModifier, true, 0xFF},
        MeterClick{"CaptureLastPairOnHasNoNextPair", kCapture, kAll, 16, Qt::NoModifier, true, 0},
        MeterClick{"CaptureWithAltSwitchesAll", kCapture, kAll, 3, Qt::AltModifier, true, 0},
        MeterClick{"CaptureReleasedOutsideChangesNothing", kCapture, 0x03, 7, Qt::NoModifier, false, 0x03},
        MeterClick{"OutputTogglesOnlyTheMeter", kOutput, kAll, 7, Qt::NoModifier, true, kAll & ~0x40},
        MeterClick{"OutputShiftOnAnOffMeterSwitchesOnEight", kOutput, 0, 7, Qt::ShiftModifier, true, 0xFF},
        MeterClick{"OutputShiftOnAnOnMeterTakesTheNextPair", kOutput, kAll, 7, Qt::ShiftModifier, true, 0xFF},
        MeterClick{"OutputAltSwitchesAll", kOutput, 0x01, 7, Qt::AltModifier, true, kAll},
        MeterClick{"OutputReleasedOutsideChangesNothing", kOutput, kAll, 7, Qt::NoModifier, false, kAll},
        MeterClick{"PlaybackSwitchesAllAndPlayAudio", kPlayback, kAll, 5, Qt::NoModifier, true, 0},
        MeterClick{"PlaybackSwitchesAllOn", kPlayback, 0, 9, Qt::ShiftModifier, true, kAll},
        MeterClick{"PlaybackReleasedOutsideChangesNothing", kPlayback, kAll, 5, Qt::NoModifier, false, kAll}),
    [](const testing::TestParamInfo<MeterClick>& info) { return std::string(info.param.name); });

// The highlight previews the click and follows the pointer while the button is held; the meters
// themselves switch at the release. Meter 5 belongs to the pair 5-6, so with all off the preview
// is bits 0 to 5, 0x3F.
TEST_F(ModeSettings, APressHighlightsTheMetersAClickWouldSwitchAndAMoveOutClearsThem) {
    enterMode(kCapture);
    setMeters(0);
    QmrAudioMeter* meter5 = page->meter(4);
    meter5->resize(15, 174);
    testsupport::mousePress(meter5, QPoint(7, 50));
    EXPECT_EQ(highlighted(), 0x3F) << "capture: meters 1 to the pair end";
    testsupport::mouseMove(meter5, QPoint(40, 50));
    EXPECT_EQ(highlighted(), 0);
    // Coming back inside with the button still down must revive the click, so leaving the meter
    // does not cancel it for good.
    testsupport::mouseMove(meter5, QPoint(7, 50));
    EXPECT_EQ(highlighted(), 0x3F);
    testsupport::mouseRelease(meter5, QPoint(7, 50));
    EXPECT_EQ(highlighted(), 0);
    EXPECT_EQ(meters(), 0x3F) << "a press, a move out and back in, a release inside: meters 1-6 on";
}

TEST_F(ModeSettings, AFreshInstallCapturesTheStoredChannelCount) {
    enterMode(kCapture);
    // With an empty store the count is 2, which becomes the run 0x03, and entering the mode also
    // writes that count down.
    EXPECT_EQ(meters(), 0x03);
    EXPECT_EQ(storedCount(), "2");
    // With a count stored before the page ever stored meters.
    QSettings().clear();
    CaptureSettingsStore::write(QMR::CaptureKey::AudioChannelCount, 6);
    // The new panel is built before the assignment deletes the old one, so for a moment both use
    // the same bridge and store.
    page = std::make_unique<QmrModeSettings>(&bridge);
    enterMode(kCapture);
    // A stored count of 6 becomes the run of meters 1 to 6: six low bits, 0x3F.
    EXPECT_EQ(meters(), 0x3F);
    EXPECT_EQ(storedCount(), "6");
}

// Changes something different in each mode, then visits the modes again to see that nothing has
// leaked from one to another, first within one panel and then through a new one.
TEST_F(ModeSettings, EachModeKeepsItsOwnSettingsAcrossModeChanges) {
    enterMode(kCapture);
    click(5, Qt::NoModifier, true);  // 1-6 on
    enterMode(kOutput);
    EXPECT_EQ(meters(), kAll) << "output starts with every channel armed";
    // Output toggles a single meter, so bit 1 goes off and the mask becomes 0xFFFD. That value is
    // looked for again below.
    click(2, Qt::NoModifier, true);
    page->operationBox()->setCurrentIndex(QmrModeSettings::kAssemble);
    enterMode(kPlayback);
    EXPECT_EQ(meters(), kAll);
    EXPECT_TRUE(page->meter(0)->isAvailable()) << "playback meters are available after an assemble";
    page->playVideoBox()->setChecked(false);
    enterMode(kCapture);
    EXPECT_EQ(meters(), 0x3F);
    EXPECT_EQ(storedCount(), "6");
    enterMode(kOutput);
    EXPECT_EQ(meters(), kAll & ~0x02);
    EXPECT_EQ(page->operationBox()->currentIndex(), QmrModeSettings::kAssemble);
    // Assemble was kept for output, so its meters are unavailable again on return, while their on
    // state and the arm mask stay as they were.
    EXPECT_FALSE(page->meter(0)->isAvailable());
    EXPECT_EQ(armMask(), kAll & ~0x02);
    EXPECT_EQ(bridge.panelFields().editOperation, QmrModeSettings::kAssemble);
    enterMode(kPlayback);
    EXPECT_FALSE(page->playVideoBox()->isChecked());
    EXPECT_TRUE(page->playAudioBox()->isChecked());

    // Across a restart, through the store.
    page->saveOnClose();
    // The replacement can know the earlier choices through the store alone, so saveOnClose has to
    // come before this line.
    page = std::make_unique<QmrModeSettings>(&bridge);
    enterMode(kOutput);
    EXPECT_EQ(meters(), kAll & ~0x02);
    EXPECT_EQ(page->operationBox()->currentIndex(), QmrModeSettings::kAssemble);
    // The box is stored as its check state, where unchecked is 0.
    EXPECT_EQ(QSettings().value(QMR::viewerSettingsKey("play_video")).toInt(), 0);
    // Meter keys count from 0, so the ending 1 is meter 2, the one clicked off in output above.
    EXPECT_EQ(QSettings().value(QMR::viewerSettingsKey("mode_2_audio_meter_on_1")).toBool(), false);
}

TEST_F(ModeSettings, AssembleMakesTheMetersUnavailableAndInsertRestoresThem) {
    enterMode(kOutput);
    page->operationBox()->setCurrentIndex(QmrModeSettings::kAssemble);
    EXPECT_FALSE(page->videoArmBox()->isEnabled());
    EXPECT_TRUE(page->previewBox()->isEnabled());
    EXPECT_EQ(bridge.panelFields().editOperation, QmrModeSettings::kAssemble);
    AudioMeterData data;
    data.count = 2;
    // On an available meter -6 would show as 86, so the 0 expected below comes from the meter
    // being unavailable and not from a quiet input.
    data.levels[0] = data.levels[1] = -6.0f;
    page->updateVUMeters(data);
    EXPECT_EQ(page->meter(0)->shown(), 0.0f) << "an unavailable meter shows no level";
    click(3, Qt::NoModifier, true);
    EXPECT_EQ(meters(), kAll) << "an unavailable meter cannot be switched";

    // Going back to insert undoes the block: the arm box and the meters answer again, and the
    // bridge hears of the new operation.
    page->operationBox()->setCurrentIndex(QmrModeSettings::kInsert);
    EXPECT_TRUE(page->videoArmBox()->isEnabled());
    EXPECT_TRUE(page->meter(0)->isAvailable());
    EXPECT_EQ(bridge.panelFields().editOperation, QmrModeSettings::kInsert);
    page->videoArmBox()->setChecked(false);
    page->previewBox()->setChecked(true);
    EXPECT_FALSE(bridge.panelFields().videoArm);
    EXPECT_TRUE(bridge.panelFields().preview);
}

// A key without the prefix that viewerSettingsKey adds, the text put under it, and the mode whose
// entry reads it.
struct StoredValue {
    const char* name;
    const char* key;
    const char* value;
    QmrViewerMode mode;
};

void PrintTo(const StoredValue& c, std::ostream* os) { *os << c.name; }

class ModeSettingsStoredValue : public ModeSettings, public testing::WithParamInterface<StoredValue> {};

// What someone else wrote into the store: never an index the combo does
// not hold, never a state the toolkit does not know.
TEST_P(ModeSettingsStoredValue, ReadsAsTheToolkitConvertsIt) {
    const StoredValue c = GetParam();
    // The panel already exists at this point, so the value has to be picked up when the mode is
    // entered, not at construction.
    QSettings().setValue(QMR::viewerSettingsKey(c.key), QString::fromLatin1(c.value));
    enterMode(c.mode);
    // The rows with 7, -1 and a word must all fall back to insert. The meter row comes through
    // here too and finds insert because no operation is stored.
    if (c.mode == kOutput) {
        EXPECT_EQ(page->operationBox()->currentIndex(), QmrModeSettings::kInsert);
        EXPECT_EQ(bridge.panelFields().editOperation, QmrModeSettings::kInsert);
        EXPECT_TRUE(page->meter(0)->isAvailable());
    }
    // Text that is no number reads as 0, so "yes" leaves the box unchecked.
    if (QString(c.key) == "play_video") {
        EXPECT_FALSE(page->playVideoBox()->isChecked());
    }
    if (QString(c.key).startsWith("mode_")) {
        EXPECT_FALSE(page->meter(0)->isOn());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ModeSettingsStoredValue,
                         testing::Values(StoredValue{"OperationSeven", "ett_operation_index", "7", kOutput},
                                         StoredValue{"OperationMinusOne", "ett_operation_index", "-1", kOutput},
                                         StoredValue{"OperationText", "ett_operation_index", "assemble", kOutput},
                                         StoredValue{"PlayVideoText", "play_video", "yes", kPlayback},
                                         StoredValue{"MeterText", "mode_2_audio_meter_on_0", "maybe", kOutput}),
                         [](const testing::TestParamInfo<StoredValue>& info) { return std::string(info.param.name); });

// Each box changes one field of a framework record that the panel first queries, so that the other
// fields go back as they were. The audio box also switches the whole row of meters.
TEST_F(ModeSettings, PlaybackBoxesReachTheBridge) {
    enterMode(kPlayback);
    bridge.clearCalls();
    page->playVideoBox()->setChecked(false);
    auto sets = bridge.callsOf("Set", "StreamsDataFramework");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].record->GetType64(StreamsDataFramework::PlayVideo), 0);
    EXPECT_EQ(bridge.callsOf("Query", "StreamsDataFramework").size(), 1u) << "query, change, set";
    page->playAudioBox()->setChecked(false);
    EXPECT_EQ(meters(), 0);
    EXPECT_EQ(lastPlayAudio(), 0);
    page->playAudioBox()->setChecked(true);
    EXPECT_EQ(meters(), kAll);
    EXPECT_EQ(lastPlayAudio(), 1);
}

// A stored "Play Audio" that disagrees with the stored meters (an older
// program's store, or one edited by hand) does not switch the meters a
// clip's load has just read: they stand, and meter 1 says what plays.
TEST_F(ModeSettings, StoredPlayAudioLeavesTheLoadedMetersAsTheyStand) {
    struct Case {
        const char* name;
        int storedMeters;
        int playAudio;
    };
    for (const Case& c : {Case{"OneOnBoxChecked", 0x1, Qt::Checked}, Case{"NoneOnBoxChecked", 0, Qt::Checked},
                          Case{"AllOnBoxUnchecked", kAll, Qt::Unchecked}}) {
        SCOPED_TRACE(c.name);
        // The old panel goes before the store is cleared and filled, so it cannot write over the
        // values of this case.
        page.reset();
        QSettings settings;
        settings.clear();
        for (int i = 0; i < QmrModeSettings::kMeters; ++i)
            settings.setValue(QMR::viewerSettingsKey(QString("mode_1_audio_meter_on_%1").arg(i)),
                              bool((c.storedMeters >> i) & 1));
        // Stored as a check state: checked is 2 and unchecked is 0.
        settings.setValue(QMR::viewerSettingsKey("play_audio"), c.playAudio);
        page = std::make_unique<QmrModeSettings>(&bridge);
        // The box starts the other way, so setting it from the store is a change.
        page->playAudioBox()->blockSignals(true);
        // With signals blocked the box flips without switching meters or sending a record, which
        // would spoil the state under test.
        page->playAudioBox()->setCheckState(c.playAudio == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        page->playAudioBox()->blockSignals(false);
        bridge.clearCalls();
        page->updateEditInfo(QmrEditInfo(QmrEditInfo::kSourceViewer, QmrEditInfo::kChangeLoaded, kPlayback));
        EXPECT_EQ(meters(), c.storedMeters) << std::hex << meters();
        EXPECT_EQ(page->playAudioBox()->checkState(), c.playAudio);
        // Bit 0 of the stored meters decides, not the box: the three cases send 1, 0 and 1 while
        // the box reads checked, checked and unchecked.
        EXPECT_EQ(lastPlayAudio(), int64_t(c.storedMeters & 1));
    }
}

TEST_F(ModeSettings, RecordsOfOtherTypesOrModesChangeNothing) {
    enterMode(kCapture);
    for (const QmrEditInfo& info : {QmrEditInfo(QmrEditInfo::kSourceViewer, QmrEditInfo::kChangeMode, QmrViewerMode::None),
                                    QmrEditInfo(QmrEditInfo::kSourceViewer, QmrEditInfo::kChangeMode, static_cast<QmrViewerMode>(-1)),
                                    QmrEditInfo(QmrEditInfo::kSourceViewer, QmrEditInfo::kChangeMarkIn, int64_t(5), 0),
                                    QmrEditInfo(QmrEditInfo::kSourceViewer, 9, int64_t(5), 0)}) {
        QmrEditInfo record(info);
        // Records that are not mode changes are given output as their mode. A panel that looked at
        // the mode without checking the change type would leave capture and fail here.
        record.setMode(info.changeType() == QmrEditInfo::kChangeMode ? info.mode() : kOutput);
        page->updateEditInfo(record);
        EXPECT_EQ(page->currentMode(), kCapture);
    }
    // A load record does carry its mode into the panel, in contrast to the records above.
    QmrEditInfo load;
    load.setChangeType(QmrEditInfo::kChangeLoaded);
    load.setMode(kPlayback);
    page->updateEditInfo(load);
    EXPECT_EQ(page->currentMode(), kPlayback);
}

TEST_F(ModeSettings, LevelsFromTheScreen) {
    enterMode(kPlayback);
    AudioMeterData stereo;
    stereo.count = 2;
    stereo.levels[0] = 0.0f;
    stereo.levels[1] = -6.0f;
    page->updateVUMeters(stereo);
    EXPECT_EQ(page->meter(0)->shown(), 100.0f);
    // The shown scale runs to 100: a level of 0 fills the bar and -6 gives 86. Meters beyond the
    // count of 2 are put at the floor.
    EXPECT_EQ(page->meter(1)->shown(), 86.0f);
    for (int i = 2; i < 16; ++i) EXPECT_EQ(page->meter(i)->shown(), 0.0f) << "meter " << i + 1 << " at the floor";

    AudioMeterData nothing;
    nothing.count = 0;
    // If the count were ignored, this -30 would replace the 0 that meter 1 holds from the stereo
    // data.
    nothing.levels[0] = -30.0f;
    page->updateVUMeters(nothing);
    EXPECT_EQ(page->meter(0)->level(), 0.0f) << "a count of 0 is nothing new";
    nothing.count = -4;
    page->updateVUMeters(nothing);
    EXPECT_EQ(page->meter(0)->level(), 0.0f);

    AudioMeterData wide;
    // More channels than meters: the loop over the meters has to stop at 16, whatever the count
    // says.
    wide.count = 40;
    for (float& level : wide.levels) level = -12.0f;
    // NaN equals nothing, itself included, so the level is tested with isnan below and the target
    // is compared with 0.
    wide.levels[15] = std::numeric_limits<float>::quiet_NaN();
    page->updateVUMeters(wide);
    EXPECT_EQ(page->meter(14)->level(), -12.0f) << "more than 16 channels: all 16 meters";
    EXPECT_FALSE(std::isnan(page->meter(15)->level()));
    EXPECT_EQ(page->meter(15)->target(), 0.0f) << "NaN is silence";
}

TEST_F(ModeSettings, HidingTwiceEmitsOneSplitterSize) {
    QSignalSpy sizes(page.get(), &QmrModeSettings::updateSplitterSize);
    page->setSettingsVisible(false);
    page->setSettingsVisible(false);
    ASSERT_EQ(sizes.count(), 1);
    // The two sizes share a fixed 832: 763 and 69 with the settings hidden, 596 and 236 with them
    // shown. The second hide changes nothing, so it emits nothing.
    EXPECT_EQ(sizes[0][0].value<QList<int>>(), (QList<int>{832 - 69, 69}));
    EXPECT_EQ(page->minimumHeight(), 69);
    EXPECT_TRUE(page->pages()->isHidden());
    EXPECT_FALSE(page->settingsVisible());
    page->setSettingsVisible(true);
    ASSERT_EQ(sizes.count(), 2);
    EXPECT_EQ(sizes[1][0].value<QList<int>>(), (QList<int>{832 - 236, 236}));
    EXPECT_FALSE(page->pages()->isHidden());
}

TEST_F(ModeSettings, PagesRatesAndTheCapturePage) {
    page->setPage(kOutput);
    EXPECT_EQ(page->pages()->currentIndex(), QMR::viewerModeIndex(kOutput));
    // None has no page of its own, so the output page stays in front.
    page->setPage(QmrViewerMode::None);
    EXPECT_EQ(page->pages()->currentIndex(), QMR::viewerModeIndex(kOutput));
    page->setClipRateText("59.94 DF");
    page->setDeckRateText("29.97 DF");
    EXPECT_EQ(page->clipRateEdit()->text(), "59.94 DF");
    EXPECT_EQ(page->deckRateEdit()->text(), "29.97 DF");
    EXPECT_TRUE(page->clipRateEdit()->isReadOnly());

    EXPECT_FALSE(page->captureSetup()->isEnabled()) << "no card yet";
    page->acquireDevice(-1);
    EXPECT_FALSE(page->captureSetup()->isEnabled());

    QSignalSpy stops(page.get(), &QmrModeSettings::requestStop);
    // The signal is raised on the inner capture page; the panel has to pass it on under the same
    // name with its text unchanged.
    emit page->captureSetup()->requestStop("Disk full");
    ASSERT_EQ(stops.count(), 1);
    EXPECT_EQ(stops[0][0].toString(), "Disk full");

    page->setCapturing(true);
    EXPECT_TRUE(page->captureSetup()->isCapturing());
    // While capture runs, a script's change is answered with the capture-running text.
    EXPECT_EQ(page->scriptSetUserParam("file_name", "clip"), QString(QmrCaptureSetup::kCaptureRunning));
    page->setCapturing(false);
    EXPECT_FALSE(page->captureSetup()->isCapturing());
}

}  // namespace

// The meters' decay stops once every bar has fallen (an idle program should
// not wake for them) and starts again with the next levels.
TEST_F(ModeSettings, MetersFallAgainAfterThePanelWentQuiet) {
    // Stepped on from the clock the meters were made with.
    static int64_t now = 0;
    now = QOVTime::GetCounterMilliseconds();
    // The lambda captures nothing and can still read now because that variable is static.
    QmrAudioMeter::setClock([] { return now; });
    QmrAudioMeter* first = page->meter(0);
    // Each step moves the meters' clock by 300 ms and runs the event loop for 60 ms, so that the
    // decay timer can fire. The limit of 100 steps ends the wait at about six real seconds if a
    // bar never comes to rest.
    auto fallsToRest = [&] {
        for (int i = 0; i < 100 && !first->atRest(); ++i) {
            now += 300;
            QTest::qWait(60);
        }
        return first->atRest();
    };
    AudioMeterData loud;
    loud.count = 2;
    loud.levels[0] = loud.levels[1] = 0.0f;
    // The panel's decay timer, its only timer of its own.
    auto* decay = page->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(decay, nullptr);
    // The second round starts with the timer stopped by the first, so it shows that new levels
    // wake it again.
    for (int round = 0; round < 2; ++round) {
        page->updateVUMeters(loud);
        EXPECT_FALSE(first->atRest()) << "round " << round;
        EXPECT_TRUE(decay->isActive()) << "round " << round;
        EXPECT_TRUE(fallsToRest()) << "round " << round;
        EXPECT_FALSE(decay->isActive()) << "round " << round << ": the decay goes on at rest";
    }
    // The clock is set for the class and not for one meter, so the stepped one must not stay
    // behind for other cases.
    QmrAudioMeter::setClock(nullptr);
}

