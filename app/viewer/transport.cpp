// The transport's controls, playback, positioning, marks and the 200 ms
// refresh. Every command is one control record written to the bridge.
#include "app/viewer/transport.h"

#include "app/guinames.h"
#include "app/preferencestore.h"
#include "app/services/datasingleton.h"
#include "app/services/settingswritebehind.h"
#include "app/settingswrite.h"
#include "app/style/qovstyle.h"
#include "app/uistrings.h"
#include "app/viewer/capturestart.h"
#include "app/viewer/viewerstate.h"
#include "app/widgets/qmrframeslider.h"
#include "app/widgets/qovwidgets.h"
#include "streams/records/datacontrol.h"
#include "streams/records/dataframework.h"
#include "streams/records/dataframeworkstatus.h"
#include "streams/records/dataprotocolstatus.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QSettings>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <cassert>
#include <cmath>

namespace {

constexpr const char* kRecordIconBlink = "record2-hover";
constexpr const char* kLoopSetting = "loop_playback";
// The shuttle reports -16 to +16 times play speed.
constexpr float kShuttleLimit = 16.0f;
// Speeds in the bridge and in command records are percent of play speed, so 100 is normal play,
// -100 normal play backward and 0 a pause.
constexpr int kNormalSpeed = 100;

using Flags = QmrViewerState::TransportFlags;

// One row ties a button to its widget settings and to the flag that enables it. The flag is a
// pointer to member, so applyFlags can read it from whichever mode's flags it is given. A button
// without a row is not created, and button() then returns null for it.
struct ButtonRow {
    QmrTransport::Button button;
    const char* objectName;
    const char* toolTip;  // a dictionary ID, or null
    bool checkable;
    bool Flags::*enabled;
};

// In the order the buttons are made.
constexpr ButtonRow kButtonRows[] = {
    {QmrTransport::kLoop, "loopButton", nullptr, true, &Flags::loopAvailable},
    {QmrTransport::kSetInpoint, "setInpointButton", nullptr, false, &Flags::markIn},
    {QmrTransport::kSetOutpoint, "setOutpointButton", nullptr, false, &Flags::markOut},
    {QmrTransport::kInpoint, "inpointButton", nullptr, false, &Flags::goToIn},
    {QmrTransport::kBackward, "backwardButton", nullptr, false, &Flags::backward},
    {QmrTransport::kStepBackward, "stepBackwardButton", nullptr, false, &Flags::stepBackward},
    {QmrTransport::kPlayPause, "playPauseButton", nullptr, true, &Flags::playPause},
    {QmrTransport::kStepForward, "stepForwardButton", nullptr, false, &Flags::stepForward},
    {QmrTransport::kForward, "forwardButton", nullptr, false, &Flags::forward},
    {QmrTransport::kOutpoint, "outpointButton", nullptr, false, &Flags::goToOut},
    {QmrTransport::kTapeRecord, "tapeRecordButton", "tape_record_button_tip", false, &Flags::tapeRecord},
    {QmrTransport::kRecord, "recordButton", "record_button_tip", false, &Flags::record},
    {QmrTransport::kCamera, "cameraButton", "frame_grab_button_tip", false, &Flags::frameGrab},
    {QmrTransport::kLogClip, "logclipButton", "log_clip_button_tip", false, &Flags::logClip},
};

}  // namespace

int QmrTransport::s_blinkCounter = 0;

// The timer starts last because a tick uses the buttons, the slider and m_captureStart. The bridge
// must exist already, since loadSettings writes the stored loop choice into it.
QmrTransport::QmrTransport(QWidget* parent, QmrViewerState* bridge)
    : QFrame(parent), m_bridge(bridge), m_captureStart(std::make_unique<QmrCaptureStart>(bridge)) {
    buildControls();
    loadSettings();
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &QmrTransport::timerTick);
    m_timer->start(kRefreshMilliseconds);
}

QmrTransport::~QmrTransport() {
    // The edit engine holds this transport as its notification context:
    // the bridge, which joins it, goes first.
    assert(!runActive());
}

