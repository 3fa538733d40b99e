// The deck-driven runs: a capture between the deck's marks and an edit of
// the output clip onto tape, both through the edit engine, and the edit
// engine's notifications, which end a run on the GUI thread.
#include "app/viewer/transport.h"

#include "app/guinames.h"
#include "app/guipaths.h"
#include "app/guirecords.h"
#include "app/preferencestore.h"
#include "app/services/datasingleton.h"
#include "app/services/preferredcodecs.h"
#include "app/services/prompt.h"
#include "app/uistrings.h"
#include "app/viewer/viewerstate.h"
#include "engine/editline.h"
#include "engine/enginedatamerrow.h"
#include "engine/engineedit.h"
#include "streams/core/streamsresult.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datadevice.h"
#include "streams/records/dataedit.h"
#include "streams/records/dataeditstatus.h"
#include "streams/records/dataedl.h"
#include "streams/records/dataframework.h"
#include "streams/records/datamedia.h"
#include "streams/records/dataprotocolsetting.h"
#include "system/timecode.h"

#include <QApplication>
#include <QRegularExpression>

namespace {

// runEnded compares the engine's status text with this exactly, so it stays untranslated; a text
// that differs opens the error box.
constexpr const char* kFinished = "Finished";
// Bit 0 of the Tracks value in both edit lists; the audio bits are added above it.
constexpr int64_t kTrackVideo = 1;

// A timecode label at the deck's rate: "hh:mm:ss:ff" (";" or "." before the
// frames of a drop-frame label), hours below 24, frames below the rate, no
// label that drop-frame counting skips. frames: its count on the day.
bool deckLabel(QString text, const QOVTimeBase& rate, bool dropFrame, int64_t& frames) {
    // After this the pattern has to know only ":" and ";". A "." between hours, minutes or seconds
    // turns into ";" as well and still fails the match.
    text.replace(QLatin1Char('.'), QLatin1Char(';'));
    static const QRegularExpression label(QStringLiteral("^(\\d\\d):(\\d\\d):(\\d\\d)[:;](\\d\\d)$"));
    const QRegularExpressionMatch match = label.match(text);
    if (!match.hasMatch()) return false;
    const int h = match.captured(1).toInt();
    const int m = match.captured(2).toInt();
    const int s = match.captured(3).toInt();
    const int f = match.captured(4).toInt();
    // The pattern admits any two digits, so the ranges are checked here; at 25 frames a second the
    // last label accepted is 23:59:59:24.
    if (h > 23 || m > 59 || s > 59 || f >= EditSecondFrames(rate)) return false;
    // 00:01:00;00 is refused because the count goes from 00:00:59;29 straight to 00:01:00;02;
    // 00:10:00;00 passes, since every tenth minute keeps its first two frames.
    if (dropFrame && m % 10 != 0 && s == 0 && f < 2) return false;
    QOVTimeCode2 code;
    code.SetString(text.toLatin1().constData(), rate, dropFrame);
    frames = code.GetCount();
    return true;
}

QString labelText(int64_t frames, const QOVTimeBase& rate, bool dropFrame) {
    char text[32] = {};
    // Wrapping comes before the unsigned cast, so an end point that runs past midnight becomes a
    // label early in the day. At 25 frames a second a day has 2160000 frames, and count 2160010 is
    // written as 00:00:00:10.
    QOVTimeCode2(uint32_t(EditWrapDay(frames, EditDayFrames(rate, dropFrame)))).QueryString(text, sizeof text, rate, dropFrame);
    return QString::fromLatin1(text);
}

StreamsPath path(const QString& text) { return QMR::toStreamsPath(text); }

}  // namespace

