/*
 * Shows a row of timecode fields for duration, in, current and out, plus the deck's state, and
 * keeps them in step with the viewer state behind the bridge. Typed mark texts leave as edit
 * records through setEditInfo, and records reach the fields through updateEditInfo, which also
 * updates the play range and the panel's text slots in the bridge. A typed current position
 * becomes a go-to command instead. A timer turns the last stored deck status into a label, an icon
 * and the bridge's deck flags, then signals them so the read-only states follow. Keyboard focus is
 * shared state: it decides which mark a text change moves and which field is spared a rewrite.
 */
#include "app/viewer/dashboard.h"

#include "app/editinfo.h"
#include "app/guinames.h"
#include "app/guipaths.h"
#include "app/guirecords.h"
#include "app/services/datasingleton.h"
#include "app/style/qovstyle.h"
#include "app/uistrings.h"
#include "app/viewer/viewerstate.h"
#include "app/widgets/qmrtimecodeedit.h"
#include "streams/records/datacontrol.h"
#include "streams/records/dataframework.h"
#include "streams/records/datamedia.h"
#include "streams/records/dataprotocolstatus.h"
#include "system/timecode.h"

#include <QApplication>
#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace {

constexpr int kMarkFieldWidth = 100;
constexpr int kCurrentFieldWidth = 155;
constexpr int kIconWidth = 50;

// Theme image names for the three deck states; timerTick chooses among them, and the offline one
// stands until its first pass.
const char kIconOffline[] = "remote-disabled";
const char kIconRemote[] = "remote-pressed";
const char kIconLocal[] = "remote";

// The fields count in int while records carry 64 bits, so a value out of range saturates instead
// of wrapping: 3000000000 becomes 2147483647.
int toField(int64_t value) { return int(std::clamp<int64_t>(value, INT_MIN, INT_MAX)); }

QString uiString(const char* id) { return QMR::uiStrings[QString::fromLatin1(id)]; }

// "29.97 DF": the rate with two decimals and the timecode style.
QString rateText(const QOVTimeBase& timeBase, bool dropFrame) {
    // A time base without a positive frame duration gives 0.00 rather than a division by zero.
    // With scale 30000 and duration 1001 the quotient is 29.97.
    const double fps = timeBase.GetFrameDuration() > 0
                           ? double(timeBase.GetFrameTimeScale()) / double(timeBase.GetFrameDuration())
                           : 0.0;
    return QStringLiteral("%1 %2").arg(fps, 0, 'f', 2).arg(dropFrame ? QStringLiteral("DF") : QStringLiteral("NDF"));
}

// The box has no parent here; the grid takes ownership when buildLayout adds it.
QVBoxLayout* column(QLabel* label, QWidget* field, Qt::Alignment alignment) {
    auto* box = new QVBoxLayout;
    box->setSpacing(2);
    box->addWidget(label, 0, alignment);
    box->addWidget(field, 0, alignment);
    return box;
}

}  // namespace

// Goes out with requestStop when the user starts editing the current field during playback.
const char QmrDashboard::kPlaybackStopReason[] = "In playback and current tc got focus";

