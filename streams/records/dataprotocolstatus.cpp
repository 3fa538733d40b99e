#include "streams/records/dataprotocolstatus.h"

const StreamsPropertyTable& StreamsDataProtocolStatus::Table() {
    using Row = StreamsPropertyRow<Properties>;
    static const StreamsProperty kRows[] = {
        Row::Member<&Properties::timeBase>(TimeBase),
        // The texts travel with their count (3).
        Row::Hook(StatusTexts, Kind::Path),
        // Setting the count empties the texts: a whole copy leaves it to 2.
        Row::Hook(StatusTextCount, Kind::Value64).NotInWholeCopy(),
        Row::Member<&Properties::result>(QueryResult),
        Row::Member<&Properties::status>(DeviceStatus),
    };
    static const StreamsPropertyTable kTable =
        StreamsPropertyTable::Of<StreamsDataProtocolStatus, &StreamsDataProtocolStatus::m_p>(kRows);
    return kTable;
}

StreamsDataProtocolStatus::StreamsDataProtocolStatus() : StreamsData(Table()) { SetName("StreamsDataProtocolStatus"); }

// The list is sized by property 3 alone; its texts are then filled in.
int StreamsDataProtocolStatus::SetTypePathN(int index, const StreamsPath& value, int n) {
    if (index != StatusTexts) return StreamsData::SetTypePathN(index, value, n);
    if (m_p.texts.Check(n) != STREAMS_OK) return STREAMS_BAD_DATA;
    m_p.texts[n] = value;
    return STREAMS_OK;
}

int StreamsDataProtocolStatus::QueryTypePathN(int index, StreamsPath& value, int n) {
    if (index != StatusTexts) return StreamsData::QueryTypePathN(index, value, n);
    if (m_p.texts.Check(n) != STREAMS_OK) return STREAMS_BAD_DATA;
    value = m_p.texts[n];
    return STREAMS_OK;
}

int StreamsDataProtocolStatus::SetType64(int index, int64_t value) {
    if (index != StatusTextCount) return StreamsData::SetType64(index, value);
    m_p.texts.Clear();
    return m_p.texts.Resize(value);
}

int StreamsDataProtocolStatus::QueryType64(int index, int64_t& value) {
    if (index != StatusTextCount) return StreamsData::QueryType64(index, value);
    value = m_p.texts.Count();
    return STREAMS_OK;
}

int StreamsDataProtocolStatus::CopyProperty(StreamsData* source, StreamsData* destination, int index) {
    if (index != StatusTexts) return StreamsData::CopyProperty(source, destination, index);
    // The texts with their count: the count first, since it empties the
    // list.
    const int rc = CopyPropertyOfKind(source, destination, StatusTextCount, Kind::Value64);
    if (rc != STREAMS_OK) return rc;
    return StreamsCopyPathElements(source, destination, StatusTexts, destination->GetType64(StatusTextCount));
}
