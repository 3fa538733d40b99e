// Paints rectangles of one colour into a picture of any packed format: the
// scaler blacks out the part of its target outside the scaled picture with
// it.
#pragma once

#include <cstdint>
#include <vector>

#include "streams/values/color.h"
#include "streams/values/fourcc.h"
#include "streams/values/rect.h"

class StreamsGraphics {
public:
    StreamsGraphics() = default;
    virtual ~StreamsGraphics() = default;

    StreamsGraphics(const StreamsGraphics&) = delete;
    StreamsGraphics& operator=(const StreamsGraphics&) = delete;

    // The fill colour; black after construction.
    void SetColor(const StreamsColor& color) { m_fill = color; }
    // The picture: bounds (0, 0, width, height), where a negative width or
    // height puts that edge at the origin instead.
    void SetBuffer(int width, int height, uint8_t* buffer, int64_t rowBytes, const StreamsFourcc& format);
    // The rectangle clipped to the bounds; nothing without a buffer or when
    // that is empty. Pixels left of the buffer's start are never written.
    void FillRect(const StreamsRect& rect);
    // Everything of the bounds outside the rectangle (clipped to the
    // bounds): the bands above and below it and its rows left and right of
    // it; all of the bounds when the rectangle lies wholly outside them.
    void FillOutside(const StreamsRect& rect);

    const StreamsRect& GetBounds() const { return m_bounds; }

private:
    StreamsColor m_fill;
    // One row of the fill colour, kept so that filling (once or twice per
    // frame when a picture is fitted) does not allocate.
    std::vector<uint8_t> m_fillRow;
    StreamsColor m_second;  // not used by the scaler
    StreamsRect m_bounds;
    StreamsFourcc m_format;
    uint8_t* m_buffer = nullptr;
    int64_t m_rowBytes = 0;
};