// The fields get their starting text before any signal is connected, so building the panel sends
// no edit record. The timer starts last, when the widgets its slot touches exist.
QmrDashboard::QmrDashboard(QmrViewerState* bridge, QWidget* parent) : QFrame(parent), m_bridge(bridge) {
    // Registering the type by name lets Qt carry the record through queued connections.
    qRegisterMetaType<QmrEditInfo>("QmrEditInfo");
    auto label = [this](const QString& text, const char* objectName) {
        auto* caption = new QLabel(text, this);
        caption->setObjectName(QString::fromLatin1(objectName));
        return caption;
    };
    m_durationLabel = label(QStringLiteral("DURATION"), "timecodeHeader");
    m_inLabel = label(QStringLiteral("IN"), "timecodeHeader");
    m_currentLabel = label(QString(), "timecodeHeader");
    m_outLabel = label(QStringLiteral("OUT"), "timecodeHeader");
    m_statusLabel = label(QStringLiteral("REMOTE"), "timecodeHeaderRemote");
    m_remoteIcon = label(QString(), "remoteCheckbox");
    m_remoteIcon->setFixedWidth(kIconWidth);
    m_remoteIconPath = QMR::installedThemeImage(QString::fromLatin1(kIconOffline));
    m_remoteIcon->setPixmap(QPixmap(m_remoteIconPath));

    const QString empty = uiString("empty_nondropframe");
    // The current field passes no tip id and so gets no tooltip.
    auto field = [this, &empty](const char* tip) {
        auto* edit = new QmrTimeCodeEdit(this);
        edit->setText(empty);
        if (tip) edit->setToolTip(uiString(tip));
        return edit;
    };
    m_duration = field("duration_lineedit_tip");
    m_in = field("inpoint_lineedit_tip");
    m_current = field(nullptr);
    m_out = field("outpoint_lineedit_tip");
    for (QmrTimeCodeEdit* mark : {m_duration, m_in, m_out}) mark->setFixedWidth(kMarkFieldWidth);
    m_current->setMaximumWidth(kCurrentFieldWidth);
    m_current->setStyleSheet(QStringLiteral("color: grey;font: 22px;"));
    buildLayout();

    // One slot serves three fields, and textChanged fires for texts set by the program as well as
    // typed ones. The slot therefore reads the fields and the focus instead of trusting its
    // argument.
    for (QmrTimeCodeEdit* mark : {m_in, m_out, m_duration})
        connect(mark, &QLineEdit::textChanged, this, &QmrDashboard::updateTimecodeEdit);
    // Return in the duration field sends its value again and keeps the focus, whereas Return in
    // the other fields gives the focus up.
    connect(m_duration, &QLineEdit::returnPressed, this, [this] { updateTimecodeEdit(m_duration->text()); });
    connect(m_in, &QLineEdit::returnPressed, this, &QmrDashboard::timeCodeEditGiveUpFocus);
    connect(m_out, &QLineEdit::returnPressed, this, &QmrDashboard::timeCodeEditGiveUpFocus);
    connect(m_current, &QLineEdit::returnPressed, this, &QmrDashboard::timeCodeEditGiveUpFocus);
    connect(m_current, &QmrTimeCodeEdit::editingStarted, this, &QmrDashboard::timeCodeEditGotFocus);
    // The panel listens to its own signal, so it and the outside listeners act on the same deck
    // values.
    connect(this, &QmrDashboard::updateControlsBasedOnDeckMode, this, &QmrDashboard::updateDashboardBasedOnDeckMode);

    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &QmrDashboard::timerTick);
    m_timer->start(kTickMilliseconds);
}

QmrDashboard::~QmrDashboard() {
    // The fields die after this object; a field losing the focus as it goes
    // must not reach a dashboard half torn down.
    for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
}

// Needs the labels and fields to exist already. Only the two outer columns stretch, so spare width
// goes to the edges and the three middle columns stay together.
void QmrDashboard::buildLayout() {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(5, 5, 5, 5);
    grid->addLayout(column(m_durationLabel, m_duration, Qt::AlignLeft), 0, 0);
    grid->addLayout(column(m_inLabel, m_in, Qt::AlignRight), 0, 1);
    grid->addLayout(column(m_currentLabel, m_current, Qt::AlignHCenter), 0, 2);
    grid->addLayout(column(m_outLabel, m_out, Qt::AlignLeft), 0, 3);
    grid->addLayout(column(m_statusLabel, m_remoteIcon, Qt::AlignRight), 0, 4);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(4, 1);
}

QmrViewerMode QmrDashboard::mode() const { return m_bridge->mode(); }

// Offline is tested first and wins over any text. An OK status counts as remote only with a text:
// OK with an empty text reads LOCAL, as does any other code.
QString QmrDashboard::statusWord(int code, const QString& text) {
    if (code == kDeviceStatusOffline) return QStringLiteral("OFFLINE");
    if (code == kDeviceStatusOk && !text.isEmpty()) return QStringLiteral("REMOTE");
    return QStringLiteral("LOCAL");
}

