#include "streams/records/datawave.h"

#include "streams/core/propertyrules.h"

StreamsDataWave::StreamsDataWave() { SetName("StreamsDataWave"); }

int StreamsDataWave::SetType64(int index, int64_t value) {
    switch (index) {
    case 1: return StreamsStoreClamped<int64_t>(m_p.kind, value, 0, 2);
    case 2: return StreamsStoreClamped<int64_t>(m_p.amplitude, value, 0, 65536);
    case 3: return StreamsStoreClamped<int64_t>(m_p.period, value, 1, INT64_MAX);
    default: return StreamsData::SetType64(index, value);
    }
}

int StreamsDataWave::QueryType64(int index, int64_t& value) {
    switch (index) {
    case 1: value = m_p.kind; return STREAMS_OK;
    case 2: value = m_p.amplitude; return STREAMS_OK;
    case 3: value = m_p.period; return STREAMS_OK;
    default: return StreamsData::QueryType64(index, value);
    }
}

int StreamsDataWave::CopyProperty(StreamsData* source, StreamsData* destination, int index) {
    if (index >= 1 && index <= 3) return CopyPropertyOfKind(source, destination, index, Kind::Value64);
    return StreamsData::CopyProperty(source, destination, index);
}

int StreamsDataWave::CopyProperties(StreamsData* source, StreamsData* destination) {
    return CopyPropertiesUpTo(source, destination, 3);
}

int StreamsDataWave::Copy(StreamsData* source, StreamsData* destination) {
    return CopyRecord<StreamsDataWave>(source, destination, [](const StreamsDataWave& s, StreamsDataWave& d) {
        d.m_p = s.m_p;
        return STREAMS_OK;
    });
}
