/*
 * Keeps five lists (file types, toolkits, video formats, audio formats and text lines) behind
 * numbered properties, where element n of a property addresses one field of entry n. Each element
 * call is first sorted by the helpers below: path and value properties are handled here, the rest
 * goes to StreamsData. Setters then call EnsureEntry, which may lengthen the list, while queries
 * call CheckEntry, which never does. CopyProperties moves the entries between records field by
 * field, and AppendTo adds them all to another record or leaves it as it was.
 */
#include "streams/records/datamediafeatures.h"

#include "streams/core/propertyrules.h"

namespace {

using Features = StreamsDataMediaFeatures;

enum List { kNoList = -1, kTypes, kToolkits, kVideo, kAudio, kLines };

// The list whose entries a property's elements address.
int ListOf(int property) {
    // The range tests need the field properties of a list to have consecutive numbers with the
    // count outside them. A number inside a range counts as a field of that list, and as a path
    // unless IsValueProperty names it.
    if (property >= Features::FileTypeNode && property <= Features::FileTypeAudioExtension) return kTypes;
    if (property == Features::ToolkitNode || property == Features::ToolkitDescription) return kToolkits;
    if (property >= Features::VideoNode && property <= Features::VideoDescription) return kVideo;
    if (property >= Features::AudioNode && property <= Features::AudioDescription) return kAudio;
    if (property == Features::Info) return kLines;
    return kNoList;
}

// The list a count property counts.
int CountedList(int property) {
    switch (property) {
    case Features::FileTypeCount: return kTypes;
    case Features::ToolkitCount: return kToolkits;
    case Features::VideoCount: return kVideo;
    case Features::AudioCount: return kAudio;
    case Features::InfoCount: return kLines;
    default: return kNoList;
    }
}

// The 64-bit fields among the entries. A further one has to be named here and in the switches of
// SetType64N and QueryType64N, whose default branch takes whatever is left to be AudioFourcc.
bool IsValueProperty(int property) {
    return property == Features::FileTypeFlags || property == Features::VideoFourcc ||
           property == Features::AudioFourcc;
}

// Count properties drop out as well, because ListOf knows no list for them.
bool IsPathProperty(int property) { return ListOf(property) != kNoList && !IsValueProperty(property); }

// FormatPath is written with the video numbers but also serves audio: AudioDescription - AudioNode
// must land on the case for VideoDescription - VideoNode. Only this outer distance is checked, so
// the order of the properties in between has to be kept the same by hand.
static_assert(Features::AudioDescription - Features::AudioNode == Features::VideoDescription - Features::VideoNode,
              "the video and audio entries' properties share one layout");

// Path fields of the video and audio entries, which share one layout:
// field is the property's distance from the list's first (node) property.
template <class Entry>
StreamsPath* FormatPath(Entry& entry, int field) {
    // The fourcc's distance has no case and gives null. Callers dereference the result directly,
    // which holds because IsPathProperty has already turned the fourcc properties away.
    switch (field) {
    case Features::VideoNode - Features::VideoNode: return &entry.className;
    case Features::VideoExtension - Features::VideoNode: return &entry.extension;
    case Features::VideoDescription - Features::VideoNode: return &entry.description;
    default: return nullptr;
    }
}

}  // namespace

const StreamsPropertyTable& StreamsDataMediaFeatures::Table() {
    using Row = StreamsPropertyRow<Lists>;
    // Every property but the counts names a field of one list's entries.
    static const StreamsProperty kRows[] = {
        Row::Hook(FileTypeNode, Kind::Path),
        Row::Hook(FileTypeExtension, Kind::Path),
        Row::Hook(FileTypeDescription, Kind::Path),
        Row::Hook(FileTypeFlags, Kind::Value64),
        Row::Hook(FileTypeAudioExtension, Kind::Path),
        Row::CountOf<&Lists::types>(FileTypeCount),
        Row::Hook(ToolkitNode, Kind::Path),
        Row::Hook(ToolkitDescription, Kind::Path),
        Row::CountOf<&Lists::toolkits>(ToolkitCount),
        Row::Hook(VideoNode, Kind::Path),
        Row::Hook(VideoExtension, Kind::Path),
        Row::Hook(VideoFourcc, Kind::Value64),
        Row::Hook(VideoDescription, Kind::Path),
        Row::CountOf<&Lists::video>(VideoCount),
        Row::Hook(AudioNode, Kind::Path),
        Row::Hook(AudioExtension, Kind::Path),
        Row::Hook(AudioFourcc, Kind::Value64),
        Row::Hook(AudioDescription, Kind::Path),
        Row::CountOf<&Lists::audio>(AudioCount),
        Row::Hook(Info, Kind::Path),
        Row::CountOf<&Lists::lines>(InfoCount),
    };
    static const StreamsPropertyTable kTable =
        StreamsPropertyTable::Of<StreamsDataMediaFeatures, &StreamsDataMediaFeatures::m_lists>(kRows).CopiedOnlyWhole();
    return kTable;
}