// Only stores the reading; the next timerTick that is not held back by a capture shows it, so of
// several readings between ticks the last one counts.
void QmrDashboard::setDeckStatus(const QString& text, int status) {
    m_deckStatusText = text;
    m_deckStatus = status;
}

void QmrDashboard::timerTick() {
    // A capture or a deck-driven operation owns the deck's state: what the
    // worker last read before it began is not news.
    if (QmrDataSingleton::isCapturing() || QmrDataSingleton::deckControlActive()) return;
    const QmrViewerMode viewerMode = mode();
    const QString word = statusWord(m_deckStatus, m_deckStatusText);
    // The icon and the bridge's flags are rewritten only when the word or the mode changes. The
    // mode counts too, because the deck control flag below depends on it.
    if (word != m_shownWord || viewerMode != m_shownMode) {
        const bool offline = m_deckStatus == kDeviceStatusOffline;
        const bool remote = word == QLatin1String("REMOTE");
        m_remoteIconPath =
            QMR::installedThemeImage(QString::fromLatin1(offline ? kIconOffline : remote ? kIconRemote : kIconLocal));
        m_statusLabel->setText(word);
        m_remoteIcon->setPixmap(QPixmap(m_remoteIconPath));
        m_bridge->setDeckOnline(!offline);
        // A remote deck is not under control in playback mode, so switching from playback to
        // capture with the same deck turns this flag on.
        m_bridge->setDeckControlActive(remote && viewerMode != QmrViewerMode::Playback);
        m_shownWord = word;
        m_shownMode = viewerMode;
    }
    // Through the signal, not the slot: the transport listens to it too and
    // must hear of a deck that came or went without waiting for a mode change.
    refreshDeckControls(viewerMode);
}

// The deck flags are read back from the bridge, so timerTick has to store new ones before calling
// this.
void QmrDashboard::refreshDeckControls(QmrViewerMode viewerMode) {
    emit updateControlsBasedOnDeckMode(viewerMode, m_bridge->deckControlActive(), m_bridge->deckOnline());
}

// Runs on each signal from the timer, so the mode record is written back only when a flag really
// differs. In playback mode nothing here changes.
void QmrDashboard::updateDashboardBasedOnDeckMode(QmrViewerMode viewerMode, bool, bool vtrOnline) {
    if (viewerMode == QmrViewerMode::Capture) {
        QmrViewerState::ModeRecord record = m_bridge->modeRecord(viewerMode);
        // Capture keeps both marks on and the three fields editable whether or not a deck is
        // online.
        if (!record.flags.markIn || !record.flags.markOut) {
            record.flags.markIn = record.flags.markOut = true;
            m_bridge->setModeRecord(viewerMode, record);
        }
        for (QmrTimeCodeEdit* mark : {m_in, m_out, m_duration}) mark->setReadOnly(false);
    } else if (viewerMode == QmrViewerMode::Output) {
        QmrViewerState::ModeRecord record = m_bridge->modeRecord(viewerMode);
        // In output the marks are places on the tape, so they exist only while the deck is online.
        // The out and duration fields are left alone here because loadFields has made them
        // read-only.
        if (record.flags.markIn != vtrOnline || record.flags.markOut != vtrOnline) {
            record.flags.markIn = record.flags.markOut = vtrOnline;
            m_bridge->setModeRecord(viewerMode, record);
        }
        m_in->setReadOnly(!vtrOnline);
    }
}

// Leaves the current field as it is.
void QmrDashboard::clearTimecodes(bool dropFrame) {
    const QString empty = uiString(dropFrame ? "empty_dropframe" : "empty_nondropframe");
    // A cleared display is no edit: in output mode any text change would
    // otherwise move the mark in to 0.
    for (QmrTimeCodeEdit* mark : {m_in, m_out, m_duration}) {
        const QSignalBlocker blocker(mark);
        mark->setText(empty);
    }
}

void QmrDashboard::setFrameDisplay(int displayMode) {
    // Display mode 1 means frame numbers; any other value falls back to timecode.
    const int form = displayMode == 1 ? QmrTimeCodeEdit::kDisplayFrames : QmrTimeCodeEdit::kDisplayTimecode;
    for (QmrTimeCodeEdit* field : {m_duration, m_in, m_current, m_out}) field->setDisplayMode(form, true);
}

