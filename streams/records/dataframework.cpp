#include "streams/records/dataframework.h"

#include "streams/core/propertyrules.h"

namespace {

constexpr int kLastProperty = 20;

}  // namespace

StreamsDataFramework::StreamsDataFramework() { SetName("StreamsDataFramework"); }

int StreamsDataFramework::SetTypeTimeBase(int index, const QOVTimeBase& value) {
    if (index != 6) return StreamsData::SetTypeTimeBase(index, value);
    m_p.timeBase = value;
    return STREAMS_OK;
}

int StreamsDataFramework::QueryTypeTimeBase(int index, QOVTimeBase& value) {
    if (index != 6) return StreamsData::QueryTypeTimeBase(index, value);
    value = m_p.timeBase;
    return STREAMS_OK;
}

int StreamsDataFramework::SetType64(int index, int64_t value) {
    switch (index) {
    case 1: m_p.flag1 = StreamsFlag(value); return STREAMS_OK;
    case 2: m_p.flag2 = StreamsFlag(value); return STREAMS_OK;
    case 3: m_p.value3 = value; return STREAMS_OK;
    case 4: m_p.timeBase.SetFrameRate(value, m_p.timeBase.GetFrameDuration()); return STREAMS_OK;
    case 5: m_p.timeBase.SetFrameRate(m_p.timeBase.GetFrameTimeScale(), value); return STREAMS_OK;
    case 7: m_p.playVideo = StreamsFlag(value); return STREAMS_OK;
    case 8: m_p.playAudio = StreamsFlag(value); return STREAMS_OK;
    case 9: m_p.flag9 = StreamsFlag(value); return STREAMS_OK;
    case 10: m_p.flag10 = StreamsFlag(value); return STREAMS_OK;
    case 11: m_p.flag11 = StreamsFlag(value); return STREAMS_OK;
    case 12: m_p.timeBase.SetAudioRate(value); return STREAMS_OK;
    case 13: m_p.flag13 = StreamsFlag(value); return STREAMS_OK;
    case 14: m_p.loop = StreamsLow32(value); return STREAMS_OK;
    case 15: m_p.in = value; return STREAMS_OK;
    case 16: m_p.out = value; return STREAMS_OK;
    case 17: m_p.first = value; return STREAMS_OK;
    case 18: m_p.last = value; return STREAMS_OK;
    case 19: m_p.flag19 = StreamsFlag(value); return STREAMS_OK;
    case 20: m_p.value20 = StreamsLow32Unsigned(value); return STREAMS_OK;
    default: return StreamsData::SetType64(index, value);
    }
}

int StreamsDataFramework::QueryType64(int index, int64_t& value) {
    switch (index) {
    case 1: value = m_p.flag1; return STREAMS_OK;
    case 2: value = m_p.flag2; return STREAMS_OK;
    case 3: value = StreamsFlag(m_p.value3); return STREAMS_OK;
    case 4: value = m_p.timeBase.GetFrameTimeScale(); return STREAMS_OK;
    case 5: value = m_p.timeBase.GetFrameDuration(); return STREAMS_OK;
    case 7: value = m_p.playVideo; return STREAMS_OK;
    case 8: value = m_p.playAudio; return STREAMS_OK;
    case 9: value = m_p.flag9; return STREAMS_OK;
    case 10: value = m_p.flag10; return STREAMS_OK;
    case 11: value = m_p.flag11; return STREAMS_OK;
    case 12: value = m_p.timeBase.GetAudioRate(); return STREAMS_OK;
    case 13: value = m_p.flag13; return STREAMS_OK;
    case 14: value = m_p.loop; return STREAMS_OK;
    case 15: value = m_p.in; return STREAMS_OK;
    case 16: value = m_p.out; return STREAMS_OK;
    case 17: value = m_p.first; return STREAMS_OK;
    case 18: value = m_p.last; return STREAMS_OK;
    case 19: value = m_p.flag19; return STREAMS_OK;
    case 20: value = m_p.value20; return STREAMS_OK;
    default: return StreamsData::QueryType64(index, value);
    }
}

int StreamsDataFramework::CopyProperty(StreamsData* source, StreamsData* destination, int index) {
    if (index == 6) return CopyPropertyOfKind(source, destination, index, Kind::TimeBase);
    if (index >= 1 && index <= kLastProperty) return CopyPropertyOfKind(source, destination, index, Kind::Value64);
    return StreamsData::CopyProperty(source, destination, index);
}

int StreamsDataFramework::CopyProperties(StreamsData* source, StreamsData* destination) {
    return CopyPropertiesUpTo(source, destination, kLastProperty);
}

int StreamsDataFramework::Copy(StreamsData* source, StreamsData* destination) {
    const int rc = CheckCopy(source, destination);
    if (rc != STREAMS_OK) return rc;
    auto* s = dynamic_cast<StreamsDataFramework*>(source);
    auto* d = dynamic_cast<StreamsDataFramework*>(destination);
    if (s && d) {
        d->m_p = s->m_p;
        return STREAMS_OK;
    }
    // A record that only carries the class name: property by property, the
    // time stamp left alone as well.
    if (source != destination) {
        for (int index = 1; index <= kLastProperty; ++index) CopyProperty(source, destination, index);
    }
    return STREAMS_OK;
}
