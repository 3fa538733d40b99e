/*
 * Draws test pictures into video image records and publishes the list of pictures it can draw. Set
 * stores two records, the request and the geometry, and Read combines them: it looks the id up in
 * kPatterns, sizes the record, then hands the picture buffer to the generator, the matte fill or
 * the image-primitives library. The list is built by Open, so a caller has to open the node before
 * querying it. Read itself does not look at the open state; a missing library only turns away the
 * rows marked needsLibrary. m_frame is a scratch frame that DrawGenerated reuses and Close frees.
 */
#include "convert/imagepattern.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "convert/ippcalls.h"
#include "convert/streamsgraphics.h"
#include "streams/records/datavideoimage.h"
#include "streams/dynlib/dynlibipp.h"
#include "streams/values/fourcc.h"
#include "streams/values/path.h"
#include "streams/values/rect.h"
#include "system/testpattern.h"

namespace {

// One row of the table, which FillPatternList turns into one published entry or, with perRaster,
// into seven. Read uses only the id, the fourcc and needsLibrary.
struct patternEntry {
    uint32_t fourcc;
    int32_t id;
    const char* name;
    uint8_t flags[5];  // published as Flag6 to Flag10
    uint32_t width;
    uint32_t height;
    bool perRaster;  // one entry per raster of kPatternRasters
    bool needsLibrary;
};

constexpr uint32_t kV210 = StreamsFourccCode("v210");
constexpr uint32_t kBgra = StreamsFourccCode("BGRA");

// Ids from 0 to 15 reach the generator by a range test in Read; these three have their own case
// there. A new id needs both a table row and a branch in Read.
constexpr int32_t kMatte = 16;
constexpr int32_t kJaehne = 21;
constexpr int32_t kLibraryRamp = 22;

// The order is the order of the published list. The matte reads the first
// colour (Flag8 and Flag9), the library ramp the first and second values
// (Flag6 and Flag7).
const patternEntry kPatterns[] = {
    {kBgra, kMatte, "Solid Colored Matte", {0, 0, 1, 1, 0}, 0, 0, false, false},
    {kV210, 0, "Color Bars 100", {0, 0, 0, 0, 0}, 0, 0, true, false},
    {kV210, 1, "Color Bars 75", {0, 0, 0, 0, 0}, 0, 0, true, false},
    {kV210, 2, "Ramp", {0, 0, 0, 0, 0}, 0, 0, true, false},
    {kV210, 3, "Multi Burst", {0, 0, 0, 0, 0}, 0, 0, true, false},
    {kV210, 4, "Line Sweep", {0, 0, 0, 0, 0}, 0, 0, true, false},
    {kV210, 5, "Check Field", {0, 0, 0, 0, 0}, 0, 0, true, false},
    {kV210, 6, "FlatField", {0, 0, 0, 0, 0}, 0, 0, true, false},
    {kV210, 7, "MultiPattern", {0, 0, 0, 0, 0}, 0, 0, true, false},
    {kV210, 8, "Black", {0, 0, 0, 0, 0}, 0, 0, true, false},
    {kV210, 9, "White", {0, 0, 0, 0, 0}, 0, 0, true, false},
    {kV210, 10, "Border", {0, 0, 0, 0, 0}, 0, 0, true, false},
    {kV210, 11, "Linear Ramp", {0, 0, 0, 0, 0}, 0, 0, true, false},
    {kV210, 12, "Slant Ramp", {0, 0, 0, 0, 0}, 0, 0, true, false},
    {kV210, 13, "Zone Plate", {0, 0, 0, 0, 0}, 0, 0, true, false},
    {kV210, 14, "Color Quadrant", {0, 0, 0, 0, 0}, 0, 0, true, false},
    {kV210, 15, "Color Quadrant Border", {0, 0, 0, 0, 0}, 0, 0, true, false},
    {kBgra, kJaehne, "Jaehne", {0, 0, 0, 0, 0}, 0, 0, false, true},
    {kBgra, kLibraryRamp, "Ramp", {1, 1, 0, 0, 0}, 0, 0, false, true},
};

struct Raster {
    uint32_t width;
    uint32_t height;
};

// Sixteen rows carry perRaster, so these seven rasters make 112 entries; with the matte and the
// two library pictures the list has 115, or 113 without the library.
const Raster kPatternRasters[] = {
    {1920, 1080}, {2048, 1080}, {1280, 720}, {720, 486}, {720, 576}, {2048, 1556}, {3840, 2160},
};

// The generator's frame-buffer format of "v210".
constexpr uint32_t kGeneratorV210 = 1;

// The id is the key, not the name: two rows are called Ramp, with ids 2 and 22. The pointer leads
// into the constant table, so the caller never frees it.
const patternEntry* FindPattern(int32_t id) {
    for (const patternEntry& row : kPatterns) {
        if (row.id == id) return &row;
    }
    return nullptr;
}

// value4 percent of the width, as an integer division where the product
// fits; a value that no picture could use still gives a finite offset.
float RampOffset(int64_t value4, int64_t width) {
    if (width == 0) return 0.0f;
    // Largest factor whose product with the width still fits 64 bits; testing against it first
    // avoids signed overflow, which is undefined.
    const int64_t limit = std::numeric_limits<int64_t>::max() / width;
    if (value4 > limit || value4 < -limit) return float(double(value4) * double(width) / 100.0);
    // The division drops the fraction: 33 percent of 1280 is 42240 / 100, so 422 and not 422.4.
    return float(value4 * width / 100);
}

}  // namespace

