/*
 * Carries single frames between BMP files and video image records. OpenRead runs ParseHeader on
 * the start of the file, keeps the result in m_layout and passes it on to the media; Read loads
 * the file into the frame, runs ParseHeader again on those bytes and compares the two. Read
 * therefore needs a successful OpenRead, which m_opened records. Write does not use that state: it
 * builds a header from the frame it is given. Records that are not video images go to the base
 * class.
 */
#include "formats/streamsfilebmp.h"

#include "formats/movreadparse.h"
#include "formats/stillimage.h"
#include "streams/values/fourcc.h"
#include "system/byteorder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>

namespace {

// Write, read, numbered sequence.
constexpr int32_t kBmpFlags = 0x83;
constexpr uint32_t kBgra = StreamsFourccCode("BGRA");
constexpr uint32_t k24bg = StreamsFourccCode("24BG");
constexpr uint32_t kVideoFormats[] = {k24bg, kBgra};

// File header and info header fields.
constexpr int kFileHeaderBytes = 14;
constexpr int kInfoHeaderBytes = 40;
// Byte offsets from the start of the file. The info header begins at 14, so its width, behind a
// 4-byte size, lies at 18. Header fields that Write does not set, compression among them, stay
// zero from NewBlocks.
constexpr int kFileSize = 2;
constexpr int kOffBits = 10;
constexpr int kInfoSize = 14;
constexpr int kWidth = 18;
constexpr int kHeight = 22;
constexpr int kPlanes = 26;
constexpr int kBitCount = 28;

// Rows of a BMP file start on 4-byte boundaries.
int64_t StrideOf(int64_t width, int bytesPerPixel) { return (width * bytesPerPixel + 3) & ~int64_t(3); }

// Memory from std::aligned_alloc has to go back through std::free; delete would be undefined.
struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};
using AlignedBytes = std::unique_ptr<uint8_t, FreeDeleter>;

// A zeroed block of size bytes (rounded up to whole blocks) on a block
// boundary, as unbuffered writes want it.
AlignedBytes NewBlocks(int64_t size) {
    // The size passed to aligned_alloc should be a multiple of the alignment: 34096 bytes become
    // 36864, nine blocks of 4096.
    const int64_t rounded = (size + StreamsFileBmp::kPixelOffset - 1) / StreamsFileBmp::kPixelOffset *
                            StreamsFileBmp::kPixelOffset;
    auto* p = static_cast<uint8_t*>(std::aligned_alloc(size_t(StreamsFileBmp::kPixelOffset), size_t(rounded)));
    if (p) std::memset(p, 0, size_t(rounded));
    return AlignedBytes(p);
}

}  // namespace

StreamsFileBmp::StreamsFileBmp() { SetName("StreamsFileBmp"); }

void StreamsFileBmp::AddCapabilities() {
    AppendFileType("bmp", "BMP File", kBmpFlags, nullptr);
    AppendToolkit("QOV BMP File Parser");
    AppendFormats(true, "bmp", kVideoFormats, int(std::size(kVideoFormats)));
}

// Closed here, while virtual calls still reach this class; once this destructor has ended they no
// longer do.
StreamsFileBmp::~StreamsFileBmp() {
    if (m_isOpen) Close();
}

