// The viewer's edit-record slots, which hand records to its routing, and
// opening a media file for playback.
#include "app/viewer/viewer.h"

#include "app/guipaths.h"
#include "app/services/preferredcodecs.h"
#include "app/viewer/modesettings.h"
#include "app/viewer/videoscreen.h"
#include "app/viewer/viewerrouting.h"
#include "app/viewer/viewerstate.h"
#include "streams/clip/streamsclip.h"
#include "streams/core/streamsresult.h"
#include "streams/records/datafile.h"
#include "streams/records/datamedia.h"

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
    m_routing->rememberOffset(QmrViewerMode::Playback, path, clip.first);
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

void QmrViewer::updateEditInfo(const QmrEditInfo& info) { m_bridge->storeEditInfo(mode(), info); }

void QmrViewer::loadEditInfo(QmrEditInfo& info) {
    emit binEditInfoWanted(info);
}

void QmrViewer::handleLoggedClip(const QVariantMap& clip) {
    emit newLoggedClip(clip);
    m_modeSettings->bumpTakeCount();
}

void QmrViewer::changedEditInfo(const QmrEditInfo& info) { m_routing->changedEditInfo(info); }

int64_t QmrViewer::rememberedOffset(QmrViewerMode mode, const QString& path, int64_t fallback) const {
    return m_routing->rememberedOffset(mode, path, fallback);
}

bool QmrViewer::outputPositionValid() const { return m_routing->outputPositionValid(); }

void QmrViewer::itemRemovedFromBin(const QString& path) {
    if (!m_routing->showsClip(path)) return;
    stop(QString());
    changedEditInfo(QmrEditInfo(QmrEditInfo::kSourceBin, QmrEditInfo::kChangeLoaded, 1, QmrViewerMode::None,
                                QString(), 0, 0, 0, 0, true, QOVTimeBase()));
    m_screen->showBlack();
}
