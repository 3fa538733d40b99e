/*
 * Keeps two independent lists, conversion entries and status texts, behind numbered element
 * properties. Setters pass through ReserveEntry, which grows the right list, and readers through
 * CheckEntry, which does not; only then is an element touched. CopyProperties works through these
 * accessors on any two records, while AppendFrom and the copy operations use the lists directly.
 */
#include "streams/records/datacodecfeatures.h"

#include "streams/core/propertyrules.h"

namespace {

// Relies on the entry properties being numbered without a gap from Source (1) to Family (15). A
// new entry property outside that range would miss the entry list in ReserveEntry and CheckEntry.
bool IsEntryProperty(int index) {
    return index >= StreamsDataCodecFeatures::Source && index <= StreamsDataCodecFeatures::Family;
}
bool IsEntryPath(int index) { return index == StreamsDataCodecFeatures::Name || index == StreamsDataCodecFeatures::Family; }
// The 64-bit properties of an entry: 1 to 15 without the two paths, 8 and 15.
bool IsEntryValue(int index) { return IsEntryProperty(index) && !IsEntryPath(index); }

}  // namespace

const StreamsPropertyTable& StreamsDataCodecFeatures::Table() {
    using Row = StreamsPropertyRow<Properties>;
    static const StreamsProperty kRows[] = {
        Row::Hook(Source, Kind::Value64),
        Row::Hook(Target, Kind::Value64),
        Row::Hook(CodedWidth, Kind::Value64),
        Row::Hook(CodedHeight, Kind::Value64),
        Row::Hook(DisplayWidth, Kind::Value64),
        Row::Hook(DisplayHeight, Kind::Value64),
        Row::Hook(FieldOrder, Kind::Value64),
        Row::Hook(Name, Kind::Path),
        Row::Hook(Direction, Kind::Value64),
        Row::Hook(HasConfigure, Kind::Value64),
        Row::Hook(HasAbout, Kind::Value64),
        Row::Hook(CodecNumber, Kind::Value64),
        Row::Hook(CodecNumber2, Kind::Value64),
        Row::Hook(CodecNode, Kind::Value64),
        Row::Hook(Family, Kind::Path),
        Row::CountOf<&Properties::entries>(EntryCount),
        Row::Hook(StatusTexts, Kind::Path),
        Row::CountOf<&Properties::texts>(StatusTextCount),
    };
    static const StreamsPropertyTable kTable =
        StreamsPropertyTable::Of<StreamsDataCodecFeatures, &StreamsDataCodecFeatures::m_p>(kRows).CopiedOnlyWhole();
    return kTable;
}

StreamsDataCodecFeatures::StreamsDataCodecFeatures() : StreamsData(Table()) { SetName("StreamsDataCodecFeatures"); }

// The base is built from the table as for a new record, not copied from other; the name is set
// afresh and the time stamp is carried over by hand. A field added outside m_p has to be copied
// here and in the assignment too.
StreamsDataCodecFeatures::StreamsDataCodecFeatures(const StreamsDataCodecFeatures& other)
    : StreamsData(Table()), m_p(other.m_p) {
    SetName("StreamsDataCodecFeatures");
    m_timeStamp = other.m_timeStamp;
}

StreamsDataCodecFeatures& StreamsDataCodecFeatures::operator=(const StreamsDataCodecFeatures& other) {
    m_p = other.m_p;
    m_timeStamp = other.m_timeStamp;
    return *this;
}

void StreamsDataCodecFeatures::Reset() { ResetProperties(); }

// The range test comes before the look at index, so n = 1024 answers 8 even for a property that
// has no list. All entry properties share one list: setting property 1 of element 3 in an empty
// record makes 4 entries, whose other fields hold their defaults.
int StreamsDataCodecFeatures::ReserveEntry(int index, int n) {
    if (n < 0 || n >= kMaxEntries) return STREAMS_OUT_OF_RANGE;
    if (IsEntryProperty(index)) return m_p.entries.Ensure(n);
    if (index == StatusTexts) return m_p.texts.Ensure(n);
    return STREAMS_OK;
}