void QmrDashboard::showCurrentFrame(int displayMode, int64_t frame, bool quiet) {
    // loadFields sets the minimum to the media's first frame; lowering it to 0 first keeps an
    // earlier frame inside the field's range.
    m_current->setMinimum(0);
    m_current->setFrame(toField(frame));
    m_current->setDisplayMode(displayMode == 1 ? QmrTimeCodeEdit::kDisplayFrames : QmrTimeCodeEdit::kDisplayTimecode,
                              quiet);
    m_current->refreshText(quiet);
}

// The current field's rate stands for the whole panel; takeRate changes it when a clip loads or a
// position arrives.
QOVTimeBase QmrDashboard::timeBase() const { return m_current->timeBase(); }

// The frame goes out as given, with no clamping here, so callers convert to the right rate first.
void QmrDashboard::gotoFrame(int64_t frame) {
    StreamsDataControl seek(StreamsDataControl::Command, kCommandGoTo);
    seek.SetType64(StreamsDataControl::Argument, frame);
    m_bridge->Write(&seek);
}

// Compares before it sets, so the answer tells whether the shown text is out of date. It does not
// redraw; the caller does that.
bool QmrDashboard::takeRate(QmrTimeCodeEdit* field, const QmrEditInfo& info) {
    const bool changed = field->timeBase() != info.timeBase() || field->isDropFrame() != info.isDropFrame();
    field->setTimeBase(info.timeBase());
    field->setDropFrame(info.isDropFrame());
    return changed;
}

// A field with the focus may hold a half-typed entry, which a rewrite would destroy. Its frame
// value is still updated by the callers; only the text waits.
void QmrDashboard::refresh(QmrTimeCodeEdit* field) {
    if (!field->hasFocus()) field->refreshText(true);
}

// Limits each mark by the other, in from media in to mark out and out from mark in to media out,
// so the marks cannot cross. Unlike refresh, this redraws a focused field too, since its old text
// belongs to the former clip or mode.
void QmrDashboard::loadFields(const QmrEditInfo& info) {
    m_in->setMinimum(toField(info.mediaIn()));
    m_in->setMaximum(toField(info.markOut()));
    m_in->setFrame(toField(info.markIn()));
    m_out->setMinimum(toField(info.markIn()));
    m_out->setMaximum(toField(info.mediaOut()));
    m_out->setFrame(toField(info.markOut()));
    // Without a clip the duration may be 0; with one the range holds at least one frame.
    m_duration->setMinimum(info.path().isEmpty() ? 0 : 1);
    m_duration->setMaximum(toField(info.mediaDuration()));
    m_duration->setFrame(toField(info.markDuration()));
    m_current->setMinimum(toField(info.mediaIn()));
    m_current->setMaximum(toField(info.mediaOut()));
    m_current->setFrame(toField(info.currentFrame()));
    // The rate has to be in place before the text is redrawn, or the new frame would be shown as a
    // timecode of the old rate.
    for (QmrTimeCodeEdit* field : {m_in, m_out, m_duration, m_current}) {
        takeRate(field, info);
        field->refreshText(true);
    }
    // In output only the mark in can be typed; the out follows from it and the unchanged duration.
    const bool output = info.mode() == QmrViewerMode::Output;
    m_out->setReadOnly(output);
    m_duration->setReadOnly(output);
    m_current->setReadOnly(output);
    // Opens the field even with the deck offline; in output mode the next deck signal closes it
    // again.
    m_in->setReadOnly(false);
    m_in->setDragEnabled(true);
    m_out->setDragEnabled(!output);
    const bool playback = info.mode() == QmrViewerMode::Playback;
    m_inLabel->setText(playback ? QStringLiteral("IN") : QStringLiteral("VTR IN"));
    m_outLabel->setText(playback ? QStringLiteral("OUT") : QStringLiteral("VTR OUT"));
}

