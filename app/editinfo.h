// One clip's edit state, the message the viewer's widgets, the bridge node
// and the bin exchange whenever something about a mode's clip changes. The
// change type says which fields a receiver takes.
#pragma once

#include "app/viewermode.h"
#include "system/qovtime.h"

#include <QMetaType>
#include <QString>

#include <cstdint>

class QmrEditInfo {
public:
    enum Source : int32_t {
        kSourceNone = 0,
        kSourceDashboard = 1,
        kSourceTransport = 2,
        kSourceBin = 3,
        kSourceVideoScreen = 4,
        kSourceViewer = 5,
    };
    enum ChangeType : int32_t {
        kChangeNone = 0,
        kChangeLoaded = 1,        // marks, media range, drop frame, time base, path, genre
        kChangeMode = 2,          // mode
        kChangeMarkIn = 3,        // markIn
        kChangeMarkOut = 4,       // markOut
        kChangeMarkInKeepDuration = 5,  // markIn; markOut moves by as much
        kChangeMarks = 6,         // markIn, markOut
        kChangePosition = 7,      // currentFrame, dropFrame, timeBase
        kChangeRate = 8,          // dropFrame, timeBase
    };
    static constexpr int32_t kGenreUnknown = 5;  // QMR::BrowserFileGenre

    QmrEditInfo();
    QmrEditInfo(const QmrEditInfo& other) = default;
    // The bin's record of an opened clip; the current frame starts at the
    // mark in.
    QmrEditInfo(int32_t source, int32_t changeType, int32_t genre, QmrViewerMode mode, const QString& path,
                int64_t mediaIn, int64_t mediaOut, int64_t markIn, int64_t markOut, bool dropFrame,
                const QOVTimeBase& timeBase);
    // The values the change type carries: 3 and 5 value1 as mark in, 4 as
    // mark out, 6 both marks, 7 value1 as the current frame; others none.
    QmrEditInfo(int32_t source, int32_t changeType, int64_t value1, int64_t value2);
    QmrEditInfo(int32_t source, int32_t changeType, QmrViewerMode mode);
    virtual ~QmrEditInfo() = default;

    QmrEditInfo& operator=(const QmrEditInfo& other) = default;

    void reset();

    int32_t source() const { return m_source; }
    void setSource(int32_t source) { m_source = source; }
    int32_t changeType() const { return m_changeType; }
    void setChangeType(int32_t changeType) { m_changeType = changeType; }
    int32_t genre() const { return m_genre; }
    void setGenre(int32_t genre) { m_genre = genre; }
    QmrViewerMode mode() const { return m_mode; }
    void setMode(QmrViewerMode mode) { m_mode = mode; }
    QString path() const { return m_path; }
    void setPath(const QString& path) { m_path = path; }
    int64_t mediaIn() const { return m_mediaIn; }
    void setMediaIn(int64_t frame) { m_mediaIn = frame; }
    int64_t mediaOut() const { return m_mediaOut; }
    void setMediaOut(int64_t frame) { m_mediaOut = frame; }
    int64_t markIn() const { return m_markIn; }
    void setMarkIn(int64_t frame) { m_markIn = frame; }
    int64_t markOut() const { return m_markOut; }
    void setMarkOut(int64_t frame) { m_markOut = frame; }
    int64_t currentFrame() const { return m_currentFrame; }
    void setCurrentFrame(int64_t frame) { m_currentFrame = frame; }
    bool isDragging() const { return m_dragging; }
    void setDragging(bool dragging) { m_dragging = dragging; }
    bool isDropFrame() const { return m_dropFrame; }
    void setDropFrame(bool dropFrame) { m_dropFrame = dropFrame; }
    QOVTimeBase timeBase() const { return m_timeBase; }
    void setTimeBase(const QOVTimeBase& timeBase) { m_timeBase = timeBase; }

    // Inclusive: out - in + 1.
    int64_t markDuration() const { return m_markOut - m_markIn + 1; }
    // Sets the mark out to in + frames - 1 and answers it.
    int64_t setMarkDuration(int64_t frames);
    int64_t mediaDuration() const { return m_mediaOut - m_mediaIn + 1; }

private:
    int32_t m_source;
    int32_t m_changeType;
    int32_t m_genre;
    QmrViewerMode m_mode;
    QString m_path;
    int64_t m_mediaIn;
    int64_t m_mediaOut;
    int64_t m_markIn;
    int64_t m_markOut;
    int64_t m_currentFrame;
    bool m_dragging;
    bool m_dropFrame;
    QOVTimeBase m_timeBase;
};

Q_DECLARE_METATYPE(QmrEditInfo)
