// The run of a batch capture: the start sequence, the engine's calls and
// every way a run ends.
#include "mediabin/batchcapture.h"

#include "app/capture/capturesetup.h"
#include "app/capturesettings.h"
#include "app/guipaths.h"
#include "app/guirecords.h"
#include "app/preferencestore.h"
#include "app/services/datasingleton.h"
#include "app/services/preferredcodecs.h"
#include "app/services/prompt.h"
#include "app/uistrings.h"
#include "app/viewer/viewer.h"
#include "app/viewer/viewerstate.h"
#include "app/widgets/qovwidgets.h"
#include "engine/enginedatamerrow.h"
#include "mediabin/batchtableview.h"
#include "mediabin/edlmodel.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datadevice.h"
#include "streams/records/dataedit.h"
#include "streams/records/dataeditstatus.h"
#include "streams/records/dataedl.h"
#include "streams/records/dataprotocolsetting.h"
#include "system/mediaformat.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>

namespace {

constexpr int kMessageEnd = 0;
constexpr int kMessageFirst = 1;
constexpr int kMessageNext = 2;
constexpr int kMessageCancelled = 3;
constexpr int kMessageFailed = 4;
constexpr int kControlCaptureFromTape = 4;
// The engine's entry for a row it captured to its end.
constexpr char kFinishedStatus[] = "Finished";

void writeCommand(QmrViewerState* bridge, int64_t command, int64_t argument = 0) {
    if (!bridge) return;
    StreamsDataControl control(StreamsDataControl::Command, command);
    control.SetType64(StreamsDataControl::Argument, argument);
    bridge->Write(&control);
}

}  // namespace

QmrBatchCapture::~QmrBatchCapture() {
    // After this no call of the engine reaches the dialog: it answers -1.
    QMR::unregisterBatchCapture(m_run);
    m_timer->stop();
    if (!m_viewer) m_captureHandle = nullptr;
    if (m_engineRunning) {
        writeCommand(m_captureHandle, kCommandCancel);
        finishRun();
    }
    if (m_captureHandle) writeCommand(m_captureHandle, kCommandClosing, m_table->currentIndex().row());
    delete m_table;
    m_table = nullptr;
    delete m_model;
    m_model = nullptr;
    delete m_edl;
}

void QmrBatchCapture::captureTape() {
    const int row = selectedRow();
    if (m_captureMode != kModeIdle || row < 0) return;
    m_batchRows.clear();
    m_captureMode = kModeTape;
    startCapture(m_plan->tapeRows(row));
}

void QmrBatchCapture::captureClip() {
    const int row = selectedRow();
    if (m_captureMode != kModeIdle || row < 0) return;
    m_batchRows.clear();
    m_captureMode = kModeClip;
    startCapture(m_plan->clipRows(row));
}

bool QmrBatchCapture::askAboutExistingFiles(QList<int>& rows) {
    const QList<int> existing = m_plan->existingTargets(rows);
    if (existing.isEmpty()) return true;
    QStringList names;
    for (int row : existing) names << QmrBatchCapturePlan::writtenPath(m_plan->row(row).target, m_sequence);
    QmrPrompt::Question question;
    question.icon = QMessageBox::Warning;
    question.title = tr("Files Already Exist");
    question.text = tr("These clips would overwrite files that exist:\n\n%1").arg(names.join(QLatin1Char('\n')));
    question.buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    question.defaultButton = QMessageBox::Cancel;
    question.buttonTexts[QMessageBox::Yes] = tr("Overwrite");
    question.buttonTexts[QMessageBox::No] = tr("Skip These Clips");
    question.buttonTexts[QMessageBox::Cancel] = tr("Cancel");
    const QMessageBox::StandardButton answer = QmrPrompt::ask(this, question);
    if (answer == QMessageBox::Yes) {
        // An old sequence longer than the new take would read back with its tail.
        if (m_sequence) {
            for (int row : existing) QmrBatchCapturePlan::deleteTarget(m_plan->row(row).target, true);
        }
        return true;
    }
    if (answer != QMessageBox::No) return false;
    for (int row : existing) {
        m_plan->refuse(row, QLatin1String(QmrBatchCapturePlan::kSkipped));
        m_model->setStatus(row, QLatin1String(QmrBatchCapturePlan::kSkipped));
        rows.removeAll(row);
    }
    return true;
}

