#include "streams/records/dataedl.h"

#include "streams/core/propertyrules.h"

namespace {

constexpr int64_t kLastRateCode = 16;

bool IsEventProperty(int property) { return property >= 3 && property <= 19; }
bool IsPairProperty(int property) { return property == 21 || property == 22; }

// Slot of an event text property in cmdEntry::texts, or -1 for the values
// (13, 16, 19) and everything else.
int TextSlot(int property) {
    if (property >= 3 && property <= 12) return property - 3;
    if (property == 14 || property == 15) return property - 4;
    if (property == 17 || property == 18) return property - 5;
    return -1;
}

bool IsEventValue(int property) { return property == 13 || property == 16 || property == 19; }

}  // namespace

StreamsDataEdl::StreamsDataEdl() { SetName("StreamsDataEdl"); }

void StreamsDataEdl::Reset() { m_p = Properties(); }

int StreamsDataEdl::ReserveEvent(int property, int n) {
    if (n < 0 || n >= StreamsEntryList<cmdEntry>::kMaxCount) return STREAMS_OUT_OF_RANGE;
    if (IsEventProperty(property)) return m_p.events.Ensure(n);
    if (IsPairProperty(property)) return m_p.pairs.Ensure(n);
    return STREAMS_NOT_SUPPORTED;
}

int StreamsDataEdl::CheckEvent(int property, int n) {
    if (IsEventProperty(property)) return m_p.events.Check(n);
    if (IsPairProperty(property)) return m_p.pairs.Check(n);
    return STREAMS_OUT_OF_RANGE;
}

int StreamsDataEdl::SetTypePathN(int index, const StreamsPath& value, int n) {
    const int slot = TextSlot(index);
    if (slot < 0 && !IsPairProperty(index)) return StreamsData::SetTypePathN(index, value, n);
    const int rc = ReserveEvent(index, n);
    if (rc != STREAMS_OK) return rc;
    if (slot >= 0) {
        m_p.events[n].texts[slot] = value;
    } else {
        (index == 21 ? m_p.pairs[n].first : m_p.pairs[n].second) = value;
    }
    return STREAMS_OK;
}

int StreamsDataEdl::QueryTypePathN(int index, StreamsPath& value, int n) {
    const int slot = TextSlot(index);
    if (slot < 0 && !IsPairProperty(index)) return StreamsData::QueryTypePathN(index, value, n);
    const int rc = CheckEvent(index, n);
    if (rc != STREAMS_OK) return rc;
    value = slot >= 0 ? m_p.events[n].texts[slot] : index == 21 ? m_p.pairs[n].first : m_p.pairs[n].second;
    return STREAMS_OK;
}

int StreamsDataEdl::SetType64N(int index, int64_t value, int n) {
    if (!IsEventValue(index)) return StreamsData::SetType64N(index, value, n);
    const int rc = ReserveEvent(index, n);
    if (rc != STREAMS_OK) return rc;
    cmdEntry& event = m_p.events[n];
    switch (index) {
    case 13: event.tracks = value; return STREAMS_OK;
    case 16: return StreamsStoreInRange<int32_t>(event.rateCode, value, 0, kLastRateCode, 0);
    default: event.flag = StreamsFlag(value); return STREAMS_OK;
    }
}

int StreamsDataEdl::QueryType64N(int index, int64_t& value, int n) {
    if (!IsEventValue(index)) return StreamsData::QueryType64N(index, value, n);
    const int rc = CheckEvent(index, n);
    if (rc != STREAMS_OK) return rc;
    const cmdEntry& event = m_p.events[n];
    value = index == 13 ? event.tracks : index == 16 ? event.rateCode : event.flag;
    return STREAMS_OK;
}

int StreamsDataEdl::SetType64(int index, int64_t value) {
    if (index == 1) return STREAMS_OK;  // kept as copied
    return StreamsData::SetType64(index, value);
}

int StreamsDataEdl::QueryType64(int index, int64_t& value) {
    switch (index) {
    case 1: value = m_p.value1; return STREAMS_OK;
    case 2: value = m_p.events.Count(); return STREAMS_OK;
    case 20: value = m_p.pairs.Count(); return STREAMS_OK;
    default: return StreamsData::QueryType64(index, value);
    }
}

int StreamsDataEdl::CopyProperty(StreamsData* source, StreamsData* destination, int index) {
    if (!source || !destination) return STREAMS_NOT_SUPPORTED;
    int countIndex = 0;
    if (IsEventProperty(index)) countIndex = 2;
    if (IsPairProperty(index)) countIndex = 20;
    if (countIndex == 0) return StreamsData::CopyProperty(source, destination, index);
    int64_t count = 0;
    const int rc = source->QueryType64(countIndex, count);
    if (rc != STREAMS_OK) return rc;
    return IsEventValue(index) ? StreamsCopy64Elements(source, destination, index, count)
                               : StreamsCopyPathElements(source, destination, index, count);
}

int StreamsDataEdl::CopyProperties(StreamsData* source, StreamsData* destination) {
    if (!source || !destination) return STREAMS_NOT_SUPPORTED;
    if (source == destination) return STREAMS_OK;
    for (int index = 3; index <= 22; ++index) CopyProperty(source, destination, index);
    return StreamsData::CopyProperties(source, destination);
}

int StreamsDataEdl::Copy(StreamsData* source, StreamsData* destination) {
    return CopyRecord<StreamsDataEdl>(source, destination, [](const StreamsDataEdl& s, StreamsDataEdl& d) {
        d.m_p = s.m_p;
        return STREAMS_OK;
    });
}