int StreamsFileBmp::ParseHeader(const uint8_t* bytes, int64_t available, int64_t fileSize, Layout* layout) {
    if (available < 2 || std::memcmp(bytes, "BM", 2) != 0) return STREAMS_NOT_SUPPORTED;
    MovReadCursor c(bytes, size_t(std::max<int64_t>(available, 0)), MovReadCursor::Order::kLittleEndian);
    c.Skip(kOffBits);
    const int64_t offset = c.U32();
    const uint32_t infoSize = c.U32();
    const int64_t width = int32_t(c.U32());
    const int64_t storedHeight = int32_t(c.U32());
    const uint16_t planes = c.U16();
    const int bits = c.U16();
    const uint32_t compression = c.U32();
    // One check covers the reads above, so their values must not be relied on before it.
    if (!c.Good()) return STREAMS_BAD_DATA;
    // Comes before the raster checks, so a kind of BMP that is not handled answers
    // STREAMS_NOT_SUPPORTED even if its raster is wrong too.
    if ((infoSize != 40 && infoSize != 108 && infoSize != 124) || planes != 1 || compression != 0 ||
        (bits != 24 && bits != 32)) {
        return STREAMS_NOT_SUPPORTED;
    }
    // In 64 bits even the lowest stored height, -2147483648, can be negated without overflow.
    const int64_t height = storedHeight < 0 ? -storedHeight : storedHeight;
    const int bytesPerPixel = bits / 8;
    if (width <= 0 || height == 0 || width > std::numeric_limits<int32_t>::max() / bytesPerPixel) {
        return STREAMS_BAD_DATA;
    }
    const int64_t stride = StrideOf(width, bytesPerPixel);
    // The pixels lie behind the headers and inside the file; the last row
    // needs no padding.
    const int64_t last = width * bytesPerPixel;
    // Counts the whole strides left beside the last row. For 5 pixels of 24 bits and 3 rows, last
    // is 15 and stride 16: at offset 54 a file of 101 bytes leaves 32, two strides, and passes;
    // 100 bytes leave 31, one stride, and fail.
    if (offset < kFileHeaderBytes + int64_t(infoSize) || offset > fileSize || fileSize - offset < last ||
        (fileSize - offset - last) / stride < height - 1) {
        return STREAMS_BAD_DATA;
    }
    layout->fourcc = bits == 24 ? k24bg : kBgra;
    layout->width = width;
    layout->height = height;
    layout->stride = stride;
    layout->pixelOffset = offset;
    layout->bottomUp = storedHeight > 0;
    return STREAMS_OK;
}

// m_opened is cleared first and set last, so after a failed open Read refuses. A file shorter than
// the 4096-byte buffer is read as far as it goes, and ParseHeader decides whether that is enough.
int StreamsFileBmp::OpenRead() {
    m_opened = false;
    const int64_t fileSize = GetFileSize();
    uint8_t header[kPixelOffset];
    int64_t got = 0;
    if (Seek(true, 0) != kSeekOk) return STREAMS_FILE_ERROR;
    if (!ReadBuffer(header, std::min<int64_t>(fileSize, sizeof header), kSwapNone, &got)) return STREAMS_FILE_ERROR;
    const int rc = ParseHeader(header, got, fileSize, &m_layout);
    if (rc != STREAMS_OK) {
        Log(rc == STREAMS_NOT_SUPPORTED ? "BMP: not a BMP file this node reads\n"
                                        : "BMP: the raster or the pixel offset does not fit the file\n");
        return rc;
    }
    m_media.SetType64(StreamsDataMedia::VideoFormat, m_layout.fourcc);
    m_media.SetTypeRect(StreamsDataMedia::Raster, StreamsRect(0, 0, int(m_layout.width), int(m_layout.height)));
    m_media.SetType64(StreamsDataMedia::RowBytes, m_layout.stride);
    m_media.SetType64(StreamsDataMedia::Frames, 1);
    m_media.SetTypeRect(StreamsDataMedia::PixelAspect, StreamsRect(0, 0, 1, 1));
    m_media.SetType64(StreamsDataMedia::FieldOrder, 0);
    m_opened = true;
    return STREAMS_OK;
}

int StreamsFileBmp::Read(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataVideoImage")) return StreamsFileSeq::Read(record);
    if (!m_opened) return STREAMS_NOT_SUPPORTED;
    auto* image = static_cast<StreamsDataVideoImage*>(record);
    StillDescribeFrame(image, m_media, m_layout.stride, m_layout.bottomUp);
    const int64_t fileSize = GetFileSize();
    if (image->SetType64(StreamsDataVideoImage::Size, fileSize) != STREAMS_OK || !image->GetPicture()) {
        return STREAMS_NO_ROOM;
    }
    uint8_t* bytes = image->GetPicture();
    if (Seek(true, 0) != kSeekOk || !ReadBuffer(bytes, fileSize, kSwapNone)) return STREAMS_FILE_ERROR;
    // The header is read again from the bytes the frame holds: only what
    // was checked may place its pixels.
    Layout now;
    // The file may have changed since the open. Stride follows from width and pixel format, so it
    // needs no comparison of its own.
    if (ParseHeader(bytes, fileSize, fileSize, &now) != STREAMS_OK || now.pixelOffset != m_layout.pixelOffset ||
        now.width != m_layout.width || now.height != m_layout.height || now.fourcc != m_layout.fourcc) {
        return STREAMS_BAD_DATA;
    }
    image->SetType64(StreamsDataVideoImage::PictureOffset, m_layout.pixelOffset);
    return STREAMS_OK;
}

