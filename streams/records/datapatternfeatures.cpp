#include "streams/records/datapatternfeatures.h"

#include "streams/core/propertyrules.h"

namespace {

bool IsValueField(int property) { return (property >= 1 && property <= 4) || (property >= 6 && property <= 10); }
bool IsField(int property) { return property >= 1 && property <= 10; }

}  // namespace

StreamsDataVideoImagePatternFeatures::StreamsDataVideoImagePatternFeatures() { Reset(); }

void StreamsDataVideoImagePatternFeatures::Reset() {
    SetName("StreamsDataVideoImagePatternFeatures");
    m_entries.Clear();
}

int StreamsDataVideoImagePatternFeatures::EnsureEntry(int property, int n) {
    if (n < 0 || n >= StreamsEntryList<imagePatternEntry>::kMaxCount) return STREAMS_OUT_OF_RANGE;
    if (!IsField(property)) return STREAMS_OK;
    return m_entries.Ensure(n);
}

int StreamsDataVideoImagePatternFeatures::CheckEntry(int property, int n) {
    if (!IsField(property)) return n == 0 ? STREAMS_OK : STREAMS_OUT_OF_RANGE;
    return m_entries.Check(n);
}

int StreamsDataVideoImagePatternFeatures::SetTypePathN(int index, const StreamsPath& value, int n) {
    if (index != 5) return StreamsData::SetTypePathN(index, value, n);
    const int rc = EnsureEntry(index, n);
    if (rc != STREAMS_OK) return rc;
    m_entries[n].name = value;
    return STREAMS_OK;
}

int StreamsDataVideoImagePatternFeatures::QueryTypePathN(int index, StreamsPath& value, int n) {
    if (index != 5) return StreamsData::QueryTypePathN(index, value, n);
    const int rc = CheckEntry(index, n);
    if (rc != STREAMS_OK) return rc;
    value = m_entries[n].name;
    return STREAMS_OK;
}

int StreamsDataVideoImagePatternFeatures::SetType64N(int index, int64_t value, int n) {
    // The name (5) is a path: refused before the list could grow.
    if (index == 5) return StreamsData::SetType64N(index, value, n);
    const int rc = EnsureEntry(index, n);
    if (rc != STREAMS_OK) return rc;
    if (!IsValueField(index)) return StreamsData::SetType64N(index, value, n);
    imagePatternEntry& entry = m_entries[n];
    switch (index) {
    case 1: entry.code = StreamsLow32Unsigned(value); break;
    case 2: entry.value = StreamsLow32(value); break;
    case 3: entry.width = StreamsLow32Unsigned(value); break;
    case 4: entry.height = StreamsLow32Unsigned(value); break;
    default: entry.flags[index - 6] = StreamsFlag(value); break;
    }
    return STREAMS_OK;
}

int StreamsDataVideoImagePatternFeatures::QueryType64N(int index, int64_t& value, int n) {
    if (index == 5) return StreamsData::QueryType64N(index, value, n);
    const int rc = CheckEntry(index, n);
    if (rc != STREAMS_OK) return rc;
    if (index == 11) {
        value = m_entries.Count();
        return STREAMS_OK;
    }
    if (!IsValueField(index)) return StreamsData::QueryType64N(index, value, n);
    const imagePatternEntry& entry = m_entries[n];
    switch (index) {
    case 1: value = entry.code; break;
    case 2: value = entry.value; break;
    case 3: value = entry.width; break;
    case 4: value = entry.height; break;
    default: value = entry.flags[index - 6]; break;
    }
    return STREAMS_OK;
}

int StreamsDataVideoImagePatternFeatures::QueryType64(int index, int64_t& value) {
    if (index != 11) return StreamsData::QueryType64(index, value);
    value = m_entries.Count();
    return STREAMS_OK;
}

int StreamsDataVideoImagePatternFeatures::Copy(StreamsData* source, StreamsData* destination) {
    return CopyRecord<StreamsDataVideoImagePatternFeatures>(
        source, destination,
        [](const StreamsDataVideoImagePatternFeatures& s, StreamsDataVideoImagePatternFeatures& d) {
            d.m_entries = s.m_entries;
            return STREAMS_OK;
        });
}
