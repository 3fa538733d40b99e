/*
 * Copies, crops, places or resizes one video image into another of the same pixel format. Do
 * checks the source, fills in the target's fields, works out the two rectangles from the stored
 * settings and calls Resize, then paints black whatever the picture did not cover. Resize takes
 * the cheapest path that fits: Blit for rectangles of equal size, else the image-primitives
 * library, else ResizeNearest, with FlipVertical last if rows must be reversed. The row loops run
 * through ConvertRows, whose callbacks each handle a range of rows. The settings stay in force
 * from one Do to the next until Set replaces them.
 */
#include "convert/imagescale.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "convert/convertrun.h"
#include "convert/imageconv.h"
#include "convert/ippcalls.h"
#include "convert/streamsgraphics.h"
#include "streams/records/datavideoimage.h"
#include "streams/dynlib/dynlibipp.h"

namespace {

// Any 8-bit YCbCr format other than the planar YV12 counts as 4:2:2 here, and UnitOf then gives it
// 4 bytes for 2 pixels.
bool IsYcc422x8(const StreamsFourcc& f) {
    return f.GetColorModel() == kColorModelYcc && f.GetBitsPerComponent() == 8 &&
           f.GetBaseFourcc() != StreamsFourccCode("YV12");
}

// The unit nearest neighbour and the copy move: unitBytes for every
// unitPixels pixels. 0 bytes for a format whose pixels are not whole bytes
// in one plane.
struct Unit {
    // 0 marks a format that cannot be moved in whole units; Resize, ResizeNearest and Blit test
    // for it before they compute anything with the unit.
    int bytes;
    // At least 1 even where bytes is 0, so it can be used as a divisor.
    int pixels;
};

// The grouped formats, 8-bit 4:2:2 and v210, are recognised before the GetGroupPixels test, which
// lets only formats with one pixel to a group through.
Unit UnitOf(const StreamsFourcc& f) {
    if (!f.IsVideo()) return {0, 1};
    if (IsYcc422x8(f)) return {4, 2};
    if (f.GetBaseFourcc() == StreamsFourccCode("v210")) return {16, 6};
    if (f.GetBaseFourcc() == StreamsFourccCode("YV12") || f.GetGroupPixels() != 1) return {0, 1};
    // The length of a one-pixel row serves as the pixel size.
    return {f.GetRowBytes(1), 1};
}

// Bytes of a run of pixels starting at a group boundary.
int64_t RunBytes(const Unit& u, int64_t pixels) {
    // Rounds up to whole units: 5 pixels of 4:2:2 take 3 units or 12 bytes, and 8 pixels of v210
    // take 2 groups or 32 bytes.
    return (pixels + u.pixels - 1) / u.pixels * u.bytes;
}

// Rounds towards minus infinity, where C++ division rounds towards zero; b must be positive. With
// a = -3 and b = 2 it gives -(4 / 2) = -2, not -1, so a rectangle that starts left of the picture
// keeps its distance from column 0.
int64_t FloorDiv(int64_t a, int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

}  // namespace

// A format that gets kScaleKindNone, such as v210 with its 10-bit components, skips the library in
// Resize and goes to ResizeNearest.
ScaleKind ScaleKindOf(const StreamsFourcc& format) {
    if (format.GetBaseFourcc() == StreamsFourccCode("2vuy")) return kScaleKindPairs;
    if (format.GetBitsPerComponent() == 8 && format.GetBitsPerPixel() == 32) return kScaleKind4Bytes;
    if (format.GetBitsPerComponent() == 8 && format.GetBitsPerPixel() == 24) return kScaleKind3Bytes;
    return kScaleKindNone;
}

StreamsImageScale::StreamsImageScale() {
    SetName("StreamsImageScale");
    SetWantsLibrary(true);
}

StreamsImageScale::~StreamsImageScale() = default;

int StreamsImageScale::Query(StreamsData* record) {
    if (IsRecord(record, "StreamsDataScale")) return m_settings.Query(record);
    return StreamsImage::Query(record);
}

int StreamsImageScale::Set(StreamsData* record) {
    if (IsRecord(record, "StreamsDataScale")) return m_settings.Set(record);
    return StreamsImage::Set(record);
}

// The early returns come before the first write to the target, so a refused source leaves it as it
// was. Later failures come from Resize, when the target's fields are already set and its picture
// is painted black.
int StreamsImageScale::Do(StreamsData* source, StreamsData* target) {
    if (!IsRecord(source, "StreamsDataVideoImage") || !IsRecord(target, "StreamsDataVideoImage")) {
        return STREAMS_NOT_SUPPORTED;
    }
    using Image = StreamsDataVideoImage;
    using Scale = StreamsDataScale;
    // May be null: the size check below is then skipped and Resize answers STREAMS_NO_ROOM.
    const uint8_t* picture = reinterpret_cast<const uint8_t*>(source->GetTypePointer(Image::Picture));
    int64_t sourceRowBytes = source->GetType64(Image::RowBytes);
    const int sourceWidth = source->GetTypeInt(Image::Width);
    int sourceHeight = source->GetTypeInt(Image::Height);
    const int targetWidth = target->GetTypeInt(Image::Width);
    const int targetHeight = target->GetTypeInt(Image::Height);
    if (sourceWidth <= 0 || sourceHeight <= 0) return STREAMS_NOT_SUPPORTED;
    const StreamsFourcc format(uint32_t(source->GetType64(Image::PixelFormat)));
    // Rows the source does not hold are never read.
    if (picture &&
        (sourceRowBytes < ImageMinimumRowBytes(format, sourceWidth) ||
         source->GetType64(Image::Size) < ImageMinimumBytes(format, sourceWidth, sourceHeight, sourceRowBytes))) {
        return STREAMS_NO_ROOM;
    }

    // Has to come before both field orders are read: without KeepFieldOrder the target takes the
    // source's value, the two are equal, and only the parity of the rectangle tops can cause a
    // shift. BottomUp works the same way, so a flip arises only with KeepBottomUp.
    if (!m_settings.GetTypeBool(Scale::KeepFieldOrder)) {
        target->SetType64(Image::FieldOrder, source->GetType64(Image::FieldOrder));
    }
    const int64_t sourceField = source->GetType64(Image::FieldOrder);
    const int64_t targetField = target->GetType64(Image::FieldOrder);
    if (!m_settings.GetTypeBool(Scale::KeepBottomUp)) {
        target->SetType64(Image::BottomUp, source->GetType64(Image::BottomUp));
    }
    const bool sourceBottomUp = source->GetTypeBool(Image::BottomUp);
    const bool targetBottomUp = target->GetTypeBool(Image::BottomUp);

    target->SetType64(Image::Frame, source->GetType64(Image::Frame));
    target->SetType64(Image::Timecode, source->GetType64(Image::Timecode));
    target->SetTypeTimeBase(Image::FrameRate, source->GetTypeTimeBase(Image::FrameRate));
    target->SetType64(Image::PixelFormat, format.GetFourcc());
    target->SetType64(Image::CaptureTime, source->GetType64(Image::CaptureTime));
    target->SetType64(Image::DropFrame, source->GetType64(Image::DropFrame));
    target->SetTypeRect(Image::PixelAspect, source->GetTypeRect(Image::PixelAspect));

    StreamsRect sourceRect(0, 0, sourceWidth, sourceHeight);
    if (m_settings.GetTypeBool(Scale::UseSource)) sourceRect = m_settings.GetTypeRect(Scale::Source);
    StreamsRect targetRect(0, 0, targetWidth, targetHeight);
    if (m_settings.GetTypeBool(Scale::UseTarget)) targetRect = m_settings.GetTypeRect(Scale::Target);

    const int64_t targetRowBytes = format.GetRowBytes(targetWidth);
    target->SetType64(Image::RowBytes, targetRowBytes);
    // A negative height counts as 0 rows, so the size does not go negative with it.
    target->SetType64(Image::Size, targetRowBytes * (targetHeight > 0 ? targetHeight : 0));
    // Fetched after Size is set, because setting the size can change the picture block.
    uint8_t* const out = reinterpret_cast<uint8_t*>(target->GetTypePointer(Image::Picture));

    // Keep the field order: a picture whose first line belongs to the other
    // field moves down (up for a bottom-up source) by one line.
    if (sourceField != 0 && targetField != 0) {
        // The lowest bit of the XOR tells whether both tops are even or both odd. With equal field
        // orders, tops of 0 and 11 differ in parity, so the target moves one line; 0 and 10 agree
        // and it stays. With different field orders it is the other way round.
        const bool sameParity = ((sourceRect.GetTop() ^ targetRect.GetTop()) & 1) == 0;
        if (sameParity == (sourceField != targetField)) targetRect.OffsetVertical(sourceBottomUp ? -1 : 1);
    }
    if (m_settings.GetTypeBool(Scale::OneField) && (sourceField != 0 || targetField != 0)) {
        sourceHeight /= 2;
        sourceRect.SetVertical(sourceRect.GetTop() / 2, sourceRect.GetBottom() / 2);
        sourceRowBytes *= 2;
    }
    if (sourceBottomUp) {
        sourceRect.Set(sourceRect.GetLeft(), sourceHeight - sourceRect.GetTop(), sourceRect.GetRight(),
                       sourceHeight - sourceRect.GetBottom());
    }
    const bool flip = sourceBottomUp != targetBottomUp;
    const int result = Resize(out, targetRowBytes, targetWidth, targetHeight, targetRect, picture, sourceRowBytes,
                              sourceWidth, sourceHeight, sourceRect, flip, format);

    m_graphics.SetColor(StreamsColor(0, 0, 0, kColorRgb8));
    m_graphics.SetBuffer(targetWidth, targetHeight, out, targetRowBytes, format);
    if (result != STREAMS_OK) {
        m_graphics.FillRect(m_graphics.GetBounds());
    } else {
        // Uses the target rectangle after any field shift. It also covers picture parts that Blit
        // copied beyond the rectangle, since Blit moves the whole source and clips only to the
        // target picture.
        m_graphics.FillOutside(targetRect);
    }
    return result;
}

int StreamsImageScale::Resize(uint8_t* target, int64_t targetRowBytes, int targetWidth, int targetHeight,
                              const StreamsRect& targetRect, const uint8_t* source, int64_t sourceRowBytes,
                              int sourceWidth, int sourceHeight, const StreamsRect& sourceRect, bool flip,
                              const StreamsFourcc& format) {
    if (!target || !source) return STREAMS_NO_ROOM;
    if (UnitOf(format).bytes == 0) return STREAMS_NOT_SUPPORTED;
    // Equal sizes need no scaling, so even v210, which ResizeNearest refuses, can be copied and
    // shifted. A source left of 100 and a target left of 300 give dx = 200. Blit reverses the rows
    // itself, so this path returns before the flip below.
    if (sourceRect.GetWidth() == targetRect.GetWidth() && sourceRect.GetHeight() == targetRect.GetHeight()) {
        return Blit(target, targetRowBytes, targetWidth, targetHeight, source, sourceRowBytes, sourceWidth,
                    sourceHeight, targetRect.GetLeft() - sourceRect.GetLeft(), targetRect.GetTop() - sourceRect.GetTop(),
                    format, flip);
    }
    // Stays at this value unless a library routine succeeds, so a missing library, an unsuitable
    // format or a failed call all lead to ResizeNearest.
    int result = STREAMS_NOT_SUPPORTED;
    DynlibIpp* const ipp = GetIpp();
    // The size tests also keep the divisions below away from zero.
    if (ipp && ipp->IsOpen() && targetRect.GetWidth() > 0 && targetRect.GetHeight() > 0 && sourceRect.GetWidth() > 0 &&
        sourceRect.GetHeight() > 0) {
        const double xf = double(targetRect.GetWidth()) / double(sourceRect.GetWidth());
        const double yf = double(targetRect.GetHeight()) / double(sourceRect.GetHeight());
        const double xs = double(targetRect.GetLeft() - sourceRect.GetLeft());
        const double ys = double(targetRect.GetTop() - sourceRect.GetTop());
        const DynlibIpp::IppiRect from{0, 0, sourceWidth, sourceHeight};
        const DynlibIpp::IppiRect to{0, 0, targetWidth, targetHeight};
        const ScaleKind kind = ScaleKindOf(format);
        if (kind == kScaleKindPairs) {
            if (ipp->ResizeYUV422_8u_C2R(source, sourceWidth, sourceHeight, int(sourceRowBytes), 0, 0, sourceWidth,
                                         sourceHeight, target, int(targetRowBytes), targetWidth, targetHeight, xf,
                                         yf) == ipp::kNoError) {
                result = STREAMS_OK;
            }
        } else if (kind == kScaleKind4Bytes || kind == kScaleKind3Bytes) {
            // Picks both the buffer size and the routine, so the two have to agree.
            const int channels = kind == kScaleKind4Bytes ? 4 : 3;
            int size = 0;
            if (ipp->ResizeGetBufSize(from, to, channels, &size) == ipp::kNoError && size >= 0) {
                // The nothrow form turns a failed allocation into a null pointer, and so into the
                // nearest-neighbour fallback instead of an exception.
                std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[size_t(size) + 1]);
                const DynlibIpp::IppiSize sourceSize{sourceWidth, sourceHeight};
                if (work) {
                    const int status =
                        channels == 4
                            ? ipp->ResizeSqrPixel_8u_C4R(source, sourceSize, int(sourceRowBytes), from, target,
                                                         int(targetRowBytes), to, xf, yf, xs, ys, work.get())
                            : ipp->ResizeSqrPixel_8u_C3R(source, sourceSize, int(sourceRowBytes), from, target,
                                                         int(targetRowBytes), to, xf, yf, xs, ys, work.get());
                    if (status == ipp::kNoError) result = STREAMS_OK;
                }
            }
        }
    }
    if (result != STREAMS_OK) {
        result = ResizeNearest(target, targetRowBytes, targetWidth, targetHeight, targetRect, source, sourceRowBytes,
                               sourceWidth, sourceHeight, sourceRect, format);
    }
    if (flip && result == STREAMS_OK) {
        // Only the rows the picture went to are turned over: flipping the
        // whole target would move a picture placed off-centre out of its
        // rectangle.
        const int top = std::max(0, targetRect.GetTop());
        const int bottom = std::min(targetHeight, targetRect.GetBottom());
        // A single row is its own mirror image. A rectangle from row 100 to 500 turns over 400
        // rows, starting 100 rows into the target; whole rows are swapped, and Do paints the side
        // margins afterwards.
        if (bottom - top > 1) {
            result = FlipVertical(target + top * targetRowBytes, targetRowBytes, targetWidth, bottom - top, format);
        }
    }
    return result;
}

