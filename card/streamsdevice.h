// The framework node every card device node derives from: it keeps the
// device settings record and the capabilities record that callers set and
// query, and declares the device operations the card nodes fill in.
//
// Calling order: Set (StreamsDataDevice), OpenDevice, then the node's own
// commands and frames, Close.
#pragma once

#include "streams/datadevice.h"
#include "streams/datadevicefeatures.h"
#include "streams/streamslib.h"

class StreamsDevice : public StreamsLib {
public:
    StreamsDevice();
    ~StreamsDevice() override;

    using StreamsLib::Open;

    // StreamsDataDevice and StreamsDataDeviceFeatures: a copy of the held
    // record; others STREAMS_NOT_SUPPORTED.
    int Query(StreamsData* record) override;
    // The same two records are copied into the held ones.
    int Set(StreamsData* record) override;
    int Close() override;
    // A plain device has nothing to read.
    int Read(StreamsData* record) override;
    int Write(StreamsData* record) override;

    // Opens the device named by the held device record; here only the node
    // open. take: take the card for this process.
    virtual int OpenDevice(int take);

    // Formats by the framework's numbers; the base has no card: false or 0.
    virtual bool SetVideoFormat(int format);
    virtual int GetVideoFormat();
    virtual bool SetPixelFormat(int format);
    virtual int GetPixelFormat();
    virtual int GetInputVideoFormat();
    virtual int GetAudioChannelCount();
    virtual bool IsRegister10367Clear();

protected:
    StreamsDataDevice m_device;
    StreamsDataDeviceFeatures m_features;
};