StreamsImagePattern::StreamsImagePattern() {
    SetName("StreamsImagePattern");
    SetWantsLibrary(true);
}

StreamsImagePattern::~StreamsImagePattern() = default;

int StreamsImagePattern::Open() {
    const int result = StreamsImage::Open();
    // Must follow StreamsImage::Open, because the list depends on whether GetIpp finds the
    // library. It runs after a failed open too, so the pictures that need no library are still
    // offered.
    FillPatternList();
    m_geometry.SetType64(StreamsDataMedia::Flag16, 1);
    if (result == STREAMS_OK) m_open = true;
    return result;
}

int StreamsImagePattern::Close() {
    const int result = StreamsImage::Close();
    m_open = false;
    // Swapping with an empty vector gives the memory back; clear would keep the capacity.
    std::vector<uint8_t>().swap(m_frame);
    return result;
}

int StreamsImagePattern::Set(StreamsData* record) {
    if (IsRecord(record, "StreamsDataPattern")) return m_request.Set(record);
    if (IsRecord(record, "StreamsDataMedia")) return m_geometry.Set(record);
    return StreamsImage::Set(record);
}

int StreamsImagePattern::Query(StreamsData* record) {
    if (IsRecord(record, "StreamsDataPattern")) return m_request.Query(record);
    if (IsRecord(record, "StreamsDataVideoImagePatternFeatures")) return m_patterns.Query(record);
    if (IsRecord(record, "StreamsDataMedia")) return m_geometry.Query(record);
    return StreamsImage::Query(record);
}

void StreamsImagePattern::FillPatternList() {
    // Built afresh: a list kept from an open that had the library would
    // still offer its pictures after the library went away.
    m_patterns.Reset();
    using Features = StreamsDataVideoImagePatternFeatures;
    // Advances only when an entry is written, so rows skipped for want of the library leave no
    // gaps in the numbering.
    int n = 0;
    auto add = [&](const patternEntry& row, uint32_t width, uint32_t height) {
        m_patterns.SetType64N(Features::Code, row.fourcc, n);
        m_patterns.SetType64N(Features::Value, row.id, n);
        m_patterns.SetTypePathN(Features::Name, StreamsPath(row.name), n);
        for (int f = 0; f < 5; ++f) m_patterns.SetType64N(Features::Flag6 + f, row.flags[f], n);
        m_patterns.SetType64N(Features::Width, width, n);
        m_patterns.SetType64N(Features::Height, height, n);
        ++n;
    };
    for (const patternEntry& row : kPatterns) {
        if (row.needsLibrary && !GetIpp()) continue;
        if (row.perRaster) {
            for (const Raster& raster : kPatternRasters) add(row, raster.width, raster.height);
        } else {
            add(row, row.width, row.height);
        }
    }
}

