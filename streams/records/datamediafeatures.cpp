#include "streams/records/datamediafeatures.h"

#include "streams/core/propertyrules.h"

namespace {

enum List { kNoList = -1, kTypes, kToolkits, kVideo, kAudio, kLines };

// The list whose entries a property's elements address.
int ListOf(int property) {
    if (property >= 1 && property <= 5) return kTypes;
    if (property == 7 || property == 8) return kToolkits;
    if (property >= 10 && property <= 13) return kVideo;
    if (property >= 15 && property <= 18) return kAudio;
    if (property == 20) return kLines;
    return kNoList;
}

// The list a count property counts.
int CountedList(int property) {
    switch (property) {
    case 6: return kTypes;
    case 9: return kToolkits;
    case 14: return kVideo;
    case 19: return kAudio;
    case 21: return kLines;
    default: return kNoList;
    }
}

bool IsPathProperty(int property) {
    const int list = ListOf(property);
    return list != kNoList && property != 4 && property != 12 && property != 17;
}

bool IsValueProperty(int property) { return property == 4 || property == 12 || property == 17; }

// Path fields of the video and audio entries, which share one layout.
template <class Entry>
StreamsPath* FormatPath(Entry& entry, int field) {
    switch (field) {
    case 0: return &entry.className;
    case 1: return &entry.extension;
    case 3: return &entry.description;
    default: return nullptr;
    }
}

}  // namespace

StreamsDataMediaFeatures::StreamsDataMediaFeatures() { Reset(); }

StreamsDataMediaFeatures::StreamsDataMediaFeatures(const StreamsDataMediaFeatures& other) : StreamsData() {
    Reset();
    m_lists = other.m_lists;
    m_timeStamp = other.m_timeStamp;
}

StreamsDataMediaFeatures& StreamsDataMediaFeatures::operator=(const StreamsDataMediaFeatures& other) {
    m_lists = other.m_lists;
    m_timeStamp = other.m_timeStamp;
    return *this;
}

void StreamsDataMediaFeatures::Reset() {
    SetName("StreamsDataMediaFeatures");
    m_lists = Lists();
}

int StreamsDataMediaFeatures::ListCount(int property) const {
    switch (ListOf(property)) {
    case kTypes: return m_lists.types.Count();
    case kToolkits: return m_lists.toolkits.Count();
    case kVideo: return m_lists.video.Count();
    case kAudio: return m_lists.audio.Count();
    case kLines: return m_lists.lines.Count();
    default: return -1;
    }
}

int StreamsDataMediaFeatures::EnsureEntry(int property, int n) {
    switch (ListOf(property)) {
    case kTypes: return m_lists.types.Ensure(n);
    case kToolkits: return m_lists.toolkits.Ensure(n);
    case kVideo: return m_lists.video.Ensure(n);
    case kAudio: return m_lists.audio.Ensure(n);
    case kLines: return m_lists.lines.Ensure(n);
    default: return STREAMS_OUT_OF_RANGE;
    }
}

int StreamsDataMediaFeatures::CheckEntry(int property, int n) {
    if (CountedList(property) != kNoList) return n == 0 ? STREAMS_OK : STREAMS_OUT_OF_RANGE;
    const int count = ListCount(property);
    return n >= 0 && n < count ? STREAMS_OK : STREAMS_OUT_OF_RANGE;
}

int StreamsDataMediaFeatures::SetTypePathN(int index, const StreamsPath& value, int n) {
    if (!IsPathProperty(index)) return StreamsData::SetTypePathN(index, value, n);
    const int rc = EnsureEntry(index, n);
    if (rc != STREAMS_OK) return rc;
    switch (index) {
    case 1: m_lists.types[n].className = value; break;
    case 2: m_lists.types[n].extension = value; break;
    case 3: m_lists.types[n].description = value; break;
    case 5: m_lists.types[n].companion = value; break;
    case 7: m_lists.toolkits[n].className = value; break;
    case 8: m_lists.toolkits[n].description = value; break;
    case 20: m_lists.lines[n] = value; break;
    default:
        if (index <= 13) {
            *FormatPath(m_lists.video[n], index - 10) = value;
        } else {
            *FormatPath(m_lists.audio[n], index - 15) = value;
        }
        break;
    }
    return STREAMS_OK;
}

