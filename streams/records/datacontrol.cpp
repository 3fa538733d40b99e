#include "streams/records/datacontrol.h"

#include "streams/core/propertyrules.h"

namespace {

constexpr int kLastProperty = 13;

}  // namespace

const char* StreamsDeviceStatusText(int status) {
    switch (status) {
    case kDeviceStatusOk: return "Ok";
    case kDeviceStatusLocal: return "Device is local";
    case kDeviceStatusTapeOut: return "Device tape out";
    case kDeviceStatusOffline: return "Device offline";
    case kDeviceStatusTapeError: return "Device tape error";
    case kDeviceStatusHardError: return "Device hard error";
    default: return "Unknown error";
    }
}

StreamsDataControl::StreamsDataControl() { SetName("StreamsDataControl"); }

StreamsDataControl::StreamsDataControl(int index, int64_t value) : StreamsDataControl() { SetType64(index, value); }

StreamsDataControl::StreamsDataControl(int index, int64_t value, int index2, int64_t value2) : StreamsDataControl() {
    SetType64(index, value);
    SetType64(index2, value2);
}

int StreamsDataControl::SetType64(int index, int64_t value) {
    switch (index) {
    case 1: return StreamsStoreInRange<int64_t>(m_p.command, value, 0, kCommandCount - 1, kCommandNone);
    case 2: m_p.argument = value; return STREAMS_OK;
    case 3: m_p.count = value; return STREAMS_OK;
    case 4: m_p.speed = value; return STREAMS_OK;
    case 6:
        return StreamsStoreClamped<int32_t>(m_p.status, StreamsLow32(value), kDeviceStatusOk, kDeviceStatusUnknown);
    case 8: m_p.time = value; return STREAMS_OK;
    case 9: m_p.argument9 = StreamsLow32(value); return STREAMS_OK;
    case 10: m_p.argument10 = value; return STREAMS_OK;
    case 11: m_p.callback = static_cast<intptr_t>(value); return STREAMS_OK;
    case 12: m_p.context = value; return STREAMS_OK;
    case 13: m_p.previewRate = value; return STREAMS_OK;
    default: return StreamsData::SetType64(index, value);
    }
}

int StreamsDataControl::QueryType64(int index, int64_t& value) {
    switch (index) {
    case 1: value = m_p.command; return STREAMS_OK;
    case 2: value = m_p.argument; return STREAMS_OK;
    case 3: value = m_p.count; return STREAMS_OK;
    case 4: value = m_p.speed; return STREAMS_OK;
    case 6: value = m_p.status; return STREAMS_OK;
    case 8: value = m_p.time; return STREAMS_OK;
    case 9: value = m_p.argument9; return STREAMS_OK;
    case 10: value = m_p.argument10; return STREAMS_OK;
    case 11: value = static_cast<int64_t>(m_p.callback); return STREAMS_OK;
    case 12: value = m_p.context; return STREAMS_OK;
    case 13: value = m_p.previewRate; return STREAMS_OK;
    default: return StreamsData::QueryType64(index, value);
    }
}

int StreamsDataControl::SetTypeTimeBase(int index, const QOVTimeBase& value) {
    if (index != 5) return StreamsData::SetTypeTimeBase(index, value);
    m_p.timeBase = value;
    return STREAMS_OK;
}

int StreamsDataControl::QueryTypeTimeBase(int index, QOVTimeBase& value) {
    if (index != 5) return StreamsData::QueryTypeTimeBase(index, value);
    value = m_p.timeBase;
    return STREAMS_OK;
}

int StreamsDataControl::SetTypePath(int index, const StreamsPath& value) {
    if (index != 7) return StreamsData::SetTypePath(index, value);
    m_p.statusText = value;
    return STREAMS_OK;
}

int StreamsDataControl::QueryTypePath(int index, StreamsPath& value) {
    if (index != 7) return StreamsData::QueryTypePath(index, value);
    value = m_p.statusText;
    return STREAMS_OK;
}

int StreamsDataControl::CopyProperty(StreamsData* source, StreamsData* destination, int index) {
    switch (index) {
    case 5: return CopyPropertyOfKind(source, destination, index, Kind::TimeBase);
    case 7: return CopyPropertyOfKind(source, destination, index, Kind::Path);
    default:
        if (index >= 1 && index <= kLastProperty) return CopyPropertyOfKind(source, destination, index, Kind::Value64);
        return StreamsData::CopyProperty(source, destination, index);
    }
}

int StreamsDataControl::CopyProperties(StreamsData* source, StreamsData* destination) {
    return CopyPropertiesUpTo(source, destination, kLastProperty);
}

int StreamsDataControl::Copy(StreamsData* source, StreamsData* destination) {
    return CopyRecord<StreamsDataControl>(source, destination, [](const StreamsDataControl& s, StreamsDataControl& d) {
        d.m_p = s.m_p;
        return STREAMS_OK;
    });
}
