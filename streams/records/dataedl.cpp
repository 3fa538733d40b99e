/*
 * Stores an edit list as two growing lists, events and text pairs, and presents each field of
 * their elements as a property with an element number. The helpers at the top sort an index into
 * event text, event value or pair text, and the setters, readers and copying rely on that sorting.
 * Setters first call ReserveEvent to make the element exist, while readers call CheckEvent, which
 * leaves the lists as they are. Indexes that belong to neither list go to the base class.
 */
#include "streams/records/dataedl.h"

#include "streams/core/propertyrules.h"

namespace {

using Edl = StreamsDataEdl;

constexpr int64_t kLastRateCode = 16;

// Covers 3 to 19, 23 and 24. The gap at 20 to 22 belongs to the pairs and their count. Each index
// accepted here must also be known to either TextSlot or IsEventValue, because the setters and
// CopyProperty choose between text and number by those two.
bool IsEventProperty(int property) {
    return (property >= Edl::Value3 && property <= Edl::Flag19) || property == Edl::DropFrame ||
           property == Edl::Generator;
}
bool IsPairProperty(int property) { return property == Edl::PairFirst || property == Edl::PairSecond; }

// Slot of an event text property in cmdEntry::texts, or -1 for the values
// (tracks, rate code, flags) and everything else.
int TextSlot(int property) {
    // The slots close the gaps that the numeric properties 13 and 16 leave in the numbering: 3 to
    // 12 give 0 to 9, 14 and 15 give 10 and 11, 17 and 18 give 12 and 13. The highest slot, 13, is
    // the last one in an array of kTextCount texts.
    if (property >= Edl::Value3 && property <= Edl::Duration) return property - Edl::Value3;
    if (property == Edl::MediaStart || property == Edl::MediaEnd) return property - Edl::MediaStart + 10;
    if (property == Edl::Text17 || property == Edl::Text18) return property - Edl::Text17 + 12;
    return -1;
}

bool IsEventValue(int property) {
    return property == Edl::Tracks || property == Edl::RateCode || property == Edl::Flag19 ||
           property == Edl::DropFrame || property == Edl::Generator;
}

}  // namespace

const StreamsPropertyTable& StreamsDataEdl::Table() {
    using Row = StreamsPropertyRow<Properties>;
    // The events' and pairs' fields travel element by element, up to their
    // lists' counts.
    static const StreamsProperty kRows[] = {
        Row::Member<&Properties::value1>(Value1).NotCopied(),
        Row::CountOf<&Properties::events>(EventCount).NotCopied(),
        Row::Hook(Value3, Kind::Path),
        Row::Hook(ClipName, Kind::Path),
        Row::Hook(Name, Kind::Path),
        Row::Hook(LogNote, Kind::Path),
        Row::Hook(Take, Kind::Path),
        Row::Hook(Scene, Kind::Path),
        Row::Hook(Tape, Kind::Path),
        Row::Hook(In, Kind::Path),
        Row::Hook(Out, Kind::Path),
        Row::Hook(Duration, Kind::Path),
        Row::Hook(Tracks, Kind::Value64),
        Row::Hook(MediaStart, Kind::Path),
        Row::Hook(MediaEnd, Kind::Path),
        Row::Hook(RateCode, Kind::Value64),
        Row::Hook(Text17, Kind::Path),
        Row::Hook(Text18, Kind::Path),
        Row::Hook(Flag19, Kind::Value64),
        Row::CountOf<&Properties::pairs>(PairCount).NotCopied(),
        Row::Hook(PairFirst, Kind::Path),
        Row::Hook(PairSecond, Kind::Path),
        Row::Hook(DropFrame, Kind::Value64),
        Row::Hook(Generator, Kind::Value64),
    };
    static const StreamsPropertyTable kTable = StreamsPropertyTable::Of<StreamsDataEdl, &StreamsDataEdl::m_p>(kRows);
    return kTable;
}

StreamsDataEdl::StreamsDataEdl() : StreamsData(Table()) { SetName("StreamsDataEdl"); }

void StreamsDataEdl::Reset() { ResetProperties(); }

int StreamsDataEdl::ReserveEvent(int property, int n) {
    // Tested before the property is looked at, so n = 1024 answers 8 for any index, and property
    // 20 with a valid n answers 3.
    if (n < 0 || n >= StreamsEntryList<cmdEntry>::kMaxCount) return STREAMS_OUT_OF_RANGE;
    if (IsEventProperty(property)) return m_p.events.Ensure(n);
    if (IsPairProperty(property)) return m_p.pairs.Ensure(n);
    return STREAMS_NOT_SUPPORTED;
}

