// The framework node every card device node derives from: it keeps the
// device settings record and the capabilities record that callers set and
// query, and declares the device operations the card nodes fill in.
//
// Calling order: Set (StreamsDataDevice), OpenDevice, then the node's own
// commands and frames, Close.
#pragma once

#include "streams/records/datadevice.h"
#include "streams/records/datadevicefeatures.h"
#include "streams/core/streamslib.h"

#include <cstdint>

class CJUX2Card;
class StreamsDataFrame;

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
    [[nodiscard]] virtual int OpenDevice(int take);

    // Formats by the framework's numbers; the base has no card: false or 0.
    virtual bool SetVideoFormat(int format);
    virtual int GetVideoFormat();
    virtual bool SetPixelFormat(int format);
    virtual int GetPixelFormat();
    virtual int GetInputVideoFormat();
    virtual int GetAudioChannelCount();
    virtual bool IsRegister10367Clear();

    // When the card's frame now running began (microseconds of the
    // monotonic clock); the base has no card: false.
    [[nodiscard]] virtual bool LastFrameEdge(int64_t* microseconds);

    // Describes the records of a capture frame by the card's format; the
    // base has no card: STREAMS_NOT_SUPPORTED.
    [[nodiscard]] virtual int PrepareCaptureFrame(StreamsDataFrame* frame);
    // Moves one frame through the capture (playout false) or playout ring;
    // the base has no card: STREAMS_NOT_SUPPORTED.
    [[nodiscard]] virtual int TransferFrame(StreamsDataFrame* frame, bool playout);

protected:
    // The Read and Write of a card node: frames and bare video, audio and
    // ancillary records go through the rings, serial bytes (StreamsDataBuffer)
    // through serialCard. Write leaves commands to the node itself.
    int ReadCardRecord(StreamsData* record, CJUX2Card* serialCard);
    int WriteCardRecord(StreamsData* record, CJUX2Card* serialCard);

    StreamsDataDevice m_device;
    StreamsDataDeviceFeatures m_features;

private:
    // A bare record travels in a frame of its own, borrowed.
    int WithTemporaryFrame(StreamsData* record, bool playout);
};
