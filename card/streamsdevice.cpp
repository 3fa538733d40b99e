#include "card/streamsdevice.h"

StreamsDevice::StreamsDevice() { SetName("StreamsDevice"); }

StreamsDevice::~StreamsDevice() = default;

int StreamsDevice::Query(StreamsData* record) {
    if (IsRecord(record, "StreamsDataDevice")) return m_device.Query(record);
    if (IsRecord(record, "StreamsDataDeviceFeatures")) return m_features.Query(record);
    return StreamsLib::Query(record);
}

int StreamsDevice::Set(StreamsData* record) {
    if (IsRecord(record, "StreamsDataDevice")) return m_device.Set(record);
    if (IsRecord(record, "StreamsDataDeviceFeatures")) return m_features.Set(record);
    return StreamsLib::Set(record);
}

int StreamsDevice::Close() { return StreamsLib::Close(); }

int StreamsDevice::Read(StreamsData*) { return STREAMS_NOT_SUPPORTED; }

int StreamsDevice::Write(StreamsData* record) { return StreamsLib::Write(record); }

int StreamsDevice::OpenDevice(int) { return StreamsLib::Open(); }

bool StreamsDevice::SetVideoFormat(int) { return false; }
int StreamsDevice::GetVideoFormat() { return 0; }
bool StreamsDevice::SetPixelFormat(int) { return false; }
int StreamsDevice::GetPixelFormat() { return 0; }
int StreamsDevice::GetInputVideoFormat() { return 0; }
int StreamsDevice::GetAudioChannelCount() { return 0; }
bool StreamsDevice::IsRegister10367Clear() { return false; }
