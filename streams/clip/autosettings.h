// Chooses the card's video format and frame-buffer pixel format for playing
// out a clip: from the clip's media description and what the card's device
// node says it supports. The bridge node gives it the device's
// capabilities and the clip's description, then asks it (Do) to complete a
// device settings record, which it applies to the device.
//
// Used on the GUI thread only; it holds no lock.
#pragma once

#include "streams/records/datadevicefeatures.h"
#include "streams/records/datamedia.h"
#include "streams/core/streamslib.h"

#include <memory>

class StreamsAutoSettings : public StreamsLib {
public:
    // The kind of progressive format the device record's ProgressiveKind asks
    // for: any, segmented frames; any other value asks for formats without
    // segmented frames.
    static constexpr int kScanAny = -1;
    static constexpr int kScanSegmented = 1;
    // The field order that takes any.
    static constexpr int kAnyFieldOrder = 3;

    StreamsAutoSettings();
    ~StreamsAutoSettings() override;

    // "StreamsDataDeviceFeatures": the device's capabilities;
    // "StreamsDataMedia": the clip's description. Others
    // STREAMS_NOT_SUPPORTED, as everything after Close.
    int Set(StreamsData* record) override;
    int Query(StreamsData* record) override;
    // Both records "StreamsDataDevice": the new record becomes a copy of
    // the current one, with a VideoFormat and a PixelFormat chosen where the
    // current one has 0. STREAMS_NOT_SUPPORTED when no video format of the
    // device fits the clip (VideoFormat stays 0;
    // the pixel format is still chosen) or the records are of other
    // classes (the new one untouched).
    int Do(StreamsData* current, StreamsData* next) override;
    // Frees what it holds; Set, Query and Do then answer
    // STREAMS_NOT_SUPPORTED.
    int Close() override;

    // The device's video format that plays a clip of that rate, raster and
    // field order (kAnyFieldOrder: any): first one that a fixed table of
    // equivalent rasters and rates names, else the closest raster of the
    // same rate (containment: one the clip's raster fits in). 0 when none.
    virtual int FindVideoFormat(const QOVTimeBase& rate, const StreamsRect& raster, int fieldOrder,
                                bool containment, int scan);
    // The pixel format to play the clip in a video format: the squeezed
    // formats for squeezed rasters, the clip's own when the device has it,
    // else "2vuy" (2).
    virtual int FindPixelFormat(int videoFormat);

private:
    struct Block {
        StreamsDataDeviceFeatures features;
        StreamsDataMedia media;
    };
    std::unique_ptr<Block> m_block;
};
