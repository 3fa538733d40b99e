#include "streams/records/dataprotocolstatus.h"

namespace {

constexpr int kLastProperty = 5;

}  // namespace

StreamsDataProtocolStatus::StreamsDataProtocolStatus() { SetName("StreamsDataProtocolStatus"); }

int StreamsDataProtocolStatus::SetTypeTimeBase(int index, const QOVTimeBase& value) {
    if (index != 1) return StreamsData::SetTypeTimeBase(index, value);
    m_p.timeBase = value;
    return STREAMS_OK;
}

int StreamsDataProtocolStatus::QueryTypeTimeBase(int index, QOVTimeBase& value) {
    if (index != 1) return StreamsData::QueryTypeTimeBase(index, value);
    value = m_p.timeBase;
    return STREAMS_OK;
}

// The list is sized by property 3 alone; its texts are then filled in.
int StreamsDataProtocolStatus::SetTypePathN(int index, const StreamsPath& value, int n) {
    if (index != 2) return StreamsData::SetTypePathN(index, value, n);
    if (m_p.texts.Check(n) != STREAMS_OK) return STREAMS_BAD_DATA;
    m_p.texts[n] = value;
    return STREAMS_OK;
}

int StreamsDataProtocolStatus::QueryTypePathN(int index, StreamsPath& value, int n) {
    if (index != 2) return StreamsData::QueryTypePathN(index, value, n);
    if (m_p.texts.Check(n) != STREAMS_OK) return STREAMS_BAD_DATA;
    value = m_p.texts[n];
    return STREAMS_OK;
}

int StreamsDataProtocolStatus::SetType64(int index, int64_t value) {
    switch (index) {
    case 3:
        m_p.texts.Clear();
        return m_p.texts.Resize(value);
    case 4: m_p.result = value; return STREAMS_OK;
    case 5: m_p.status = value; return STREAMS_OK;
    default: return StreamsData::SetType64(index, value);
    }
}

int StreamsDataProtocolStatus::QueryType64(int index, int64_t& value) {
    switch (index) {
    case 3: value = m_p.texts.Count(); return STREAMS_OK;
    case 4: value = m_p.result; return STREAMS_OK;
    case 5: value = m_p.status; return STREAMS_OK;
    default: return StreamsData::QueryType64(index, value);
    }
}

int StreamsDataProtocolStatus::CopyProperty(StreamsData* source, StreamsData* destination, int index) {
    switch (index) {
    case 1: return CopyPropertyOfKind(source, destination, index, Kind::TimeBase);
    case 2: {
        // The texts with their count: the count first, since it empties
        // the list.
        const int rc = CopyPropertyOfKind(source, destination, 3, Kind::Value64);
        if (rc != STREAMS_OK) return rc;
        return StreamsCopyPathElements(source, destination, 2, destination->GetType64(3));
    }
    case 3:
    case 4:
    case 5: return CopyPropertyOfKind(source, destination, index, Kind::Value64);
    default: return StreamsData::CopyProperty(source, destination, index);
    }
}

int StreamsDataProtocolStatus::CopyProperties(StreamsData* source, StreamsData* destination) {
    if (!source || !destination) return STREAMS_NOT_SUPPORTED;
    if (source == destination) return STREAMS_OK;
    // 3 is carried by 2, and copying it again would empty the texts.
    for (int index : {1, 2, 4, 5}) CopyProperty(source, destination, index);
    return StreamsData::CopyProperties(source, destination);
}

int StreamsDataProtocolStatus::Copy(StreamsData* source, StreamsData* destination) {
    return CopyRecord<StreamsDataProtocolStatus>(
        source, destination, [](const StreamsDataProtocolStatus& s, StreamsDataProtocolStatus& d) {
            d.m_p = s.m_p;
            return STREAMS_OK;
        });
}
