// What a card device offers: its name, pixel and video formats, capability
// flags and audio format. The card device nodes fill it; the automatic
// settings node keeps a copy.
//
//   1  device name (SetTypePath, QueryTypePath)                         empty
//   2  number of pixel formats (QueryType64)                                0
//   3  element n: a pixel-format number the device supports (32-bit,
//      read back sign-extended)
//   4  number of video formats (QueryType64)                                0
//   5  element n: a video-format number (0 to 77) the device supports
//      (32-bit, read back sign-extended)
//   6  capability flags (64-bit; the bits are the card device node's)       0
//   7  the device's audio format (SetTypeAudioBase)
//                                   48000 Hz, 2 bytes, 0 channels, flags clear
//
// Setting element n of 3 or 5 grows that list to n + 1 entries, new ones 0,
// at most 1024 (n of 1024 or more answers 8). Reading an element past the
// end leaves the output untouched and answers 0.
#pragma once

#include "streams/core/propertylist.h"
#include "streams/core/streamsdata.h"

class StreamsDataDeviceFeatures : public StreamsData {
public:
    // Property indexes; the numbers are the contract with plug-ins and
    // stored files.
    enum Property : int {
        Name = 1,
        PixelFormatCount = 2,
        PixelFormats = 3,
        VideoFormatCount = 4,
        VideoFormats = 5,
        Capabilities = 6,
        Audio = 7,
    };

    StreamsDataDeviceFeatures();

    int SetType64N(int index, int64_t value, int n) override;
    int QueryType64N(int index, int64_t& value, int n) override;

    // Empty name and lists, flags 0, the default audio format.
    void Reset();

private:
    static const StreamsPropertyTable& Table();

    struct Properties {
        StreamsPath name;
        StreamsPropertyList<int32_t> pixelFormats;
        StreamsPropertyList<int32_t> videoFormats;
        int64_t flags = 0;
        QOVAudioBase audio;
    };

    Properties m_p;
};
