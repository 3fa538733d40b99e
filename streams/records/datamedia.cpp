#include "streams/records/datamedia.h"

#include "streams/core/propertyrules.h"

namespace {

constexpr int kLastProperty = 21;

// A raster edge is a 32-bit value: a width or height beyond it cannot be
// kept.
constexpr int64_t kMaxExtent = INT32_MAX;

}  // namespace

StreamsDataMedia::StreamsDataMedia() { SetName("StreamsDataMedia"); }

StreamsDataMedia::StreamsDataMedia(const StreamsDataMedia& other) : StreamsData(), m_p(other.m_p) {
    SetName("StreamsDataMedia");
    m_timeStamp = other.m_timeStamp;
}

StreamsDataMedia& StreamsDataMedia::operator=(const StreamsDataMedia& other) {
    m_p = other.m_p;
    m_timeStamp = other.m_timeStamp;
    return *this;
}

int StreamsDataMedia::SetTypeMetadata(int index, const StreamsMetadata& value) {
    if (index != 11) return StreamsData::SetTypeMetadata(index, value);
    m_p.metadata = value;
    return STREAMS_OK;
}

int StreamsDataMedia::QueryTypeMetadata(int index, StreamsMetadata& value) {
    if (index != 11) return StreamsData::QueryTypeMetadata(index, value);
    value = m_p.metadata;
    return STREAMS_OK;
}

int StreamsDataMedia::SetTypeRect(int index, const StreamsRect& value) {
    switch (index) {
    case 1: m_p.raster = value; return STREAMS_OK;
    case 8: m_p.aspect = value; return STREAMS_OK;
    default: return StreamsData::SetTypeRect(index, value);
    }
}

int StreamsDataMedia::QueryTypeRect(int index, StreamsRect& value) {
    switch (index) {
    case 1: value = m_p.raster; return STREAMS_OK;
    case 8: value = m_p.aspect; return STREAMS_OK;
    default: return StreamsData::QueryTypeRect(index, value);
    }
}

int StreamsDataMedia::SetTypeAudioBase(int index, const QOVAudioBase& value) {
    if (index != 7) return StreamsData::SetTypeAudioBase(index, value);
    m_p.audio = value;
    return STREAMS_OK;
}

int StreamsDataMedia::QueryTypeAudioBase(int index, QOVAudioBase& value) {
    if (index != 7) return StreamsData::QueryTypeAudioBase(index, value);
    value = m_p.audio;
    return STREAMS_OK;
}

int StreamsDataMedia::SetTypeTimeBase(int index, const QOVTimeBase& value) {
    if (index != 6) return StreamsData::SetTypeTimeBase(index, value);
    m_p.timeBase = value;
    return STREAMS_OK;
}

int StreamsDataMedia::QueryTypeTimeBase(int index, QOVTimeBase& value) {
    if (index != 6) return StreamsData::QueryTypeTimeBase(index, value);
    value = m_p.timeBase;
    return STREAMS_OK;
}

int StreamsDataMedia::SetType64(int index, int64_t value) {
    switch (index) {
    case 2: m_p.videoFormat.Set(StreamsLow32Unsigned(value)); return STREAMS_OK;
    case 3: return StreamsStoreInRange<int64_t>(m_p.rowBytes, value, 0, INT64_MAX, 0);
    case 4: m_p.audioFormat.Set(StreamsLow32Unsigned(value)); return STREAMS_OK;
    case 5: return StreamsStoreInRange<int64_t>(m_p.frames, value, 0, INT64_MAX, 0);
    case 9: return StreamsStoreInRange<int32_t>(m_p.fieldOrder, value, 0, 2, 0);
    case 10: m_p.timecode = value; return STREAMS_OK;
    case 12: m_p.created = value; return STREAMS_OK;
    case 13: {
        int64_t width = 0;
        const int rc = StreamsStoreInRange<int64_t>(width, value, 0, kMaxExtent, 0);
        m_p.raster.SetHorizontal(int64_t(0), width);
        return rc;
    }
    case 14: {
        int64_t height = 0;
        const int rc = StreamsStoreInRange<int64_t>(height, value, 0, kMaxExtent, 0);
        m_p.raster.SetVertical(int64_t(0), height);
        return rc;
    }
    case 15: m_p.audio.SetSampleRate(StreamsLow32Unsigned(value)); return STREAMS_OK;
    case 16: m_p.flag16 = StreamsFlag(value); return STREAMS_OK;
    case 17: m_p.audioSamples = value; return STREAMS_OK;
    case 18: m_p.value18 = value; return STREAMS_OK;
    case 19: m_p.value19 = value; return STREAMS_OK;
    case 20: m_p.captions = StreamsFlag(value); return STREAMS_OK;
    case 21: m_p.dropFrame = StreamsFlag(value); return STREAMS_OK;
    default: return StreamsData::SetType64(index, value);
    }
}

int StreamsDataMedia::QueryType64(int index, int64_t& value) {
    switch (index) {
    case 2: value = m_p.videoFormat.GetFourcc(); return STREAMS_OK;
    case 3: value = m_p.rowBytes; return STREAMS_OK;
    case 4: value = m_p.audioFormat.GetFourcc(); return STREAMS_OK;
    case 5: value = m_p.frames; return STREAMS_OK;
    case 9: value = m_p.fieldOrder; return STREAMS_OK;
    case 10: value = m_p.timecode; return STREAMS_OK;
    case 12: value = m_p.created; return STREAMS_OK;
    case 13: value = m_p.raster.GetWidth(); return STREAMS_OK;
    case 14: value = m_p.raster.GetHeight(); return STREAMS_OK;
    case 15: value = m_p.audio.GetSampleRate(); return STREAMS_OK;
    case 16: value = m_p.flag16; return STREAMS_OK;
    case 17: value = m_p.audioSamples; return STREAMS_OK;
    case 18: value = m_p.value18; return STREAMS_OK;
    case 19: value = m_p.value19; return STREAMS_OK;
    case 20: value = m_p.captions; return STREAMS_OK;
    case 21: value = m_p.dropFrame; return STREAMS_OK;
    default: return StreamsData::QueryType64(index, value);
    }
}

int StreamsDataMedia::CopyProperty(StreamsData* source, StreamsData* destination, int index) {
    switch (index) {
    case 1:
    case 8: return CopyPropertyOfKind(source, destination, index, Kind::Rect);
    case 6: return CopyPropertyOfKind(source, destination, index, Kind::TimeBase);
    case 7: return CopyPropertyOfKind(source, destination, index, Kind::AudioBase);
    case 11: return CopyPropertyOfKind(source, destination, index, Kind::Metadata);
    default:
        if (index >= 1 && index <= kLastProperty) return CopyPropertyOfKind(source, destination, index, Kind::Value64);
        return StreamsData::CopyProperty(source, destination, index);
    }
}

int StreamsDataMedia::CopyProperties(StreamsData* source, StreamsData* destination) {
    if (!source || !destination) return STREAMS_NOT_SUPPORTED;
    if (source == destination) return STREAMS_OK;
    // Width and height (13, 14) are views of the raster (1): copying them
    // after it would move a raster that does not start at 0, 0.
    for (int index = 1; index <= kLastProperty; ++index) {
        if (index != 13 && index != 14) CopyProperty(source, destination, index);
    }
    return StreamsData::CopyProperties(source, destination);
}

int StreamsDataMedia::Copy(StreamsData* source, StreamsData* destination) {
    return CopyRecord<StreamsDataMedia>(source, destination, [](const StreamsDataMedia& s, StreamsDataMedia& d) {
        d.m_p = s.m_p;
        return STREAMS_OK;
    });
}