// Deck timecode texts that are no labels at the deck's rate are refused
// with the text named; nothing is sent.
void QmrTransport::recordCaptureFromDeckMode(QMR::CaptureSettings& settings) {
    m_bridge->reapplyMode();
    QOVTimeBase deckRate;
    bool dropFrame = false;
    bool useClipRate = false;
    QMR::deckTimeBase(m_bridge, deckRate, dropFrame, useClipRate);
    StreamsDataProtocolSetting protocol;
    m_bridge->Query(&protocol);
    // Two rates are in play: labelRate, from the protocol setting, reads and writes the deck's
    // labels, while deckRate only goes into the edit record's RateCode.
    QOVTimeBase labelRate;
    protocol.QueryTypeTimeBase(StreamsDataProtocolSetting::DeckTimeBase, labelRate);

    const QmrViewerState::PanelFields fields = m_bridge->panelFields();
    int64_t in = 0;
    int64_t out = 0;
    for (int i = 0; i < 2; ++i) {
        const QString& text = fields.timecodes[size_t(i)];
        if (!deckLabel(text, labelRate, dropFrame, i == 0 ? in : out)) {
            // record() has already sent the capture records when this method runs, so a refusal
            // goes through failStart, which abandons that start, and not through showBox alone.
            failStart(tr("The deck's %1 point \"%2\" is not a timecode at the deck's rate.")
                          .arg(i == 0 ? tr("in") : tr("out"), text));
            return;
        }
    }
    // The out frame belongs to the capture, hence the added one: 01:00:00:00 to 01:00:00:24 at 25
    // frames a second lie 24 apart and give 25 frames. Equal points give a capture of one frame.
    const int64_t frames = EditFramesUntil(in, out, EditDayFrames(labelRate, dropFrame)) + 1;
    if (frames < 1) {
        failStart(tr("The deck's out point lies before its in point."));
        return;
    }

    StreamsDataMedia media;
    m_bridge->Query(&media);
    QOVTimeBase mediaRate;
    media.QueryTypeTimeBase(StreamsDataMedia::FrameRate, mediaRate);
    const int channels = settings.audioChannelCount;
    // The video bit is joined by a single audio bit picked by the channel count: 2 channels give 1
    // | 2 = 3, 8 give 1 | 16 = 17 and 16 give 1 | 256 = 257.
    const int64_t tracks = kTrackVideo | (channels < 8 ? 2 : channels < 16 ? 16 : 256);
    const QString clip = m_bridge->currentClipPath();

    // One event: the line to run.
    StreamsDataEdl list;
    // The labels are rebuilt from the counts instead of copied from the panel, so a point typed
    // with "." before the frames reaches the engine in the form QueryString writes.
    list.SetTypePathN(StreamsDataEdl::Duration, path(labelText(frames, labelRate, dropFrame)), 0);
    list.SetTypePathN(StreamsDataEdl::MediaStart, path(labelText(in, labelRate, dropFrame)), 0);
    list.SetTypePathN(StreamsDataEdl::MediaEnd, path(labelText(out, labelRate, dropFrame)), 0);
    list.SetType64N(StreamsDataEdl::RateCode, mediaRate.GetFrameRateCode(), 0);
    list.SetTypePathN(StreamsDataEdl::ClipName, path(clip), 0);
    list.SetType64N(StreamsDataEdl::Tracks, tracks, 0);

    StreamsDataEdit edit;
    edit.SetType64(EditSetting::Preroll, QmrPreferenceStore::deckPreRollSeconds());
    edit.SetType64(StreamsDataEdit::Flag2, 0);
    edit.SetType64(EditSetting::ControlType, EngineEdit::kCaptureFromTape);
    edit.SetType64(EditSetting::Preview, 0);
    edit.SetType64(EditSetting::RateCode, deckRate.GetFrameRateCode());
    edit.SetType64(EditSetting::DropFrame, dropFrame ? 1 : 0);
    // The clip's whole path goes in here, the same value as ClipName in the list.
    edit.SetTypePath(EditSetting::Folder, path(clip));
    edit.SetTypePath(EditSetting::Extension, path(settings.fileExtension));
    edit.SetTypeDouble(EditSetting::Offset, QmrPreferenceStore::deckCaptureOffset());
    edit.SetType64(EditSetting::TapeTimecode,
                   QMR::timecodeSourceForMode(mode(), m_bridge->deckOnline()) == 1 ? 1 : 0);
    edit.SetType64(EditSetting::StopOnDrops, QmrPreferenceStore::stopOnDroppedFrame() ? 1 : 0);

    // The edit record follows only when the list was taken, so answer holds the first refusal and
    // the box shows that number.
    int answer = m_bridge->Set(&list);
    if (answer == STREAMS_OK) answer = m_bridge->Set(&edit);
    if (answer != STREAMS_OK) {
        failStart(tr("The capture from tape could not be prepared (error %1).").arg(answer));
        return;
    }
    // When startRun returns false it has already told the user, so nothing more is shown here.
    if (!startRun(RunKind::CaptureFromTape, &QmrTransport::captureCallbackStatic)) return;
    // A run that ends at once cannot overtake these flags: notify queues runEnded, which waits
    // until control is back in the event loop. Listeners of captureStarted find both flags set.
    QmrDataSingleton::setCapturing(true);
    QmrDataSingleton::setDeckControlActive(true);
    emit captureStarted();
}

