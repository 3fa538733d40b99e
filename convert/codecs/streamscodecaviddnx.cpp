/*
 * Turns uncompressed "2vuy" pictures into DNxHD frames and back, with one library object per node.
 * The six-row table ties the parts together: Open lists it as capability entries, Encode and
 * Decode look up the row that fits a frame, and that row supplies the raster value and compression
 * ID the library is told before the frame. Open has to succeed first, since both conversions
 * refuse while m_library is null.
 */
#include "convert/codecs/streamscodecaviddnx.h"

#include "convert/codecs/codectable.h"
#include "streams/dynlib/dynlibdnxhd.h"
#include "streams/records/datavideoimage.h"
#include "streams/values/fourcc.h"
#include "system/mediaformat.h"
#include "system/qovlock.h"

#include <cstring>
#include <new>

namespace {

using Image = StreamsDataVideoImage;

constexpr uint32_t kAVdn = StreamsFourccCode("AVdn");
constexpr uint32_t k2vuy = StreamsFourccCode("2vuy");
constexpr char kFamily[] = "Avid DNX";

}  // namespace

// Row order matters. Each raster has its decode row first and its encode row next, both with the
// same compression ID. WarmUp takes its encode row by index 1, and Encode hands a row's position
// here to BuildDnxDescription, which indexes the same table.
const StreamsCodecAvidDnx::Row StreamsCodecAvidDnx::kRows[kRowCount] = {
    {true, "AVID DNxHD 1080i 145Mbit", 1920, 1080, kScanUpperFieldFirst, 1242, 32},
    {false, "AVID DNxHD 1080i 145Mbit", 1920, 1080, kScanUpperFieldFirst, 1242, 32},
    {true, "AVID DNxHD 1080p 145Mbit", 1920, 1080, kScanProgressive, 1237, 64},
    {false, "AVID DNxHD 1080p 145Mbit", 1920, 1080, kScanProgressive, 1237, 64},
    {true, "AVID DNxHD 720p 145Mbit", 1280, 720, kScanProgressive, 1252, 32},
    {false, "AVID DNxHD 720p 145Mbit", 1280, 720, kScanProgressive, 1252, 32},
};

// Built on the first call and shared by all nodes after that. Open holds it while WarmUp calls
// Encode, so the same thread must be able to take it twice.
QOVLock& StreamsCodecAvidDnx::LibraryLock() {
    static QOVLock lock;
    return lock;
}

StreamsCodecAvidDnx::StreamsCodecAvidDnx() { SetName("StreamsCodecAvidDnx"); }

StreamsCodecAvidDnx::~StreamsCodecAvidDnx() { StreamsCodecAvidDnx::Close(); }

int StreamsCodecAvidDnx::Open() {
    QOVAutoLock lock(&LibraryLock());
    const int rc = StreamsCodec::Open();
    if (rc != STREAMS_OK) return rc;
    // A second Open without a Close ends here, so the six entries are not added twice.
    if (m_library) return STREAMS_OK;

    m_library = new (std::nothrow) DynlibDnxHd;
    if (!m_library) return STREAMS_NO_ROOM;
    // The key moves up by one in a 64-bit process. A failed load deletes the object again, which
    // keeps the rule the other methods test: a non-null m_library is one that opened.
    if (!m_library->Open(DynlibDnxHd::kKey + (Is64Bit() ? 1 : 0))) {
        delete m_library;
        m_library = nullptr;
        return STREAMS_REFUSED;
    }
    int32_t version[6] = {};
    m_library->dnxhdGetAPIVersion(&version[0], &version[1], &version[2], &version[3], &version[4], &version[5]);
    AddCodecText(m_features, "AVID DNX Codec found");
    for (const Row& r : kRows) {
        const StreamsCodecRow entry = {r.decode ? kAVdn : k2vuy,
                                       r.decode ? k2vuy : kAVdn,
                                       r.decode ? kCodecDecode : kCodecEncode,
                                       r.name,
                                       r.width,
                                       r.height,
                                       r.width,
                                       r.height,
                                       r.fieldOrder};
        AddCodecEntry(m_features, entry, kFamily);
    }
    // Comes after m_library is set, because Encode refuses without it. The result is not looked
    // at: a failed warm-up still leaves Open answering STREAMS_OK.
    WarmUp();
    return STREAMS_OK;
}

