/*
 * Keeps an ordered list of codec indexes paired with four-character codes and looks up the codec
 * index for a code. The element accessors for Codec and Fourcc work on the list directly, while
 * other indexes go to the base class, which is driven by the property table. Copying also runs
 * through accessors, so source and destination are reached only through the StreamsData interface.
 */
#include "streams/records/datapack.h"

#include "streams/core/propertyrules.h"

// The constructors call this while initialising the base, before m_p exists, so it has to stay
// static and describe members by pointer only. The Hook rows carry just an index and a kind; their
// storage is reached in the overrides below.
const StreamsPropertyTable& StreamsDataPack::Table() {
    using Row = StreamsPropertyRow<Properties>;
    static const StreamsProperty kRows[] = {
        // As a single value, the codec reads kAnyCodec.
        Row::Hook(Codec, Kind::Value64),
        Row::Hook(Fourcc, Kind::Value64),
        Row::CountOf<&Properties::entries>(PreferenceCount),
    };
    static const StreamsPropertyTable kTable =
        StreamsPropertyTable::Of<StreamsDataPack, &StreamsDataPack::m_p>(kRows).CopiedOnlyWhole();
    return kTable;
}

StreamsDataPack::StreamsDataPack() : StreamsData(Table()) { SetName("StreamsDataPack"); }

// The base is built afresh from the table rather than copied, so the name and the time stamp have
// to be set by hand.
StreamsDataPack::StreamsDataPack(const StreamsDataPack& other) : StreamsData(Table()), m_p(other.m_p) {
    SetName("StreamsDataPack");
    m_timeStamp = other.m_timeStamp;
}

StreamsDataPack& StreamsDataPack::operator=(const StreamsDataPack& other) {
    m_p = other.m_p;
    m_timeStamp = other.m_timeStamp;
    return *this;
}

int StreamsDataPack::SetType64N(int index, int64_t value, int n) {
    if (index != Codec && index != Fourcc) return StreamsData::SetType64N(index, value, n);
    // Ensure comes first because entries[n] may not exist yet; on failure its code is returned
    // before any element is touched.
    const int rc = m_p.entries.Ensure(n);
    if (rc != STREAMS_OK) return rc;
    if (index == Codec) {
        m_p.entries[n].codecIndex = value;
    } else {
        m_p.entries[n].fourcc = StreamsLow32Unsigned(value);
    }
    return STREAMS_OK;
}

int StreamsDataPack::QueryType64N(int index, int64_t& value, int n) {
    if (index != Codec && index != Fourcc) return StreamsData::QueryType64N(index, value, n);
    value = index == Codec ? kAnyCodec : 0;
    if (m_p.entries.Check(n) != STREAMS_OK) return STREAMS_OUT_OF_RANGE;
    value = index == Codec ? m_p.entries[n].codecIndex : int64_t(m_p.entries[n].fourcc);
    return STREAMS_OK;
}

int StreamsDataPack::QueryType64(int index, int64_t& value) {
    if (index != Codec) return StreamsData::QueryType64(index, value);
    value = kAnyCodec;
    return STREAMS_OK;
}

int StreamsDataPack::CopyProperties(StreamsData* source, StreamsData* destination) {
    if (!source || !destination) return STREAMS_NOT_SUPPORTED;
    if (source == destination) return STREAMS_OK;
    // The first failure is the one reported, yet later steps still run: if the Codec elements fail
    // and the Fourcc elements succeed, the codes are copied and the Codec error is returned.
    int result = STREAMS_OK;
    int64_t count = 0;
    if (source->QueryType64(PreferenceCount, count) == STREAMS_OK) {
        result = StreamsCopy64Elements(source, destination, Codec, count);
        const int rc = StreamsCopy64Elements(source, destination, Fourcc, count);
        if (result == STREAMS_OK) result = rc;
    }
    const int rc = StreamsData::CopyProperties(source, destination);
    return result != STREAMS_OK ? result : rc;
}

// The first match wins: with code A stored as 3 and again as 7, the answer is 3. A match whose
// index is still -1 also ends the search and looks the same as no match.
int64_t StreamsDataPack::PreferredCodec(uint32_t fourcc) const {
    for (int n = 0; n < m_p.entries.Count(); ++n) {
        if (m_p.entries[n].fourcc == fourcc) return m_p.entries[n].codecIndex;
    }
    return kAnyCodec;
}
