#include "streams/records/datastamp.h"

#include "streams/core/propertyrules.h"

StreamsDataStamp::StreamsDataStamp() { SetName("StreamsDataStamp"); }

int StreamsDataStamp::SetType64(int index, int64_t value) {
    switch (index) {
    case 1: m_value = StreamsLow32Unsigned(value); return STREAMS_OK;
    case 2: m_state = StreamsLow32(value); return STREAMS_OK;
    default: return StreamsData::SetType64(index, value);
    }
}

int StreamsDataStamp::QueryType64(int index, int64_t& value) {
    switch (index) {
    case 1: value = m_value; return STREAMS_OK;
    case 2: value = m_state; return STREAMS_OK;
    default: return StreamsData::QueryType64(index, value);
    }
}

int StreamsDataStamp::CopyProperty(StreamsData* source, StreamsData* destination, int index) {
    if (index == 1 || index == 2) return CopyPropertyOfKind(source, destination, index, Kind::Value64);
    return StreamsData::CopyProperty(source, destination, index);
}

int StreamsDataStamp::CopyProperties(StreamsData* source, StreamsData* destination) {
    return CopyPropertiesUpTo(source, destination, 2);
}

int StreamsDataStamp::Copy(StreamsData* source, StreamsData* destination) {
    return CopyRecord<StreamsDataStamp>(source, destination, [](const StreamsDataStamp& s, StreamsDataStamp& d) {
        d.m_value = s.m_value;
        d.m_state = s.m_state;
        return STREAMS_OK;
    });
}