int StreamsDataMediaFeatures::QueryTypePathN(int index, StreamsPath& value, int n) {
    if (!IsPathProperty(index)) return StreamsData::QueryTypePathN(index, value, n);
    const int rc = CheckEntry(index, n);
    if (rc != STREAMS_OK) return rc;
    switch (index) {
    case 1: value = m_lists.types[n].className; break;
    case 2: value = m_lists.types[n].extension; break;
    case 3: value = m_lists.types[n].description; break;
    case 5: value = m_lists.types[n].companion; break;
    case 7: value = m_lists.toolkits[n].className; break;
    case 8: value = m_lists.toolkits[n].description; break;
    case 20: value = m_lists.lines[n]; break;
    default:
        value = index <= 13 ? *FormatPath(m_lists.video[n], index - 10) : *FormatPath(m_lists.audio[n], index - 15);
        break;
    }
    return STREAMS_OK;
}

int StreamsDataMediaFeatures::SetType64N(int index, int64_t value, int n) {
    if (!IsValueProperty(index)) return StreamsData::SetType64N(index, value, n);
    const int rc = EnsureEntry(index, n);
    if (rc != STREAMS_OK) return rc;
    switch (index) {
    case 4: m_lists.types[n].flags = StreamsLow32(value); break;
    case 12: m_lists.video[n].fourcc = StreamsLow32Unsigned(value); break;
    default: m_lists.audio[n].fourcc = StreamsLow32Unsigned(value); break;
    }
    return STREAMS_OK;
}

int StreamsDataMediaFeatures::QueryType64N(int index, int64_t& value, int n) {
    if (!IsValueProperty(index)) return StreamsData::QueryType64N(index, value, n);
    const int rc = CheckEntry(index, n);
    if (rc != STREAMS_OK) return rc;
    switch (index) {
    case 4: value = m_lists.types[n].flags; break;
    case 12: value = m_lists.video[n].fourcc; break;
    default: value = m_lists.audio[n].fourcc; break;
    }
    return STREAMS_OK;
}

int StreamsDataMediaFeatures::SetType64(int index, int64_t value) {
    if (IsValueProperty(index)) return SetType64N(index, value, 0);
    return StreamsData::SetType64(index, value);
}

int StreamsDataMediaFeatures::QueryType64(int index, int64_t& value) {
    if (IsValueProperty(index)) return QueryType64N(index, value, 0);
    switch (CountedList(index)) {
    case kTypes: value = m_lists.types.Count(); return STREAMS_OK;
    case kToolkits: value = m_lists.toolkits.Count(); return STREAMS_OK;
    case kVideo: value = m_lists.video.Count(); return STREAMS_OK;
    case kAudio: value = m_lists.audio.Count(); return STREAMS_OK;
    case kLines: value = m_lists.lines.Count(); return STREAMS_OK;
    default: return StreamsData::QueryType64(index, value);
    }
}

int StreamsDataMediaFeatures::CopyProperties(StreamsData* source, StreamsData* destination) {
    if (!source || !destination) return STREAMS_NOT_SUPPORTED;
    if (source == destination) return STREAMS_OK;
    struct ListFields {
        int count;
        int fields[5];
    };
    static const ListFields kLists[] = {
        {6, {1, 2, 3, 4, 5}}, {9, {7, 8}}, {14, {10, 11, 12, 13}}, {19, {15, 16, 17, 18}}, {21, {20}},
    };
    int result = STREAMS_OK;
    for (const ListFields& list : kLists) {
        int64_t count = 0;
        if (source->QueryType64(list.count, count) != STREAMS_OK) continue;
        for (int field : list.fields) {
            if (field == 0) break;
            const int rc = IsValueProperty(field) ? StreamsCopy64Elements(source, destination, field, count)
                                                  : StreamsCopyPathElements(source, destination, field, count);
            if (result == STREAMS_OK) result = rc;
        }
    }
    const int rc = StreamsData::CopyProperties(source, destination);
    return result != STREAMS_OK ? result : rc;
}

int StreamsDataMediaFeatures::Copy(StreamsData* source, StreamsData* destination) {
    return CopyRecord<StreamsDataMediaFeatures>(
        source, destination, [](const StreamsDataMediaFeatures& s, StreamsDataMediaFeatures& d) {
            d.m_lists = s.m_lists;
            return STREAMS_OK;
        });
}

int StreamsDataMediaFeatures::AppendTo(StreamsDataMediaFeatures& registry) const {
    if (&registry == this) {
        const StreamsDataMediaFeatures copy(*this);
        return copy.AppendTo(registry);
    }
    // Check every list first, so a refused append leaves the registry whole.
    Lists merged = registry.m_lists;
    if (merged.types.Append(m_lists.types) != STREAMS_OK || merged.toolkits.Append(m_lists.toolkits) != STREAMS_OK ||
        merged.video.Append(m_lists.video) != STREAMS_OK || merged.audio.Append(m_lists.audio) != STREAMS_OK ||
        merged.lines.Append(m_lists.lines) != STREAMS_OK) {
        return STREAMS_OUT_OF_RANGE;
    }
    registry.m_lists = merged;
    return STREAMS_OK;
}
