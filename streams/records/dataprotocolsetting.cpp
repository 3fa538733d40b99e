#include "streams/records/dataprotocolsetting.h"

#include "streams/core/propertyrules.h"

namespace {

constexpr int kLastProperty = 6;

}  // namespace

StreamsDataProtocolSetting::StreamsDataProtocolSetting() { SetName("StreamsDataProtocolSetting"); }

int StreamsDataProtocolSetting::SetTypeTimeBase(int index, const QOVTimeBase& value) {
    switch (index) {
    case 1: m_p.deckTimeBase = value; return STREAMS_OK;
    case 4: m_p.cardTimeBase = value; return STREAMS_OK;
    default: return StreamsData::SetTypeTimeBase(index, value);
    }
}

int StreamsDataProtocolSetting::QueryTypeTimeBase(int index, QOVTimeBase& value) {
    switch (index) {
    case 1: value = m_p.deckTimeBase; return STREAMS_OK;
    case 4: value = m_p.cardTimeBase; return STREAMS_OK;
    default: return StreamsData::QueryTypeTimeBase(index, value);
    }
}

int StreamsDataProtocolSetting::SetType64(int index, int64_t value) {
    switch (index) {
    case 2: m_p.dropFrame = StreamsFlag(value); return STREAMS_OK;
    case 3: m_p.useClipRate = StreamsFlag(value); return STREAMS_OK;
    case 5: m_p.timecodeType = StreamsLow32(value); return STREAMS_OK;
    case 6: m_p.timecodeSource = StreamsLow32(value); return STREAMS_OK;
    default: return StreamsData::SetType64(index, value);
    }
}

int StreamsDataProtocolSetting::QueryType64(int index, int64_t& value) {
    switch (index) {
    case 2: value = m_p.dropFrame; return STREAMS_OK;
    case 3: value = m_p.useClipRate; return STREAMS_OK;
    case 5: value = m_p.timecodeType; return STREAMS_OK;
    case 6: value = m_p.timecodeSource; return STREAMS_OK;
    default: return StreamsData::QueryType64(index, value);
    }
}

int StreamsDataProtocolSetting::CopyProperty(StreamsData* source, StreamsData* destination, int index) {
    switch (index) {
    case 1:
    case 4: return CopyPropertyOfKind(source, destination, index, Kind::TimeBase);
    case 2:
    case 3:
    case 5:
    case 6: return CopyPropertyOfKind(source, destination, index, Kind::Value64);
    default: return StreamsData::CopyProperty(source, destination, index);
    }
}

int StreamsDataProtocolSetting::CopyProperties(StreamsData* source, StreamsData* destination) {
    return CopyPropertiesUpTo(source, destination, kLastProperty);
}

int StreamsDataProtocolSetting::Copy(StreamsData* source, StreamsData* destination) {
    return CopyRecord<StreamsDataProtocolSetting>(
        source, destination, [](const StreamsDataProtocolSetting& s, StreamsDataProtocolSetting& d) {
            d.m_p = s.m_p;
            return STREAMS_OK;
        });
}
