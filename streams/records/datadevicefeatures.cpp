#include "streams/records/datadevicefeatures.h"

#include "streams/core/propertyrules.h"

StreamsDataDeviceFeatures::StreamsDataDeviceFeatures() { Reset(); }

void StreamsDataDeviceFeatures::Reset() {
    SetName("StreamsDataDeviceFeatures");
    m_p = Properties();
}

int StreamsDataDeviceFeatures::SetTypePath(int index, const StreamsPath& value) {
    if (index != 1) return StreamsData::SetTypePath(index, value);
    m_p.name = value;
    return STREAMS_OK;
}

int StreamsDataDeviceFeatures::QueryTypePath(int index, StreamsPath& value) {
    if (index != 1) return StreamsData::QueryTypePath(index, value);
    value = m_p.name;
    return STREAMS_OK;
}

int StreamsDataDeviceFeatures::SetTypeAudioBase(int index, const QOVAudioBase& value) {
    if (index != 7) return StreamsData::SetTypeAudioBase(index, value);
    m_p.audio = value;
    return STREAMS_OK;
}

int StreamsDataDeviceFeatures::QueryTypeAudioBase(int index, QOVAudioBase& value) {
    if (index != 7) return StreamsData::QueryTypeAudioBase(index, value);
    value = m_p.audio;
    return STREAMS_OK;
}

int StreamsDataDeviceFeatures::SetType64N(int index, int64_t value, int n) {
    switch (index) {
    case 3: return m_p.pixelFormats.Set(n, StreamsLow32(value));
    case 5: return m_p.videoFormats.Set(n, StreamsLow32(value));
    default: return StreamsData::SetType64N(index, value, n);
    }
}

int StreamsDataDeviceFeatures::QueryType64N(int index, int64_t& value, int n) {
    const StreamsPropertyList<int32_t>* list = nullptr;
    switch (index) {
    case 3: list = &m_p.pixelFormats; break;
    case 5: list = &m_p.videoFormats; break;
    default: return StreamsData::QueryType64N(index, value, n);
    }
    int32_t element = 0;
    // Past the end the output stays as it was: callers preset it.
    if (list->Get(n, element) == STREAMS_OK) value = element;
    return STREAMS_OK;
}

int StreamsDataDeviceFeatures::SetType64(int index, int64_t value) {
    if (index != 6) return StreamsData::SetType64(index, value);
    m_p.flags = value;
    return STREAMS_OK;
}

int StreamsDataDeviceFeatures::QueryType64(int index, int64_t& value) {
    switch (index) {
    case 2: value = m_p.pixelFormats.Count(); return STREAMS_OK;
    case 4: value = m_p.videoFormats.Count(); return STREAMS_OK;
    case 6: value = m_p.flags; return STREAMS_OK;
    default: return StreamsData::QueryType64(index, value);
    }
}

int StreamsDataDeviceFeatures::Copy(StreamsData* source, StreamsData* destination) {
    return CopyRecord<StreamsDataDeviceFeatures>(
        source, destination, [](const StreamsDataDeviceFeatures& s, StreamsDataDeviceFeatures& d) {
            d.m_p = s.m_p;
            return STREAMS_OK;
        });
}
