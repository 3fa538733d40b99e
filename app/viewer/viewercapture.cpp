// Stopping the engine and finishing a capture, and the 100 ms tick that
// follows the engines: it finishes a capture the engine ended on its own
// (a failed write, a change of input format) as a stop does, and stops one
// that loses frames to the encoder or, when the user asked for it, to
// drops.
#include "app/viewer/viewer.h"

#include "app/capture/capturesetup.h"
#include "app/guirecords.h"
#include "app/services/datasingleton.h"
#include "app/services/prompt.h"
#include "app/uistrings.h"
#include "app/viewer/dashboard.h"
#include "app/viewer/modesettings.h"
#include "app/viewer/transport.h"
#include "app/viewer/videoscreen.h"
#include "app/viewer/viewerrouting.h"
#include "app/viewer/viewerstate.h"
#include "engine/enginedatamerrow.h"
#include "streams/records/dataclip.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datadevice.h"
#include "streams/records/dataeditstatus.h"
#include "streams/records/dataframeworkstatus.h"
#include "streams/records/datamedia.h"
#include "streams/records/datawindow.h"

#include <QVariantMap>

namespace {

const QString kEmpty = QStringLiteral("");

QString soundErrorText(int64_t error) {
    switch (error) {
        case kSoundPlayable:
            return kEmpty;
        case kSoundRateNotTheCards:
            return QmrViewer::tr("Playing without sound: the clip's sample rate is not the card's.");
        default:
            return QmrViewer::tr("Playing without sound: the card cannot play the clip's sound (%1).").arg(error);
    }
}

}  // namespace

void QmrViewer::stop(const QString& reason) {
    Q_UNUSED(reason);
    if (m_batchCancel) {
        // The batch run ends its row and its own engines; a stop of ours
        // would finish the row as if it were done.
        m_batchCancel();
        return;
    }
    const bool wasCapturing = QmrDataSingleton::isCapturing();
    const bool deckOn = m_bridge->deckControlActive();
    StreamsDataClip clip;
    m_bridge->Query(&clip);
    sendStop();

    QmrDataSingleton::setCapturing(false);
    QmrDataSingleton::setDeckControlActive(false);
    if (m_modeSettings) m_modeSettings->setCapturing(false);

    if (wasCapturing) {
        QString path = QString::fromWCharArray(clip.GetTypePath(StreamsDataClip::WrittenPath).GetWide());
        if (path.isEmpty()) path = m_bridge->currentClipPath();
        m_finishingCapture = true;
        finishCapture(path, deckOn);
        m_finishingCapture = false;
    }
    restoreDeviceSqueeze();
}

void QmrViewer::sendStop() {
    // Only a deck-driven selection ends with "edit done": the capture
    // engine refuses it, and a crash record beside a deck in remote must
    // still stop.
    EngineDataMerrow selection;
    m_bridge->Query(&selection);
    const bool deckDriven = selection.GetType64(EngineDataMerrow::DeckDriven) != 0;
    StreamsDataControl command(StreamsDataControl::Command, deckDriven ? kCommandEditDone : kCommandStop);
    m_bridge->Write(&command);
}

void QmrViewer::finishCapture(const QString& writtenPath, bool deckOn) {
    // Detaching the clip finishes its files.
    m_bridge->setClipPath(QString());
    bool loaded = false;
    if (QmrPreferenceStore::loadClipIntoViewerAfterCapture()) loaded = openClipFile(writtenPath);
    if (QmrPreferenceStore::loadClipIntoBinAfterCapture()) {
        QVariantMap clip;
        m_transport->clipDescription(clip, writtenPath);
        emit newLoggedClip(clip);
        if (!loaded && !deckOn)
            m_dashboard->clearTimecodes(m_bridge->modeRecord(QmrViewerMode::Capture).dropFrame);
    }
    // Every finished capture takes a take number, so the next one does not
    // aim at the same name.
    m_modeSettings->bumpTakeCount();
}

void QmrViewer::restoreDeviceSqueeze() {
    StreamsDataDevice device;
    m_bridge->Query(&device);
    if (device.GetType64(StreamsDataDevice::Squeeze) == 0) return;
    device.SetType64(StreamsDataDevice::Squeeze, 0);
    m_bridge->Set(&device);
}

void QmrViewer::captureStarted() {
    m_modeSettings->setCapturing(true);
    m_screen->update();
}

void QmrViewer::captureStopped() { stop(QString()); }

void QmrViewer::captureError(const QString& text) {
    m_boxOpen = true;
    QmrPrompt::ask(this, QMessageBox::Critical, tr("Capture Error"), text, QMessageBox::Ok, QMessageBox::Ok);
    m_boxOpen = false;
}

