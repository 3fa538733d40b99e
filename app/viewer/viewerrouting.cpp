// The viewer's routing: each mode's arms for each change type, clip
// loading and the per-mode offsets memory.
#include "app/viewer/viewerrouting.h"

#include "app/guinames.h"
#include "app/guirecords.h"
#include "app/services/preferredcodecs.h"
#include "app/viewer/viewerstate.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datadevice.h"
#include "streams/records/dataframework.h"
#include "streams/records/dataframeworkstatus.h"
#include "streams/records/dataprotocolsetting.h"

#include <QFileInfo>

#include <algorithm>
#include <utility>

QmrViewerRouting::QmrViewerRouting(QmrViewerState* bridge, QObject* parent) : QObject(parent), m_bridge(bridge) {
    // Until the viewer sets them: no frame read, no deck position, no loop.
    m_reads.currentFrame = [] { return int64_t(0); };
    m_reads.deckPosition = [] { return int64_t(-1); };
    m_reads.looping = [] { return false; };
}

void QmrViewerRouting::setPanelReads(PanelReads reads) { m_reads = std::move(reads); }

void QmrViewerRouting::followOutputDeck(int64_t position, const QOVTimeBase& timeBase) {
    m_outputPositionValid = position >= 0;
    if (!m_outputPositionValid) return;
    QmrEditInfo info(QmrEditInfo::kSourceViewer, QmrEditInfo::kChangePosition, position, 0);
    info.setTimeBase(timeBase);
    changedEditInfo(info);
}

bool QmrViewerRouting::showsClip(const QString& path) const {
    const QmrViewerMode m = m_bridge->mode();
    if (m != QmrViewerMode::Playback && m != QmrViewerMode::Output) return false;
    return path == m_bridge->currentClipPath();
}

void QmrViewerRouting::loadClip(const QString& path) {
    const QmrViewerMode m = m_bridge->mode();
    const QString current = m_bridge->currentClipPath();
    if (path != current) rememberOffset(m, current, m_reads.currentFrame());

    m_bridge->setClipPath(path);
    QMR::applyPreferredToolkits(m_bridge);
    QMR::applyPlaybackOverrides(m_bridge);

    if (m != QmrViewerMode::Capture) {
        StreamsDataControl stopCommand(StreamsDataControl::Command, kCommandStop);
        m_bridge->Write(&stopCommand);
        const int64_t offset = rememberedOffset(m, path, m_bridge->modeRecord(m).markIn);
        if (m == QmrViewerMode::Playback) emit playFrom(int(offset));
    }

    StreamsDataFramework framework;
    m_bridge->Query(&framework);
    framework.SetType64(StreamsDataFramework::Loop, m_reads.looping() ? StreamsDataFramework::kLoopOn : 0);
    framework.SetType64(StreamsDataFramework::Flag19, 1);
    m_bridge->Set(&framework);

    emit clipNameChanged(QFileInfo(m_bridge->currentClipPath()).fileName());
}

void QmrViewerRouting::rememberOffset(QmrViewerMode mode, const QString& path, int64_t frame) {
    if (!QMR::isViewerMode(mode)) return;
    QmrViewerState::ModeRecord record = m_bridge->modeRecord(mode);
    record.offsets.insert(path, frame);
    m_bridge->setModeRecord(mode, record);
}

int64_t QmrViewerRouting::rememberedOffset(QmrViewerMode mode, const QString& path, int64_t fallback) const {
    if (!QMR::isViewerMode(mode)) return fallback;
    return m_bridge->modeRecord(mode).offsets.value(path, fallback);
}

void QmrViewerRouting::applyDeckTimecode(QmrViewerMode mode, QmrEditInfo& info, bool withPosition) {
    if (QMR::timecodeSourceForMode(mode, m_bridge->deckOnline()) != 1) return;
    StreamsDataProtocolSetting setting;
    m_bridge->Query(&setting);
    info.setDropFrame(setting.GetTypeBool(StreamsDataProtocolSetting::DropFrame));
    if (withPosition) info.setCurrentFrame(std::max<int64_t>(m_reads.deckPosition(), 0));
}

