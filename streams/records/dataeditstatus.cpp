/*
 * Keeps a status text, a value and a list of numbered messages, and makes them readable,
 * comparable and copyable through property indexes. A message's value and text are two properties
 * over one shared list entry. Setters go through ReserveEntry, which grows the list, and readers
 * through CheckEntry, which does not. Index 0 means the text when used as a path and the time
 * stamp when used as a 64-bit value, and the copy methods have to keep the two apart.
 */
#include "streams/records/dataeditstatus.h"

namespace {

bool IsEntryProperty(int property) {
    return property == StreamsDataEditStatus::EntryValues || property == StreamsDataEditStatus::EntryTexts;
}

}  // namespace

const StreamsPropertyTable& StreamsDataEditStatus::Table() {
    using Row = StreamsPropertyRow<Properties>;
    static const StreamsProperty kRows[] = {
        Row::Member<&Properties::text>(StatusText),
        // The entries travel element by element, up to their count.
        Row::Hook(EntryValues, Kind::Value64),
        Row::Hook(EntryTexts, Kind::Path),
        Row::Member<&Properties::value>(Value),
        Row::CountOf<&Properties::entries>(EntryCount).NotCopied(),
    };
    static const StreamsPropertyTable kTable =
        StreamsPropertyTable::Of<StreamsDataEditStatus, &StreamsDataEditStatus::m_p>(kRows);
    return kTable;
}

StreamsDataEditStatus::StreamsDataEditStatus() : StreamsData(Table()) { SetName("StreamsDataEditStatus"); }

bool StreamsDataEditStatus::operator==(const StreamsDataEditStatus& other) const {
    return m_p.text == other.m_p.text && m_p.value == other.m_p.value && m_p.entries == other.m_p.entries;
}

void StreamsDataEditStatus::Reset() { ResetProperties(); }

int StreamsDataEditStatus::ReserveEntry(int property, int n) {
    // The range is tested before the property, so n = 1024 answers 8 even for property 3, while n
    // = 5 with property 3 answers 3.
    if (n < 0 || n >= StreamsEntryList<editStatusEntry>::kMaxCount) return STREAMS_OUT_OF_RANGE;
    if (!IsEntryProperty(property)) return STREAMS_NOT_SUPPORTED;
    return m_p.entries.Ensure(n);
}

int StreamsDataEditStatus::CheckEntry(int property, int n) {
    if (!IsEntryProperty(property)) return STREAMS_OUT_OF_RANGE;
    return m_p.entries.Check(n);
}

int StreamsDataEditStatus::SetTypePathN(int index, const StreamsPath& value, int n) {
    if (index != EntryTexts) return StreamsData::SetTypePathN(index, value, n);
    // Entry n must exist before it is indexed below. Setting text 2 on an empty list makes three
    // entries, of which 0 and 1 stay blank, and entry 2 holds value 0 until property 1 is set for
    // the same n.
    const int rc = ReserveEntry(index, n);
    if (rc != STREAMS_OK) return rc;
    m_p.entries[n].text = value;
    return STREAMS_OK;
}

int StreamsDataEditStatus::QueryTypePathN(int index, StreamsPath& value, int n) {
    if (index != EntryTexts) return StreamsData::QueryTypePathN(index, value, n);
    const int rc = CheckEntry(index, n);
    if (rc != STREAMS_OK) return rc;
    value = m_p.entries[n].text;
    return STREAMS_OK;
}

int StreamsDataEditStatus::SetType64N(int index, int64_t value, int n) {
    if (index != EntryValues) return StreamsData::SetType64N(index, value, n);
    const int rc = ReserveEntry(index, n);
    if (rc != STREAMS_OK) return rc;
    m_p.entries[n].value = value;
    return STREAMS_OK;
}

int StreamsDataEditStatus::QueryType64N(int index, int64_t& value, int n) {
    if (index != EntryValues) return StreamsData::QueryType64N(index, value, n);
    // Checks without growing, so polling an entry that is not there yet cannot change the list or
    // its count.
    const int rc = CheckEntry(index, n);
    if (rc != STREAMS_OK) return rc;
    value = m_p.entries[n].value;
    return STREAMS_OK;
}

int StreamsDataEditStatus::CopyProperty(StreamsData* source, StreamsData* destination, int index) {
    if (!source || !destination) return STREAMS_NOT_SUPPORTED;
    switch (index) {
    case EntryValues:
    case EntryTexts: {
        int64_t count = 0;
        // The count is asked of the source through its property interface, so the source need not
        // be of this class. Values and texts are copied by separate calls, one field of the
        // entries at a time.
        const int rc = source->QueryType64(EntryCount, count);
        if (rc != STREAMS_OK) return rc;
        return index == EntryValues ? StreamsCopy64Elements(source, destination, EntryValues, count)
                                    : StreamsCopyPathElements(source, destination, EntryTexts, count);
    }
    // Copied alone, property 0 is the time stamp; the text goes with the
    // whole record's properties.
    case StatusText: return CopyPropertyOfKind(source, destination, 0, Kind::Value64);
    default: return StreamsData::CopyProperty(source, destination, index);
    }
}

int StreamsDataEditStatus::CopyProperties(StreamsData* source, StreamsData* destination) {
    if (!source || !destination) return STREAMS_NOT_SUPPORTED;
    if (source == destination) return STREAMS_OK;
    // CopyProperty would treat index 0 as the time stamp, so the text is copied by naming its
    // kind. The entry count is left out of the loop below since it cannot be set.
    CopyPropertyOfKind(source, destination, StatusText, Kind::Path);
    for (int index : {EntryValues, EntryTexts, Value}) CopyProperty(source, destination, index);
    // The time stamp goes last, and its answer is the one returned; the results of the earlier
    // steps are not passed on.
    return CopyPropertyOfKind(source, destination, 0, Kind::Value64);
}
