// Where the viewer sends the edit records of its widgets and the bin, how
// a clip is loaded into the current mode, and what each mode remembers of
// the clips it showed.
#include "app/viewer/viewer.h"

#include "app/guinames.h"
#include "app/guipaths.h"
#include "app/guirecords.h"
#include "app/services/preferredcodecs.h"
#include "app/viewer/dashboard.h"
#include "app/viewer/modesettings.h"
#include "app/viewer/transport.h"
#include "app/viewer/videoscreen.h"
#include "app/viewer/viewerstate.h"
#include "streams/clip/streamsclip.h"
#include "streams/core/streamsresult.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datafile.h"
#include "streams/records/dataframework.h"
#include "streams/records/datamedia.h"
#include "streams/records/dataprotocolsetting.h"

#include <QFileInfo>

#include <algorithm>

namespace {

// The fields of a file a viewer can play: it opened and holds frames from
// a first frame that is not negative.
struct ProbedClip {
    bool usable = false;
    int64_t frames = 0;
    int64_t first = 0;
    QOVTimeBase timeBase;
    bool dropFrame = false;
};

ProbedClip probe(const QString& path) {
    ProbedClip found;
    // A clip of our own, closed on every path: the bridge's stays as it is.
    StreamsClip clip;
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, QMR::toStreamsPath(path));
    request.SetType64(StreamsDataFile::Read, 1);
    clip.Set(&request);
    QMR::applyPreferredToolkits(&clip);
    if (clip.Open() == STREAMS_OK) {
        StreamsDataMedia media;
        clip.Query(&media);
        found.frames = media.GetType64(StreamsDataMedia::Frames);
        found.first = media.GetType64(StreamsDataMedia::Timecode);
        found.timeBase = media.GetTypeTimeBase(StreamsDataMedia::FrameRate);
        found.dropFrame = media.GetTypeBool(StreamsDataMedia::DropFrame);
        found.usable = found.frames > 0 && found.first >= 0;
    }
    clip.Close();
    return found;
}

}  // namespace

bool QmrViewer::openClipFile(const QString& path) {
    if (path.isEmpty()) return false;
    const ProbedClip clip = probe(path);
    if (!clip.usable) return false;

    const int64_t last = clip.first + clip.frames - 1;
    QmrEditInfo record(QmrEditInfo::kSourceViewer, QmrEditInfo::kChangeLoaded, QmrEditInfo::kGenreUnknown,
                       QmrViewerMode::Playback, path, clip.first, last, clip.first, last, clip.dropFrame,
                       clip.timeBase);
    rememberOffset(QmrViewerMode::Playback, path, clip.first);
    if (mode() == QmrViewerMode::Playback) {
        // Loaded as a bin item is, so the engine plays the new file.
        changedEditInfo(record);
    } else {
        m_bridge->storeEditInfo(QmrViewerMode::Playback, record);
        if (mode() != QmrViewerMode::Output) setMode(QmrViewerMode::Playback);
    }
    setFocusToViewer();
    return true;
}

void QmrViewer::loadClip(const QString& path) {
    const QmrViewerMode m = mode();
    const QString current = m_bridge->currentClipPath();
    if (path != current) rememberOffset(m, current, m_transport->currentFrame());

    m_bridge->setClipPath(path);
    QMR::applyPreferredToolkits(m_bridge.get());
    QMR::applyPlaybackOverrides(m_bridge.get());

    if (m != QmrViewerMode::Capture) {
        StreamsDataControl stopCommand(StreamsDataControl::Command, kCommandStop);
        m_bridge->Write(&stopCommand);
        const int64_t offset = rememberedOffset(m, path, m_bridge->modeRecord(m).markIn);
        if (m == QmrViewerMode::Playback) m_transport->gotoFrame(int(offset));
    }

    StreamsDataFramework framework;
    m_bridge->Query(&framework);
    framework.SetType64(StreamsDataFramework::Loop, m_transport->isLooping() ? StreamsDataFramework::kLoopOn : 0);
    framework.SetType64(StreamsDataFramework::Flag19, 1);
    m_bridge->Set(&framework);

    emit changedClipName(QFileInfo(m_bridge->currentClipPath()).fileName());
}

void QmrViewer::rememberOffset(QmrViewerMode mode, const QString& path, int64_t frame) {
    if (!QMR::isViewerMode(mode)) return;
    QmrViewerState::ModeRecord record = m_bridge->modeRecord(mode);
    record.offsets.insert(path, frame);
    m_bridge->setModeRecord(mode, record);
}

int64_t QmrViewer::rememberedOffset(QmrViewerMode mode, const QString& path, int64_t fallback) const {
    if (!QMR::isViewerMode(mode)) return fallback;
    return m_bridge->modeRecord(mode).offsets.value(path, fallback);
}

void QmrViewer::applyDeckTimecode(QmrViewerMode mode, QmrEditInfo& info, bool withPosition) {
    if (QMR::timecodeSourceForMode(mode, m_bridge->deckOnline()) != 1) return;
    StreamsDataProtocolSetting setting;
    m_bridge->Query(&setting);
    info.setDropFrame(setting.GetTypeBool(StreamsDataProtocolSetting::DropFrame));
    if (withPosition) info.setCurrentFrame(std::max<int64_t>(m_transport->deckPosition(), 0));
}

void QmrViewer::fillFromMode(QmrViewerMode mode, QmrEditInfo& info) const { m_bridge->loadEditInfo(mode, info); }

