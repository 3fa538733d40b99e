/*
 * Carries one edit change: its source, its type and the values that go with it. Each constructor
 * runs reset() first, itself or by delegation, so whatever it does not set keeps the reset value,
 * such as -1 for a frame number.
 */
#include "app/editinfo.h"

QmrEditInfo::QmrEditInfo() {
    reset();
}

QmrEditInfo::QmrEditInfo(int32_t source, int32_t changeType, int32_t genre, QmrViewerMode mode, const QString& path,
                         int64_t mediaIn, int64_t mediaOut, int64_t markIn, int64_t markOut, bool dropFrame,
                         const QOVTimeBase& timeBase)
    : QmrEditInfo(source, changeType, mode) {
    m_genre = genre;
    m_path = path;
    m_mediaIn = mediaIn;
    m_mediaOut = mediaOut;
    m_markIn = markIn;
    m_markOut = markOut;
    m_currentFrame = markIn;
    m_dropFrame = dropFrame;
    m_timeBase = timeBase;
}

QmrEditInfo::QmrEditInfo(int32_t source, int32_t changeType, int64_t value1, int64_t value2)
    : QmrEditInfo(source, changeType, QmrViewerMode::None) {
    // value2 is read only for kChangeMarks; a type not listed leaves both values unused.
    switch (changeType) {
    case kChangeMarkIn:
    case kChangeMarkInKeepDuration:
        m_markIn = value1;
        break;
    case kChangeMarkOut:
        m_markOut = value1;
        break;
    case kChangeMarks:
        m_markIn = value1;
        m_markOut = value2;
        break;
    case kChangePosition:
        m_currentFrame = value1;
        break;
    default:
        break;
    }
}

QmrEditInfo::QmrEditInfo(int32_t source, int32_t changeType, QmrViewerMode mode) {
    reset();
    m_source = source;
    m_changeType = changeType;
    m_mode = mode;
}

void QmrEditInfo::reset() {
    m_source = kSourceNone;
    m_changeType = kChangeNone;
    m_genre = kGenreUnknown;
    m_mode = QmrViewerMode::None;
    m_path.clear();
    m_mediaIn = -1;
    m_mediaOut = -1;
    m_markIn = -1;
    m_markOut = -1;
    m_currentFrame = -1;
    m_dragging = false;
    m_dropFrame = true;
    m_timeBase.SetToDefault();
}

int64_t QmrEditInfo::setMarkDuration(int64_t frames) {
    // The mark out is the last frame inside the range, hence the -1: mark in 100 and 25 frames
    // give 124. Set the mark in first, as the result counts from it.
    m_markOut = m_markIn + frames - 1;
    return m_markOut;
}
