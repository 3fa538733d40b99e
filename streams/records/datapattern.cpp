#include "streams/records/datapattern.h"

#include "streams/core/propertyrules.h"

StreamsDataPattern::StreamsDataPattern() { SetName("StreamsDataPattern"); }

int StreamsDataPattern::SetTypeColor(int index, const StreamsColor& value) {
    switch (index) {
    case 2: m_p.first = value; return STREAMS_OK;
    case 3: m_p.second = value; return STREAMS_OK;
    default: return StreamsData::SetTypeColor(index, value);
    }
}

StreamsColor StreamsDataPattern::GetColor(int index) {
    switch (index) {
    case 2: return m_p.first;
    case 3: return m_p.second;
    default: return StreamsColor();
    }
}

int StreamsDataPattern::SetType64(int index, int64_t value) {
    switch (index) {
    case 1: m_p.id = StreamsLow32(value); return STREAMS_OK;
    case 4: m_p.value4 = value; return STREAMS_OK;
    case 5: m_p.value5 = value; return STREAMS_OK;
    default: return StreamsData::SetType64(index, value);
    }
}

int StreamsDataPattern::QueryType64(int index, int64_t& value) {
    switch (index) {
    case 1: value = m_p.id; return STREAMS_OK;
    case 4: value = m_p.value4; return STREAMS_OK;
    case 5: value = m_p.value5; return STREAMS_OK;
    default: return StreamsData::QueryType64(index, value);
    }
}

int StreamsDataPattern::CopyProperty(StreamsData* source, StreamsData* destination, int index) {
    switch (index) {
    case 1:
    case 4:
    case 5: return CopyPropertyOfKind(source, destination, index, Kind::Value64);
    case 2:
    case 3: {
        // The colours have no generic reader; only a genuine pattern record
        // can give them.
        StreamsDataPattern* s = dynamic_cast<StreamsDataPattern*>(source);
        if (!s || !destination) return STREAMS_NOT_SUPPORTED;
        return destination->SetTypeColor(index, s->GetColor(index));
    }
    default: return StreamsData::CopyProperty(source, destination, index);
    }
}

int StreamsDataPattern::CopyProperties(StreamsData* source, StreamsData* destination) {
    return CopyPropertiesUpTo(source, destination, 5);
}

int StreamsDataPattern::Copy(StreamsData* source, StreamsData* destination) {
    return CopyRecord<StreamsDataPattern>(source, destination, [](const StreamsDataPattern& s, StreamsDataPattern& d) {
        d.m_p = s.m_p;
        return STREAMS_OK;
    });
}