int StreamsImageScale::ResizeNearest(uint8_t* target, int64_t targetRowBytes, int targetWidth, int targetHeight,
                                     const StreamsRect& targetRect, const uint8_t* source, int64_t sourceRowBytes,
                                     int sourceWidth, int sourceHeight, const StreamsRect& sourceRect,
                                     const StreamsFourcc& format) {
    const Unit u = UnitOf(format);
    // Refuses v210: its 6 pixels share 16 bytes, so a pixel cannot be picked out by copying bytes.
    if (u.bytes == 0 || u.pixels != (IsYcc422x8(format) ? 2 : 1)) return STREAMS_NOT_SUPPORTED;
    if (!target || !source) return STREAMS_NO_ROOM;
    // Nothing to draw counts as success; the test also keeps the height from being a zero divisor
    // in yStep.
    if (targetRect.GetWidth() == 0 || targetRect.GetHeight() == 0) return STREAMS_OK;
    // Columns in units (pixel pairs for 4:2:2), rows in lines.
    const int64_t tl = FloorDiv(targetRect.GetLeft(), u.pixels), tr = FloorDiv(targetRect.GetRight(), u.pixels);
    const int64_t sl = FloorDiv(sourceRect.GetLeft(), u.pixels), sr = FloorDiv(sourceRect.GetRight(), u.pixels);
    const int64_t targetUnits = (int64_t(targetWidth) + u.pixels - 1) / u.pixels;
    const int64_t sourceUnits = (int64_t(sourceWidth) + u.pixels - 1) / u.pixels;
    // A rectangle narrower than one unit can vanish here: columns 0 to 1 of a 4:2:2 picture both
    // round down to unit 0.
    if (tr <= tl) return STREAMS_OK;
    // Source units per target unit: 1920 pixels of 4:2:2 scaled to 1280 are 960 units over 640, a
    // step of 1.5, so target unit 3 reads source unit 4.
    const double xStep = double(sr - sl) / double(tr - tl);
    const double yStep = double(sourceRect.GetHeight()) / double(targetRect.GetHeight());
    const int64_t top = targetRect.GetTop(), bottom = targetRect.GetBottom();
    // Clipped to the target picture, while top and tl keep the unclipped origin for the mapping
    // below.
    const int64_t firstRow = std::max<int64_t>(top, 0), endRow = std::min<int64_t>(bottom, targetHeight);
    const int64_t firstCol = std::max<int64_t>(tl, 0), endCol = std::min<int64_t>(tr, targetUnits);
    if (endRow <= firstRow || endCol <= firstCol) return STREAMS_OK;
    const int bytes = u.bytes;
    // begin and end count from firstRow. Each target row belongs to one index, so ranges share
    // nothing but the source they read.
    ConvertRows(int(endRow - firstRow), [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            const int64_t y = firstRow + i;
            // Measured from the unclipped top, so a rectangle starting at -100 shows its hundredth
            // row at target row 0. Multiplying afresh for each row also keeps rounding errors from
            // adding up.
            const int64_t sy = int64_t(double(sourceRect.GetTop()) + double(y - top) * yStep);
            if (sy < 0 || sy >= sourceHeight) continue;
            const uint8_t* in = source + sy * sourceRowBytes;
            uint8_t* out = target + y * targetRowBytes;
            for (int64_t x = firstCol; x < endCol; ++x) {
                const int64_t sx = int64_t(double(sl) + double(x - tl) * xStep);
                // The source rectangle may reach beyond the picture; units without a source are
                // skipped, never read.
                if (sx < 0 || sx >= sourceUnits) continue;
                std::memcpy(out + x * bytes, in + sx * bytes, size_t(bytes));
            }
        }
    });
    return STREAMS_OK;
}

