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

void QmrViewerRouting::changedEditInfo(const QmrEditInfo& info) {
    QmrEditInfo r(info);
    switch (m_bridge->mode()) {
        case QmrViewerMode::Capture:
            routeCapture(r);
            break;
        case QmrViewerMode::Playback:
            routePlayback(r, info);
            break;
        case QmrViewerMode::Output:
            routeOutput(r, info);
            break;
        default:
            break;
    }
}

void QmrViewerRouting::routeCapture(QmrEditInfo& r) {
    constexpr QmrViewerMode m = QmrViewerMode::Capture;
    switch (r.changeType()) {
        case QmrEditInfo::kChangeMode: {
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
            emit dashboardRecord(r);
            emit transportRecord(r);
            emit modePageRecord(r);
            break;
        }
        case QmrEditInfo::kChangeMarkIn:
        case QmrEditInfo::kChangeMarkOut:
        case QmrEditInfo::kChangeMarkInKeepDuration:
        case QmrEditInfo::kChangeMarks:
            r.setMode(m);
            emit dashboardRecord(r);
            m_bridge->storeEditInfo(m, r);
            break;
        case QmrEditInfo::kChangePosition:
            r.setMode(m);
            applyDeckTimecode(m, r, true);
            emit dashboardRecord(r);
            emit transportRecord(r);
            checkRate(m, r);
            break;
        default:
            break;
    }
}

void QmrViewerRouting::routePlayback(QmrEditInfo& r, const QmrEditInfo& info) {
    constexpr QmrViewerMode m = QmrViewerMode::Playback;
    constexpr QmrViewerMode output = QmrViewerMode::Output;
    switch (r.changeType()) {
        case QmrEditInfo::kChangeLoaded: {
            r.setMode(m);
            m_bridge->storeEditInfo(m, r);
            emit dashboardRecord(r);
            emit transportRecord(r);
            loadClip(r.path());
            // The output record follows the clip, keeping its own mark in.
            QmrEditInfo q(r);
            fillFromMode(output, q);
            q.setChangeType(QmrEditInfo::kChangeLoaded);
            q.setTimeBase(r.timeBase());
            q.setDropFrame(r.isDropFrame());
            q.setMarkDuration(info.markDuration());
            q.setPath(info.path());
            applyDeckTimecode(output, q, false);
            m_bridge->storeEditInfo(output, q);
            break;
        }
        case QmrEditInfo::kChangeMode:
            fillFromMode(m, r);
            r.setChangeType(QmrEditInfo::kChangeLoaded);
            emit dashboardRecord(r);
            emit transportRecord(r);
            emit modePageRecord(r);
            loadClip(r.path());
            break;
        case QmrEditInfo::kChangeMarkIn:
        case QmrEditInfo::kChangeMarkOut:
        case QmrEditInfo::kChangeMarkInKeepDuration:
        case QmrEditInfo::kChangeMarks: {
            r.setMode(m);
            r.setPath(m_bridge->currentClipPath());
            emit dashboardRecord(r);
            emit transportRecord(r);
            emit binMarksChanged(r);
            m_bridge->storeEditInfo(m, r);
            QmrViewerState::ModeRecord outputRecord = m_bridge->modeRecord(output);
            if (!r.path().isEmpty() && outputRecord.path == r.path()) {
                const QmrViewerState::ModeRecord playback = m_bridge->modeRecord(m);
                outputRecord.markOut = outputRecord.markIn + (playback.markOut - playback.markIn);
                m_bridge->setModeRecord(output, outputRecord);
            }
            break;
        }
        case QmrEditInfo::kChangePosition:
            r.setMode(m);
            emit dashboardRecord(r);
            emit transportRecord(r);
            break;
        default:
            break;
    }
}

void QmrViewerRouting::routeOutput(QmrEditInfo& r, const QmrEditInfo& info) {
    constexpr QmrViewerMode m = QmrViewerMode::Output;
    switch (r.changeType()) {
        case QmrEditInfo::kChangeLoaded:
            fillFromMode(m, r);
            r.setMarkDuration(info.markDuration());
            r.setPath(info.path());
            applyDeckTimecode(m, r, true);
            m_bridge->storeEditInfo(m, r);
            emit dashboardRecord(r);
            emit transportRecord(r);
            loadClip(r.path());
            break;
        case QmrEditInfo::kChangeMode:
            fillFromMode(m, r);
            applyDeckTimecode(m, r, true);
            m_bridge->storeEditInfo(m, r);
            emit dashboardRecord(r);
            emit transportRecord(r);
            emit modePageRecord(r);
            loadClip(r.path());
            break;
        case QmrEditInfo::kChangeMarkIn:
        case QmrEditInfo::kChangeMarkOut:
        case QmrEditInfo::kChangeMarkInKeepDuration:
        case QmrEditInfo::kChangeMarks:
            r.setMode(m);
            m_bridge->storeEditInfo(m, r);
            emit dashboardRecord(r);
            break;
        case QmrEditInfo::kChangePosition: {
            const bool fromViewer = r.source() == QmrEditInfo::kSourceViewer && m_outputPositionValid;
            const bool fromScreen = r.source() == QmrEditInfo::kSourceVideoScreen && !m_outputPositionValid;
            if (!fromViewer && !fromScreen) break;
            r.setMode(m);
            applyDeckTimecode(m, r, true);
            emit dashboardRecord(r);
            emit transportRecord(r);
            checkRate(m, r);
            break;
        }
        default:
            break;
    }
}