void QmrViewer::checkRate(QmrViewerMode mode, QmrEditInfo& info) {
    const QmrViewerState::ModeRecord stored = m_bridge->modeRecord(mode);
    if (info.isDropFrame() == stored.dropFrame && info.timeBase() == stored.timeBase) return;
    info.setChangeType(QmrEditInfo::kChangeRate);
    m_bridge->storeEditInfo(mode, info);
    m_dashboard->updateEditInfo(info);
}

void QmrViewer::changedEditInfo(const QmrEditInfo& info) {
    QmrEditInfo r(info);
    switch (mode()) {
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

void QmrViewer::routeCapture(QmrEditInfo& r) {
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
            m_dashboard->updateEditInfo(r);
            m_transport->updateEditInfo(r);
            m_modeSettings->updateEditInfo(r);
            break;
        }
        case QmrEditInfo::kChangeMarkIn:
        case QmrEditInfo::kChangeMarkOut:
        case QmrEditInfo::kChangeMarkInKeepDuration:
        case QmrEditInfo::kChangeMarks:
            r.setMode(m);
            m_dashboard->updateEditInfo(r);
            m_bridge->storeEditInfo(m, r);
            break;
        case QmrEditInfo::kChangePosition:
            r.setMode(m);
            applyDeckTimecode(m, r, true);
            m_dashboard->updateEditInfo(r);
            m_transport->updateEditInfo(r);
            checkRate(m, r);
            break;
        default:
            break;
    }
}

void QmrViewer::routePlayback(QmrEditInfo& r, const QmrEditInfo& info) {
    constexpr QmrViewerMode m = QmrViewerMode::Playback;
    constexpr QmrViewerMode output = QmrViewerMode::Output;
    switch (r.changeType()) {
        case QmrEditInfo::kChangeLoaded: {
            r.setMode(m);
            m_bridge->storeEditInfo(m, r);
            m_dashboard->updateEditInfo(r);
            m_transport->updateEditInfo(r);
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
            m_dashboard->updateEditInfo(r);
            m_transport->updateEditInfo(r);
            m_modeSettings->updateEditInfo(r);
            loadClip(r.path());
            break;
        case QmrEditInfo::kChangeMarkIn:
        case QmrEditInfo::kChangeMarkOut:
        case QmrEditInfo::kChangeMarkInKeepDuration:
        case QmrEditInfo::kChangeMarks: {
            r.setMode(m);
            r.setPath(m_bridge->currentClipPath());
            m_dashboard->updateEditInfo(r);
            m_transport->updateEditInfo(r);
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
            m_dashboard->updateEditInfo(r);
            m_transport->updateEditInfo(r);
            break;
        default:
            break;
    }
}

void QmrViewer::routeOutput(QmrEditInfo& r, const QmrEditInfo& info) {
    constexpr QmrViewerMode m = QmrViewerMode::Output;
    switch (r.changeType()) {
        case QmrEditInfo::kChangeLoaded:
            fillFromMode(m, r);
            r.setMarkDuration(info.markDuration());
            r.setPath(info.path());
            applyDeckTimecode(m, r, true);
            m_bridge->storeEditInfo(m, r);
            m_dashboard->updateEditInfo(r);
            m_transport->updateEditInfo(r);
            loadClip(r.path());
            break;
        case QmrEditInfo::kChangeMode:
            fillFromMode(m, r);
            applyDeckTimecode(m, r, true);
            m_bridge->storeEditInfo(m, r);
            m_dashboard->updateEditInfo(r);
            m_transport->updateEditInfo(r);
            m_modeSettings->updateEditInfo(r);
            loadClip(r.path());
            break;
        case QmrEditInfo::kChangeMarkIn:
        case QmrEditInfo::kChangeMarkOut:
        case QmrEditInfo::kChangeMarkInKeepDuration:
        case QmrEditInfo::kChangeMarks:
            r.setMode(m);
            m_bridge->storeEditInfo(m, r);
            m_dashboard->updateEditInfo(r);
            break;
        case QmrEditInfo::kChangePosition: {
            const bool fromViewer = r.source() == QmrEditInfo::kSourceViewer && m_outputPositionValid;
            const bool fromScreen = r.source() == QmrEditInfo::kSourceVideoScreen && !m_outputPositionValid;
            if (!fromViewer && !fromScreen) break;
            r.setMode(m);
            applyDeckTimecode(m, r, true);
            m_dashboard->updateEditInfo(r);
            m_transport->updateEditInfo(r);
            checkRate(m, r);
            break;
        }
        default:
            break;
    }
}

void QmrViewer::updateEditInfo(const QmrEditInfo& info) { m_bridge->storeEditInfo(mode(), info); }

void QmrViewer::loadEditInfo(QmrEditInfo& info) {
    emit binEditInfoWanted(info);
}

void QmrViewer::handleLoggedClip(const QVariantMap& clip) {
    emit newLoggedClip(clip);
    m_modeSettings->bumpTakeCount();
}

void QmrViewer::itemRemovedFromBin(const QString& path) {
    const QmrViewerMode m = mode();
    if (m != QmrViewerMode::Playback && m != QmrViewerMode::Output) return;
    if (path != m_bridge->currentClipPath()) return;
    stop(QString());
    changedEditInfo(QmrEditInfo(QmrEditInfo::kSourceBin, QmrEditInfo::kChangeLoaded, 1, QmrViewerMode::None,
                                QString(), 0, 0, 0, 0, true, QOVTimeBase()));
    m_screen->showBlack();
}