// Checks the clip's marks and the deck's in point before it changes any record, then selects
// deck-driven output, cues the clip at its mark in and sends a list of one event with the edit
// record. Refusals use showBox and not failStart, since there is no capture start to abandon.
void QmrTransport::outputToTape() {
    QmrEditInfo info;
    info.setPath(m_bridge->modeRecord(QmrViewerMode::Output).path);
    // The marks are read straight after this, so a slot that answers has to fill info in during
    // the emit; a queued connection would come too late.
    emit getEditInfo(info);
    const QString problem = info.path().isEmpty() ? tr("The clip has no file.")
                            : info.markOut() < info.markIn() ? tr("The clip's out mark lies before its in mark.")
                                                              : QString();
    if (!problem.isEmpty()) {
        QmrPrompt::ask(QApplication::activeWindow(), QMessageBox::Information, QMR::uiStrings["app_name"],
                       problem + QStringLiteral("\n\n") +
                           tr("To perform an Edit-To-Tape you must double-click a clip in the Bin to select it for "
                              "output."),
                       QMessageBox::Ok);
        return;
    }
    const QmrViewerState::PanelFields fields = m_bridge->panelFields();
    QOVTimeBase deckRate;
    bool dropFrame = false;
    bool useClipRate = false;
    QMR::deckTimeBase(m_bridge, deckRate, dropFrame, useClipRate);
    int64_t recordIn = 0;
    if (!deckLabel(fields.timecodes[0], deckRate, dropFrame, recordIn)) {
        showBox(QMessageBox::Critical, tr("Output error"),
                tr("The deck's in point \"%1\" is not a timecode at the deck's rate.").arg(fields.timecodes[0]));
        return;
    }

    EngineDataMerrow selection;
    // The record is queried first so that Set hands back its other fields as they were; the
    // framework record below is treated the same way.
    m_bridge->Query(&selection);
    selection.SetType64(EngineDataMerrow::Engine, kEngineKindOutput);
    selection.SetType64(EngineDataMerrow::DeckDriven, 1);
    m_bridge->Set(&selection);

    StreamsDataFramework framework;
    m_bridge->Query(&framework);
    framework.SetType64(StreamsDataFramework::In, info.markIn());
    framework.SetType64(StreamsDataFramework::Out, info.markOut());
    framework.SetType64(StreamsDataFramework::MediaFirst, info.mediaIn());
    framework.SetType64(StreamsDataFramework::MediaLast, info.mediaOut());
    m_bridge->Set(&framework);
    StreamsDataControl cue(StreamsDataControl::Command, QmrViewerState::kCommandCueClip);
    cue.SetType64(StreamsDataControl::Argument, info.markIn());
    m_bridge->Write(&cue);

    // Operation 1 is an assemble edit; any other value runs as an insert edit.
    const int editType = fields.editOperation == 1 ? EngineEdit::kAssembleEdit : EngineEdit::kInsertEdit;
    int64_t mask = fields.videoArm ? kTrackVideo : 0;
    for (int k = 0; k < QmrViewerState::kAudioArmChannels; ++k) {
        // Audio channel k takes bit k + 1, because bit 0 is video: video with channels 0 and 1
        // armed gives 1 | 2 | 4 = 7.
        if (fields.audioArm[size_t(k)]) mask |= int64_t(1) << (k + 1);
    }
    const QmrViewerState::ModeRecord output = m_bridge->modeRecord(QmrViewerMode::Output);
    const int64_t duration = info.markDuration();
    QMR::applyPreferredToolkits(m_bridge);

    // One event: the line to run.
    StreamsDataEdl list;
    // The clip side counts from zero at the clip's own rate, with an inclusive out point. A
    // duration of 100 frames at 25 frames a second gives out 00:00:03:24 and duration 00:00:04:00.
    list.SetTypePathN(StreamsDataEdl::In, path(labelText(0, output.timeBase, output.dropFrame)), 0);
    list.SetTypePathN(StreamsDataEdl::Out, path(labelText(duration - 1, output.timeBase, output.dropFrame)), 0);
    list.SetTypePathN(StreamsDataEdl::Duration, path(labelText(duration, output.timeBase, output.dropFrame)), 0);
    // The tape side uses the deck's rate and starts at the panel's in point; its end is worked out
    // from the clip's duration, so the panel's out point plays no part here.
    list.SetTypePathN(StreamsDataEdl::MediaStart, path(labelText(recordIn, deckRate, dropFrame)), 0);
    list.SetTypePathN(StreamsDataEdl::MediaEnd, path(labelText(recordIn + duration - 1, deckRate, dropFrame)), 0);
    list.SetTypePathN(StreamsDataEdl::ClipName, path(m_bridge->currentClipPath()), 0);
    list.SetType64N(StreamsDataEdl::Tracks, mask, 0);

    StreamsDataEdit edit;
    edit.SetType64(EditSetting::Preroll, QmrPreferenceStore::deckPreRollSeconds());
    edit.SetType64(EditSetting::Preview, fields.preview ? 1 : 0);
    edit.SetType64(EditSetting::ControlType, editType);
    edit.SetTypePath(EditSetting::Folder, path(m_bridge->currentClipPath()));
    edit.SetType64(EditSetting::StopOnDrops, QmrPreferenceStore::stopOnDroppedFrame() ? 1 : 0);
    edit.SetTypeDouble(EditSetting::Offset, QmrPreferenceStore::deckOutputOffset());
    edit.SetType64(EditSetting::RateCode, deckRate.GetFrameRateCode());
    edit.SetType64(EditSetting::DropFrame, dropFrame ? 1 : 0);

    int answer = m_bridge->Set(&list);
    if (answer == STREAMS_OK) answer = m_bridge->Set(&edit);
    if (answer != STREAMS_OK) {
        showBox(QMessageBox::Critical, tr("Output error"),
                tr("The edit to tape could not be prepared (error %1).").arg(answer));
        return;
    }
    if (!startRun(RunKind::EditToTape, &QmrTransport::editCallbackStatic)) return;
    // The capturing flag is left alone, since nothing is recorded to disk; runEnded clears both
    // flags for either kind.
    QmrDataSingleton::setDeckControlActive(true);
}

