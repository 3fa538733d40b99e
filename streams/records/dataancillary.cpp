/*
 * Keeps ten 64-bit values in one array and the raw ancillary bytes in a separate buffer. The table
 * serves the plain values, while the overrides serve the address and size of the bytes. A caller
 * sets the size first and then writes through the address. Copying and resetting must treat both
 * stores together, or the values would describe bytes that are not there.
 */
#include "streams/records/dataancillary.h"

#include "streams/core/propertyrules.h"

const StreamsPropertyTable& StreamsDataAncillary::Table() {
    using Row = StreamsPropertyRow<Properties>;
    // Properties 9 and 10 have no slot in the array, so the numbering shifts: property 8 is
    // values[7], but property 11 is values[8].
    static const StreamsProperty kRows[] = {
        Row::Element<&Properties::values, 0>(Value1),
        Row::Element<&Properties::values, 1>(Frame),
        Row::Element<&Properties::values, 2>(Value3),
        Row::Element<&Properties::values, 3>(Value4),
        Row::Element<&Properties::values, 4>(Value5),
        Row::Element<&Properties::values, 5>(TimecodeOffset),
        Row::Element<&Properties::values, 6>(Value7),
        Row::Element<&Properties::values, 7>(Captions),
        // The raw bytes' address (read only); copying it copies the bytes.
        Row::Hook(RawBytes, Kind::Value64),
        Row::Hook(RawSize, Kind::Value64),
        Row::Element<&Properties::values, 8>(Timecode),
        Row::Element<&Properties::values, 9>(DropFrame),
    };
    static const StreamsPropertyTable kTable =
        StreamsPropertyTable::Of<StreamsDataAncillary, &StreamsDataAncillary::m_p>(kRows).Request(Frame);
    return kTable;
}

StreamsDataAncillary::StreamsDataAncillary() : StreamsData(Table()) { SetName("StreamsDataAncillary"); }

// Delegates to the default constructor so that the table and class name are in place before the
// contents are copied.
StreamsDataAncillary::StreamsDataAncillary(const StreamsDataAncillary& other) : StreamsDataAncillary() {
    CopyBlock(other);
}

void StreamsDataAncillary::CopyBlock(const StreamsDataAncillary& other) {
    m_p = other.m_p;
    m_raw.CopyContents(other.m_raw);
}

int StreamsDataAncillary::SetType64(int index, int64_t value) {
    if (index != RawSize) return StreamsData::SetType64(index, value);  // the address is read only
    // Checked before the buffer is touched, so a refused size leaves the old bytes and size as
    // they were: 16384 is accepted, 16385 is not.
    if (value < 0 || value > kMaxRawSize) return STREAMS_NO_ROOM;
    return m_raw.SetSize(value) ? STREAMS_OK : STREAMS_NO_ROOM;
}

int StreamsDataAncillary::QueryType64(int index, int64_t& value) {
    switch (index) {
    case RawBytes: value = StreamsPointerValue(GetRaw()); return STREAMS_OK;
    case RawSize: value = StreamsLow32Unsigned(m_raw.GetSize()); return STREAMS_OK;
    default: return StreamsData::QueryType64(index, value);
    }
}

int StreamsDataAncillary::CopyProperty(StreamsData* source, StreamsData* destination, int index) {
    // Copying the address itself would make two records point at one block, so the size and the
    // bytes are transferred instead.
    if (index == RawBytes) return CopyPropertyBytes(source, destination, RawSize, RawBytes);
    return StreamsData::CopyProperty(source, destination, index);
}

int StreamsDataAncillary::Stamp() {
    StampOnly();
    ResetProperties();
    m_raw.Allocate(0);
    return STREAMS_OK;
}

int StreamsDataAncillary::Copy(StreamsData* source, StreamsData* destination) {
    return CopyRecord<StreamsDataAncillary>(source, destination, [](const StreamsDataAncillary& s, StreamsDataAncillary& d) {
        d.CopyBlock(s);
        // CopyBlock reports nothing, so comparing sizes is how a buffer that could not grow is
        // noticed. The values have already been copied by then.
        return d.m_raw.GetSize() == s.m_raw.GetSize() ? STREAMS_OK : STREAMS_NO_ROOM;
    });
}
