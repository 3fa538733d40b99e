#include "streams/records/datapack.h"

#include "streams/core/propertyrules.h"

StreamsDataPack::StreamsDataPack() { SetName("StreamsDataPack"); }

StreamsDataPack::StreamsDataPack(const StreamsDataPack& other) : StreamsData(), m_entries(other.m_entries) {
    SetName("StreamsDataPack");
    m_timeStamp = other.m_timeStamp;
}

StreamsDataPack& StreamsDataPack::operator=(const StreamsDataPack& other) {
    m_entries = other.m_entries;
    m_timeStamp = other.m_timeStamp;
    return *this;
}

int StreamsDataPack::SetType64N(int index, int64_t value, int n) {
    if (index != 1 && index != 2) return StreamsData::SetType64N(index, value, n);
    const int rc = m_entries.Ensure(n);
    if (rc != STREAMS_OK) return rc;
    if (index == 1) {
        m_entries[n].codecIndex = value;
    } else {
        m_entries[n].fourcc = StreamsLow32Unsigned(value);
    }
    return STREAMS_OK;
}

int StreamsDataPack::QueryType64N(int index, int64_t& value, int n) {
    if (index != 1 && index != 2) return StreamsData::QueryType64N(index, value, n);
    value = index == 1 ? -1 : 0;
    if (m_entries.Check(n) != STREAMS_OK) return STREAMS_OUT_OF_RANGE;
    value = index == 1 ? m_entries[n].codecIndex : int64_t(m_entries[n].fourcc);
    return STREAMS_OK;
}

int StreamsDataPack::QueryType64(int index, int64_t& value) {
    switch (index) {
    case 1: value = -1; return STREAMS_OK;
    case 3: value = m_entries.Count(); return STREAMS_OK;
    default: return StreamsData::QueryType64(index, value);
    }
}

int StreamsDataPack::CopyProperties(StreamsData* source, StreamsData* destination) {
    if (!source || !destination) return STREAMS_NOT_SUPPORTED;
    if (source == destination) return STREAMS_OK;
    int result = STREAMS_OK;
    int64_t count = 0;
    if (source->QueryType64(3, count) == STREAMS_OK) {
        result = StreamsCopy64Elements(source, destination, 1, count);
        const int rc = StreamsCopy64Elements(source, destination, 2, count);
        if (result == STREAMS_OK) result = rc;
    }
    const int rc = StreamsData::CopyProperties(source, destination);
    return result != STREAMS_OK ? result : rc;
}

int StreamsDataPack::Copy(StreamsData* source, StreamsData* destination) {
    return CopyRecord<StreamsDataPack>(source, destination, [](const StreamsDataPack& s, StreamsDataPack& d) {
        d.m_entries = s.m_entries;
        return STREAMS_OK;
    });
}

int64_t StreamsDataPack::PreferredCodec(uint32_t fourcc) const {
    for (int n = 0; n < m_entries.Count(); ++n) {
        if (m_entries[n].fourcc == fourcc) return m_entries[n].codecIndex;
    }
    return -1;
}
