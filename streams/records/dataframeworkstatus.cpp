#include "streams/records/dataframeworkstatus.h"

#include "streams/core/propertyrules.h"

namespace {

constexpr int kLastProperty = 15;

template <class T>
int StoreIfChanged(T& field, T value) {
    if (field == value) return STREAMS_UNCHANGED;
    field = value;
    return STREAMS_OK;
}

}  // namespace

StreamsDataFrameworkStatus::StreamsDataFrameworkStatus() { SetName("StreamsDataFrameworkStatus"); }

int StreamsDataFrameworkStatus::SetType64(int index, int64_t value) {
    switch (index) {
    case 0: return StoreIfChanged(m_p.frame, value);
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8: return StoreIfChanged(m_p.counters[index - 1], value);
    case 9: return StoreIfChanged(m_p.state, StreamsLow32Unsigned(value));
    case 10: return StoreIfChanged(m_p.flag10, StreamsFlag(value));
    case 11:
    case 12:
    case 13: return StoreIfChanged(m_p.values[index - 11], StreamsLow32Unsigned(value));
    case 15: return StoreIfChanged(m_p.value15, value);
    default: return STREAMS_NOT_SUPPORTED;
    }
}

int StreamsDataFrameworkStatus::QueryType64(int index, int64_t& value) {
    switch (index) {
    case 0: value = m_p.frame; return STREAMS_OK;
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8: value = m_p.counters[index - 1]; return STREAMS_OK;
    case 9: value = m_p.state; return STREAMS_OK;
    case 10: value = m_p.flag10; return STREAMS_OK;
    case 11:
    case 12:
    case 13: value = m_p.values[index - 11]; return STREAMS_OK;
    case 15: value = m_p.value15; return STREAMS_OK;
    default: return STREAMS_NOT_SUPPORTED;
    }
}

int StreamsDataFrameworkStatus::CopyProperty(StreamsData* source, StreamsData* destination, int index) {
    if (index < 0 || index > kLastProperty) return STREAMS_NOT_SUPPORTED;
    const int rc = CopyPropertyOfKind(source, destination, index, Kind::Value64);
    return rc == STREAMS_UNCHANGED ? STREAMS_OK : rc;
}

int StreamsDataFrameworkStatus::CopyProperties(StreamsData* source, StreamsData* destination) {
    if (!source || !destination) return STREAMS_NOT_SUPPORTED;
    if (source == destination) return STREAMS_OK;
    for (int index = 0; index <= kLastProperty; ++index) CopyProperty(source, destination, index);
    return STREAMS_OK;
}

int StreamsDataFrameworkStatus::Stamp() {
    m_p = Properties();
    SetLastResult(STREAMS_OK);
    return STREAMS_OK;
}

int StreamsDataFrameworkStatus::Copy(StreamsData* source, StreamsData* destination) {
    return CopyRecord<StreamsDataFrameworkStatus>(
        source, destination, [](const StreamsDataFrameworkStatus& s, StreamsDataFrameworkStatus& d) {
            d.m_p = s.m_p;
            return STREAMS_OK;
        });
}
