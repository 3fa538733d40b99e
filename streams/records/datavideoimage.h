// One picture. The bytes live in a block aligned to 4096 bytes, so the card
// device nodes can hand the picture address straight to a transfer; blocks
// only grow, so a stream of equal pictures allocates once.
//
//   1  width: raster (0, 0, width, height) left 0, right the low 32 bits;
//      reads the raster's width                                             0
//   2  height: the same for top and bottom                                  0
//   3  raster rectangle (SetTypeRect)                                0,0,0,0
//   4  pixel format as a four-character code (low 32 bits, zero-extended)
//                                                           unknown ("    ")
//   5  bytes per row, 32-bit, read back sign-extended                       0
//   6  frame number; on Read the frame requested                            0
//   7  rows stored bottom-up (flag)                                         0
//   8  address of the picture: aligned start + property 22; 0 while the
//      size is 0 (read only)
//   9  frame rate of the picture (SetTypeTimeBase)                   default
//  10  picture size, 0 to 268435456 bytes; sizes the block and resets 22.
//      Above (or negative): STREAMS_NO_ROOM, nothing changes               0
//  11  field order 0 progressive, 1 lower first, 2 upper first; other
//      values store 0 and answer 8; read back sign-extended                0
//  12  timecode as a frame count in the time base of property 9            0
//  13  carried and copied, 32-bit, read back sign-extended                 0
//  14  carried and copied                                                  0
//  15  side-data size, 0 to 1048576 bytes (above: STREAMS_NO_ROOM)         0
//  16  address of the side data; 0 while its size is 0 (read only)
//  17  pixel aspect ratio as a rectangle: width over height          0,0,1,1
//  18  time of capture in microseconds of the card's clock                 0
//  19  vertical-ancillary lines stored above the picture, 32-bit, read
//      back zero-extended                                                   0
//  20  the timecode of property 12 is drop-frame (flag)                    0
//  21  aligned start of the picture block; 0 while the size is 0 (read only)
//  22  offset of the picture from the aligned start, 0 to the picture size
//      (a DPX or BMP file read whole has its pixels there); outside: 0
//      stored, 8 answered                                                  0
//  23  capacity of the picture block in bytes (read only)
#pragma once

#include "streams/values/buffer.h"
#include "streams/values/fourcc.h"
#include "streams/core/streamsdata.h"

class StreamsDataVideoImage : public StreamsData {
public:
    // Property indexes; the numbers are the contract with plug-ins and
    // stored files.
    enum Property : int {
        Width = 1,
        Height = 2,
        Raster = 3,
        PixelFormat = 4,
        RowBytes = 5,
        Frame = 6,
        BottomUp = 7,
        Picture = 8,
        FrameRate = 9,
        Size = 10,
        FieldOrder = 11,
        Timecode = 12,
        Value13 = 13,
        Value14 = 14,
        SideDataSize = 15,
        SideData = 16,
        PixelAspect = 17,
        CaptureTime = 18,
        VancLines = 19,
        DropFrame = 20,
        BlockStart = 21,
        PictureOffset = 22,
        Capacity = 23,
    };

    static constexpr int64_t kMaxPictureSize = 268435456;
    static constexpr int64_t kMaxSideDataSize = 1048576;
    static constexpr int64_t kPictureAlignment = 4096;

    StreamsDataVideoImage();

    // The raster's views, the blocks and their addresses; the other
    // properties are answered from the table, which also names the frame
    // (6) as the request.
    int SetType64(int index, int64_t value) override;
    int QueryType64(int index, int64_t& value) override;
    int CopyProperty(StreamsData* source, StreamsData* destination, int index) override;
    // Also resets every property; the blocks stay allocated.
    int Stamp() override;
    // Every property, the picture and the side data; the copy's blocks are
    // reused when large enough.
    int Copy(StreamsData* source, StreamsData* destination) override;

    // Direct views for converters and devices: the picture (property 8) and
    // its size (property 10).
    uint8_t* GetPicture() const;
    int64_t GetPictureSize() const { return m_picture.GetSize(); }

private:
    static const StreamsPropertyTable& Table();

    struct Properties {
        StreamsRect raster;
        StreamsFourcc fourcc;
        int32_t rowBytes = 0;
        int64_t frame = 0;
        int32_t bottomUp = 0;
        QOVTimeBase timeBase;
        int32_t fieldOrder = 0;
        int64_t timecode = 0;
        int32_t value13 = 0;
        int64_t value14 = 0;
        StreamsRect aspect{0, 0, 1, 1};
        int64_t captureTime = 0;
        uint32_t ancillaryLines = 0;
        int32_t dropFrame = 0;
        int64_t offset = 0;
    };

    int SizePicture(int64_t size);
    int SizeSideData(int64_t size);

    Properties m_p;
    StreamsBuffer m_picture;
    StreamsBuffer m_side;
};
