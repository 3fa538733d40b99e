/*
 * Routes records by type to whatever handles them. Query and Set serve the two held settings
 * records and pass others to StreamsLib. ReadCardRecord and WriteCardRecord do the sorting for
 * derived card nodes: serial records go to the card passed in, frames and bare media records to
 * the virtual PrepareCaptureFrame and TransferFrame, so the routing here reaches a derived node's
 * own transfer.
 */
#include "card/streamsdevice.h"

#include "card/devicechannel.h"
#include "streams/records/databuffer.h"
#include "streams/records/datacontrol.h"
#include "streams/records/dataframe.h"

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
bool StreamsDevice::LastFrameEdge(int64_t*) { return false; }

int StreamsDevice::PrepareCaptureFrame(StreamsDataFrame*) { return STREAMS_NOT_SUPPORTED; }

// Playout needs only this overridden. Capture needs PrepareCaptureFrame too, since its
// STREAMS_NOT_SUPPORTED would end the read before any transfer.
int StreamsDevice::TransferFrame(StreamsDataFrame*, bool) { return STREAMS_NOT_SUPPORTED; }

int StreamsDevice::ReadCardRecord(StreamsData* record, CJUX2Card* serialCard) {
    if (IsRecord(record, "StreamsDataBuffer")) {
        // Without a serial card the record type is known but cannot be served, hence
        // STREAMS_REFUSED and not STREAMS_NOT_SUPPORTED.
        if (!serialCard) return STREAMS_REFUSED;
        return JUX2DeviceSerialRead(*serialCard, static_cast<StreamsDataBuffer*>(record));
    }
    // Only the size query is answered here; a control record with another command goes on to the
    // tests below.
    if (IsRecord(record, "StreamsDataControl") &&
        record->GetType64(StreamsDataControl::Command) == kCommandQuerySize) {
        // Bytes waiting on the line, asked without waiting for any: a purge
        // before each deck transaction must not sleep on a quiet line.
        if (!serialCard) return STREAMS_REFUSED;
        // The caller learns only whether bytes wait, 1 or 0, so a 1 does not tell how many to
        // read.
        return record->SetType64(StreamsDataControl::Argument, JUX2DeviceSerialWaiting(*serialCard) ? 1 : 0);
    }
    if (IsRecord(record, "StreamsDataFrame")) {
        auto* frame = static_cast<StreamsDataFrame*>(record);
        // Preparing comes first because it describes the frame's records by the card's format; if
        // it fails, its code is returned and nothing is transferred.
        const int prepared = PrepareCaptureFrame(frame);
        return prepared == STREAMS_OK ? TransferFrame(frame, false) : prepared;
    }
    if (IsRecord(record, "StreamsDataVideoImage") || IsRecord(record, "StreamsDataBlip") ||
        IsRecord(record, "StreamsDataAncillary")) {
        return WithTemporaryFrame(record, false);
    }
    return STREAMS_NOT_SUPPORTED;
}

int StreamsDevice::WriteCardRecord(StreamsData* record, CJUX2Card* serialCard) {
    if (IsRecord(record, "StreamsDataBuffer")) {
        if (!serialCard) return STREAMS_REFUSED;
        return JUX2DeviceSerialWrite(*serialCard, static_cast<StreamsDataBuffer*>(record));
    }
    if (IsRecord(record, "StreamsDataFrame")) return TransferFrame(static_cast<StreamsDataFrame*>(record), true);
    if (IsRecord(record, "StreamsDataVideoImage") || IsRecord(record, "StreamsDataBlip") ||
        IsRecord(record, "StreamsDataAncillary")) {
        return WithTemporaryFrame(record, true);
    }
    // The qualified name bypasses virtual dispatch. A plain Write call would reach the derived
    // node's override, and one that calls this helper would recurse without end.
    return StreamsDevice::Write(record);
}

int StreamsDevice::WithTemporaryFrame(StreamsData* record, bool playout) {
    // The frame lives only for this call, so an override of PrepareCaptureFrame or TransferFrame
    // must not keep its address after returning.
    StreamsDataFrame frame;
    const int added = frame.AddData(record, true);
    if (added != STREAMS_OK) return added;
    // Playout skips preparing, as the caller's record already describes its data.
    if (playout) return TransferFrame(&frame, true);
    const int prepared = PrepareCaptureFrame(&frame);
    return prepared == STREAMS_OK ? TransferFrame(&frame, false) : prepared;
}
