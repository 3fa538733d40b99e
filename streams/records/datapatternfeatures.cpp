/*
 * Keeps a list of test-pattern entries and serves their fields by property index and element
 * number. Each element accessor first passes the indexes it does not handle to the base class,
 * then has EnsureEntry grow the list for a write or CheckEntry test it for a read, and only then
 * touches the entry. Both helpers and the accessors sort properties with the two predicates below,
 * which must agree with the Property enum.
 */
#include "streams/records/datapatternfeatures.h"

#include "streams/core/propertyrules.h"

namespace {

// Leaves out 5, the name, which is the one field held as a path; IsField includes it because the
// name lives in the same entries.
bool IsValueField(int property) { return (property >= 1 && property <= 4) || (property >= 6 && property <= 10); }
bool IsField(int property) { return property >= 1 && property <= 10; }

}  // namespace

const StreamsPropertyTable& StreamsDataVideoImagePatternFeatures::Table() {
    using Row = StreamsPropertyRow<Properties>;
    static const StreamsProperty kRows[] = {
        Row::Hook(Code, Kind::Value64),
        Row::Hook(Value, Kind::Value64),
        Row::Hook(Width, Kind::Value64),
        Row::Hook(Height, Kind::Value64),
        Row::Hook(Name, Kind::Path),
        Row::Hook(Flag6, Kind::Value64),
        Row::Hook(Flag7, Kind::Value64),
        Row::Hook(Flag8, Kind::Value64),
        Row::Hook(Flag9, Kind::Value64),
        Row::Hook(Flag10, Kind::Value64),
        Row::CountOf<&Properties::entries>(EntryCount),
    };
    static const StreamsPropertyTable kTable =
        StreamsPropertyTable::Of<StreamsDataVideoImagePatternFeatures, &StreamsDataVideoImagePatternFeatures::m_p>(kRows)
            .CopiedOnlyWhole();
    return kTable;
}

StreamsDataVideoImagePatternFeatures::StreamsDataVideoImagePatternFeatures() : StreamsData(Table()) { Reset(); }

void StreamsDataVideoImagePatternFeatures::Reset() {
    SetName("StreamsDataVideoImagePatternFeatures");
    ResetProperties();
}

int StreamsDataVideoImagePatternFeatures::EnsureEntry(int property, int n) {
    // The range is tested before the property, so EntryCount with n = 1024 is out of range, while
    // EntryCount with n = 5 passes and leaves the list as it was.
    if (n < 0 || n >= StreamsEntryList<imagePatternEntry>::kMaxCount) return STREAMS_OUT_OF_RANGE;
    if (!IsField(property)) return STREAMS_OK;
    return m_p.entries.Ensure(n);
}

int StreamsDataVideoImagePatternFeatures::CheckEntry(int property, int n) {
    if (!IsField(property)) return n == 0 ? STREAMS_OK : STREAMS_OUT_OF_RANGE;
    return m_p.entries.Check(n);
}

int StreamsDataVideoImagePatternFeatures::SetTypePathN(int index, const StreamsPath& value, int n) {
    if (index != Name) return StreamsData::SetTypePathN(index, value, n);
    const int rc = EnsureEntry(index, n);
    if (rc != STREAMS_OK) return rc;
    m_p.entries[n].name = value;
    return STREAMS_OK;
}

int StreamsDataVideoImagePatternFeatures::QueryTypePathN(int index, StreamsPath& value, int n) {
    if (index != Name) return StreamsData::QueryTypePathN(index, value, n);
    const int rc = CheckEntry(index, n);
    if (rc != STREAMS_OK) return rc;
    value = m_p.entries[n].name;
    return STREAMS_OK;
}

int StreamsDataVideoImagePatternFeatures::SetType64N(int index, int64_t value, int n) {
    // The name is a path: refused before the list could grow.
    if (index == Name) return StreamsData::SetType64N(index, value, n);
    const int rc = EnsureEntry(index, n);
    if (rc != STREAMS_OK) return rc;
    // An index that names no field gets here without having grown the list, since EnsureEntry
    // returns early for it, and the base class gives the answer.
    if (!IsValueField(index)) return StreamsData::SetType64N(index, value, n);
    imagePatternEntry& entry = m_p.entries[n];
    switch (index) {
    case Code: entry.code = StreamsLow32Unsigned(value); break;
    case Value: entry.value = StreamsLow32(value); break;
    case Width: entry.width = StreamsLow32Unsigned(value); break;
    case Height: entry.height = StreamsLow32Unsigned(value); break;
    // Only 6 to 10 reach this branch, as IsValueField has let through nothing else beyond the four
    // cases above; index 8 lands in flags[2]. Widening that predicate without adding a case here
    // would index outside the five flags.
    default: entry.flags[index - Flag6] = StreamsFlag(value); break;
    }
    return STREAMS_OK;
}

int StreamsDataVideoImagePatternFeatures::QueryType64N(int index, int64_t& value, int n) {
    if (index == Name) return StreamsData::QueryType64N(index, value, n);
    const int rc = CheckEntry(index, n);
    if (rc != STREAMS_OK) return rc;
    // Comes after CheckEntry, which lets a non-field property through for element 0 only, so
    // asking for the count with n = 1 has already been answered as out of range.
    if (index == EntryCount) return QueryType64(index, value);
    if (!IsValueField(index)) return StreamsData::QueryType64N(index, value, n);
    const imagePatternEntry& entry = m_p.entries[n];
    switch (index) {
    // The member's type decides the widening: a code of 0xFFFFFFFF reads back as 4294967295,
    // whereas a value of -1 stays -1.
    case Code: value = entry.code; break;
    case Value: value = entry.value; break;
    case Width: value = entry.width; break;
    case Height: value = entry.height; break;
    default: value = entry.flags[index - Flag6]; break;
    }
    return STREAMS_OK;
}