void StreamsCodecAvidDnx::WarmUp() {
    // The first encode sets up the library's tables and threads; paying
    // for it here keeps it off the first captured frame.
    const Row& r = kRows[1];
    StreamsDataVideoImage source, target;
    source.SetType64(Image::Width, r.width);
    source.SetType64(Image::Height, r.height);
    source.SetType64(Image::PixelFormat, k2vuy);
    const int rowBytes = StreamsFourcc(k2vuy).GetRowBytes(r.width);
    source.SetType64(Image::RowBytes, rowBytes);
    source.SetType64(Image::FieldOrder, r.fieldOrder);
    // Setting Size is what gives the picture its memory, so it comes before the memset; when it
    // fails, the warm-up is skipped.
    if (source.SetType64(Image::Size, int64_t(rowBytes) * r.height) != STREAMS_OK) return;
    std::memset(source.GetPicture(), 0x80, size_t(source.GetPictureSize()));
    target.SetType64(Image::PixelFormat, kAVdn);
    (void)Encode(&source, &target);
}

int StreamsCodecAvidDnx::Close() {
    {
        // The lock covers the unload, so no other node is inside a library call meanwhile. It is
        // released before the base's Close runs.
        QOVAutoLock lock(&LibraryLock());
        if (m_library) {
            m_library->Unload();
            delete m_library;
            m_library = nullptr;
        }
        m_features.Reset();
    }
    return StreamsCodec::Close();
}

// Matches all five values exactly; nothing is rounded or scaled. A 1920 x 1080 picture with a
// display width of 1440 finds no row, and neither does a 1280 x 720 one marked upper field first.
const StreamsCodecAvidDnx::Row* StreamsCodecAvidDnx::FindRow(bool decode, int64_t width, int64_t height,
                                                             int64_t displayWidth, int64_t fieldOrder) const {
    for (const Row& r : kRows) {
        // Display and coded sizes are the same in every row: the pixels are
        // square.
        if (r.decode == decode && r.width == width && r.height == height && r.width == displayWidth &&
            r.fieldOrder == fieldOrder) {
            return &r;
        }
    }
    return nullptr;
}

// Looks at decode rows alone, as Decode is the caller. An ID of 0, the value a Description starts
// with, matches no row.
const StreamsCodecAvidDnx::Row* StreamsCodecAvidDnx::RowOfId(int32_t compressionId) const {
    for (const Row& r : kRows) {
        if (r.decode && r.compressionId == compressionId) return &r;
    }
    return nullptr;
}

int StreamsCodecAvidDnx::Encode(StreamsData* source, StreamsData* target) {
    if (!m_library) return STREAMS_NOT_SUPPORTED;
    const uint8_t* picture = reinterpret_cast<const uint8_t*>(source->GetTypePointer(Image::Picture));
    const int64_t width = source->GetType64(Image::Width);
    const int64_t height = source->GetType64(Image::Height);
    const int64_t rowBytes = source->GetType64(Image::RowBytes);
    const int64_t size = source->GetType64(Image::Size);
    if (uint32_t(source->GetType64(Image::PixelFormat)) != k2vuy || !picture) return STREAMS_NOT_SUPPORTED;
    const Row* row = FindRow(false, width, height, DisplayWidthOf(source), source->GetType64(Image::FieldOrder));
    if (!row) return STREAMS_NOT_SUPPORTED;
    // Size and row bytes are 64-bit in the record but go to the library as 32-bit values; larger
    // ones are refused here so that the casts below cannot cut them.
    if (size <= 0 || size > UINT32_MAX || rowBytes <= 0 || rowBytes > INT32_MAX) return STREAMS_NOT_SUPPORTED;

    // The library writes the frame straight into the target, sized to the
    // largest frame first (its block only grows) and to the frame after.
    uint32_t compressedSize = 0;
    {
        QOVAutoLock lock(&LibraryLock());
        target->SetType64(Image::PixelFormat, kAVdn);
        const uint32_t maximum = m_library->dnxhdGetMaxCompressedBufferSize();
        if (maximum == 0) return STREAMS_NO_LIBRARY;
        if (target->SetType64(Image::Size, maximum) != STREAMS_OK) return STREAMS_NO_ROOM;
        uint8_t* out = reinterpret_cast<uint8_t*>(target->GetTypePointer(Image::Picture));
        if (!out) return STREAMS_NO_ROOM;
        // Each call runs only if the one before it succeeded, so after a refused setting
        // dnxhdEncodeFrame is not reached and compressedSize stays 0. The settings are told again
        // for each frame, since the previous one may have used another row or the other direction.
        const bool encoded =
            m_library->dnxhdPopulateUncompInfo(kUncompressedComponents, kUncompressedLayout, row->rasterValue,
                                               kUncompressedFormat, 0) &&
            m_library->dnxhdSetCompressionID(row->compressionId) &&
            m_library->dnxhdSetInputOutputDataTypes(kDataTypesEncode) &&
            m_library->dnxhdSetRowBytesForEncode(int32_t(rowBytes)) &&
            m_library->dnxhdSetNumThreadsForEncode(kEncodeThreads) &&
            m_library->dnxhdEncodeFrame(picture, out, uint32_t(size), maximum, &compressedSize);
        // A size the library did not fill, or one past its own maximum,
        // is no frame; nor is what it left in the target.
        if (!encoded || compressedSize == 0 || compressedSize > maximum) {
            target->SetType64(Image::Size, 0);
            return STREAMS_NO_LIBRARY;
        }
    }
    // Cuts the size from the maximum down to what was written. The picture bytes must survive
    // this, as the frame is already in place.
    int rc = target->SetType64(Image::Size, compressedSize);
    if (rc != STREAMS_OK) return rc;

    rc = target->SetType64(Image::SideDataSize, kDescriptionSize);
    if (rc != STREAMS_OK) return rc;
    uint8_t* side = reinterpret_cast<uint8_t*>(target->GetTypePointer(Image::SideData));
    if (!side) return STREAMS_NO_ROOM;
    std::memset(side, '#', kDescriptionSize);
    // FindRow answers a pointer into kRows, so the difference is the table index: the 1080p encode
    // row gives 3, and its description carries ID 1237.
    if (BuildDnxDescription(side, kDescriptionSize, int(row - kRows)) != kDescriptionSize) return STREAMS_NO_ROOM;
    target->SetType64(Image::BottomUp, 0);
    target->SetType64(Image::RowBytes, 0);
    CopyImageProperties(target, source,
                        {Image::Width, Image::Height, Image::Frame, Image::FrameRate, Image::FieldOrder,
                         Image::Timecode, Image::Value13, Image::Value14, Image::CaptureTime});
    return STREAMS_OK;
}