// Files the button under its enum value, which is where button() finds it. Without keyboard focus
// a clicked button does not take the next Space press for itself.
QovPushButton* QmrTransport::makeButton(Button which, const char* objectName, bool checkable) {
    auto* button = new QovPushButton(this);
    button->setObjectName(QLatin1String(objectName));
    button->setCheckable(checkable);
    button->setFocusPolicy(Qt::NoFocus);
    m_buttons[size_t(which)] = button;
    return button;
}

void QmrTransport::buildControls() {
    setMaximumHeight(kMaximumHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(5, 5, 5, 10);
    column->setSpacing(0);

    // The stacked layout has no parent until addLayout hands it to the column below.
    m_pages = new QStackedLayout;
    m_pages->setContentsMargins(0, 0, 0, 0);
    m_slider = new QmrFrameSlider(this);
    m_slider->setSingleStep(1);
    m_slider->setPageStep(10);
    m_slider->setRange(0, 0);
    m_slider->setValue(0);
    // The order of the two addWidget calls fixes the page numbers: the slider must be page 0
    // (kPageSlider) and the shuttle page 1 (kPageShuttle), because setMode switches by these
    // constants.
    m_pages->addWidget(m_slider);
    auto* shuttlePage = new QWidget(this);
    shuttlePage->setStyleSheet(QStringLiteral("QWidget {background: transparent;}"));
    auto* shuttleRow = new QHBoxLayout(shuttlePage);
    shuttleRow->setContentsMargins(0, 0, 0, 0);
    m_shuttle = new QmrShuttleControl(shuttlePage);
    shuttleRow->addWidget(m_shuttle, 0, Qt::AlignCenter);
    m_pages->addWidget(shuttlePage);
    column->addLayout(m_pages);

    // Every button is made here, before the layout and the connections below look them up through
    // button(). The table order does not decide the order on screen; the loops over the enum
    // values do.
    for (const ButtonRow& row : kButtonRows) {
        QovPushButton* button = makeButton(row.button, row.objectName, row.checkable);
        if (row.toolTip) button->setToolTip(QMR::uiStrings[QLatin1String(row.toolTip)]);
    }
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    for (Button b : {kLoop, kSetInpoint, kSetOutpoint}) buttons->addWidget(button(b));
    buttons->addStretch();
    for (Button b : {kInpoint, kBackward, kStepBackward, kPlayPause, kStepForward, kForward, kOutpoint}) {
        buttons->addWidget(button(b));
    }
    buttons->addStretch();
    for (Button b : {kLogClip, kTapeRecord, kRecord}) buttons->addWidget(button(b));
    button(kRecord)->setMaximumWidth(kRecordButtonWidth);
    button(kLogClip)->setMaximumWidth(kRecordButtonWidth);
    // The frame grab is wired but has no place in the row.
    button(kCamera)->hide();
    column->addLayout(buttons);

    // Icon 0 is whatever the record button carries at this point, kept so that showRecordIcon can
    // put it back after a blink. Both icons must be in place before the first timer tick.
    m_recordIcons[0] = button(kRecord)->icon();
    m_recordIcons[1] = QIcon(QMR::installedThemeImage(QLatin1String(kRecordIconBlink)));

    // The lambda drops the checked state that clicked carries. Connected straight to loop(bool),
    // that state would be taken for the force argument and a click could force the loop off
    // instead of toggling it.
    connect(button(kLoop), &QPushButton::clicked, this, [this] { loop(); });
    connect(button(kSetInpoint), &QPushButton::clicked, this, &QmrTransport::markInPoint);
    connect(button(kSetOutpoint), &QPushButton::clicked, this, &QmrTransport::markOutPoint);
    connect(button(kInpoint), &QPushButton::clicked, this, &QmrTransport::gotoInPoint);
    connect(button(kBackward), &QPushButton::clicked, this, &QmrTransport::back);
    connect(button(kStepBackward), &QPushButton::clicked, this, &QmrTransport::stepBack);
    connect(button(kPlayPause), &QPushButton::clicked, this, &QmrTransport::playPause);
    connect(button(kStepForward), &QPushButton::clicked, this, &QmrTransport::stepForward);
    connect(button(kForward), &QPushButton::clicked, this, &QmrTransport::forward);
    connect(button(kOutpoint), &QPushButton::clicked, this, &QmrTransport::gotoOutPoint);
    connect(button(kTapeRecord), &QPushButton::clicked, this, &QmrTransport::controlRecord);
    connect(button(kRecord), &QPushButton::clicked, this, &QmrTransport::crashRecord);
    connect(button(kCamera), &QPushButton::clicked, this, &QmrTransport::frameGrab);
    connect(button(kLogClip), &QPushButton::clicked, this, &QmrTransport::logClip);

    // Queued: a drag never re-enters the transport while it handles a
    // command.
    connect(m_slider, &QmrFrameSlider::jumpedToFrame, this, &QmrTransport::gotoFrame, Qt::QueuedConnection);
    // Queued calls to one receiver arrive in the order they were emitted, so the press is handled
    // before the jumps and the release of the same drag.
    connect(m_slider, &QSlider::sliderPressed, this, &QmrTransport::startScrub, Qt::QueuedConnection);
    connect(m_slider, &QSlider::sliderReleased, this, &QmrTransport::endScrub, Qt::QueuedConnection);
    connect(m_slider, &QmrFrameSlider::inPointChanged, this,
            qOverload<int, bool>(&QmrTransport::frameShuttleChangedInPoint), Qt::QueuedConnection);
    connect(m_slider, &QmrFrameSlider::outPointChanged, this,
            qOverload<int, bool>(&QmrTransport::frameShuttleChangedOutPoint), Qt::QueuedConnection);
    connect(m_shuttle, &QmrShuttleControl::speedChanged, this, &QmrTransport::deckShuttleChangedSpeed,
            Qt::QueuedConnection);
}

QmrViewerMode QmrTransport::mode() const { return m_bridge->mode(); }

bool QmrTransport::deckControlOn() const { return m_bridge->deckControlActive(); }

int QmrTransport::currentFrame() const { return m_slider->value(); }

// The last frame is the out mark, not the end of the media.
int QmrTransport::lastFrame() const { return m_slider->outMark(); }

int QmrTransport::currentPage() const { return m_pages->currentIndex(); }

void QmrTransport::setPosition(int frame, bool atOnce) {
    if (atOnce) {
        m_slider->setValue(frame);
    } else {
        m_slider->setValueSparingly(frame);
    }
}

int64_t QmrTransport::deckPosition() const { return m_bridge->deckOnline() ? m_deckPosition : -1; }

// Reads the button rather than the record's loopOn; loop() keeps the two equal. The availability
// test comes first, so a button left checked does not count in a mode that cannot loop.
bool QmrTransport::isLooping() const {
    return m_bridge->modeRecord(mode()).flags.loopAvailable && button(kLoop)->isChecked();
}

// Asks the deck's status while deck control is on and the engine's otherwise. Recording counts as
// playing in both cases, so playPause() sends a pause during a recording.
bool QmrTransport::isPlaying() {
    if (deckControlOn()) {
        StreamsDataProtocolStatus status;
        m_bridge->Query(&status);
        int64_t state = 0;
        status.QueryType64(StreamsDataProtocolStatus::QueryResult, state);
        return state == kTransportPlaying || state == kTransportRecording;
    }
    StreamsDataFrameworkStatus status;
    m_bridge->Query(&status);
    int64_t state = 0;
    status.QueryType64(StreamsDataFrameworkStatus::State, state);
    return state == kEngineStateRecording || state == kEngineStateRunning;
}

void QmrTransport::keepPosition() {
    // The fields are read, changed in one place and written back as a set, so the other panel
    // fields keep their values.
    QmrViewerState::PanelFields fields = m_bridge->panelFields();
    fields.resumeFrame = m_slider->value();
    m_bridge->setPanelFields(fields);
}

void QmrTransport::pushPlayRange() {
    const QmrViewerState::ModeRecord record = m_bridge->modeRecord(mode());
    StreamsDataFramework framework;
    // The current record is queried first and then changed, so whatever is not set below goes back
    // as it came. play() later takes its start and length from the same In and Out.
    m_bridge->Query(&framework);
    framework.SetType64(StreamsDataFramework::In, record.markIn);
    framework.SetType64(StreamsDataFramework::Out, record.markOut);
    framework.SetType64(StreamsDataFramework::MediaFirst, record.mediaIn);
    framework.SetType64(StreamsDataFramework::MediaLast, record.mediaOut);
    framework.SetType64(StreamsDataFramework::Loop, isLooping() ? StreamsDataFramework::kLoopOn : 0);
    m_bridge->Set(&framework);
}

// The loop choice is stored for Playback alone and is off when nothing is stored. This fills the
// bridge's record but not the button, which follows when setMode calls loop(true, loopOn).
void QmrTransport::loadSettings() {
    const QSettings& settings = QMR::appSettings();
    QmrViewerState::ModeRecord record = m_bridge->modeRecord(QmrViewerMode::Playback);
    record.flags.loopOn = settings.value(QMR::viewerSettingsKey(QLatin1String(kLoopSetting)), false).toBool();
    m_bridge->setModeRecord(QmrViewerMode::Playback, record);
}

void QmrTransport::saveSettings() {
    // A flush is asked for only when the helper reports that the stored value changed.
    if (QMR::setChangedSetting(QMR::appSettings(), QMR::viewerSettingsKey(QLatin1String(kLoopSetting)),
                               m_bridge->modeRecord(QmrViewerMode::Playback).flags.loopOn)) {
        QMR::flushSettingsLater();
    }
}

// Commands.

void QmrTransport::writeCommand(int command, int64_t argument, bool withArgument) {
    StreamsDataControl control(StreamsDataControl::Command, command);
    if (withArgument) control.SetType64(StreamsDataControl::Argument, argument);
    m_bridge->Write(&control);
}

void QmrTransport::writeSpeedCommand(int command, int speed) {
    StreamsDataControl control(StreamsDataControl::Command, command);
    control.SetType64(StreamsDataControl::Speed, speed);
    m_bridge->Write(&control);
}

void QmrTransport::gotoFrame(int frame) { writeCommand(kCommandGoTo, frame); }

// The delta is signed, one frame back being -1. Playback sends it as a relative go-to; the other
// modes send a step command.
void QmrTransport::stepFrame(int delta) {
    const bool engineSteps = mode() == QmrViewerMode::Playback;
    writeCommand(engineSteps ? kCommandGoToRelative : kCommandStep, delta);
}

// Plays the range that the bridge reports, not from the slider's position. With In at 100 and Out
// at 250 the command carries start 100, limit 150 and speed 100. In Playback without a clip it
// returns before changing the speed or the last play command.
void QmrTransport::play() {
    if (mode() == QmrViewerMode::Playback && !m_bridge->hasClip()) return;
    StreamsDataFramework framework;
    m_bridge->Query(&framework);
    int64_t start = 0;
    int64_t end = 0;
    framework.QueryType64(StreamsDataFramework::In, start);
    framework.QueryType64(StreamsDataFramework::Out, end);
    m_bridge->setSpeed(kNormalSpeed);
    m_bridge->setLastPlayCommand(kCommandPlayFrom);
    const int command = mode() == QmrViewerMode::Capture ? kCommandPlay : kCommandPlayFrom;
    StreamsDataControl control(StreamsDataControl::Command, command);
    control.SetType64(StreamsDataControl::Argument, start);
    control.SetType64(StreamsDataControl::Limit, end - start);
    control.SetType64(StreamsDataControl::Speed, kNormalSpeed);
    m_bridge->Write(&control);
}

// Sets the bridge's speed to 0 but leaves the last play command alone, which is what lets
// endScrub() resume with the same command.
void QmrTransport::pause() {
    m_bridge->setSpeed(0);
    writeSpeedCommand(kCommandPause, 0);
}

void QmrTransport::playPause() {
    if (isPlaying()) {
        pause();
    } else {
        play();
    }
}

// A direction of 1 speeds up forward; anything else goes backward. With deck control the new
// shuttle speed goes to the deck. While playing, the last play command is repeated at the stepped
// speed. When stopped, the stepped value is replaced by plain 100 or -100 and kCommandPlay becomes
// the last play command, to be reused by later speed changes.
void QmrTransport::changeSpeed(int direction) {
    m_bridge->stepSpeed(direction);
    if (deckControlOn()) {
        writeSpeedCommand(kCommandShuttle, m_bridge->shuttleSpeed());
    } else if (isPlaying()) {
        writeSpeedCommand(m_bridge->lastPlayCommand(), m_bridge->speed());
    } else {
        const int speed = direction == 1 ? kNormalSpeed : -kNormalSpeed;
        m_bridge->setSpeed(speed);
        m_bridge->setLastPlayCommand(kCommandPlay);
        writeSpeedCommand(kCommandPlay, speed);
    }
}

void QmrTransport::forward() { changeSpeed(1); }

void QmrTransport::back() { changeSpeed(-1); }

void QmrTransport::stepForward() { stepForwardWith(QGuiApplication::keyboardModifiers()); }

void QmrTransport::stepBack() { stepBackWith(QGuiApplication::keyboardModifiers()); }

void QmrTransport::stepForwardWith(Qt::KeyboardModifiers modifiers) {
    if (modifiers & Qt::ShiftModifier) {
        play();
        // play() has left the bridge at 100. Back at 0, the speed step in forward() starts from
        // standstill instead of going up from normal speed.
        m_bridge->setSpeed(0);
        forward();
    } else {
        stepFrame(1);
    }
}

void QmrTransport::stepBackWith(Qt::KeyboardModifiers modifiers) {
    if (modifiers & Qt::ShiftModifier) {
        play();
        // The same reset as in stepForwardWith: back() must step down from 0, not from the 100
        // that play() set.
        m_bridge->setSpeed(0);
        back();
    } else {
        stepFrame(-1);
    }
}

void QmrTransport::deckShuttleChangedSpeed(float speed) {
    if (!deckControlOn()) return;
    // A NaN has no integer; anything else is held to the shuttle's range
    // before it becomes percent.
    const float held = std::isfinite(speed) ? std::clamp(speed, -kShuttleLimit, kShuttleLimit) : 0.0f;
    // A speed of 2.5 becomes 250, and 40 is held to 16 and becomes 1600. Infinity is not finite
    // either, so it gives 0 like a NaN, not the limit. The conversion to int drops any fraction of
    // a percent.
    writeSpeedCommand(kCommandShuttle, int(held * 100.0f));
}

void QmrTransport::startScrub() {
    m_wasPlaying = isPlaying();
    // The speed has to be saved before pause(), which sets it to 0 in the bridge.
    m_savedSpeed = m_bridge->speed();
    if (m_wasPlaying) pause();
}

void QmrTransport::endScrub() {
    // A drag that began while paused ends paused. Otherwise playback goes on with the last play
    // command at the speed saved by startScrub().
    if (!m_wasPlaying) return;
    m_bridge->setSpeed(m_savedSpeed);
    writeSpeedCommand(m_bridge->lastPlayCommand(), m_savedSpeed);
}

void QmrTransport::loop(bool force, bool value) {
    const QmrViewerMode m = mode();
    QmrViewerState::ModeRecord record = m_bridge->modeRecord(m);
    // Leaves before anything is changed, so the record, the button and the engine stay as they
    // were in a mode without loop.
    if (!record.flags.loopAvailable) return;
    StreamsDataFramework framework;
    m_bridge->Query(&framework);
    record.flags.loopOn = force ? value : !record.flags.loopOn;
    m_bridge->setModeRecord(m, record);
    // A click has already flipped the checkable button; this sets it to the record's value, which
    // decides. It also moves the button when the call came from code and not from a click.
    button(kLoop)->setChecked(record.flags.loopOn);
    framework.SetType64(StreamsDataFramework::Loop, record.flags.loopOn ? StreamsDataFramework::kLoopOn : 0);
    m_bridge->Set(&framework);
}

// With force set this switches the loop off, since the value passed on is false; without force it
// toggles.
void QmrTransport::loop(bool force) { loop(force, false); }

void QmrTransport::loop() { loop(false, false); }

// Kept while the deck is offline too, but deckPosition() then answers -1. It is also -1 until the
// first call.
void QmrTransport::setDeckOffset(int64_t offset) { m_deckPosition = offset; }

// Marks.

void QmrTransport::markInPoint() {
    const QmrViewerMode m = mode();
    const QmrViewerState::ModeRecord record = m_bridge->modeRecord(m);
    if (m == QmrViewerMode::Playback) {
        const int f = m_slider->value();
        // The in mark may not pass the out mark. With Out at 100, marking frame 50 moves the in
        // mark alone; marking frame 150 sets the marks to 150 and the slider's maximum.
        if (f <= record.markOut) {
            // The slider is set here directly, because updateEditInfo() ignores changes whose
            // source is the transport and so will not do it.
            m_slider->setInMark(f);
            m_slider->repaint();
            emit setEditInfo(QmrEditInfo(QmrEditInfo::kSourceTransport, QmrEditInfo::kChangeMarkIn, f, 0));
        } else {
            m_slider->setMarks(f, m_slider->maximum());
            emit setEditInfo(
                QmrEditInfo(QmrEditInfo::kSourceTransport, QmrEditInfo::kChangeMarks, f, m_slider->maximum()));
        }
        return;
    }
    const int64_t p = deckPosition();
    // Outside Playback the mark comes from the deck, and -1 means there is no position to mark.
    if (p == -1) return;
    // With Out at 200, a deck position of 150 asks for a plain change of the in mark, while 300
    // would pass the out mark and asks for the change that keeps the duration.
    const int change = p <= record.markOut ? QmrEditInfo::kChangeMarkIn : QmrEditInfo::kChangeMarkInKeepDuration;
    emit setEditInfo(QmrEditInfo(QmrEditInfo::kSourceTransport, change, p, 0));
}

void QmrTransport::markOutPoint() {
    const QmrViewerMode m = mode();
    const QmrViewerState::ModeRecord record = m_bridge->modeRecord(m);
    if (m == QmrViewerMode::Playback) {
        const int f = m_slider->value();
        // Mirrors markInPoint: with In at 100, marking frame 150 moves the out mark alone, while
        // frame 50 sets the marks to the slider's minimum and 50.
        if (f >= record.markIn) {
            m_slider->setOutMark(f);
            emit setEditInfo(QmrEditInfo(QmrEditInfo::kSourceTransport, QmrEditInfo::kChangeMarkOut, f, 0));
        } else {
            m_slider->setMarks(m_slider->minimum(), f);
            emit setEditInfo(
                QmrEditInfo(QmrEditInfo::kSourceTransport, QmrEditInfo::kChangeMarks, m_slider->minimum(), f));
        }
        return;
    }
    const int64_t p = deckPosition();
    if (p == -1) return;
    // The out mark is held at or after the in mark: with In at 100, a deck position of 80 is
    // reported as 100.
    emit setEditInfo(
        QmrEditInfo(QmrEditInfo::kSourceTransport, QmrEditInfo::kChangeMarkOut, std::max(p, record.markIn), 0));
}

void QmrTransport::frameShuttleChangedInPoint(int frame, bool drag) {
    QmrEditInfo info(QmrEditInfo::kSourceTransport, QmrEditInfo::kChangeMarkIn, frame, 0);
    info.setDragging(drag);
    emit setEditInfo(info);
}

void QmrTransport::frameShuttleChangedInPoint(int frame) { frameShuttleChangedInPoint(frame, false); }

void QmrTransport::frameShuttleChangedOutPoint(int frame, bool drag) {
    QmrEditInfo info(QmrEditInfo::kSourceTransport, QmrEditInfo::kChangeMarkOut, frame, 0);
    info.setDragging(drag);
    emit setEditInfo(info);
}

void QmrTransport::frameShuttleChangedOutPoint(int frame) { frameShuttleChangedOutPoint(frame, false); }

// Whoever asks (a button, a key, a menu, scripting) goes to the mark; in
// capture that needs the deck.
void QmrTransport::gotoInPoint() {
    if (mode() == QmrViewerMode::Capture && !deckControlOn()) return;
    seekToMark(true);
}

void QmrTransport::gotoOutPoint() {
    if (mode() == QmrViewerMode::Capture && !deckControlOn()) return;
    seekToMark(false);
}

void QmrTransport::seekToMark(bool in) {
    const QmrViewerState::ModeRecord record = m_bridge->modeRecord(mode());
    if (deckControlOn()) {
        StreamsDataProtocolStatus status;
        m_bridge->Query(&status);
        QOVTimeBase deckRate;
        status.QueryTypeTimeBase(StreamsDataProtocolStatus::TimeBase, deckRate);
        int64_t mark = in ? record.markIn : record.markOut;
        // The record's marks count frames of its own time base. When the helper finds a high rate
        // on this deck, two of them make one deck frame: mark 1200 becomes 600, and 1201 also 600.
        // The command and the signal both carry the halved number.
        if (QMR::isHighRateOnDeck(deckRate, record.timeBase)) mark /= 2;
        StreamsDataControl control(StreamsDataControl::Command, kCommandGoTo);
        control.SetType64(StreamsDataControl::Argument, mark);
        control.SetTypeTimeBase(StreamsDataControl::TimeBase, deckRate);
        m_bridge->Write(&control);
        if (in) {
            emit changedInPointTo(int(mark));
        } else {
            emit changedOutPointTo(int(mark));
        }
        return;
    }
    // Must be asked before pause(), after which the answer could no longer tell whether to resume.
    const bool wasPlaying = isPlaying();
    pause();
    const int frame = in ? m_slider->inMark() : m_slider->outMark();
    m_slider->setValue(frame);
    gotoFrame(frame);
    if (in) {
        emit changedInPointTo(frame);
    } else {
        emit changedOutPointTo(frame);
    }
    // Going to the in mark resumes playback that was running. Going to the out mark resumes it
    // only while looping; otherwise the viewer stays paused there.
    if (wasPlaying && (in || isLooping())) play();
}

// Following the viewer.

void QmrTransport::updateEditInfo(QmrEditInfo info) {
    // The transport's own changes come back through the viewer and are already shown on the
    // slider, so they are dropped here.
    if (info.source() == QmrEditInfo::kSourceTransport) return;
    switch (info.changeType()) {
    case QmrEditInfo::kChangeLoaded:
    case QmrEditInfo::kChangeMode:
        // The range first: the slider clamps a value to the range it has.
        m_slider->setRangeAndMarks(int(info.mediaIn()), int(info.mediaOut()), int(info.markIn()),
                                   int(info.markOut()));
        m_slider->setValueSparingly(int(info.currentFrame()));
        break;
    case QmrEditInfo::kChangeMarkIn:
    case QmrEditInfo::kChangeMarkInKeepDuration:
        // The change concerns one mark, so the other is taken from the slider and not from the
        // info.
        m_slider->setMarks(int(info.markIn()), m_slider->outMark());
        break;
    case QmrEditInfo::kChangeMarkOut:
        m_slider->setMarks(m_slider->inMark(), int(info.markOut()));
        break;
    case QmrEditInfo::kChangeMarks:
        m_slider->setMarks(int(info.markIn()), int(info.markOut()));
        break;
    case QmrEditInfo::kChangePosition:
        m_slider->setValueSparingly(int(info.currentFrame()));
        break;
    default:
        break;
    }
}

// Modes and enable flags.

void QmrTransport::applyFlags(QmrViewerMode m) {
    // Reads the flags from the bridge, so a caller that changed them must store the record first.
    const Flags flags = m_bridge->modeRecord(m).flags;
    for (const ButtonRow& row : kButtonRows) button(row.button)->setEnabled(flags.*row.enabled);
    m_shuttle->setEnabled(flags.shuttle);
}

void QmrTransport::setMode(QmrViewerMode m) {
    const Flags flags = m_bridge->modeRecord(m).flags;
    button(kLoop)->setEnabled(flags.loopAvailable);
    // loop() works on the bridge's current mode, not on m, so the bridge must already be in m for
    // the value to land in the right record. The call also passes the loop setting on through the
    // bridge.
    loop(true, flags.loopOn);
    applyFlags(m);
    m_slider->setShowHandle(flags.showHandle);
    m_slider->setShowMarks(flags.showMarks);
    if (flags.sliderPage) {
        m_pages->setCurrentIndex(kPageSlider);
    } else {
        // The hidden slider is emptied, so currentFrame() reads 0 after a switch to the shuttle
        // page.
        m_slider->setRange(0, 0);
        m_slider->setValue(0);
        m_pages->setCurrentIndex(kPageShuttle);
    }
}

// Works out the flags from the clip in Playback and from the deck in the other modes, then stores
// and applies them. timerTick() calls it for the current mode, so a value written to one of these
// flags elsewhere lasts until the next tick at most.
void QmrTransport::updateTransportBasedOnDeckMode(QmrViewerMode viewerMode, bool deckOn, bool vtrOnline) {
    if (!QMR::isViewerMode(viewerMode)) return;
    QmrViewerState::ModeRecord record = m_bridge->modeRecord(viewerMode);
    Flags& flags = record.flags;
    if (viewerMode == QmrViewerMode::Playback) {
        const bool loaded = !record.path.isEmpty();
        flags.backward = loaded;
        flags.markIn = flags.markOut = loaded;
        flags.tapeRecord = false;
        flags.record = false;
        flags.loopAvailable = true;
    } else {
        flags.backward = deckOn;
        flags.markIn = vtrOnline;
        flags.markOut = viewerMode == QmrViewerMode::Capture && vtrOnline;
        flags.tapeRecord = deckOn;
        // Index 0 is a valid device; a negative one leaves the record button disabled.
        flags.record = viewerMode == QmrViewerMode::Capture && m_bridge->deviceIndex() >= 0;
    }
    // The flag set for backward above stands for all transport movement, so these buttons and the
    // shuttle turn on and off together.
    flags.stepBackward = flags.playPause = flags.stepForward = flags.forward = flags.backward;
    flags.goToIn = flags.goToOut = flags.shuttle = flags.backward;
    m_bridge->setModeRecord(viewerMode, record);
    applyFlags(viewerMode);
}

// The refresh.

void QmrTransport::showRecordIcon(int index) {
    // The shown index starts at -1, so the first call sets an icon even for index 0. Later ticks
    // with the same index leave the button alone.
    if (index == m_recordIconShown) return;
    m_recordIconShown = index;
    button(kRecord)->setIcon(m_recordIcons[size_t(index)]);
}

void QmrTransport::timerTick() {
    if (QmrDataSingleton::isCapturing()) {
        ++s_blinkCounter;
        // The counter is raised before the test: ticks 1 and 2 show icon 1, ticks 3 to 5 icon 0,
        // ticks 6 to 8 icon 1 again. At 200 ms a tick, each full phase lasts 600 ms.
        showRecordIcon(s_blinkCounter % kBlinkTicks < kBlinkTicks / 2 ? 1 : 0);
    } else {
        // Starting again from 0 makes the next capture begin with the blink icon.
        s_blinkCounter = 0;
        showRecordIcon(0);
        // A codec capture is over: the pack's own choices again.
        m_captureStart->restoreCodecs();
    }
    // A click flips this checkable button by itself; the refresh sets it back to what the deck or
    // engine reports.
    button(kPlayPause)->setChecked(isPlaying());

    QOVTimeBase deckRate;
    QmrPreferenceStore::deckTimeBase(deckRate);
    QmrViewerState::PanelFields fields = m_bridge->panelFields();
    // The preference is read on each tick, but the panel fields are written only when the rate
    // differs.
    if (fields.deckTimeBase != deckRate) {
        fields.deckTimeBase = deckRate;
        m_bridge->setPanelFields(fields);
    }
    updateTransportBasedOnDeckMode(mode(), deckControlOn(), m_bridge->deckOnline());
}
