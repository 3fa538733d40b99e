#include "streams/plugin/pluginrecord.h"

StreamsDataDynlib::StreamsDataDynlib() { Reset(); }

void StreamsDataDynlib::Reset() {
    SetName("StreamsDataDynlib");
    m_path = StreamsPath();
}

int StreamsDataDynlib::SetTypePath(int index, const StreamsPath& value) {
    if (index != Path) return StreamsData::SetTypePath(index, value);
    m_path = value;
    return STREAMS_OK;
}

int StreamsDataDynlib::QueryTypePath(int index, StreamsPath& value) {
    if (index != Path) return StreamsData::QueryTypePath(index, value);
    value = m_path;
    return STREAMS_OK;
}

int StreamsDataDynlib::CopyProperty(StreamsData* source, StreamsData* destination, int index) {
    if (index == Path) return CopyPropertyOfKind(source, destination, index, Kind::Path);
    return StreamsData::CopyProperty(source, destination, index);
}

int StreamsDataDynlib::CopyProperties(StreamsData* source, StreamsData* destination) {
    return CopyPropertiesUpTo(source, destination, Path);
}

int StreamsDataDynlib::Copy(StreamsData* source, StreamsData* destination) {
    return CopyRecord<StreamsDataDynlib>(source, destination, [](const StreamsDataDynlib& s, StreamsDataDynlib& d) {
        d.m_path = s.m_path;
        return STREAMS_OK;
    });
}
