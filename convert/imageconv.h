// The table-driven pixel-format converter: rewrites a source picture into
// the target picture's format.
//
// It finds a converter for the pair of formats in its table, falls back to a
// byte swizzle between two 8-bit RGB layouts, and otherwise converts through
// the first intermediate format of the format table that both steps accept.
// Colour follows the picture height: BT.601 up to 576 lines, BT.709 above,
// in both directions. The rows run on the process-wide OpenMP team
// (convert/convertrun.h).
#pragma once

#include <cstdint>

#include "convert/streamsimage.h"
#include "streams/values/fourcc.h"
#include "streams/values/rect.h"
#include "system/qovtime.h"

class StreamsImageConv : public StreamsImage {
public:
    StreamsImageConv();

    using StreamsLib::Open;
    // StreamsImage::Open (its answer is this call's answer, the library's
    // STREAMS_NO_LIBRARY included: the node converts without the library),
    // then sets the team size by the converter's rule.
    int Open() override;
    // source and target "StreamsDataVideoImage": the target takes the
    // source's size, frame properties and picture in its own PixelFormat.
    // STREAMS_NOT_SUPPORTED for other records or a pair of formats with
    // no conversion; STREAMS_NO_ROOM when the source holds fewer bytes than
    // its rows need, or the target cannot take its picture.
    int Do(StreamsData* source, StreamsData* target) override;

    // Converts raw buffers; row bytes are the distance from one row to the
    // next ("YV12" ignores them). STREAMS_NO_ROOM for a null buffer, a
    // negative size, or row bytes too small for the width (the rows would
    // overlap or run past the buffer); STREAMS_NOT_SUPPORTED when no
    // conversion exists; 0 after converting.
    [[nodiscard]] virtual int ConvertBuffers(uint8_t* target, int64_t targetRowBytes, const StreamsFourcc& targetFormat,
                                             const uint8_t* source, int64_t sourceRowBytes,
                                             const StreamsFourcc& sourceFormat, int width, int height);
    // One range mapping (see BuildImageRangeTables in imageconvtables.h).
    virtual void BuildRangeTables(bool compress, float black, float white, uint8_t* bytes256, int32_t* ints1024,
                                  int32_t* ints1024To8, int32_t* ints256);
};

// The frame properties a converted picture takes over from its source,
// read before the target is written (the two may be one record).
struct ImageFrameProperties {
    int64_t width = 0, height = 0, bottomUp = 0, fieldOrder = 0, frame = 0, timecode = 0, captureTime = 0,
            dropFrame = 0;
    QOVTimeBase frameRate;
    StreamsRect pixelAspect;

    static ImageFrameProperties Read(StreamsData* source);
    // Sets them on the target one at a time: width, height, bottom-up,
    // field order, frame, timecode, rate, aspect, capture time, drop frame.
    void Write(StreamsData* target) const;
};

// The fewest bytes a row of width pixels of a format takes ("v210": whole
// six-pixel groups; 0 for "YV12", whose rows are planes).
int64_t ImageMinimumRowBytes(const StreamsFourcc& format, int width);
// The fewest bytes a picture takes with these row bytes.
int64_t ImageMinimumBytes(const StreamsFourcc& format, int width, int height, int64_t rowBytes);
