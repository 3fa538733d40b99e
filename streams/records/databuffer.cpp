/*
 * Describes a byte block owned by the caller, who must keep it alive while the record is used. The
 * table serves address, length and count, and only the fill property acts on the bytes.
 */
#include "streams/records/databuffer.h"

#include <cstring>

const StreamsPropertyTable& StreamsDataBuffer::Table() {
    using Row = StreamsPropertyRow<Properties>;
    static const StreamsProperty kRows[] = {
        // Write only: fills the bytes with the value.
        Row::Hook(Fill, Kind::Value64).NotCopied(),
        Row::Member<&Properties::address>(Address),
        Row::Member<&Properties::length>(Length).InRange(0, INT64_MAX),
        Row::Member<&Properties::transferred>(Transferred),
    };
    static const StreamsPropertyTable kTable =
        StreamsPropertyTable::Of<StreamsDataBuffer, &StreamsDataBuffer::m_p>(kRows);
    return kTable;
}

StreamsDataBuffer::StreamsDataBuffer() : StreamsData(Table()) { SetName("StreamsDataBuffer"); }

StreamsDataBuffer::StreamsDataBuffer(void* data, int64_t length) : StreamsDataBuffer() {
    m_p.address = data;
    // A negative length becomes 0, so fill has nothing to write.
    m_p.length = length < 0 ? 0 : length;
}

int StreamsDataBuffer::SetType64(int index, int64_t value) {
    if (index != Fill) return StreamsData::SetType64(index, value);
    // Only the low byte counts: 0x1FF fills with 0xFF. A null address or zero length writes
    // nothing and still answers STREAMS_OK.
    if (m_p.address && m_p.length > 0) std::memset(m_p.address, int(uint8_t(value)), size_t(m_p.length));
    return STREAMS_OK;
}
