// The ancillary data of one frame: closed captions, timecode and raw
// ancillary bytes. Every value is a full signed 64-bit number unless noted.
//
//   1  carried and copied                                                   0
//   2  frame number; on Read the frame requested                            0
//   3, 4, 5  carried and copied                                             0
//   6  timecode offset: the caption of frame 2 is written at frame 2 + 6    0
//   7  carried and copied                                                   0
//   8  closed captions: two line-21 byte pairs in 32 bits; 0x80808080 means
//      no caption                                                           0
//   9  address of the raw bytes; 0 while the size is 0 (read only)
//  10  size of the raw bytes, 0 to 16384, grows the block only; above (or
//      negative): STREAMS_NO_ROOM, nothing changes; read back zero-extended 0
//  11  timecode of the frame as a frame count                               0
//  12  the timecode of property 11 is drop-frame                            0
#pragma once

#include "streams/values/buffer.h"
#include "streams/core/streamsdata.h"

class StreamsDataAncillary : public StreamsData {
public:
    // Property indexes; the numbers are the contract with plug-ins and
    // stored files.
    enum Property : int {
        Value1 = 1,
        Frame = 2,
        Value3 = 3,
        Value4 = 4,
        Value5 = 5,
        TimecodeOffset = 6,
        Value7 = 7,
        Captions = 8,
        RawBytes = 9,
        RawSize = 10,
        Timecode = 11,
        DropFrame = 12,
    };

    static constexpr int64_t kMaxRawSize = 16384;
    static constexpr uint32_t kNoCaption = 0x80808080u;

    StreamsDataAncillary();
    // Copies the other's values and raw bytes.
    explicit StreamsDataAncillary(const StreamsDataAncillary& other);
    StreamsDataAncillary& operator=(const StreamsDataAncillary&) = delete;

    int SetType64(int index, int64_t value) override;
    int QueryType64(int index, int64_t& value) override;
    int CopyProperty(StreamsData* source, StreamsData* destination, int index) override;
    // Also resets every property and frees the raw bytes.
    int Stamp() override;
    int Copy(StreamsData* source, StreamsData* destination) override;

    // Direct views of properties 9 and 10.
    uint8_t* GetRaw() const { return m_raw.GetSize() ? m_raw.GetAligned() : nullptr; }
    int64_t GetRawSize() const { return m_raw.GetSize(); }

private:
    static const StreamsPropertyTable& Table();
    void CopyBlock(const StreamsDataAncillary& other);

    struct Properties {
        // Properties 1 to 8, then 11 and 12.
        int64_t values[10] = {};
    };

    Properties m_p;
    StreamsBuffer m_raw;
};
