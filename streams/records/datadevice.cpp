#include "streams/records/datadevice.h"

#include "streams/core/propertyrules.h"
#include "system/mediaformat.h"

namespace {

constexpr int kLastProperty = 19;
constexpr int64_t kLastPixelFormat = 30;
constexpr int64_t kLastVideoFormat = QOVVideoFormat::kCount - 1;

}  // namespace

StreamsDataDevice::StreamsDataDevice() { SetName("StreamsDataDevice"); }

QOVTimeBase StreamsDataDevice::GetTimeBase() { return QOVVideoFormat(m_p.videoFormat).GetTimeBase(); }

int StreamsDataDevice::SetType64(int index, int64_t value) {
    switch (index) {
    case 1: m_p.board = StreamsLow32(value); return STREAMS_OK;
    case 2: m_p.roles = value; return STREAMS_OK;
    case 3: m_p.key = StreamsLow32Unsigned(value); return STREAMS_OK;
    case 4: m_p.direction = StreamsLow32(value); return STREAMS_OK;
    case 5: m_p.features = value; return STREAMS_OK;
    case 6: return StreamsStoreInRange<int32_t>(m_p.pixelFormat, value, 0, kLastPixelFormat, 0);
    case 7: return StreamsStoreInRange<int32_t>(m_p.videoFormat, value, 0, kLastVideoFormat, 0);
    case 8: m_p.ringFirst = StreamsLow32Unsigned(value); return STREAMS_OK;
    case 9: m_p.drops = StreamsLow32Unsigned(value); return STREAMS_OK;
    case 10: m_p.ringLevel = StreamsLow32Unsigned(value); return STREAMS_OK;
    case 11: m_p.ringFrames = StreamsLow32Unsigned(value); return STREAMS_OK;
    case 12: m_p.progressiveKind = StreamsLow32(value); return STREAMS_OK;
    case 13: m_p.audioLayout = StreamsLow32(value); return STREAMS_OK;
    case 14: m_p.inputFormat = StreamsLow32(value); return STREAMS_OK;
    case 15: m_p.cardStatus = StreamsLow32(value); return STREAMS_OK;
    case 16: m_p.level1080p = StreamsLow32(value); return STREAMS_OK;
    case 17: m_p.stateFlag = StreamsFlag(value); return STREAMS_OK;
    case 18: m_p.squeeze = StreamsLow32(value); return STREAMS_OK;
    case 19: m_p.playoutFrames = StreamsLow32Unsigned(value); return STREAMS_OK;
    default: return StreamsData::SetType64(index, value);
    }
}

int StreamsDataDevice::QueryType64(int index, int64_t& value) {
    switch (index) {
    case 1: value = m_p.board; return STREAMS_OK;
    case 2: value = m_p.roles; return STREAMS_OK;
    case 3: value = m_p.key; return STREAMS_OK;
    case 4: value = m_p.direction; return STREAMS_OK;
    case 5: value = m_p.features; return STREAMS_OK;
    case 6: value = m_p.pixelFormat; return STREAMS_OK;
    case 7: value = m_p.videoFormat; return STREAMS_OK;
    case 8: value = m_p.ringFirst; return STREAMS_OK;
    case 9: value = m_p.drops; return STREAMS_OK;
    case 10: value = m_p.ringLevel; return STREAMS_OK;
    case 11: value = m_p.ringFrames; return STREAMS_OK;
    case 12: value = m_p.progressiveKind; return STREAMS_OK;
    case 13: value = m_p.audioLayout; return STREAMS_OK;
    case 14: value = m_p.inputFormat; return STREAMS_OK;
    case 15: value = m_p.cardStatus; return STREAMS_OK;
    case 16: value = m_p.level1080p; return STREAMS_OK;
    case 17: value = m_p.stateFlag; return STREAMS_OK;
    case 18: value = m_p.squeeze; return STREAMS_OK;
    case 19: value = m_p.playoutFrames; return STREAMS_OK;
    default: return StreamsData::QueryType64(index, value);
    }
}

int StreamsDataDevice::CopyProperty(StreamsData* source, StreamsData* destination, int index) {
    if (index >= 1 && index <= kLastProperty) return CopyPropertyOfKind(source, destination, index, Kind::Value64);
    return StreamsData::CopyProperty(source, destination, index);
}

int StreamsDataDevice::CopyProperties(StreamsData* source, StreamsData* destination) {
    return CopyPropertiesUpTo(source, destination, kLastProperty);
}

int StreamsDataDevice::Copy(StreamsData* source, StreamsData* destination) {
    return CopyRecord<StreamsDataDevice>(source, destination, [](const StreamsDataDevice& s, StreamsDataDevice& d) {
        d.m_p = s.m_p;
        return STREAMS_OK;
    });
}
