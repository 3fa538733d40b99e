#include "streams/records/dataclip.h"

#include "streams/core/propertyrules.h"

namespace {

constexpr int kLastProperty = 13;

}  // namespace

StreamsDataClip::StreamsDataClip() { SetName("StreamsDataClip"); }

int StreamsDataClip::SetTypeRect(int index, const StreamsRect& value) {
    if (index != 13) return StreamsData::SetTypeRect(index, value);
    m_p.aspect = value;
    return STREAMS_OK;
}

int StreamsDataClip::QueryTypeRect(int index, StreamsRect& value) {
    if (index != 13) return StreamsData::QueryTypeRect(index, value);
    value = m_p.aspect;
    return STREAMS_OK;
}

int StreamsDataClip::SetTypeTimeBase(int index, const QOVTimeBase& value) {
    if (index != 11) return StreamsData::SetTypeTimeBase(index, value);
    m_p.timeBase = value;
    return STREAMS_OK;
}

int StreamsDataClip::QueryTypeTimeBase(int index, QOVTimeBase& value) {
    if (index != 11) return StreamsData::QueryTypeTimeBase(index, value);
    value = m_p.timeBase;
    return STREAMS_OK;
}

int StreamsDataClip::SetTypePath(int index, const StreamsPath& value) {
    if (index != 5) return StreamsData::SetTypePath(index, value);
    m_p.written = value;
    return STREAMS_OK;
}

int StreamsDataClip::QueryTypePath(int index, StreamsPath& value) {
    if (index != 5) return StreamsData::QueryTypePath(index, value);
    value = m_p.written;
    return STREAMS_OK;
}

int StreamsDataClip::SetTypePathN(int index, const StreamsPath& value, int n) {
    if (index != 6 && index != 7) return StreamsData::SetTypePathN(index, value, n);
    const int rc = m_p.pairs.Ensure(n);
    if (rc != STREAMS_OK) return rc;
    (index == 6 ? m_p.pairs[n].className : m_p.pairs[n].extension) = value;
    return STREAMS_OK;
}

int StreamsDataClip::QueryTypePathN(int index, StreamsPath& value, int n) {
    if (index != 6 && index != 7) return StreamsData::QueryTypePathN(index, value, n);
    const int rc = m_p.pairs.Check(n);
    if (rc != STREAMS_OK) return rc;
    value = index == 6 ? m_p.pairs[n].className : m_p.pairs[n].extension;
    return STREAMS_OK;
}

int StreamsDataClip::SetType64(int index, int64_t value) {
    switch (index) {
    case 1: m_p.digits = StreamsLow32(value); return STREAMS_OK;
    case 2: m_p.writeVideo = StreamsFlag(value); return STREAMS_OK;
    case 3: m_p.writeAudio = StreamsFlag(value); return STREAMS_OK;
    case 4: m_p.writeCaptions = StreamsFlag(value); return STREAMS_OK;
    case 8: return m_p.pairs.Resize(value);
    case 9: m_p.overrides = value; return STREAMS_OK;
    case 10: m_p.override1 = StreamsFlag(value); return STREAMS_OK;
    case 12: m_p.fieldOrder = StreamsLow32Unsigned(value); return STREAMS_OK;
    default: return StreamsData::SetType64(index, value);
    }
}

int StreamsDataClip::QueryType64(int index, int64_t& value) {
    switch (index) {
    case 1: value = m_p.digits; return STREAMS_OK;
    case 2: value = m_p.writeVideo; return STREAMS_OK;
    case 3: value = m_p.writeAudio; return STREAMS_OK;
    case 4: value = m_p.writeCaptions; return STREAMS_OK;
    case 8: value = m_p.pairs.Count(); return STREAMS_OK;
    case 9: value = m_p.overrides; return STREAMS_OK;
    case 10: value = m_p.override1; return STREAMS_OK;
    case 12: value = m_p.fieldOrder; return STREAMS_OK;
    default: return StreamsData::QueryType64(index, value);
    }
}

int StreamsDataClip::CopyProperty(StreamsData* source, StreamsData* destination, int index) {
    switch (index) {
    case 5: return CopyPropertyOfKind(source, destination, index, Kind::Path);
    case 6:
    case 7:
    case 8: return STREAMS_NOT_SUPPORTED;
    case 11: return CopyPropertyOfKind(source, destination, index, Kind::TimeBase);
    case 13: return CopyPropertyOfKind(source, destination, index, Kind::Rect);
    default:
        if (index >= 1 && index <= kLastProperty) return CopyPropertyOfKind(source, destination, index, Kind::Value64);
        return StreamsData::CopyProperty(source, destination, index);
    }
}

int StreamsDataClip::CopyProperties(StreamsData* source, StreamsData* destination) {
    return CopyPropertiesUpTo(source, destination, kLastProperty);
}

int StreamsDataClip::Copy(StreamsData* source, StreamsData* destination) {
    return CopyRecord<StreamsDataClip>(source, destination, [](const StreamsDataClip& s, StreamsDataClip& d) {
        d.m_p = s.m_p;
        return STREAMS_OK;
    });
}
