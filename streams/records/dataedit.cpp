/*
 * Keeps the settings of a deck operation as a table-driven property record. The table checks or
 * clamps plain fields as they are set, and the overrides handle what a single field cannot: the
 * list of track bits and the time base, which is worked out from the stored rate code. Other
 * indexes fall through to the base class, which works from the same table.
 */
#include "streams/records/dataedit.h"

#include "streams/core/entrylist.h"
#include "streams/core/propertyrules.h"

namespace {

constexpr int64_t kLastMode = 5;
constexpr int64_t kLastRateCode = 16;

}  // namespace

const StreamsPropertyTable& StreamsDataEdit::Table() {
    using Row = StreamsPropertyRow<Properties>;
    // Two ways of refusing a bad number are in use. A clamped row moves it to the nearest limit
    // and reports success, so edit mode 9 stores 5 and answers 0. An InRange row falls back to 0
    // and reports it, so rate code 17 stores 0 and answers 8.
    static const StreamsProperty kRows[] = {
        Row::Member<&Properties::count>(Count).Clamped(0, INT64_MAX),
        Row::Member<&Properties::flag2>(Flag2).Flag(),
        Row::Member<&Properties::mode>(EditMode).Clamped(0, kLastMode),
        Row::Member<&Properties::flag4>(Flag4).Flag(),
        Row::Member<&Properties::rateCode>(RateCode).InRange(0, kLastRateCode),
        Row::Member<&Properties::flag6>(Flag6).Flag(),
        Row::Member<&Properties::flag7>(Flag7).Flag(),
        Row::Member<&Properties::name>(ClipName),
        Row::Member<&Properties::secondName>(SecondName),
        Row::Member<&Properties::seconds>(Seconds),
        Row::Member<&Properties::flag11>(Flag11).Flag(),
        Row::Member<&Properties::flag12>(Flag12).Flag(),
        // Read only: the tracks (14) carry their count.
        Row::CountOf<&Properties::tracks>(TrackCount).NotCopied(),
        Row::Hook(Tracks, Kind::Value64),
        Row::Element<&Properties::positions, 0>(Frame15).Clamped(0, INT64_MAX),
        Row::Element<&Properties::positions, 1>(Frame16).Clamped(0, INT64_MAX),
        Row::Element<&Properties::positions, 2>(Frame17).Clamped(0, INT64_MAX),
        Row::Element<&Properties::positions, 3>(Frame18).Clamped(0, INT64_MAX),
        Row::Member<&Properties::flag19>(Flag19).Flag(),
        // Read only: the rate code (5) carries it.
        Row::Hook(TimeBase, Kind::TimeBase).NotCopied(),
    };
    static const StreamsPropertyTable kTable = StreamsPropertyTable::Of<StreamsDataEdit, &StreamsDataEdit::m_p>(kRows);
    return kTable;
}

StreamsDataEdit::StreamsDataEdit() : StreamsData(Table()) { SetName("StreamsDataEdit"); }

// The base class assignment is not called: besides the properties, just the time stamp is taken
// over, and other base state stays the destination's own.
StreamsDataEdit& StreamsDataEdit::operator=(const StreamsDataEdit& other) {
    m_p = other.m_p;
    m_timeStamp = other.m_timeStamp;
    return *this;
}

int StreamsDataEdit::SetType64N(int index, int64_t value, int n) {
    if (index != Tracks) return StreamsData::SetType64N(index, value, n);
    return m_p.tracks.Set(n, uint8_t(StreamsFlag(value)));
}

int StreamsDataEdit::QueryType64N(int index, int64_t& value, int n) {
    if (index != Tracks) return StreamsData::QueryType64N(index, value, n);
    uint8_t bit = 0;
    const int rc = m_p.tracks.Get(n, bit);
    // Written on success alone, so a read beyond the end leaves the caller's value untouched and
    // returns the list's error.
    if (rc == STREAMS_OK) value = bit;
    return rc;
}

int StreamsDataEdit::QueryTypeTimeBase(int index, QOVTimeBase& value) {
    if (index != TimeBase) return StreamsData::QueryTypeTimeBase(index, value);
    // Derived from the rate code at each read, so there is no second stored value to keep in step
    // when property 5 changes.
    value.SetFrameRateCode(m_p.rateCode);
    return STREAMS_OK;
}

int StreamsDataEdit::CopyProperty(StreamsData* source, StreamsData* destination, int index) {
    if (index != Tracks) return StreamsData::CopyProperty(source, destination, index);
    if (!source || !destination) return STREAMS_NOT_SUPPORTED;
    auto* s = dynamic_cast<StreamsDataEdit*>(source);
    auto* d = dynamic_cast<StreamsDataEdit*>(destination);
    if (s && d) {
        // Assigning the whole list also carries its length: 8 bits copied over 16 leave 8.
        d->m_p.tracks = s->m_p.tracks;
        return STREAMS_OK;
    }
    int64_t count = 0;
    // For any other pair of record types the bits go one at a time through the property interface,
    // and the source has to answer its count first; if it cannot, its error is returned and
    // nothing is copied.
    const int rc = source->QueryType64(TrackCount, count);
    return rc == STREAMS_OK ? StreamsCopy64Elements(source, destination, Tracks, count) : rc;
}