bool QmrBatchCapture::startCapture(const QList<int>& requested) {
    if (!m_viewer) {
        reset();
        return false;
    }
    if (QmrDataSingleton::isCapturing() || QmrDataSingleton::deckControlActive()) {
        refuse(tr("A capture is running"));
        return false;
    }
    setControlsIdle(false);
    m_viewer->setMode(QmrViewerMode::Capture);
    const QMR::CaptureSettings settings = QmrCaptureStart::readSettings();
    if (!m_captureHandle) {
        refuse(QStringLiteral("Unable to obtain capture handle from viewer"));
        return false;
    }
    StreamsDataDevice device;
    m_captureHandle->Query(&device);
    const QOVVideoFormat format{int(device.GetType64(StreamsDataDevice::VideoFormat))};
    const int64_t input = device.GetType64(StreamsDataDevice::InputFormat);
    if (input != 0 && input != format.GetNumber()) {
        refuse(tr("The input carries %1, the card is set to %2")
                   .arg(QString::fromLatin1(QOVVideoFormat(int(input)).GetName()), QString::fromLatin1(format.GetName())));
        return false;
    }
    if (m_captureHandle->deviceIndex() < 0) {
        refuse(QStringLiteral("Unable to obtain device"));
        return false;
    }
    StreamsRect rectangle;
    int64_t width = 0, height = 0, xprime = 0, yprime = 0;
    QMR::parseCaptureGeometry(settings, rectangle, width, height, xprime, yprime);
    if (width == 0) width = format.GetWidth();
    if (height == 0) height = format.GetHeight();

    EngineDataMerrow selection;
    m_captureHandle->Query(&selection);
    selection.SetType64(EngineDataMerrow::DeckDriven, 1);
    // The bridge builds the deck-driven chain now: a capture engine that did
    // not open (the card held elsewhere, its ring refused) would take every
    // row's record without a frame and the rows would read "Finished".
    const int chain = m_captureHandle->Set(&selection);
    if (chain != STREAMS_OK) {
        selection.SetType64(EngineDataMerrow::DeckDriven, 0);
        m_captureHandle->Set(&selection);
        refuse(tr("The capture could not be started (error %1)").arg(chain));
        return false;
    }

    StreamsDataProtocolSetting deckSetting;
    bool useClipRate = false;
    QMR::applyDeckPreferences(deckSetting, nullptr, useClipRate);
    m_captureHandle->Set(&deckSetting);
    StreamsDataProtocolSetting deckAnswer;
    const int deckAsked = m_captureHandle->Query(&deckAnswer);
    const QOVTimeBase deckRate = deckAnswer.GetTypeTimeBase(StreamsDataProtocolSetting::DeckTimeBase);
    const bool deckDropFrame = deckAnswer.GetTypeBool(StreamsDataProtocolSetting::DropFrame);

    // The rows are fixed now, before anything runs: the plan is made
    // afresh with the deck's rate and the file type chosen now, and rows it
    // refuses say why.
    if (!settings.fileExtension.isEmpty()) m_fileExtension = settings.fileExtension;
    m_sequence = settings.isSequence();
    m_plan = std::make_unique<QmrBatchCapturePlan>(*m_edl, m_capturePath, m_fileExtension, m_sequence);
    m_plan->judgeTimes(deckRate);
    showPlannedNames();
    QList<int> rows;
    for (int row : requested)
        if (m_plan->row(row).refusal.isEmpty()) rows << row;
    if (rows.isEmpty() || !askAboutExistingFiles(rows) || rows.isEmpty()) {
        selection.SetType64(EngineDataMerrow::DeckDriven, 0);
        m_captureHandle->Set(&selection);
        refuse(rows.isEmpty() ? tr("No clip to capture") : tr("Nothing was captured"));
        return false;
    }

    m_start->sendBatchMedia(settings, format, rectangle, width, height);

    m_edit->SetType64(StreamsDataEdit::Count, QmrPreferenceStore::deckPreRollSeconds());
    m_edit->SetType64(StreamsDataEdit::Flag2, 0);
    m_edit->SetType64(StreamsDataEdit::EditMode, kControlCaptureFromTape);
    m_edit->SetType64(StreamsDataEdit::Flag4, 0);
    m_edit->SetType64(StreamsDataEdit::RateCode, deckRate.GetFrameRateCode());
    m_edit->SetType64(StreamsDataEdit::Flag6, deckDropFrame ? 1 : 0);
    m_edit->SetTypePath(StreamsDataEdit::ClipName, QMR::toStreamsPath(m_capturePath));
    m_edit->SetTypePath(StreamsDataEdit::SecondName, QMR::toStreamsPath(m_fileExtension));
    QMR::applyPreferredToolkits(m_captureHandle);
    m_edit->SetType64(StreamsDataEdit::Flag19, QmrPreferenceStore::stopOnDroppedFrame() ? 1 : 0);
    m_edit->SetTypeDouble(StreamsDataEdit::Seconds, QmrPreferenceStore::deckCaptureOffset());

    int prepared = m_captureHandle->Set(&m_plan->runList());
    if (prepared == STREAMS_OK) prepared = m_captureHandle->Set(m_edit.get());
    if (prepared != STREAMS_OK) {
        selection.SetType64(EngineDataMerrow::DeckDriven, 0);
        m_captureHandle->Set(&selection);
        m_start->restoreCodecs();
        refuse(tr("The capture could not be started (error %1)").arg(prepared));
        return false;
    }
    // With "Match Deck" the deck node has the deck find its timecode type
    // again at every row's begin and waits half a second for it: on one
    // tape the type cannot change, and the rows were judged at the rate the
    // deck showed just now, so that rate is the run's.
    if (useClipRate && deckAsked == STREAMS_OK) {
        StreamsDataProtocolSetting pinned;
        pinned.Set(&deckSetting);
        pinned.SetTypeTimeBase(StreamsDataProtocolSetting::DeckTimeBase, deckRate);
        pinned.SetType64(StreamsDataProtocolSetting::DropFrame, deckDropFrame ? 1 : 0);
        pinned.SetType64(StreamsDataProtocolSetting::UseClipRate, 0);
        m_deckRatePinned = m_captureHandle->Set(&pinned) == STREAMS_OK;
    }
    m_captureHandle->Open();
    m_captureHandle->Query(m_editStatus.get());

    // A call of an earlier run's engine must not see this run's rows.
    QMR::unregisterBatchCapture(m_run);
    m_runRows = rows;
    for (int row : rows)
        if (!m_batchRows.contains(row)) m_batchRows << row;
    m_runIndex = -1;
    m_deletable.clear();
    for (int row : rows) m_deletable.insert(row);
    for (int row : rows) m_model->setStatus(row, QStringLiteral("Ready"));
    m_table->setCurrentIndex(m_model->index(rows.first(), 0));
    QmrDataSingleton::setCapturing(true);
    QmrDataSingleton::setDeckControlActive(true);
    // Every stop the viewer gets while the batch runs cancels it.
    m_viewer->setBatchCancel([this] { cancelCapture(); });
    m_run = QMR::registerBatchCapture(this);
    m_engineRunning = true;
    StreamsDataControl start(StreamsDataControl::Command, kCommandStartEdit);
    start.SetType64(StreamsDataControl::Callback, int64_t(reinterpret_cast<intptr_t>(&QMR::batchCaptureCallback)));
    start.SetType64(StreamsDataControl::CallbackContext, m_run);
    m_captureHandle->Write(&start);
    return true;
}