void QmrViewerRouting::fillFromMode(QmrViewerMode mode, QmrEditInfo& info) const { m_bridge->loadEditInfo(mode, info); }

void QmrViewerRouting::checkRate(QmrViewerMode mode, QmrEditInfo& info) {
    const QmrViewerState::ModeRecord stored = m_bridge->modeRecord(mode);
    if (info.isDropFrame() == stored.dropFrame && info.timeBase() == stored.timeBase) return;
    info.setChangeType(QmrEditInfo::kChangeRate);
    m_bridge->storeEditInfo(mode, info);
    emit dashboardRecord(info);
}

// What sets the modes' arms apart; every change type is routed once below,
// reading these.
struct QmrViewerModeArms {
    // Capture: the range and rate come from the card, a loaded clip means
    // nothing, and a mode change loads no clip.
    bool clipFromCard;
    // Playback: a mode change reaches the panels as a loaded clip; a loaded
    // clip is taken as it comes and the output record follows it; marks go
    // on to the transport, the bin and the output record, stored after the
    // panels saw them.
    bool playbackClip;
    // Capture and output: positions in the deck's timecode, rate checked.
    bool deckTimed;
    // Output: a mark is stored before the dashboard shows it.
    bool marksStoredFirst;
};

namespace {

constexpr QmrViewerModeArms kCaptureArms = {true, false, true, false};
constexpr QmrViewerModeArms kPlaybackArms = {false, true, false, false};
constexpr QmrViewerModeArms kOutputArms = {false, false, true, true};

const QmrViewerModeArms* armsOf(QmrViewerMode mode) {
    switch (mode) {
        case QmrViewerMode::Capture:
            return &kCaptureArms;
        case QmrViewerMode::Playback:
            return &kPlaybackArms;
        case QmrViewerMode::Output:
            return &kOutputArms;
        default:
            return nullptr;
    }
}

bool isMarkChange(int32_t type) {
    return type == QmrEditInfo::kChangeMarkIn || type == QmrEditInfo::kChangeMarkOut ||
           type == QmrEditInfo::kChangeMarkInKeepDuration || type == QmrEditInfo::kChangeMarks;
}

}  // namespace

QmrEditInfo QmrViewerRouting::outputRecordOf(QmrEditInfo base, const QmrEditInfo& clip) const {
    fillFromMode(QmrViewerMode::Output, base);
    base.setMarkDuration(clip.markDuration());
    base.setPath(clip.path());
    return base;
}

void QmrViewerRouting::changedEditInfo(const QmrEditInfo& info) {
    const QmrViewerMode m = m_bridge->mode();
    const QmrViewerModeArms* arms = armsOf(m);
    if (!arms) return;
    QmrEditInfo r(info);
    const int32_t type = r.changeType();
    if (type == QmrEditInfo::kChangeLoaded) {
        routeLoaded(m, *arms, r, info);
    } else if (type == QmrEditInfo::kChangeMode) {
        routeModeChange(m, *arms, r);
    } else if (isMarkChange(type)) {
        routeMarks(m, *arms, r);
    } else if (type == QmrEditInfo::kChangePosition) {
        routePosition(m, *arms, r);
    }
}

void QmrViewerRouting::routeLoaded(QmrViewerMode m, const QmrViewerModeArms& arms, QmrEditInfo& r, const QmrEditInfo& info) {
    if (arms.clipFromCard) return;
    if (arms.playbackClip) {
        r.setMode(m);
    } else {
        // The output keeps its own mark in and takes the clip's duration.
        r = outputRecordOf(r, info);
        applyDeckTimecode(m, r, true);
    }
    m_bridge->storeEditInfo(m, r);
    emit dashboardRecord(r);
    emit transportRecord(r);
    loadClip(r.path());
    if (arms.playbackClip) {
        // The output record follows the clip at the clip's rate.
        QmrEditInfo q = outputRecordOf(r, info);
        q.setTimeBase(r.timeBase());
        q.setDropFrame(r.isDropFrame());
        applyDeckTimecode(QmrViewerMode::Output, q, false);
        m_bridge->storeEditInfo(QmrViewerMode::Output, q);
    }
}

