#include "streams/records/dataancillary.h"

#include "streams/core/propertyrules.h"

namespace {

constexpr int kLastProperty = 12;

}  // namespace

StreamsDataAncillary::StreamsDataAncillary() { SetName("StreamsDataAncillary"); }

StreamsDataAncillary::StreamsDataAncillary(const StreamsDataAncillary& other) : StreamsDataAncillary() {
    CopyBlock(other);
}

int StreamsDataAncillary::Slot(int index) {
    if (index >= 1 && index <= 8) return index - 1;
    if (index == 11 || index == 12) return index - 3;
    return -1;
}

void StreamsDataAncillary::CopyBlock(const StreamsDataAncillary& other) {
    for (int i = 0; i < 10; ++i) m_values[i] = other.m_values[i];
    m_raw.CopyContents(other.m_raw);
}

int StreamsDataAncillary::SetType64(int index, int64_t value) {
    const int slot = Slot(index);
    if (slot >= 0) {
        m_values[slot] = value;
        return STREAMS_OK;
    }
    if (index == 10) {
        if (value < 0 || value > kMaxRawSize) return STREAMS_NO_ROOM;
        return m_raw.SetSize(value) ? STREAMS_OK : STREAMS_NO_ROOM;
    }
    return StreamsData::SetType64(index, value);  // 9 is read only
}

int StreamsDataAncillary::QueryType64(int index, int64_t& value) {
    const int slot = Slot(index);
    if (slot >= 0) {
        value = m_values[slot];
        return STREAMS_OK;
    }
    switch (index) {
    case 9: value = StreamsPointerValue(GetRaw()); return STREAMS_OK;
    case 10: value = StreamsLow32Unsigned(m_raw.GetSize()); return STREAMS_OK;
    default: return StreamsData::QueryType64(index, value);
    }
}

int StreamsDataAncillary::CopyProperty(StreamsData* source, StreamsData* destination, int index) {
    if (index == 9) return CopyPropertyBytes(source, destination, 10, 9);
    if (index >= 1 && index <= kLastProperty) return CopyPropertyOfKind(source, destination, index, Kind::Value64);
    return StreamsData::CopyProperty(source, destination, index);
}

int StreamsDataAncillary::CopyProperties(StreamsData* source, StreamsData* destination) {
    return CopyPropertiesUpTo(source, destination, kLastProperty);
}

int StreamsDataAncillary::CopyRequest(StreamsData* source, StreamsData* destination) {
    return CopyPropertyOfKind(source, destination, 2, Kind::Value64);
}

int StreamsDataAncillary::Stamp() {
    StampOnly();
    for (int64_t& v : m_values) v = 0;
    m_raw.Allocate(0);
    return STREAMS_OK;
}

int StreamsDataAncillary::Copy(StreamsData* source, StreamsData* destination) {
    return CopyRecord<StreamsDataAncillary>(source, destination, [](const StreamsDataAncillary& s, StreamsDataAncillary& d) {
        d.CopyBlock(s);
        return d.m_raw.GetSize() == s.m_raw.GetSize() ? STREAMS_OK : STREAMS_NO_ROOM;
    });
}
