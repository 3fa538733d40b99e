// The scaler: resizes one picture into another of the same pixel format,
// with an optional source rectangle (crop), an optional target rectangle
// (letterbox or placement), field extraction, bottom-up handling and a
// vertical flip, steered by a StreamsDataScale record.
//
// Equal rectangle sizes copy the picture (shifted when the rectangles lie
// apart). Other sizes use the image-primitives library where it is loaded,
// else nearest neighbour for every packed format with whole-byte pixels
// (8-bit 4:2:2 moves whole Cb Y Cr Y groups). Nothing is ever written
// outside the target picture, whatever the rectangles; the part of the
// target outside the target rectangle is painted black, and the whole
// target when scaling failed.
#pragma once

#include <cstdint>

#include "convert/streamsgraphics.h"
#include "convert/streamsimage.h"
#include "streams/records/datascale.h"
#include "streams/values/fourcc.h"
#include "streams/values/rect.h"

// How the library's resize treats a format.
enum ScaleKind : int {
    kScaleKindNone = 0,    // the library does not resize it
    kScaleKindPairs = 1,   // "2vuy": pixel pairs
    kScaleKind4Bytes = 2,  // 8-bit components in 4 bytes
    kScaleKind3Bytes = 3,  // 8-bit components in 3 bytes
};
ScaleKind ScaleKindOf(const StreamsFourcc& format);

class StreamsImageScale : public StreamsImage {
public:
    StreamsImageScale();
    ~StreamsImageScale() override;

    // A "StreamsDataScale" record: the settings are copied in or out.
    int Query(StreamsData* record) override;
    int Set(StreamsData* record) override;
    // source and target "StreamsDataVideoImage"; the caller sets the target's
    // Width and Height. STREAMS_NOT_SUPPORTED for other records, a
    // source without size or a format no path can scale; STREAMS_NO_ROOM
    // when the source holds fewer bytes than its rows need or a buffer is
    // missing. The target takes the source's format.
    int Do(StreamsData* source, StreamsData* target) override;

    // The source picture moved by (dx, dy) (dx cut to whole pixel groups),
    // clipped to the target; bottomUp reads the source rows in reverse.
    [[nodiscard]] virtual int Blit(uint8_t* target, int64_t targetRowBytes, int targetWidth, int targetHeight,
                                   const uint8_t* source, int64_t sourceRowBytes, int sourceWidth, int sourceHeight,
                                   int dx, int dy, const StreamsFourcc& format, bool bottomUp);
    // The source rectangle into the target rectangle; flip turns the target
    // rectangle's rows upside down afterwards.
    [[nodiscard]] virtual int Resize(uint8_t* target, int64_t targetRowBytes, int targetWidth, int targetHeight,
                                     const StreamsRect& targetRect, const uint8_t* source, int64_t sourceRowBytes,
                                     int sourceWidth, int sourceHeight, const StreamsRect& sourceRect, bool flip,
                                     const StreamsFourcc& format);
    // Nearest neighbour; writes only inside the target picture and reads only
    // inside the source picture. STREAMS_NOT_SUPPORTED for a format without
    // whole-byte pixels (planar or "v210").
    [[nodiscard]] virtual int ResizeNearest(uint8_t* target, int64_t targetRowBytes, int targetWidth, int targetHeight,
                                            const StreamsRect& targetRect, const uint8_t* source,
                                            int64_t sourceRowBytes, int sourceWidth, int sourceHeight,
                                            const StreamsRect& sourceRect, const StreamsFourcc& format);
    // Upside down in place; STREAMS_BAD_DATA for a null buffer or a row
    // bytes, width or height below 1.
    [[nodiscard]] virtual int FlipVertical(uint8_t* buffer, int64_t rowBytes, int width, int height,
                                           const StreamsFourcc& format);
    [[nodiscard]] virtual int FlipRows(uint8_t* buffer, int64_t rowBytes, int width, int height);

private:
    StreamsDataScale m_settings;
    // Paints the margins around the placed picture; a member so that its
    // fill row is allocated once, not for every frame.
    StreamsGraphics m_graphics;
};