StreamsDataMediaFeatures::StreamsDataMediaFeatures() : StreamsData(Table()) { Reset(); }

StreamsDataMediaFeatures::StreamsDataMediaFeatures(const StreamsDataMediaFeatures& other) : StreamsData(Table()) {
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
    ResetProperties();
}

// The -1 for a property without a list makes CheckEntry refuse every n, since no n is both at
// least 0 and below -1.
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

// A count property is a single value, so only n = 0 exists, even while its list is empty. For a
// field, a list of 3 entries accepts n from 0 to 2.
int StreamsDataMediaFeatures::CheckEntry(int property, int n) {
    if (CountedList(property) != kNoList) return n == 0 ? STREAMS_OK : STREAMS_OUT_OF_RANGE;
    const int count = ListCount(property);
    return n >= 0 && n < count ? STREAMS_OK : STREAMS_OUT_OF_RANGE;
}

int StreamsDataMediaFeatures::SetTypePathN(int index, const StreamsPath& value, int n) {
    if (!IsPathProperty(index)) return StreamsData::SetTypePathN(index, value, n);
    // This has to come before any indexing, as entry n may not exist yet; when it is refused,
    // nothing is written.
    const int rc = EnsureEntry(index, n);
    if (rc != STREAMS_OK) return rc;
    switch (index) {
    case FileTypeNode: m_lists.types[n].className = value; break;
    case FileTypeExtension: m_lists.types[n].extension = value; break;
    case FileTypeDescription: m_lists.types[n].description = value; break;
    case FileTypeAudioExtension: m_lists.types[n].companion = value; break;
    case ToolkitNode: m_lists.toolkits[n].className = value; break;
    case ToolkitDescription: m_lists.toolkits[n].description = value; break;
    case Info: m_lists.lines[n] = value; break;
    default:
        // Only the video and audio paths get this far, so one comparison tells them apart,
        // provided the video properties are numbered below the audio ones.
        if (index <= VideoDescription) {
            *FormatPath(m_lists.video[n], index - VideoNode) = value;
        } else {
            *FormatPath(m_lists.audio[n], index - AudioNode) = value;
        }
        break;
    }
    return STREAMS_OK;
}

int StreamsDataMediaFeatures::QueryTypePathN(int index, StreamsPath& value, int n) {
    if (!IsPathProperty(index)) return StreamsData::QueryTypePathN(index, value, n);
    // Reading does not create entries: for a missing one the caller gets the error and value stays
    // untouched.
    const int rc = CheckEntry(index, n);
    if (rc != STREAMS_OK) return rc;
    switch (index) {
    case FileTypeNode: value = m_lists.types[n].className; break;
    case FileTypeExtension: value = m_lists.types[n].extension; break;
    case FileTypeDescription: value = m_lists.types[n].description; break;
    case FileTypeAudioExtension: value = m_lists.types[n].companion; break;
    case ToolkitNode: value = m_lists.toolkits[n].className; break;
    case ToolkitDescription: value = m_lists.toolkits[n].description; break;
    case Info: value = m_lists.lines[n]; break;
    default:
        value = index <= VideoDescription ? *FormatPath(m_lists.video[n], index - VideoNode)
                                          : *FormatPath(m_lists.audio[n], index - AudioNode);
        break;
    }
    return STREAMS_OK;
}

int StreamsDataMediaFeatures::SetType64N(int index, int64_t value, int n) {
    if (!IsValueProperty(index)) return StreamsData::SetType64N(index, value, n);
    const int rc = EnsureEntry(index, n);
    if (rc != STREAMS_OK) return rc;
    switch (index) {
    // All three fields keep only the low 32 bits, so 4294967301 (2^32 + 5) is stored as 5.
    case FileTypeFlags: m_lists.types[n].flags = StreamsLow32(value); break;
    case VideoFourcc: m_lists.video[n].fourcc = StreamsLow32Unsigned(value); break;
    default: m_lists.audio[n].fourcc = StreamsLow32Unsigned(value); break;
    }
    return STREAMS_OK;
}