int64_t QmrBatchCapture::captureCallback(int64_t message) {
    const int count = m_runRows.size();
    const int index = m_runIndex;
    const int row = index >= 0 && index < count ? m_runRows.at(index) : -1;
    switch (message) {
    case kMessageFirst:
        m_runIndex = 0;
        return count > 0 ? m_runRows.first() : -1;
    case kMessageNext:
        emit signalCaptureNext(row);
        if (index + 1 >= count) return -1;
        m_runIndex = index + 1;
        return m_runRows.at(index + 1);
    case kMessageCancelled:
        emit signalCaptureCancelDone(row);
        return -1;
    case kMessageEnd:
        emit signalCaptureDone(row);
        return -1;
    case kMessageFailed:
        emit signalCaptureError(row);
        return -1;
    default:
        return -1;
    }
}

void QmrBatchCapture::cancelCapture() {
    if (!m_engineRunning || !m_viewer) return;
    writeCommand(m_captureHandle, kCommandCancel);
}

// The flags, the viewer's stop and the codec list, whichever way the run ended.
void QmrBatchCapture::finishRun() {
    if (!m_engineRunning) return;
    m_engineRunning = false;
    // The run is over: a late call of its engine answers -1.
    QMR::unregisterBatchCapture(m_run);
    QmrDataSingleton::setCapturing(false);
    QmrDataSingleton::setDeckControlActive(false);
    if (m_viewer) m_viewer->setBatchCancel({});
    if (m_start) m_start->restoreCodecs();
    if (m_deckRatePinned) {
        // The next tape may carry another type: the deck is matched again.
        m_deckRatePinned = false;
        StreamsDataProtocolSetting preferences;
        bool useClipRate = false;
        QMR::applyDeckPreferences(preferences, nullptr, useClipRate);
        if (m_captureHandle) m_captureHandle->Set(&preferences);
    }
}

