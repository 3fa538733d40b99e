/*
 * Keeps a list of entries, each with an extension, a description, a type number and a reader
 * number, and offers the four fields as properties with an element number. Setters grow the list
 * through EnsureEntry before they write, and readers ask CheckEntry first, so no entry is indexed
 * before it is known to exist. Whole lists are joined with AppendEntries.
 */
#include "streams/records/dataedlfeatures.h"

namespace {

// The bounds are plain numbers, so renumbering the entry properties means changing them here too.
bool IsEntryProperty(int property) { return property >= 1 && property <= 4; }

}  // namespace

const StreamsPropertyTable& StreamsDataEdlFeatures::Table() {
    using Row = StreamsPropertyRow<Properties>;
    static const StreamsProperty kRows[] = {
        Row::Hook(Extension, Kind::Path),
        Row::Hook(Description, Kind::Path),
        Row::Hook(FileType, Kind::Value64),
        Row::Hook(Reader, Kind::Value64),
        Row::CountOf<&Properties::entries>(EntryCount),
    };
    static const StreamsPropertyTable kTable =
        StreamsPropertyTable::Of<StreamsDataEdlFeatures, &StreamsDataEdlFeatures::m_p>(kRows).CopiedOnlyWhole();
    return kTable;
}

StreamsDataEdlFeatures::StreamsDataEdlFeatures() : StreamsData(Table()) { Reset(); }

void StreamsDataEdlFeatures::Reset() {
    SetName("StreamsDataEdlFeatures");
    ResetProperties();
}

int StreamsDataEdlFeatures::EnsureEntry(int property, int n) {
    if (!IsEntryProperty(property)) return STREAMS_OUT_OF_RANGE;
    // The limits of n are left to Ensure, whose answer goes back to the setter.
    return m_p.entries.Ensure(n);
}

int StreamsDataEdlFeatures::CheckEntry(int property, int n) {
    // The count is a single value rather than a list, so it counts as having one element: n = 0
    // exists and n = 1 is out of range.
    if (property == EntryCount) return n == 0 ? STREAMS_OK : STREAMS_OUT_OF_RANGE;
    if (!IsEntryProperty(property)) return STREAMS_OUT_OF_RANGE;
    return m_p.entries.Check(n);
}

int StreamsDataEdlFeatures::SetTypePathN(int index, const StreamsPath& value, int n) {
    if (index != Extension && index != Description) return StreamsData::SetTypePathN(index, value, n);
    const int rc = EnsureEntry(index, n);
    if (rc != STREAMS_OK) return rc;
    (index == Extension ? m_p.entries[n].extension : m_p.entries[n].description) = value;
    return STREAMS_OK;
}

int StreamsDataEdlFeatures::QueryTypePathN(int index, StreamsPath& value, int n) {
    if (index != Extension && index != Description) return StreamsData::QueryTypePathN(index, value, n);
    const int rc = CheckEntry(index, n);
    if (rc != STREAMS_OK) return rc;
    value = index == Extension ? m_p.entries[n].extension : m_p.entries[n].description;
    return STREAMS_OK;
}

int StreamsDataEdlFeatures::SetType64N(int index, int64_t value, int n) {
    if (index != FileType && index != Reader) return StreamsData::SetType64N(index, value, n);
    // Setting one field creates the whole entry, so the other three can follow in any order with
    // the same n.
    const int rc = EnsureEntry(index, n);
    if (rc != STREAMS_OK) return rc;
    (index == FileType ? m_p.entries[n].type : m_p.entries[n].reader) = value;
    return STREAMS_OK;
}

int StreamsDataEdlFeatures::QueryType64N(int index, int64_t& value, int n) {
    if (index != FileType && index != Reader) return StreamsData::QueryType64N(index, value, n);
    const int rc = CheckEntry(index, n);
    if (rc != STREAMS_OK) return rc;
    value = index == FileType ? m_p.entries[n].type : m_p.entries[n].reader;
    return STREAMS_OK;
}

int StreamsDataEdlFeatures::AppendEntries(const StreamsDataEdlFeatures& other) {
    // A record with 2 entries appended to itself adds the 2 held in the copy, instead of reading
    // from a list that is growing meanwhile.
    const StreamsEntryList<extEdlEntry> copy = other.m_p.entries;  // other may be this record
    return m_p.entries.Append(copy);
}