void QmrDashboard::updateEditInfo(const QmrEditInfo& info) {
    const int type = info.changeType();
    // This test and the marks test below rest on the numeric order of the change types, so a new
    // type has to be placed in that order with care.
    if (type < QmrEditInfo::kChangeLoaded || type > QmrEditInfo::kChangeRate) return;
    if (!QMR::isViewerMode(info.mode())) return;
    // The play range the engine keeps follows the marks; positions and
    // rates leave it alone.
    const bool marks = type <= QmrEditInfo::kChangeMarks;
    StreamsDataFramework framework;
    // Read first because each case sets only some of the values and the whole record is written
    // back at the end; the rest must survive.
    if (marks) m_bridge->Query(&framework);
    const int markIn = toField(info.markIn());
    const int markOut = toField(info.markOut());
    // The duration field counts inclusively: with the out mark on the
    // clip's last frame the whole range is out.maximum - in + 1 frames.
    const auto durationMaximum = [this](int in) { return m_out->maximum() - in + 1; };
    bool marksRestyled = false;
    switch (type) {
        case QmrEditInfo::kChangeLoaded:
        case QmrEditInfo::kChangeMode:
            loadFields(info);
            framework.SetType64(StreamsDataFramework::In, info.markIn());
            framework.SetType64(StreamsDataFramework::Out, info.markOut());
            framework.SetType64(StreamsDataFramework::MediaFirst, info.mediaIn());
            framework.SetType64(StreamsDataFramework::MediaLast, info.mediaOut());
            break;
        // The out mark stays and the duration gives way: with out at 50, moving in from 10 to 20
        // shortens the duration from 41 to 31.
        case QmrEditInfo::kChangeMarkIn:
            m_out->setMinimum(markIn);
            m_duration->setMaximum(durationMaximum(markIn));
            m_duration->setFrame(m_out->frame() - markIn + 1);
            refresh(m_duration);
            m_in->setFrame(markIn);
            refresh(m_in);
            framework.SetType64(StreamsDataFramework::In, info.markIn());
            break;
        // The in mark stays and the duration follows. The duration's maximum needs no change, as
        // it depends on the in mark and the out field's maximum.
        case QmrEditInfo::kChangeMarkOut:
            m_in->setMaximum(markOut);
            m_out->setFrame(markOut);
            refresh(m_out);
            m_duration->setFrame(markOut - m_in->frame() + 1);
            refresh(m_duration);
            framework.SetType64(StreamsDataFramework::Out, info.markOut());
            break;
        // The out mark travels with the in mark: with a duration of 25, an in of 100 puts the out
        // at 124. The duration comes from the field, and the record's own mark out is not used.
        case QmrEditInfo::kChangeMarkInKeepDuration: {
            int duration = m_duration->frame();
            // A duration of 0 would put the out one frame before the in, so it is raised to 1.
            if (duration == 0) {
                duration = 1;
                m_duration->setFrame(duration);
                refresh(m_duration);
            }
            m_out->setMinimum(markIn);
            m_in->setMaximum(markIn + duration - 1);
            m_duration->setMaximum(durationMaximum(markIn));
            m_out->setFrame(markIn + duration - 1);
            refresh(m_out);
            m_in->setFrame(markIn);
            refresh(m_in);
            framework.SetType64(StreamsDataFramework::In, info.markIn());
            // Computed again in 64 bits from the record, so the bridge does not get the value
            // saturated for the field.
            framework.SetType64(StreamsDataFramework::Out, info.markIn() + int64_t(duration) - 1);
            break;
        }
        // The limits move before the values because both marks may jump past their old partners:
        // going from 10 and 20 to 30 and 40, the new in lies beyond its old maximum of 20.
        case QmrEditInfo::kChangeMarks:
            m_in->setMaximum(markOut);
            m_out->setMinimum(markIn);
            m_duration->setMaximum(durationMaximum(markIn));
            m_out->setFrame(markOut);
            refresh(m_out);
            m_in->setFrame(markIn);
            refresh(m_in);
            m_duration->setFrame(markOut - markIn + 1);
            refresh(m_duration);
            framework.SetType64(StreamsDataFramework::In, info.markIn());
            framework.SetType64(StreamsDataFramework::Out, info.markOut());
            break;
        // The marks are touched only when the rate differs from theirs; the flag then makes their
        // slot texts go to the bridge again.
        case QmrEditInfo::kChangePosition:
            for (QmrTimeCodeEdit* mark : {m_in, m_out, m_duration}) {
                if (!takeRate(mark, info)) continue;
                refresh(mark);
                marksRestyled = true;
            }
            takeRate(m_current, info);
            m_current->setFrame(toField(info.currentFrame()));
            refresh(m_current);
            break;
        // Only the marks are redrawn; the current field takes its rate from the next position
        // record.
        case QmrEditInfo::kChangeRate:
            for (QmrTimeCodeEdit* mark : {m_in, m_out, m_duration}) {
                takeRate(mark, info);
                refresh(mark);
            }
            break;
        default:
            break;
    }
    if (marks) m_bridge->Set(&framework);
    // A position in the same rate leaves the marks' texts as they were: the
    // per-frame record costs no bridge lock.
    if (type != QmrEditInfo::kChangePosition || marksRestyled) copyTextsToBridge();
}

