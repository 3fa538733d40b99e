#include "streams/records/datascale.h"

#include "streams/core/propertyrules.h"

namespace {

constexpr int kLastProperty = 8;

}  // namespace

StreamsDataScale::StreamsDataScale() { SetName("StreamsDataScale"); }

int StreamsDataScale::FlagSlot(int index) {
    switch (index) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    case 5: return 3;
    case 7: return 4;
    case 8: return 5;
    default: return -1;
    }
}

void StreamsDataScale::Reset() {
    SetName("StreamsDataScale");
    for (int32_t& flag : m_flags) flag = 0;
}

int StreamsDataScale::SetTypeRect(int index, const StreamsRect& value) {
    switch (index) {
    case 4: m_source = value; return STREAMS_OK;
    case 6: m_target = value; return STREAMS_OK;
    default: return StreamsData::SetTypeRect(index, value);
    }
}

int StreamsDataScale::QueryTypeRect(int index, StreamsRect& value) {
    switch (index) {
    case 4: value = m_source; return STREAMS_OK;
    case 6: value = m_target; return STREAMS_OK;
    default: return StreamsData::QueryTypeRect(index, value);
    }
}

int StreamsDataScale::SetType64(int index, int64_t value) {
    const int slot = FlagSlot(index);
    if (slot < 0) return StreamsData::SetType64(index, value);
    m_flags[slot] = StreamsFlag(value);
    return STREAMS_OK;
}

int StreamsDataScale::QueryType64(int index, int64_t& value) {
    const int slot = FlagSlot(index);
    if (slot < 0) return StreamsData::QueryType64(index, value);
    value = m_flags[slot];
    return STREAMS_OK;
}

int StreamsDataScale::CopyProperty(StreamsData* source, StreamsData* destination, int index) {
    if (index == 4 || index == 6) return CopyPropertyOfKind(source, destination, index, Kind::Rect);
    if (FlagSlot(index) >= 0) return CopyPropertyOfKind(source, destination, index, Kind::Value64);
    return StreamsData::CopyProperty(source, destination, index);
}

int StreamsDataScale::CopyProperties(StreamsData* source, StreamsData* destination) {
    return CopyPropertiesUpTo(source, destination, kLastProperty);
}

int StreamsDataScale::Copy(StreamsData* source, StreamsData* destination) {
    return CopyRecord<StreamsDataScale>(source, destination, [](const StreamsDataScale& s, StreamsDataScale& d) {
        for (int i = 0; i < 6; ++i) d.m_flags[i] = s.m_flags[i];
        d.m_source = s.m_source;
        d.m_target = s.m_target;
        return STREAMS_OK;
    });
}