int StreamsDataCodecFeatures::CheckEntry(int index, int n) {
    // The count of 1 stands for properties without a list, which lets the two read-only counts be
    // read as element 0 and nothing else.
    int count = 1;
    if (IsEntryProperty(index)) count = m_p.entries.Count();
    if (index == StatusTexts) count = m_p.texts.Count();
    return n >= 0 && n < count ? STREAMS_OK : STREAMS_OUT_OF_RANGE;
}

int StreamsDataCodecFeatures::SetType64N(int index, int64_t value, int n) {
    if (!IsEntryValue(index)) return StreamsData::SetType64N(index, value, n);
    // The entry is reserved before the value is judged, so a refused direction still leaves the
    // list grown.
    const int rc = ReserveEntry(index, n);
    if (rc != STREAMS_OK) return rc;
    codecEntry& e = m_p.entries[n];
    switch (index) {
    case Source: e.source = StreamsLow32Unsigned(value); break;
    case Target: e.target = StreamsLow32Unsigned(value); break;
    case CodedWidth: e.width = StreamsLow32Unsigned(value); break;
    case CodedHeight: e.height = StreamsLow32Unsigned(value); break;
    case DisplayWidth: e.displayWidth = StreamsLow32Unsigned(value); break;
    case DisplayHeight: e.displayHeight = StreamsLow32Unsigned(value); break;
    case FieldOrder:
        // Compare the whole value: a large number whose low bits happen to
        // read 1 or 2 is not a field order.
        e.fieldOrder.SetFieldOrder(value >= 0 && value <= 2 ? int32_t(value) : 0);
        break;
    // Returns the helper's own answer, because an out-of-range direction stores 0 and must be
    // reported: 3 ends up as 0 with answer 8.
    case Direction: return StreamsStoreInRange<int32_t>(e.direction, value, kCodecEncode, kCodecDecode, 0);
    case HasConfigure: e.configurable = StreamsFlag(value); break;
    case HasAbout: e.hasAbout = StreamsFlag(value); break;
    case CodecNumber: e.codecNumber = value; break;
    case CodecNumber2: e.codecNumber2 = value; break;
    // Only CodecNode gets here: IsEntryValue has turned away the paths and the other cases are
    // named above. A new 64-bit entry property needs its own case, or it would overwrite
    // packIndex.
    default: e.packIndex = StreamsLow32(value); break;
    }
    return STREAMS_OK;
}

int StreamsDataCodecFeatures::QueryType64N(int index, int64_t& value, int n) {
    if (!IsEntryValue(index) && index != EntryCount && index != StatusTextCount) return StreamsData::QueryType64N(index, value, n);
    const int rc = CheckEntry(index, n);
    if (rc != STREAMS_OK) return rc;
    // The counts are not stored in an entry, so they go to the plain query once CheckEntry has
    // allowed element 0. This must stay ahead of the entry access below, which would fail to find
    // element 0 in an empty list.
    if (index == EntryCount || index == StatusTextCount) return QueryType64(index, value);
    const codecEntry& e = m_p.entries[n];
    switch (index) {
    case Source: value = e.source; break;
    case Target: value = e.target; break;
    case CodedWidth: value = e.width; break;
    case CodedHeight: value = e.height; break;
    case DisplayWidth: value = e.displayWidth; break;
    case DisplayHeight: value = e.displayHeight; break;
    case FieldOrder: value = e.fieldOrder.GetFieldOrder(); break;
    case Direction: value = e.direction; break;
    case HasConfigure: value = e.configurable; break;
    case HasAbout: value = e.hasAbout; break;
    case CodecNumber: value = e.codecNumber; break;
    case CodecNumber2: value = e.codecNumber2; break;
    default: value = e.packIndex; break;
    }
    return STREAMS_OK;
}