void QmrDashboard::copyTextsToBridge() {
    // The slots are timecodes of the fields' own rates: a frame count shown
    // in "Frames" display would be read as a timecode on tape.
    QmrViewerState::PanelFields fields = m_bridge->panelFields();
    bool changed = false;
    const std::pair<int, QmrTimeCodeEdit*> targets[] = {{kSlotIn, m_in}, {kSlotOut, m_out}, {kSlotDuration, m_duration}};
    for (const auto& [slot, field] : targets) {
        char text[kSlotTextLength + 1] = {};
        QMR::copyText(text, field->timecodeOfFrame(field->frame()).toLatin1().constData(), sizeof text);
        // The comparison uses the text as copyText fitted it into the slot, not the field's full
        // text, so like is compared with like.
        const QString copied = QString::fromLatin1(text);
        if (fields.timecodes[size_t(slot)] == copied) continue;
        fields.timecodes[size_t(slot)] = copied;
        changed = true;
    }
    // Unchanged texts cause no write to the bridge.
    if (changed) m_bridge->setPanelFields(fields);
}

// The clip's rate comes from the media record and the deck's from deckTimeBase; whether the deck
// uses the clip's rate is not needed for the text.
void QmrDashboard::emitRateTexts() {
    StreamsDataMedia media;
    m_bridge->Query(&media);
    emit newClipRateText(rateText(media.GetTypeTimeBase(StreamsDataMedia::FrameRate),
                                  media.GetType64(StreamsDataMedia::DropFrame) != 0));
    QOVTimeBase deck;
    bool dropFrame = false;
    bool useClipRate = false;
    QMR::deckTimeBase(m_bridge, deck, dropFrame, useClipRate);
    emit newDeckRateText(rateText(deck, dropFrame));
}

void QmrDashboard::updateTimecodeEdit(const QString&) {
    // A text a field does not take, partly typed or mistyped, moves no
    // mark: the field shows its value again when the entry ends.
    for (const QmrTimeCodeEdit* field : {m_in, m_out, m_duration})
        if (!field->hasAcceptableInput()) return;
    const int in = m_in->framesFromText(m_in->text());
    const int out = m_out->framesFromText(m_out->text());
    // At least one frame, so an out computed as in plus duration minus 1 never falls before the
    // in.
    const int duration = std::max(m_duration->clampFrame(m_duration->framesFromText(m_duration->text())), 1);
    const QmrViewerMode viewerMode = mode();
    int change = QmrEditInfo::kChangeNone;
    int64_t value = 0;
    // In output any accepted text change is sent as a move of the in mark with the duration kept,
    // whichever field has the focus.
    if (viewerMode == QmrViewerMode::Output) {
        emitRateTexts();
        change = QmrEditInfo::kChangeMarkInKeepDuration;
        value = in;
    } else if (m_in->hasFocus()) {
        // The in field's maximum is the old out, so clamping would pull a later in back. In
        // capture the typed value goes unclamped and takes the out along: with out at 100 and a
        // duration of 25, typing 250 gives 250 to 274. Other modes clamp it.
        if (viewerMode == QmrViewerMode::Capture && out < in) {
            change = QmrEditInfo::kChangeMarkInKeepDuration;
            value = in;
        } else {
            change = QmrEditInfo::kChangeMarkIn;
            value = m_in->clampFrame(in);
        }
    } else if (m_out->hasFocus()) {
        change = QmrEditInfo::kChangeMarkOut;
        value = m_out->clampFrame(out);
    } else if (m_duration->hasFocus()) {
        // A new duration is sent as a new out mark, with the in as anchor: in 100 and duration 25
        // give out 124.
        change = QmrEditInfo::kChangeMarkOut;
        value = int64_t(m_in->clampFrame(in)) + duration - 1;
    }
    // Outside output mode, with no mark field focused, the record still goes out, as kChangeNone
    // with value 0, so receivers must expect it.
    QmrEditInfo info(QmrEditInfo::kSourceDashboard, change, value, 0);
    // A text that changes while a mouse button is held counts as part of a drag.
    info.setDragging(QApplication::mouseButtons() != Qt::NoButton);
    emit setEditInfo(info);
}