void QmrBatchCapture::captureNext(int row) {
    refreshRowStatus();
    if (row < 0) return;
    m_doneRows << row;
    addClipToBin(row);
    const int next = m_runRows.indexOf(row) + 1;
    if (next > 0 && next < m_runRows.size()) m_table->setCurrentIndex(m_model->index(m_runRows.at(next), 0));
}

void QmrBatchCapture::captureCancelDone(int row) {
    refreshRowStatus();
    StreamsPath entry;
    m_editStatus->QueryTypePathN(StreamsDataEditStatus::EntryTexts, entry, row);
    // Only what this row wrote goes: a row that finished before the cancel
    // reached the engine keeps its clip.
    if (row >= 0 && m_deletable.contains(row) && QMR::fromStreamsPath(entry).startsWith(QLatin1String("Cancelled"))) {
        QmrBatchCapturePlan::deleteTarget(m_plan->row(row).target, m_sequence);
        m_model->setStatus(row, QStringLiteral("Cancelled"));
        addClipToBin(row);
    }
    m_continueNextTape = false;
    m_captureMode = kModeIdle;
}

void QmrBatchCapture::captureDone(int row) {
    Q_UNUSED(row);
    if (!m_engineRunning) return;
    refreshRowStatus();
    const int mode = m_captureMode;
    finishRun();
    if (m_closeWhenDone) {
        reset();
        QDialog::reject();
        return;
    }
    if (mode == kModeIdle) {
        reset();  // cancelled
        return;
    }
    finishCapture(mode);
}

void QmrBatchCapture::captureError(int row) {
    Q_UNUSED(row);
    if (!m_engineRunning) return;
    refreshRowStatus();
    finishRun();
    reset();
    if (m_closeWhenDone) QDialog::reject();
}

void QmrBatchCapture::finishCapture(int mode) {
    if (mode == kModeTape) {
        QList<int> passed = m_doneRows;
        for (int row : m_runRows) passed << row;
        const int next = m_plan->nextRow(passed);
        if (next >= 0) {
            const QString tape = m_plan->row(next).tape;
            QmrPrompt::Question question;
            question.icon = QMessageBox::Information;
            question.title = tr("Go To Next Tape");
            question.text = QStringLiteral("Tape Completed\n\nPlease insert next tape \"%1\" and press \"Continue\"").arg(tape);
            question.buttons = QMessageBox::Cancel | QMessageBox::Ok;
            question.defaultButton = QMessageBox::Ok;
            question.buttonTexts[QMessageBox::Cancel] = tr("Cancel");
            question.buttonTexts[QMessageBox::Ok] = tr("Continue");
            m_table->setCurrentIndex(m_model->index(next, 0));
            if (QmrPrompt::ask(this, question) == QMessageBox::Ok) {
                m_continueNextTape = true;
                m_nextTapeRow = next;
                return;
            }
        } else {
            reportBatchEnd();
        }
    }
    reset();
}

// The engine ends a run whose row failed (the deck's link lost) with the
// same message as a run that finished: only the rows' entries tell them
// apart, and the batch is complete only when every row reads "Finished".
void QmrBatchCapture::reportBatchEnd() {
    int unfinished = 0;
    for (int row : m_batchRows)
        if (m_model->status(row) != QLatin1String(kFinishedStatus)) ++unfinished;
    if (unfinished == 0) {
        QmrPrompt::ask(QApplication::activeWindow(), QMessageBox::Information, QMR::uiStrings["app_name"],
                       tr("Batch capture complete"), QMessageBox::Ok);
        return;
    }
    QmrPrompt::ask(this, QMessageBox::Warning, QMR::uiStrings["app_name"],
                   tr("Batch capture ended: %1 of %2 clips did not finish. Their status says why.")
                       .arg(unfinished)
                       .arg(m_batchRows.size()),
                   QMessageBox::Ok);
}