int StreamsImageScale::Blit(uint8_t* target, int64_t targetRowBytes, int targetWidth, int targetHeight,
                            const uint8_t* source, int64_t sourceRowBytes, int sourceWidth, int sourceHeight, int dx,
                            int dy, const StreamsFourcc& format, bool bottomUp) {
    const Unit u = UnitOf(format);
    if (!target || !source || u.bytes == 0) return STREAMS_OK;
    // Cut towards zero to whole units, because groups cannot be split: for v210 a dx of 20 becomes
    // 18, and -20 becomes -18.
    dx -= dx % u.pixels;
    StreamsRect area(0, 0, sourceWidth, sourceHeight);
    // The area is the source's place in target coordinates; clipping it leaves the part to copy. A
    // 1920-pixel source moved by 200 into a 1920-pixel target keeps 1720 columns.
    area.Offset(dx, dy);
    if (!StreamsRect(0, 0, targetWidth, targetHeight).ClipRect(&area)) return STREAMS_OK;
    // A shift to the right skips bytes in the target row, a shift to the left skips bytes in the
    // source row; at most one of the two starts is above 0.
    const int64_t targetStart = dx > 0 ? RunBytes(u, dx) : 0;
    const int64_t sourceStart = dx < 0 ? RunBytes(u, -int64_t(dx)) : 0;
    int64_t bytes = RunBytes(u, area.GetWidth());
    // RunBytes rounds the last group up, so the run is cut to what remains of both rows and does
    // not spill into the next one.
    bytes = std::min(bytes, targetRowBytes - targetStart);
    bytes = std::min(bytes, sourceRowBytes - sourceStart);
    if (bytes <= 0) return STREAMS_OK;
    // Back from target rows to source rows: with dy = -10 the area starts at target row 0, which
    // is source row 10.
    const int first = area.GetTop() - dy, end = area.GetBottom() - dy;
    ConvertRows(end - first, [&](int begin, int stop) {
        for (int k = begin; k < stop; ++k) {
            const int j = first + k;
            // In a source of 1080 rows, j = 0 reads row 1079.
            const int from = bottomUp ? sourceHeight - 1 - j : j;
            std::memcpy(target + int64_t(dy + j) * targetRowBytes + targetStart,
                        source + int64_t(from) * sourceRowBytes + sourceStart, size_t(bytes));
        }
    });
    return STREAMS_OK;
}