void QmrViewerRouting::routeModeChange(QmrViewerMode m, const QmrViewerModeArms& arms, QmrEditInfo& r) {
    if (arms.clipFromCard) {
        StreamsDataProtocolSetting setting;
        m_bridge->Query(&setting);
        StreamsDataDevice device;
        m_bridge->Query(&device);
        r.setTimeBase(device.GetTimeBase());
        r.setDropFrame(setting.GetTypeBool(StreamsDataProtocolSetting::DropFrame));
        r.setMediaIn(0);
        r.setMediaOut(QmrViewerState::kDefaultMediaOut);
        r.setMarkIn(0);
        r.setMarkOut(0);
    } else {
        fillFromMode(m, r);
        if (arms.playbackClip) r.setChangeType(QmrEditInfo::kChangeLoaded);
        if (arms.deckTimed) applyDeckTimecode(m, r, true);
    }
    emit dashboardRecord(r);
    emit transportRecord(r);
    emit modePageRecord(r);
    if (!arms.clipFromCard) loadClip(r.path());
}

void QmrViewerRouting::routeMarks(QmrViewerMode m, const QmrViewerModeArms& arms, QmrEditInfo& r) {
    r.setMode(m);
    if (arms.playbackClip) r.setPath(m_bridge->currentClipPath());
    if (arms.marksStoredFirst) m_bridge->storeEditInfo(m, r);
    emit dashboardRecord(r);
    if (arms.playbackClip) {
        emit transportRecord(r);
        emit binMarksChanged(r);
    }
    if (!arms.marksStoredFirst) m_bridge->storeEditInfo(m, r);
    if (!arms.playbackClip) return;
    // An output record of the same clip keeps its mark in and takes the
    // playback marks' duration.
    QmrViewerState::ModeRecord outputRecord = m_bridge->modeRecord(QmrViewerMode::Output);
    if (!r.path().isEmpty() && outputRecord.path == r.path()) {
        const QmrViewerState::ModeRecord playback = m_bridge->modeRecord(m);
        outputRecord.markOut = outputRecord.markIn + (playback.markOut - playback.markIn);
        m_bridge->setModeRecord(QmrViewerMode::Output, outputRecord);
    }
}

void QmrViewerRouting::routePosition(QmrViewerMode m, const QmrViewerModeArms& arms, QmrEditInfo& r) {
    if (m == QmrViewerMode::Output) {
        // The deck's position from the tick while it reports one, else the
        // screen's count.
        const bool fromViewer = r.source() == QmrEditInfo::kSourceViewer && m_outputPositionValid;
        const bool fromScreen = r.source() == QmrEditInfo::kSourceVideoScreen && !m_outputPositionValid;
        if (!fromViewer && !fromScreen) return;
    }
    r.setMode(m);
    if (arms.deckTimed) applyDeckTimecode(m, r, true);
    emit dashboardRecord(r);
    emit transportRecord(r);
    if (arms.deckTimed) checkRate(m, r);
}

QmrViewerRouting::CaptureVerdict QmrViewerRouting::judgeCapture(StreamsDataFrameworkStatus& status,
                                                                bool capturing, int64_t droppedFrames,
                                                                bool stopOnDroppedFrame) {
    CaptureVerdict verdict;
    // Judged from the engine's state without the transport's flag, a report
    // already acted on would come back at the next tick (the engine refuses
    // to reset its counters).
    if (!capturing) return verdict;
    const int64_t state = status.GetType64(StreamsDataFrameworkStatus::State);
    if (state != kEngineStateRecording && state != kEngineStateRunning) {
        verdict.kind = CaptureVerdict::kEngineEnded;
        verdict.writeError = status.GetType64(StreamsDataFrameworkStatus::WriteError);
        verdict.formatChanged =
            status.GetType64(StreamsDataFrameworkStatus::RecordingEnd) == kRecordingEndFormatChanged;
    } else if (status.GetType64(StreamsDataFrameworkStatus::Counter2) > 0) {
        verdict.kind = CaptureVerdict::kEncoderLoss;
    } else if (droppedFrames > 0 && stopOnDroppedFrame) {
        verdict.kind = CaptureVerdict::kDropped;
    }
    return verdict;
}