void QmrViewer::timerTick() {
    // A box of ours runs its own loop, inside which this tick would stop
    // and ask again.
    if (m_boxOpen) return;
    const QmrViewerMode m = mode();
    const bool deckOn = m_dashboard && m_bridge->deckControlActive();

    StreamsDataFrameworkStatus status;
    m_bridge->Query(&status);
    StreamsDataMedia media;
    m_bridge->Query(&media);
    QmrViewerState::PanelFields fields = m_bridge->panelFields();
    fields.droppedFrames = status.GetType64(StreamsDataFrameworkStatus::Drops);
    m_bridge->setPanelFields(fields);
    const int64_t state = status.GetType64(StreamsDataFrameworkStatus::State);

    if (m == QmrViewerMode::Output && deckOn) {
        tickOutputWithDeck();
    } else if (m == QmrViewerMode::Playback || m == QmrViewerMode::Output) {
        QmrDataSingleton::setCapturing(false);
        fields = m_bridge->panelFields();
        fields.engineState = int(state);
        m_bridge->setPanelFields(fields);
        if (m == QmrViewerMode::Playback) {
            if (state == kEngineStateIdle || state == 5) m_bridge->setSpeed(0);
            m_modeSettings->setStatusStrip(
                true, m_bridge->speedText(),
                soundErrorText(status.GetType64(StreamsDataFrameworkStatus::SoundError)), QString());
        } else {
            m_modeSettings->setStatusStrip(false, kEmpty, kEmpty, QString());
        }
    } else if (m == QmrViewerMode::Capture && !deckOn && !m_batchCancel) {
        // A batch's engine is deck driven whatever the dashboard last read of
        // the deck: between its rows (cueing, prerolling) the capture engine
        // is not recording, which the plain capture's tick takes for an end.
        tickCapture(status);
        if (m_boxOpen) return;
    } else if (m == QmrViewerMode::Capture) {
        StreamsDataEditStatus edit;
        m_bridge->Query(&edit);
        const QString text = QString::fromWCharArray(edit.GetTypePath(StreamsDataEditStatus::StatusText).GetWide());
        m_modeSettings->setStatusStrip(QmrDataSingleton::isCapturing(),
                                       QmrDataSingleton::isCapturing() ? text : kEmpty, kEmpty, QString());
    }

    if (m == QmrViewerMode::Capture) {
        m_transport->setPosition(0, true);
        if (QmrDataSingleton::isCapturing())
            m_dashboard->showCurrentFrame(QmrPreferenceStore::viewerTimecodeSource(),
                                          status.GetType64(StreamsDataFrameworkStatus::FramesWritten), true);
    }
    m_dashboard->setFrameDisplay(QmrPreferenceStore::viewerTimecodeSource());
    StreamsDataWindow window;
    m_screen->Query(&window);
    window.SetType64(StreamsDataWindow::Flag7, QmrPreferenceStore::drawToDesktop() ? 1 : 0);
    m_screen->Set(&window);
}

void QmrViewer::tickOutputWithDeck() {
    StreamsDataEditStatus edit;
    m_bridge->Query(&edit);
    const QString text = QString::fromWCharArray(edit.GetTypePath(StreamsDataEditStatus::StatusText).GetWide());
    const int64_t position = edit.GetType64(StreamsDataEditStatus::Value);
    m_routing->followOutputDeck(position, m_dashboard->timeBase());
    const bool busy = QmrDataSingleton::deckControlActive();
    m_modeSettings->setStatusStrip(busy, busy ? text : kEmpty, kEmpty, QString());
}

void QmrViewer::clearStatusCount(int field) {
    StreamsDataFrameworkStatus reset;
    m_bridge->Query(&reset);
    reset.SetType64(field, 0);
    m_bridge->Set(&reset);
}

void QmrViewer::tickCapture(StreamsDataFrameworkStatus& status) {
    const int64_t state = status.GetType64(StreamsDataFrameworkStatus::State);
    QmrViewerState::PanelFields fields = m_bridge->panelFields();
    fields.engineState = int(state);
    m_bridge->setPanelFields(fields);
    using Verdict = QmrViewerRouting::CaptureVerdict;
    const Verdict verdict =
        QmrViewerRouting::judgeCapture(status, QmrDataSingleton::isCapturing(), m_bridge->panelFields().droppedFrames,
                                       QmrPreferenceStore::stopOnDroppedFrame());
    switch (verdict.kind) {
        case Verdict::kGoOn:
            break;
        case Verdict::kEngineEnded:
            stop(QString());
            if (verdict.writeError != 0) {
                captureError(tr("The capture stopped: the file could not be written (error %1).\n"
                                "The clip holds the frames written before.")
                                 .arg(verdict.writeError));
            } else if (verdict.formatChanged) {
                captureError(tr("The capture stopped: the card's input changed format.\n"
                                "The clip holds the frames captured before the change."));
            }
            break;
        case Verdict::kEncoderLoss:
            stop(QString());
            clearStatusCount(StreamsDataFrameworkStatus::Counter2);
            captureError(QMR::uiStrings[QStringLiteral("error_capture_codec_encode")]);
            break;
        case Verdict::kDropped: {
            stop(QString());
            clearStatusCount(StreamsDataFrameworkStatus::Drops);
            fields = m_bridge->panelFields();
            fields.droppedFrames = 0;
            m_bridge->setPanelFields(fields);
            captureError(QMR::uiStrings[QStringLiteral("error_capture_dropped_frames")]);
            break;
        }
    }
    m_modeSettings->setStatusStrip(false, kEmpty, kEmpty, QString());
}
