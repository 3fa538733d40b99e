/*
 * Routes records by type: serial settings live in m_serial, while byte buffers and commands go to
 * a device node held in m_device. OpenDevice reads the card index from m_serial, so a later Set
 * takes effect at the next OpenDevice. Read and Write hold m_deviceLock shared during the device
 * call, so DeleteDevice, which takes it exclusively, cannot destroy the node under a running
 * transfer.
 */
#include "card/iojuxserial.h"

#include "streams/records/databuffer.h"
#include "streams/records/datadevice.h"

#include <mutex>

StreamsIoJuxSerial::StreamsIoJuxSerial() : StreamsIoJuxSerial(std::make_unique<StreamsDeviceFactory>()) {}

StreamsIoJuxSerial::StreamsIoJuxSerial(std::unique_ptr<StreamsDeviceFactory> factory) : m_factory(std::move(factory)) {
    SetName("StreamsIoJuxSerial");
}

StreamsIoJuxSerial::~StreamsIoJuxSerial() { DeleteDevice(); }

int StreamsIoJuxSerial::Query(StreamsData* record) {
    if (IsRecord(record, "StreamsDataSerial")) return m_serial.Query(record);
    return StreamsIo::Query(record);
}

int StreamsIoJuxSerial::Set(StreamsData* record) {
    if (IsRecord(record, "StreamsDataSerial")) return m_serial.Set(record);
    return StreamsIo::Set(record);
}

int StreamsIoJuxSerial::OpenDevice(int flag) {
    const int opened = StreamsLib::Open();
    if (opened != STREAMS_OK) return opened;
    // The old node goes before the checks below, so a refused index or a failed open also ends its
    // service.
    DeleteDevice();

    const int64_t card = m_serial.GetType64(StreamsDataSerial::Card);
    // The setting has 64 bits and the factory takes 32: unchecked, 4294967296 would be cast to
    // card 0.
    if (card < 0 || card > int64_t(UINT32_MAX)) return STREAMS_REFUSED;
    std::unique_ptr<StreamsDevice> device(m_factory->CreateDevice(uint32_t(card), uint8_t(flag)));
    if (!device) return STREAMS_REFUSED;
    StreamsDataDevice settings;
    settings.SetType64(StreamsDataDevice::Board, card);
    settings.SetType64(StreamsDataDevice::Roles, kDeviceRoleSerial);
    device->Set(&settings);
    // No key: the card stays with the node that took it for the
    // application.
    const int result = device->OpenDevice(1);
    if (result != STREAMS_OK) {
        // The node is still local here, so the return deletes it and m_device stays empty.
        device->Close();
        return result;
    }
    // The open ran without the lock, which is needed just to hand over the pointer.
    std::unique_lock<std::shared_mutex> lock(m_deviceLock);
    m_device = std::move(device);
    return STREAMS_OK;
}

void StreamsIoJuxSerial::DeleteDevice() {
    std::unique_lock<std::shared_mutex> lock(m_deviceLock);
    if (!m_device) return;
    m_device->Close();
    m_device.reset();
}

int StreamsIoJuxSerial::Close() {
    DeleteDevice();
    StreamsLib::Close();
    return STREAMS_OK;
}

int StreamsIoJuxSerial::Read(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataBuffer")) return StreamsIo::Read(record);
    std::shared_lock<std::shared_mutex> lock(m_deviceLock);
    if (m_device) return m_device->Read(record);
    static_cast<StreamsDataBuffer*>(record)->SetTransferred(0);
    return STREAMS_NOT_OPEN;
}

int StreamsIoJuxSerial::Write(StreamsData* record) {
    const bool bytes = IsRecord(record, "StreamsDataBuffer");
    if (!bytes && !IsRecord(record, "StreamsDataControl")) return StreamsLib::Write(record);
    std::shared_lock<std::shared_mutex> lock(m_deviceLock);
    if (m_device) return m_device->Write(record);
    // A command record is not a StreamsDataBuffer, so the cast must stay behind this test.
    if (bytes) static_cast<StreamsDataBuffer*>(record)->SetTransferred(0);
    return STREAMS_NOT_OPEN;
}