int StreamsDataCodecFeatures::SetTypePathN(int index, const StreamsPath& value, int n) {
    if (!IsEntryPath(index) && index != StatusTexts) return StreamsData::SetTypePathN(index, value, n);
    const int rc = ReserveEntry(index, n);
    if (rc != STREAMS_OK) return rc;
    switch (index) {
    case Name: m_p.entries[n].name = value; break;
    case Family: m_p.entries[n].family = value; break;
    // StatusTexts is the one index left. Its n counts in the text list, so storing text 5 adds no
    // entry.
    default: m_p.texts[n] = value; break;
    }
    return STREAMS_OK;
}

int StreamsDataCodecFeatures::QueryTypePathN(int index, StreamsPath& value, int n) {
    if (!IsEntryPath(index) && index != StatusTexts) return StreamsData::QueryTypePathN(index, value, n);
    const int rc = CheckEntry(index, n);
    if (rc != STREAMS_OK) return rc;
    switch (index) {
    case Name: value = m_p.entries[n].name; break;
    case Family: value = m_p.entries[n].family; break;
    // StatusTexts again, checked above against the length of the text list rather than the entry
    // list.
    default: value = m_p.texts[n]; break;
    }
    return STREAMS_OK;
}

// Works on the two arguments and not on this record's own lists. Copying a record to itself
// succeeds at once.
int StreamsDataCodecFeatures::CopyProperties(StreamsData* source, StreamsData* destination) {
    if (!source || !destination) return STREAMS_NOT_SUPPORTED;
    if (source == destination) return STREAMS_OK;
    int result = STREAMS_OK;
    int64_t entries = 0;
    // A source that does not answer the count has its entries skipped without an error; the texts
    // below are treated the same way.
    if (source->QueryType64(EntryCount, entries) == STREAMS_OK) {
        // Copies property by property, not entry by entry: 15 passes, each over the same number of
        // elements.
        for (int field = Source; field <= Family; ++field) {
            const int rc = IsEntryPath(field) ? StreamsCopyPathElements(source, destination, field, entries)
                                              : StreamsCopy64Elements(source, destination, field, entries);
            // Keeps the first failure but goes on, so one refused property does not hold back the
            // remaining ones.
            if (result == STREAMS_OK) result = rc;
        }
    }
    int64_t texts = 0;
    if (source->QueryType64(StatusTextCount, texts) == STREAMS_OK) {
        const int rc = StreamsCopyPathElements(source, destination, StatusTexts, texts);
        if (result == STREAMS_OK) result = rc;
    }
    // Runs even after a failure above, since the time stamp travels with the base copy. An earlier
    // error still takes precedence in the answer.
    const int rc = StreamsData::CopyProperties(source, destination);
    return result != STREAMS_OK ? result : rc;
}

int StreamsDataCodecFeatures::AppendFrom(const StreamsDataCodecFeatures& other, int32_t packIndex) {
    // Copied first: other may be this record.
    const StreamsEntryList<codecEntry, kMaxEntries> entries = other.m_p.entries;
    const StreamsEntryList<StreamsPath, kMaxEntries> texts = other.m_p.texts;
    int result = STREAMS_OK;
    for (int i = 0; i < entries.Count(); ++i) {
        // The current count is the index just past the end, so Ensure adds exactly one entry. With
        // 1020 entries present and 10 to append, four land in 1020 to 1023 and the fifth asks for
        // 1024, which is refused.
        const int n = m_p.entries.Count();
        if (m_p.entries.Ensure(n) != STREAMS_OK) {
            result = STREAMS_OUT_OF_RANGE;
            break;
        }
        m_p.entries[n] = entries[i];
        // Has to follow the assignment, which brings along the pack index held in the source
        // entry.
        m_p.entries[n].packIndex = packIndex;
    }
    // The texts have their own limit, so they are appended even when the entries ran out of room.
    for (int i = 0; i < texts.Count(); ++i) {
        const int n = m_p.texts.Count();
        if (m_p.texts.Ensure(n) != STREAMS_OK) {
            result = STREAMS_OUT_OF_RANGE;
            break;
        }
        m_p.texts[n] = texts[i];
    }
    return result;
}