void QmrDashboard::currentTimecodeEdit(const QString& text) {
    const int typed = m_current->framesFromText(text);
    int64_t frame = typed;
    StreamsDataProtocolStatus status;
    m_bridge->Query(&status);
    const QOVTimeBase deck = status.GetTypeTimeBase(StreamsDataProtocolStatus::TimeBase);
    // Where the clip runs at a high rate on the deck, two clip frames share one deck frame, so the
    // target is halved: 120 and 121 both go to 60.
    if (QMR::isHighRateOnDeck(deck, m_bridge->modeRecord(mode()).timeBase)) frame /= 2;
    gotoFrame(frame);
    // A timecode, as the mark slots hold, whatever the field displays.
    char copied[kSlotTextLength + 1] = {};
    // The slot keeps the frame as typed, not the halved one sent to the deck.
    QMR::copyText(copied, m_current->timecodeOfFrame(typed).toLatin1().constData(), sizeof copied);
    QmrViewerState::PanelFields fields = m_bridge->panelFields();
    fields.timecodes[kSlotCurrent] = QString::fromLatin1(copied);
    m_bridge->setPanelFields(fields);
}

// Only asks for the stop; carrying it out is left to whoever listens to requestStop.
void QmrDashboard::timeCodeEditGotFocus() {
    if (mode() == QmrViewerMode::Playback) emit requestStop(QString::fromLatin1(kPlaybackStopReason));
}

void QmrDashboard::timeCodeEditGiveUpFocus() {
    QmrTimeCodeEdit* focused = nullptr;
    // The duration field is not looked for, because its Return key does not lead here.
    for (QmrTimeCodeEdit* field : {m_in, m_out, m_current})
        if (field->hasFocus()) focused = field;
    // What was typed, before leaving the field tidies it into its range.
    const QString text = m_current->text();
    if (focused) focused->clearFocus();
    emit giveUpFocus();
    // The in and out fields have already sent their values through textChanged, so only the
    // current field goes on to seek.
    if (focused != m_current) return;
    int64_t frame = 0;
    if (m_current->displayMode() == QmrTimeCodeEdit::kDisplayFrames) {
        // A number typed in "Frames" display is the frame itself.
        frame = m_current->framesFromText(text);
    } else {
        const QByteArray typed = text.toLatin1();
        // The typed text itself decides between drop frame and non-drop, not the field's setting;
        // that is also why the deck's own flag is fetched below but not used.
        const bool dropFrame = QOVTimeCode2::IsDropFrameText(typed.constData());
        QOVTimeBase rate = m_current->timeBase();
        // Outside playback the position is one on the deck's tape, so the text is counted at the
        // deck's rate instead of the field's.
        if (mode() != QmrViewerMode::Playback) {
            bool deckDropFrame = false;
            bool useClipRate = false;
            QMR::deckTimeBase(m_bridge, rate, deckDropFrame, useClipRate);
        }
        frame = QOVTimeCode2(typed.constData(), rate, dropFrame, 1).GetCount();
    }
    // An absolute frame: the engines clamp it to the media and the deck
    // cues it as a tape position.
    gotoFrame(frame);
}