int StreamsFileBmp::Write(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataVideoImage")) return StreamsFileSeq::Write(record);
    auto* image = static_cast<StreamsDataVideoImage*>(record);
    const uint32_t fourcc = uint32_t(image->GetType64(StreamsDataVideoImage::PixelFormat));
    const int64_t width = image->GetType64(StreamsDataVideoImage::Width);
    const int64_t height = image->GetType64(StreamsDataVideoImage::Height);
    if (image->GetPictureSize() > 0 && !image->GetPicture()) return STREAMS_BAD_DATA;
    if (fourcc != k24bg && fourcc != kBgra) return STREAMS_BAD_DATA;
    const int bytesPerPixel = fourcc == k24bg ? 3 : 4;
    // The height is bounded too because it is stored as a signed 32-bit value. With both bounds,
    // stride * height further down stays within 64 bits.
    if (width <= 0 || height <= 0 || width > std::numeric_limits<int32_t>::max() / bytesPerPixel ||
        height > std::numeric_limits<int32_t>::max()) {
        return STREAMS_BAD_DATA;
    }
    const int64_t packed = width * bytesPerPixel;
    const int rows = StillCheckFrameRows(image, packed);
    if (rows != STREAMS_OK) return rows;
    const int64_t stride = StrideOf(width, bytesPerPixel);
    const int64_t pixelBytes = stride * height;
    // The 32-bit file size field also counts the 4096 bytes before the pixels.
    if (pixelBytes > int64_t(std::numeric_limits<uint32_t>::max()) - kPixelOffset) return STREAMS_BAD_DATA;
    const int64_t rowBytes = image->GetType64(StreamsDataVideoImage::RowBytes);
    const bool bottomUp = image->GetType64(StreamsDataVideoImage::BottomUp) != 0;
    // The frame's rows go out as they are when they already have the
    // file's stride (and the last one its padding); otherwise they are laid
    // out behind the header.
    const int64_t available = image->GetPictureSize() - image->GetType64(StreamsDataVideoImage::PictureOffset);
    // A BGRA frame 1920 wide with 7680 row bytes can go out directly; a 24BG frame 5 wide with 15
    // row bytes cannot, since the file needs 16.
    const bool direct = rowBytes == stride && available >= pixelBytes;
    AlignedBytes block = NewBlocks(direct ? kPixelOffset : kPixelOffset + pixelBytes);
    if (!block) return STREAMS_NO_ROOM;
    uint8_t* h = block.get();
    std::memcpy(h, "BM", 2);
    StoreLe32(h + kFileSize, uint32_t(kPixelOffset + pixelBytes));
    StoreLe32(h + kOffBits, uint32_t(kPixelOffset));
    StoreLe32(h + kInfoSize, kInfoHeaderBytes);
    StoreLe32(h + kWidth, uint32_t(width));
    // A top-to-bottom frame of 1080 rows stores -1080 in two's complement, 4294966216 as an
    // unsigned value.
    StoreLe32(h + kHeight, uint32_t(bottomUp ? height : -height));
    StoreLe16(h + kPlanes, 1);
    StoreLe16(h + kBitCount, uint16_t(bytesPerPixel * 8));
    if (Seek(true, 0) != kSeekOk) return STREAMS_FILE_ERROR;
    if (direct) {
        if (!WriteBuffer(h, kPixelOffset, kSwapNone, false) ||
            !WriteBuffer(image->GetPicture(), pixelBytes, kSwapNone, false)) {
            return STREAMS_FILE_ERROR;
        }
        return STREAMS_OK;
    }
    // The padding behind the packed bytes of a row stays zero from NewBlocks.
    StillCopyRows(h + kPixelOffset, size_t(stride), image->GetPicture(), size_t(rowBytes), size_t(packed),
                  size_t(height), false);
    // The block may be longer, being rounded up; the write stops at the size given in the header.
    if (!WriteBuffer(h, kPixelOffset + pixelBytes, kSwapNone, false)) return STREAMS_FILE_ERROR;
    return STREAMS_OK;
}
