// The test-pattern node: a source node that fills a video image with a test
// picture. The playback engine makes its black frames with it, and the GUI
// offers the list it publishes.
//
// Pictures, by the PatternId of the request, a StreamsDataPattern:
//   0-15  the base library's generator (system/testpattern.h) in "v210":
//         colour bars 100 % and 75 %, ramp, multiburst, line sweep, check
//         field, flat field, multi-pattern, black, white, border, linear
//         ramp, slant ramp, zone plate, colour quadrants, quadrant border.
//         The stored pictures (0-7) exist only for the rasters the list
//         names; the synthetic ones (8-15) draw at any size.
//   16    a solid matte of the FirstColor in "BGRA".
//   21    the image-primitives library's Jaehne picture in "BGRA".
//   22    the library's horizontal ramp in "BGRA": offset FirstValue percent
//         of the width, slope SecondValue / 100.
// The size of every picture is the Width and Height of the geometry, a
// StreamsDataMedia set on the node.
//
// The library is never present on Linux: Open then answers
// STREAMS_NO_LIBRARY, the list leaves out the library's two pictures and the
// node draws every other picture all the same.
#pragma once

#include <cstdint>
#include <vector>

#include "convert/streamsimage.h"
#include "streams/values/color.h"
#include "streams/records/datamedia.h"
#include "streams/records/datapattern.h"
#include "streams/records/datapatternfeatures.h"

class StreamsImagePattern : public StreamsImage {
public:
    StreamsImagePattern();
    ~StreamsImagePattern() override;

    using StreamsLib::Open;
    // StreamsImage::Open (which loads the library), then publishes the
    // pattern list and sets the geometry's Flag16. Answers
    // StreamsImage::Open's answer; the node counts as open only when that is
    // 0.
    int Open() override;
    // Releases the library and closes; the list, the request and the
    // geometry are kept.
    int Close() override;
    // "StreamsDataPattern" becomes the request, "StreamsDataMedia" the
    // geometry.
    int Set(StreamsData* record) override;
    // A copy of the request, the pattern list
    // ("StreamsDataVideoImagePatternFeatures") or the geometry.
    int Query(StreamsData* record) override;
    // A "StreamsDataVideoImage" receives the requested picture: its
    // PixelFormat, Size, RowBytes, Width and Height are set and the whole
    // picture is drawn. STREAMS_NOT_SUPPORTED for another
    // record, an unknown pattern id, a library picture without the library,
    // a geometry without width or height, or a stored picture on a raster it
    // does not exist for; STREAMS_NO_ROOM when the picture would be larger
    // than a video image holds (nothing is drawn); STREAMS_NO_LIBRARY when a
    // library routine failed.
    int Read(StreamsData* record) override;

    virtual bool IsOpen() const { return m_open; }

private:
    void FillPatternList();
    [[nodiscard]] int DrawGenerated(int32_t id, int width, int height, uint8_t* picture, int64_t size);
    [[nodiscard]] int DrawMatte(uint8_t* picture, int width, int height, int64_t rowBytes, const StreamsColor& colour);

    StreamsDataPattern m_request;
    StreamsDataVideoImagePatternFeatures m_patterns;
    StreamsDataMedia m_geometry;
    bool m_open = false;
    // The generator's frame, kept between reads so a stream of pictures of
    // one size allocates once.
    std::vector<uint8_t> m_frame;
};
