#include "streams/records/datafile.h"

#include "streams/core/propertyrules.h"

namespace {

constexpr int kLastProperty = 10;

}  // namespace

StreamsDataFile::StreamsDataFile() { SetName("StreamsDataFile"); }

void StreamsDataFile::Reset() { m_p = Properties(); }

int StreamsDataFile::SetTypePath(int index, const StreamsPath& value) {
    if (index != 1) return StreamsData::SetTypePath(index, value);
    m_p.path = value;
    return STREAMS_OK;
}

int StreamsDataFile::QueryTypePath(int index, StreamsPath& value) {
    if (index != 1) return StreamsData::QueryTypePath(index, value);
    value = m_p.path;
    return STREAMS_OK;
}

int StreamsDataFile::SetType64(int index, int64_t value) {
    switch (index) {
    case 2: m_p.write = StreamsFlag(value); return STREAMS_OK;
    case 3: m_p.read = StreamsFlag(value); return STREAMS_OK;
    case 4: m_p.created = value; return STREAMS_OK;
    case 5: m_p.modified = value; return STREAMS_OK;
    case 6: m_p.size = value; return STREAMS_OK;
    case 7: m_p.deleteOnClose = StreamsFlag(value); return STREAMS_OK;
    case 8: m_p.flag8 = StreamsFlag(value); return STREAMS_OK;
    case 9: m_p.value9 = value; return STREAMS_OK;
    case 10: m_p.unbuffered = StreamsFlag(value); return STREAMS_OK;
    default: return StreamsData::SetType64(index, value);
    }
}

int StreamsDataFile::QueryType64(int index, int64_t& value) {
    switch (index) {
    case 2: value = m_p.write; return STREAMS_OK;
    case 3: value = m_p.read; return STREAMS_OK;
    case 4: value = m_p.created; return STREAMS_OK;
    case 5: value = m_p.modified; return STREAMS_OK;
    case 6: value = m_p.size; return STREAMS_OK;
    case 7: value = m_p.deleteOnClose; return STREAMS_OK;
    case 8: value = m_p.flag8; return STREAMS_OK;
    case 9: value = m_p.value9; return STREAMS_OK;
    case 10: value = m_p.unbuffered; return STREAMS_OK;
    default: return StreamsData::QueryType64(index, value);
    }
}

int StreamsDataFile::CopyProperty(StreamsData* source, StreamsData* destination, int index) {
    if (index == 1) return CopyPropertyOfKind(source, destination, index, Kind::Path);
    if (index >= 2 && index <= kLastProperty) return CopyPropertyOfKind(source, destination, index, Kind::Value64);
    return StreamsData::CopyProperty(source, destination, index);
}

int StreamsDataFile::CopyProperties(StreamsData* source, StreamsData* destination) {
    return CopyPropertiesUpTo(source, destination, kLastProperty);
}

int StreamsDataFile::Copy(StreamsData* source, StreamsData* destination) {
    return CopyRecord<StreamsDataFile>(source, destination, [](const StreamsDataFile& s, StreamsDataFile& d) {
        d.m_p = s.m_p;
        return STREAMS_OK;
    });
}