// Command 32 with this transport as the notification's context; false after
// the box when the edit engine did not take it.
bool QmrTransport::startRun(RunKind kind, int64_t (*callback)(int64_t, int64_t)) {
    if (runActive()) {
        showBox(QMessageBox::Critical, kind == RunKind::EditToTape ? tr("Output error") : tr("Capture error"),
                tr("A deck-driven operation is already running."));
        return false;
    }
    // runEnded ignores a message whose kind differs from m_runKind, so the kind is in place before
    // the engine can notify, and is taken back when the start is refused.
    m_runKind = kind;
    StreamsDataControl start(StreamsDataControl::Command, kCommandStartEdit);
    start.SetType64(StreamsDataControl::Callback, int64_t(reinterpret_cast<intptr_t>(callback)));
    // The engine gets a bare pointer, and notify uses it without any check but for null, so this
    // object has to outlive the engine's last notification.
    start.SetType64(StreamsDataControl::CallbackContext, int64_t(reinterpret_cast<intptr_t>(this)));
    const int answer = m_bridge->Write(&start);
    if (answer == STREAMS_OK) return true;
    // Cleared before a box opens: a message delivered while the user reads it finds no run and is
    // dropped by runEnded.
    m_runKind = RunKind::None;
    const QString reason = answer == STREAMS_ALREADY ? tr("A deck-driven operation is already running.")
                                                     : tr("The deck-driven operation did not start (error %1).").arg(answer);
    if (kind == RunKind::EditToTape) {
        showBox(QMessageBox::Critical, tr("Output error"), reason);
    } else {
        failStart(reason);
    }
    return false;
}

