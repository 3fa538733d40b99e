#include "streams/records/dataeditstatus.h"

namespace {

bool IsEntryProperty(int property) { return property == 1 || property == 2; }

}  // namespace

StreamsDataEditStatus::StreamsDataEditStatus() { SetName("StreamsDataEditStatus"); }

bool StreamsDataEditStatus::operator==(const StreamsDataEditStatus& other) const {
    return m_p.text == other.m_p.text && m_p.value == other.m_p.value && m_p.entries == other.m_p.entries;
}

void StreamsDataEditStatus::Reset() { m_p = Properties(); }

int StreamsDataEditStatus::ReserveEntry(int property, int n) {
    if (n < 0 || n >= StreamsEntryList<editStatusEntry>::kMaxCount) return STREAMS_OUT_OF_RANGE;
    if (!IsEntryProperty(property)) return STREAMS_NOT_SUPPORTED;
    return m_p.entries.Ensure(n);
}

int StreamsDataEditStatus::CheckEntry(int property, int n) {
    if (!IsEntryProperty(property)) return STREAMS_OUT_OF_RANGE;
    return m_p.entries.Check(n);
}

int StreamsDataEditStatus::SetTypePath(int index, const StreamsPath& value) {
    if (index != 0) return StreamsData::SetTypePath(index, value);
    m_p.text = value;
    return STREAMS_OK;
}

int StreamsDataEditStatus::QueryTypePath(int index, StreamsPath& value) {
    if (index != 0) return StreamsData::QueryTypePath(index, value);
    value = m_p.text;
    return STREAMS_OK;
}

int StreamsDataEditStatus::SetTypePathN(int index, const StreamsPath& value, int n) {
    if (index != 2) return StreamsData::SetTypePathN(index, value, n);
    const int rc = ReserveEntry(index, n);
    if (rc != STREAMS_OK) return rc;
    m_p.entries[n].text = value;
    return STREAMS_OK;
}

int StreamsDataEditStatus::QueryTypePathN(int index, StreamsPath& value, int n) {
    if (index != 2) return StreamsData::QueryTypePathN(index, value, n);
    const int rc = CheckEntry(index, n);
    if (rc != STREAMS_OK) return rc;
    value = m_p.entries[n].text;
    return STREAMS_OK;
}

int StreamsDataEditStatus::SetType64N(int index, int64_t value, int n) {
    if (index != 1) return StreamsData::SetType64N(index, value, n);
    const int rc = ReserveEntry(index, n);
    if (rc != STREAMS_OK) return rc;
    m_p.entries[n].value = value;
    return STREAMS_OK;
}

int StreamsDataEditStatus::QueryType64N(int index, int64_t& value, int n) {
    if (index != 1) return StreamsData::QueryType64N(index, value, n);
    const int rc = CheckEntry(index, n);
    if (rc != STREAMS_OK) return rc;
    value = m_p.entries[n].value;
    return STREAMS_OK;
}

int StreamsDataEditStatus::SetType64(int index, int64_t value) {
    if (index != 3) return StreamsData::SetType64(index, value);
    m_p.value = value;
    return STREAMS_OK;
}

int StreamsDataEditStatus::QueryType64(int index, int64_t& value) {
    switch (index) {
    case 3: value = m_p.value; return STREAMS_OK;
    case 4: value = m_p.entries.Count(); return STREAMS_OK;
    default: return StreamsData::QueryType64(index, value);
    }
}

int StreamsDataEditStatus::CopyProperty(StreamsData* source, StreamsData* destination, int index) {
    if (!source || !destination) return STREAMS_NOT_SUPPORTED;
    switch (index) {
    case 1:
    case 2: {
        int64_t count = 0;
        const int rc = source->QueryType64(4, count);
        if (rc != STREAMS_OK) return rc;
        return index == 1 ? StreamsCopy64Elements(source, destination, 1, count)
                          : StreamsCopyPathElements(source, destination, 2, count);
    }
    case 3: return CopyPropertyOfKind(source, destination, index, Kind::Value64);
    default: return StreamsData::CopyProperty(source, destination, index);  // 0: the time stamp
    }
}

int StreamsDataEditStatus::CopyProperties(StreamsData* source, StreamsData* destination) {
    if (!source || !destination) return STREAMS_NOT_SUPPORTED;
    if (source == destination) return STREAMS_OK;
    CopyPropertyOfKind(source, destination, 0, Kind::Path);
    for (int index = 1; index <= 3; ++index) CopyProperty(source, destination, index);
    return StreamsData::CopyProperties(source, destination);
}

int StreamsDataEditStatus::Copy(StreamsData* source, StreamsData* destination) {
    return CopyRecord<StreamsDataEditStatus>(source, destination,
                                             [](const StreamsDataEditStatus& s, StreamsDataEditStatus& d) {
                                                 d.m_p = s.m_p;
                                                 return STREAMS_OK;
                                             });
}
