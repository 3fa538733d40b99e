#include "streams/records/datacodecfeatures.h"

#include "streams/core/propertyrules.h"

namespace {

bool IsEntryProperty(int index) { return index >= 1 && index <= 15; }
bool IsEntryPath(int index) { return index == 8 || index == 15; }
bool IsEntryValue(int index) { return IsEntryProperty(index) && !IsEntryPath(index); }

}  // namespace

StreamsDataCodecFeatures::StreamsDataCodecFeatures() { SetName("StreamsDataCodecFeatures"); }

StreamsDataCodecFeatures::StreamsDataCodecFeatures(const StreamsDataCodecFeatures& other)
    : StreamsData(), m_entries(other.m_entries), m_texts(other.m_texts) {
    SetName("StreamsDataCodecFeatures");
    m_timeStamp = other.m_timeStamp;
}

StreamsDataCodecFeatures& StreamsDataCodecFeatures::operator=(const StreamsDataCodecFeatures& other) {
    m_entries = other.m_entries;
    m_texts = other.m_texts;
    m_timeStamp = other.m_timeStamp;
    return *this;
}

void StreamsDataCodecFeatures::Reset() {
    m_entries.Clear();
    m_texts.Clear();
}

int StreamsDataCodecFeatures::ReserveEntry(int index, int n) {
    if (n < 0 || n >= kMaxEntries) return STREAMS_OUT_OF_RANGE;
    if (IsEntryProperty(index)) return m_entries.Ensure(n);
    if (index == 17) return m_texts.Ensure(n);
    return STREAMS_OK;
}

int StreamsDataCodecFeatures::CheckEntry(int index, int n) {
    int count = 1;
    if (IsEntryProperty(index)) count = m_entries.Count();
    if (index == 17) count = m_texts.Count();
    return n >= 0 && n < count ? STREAMS_OK : STREAMS_OUT_OF_RANGE;
}

int StreamsDataCodecFeatures::SetType64N(int index, int64_t value, int n) {
    if (!IsEntryValue(index)) return StreamsData::SetType64N(index, value, n);
    const int rc = ReserveEntry(index, n);
    if (rc != STREAMS_OK) return rc;
    codecEntry& e = m_entries[n];
    switch (index) {
    case 1: e.source = StreamsLow32Unsigned(value); break;
    case 2: e.target = StreamsLow32Unsigned(value); break;
    case 3: e.width = StreamsLow32Unsigned(value); break;
    case 4: e.height = StreamsLow32Unsigned(value); break;
    case 5: e.displayWidth = StreamsLow32Unsigned(value); break;
    case 6: e.displayHeight = StreamsLow32Unsigned(value); break;
    case 7:
        // Compare the whole value: a large number whose low bits happen to
        // read 1 or 2 is not a field order.
        e.fieldOrder.SetFieldOrder(value >= 0 && value <= 2 ? int32_t(value) : 0);
        break;
    case 9: return StreamsStoreInRange<int32_t>(e.direction, value, 1, 2, 0);
    case 10: e.configurable = StreamsFlag(value); break;
    case 11: e.hasAbout = StreamsFlag(value); break;
    case 12: e.codecNumber = value; break;
    case 13: e.codecNumber2 = value; break;
    default: e.packIndex = StreamsLow32(value); break;
    }
    return STREAMS_OK;
}

int StreamsDataCodecFeatures::QueryType64N(int index, int64_t& value, int n) {
    if (!IsEntryValue(index) && index != 16 && index != 18) return StreamsData::QueryType64N(index, value, n);
    const int rc = CheckEntry(index, n);
    if (rc != STREAMS_OK) return rc;
    if (index == 16 || index == 18) return QueryType64(index, value);
    const codecEntry& e = m_entries[n];
    switch (index) {
    case 1: value = e.source; break;
    case 2: value = e.target; break;
    case 3: value = e.width; break;
    case 4: value = e.height; break;
    case 5: value = e.displayWidth; break;
    case 6: value = e.displayHeight; break;
    case 7: value = e.fieldOrder.GetFieldOrder(); break;
    case 9: value = e.direction; break;
    case 10: value = e.configurable; break;
    case 11: value = e.hasAbout; break;
    case 12: value = e.codecNumber; break;
    case 13: value = e.codecNumber2; break;
    default: value = e.packIndex; break;
    }
    return STREAMS_OK;
}

