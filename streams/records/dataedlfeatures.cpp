#include "streams/records/dataedlfeatures.h"

namespace {

bool IsEntryProperty(int property) { return property >= 1 && property <= 4; }

}  // namespace

StreamsDataEdlFeatures::StreamsDataEdlFeatures() { Reset(); }

void StreamsDataEdlFeatures::Reset() {
    SetName("StreamsDataEdlFeatures");
    m_entries.Clear();
}

int StreamsDataEdlFeatures::EnsureEntry(int property, int n) {
    if (!IsEntryProperty(property)) return STREAMS_OUT_OF_RANGE;
    return m_entries.Ensure(n);
}

int StreamsDataEdlFeatures::CheckEntry(int property, int n) {
    if (property == 5) return n == 0 ? STREAMS_OK : STREAMS_OUT_OF_RANGE;
    if (!IsEntryProperty(property)) return STREAMS_OUT_OF_RANGE;
    return m_entries.Check(n);
}

int StreamsDataEdlFeatures::SetTypePathN(int index, const StreamsPath& value, int n) {
    if (index != 1 && index != 2) return StreamsData::SetTypePathN(index, value, n);
    const int rc = EnsureEntry(index, n);
    if (rc != STREAMS_OK) return rc;
    (index == 1 ? m_entries[n].extension : m_entries[n].description) = value;
    return STREAMS_OK;
}

int StreamsDataEdlFeatures::QueryTypePathN(int index, StreamsPath& value, int n) {
    if (index != 1 && index != 2) return StreamsData::QueryTypePathN(index, value, n);
    const int rc = CheckEntry(index, n);
    if (rc != STREAMS_OK) return rc;
    value = index == 1 ? m_entries[n].extension : m_entries[n].description;
    return STREAMS_OK;
}

int StreamsDataEdlFeatures::SetType64N(int index, int64_t value, int n) {
    if (index != 3 && index != 4) return StreamsData::SetType64N(index, value, n);
    const int rc = EnsureEntry(index, n);
    if (rc != STREAMS_OK) return rc;
    (index == 3 ? m_entries[n].type : m_entries[n].reader) = value;
    return STREAMS_OK;
}

int StreamsDataEdlFeatures::QueryType64N(int index, int64_t& value, int n) {
    if (index != 3 && index != 4) return StreamsData::QueryType64N(index, value, n);
    const int rc = CheckEntry(index, n);
    if (rc != STREAMS_OK) return rc;
    value = index == 3 ? m_entries[n].type : m_entries[n].reader;
    return STREAMS_OK;
}

int StreamsDataEdlFeatures::QueryType64(int index, int64_t& value) {
    if (index != 5) return StreamsData::QueryType64(index, value);
    value = m_entries.Count();
    return STREAMS_OK;
}

int StreamsDataEdlFeatures::Copy(StreamsData* source, StreamsData* destination) {
    return CopyRecord<StreamsDataEdlFeatures>(source, destination,
                                              [](const StreamsDataEdlFeatures& s, StreamsDataEdlFeatures& d) {
                                                  d.m_entries = s.m_entries;
                                                  return STREAMS_OK;
                                              });
}

int StreamsDataEdlFeatures::AppendEntries(const StreamsDataEdlFeatures& other) {
    const StreamsEntryList<extEdlEntry> copy = other.m_entries;  // other may be this record
    return m_entries.Append(copy);
}
