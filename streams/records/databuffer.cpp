#include "streams/records/databuffer.h"

#include "streams/core/propertyrules.h"

#include <cstring>

StreamsDataBuffer::StreamsDataBuffer() { SetName("StreamsDataBuffer"); }

StreamsDataBuffer::StreamsDataBuffer(void* data, int64_t length) : StreamsDataBuffer() {
    m_address = data;
    m_length = length < 0 ? 0 : length;
}

int StreamsDataBuffer::SetType64(int index, int64_t value) {
    switch (index) {
    case 1:
        if (m_address && m_length > 0) std::memset(m_address, int(uint8_t(value)), size_t(m_length));
        return STREAMS_OK;
    case 2:
        m_address = StreamsValuePointer(value);
        return STREAMS_OK;
    case 3:
        return StreamsStoreInRange<int64_t>(m_length, value, 0, INT64_MAX, 0);
    case 4:
        m_transferred = value;
        return STREAMS_OK;
    default:
        return StreamsData::SetType64(index, value);
    }
}

int StreamsDataBuffer::QueryType64(int index, int64_t& value) {
    switch (index) {
    case 2: value = StreamsPointerValue(m_address); return STREAMS_OK;
    case 3: value = m_length; return STREAMS_OK;
    case 4: value = m_transferred; return STREAMS_OK;
    default: return StreamsData::QueryType64(index, value);  // 1 is write only
    }
}

int StreamsDataBuffer::CopyProperty(StreamsData* source, StreamsData* destination, int index) {
    if (index >= 2 && index <= 4) return CopyPropertyOfKind(source, destination, index, Kind::Value64);
    return StreamsData::CopyProperty(source, destination, index);
}

int StreamsDataBuffer::CopyProperties(StreamsData* source, StreamsData* destination) {
    return CopyPropertiesUpTo(source, destination, 4);
}

int StreamsDataBuffer::Copy(StreamsData* source, StreamsData* destination) {
    return CopyRecord<StreamsDataBuffer>(source, destination, [](const StreamsDataBuffer& s, StreamsDataBuffer& d) {
        d.m_address = s.m_address;
        d.m_length = s.m_length;
        d.m_transferred = s.m_transferred;
        return STREAMS_OK;
    });
}
