#include "streams/plugin/pluginrecord.h"

StreamsDataDynlib::StreamsDataDynlib() { Reset(); }

void StreamsDataDynlib::Reset() {
    SetName("StreamsDataDynlib");
    m_path = StreamsPath();
}

int StreamsDataDynlib::SetTypePath(int index, const StreamsPath& value) {
    if (index != 1) return StreamsData::SetTypePath(index, value);
    m_path = value;
    return STREAMS_OK;
}

int StreamsDataDynlib::QueryTypePath(int index, StreamsPath& value) {
    if (index != 1) return StreamsData::QueryTypePath(index, value);
    value = m_path;
    return STREAMS_OK;
}

int StreamsDataDynlib::CopyProperty(StreamsData* source, StreamsData* destination, int index) {
    if (index == 1) return CopyPropertyOfKind(source, destination, index, Kind::Path);
    return StreamsData::CopyProperty(source, destination, index);
}

int StreamsDataDynlib::CopyProperties(StreamsData* source, StreamsData* destination) {
    return CopyPropertiesUpTo(source, destination, 1);
}

int StreamsDataDynlib::Copy(StreamsData* source, StreamsData* destination) {
    return CopyRecord<StreamsDataDynlib>(source, destination, [](const StreamsDataDynlib& s, StreamsDataDynlib& d) {
        d.m_path = s.m_path;
        return STREAMS_OK;
    });
}