// Does no work on the object in the thread that calls it; the two messages that end a run are
// passed on through the event loop. The first line and a cancel are merely acknowledged, so a
// cancelled run stays active until an end or failure message follows.
int64_t QmrTransport::notify(int64_t message, int64_t context, RunKind kind) {
    if (context == 0) return -1;
    switch (message) {
    case EngineEdit::kMessageFirstLine:
    case EngineEdit::kMessageCancelled:
        return 0;
    // Both lists hold a single event, so there is no further line to offer.
    case EngineEdit::kMessageNextLine:
        return -1;
    case EngineEdit::kMessageEnd:
    case EngineEdit::kMessageFailed: {
        auto* transport = reinterpret_cast<QmrTransport*>(intptr_t(context));
        // Queued even when the caller is already on the GUI thread, so runEnded cannot run inside
        // the Write that started the run.
        QMetaObject::invokeMethod(transport, [transport, kind] { transport->runEnded(kind); }, Qt::QueuedConnection);
        return 0;
    }
    default:
        return 0;
    }
}

int64_t QmrTransport::captureCallbackStatic(int64_t message, int64_t context) {
    return notify(message, context, RunKind::CaptureFromTape);
}

int64_t QmrTransport::editCallbackStatic(int64_t message, int64_t context) {
    return notify(message, context, RunKind::EditToTape);
}

int64_t QmrTransport::captureCallback(int64_t message) {
    return notify(message, int64_t(reinterpret_cast<intptr_t>(this)), RunKind::CaptureFromTape);
}

int64_t QmrTransport::editCallback(int64_t message) {
    return notify(message, int64_t(reinterpret_cast<intptr_t>(this)), RunKind::EditToTape);
}

// On the GUI thread; a run ends once, whether by message 0, 4 or both.
void QmrTransport::runEnded(RunKind kind) {
    // The first message resets m_runKind below, so a second one for the same run stops here and
    // shows no second box.
    if (m_runKind != kind) return;
    StreamsDataEditStatus status;
    m_bridge->Query(&status);
    StreamsPath text;
    // The text is taken before the captureStopped listeners and setMode run, so nothing they do
    // can change the reason shown.
    status.QueryTypePath(StreamsDataEditStatus::StatusText, text);
    const QString reason = QMR::fromStreamsPath(text);
    // Sent for an edit to tape as well. The flags and m_runKind are cleared further down, so
    // listeners still see them set.
    emit captureStopped();
    if (kind == RunKind::EditToTape) m_bridge->setMode(QmrViewerMode::Output);
    QmrDataSingleton::setCapturing(false);
    QmrDataSingleton::setDeckControlActive(false);
    m_runKind = RunKind::None;
    // The box comes last, when the state is already reset. An empty status text counts as a
    // failure too and opens a box without a reason.
    if (reason != QLatin1String(kFinished)) {
        showBox(QMessageBox::Critical, kind == RunKind::EditToTape ? tr("Output error") : tr("Capture error"), reason);
    }
}