int StreamsDataMediaFeatures::QueryType64N(int index, int64_t& value, int n) {
    if (!IsValueProperty(index)) return StreamsData::QueryType64N(index, value, n);
    const int rc = CheckEntry(index, n);
    if (rc != STREAMS_OK) return rc;
    switch (index) {
    case FileTypeFlags: value = m_lists.types[n].flags; break;
    case VideoFourcc: value = m_lists.video[n].fourcc; break;
    default: value = m_lists.audio[n].fourcc; break;
    }
    return STREAMS_OK;
}

int StreamsDataMediaFeatures::SetType64(int index, int64_t value) {
    // Without an element number the call means entry 0, and on an empty list it creates that
    // entry, so the count goes from 0 to 1.
    if (IsValueProperty(index)) return SetType64N(index, value, 0);
    return StreamsData::SetType64(index, value);
}

int StreamsDataMediaFeatures::QueryType64(int index, int64_t& value) {
    // Entry 0 again, but an empty list answers STREAMS_OUT_OF_RANGE here, where the setter would
    // have made the entry.
    if (IsValueProperty(index)) return QueryType64N(index, value, 0);
    return StreamsData::QueryType64(index, value);
}

// Works through the numbered properties alone, so neither record has to be of this C++ class. The
// source's count for a list decides how many elements of each of its fields are copied.
int StreamsDataMediaFeatures::CopyProperties(StreamsData* source, StreamsData* destination) {
    if (!source || !destination) return STREAMS_NOT_SUPPORTED;
    if (source == destination) return STREAMS_OK;
    struct ListFields {
        int count;
        int fields[5];
    };
    // Slots left out of a row are zero-initialized, and the loop below stops at the first 0: the
    // toolkit row has two fields and three zeros. A list can thus have at most five fields, none
    // of them numbered 0.
    static const ListFields kLists[] = {
        {FileTypeCount,
         {FileTypeNode, FileTypeExtension, FileTypeDescription, FileTypeFlags, FileTypeAudioExtension}},
        {ToolkitCount, {ToolkitNode, ToolkitDescription}},
        {VideoCount, {VideoNode, VideoExtension, VideoFourcc, VideoDescription}},
        {AudioCount, {AudioNode, AudioExtension, AudioFourcc, AudioDescription}},
        {InfoCount, {Info}},
    };
    int result = STREAMS_OK;
    for (const ListFields& list : kLists) {
        int64_t count = 0;
        // A source that cannot answer the count is taken not to have the list: it is skipped
        // without counting as an error.
        if (source->QueryType64(list.count, count) != STREAMS_OK) continue;
        for (int field : list.fields) {
            if (field == 0) break;
            const int rc = IsValueProperty(field) ? StreamsCopy64Elements(source, destination, field, count)
                                                  : StreamsCopyPathElements(source, destination, field, count);
            // The first failure is remembered, but the remaining fields and lists are still
            // copied.
            if (result == STREAMS_OK) result = rc;
        }
    }
    // Runs even after a failed element copy; its own answer is returned only when the elements all
    // went through.
    const int rc = StreamsData::CopyProperties(source, destination);
    return result != STREAMS_OK ? result : rc;
}

int StreamsDataMediaFeatures::AppendTo(StreamsDataMediaFeatures& registry) const {
    if (&registry == this) {
        // The copy is another object, so the call goes only one level deeper, and the record ends
        // up holding its own entries twice.
        const StreamsDataMediaFeatures copy(*this);
        return copy.AppendTo(registry);
    }
    // Check every list first, so a refused append leaves the registry whole.
    Lists merged = registry.m_lists;
    // The || chain ends at the first list that refuses. If types and toolkits fit but video does
    // not, merged is thrown away with the entries it has gained and the registry still has its old
    // lists.
    if (merged.types.Append(m_lists.types) != STREAMS_OK || merged.toolkits.Append(m_lists.toolkits) != STREAMS_OK ||
        merged.video.Append(m_lists.video) != STREAMS_OK || merged.audio.Append(m_lists.audio) != STREAMS_OK ||
        merged.lines.Append(m_lists.lines) != STREAMS_OK) {
        return STREAMS_OUT_OF_RANGE;
    }
    // The only write to the registry, reached once all five lists have been extended; its name and
    // time stamp are left alone.
    registry.m_lists = merged;
    return STREAMS_OK;
}