int StreamsCodecAvidDnx::Decode(StreamsData* source, StreamsData* target) {
    const uint8_t* picture = reinterpret_cast<const uint8_t*>(source->GetTypePointer(Image::Picture));
    if (!m_library || !picture) return STREAMS_NOT_SUPPORTED;
    const int64_t size = source->GetType64(Image::Size);
    if (size <= 0 || size > UINT32_MAX) return STREAMS_NOT_SUPPORTED;

    Description found;
    found.width = int32_t(source->GetType64(Image::Width));
    found.height = int32_t(source->GetType64(Image::Height));
    found.fieldOrder = int32_t(source->GetType64(Image::FieldOrder));
    const int64_t sideSize = source->GetType64(Image::SideDataSize);
    const uint8_t* side = reinterpret_cast<const uint8_t*>(source->GetTypePointer(Image::SideData));
    // Of what is found here, the lookup below uses compressionId alone. With ID 1242 the frame
    // decodes as upper field first even if "APRG" says progressive.
    if (side && sideSize > 0) ParseDnxDescription(side, sideSize, &found);
    // The compression ID names the raster whole; without one the source's
    // own properties choose the row.
    const Row* row = RowOfId(found.compressionId);
    // Also taken for an ID that is in no row. The values compared come from the source's
    // properties, not from the parsed description.
    if (!row) {
        row = FindRow(true, source->GetType64(Image::Width), source->GetType64(Image::Height),
                      DisplayWidthOf(source), source->GetType64(Image::FieldOrder));
    }
    if (!row) return STREAMS_NOT_SUPPORTED;

    const int rowBytes = StreamsFourcc(k2vuy).GetRowBytes(row->width);
    const int64_t targetSize = int64_t(rowBytes) * row->height;
    CopyImageProperties(target, source,
                        {Image::Width, Image::Height, Image::Frame, Image::FrameRate, Image::Timecode,
                         Image::Value14, Image::PixelAspect});
    target->SetType64(Image::FieldOrder, row->fieldOrder);
    target->SetType64(Image::BottomUp, 0);
    target->SetType64(Image::PixelFormat, k2vuy);
    target->SetType64(Image::RowBytes, rowBytes);
    if (target->SetType64(Image::Size, targetSize) != STREAMS_OK) return STREAMS_NOT_SUPPORTED;
    uint8_t* out = reinterpret_cast<uint8_t*>(target->GetTypePointer(Image::Picture));
    if (!out) return STREAMS_NOT_SUPPORTED;

    QOVAutoLock lock(&LibraryLock());
    // The same chain as in Encode, with the decode direction and the target's row bytes. A refusal
    // leaves the target with its size and properties already set, so the result code alone tells
    // whether the picture holds a frame.
    const bool decoded =
        m_library->dnxhdPopulateUncompInfo(kUncompressedComponents, kUncompressedLayout, row->rasterValue,
                                           kUncompressedFormat, 0) &&
        m_library->dnxhdSetCompressionID(row->compressionId) &&
        m_library->dnxhdSetInputOutputDataTypes(kDataTypesDecode) &&
        m_library->dnxhdSetRowBytesForDecode(rowBytes) && m_library->dnxhdSetNumThreadsForDecode(kDecodeThreads) &&
        m_library->dnxhdDecodeFrame(picture, uint32_t(size), out, uint32_t(targetSize));
    return decoded ? STREAMS_OK : STREAMS_BAD_DATA;
}