int StreamsImagePattern::Read(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataVideoImage")) return StreamsImage::Read(record);

    const int32_t id = m_request.GetTypeInt(StreamsDataPattern::PatternId);
    const int64_t value4 = m_request.GetType64(StreamsDataPattern::FirstValue);
    const int64_t value5 = m_request.GetType64(StreamsDataPattern::SecondValue);
    const int64_t width = m_geometry.GetType64(StreamsDataMedia::Width);
    const int64_t height = m_geometry.GetType64(StreamsDataMedia::Height);

    const patternEntry* row = FindPattern(id);
    if (!row) return STREAMS_NOT_SUPPORTED;
    // Written before the remaining checks, so a request refused for its size or for want of the
    // library still leaves the format in the record.
    record->SetType64(StreamsDataVideoImage::PixelFormat, row->fourcc);
    DynlibIpp* const ipp = GetIpp();
    // This test lets the two library cases below use ipp without a null check, so their table rows
    // must keep needsLibrary set.
    if (row->needsLibrary && !ipp) return STREAMS_NOT_SUPPORTED;

    // An empty geometry is a picture nobody can use, not a success.
    if (width <= 0 || height <= 0) return STREAMS_NOT_SUPPORTED;
    // Sizes are checked before any is computed in int: a row of more pixels
    // than a picture has bytes can never fit.
    const int64_t maxSize = StreamsDataVideoImage::kMaxPictureSize;
    if (width > maxSize || height > maxSize) return STREAMS_NO_ROOM;
    const StreamsFourcc format(row->fourcc);
    const int64_t rowBytes = format.GetRowBytes(int(width));
    // Dividing the limit by the height, which is above 0 here, tests the product without computing
    // it, so it cannot overflow.
    if (rowBytes <= 0 || rowBytes > maxSize / height) return STREAMS_NO_ROOM;
    const int64_t size = rowBytes * height;

    // A picture block that could not take the size keeps its old one: never
    // draw into it.
    const int sized = record->SetType64(StreamsDataVideoImage::Size, size);
    if (sized != STREAMS_OK) return sized;
    record->SetType64(StreamsDataVideoImage::RowBytes, rowBytes);
    record->SetType64(StreamsDataVideoImage::Width, width);
    record->SetType64(StreamsDataVideoImage::Height, height);
    auto* const picture = reinterpret_cast<uint8_t*>(record->GetTypePointer(StreamsDataVideoImage::Picture));
    if (!picture || record->GetType64(StreamsDataVideoImage::Size) < size) return STREAMS_NO_ROOM;

    const int w = int(width);
    const int h = int(height);
    if (id >= 0 && id <= 15) return DrawGenerated(id, w, h, picture, size);
    switch (id) {
        case kMatte:
            return DrawMatte(picture, w, h, rowBytes, m_request.GetColor(StreamsDataPattern::FirstColor));
        case kJaehne:
            return ipp->ImageJaehne_8u_AC4R(picture, int(rowBytes), w, h) == ipp::kNoError ? STREAMS_OK
                                                                                          : STREAMS_NO_LIBRARY;
        case kLibraryRamp: {
            // A FirstValue of 50 at width 1920 gives offset 960, and a SecondValue of 150 gives
            // slope 1.5.
            const float offset = RampOffset(value4, width);
            const float slope = float(double(value5) / 100.0);
            return ipp->ImageRamp_8u_AC4R(picture, int(rowBytes), offset, slope, w, h) == ipp::kNoError
                       ? STREAMS_OK
                       : STREAMS_NO_LIBRARY;
        }
        // Reached only if a table row gets an id without a branch of its own, since FindPattern
        // has already turned away ids that are not in the table.
        default:
            return STREAMS_NOT_SUPPORTED;
    }
}

// The generator draws into a vector, so the picture goes through m_frame and is copied on success
// only; a refused raster leaves the picture buffer untouched.
int StreamsImagePattern::DrawGenerated(int32_t id, int width, int height, uint8_t* picture, int64_t size) {
    QOVTestPatternGen generator;
    try {
        // Zeroed each time, so lines a pattern leaves undrawn never carry an
        // earlier picture.
        m_frame.assign(size_t(size), 0);
        if (!generator.DrawPattern(uint32_t(id), uint32_t(width), uint32_t(height), kGeneratorV210, m_frame)) {
            return STREAMS_NOT_SUPPORTED;
        }
    } catch (const std::bad_alloc&) {
        std::vector<uint8_t>().swap(m_frame);
        return STREAMS_NO_ROOM;
    }
    // The smaller of the two sizes bounds the copy, so it neither reads past the frame nor writes
    // past the picture, even if the generator resized the vector.
    std::memcpy(picture, m_frame.data(), size_t(std::min<int64_t>(int64_t(m_frame.size()), size)));
    return STREAMS_OK;
}

int StreamsImagePattern::DrawMatte(uint8_t* picture, int width, int height, int64_t rowBytes,
                                   const StreamsColor& colour) {
    StreamsGraphics graphics;
    graphics.SetColor(colour);
    // The format is fixed here and has to match the fourcc of the matte's table row, from which
    // Read computed rowBytes.
    graphics.SetBuffer(width, height, picture, rowBytes, StreamsFourcc(kBgra));
    graphics.FillRect(StreamsRect(0, 0, width, height));
    return STREAMS_OK;
}