int StreamsDataEdl::CheckEvent(int property, int n) {
    if (IsEventProperty(property)) return m_p.events.Check(n);
    if (IsPairProperty(property)) return m_p.pairs.Check(n);
    // The counts and property 1 end up here, so they answer 8 whatever n is, where ReserveEvent
    // would answer 3 for a valid n.
    return STREAMS_OUT_OF_RANGE;
}

int StreamsDataEdl::SetTypePathN(int index, const StreamsPath& value, int n) {
    const int slot = TextSlot(index);
    // A slot of -1 alone does not rule an index out, since the pair texts have no slot either;
    // both tests must fail before the base class takes over.
    if (slot < 0 && !IsPairProperty(index)) return StreamsData::SetTypePathN(index, value, n);
    const int rc = ReserveEvent(index, n);
    if (rc != STREAMS_OK) return rc;
    if (slot >= 0) {
        m_p.events[n].texts[slot] = value;
    } else {
        (index == PairFirst ? m_p.pairs[n].first : m_p.pairs[n].second) = value;
    }
    return STREAMS_OK;
}

int StreamsDataEdl::QueryTypePathN(int index, StreamsPath& value, int n) {
    const int slot = TextSlot(index);
    if (slot < 0 && !IsPairProperty(index)) return StreamsData::QueryTypePathN(index, value, n);
    const int rc = CheckEvent(index, n);
    if (rc != STREAMS_OK) return rc;
    // The slot has to be tested first: it is -1 for the pair texts and may index the event's array
    // only when it is not negative.
    value = slot >= 0 ? m_p.events[n].texts[slot] : index == PairFirst ? m_p.pairs[n].first : m_p.pairs[n].second;
    return STREAMS_OK;
}

int StreamsDataEdl::SetType64N(int index, int64_t value, int n) {
    if (!IsEventValue(index)) return StreamsData::SetType64N(index, value, n);
    const int rc = ReserveEvent(index, n);
    if (rc != STREAMS_OK) return rc;
    cmdEntry& event = m_p.events[n];
    switch (index) {
    case Tracks: event.tracks = value; return STREAMS_OK;
    // The event already exists when the code is checked. Setting rate code 20 for n = 0 in an
    // empty list answers 8 but leaves one event with rate code 0.
    case RateCode: return StreamsStoreInRange<int32_t>(event.rateCode, value, 0, kLastRateCode, 0);
    case DropFrame: event.dropFrame = StreamsFlag(value); return STREAMS_OK;
    case Generator: event.generator = StreamsFlag(value); return STREAMS_OK;
    // IsEventValue let just five indexes through, so what remains here is Flag19. A further
    // numeric property needs its own case, or it would overwrite this flag.
    default: event.flag = StreamsFlag(value); return STREAMS_OK;
    }
}

int StreamsDataEdl::QueryType64N(int index, int64_t& value, int n) {
    if (!IsEventValue(index)) return StreamsData::QueryType64N(index, value, n);
    const int rc = CheckEvent(index, n);
    if (rc != STREAMS_OK) return rc;
    const cmdEntry& event = m_p.events[n];
    switch (index) {
    case Tracks: value = event.tracks; break;
    case RateCode: value = event.rateCode; break;
    case DropFrame: value = event.dropFrame; break;
    case Generator: value = event.generator; break;
    default: value = event.flag; break;
    }
    return STREAMS_OK;
}

int StreamsDataEdl::SetType64(int index, int64_t value) {
    if (index == Value1) return STREAMS_OK;  // kept as copied
    return StreamsData::SetType64(index, value);
}

int StreamsDataEdl::CopyProperty(StreamsData* source, StreamsData* destination, int index) {
    if (!source || !destination) return STREAMS_NOT_SUPPORTED;
    // 0 serves as "not a list field", which works because neither count property has index 0.
    int countIndex = 0;
    if (IsEventProperty(index)) countIndex = EventCount;
    if (IsPairProperty(index)) countIndex = PairCount;
    if (countIndex == 0) return StreamsData::CopyProperty(source, destination, index);
    int64_t count = 0;
    // The source's own list decides how many elements travel. Copying property 4 from a list of 3
    // events moves three clip names and no other field of those events.
    const int rc = source->QueryType64(countIndex, count);
    if (rc != STREAMS_OK) return rc;
    return IsEventValue(index) ? StreamsCopy64Elements(source, destination, index, count)
                               : StreamsCopyPathElements(source, destination, index, count);
}