int StreamsDataCodecFeatures::SetTypePathN(int index, const StreamsPath& value, int n) {
    if (!IsEntryPath(index) && index != 17) return StreamsData::SetTypePathN(index, value, n);
    const int rc = ReserveEntry(index, n);
    if (rc != STREAMS_OK) return rc;
    switch (index) {
    case 8: m_entries[n].name = value; break;
    case 15: m_entries[n].family = value; break;
    default: m_texts[n] = value; break;
    }
    return STREAMS_OK;
}

int StreamsDataCodecFeatures::QueryTypePathN(int index, StreamsPath& value, int n) {
    if (!IsEntryPath(index) && index != 17) return StreamsData::QueryTypePathN(index, value, n);
    const int rc = CheckEntry(index, n);
    if (rc != STREAMS_OK) return rc;
    switch (index) {
    case 8: value = m_entries[n].name; break;
    case 15: value = m_entries[n].family; break;
    default: value = m_texts[n]; break;
    }
    return STREAMS_OK;
}

int StreamsDataCodecFeatures::QueryType64(int index, int64_t& value) {
    switch (index) {
    case 16: value = m_entries.Count(); return STREAMS_OK;
    case 18: value = m_texts.Count(); return STREAMS_OK;
    default: return StreamsData::QueryType64(index, value);
    }
}

int StreamsDataCodecFeatures::CopyProperties(StreamsData* source, StreamsData* destination) {
    if (!source || !destination) return STREAMS_NOT_SUPPORTED;
    if (source == destination) return STREAMS_OK;
    int result = STREAMS_OK;
    int64_t entries = 0;
    if (source->QueryType64(16, entries) == STREAMS_OK) {
        for (int field = 1; field <= 15; ++field) {
            const int rc = IsEntryPath(field) ? StreamsCopyPathElements(source, destination, field, entries)
                                              : StreamsCopy64Elements(source, destination, field, entries);
            if (result == STREAMS_OK) result = rc;
        }
    }
    int64_t texts = 0;
    if (source->QueryType64(18, texts) == STREAMS_OK) {
        const int rc = StreamsCopyPathElements(source, destination, 17, texts);
        if (result == STREAMS_OK) result = rc;
    }
    const int rc = StreamsData::CopyProperties(source, destination);
    return result != STREAMS_OK ? result : rc;
}

int StreamsDataCodecFeatures::Copy(StreamsData* source, StreamsData* destination) {
    return CopyRecord<StreamsDataCodecFeatures>(
        source, destination, [](const StreamsDataCodecFeatures& s, StreamsDataCodecFeatures& d) {
            d.m_entries = s.m_entries;
            d.m_texts = s.m_texts;
            return STREAMS_OK;
        });
}

int StreamsDataCodecFeatures::AppendFrom(const StreamsDataCodecFeatures& other, int32_t packIndex) {
    // Copied first: other may be this record.
    const StreamsEntryList<codecEntry, kMaxEntries> entries = other.m_entries;
    const StreamsEntryList<StreamsPath, kMaxEntries> texts = other.m_texts;
    int result = STREAMS_OK;
    for (int i = 0; i < entries.Count(); ++i) {
        const int n = m_entries.Count();
        if (m_entries.Ensure(n) != STREAMS_OK) {
            result = STREAMS_OUT_OF_RANGE;
            break;
        }
        m_entries[n] = entries[i];
        m_entries[n].packIndex = packIndex;
    }
    for (int i = 0; i < texts.Count(); ++i) {
        const int n = m_texts.Count();
        if (m_texts.Ensure(n) != STREAMS_OK) {
            result = STREAMS_OUT_OF_RANGE;
            break;
        }
        m_texts[n] = texts[i];
    }
    return result;
}