int StreamsImageScale::FlipVertical(uint8_t* buffer, int64_t rowBytes, int width, int height,
                                    const StreamsFourcc& format) {
    if (!buffer || rowBytes < 1 || width < 1 || height < 1) return STREAMS_BAD_DATA;
    DynlibIpp* const ipp = GetIpp();
    // The library mirror serves only 32-bit pixels that stand alone; other formats, and a call
    // that fails, go to FlipRows, which works on bytes and needs no format.
    if (ipp && ipp->IsOpen() && format.GetBitsPerPixel() == 32 && format.GetGroupPixels() == 1 &&
        ipp->Mirror_8u_C4IR(buffer, int(rowBytes), width, height) == ipp::kNoError) {
        return STREAMS_OK;
    }
    return FlipRows(buffer, rowBytes, width, height);
}

int StreamsImageScale::FlipRows(uint8_t* buffer, int64_t rowBytes, int, int height) {
    if (!buffer || rowBytes < 1 || height < 2) return STREAMS_OK;
    // Each index swaps one pair from the outside in, so ranges never touch the same row. With 5
    // rows, 0 and 4 then 1 and 3 change places and row 2 stays.
    ConvertRows(height / 2, [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            uint8_t* a = buffer + int64_t(i) * rowBytes;
            uint8_t* b = buffer + int64_t(height - 1 - i) * rowBytes;
            std::swap_ranges(a, a + rowBytes, b);
        }
    });
    return STREAMS_OK;
}
