#include "streams/records/dataserial.h"

StreamsDataSerial::StreamsDataSerial() { SetName("StreamsDataSerial"); }

StreamsDataSerial& StreamsDataSerial::operator=(const StreamsDataSerial& other) {
    m_timeStamp = other.m_timeStamp;
    m_card = other.m_card;
    m_baudRate = other.m_baudRate;
    return *this;
}

void StreamsDataSerial::Reset() {
    m_card = 0;
    m_baudRate = 0;
}

int StreamsDataSerial::SetType64(int index, int64_t value) {
    switch (index) {
    case 1: m_card = value; return STREAMS_OK;
    case 2: m_baudRate = value; return STREAMS_OK;
    default: return StreamsData::SetType64(index, value);
    }
}

int StreamsDataSerial::QueryType64(int index, int64_t& value) {
    switch (index) {
    case 1: value = m_card; return STREAMS_OK;
    case 2: value = m_baudRate; return STREAMS_OK;
    default: return StreamsData::QueryType64(index, value);
    }
}

int StreamsDataSerial::CopyProperty(StreamsData* source, StreamsData* destination, int index) {
    if (index == 1 || index == 2) return CopyPropertyOfKind(source, destination, index, Kind::Value64);
    return StreamsData::CopyProperty(source, destination, index);
}

int StreamsDataSerial::CopyProperties(StreamsData* source, StreamsData* destination) {
    return CopyPropertiesUpTo(source, destination, 2);
}

int StreamsDataSerial::Copy(StreamsData* source, StreamsData* destination) {
    return CopyRecord<StreamsDataSerial>(source, destination, [](const StreamsDataSerial& s, StreamsDataSerial& d) {
        d.m_card = s.m_card;
        d.m_baudRate = s.m_baudRate;
        return STREAMS_OK;
    });
}
