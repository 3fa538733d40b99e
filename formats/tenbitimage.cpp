/*
 * Reads and writes single-frame files of 4-byte pixels behind a header, leaving what differs
 * between formats to a derived class. Opening for reading loads m_header, lets ParseHeader judge
 * it and sets m_reading, without which a picture read is refused; Read then copies the media
 * description into the record before ReadPicture runs. Writing checks the record's format and
 * raster, lets PutHeader fill the same m_header and hands it to WriteTenBitFrame, which tries one
 * block-aligned write for a small frame and otherwise writes header and pixels separately.
 */
#include "formats/tenbitimage.h"

#include "streams/records/datavideoimage.h"
#include "streams/values/fourcc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr uint32_t kR10k = StreamsFourccCode("R10k");
constexpr uint32_t kR10kLittle = StreamsFourccCode("r10k");
constexpr uint32_t kR10g = StreamsFourccCode("R10g");
constexpr uint32_t kR10gLittle = StreamsFourccCode("r10g");
constexpr int64_t kBytesPerPixel = 4;
constexpr int64_t kBlockBytes = 4096;
// A frame file no larger than this is written in one piece (below the size
// at which an allocation becomes a mapping of its own).
constexpr int64_t kOnePieceBytes = 64 * 1024;

// Memory from aligned_alloc has to go back through free; the default deleter of unique_ptr would
// call delete on it.
struct FreeBlock {
    void operator()(uint8_t* p) const { std::free(p); }
};

// Header and pixels in one transfer of whole blocks, the padding cut when
// the I/O node closes: for a small frame the system calls are the cost, and
// this is one write instead of the header's, the pixels' and the last
// partial block's. False, with nothing written, when the I/O node cannot
// cut the file at its real end or the copy cannot be made; *failed when the
// write was tried and failed.
bool WriteInOnePiece(StreamsFile* node, const uint8_t* header, size_t headerBytes, const uint8_t* pixels,
                     int64_t imageBytes, bool* failed) {
    *failed = false;
    const int64_t end = int64_t(headerBytes) + imageBytes;
    // The size is tested first, so a larger frame goes to the ordinary writes without
    // SetFinalFileSize being called here.
    if (end > kOnePieceBytes || node->SetFinalFileSize(end) != STREAMS_OK) return false;
    // Rounds up to whole blocks: a 2048-byte header with 10000 bytes of pixels ends at 12048 and
    // gives 12288. This also meets aligned_alloc's rule that the size be a multiple of the
    // alignment.
    const int64_t whole = (end + kBlockBytes - 1) / kBlockBytes * kBlockBytes;
    std::unique_ptr<uint8_t, FreeBlock> piece(
        static_cast<uint8_t*>(std::aligned_alloc(size_t(kBlockBytes), size_t(whole))));
    if (!piece) return false;
    std::memcpy(piece.get(), header, headerBytes);
    std::memcpy(piece.get() + headerBytes, pixels, size_t(imageBytes));
    // aligned_alloc leaves its memory unset, so the tail (240 bytes in the example above) is
    // zeroed to keep old heap contents out of the file.
    std::memset(piece.get() + end, 0, size_t(whole - end));
    // The write moved the end to the padding's; the real one is said again.
    *failed = !node->WriteBuffer(piece.get(), whole, kSwapNone, true) || node->SetFinalFileSize(end) != STREAMS_OK;
    // True means the write was tried, even if it failed: the caller must then report *failed and
    // not write the frame a second time.
    return true;
}

}  // namespace

// An unknown code leaves all three flags false and so looks like little-endian, non-log data; test
// known before trusting the other two.
TenBitFormat TenBitFormatOf(uint32_t fourcc) {
    TenBitFormat f;
    f.known = fourcc == kR10k || fourcc == kR10kLittle || fourcc == kR10g || fourcc == kR10gLittle;
    f.bigEndian = fourcc == kR10k || fourcc == kR10g;
    f.log = fourcc == kR10g || fourcc == kR10gLittle;
    return f;
}

uint32_t TenBitFourcc(bool bigEndian, bool log) {
    if (log) return bigEndian ? kR10g : kR10gLittle;
    return bigEndian ? kR10k : kR10kLittle;
}

bool TenBitRasterFits(int64_t offset, int64_t width, int64_t height, int64_t fileSize) {
    // Bounding both sides before multiplying keeps the product at or below 65536 * 4 * 65536, far
    // inside 64 bits, whatever a header claims.
    if (width <= 0 || height <= 0 || width > kTenBitMaxSide || height > kTenBitMaxSide || offset < 0) return false;
    const int64_t bytes = width * kBytesPerPixel * height;
    // Subtracting from fileSize avoids a sum that a huge offset could overflow, and testing offset
    // first keeps the difference from going negative. For 1920 x 1080 at offset 2048 the raster
    // takes 8294400 bytes, so the file needs at least 8296448.
    return bytes <= StreamsDataVideoImage::kMaxPictureSize && offset <= fileSize && bytes <= fileSize - offset;
}

int WriteTenBitFrame(StreamsFile* node, StreamsData* image, const uint8_t* header, size_t headerBytes,
                     int64_t rowLength) {
    // Starting from the beginning makes a repeated write replace the earlier frame instead of
    // following it.
    if (node->Seek(true, 0) != StreamsFile::kSeekOk) return STREAMS_FILE_ERROR;
    auto* picture = static_cast<StreamsDataVideoImage*>(image);
    const uint8_t* pixels = picture->GetPicture();
    const int64_t height = image->GetType64(StreamsDataVideoImage::Height);
    const int64_t stride = image->GetType64(StreamsDataVideoImage::RowBytes);
    const int64_t available = picture->GetPictureSize() - image->GetType64(StreamsDataVideoImage::PictureOffset);
    bool failed = false;
    // The pixels are copied as one run, so only packed rows qualify; a stride of 0 counts as
    // packed. The buffer size is tested before the call because WriteInOnePiece copies without
    // checking it.
    if (pixels && rowLength > 0 && height > 0 && (stride == rowLength || stride == 0) &&
        available >= rowLength * height &&
        WriteInOnePiece(node, header, headerBytes, pixels, rowLength * height, &failed)) {
        return failed ? STREAMS_FILE_ERROR : STREAMS_OK;
    }
    // A false answer from WriteInOnePiece means nothing was written, so the position is still the
    // start of the file.
    if (!node->WriteBuffer(header, int64_t(headerBytes), kSwapNone, false)) return STREAMS_FILE_ERROR;
    if (!pixels || rowLength <= 0 || height <= 0) return STREAMS_NOT_SUPPORTED;
    if (stride == rowLength || stride == 0) {
        if (available < rowLength * height) return STREAMS_NOT_SUPPORTED;
        return node->WriteBuffer(pixels, rowLength * height, kSwapNone, false) ? STREAMS_OK : STREAMS_FILE_ERROR;
    }
    // Rows shorter than the file's would make the next row's pixels ours.
    if (stride < rowLength || available < stride * (height - 1) + rowLength) return STREAMS_NOT_SUPPORTED;
    // The last row needs only its pixels, not a full stride: with a stride of 256, a rowLength of
    // 240 and 3 rows, 752 bytes are enough.
    for (int64_t y = 0; y < height; ++y) {
        if (!node->WriteBuffer(pixels + y * stride, rowLength, kSwapNone, false)) return STREAMS_FILE_ERROR;
    }
    return STREAMS_OK;
}

void PutHeaderText(uint8_t* field, size_t size, const std::string& text) {
    // A text as long as the field fills it with no zero at the end; HeaderText copes because
    // strnlen stops at the field size.
    const size_t n = std::min(text.size(), size);
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, size - n);
}

std::string HeaderText(const uint8_t* field, size_t size) {
    const auto* begin = reinterpret_cast<const char*>(field);
    return std::string(begin, strnlen(begin, size));
}

StreamsFileTenBit::~StreamsFileTenBit() {
    // The derived part is already destroyed here, so this call reaches this class's Close and not
    // an override further down.
    if (m_isOpen) Close();
}

int StreamsFileTenBit::Open() { return OpenSequence(false); }

int StreamsFileTenBit::Close() {
    const int result = CloseSequence();
    // Cleared whatever CloseSequence answered, so a later picture read is refused.
    m_reading = false;
    return result;
}

int StreamsFileTenBit::OpenWrite() {
    m_reading = false;
    return Seek(true, 0) == kSeekOk ? STREAMS_OK : STREAMS_FILE_ERROR;
}

int StreamsFileTenBit::OpenRead() {
    // Cleared before anything can fail, so an open that fails does not leave the node readable
    // from an earlier one.
    m_reading = false;
    // A negative size becomes 0, so ReadHeader never computes a negative length from it.
    m_fileSize = std::max<int64_t>(GetFileSize(), 0);
    if (!ReadHeader(m_layout.headerBytes, m_layout.genericHeaderBytes)) {
        Log("%s: the header could not be read\n", m_layout.name);
        return STREAMS_FILE_ERROR;
    }
    const int result = ParseHeader();
    m_reading = result == STREAMS_OK;
    return result;
}

int StreamsFileTenBit::Read(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataVideoImage")) return StreamsFile::Read(record);
    if (!m_reading) return STREAMS_NOT_SUPPORTED;
    // The record is described first because ReadPicture expects a frame whose raster and row bytes
    // are already set.
    DescribeFrame(record);
    return ReadPicture(record);
}

int StreamsFileTenBit::Write(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataVideoImage")) return StreamsFile::Write(record);
    const uint32_t fourcc = WritableFormat(record, m_layout.littleEndianToo);
    // Past this test the width lies between 1 and 65536, so the cast to int below loses nothing.
    if (fourcc == 0) return STREAMS_NOT_SUPPORTED;
    const int64_t width = record->GetType64(StreamsDataVideoImage::Width);
    const int64_t height = record->GetType64(StreamsDataVideoImage::Height);
    const int64_t rowLength = StreamsFourcc(fourcc).GetRowBytes(int(width));
    // Must come before the write, which sends headerBytes of m_header as they stand.
    PutHeader(record, fourcc, width, height, rowLength);
    return WriteTenBitFrame(this, record, m_header, m_layout.headerBytes, rowLength);
}

uint32_t StreamsFileTenBit::WritableFormat(StreamsData* image, bool littleEndianToo) {
    const uint32_t fourcc = uint32_t(image->GetType64(StreamsDataVideoImage::PixelFormat));
    const TenBitFormat format = TenBitFormatOf(fourcc);
    const int64_t width = image->GetType64(StreamsDataVideoImage::Width);
    const int64_t height = image->GetType64(StreamsDataVideoImage::Height);
    if (!format.known || (!format.bigEndian && !littleEndianToo) || !WantsWriting() || width <= 0 || height <= 0 ||
        width > kTenBitMaxSide || height > kTenBitMaxSide) {
        return 0;
    }
    return fourcc;
}

bool StreamsFileTenBit::ReadHeader(size_t headerBytes, size_t minimumBytes) {
    // A file shorter than the full header is still read when it holds minimumBytes: with 1500
    // bytes in the file, a headerBytes of 2048 and a minimum of 768, 1500 are read and the last
    // 548 zeroed.
    const int64_t bytes = std::min<int64_t>(m_fileSize, int64_t(headerBytes));
    if (m_fileSize < int64_t(minimumBytes) || Seek(true, 0) != kSeekOk || !ReadBuffer(m_header, bytes, kSwapNone)) {
        std::memset(m_header, 0, headerBytes);
        return false;
    }
    // Only what the file does not fill is cleared: the rest was just read.
    std::memset(m_header + bytes, 0, headerBytes - size_t(bytes));
    return true;
}

// Sets the part of m_media that follows from the raster. Aspect, field order and frame rate, which
// DescribeFrame also takes from m_media, are not set here. The width is cast to int unchecked, so
// callers must have bounded it.
void StreamsFileTenBit::DescribeRaster(uint32_t fourcc, int64_t width, int64_t height) {
    m_media.SetType64(StreamsDataMedia::Frames, 1);
    m_media.SetType64(StreamsDataMedia::VideoFormat, fourcc);
    m_media.SetType64(StreamsDataMedia::Width, width);
    m_media.SetType64(StreamsDataMedia::Height, height);
    m_media.SetType64(StreamsDataMedia::RowBytes, StreamsFourcc(fourcc).GetRowBytes(int(width)));
    m_media.SetType64(StreamsDataMedia::CreationTime, 0);
}

void StreamsFileTenBit::DescribeFrame(StreamsData* image) {
    // Saved before Stamp and put back after it, so the caller's frame number survives whatever
    // Stamp does to the field.
    const int64_t n = image->GetType64(StreamsDataVideoImage::Frame);
    image->Stamp();
    image->SetType64(StreamsDataVideoImage::Frame, n);
    image->SetTypeRect(StreamsDataVideoImage::PixelAspect, m_media.GetTypeRect(StreamsDataMedia::PixelAspect));
    image->SetType64(StreamsDataVideoImage::FieldOrder, m_media.GetType64(StreamsDataMedia::FieldOrder));
    image->SetType64(StreamsDataVideoImage::RowBytes, m_media.GetType64(StreamsDataMedia::RowBytes));
    image->SetType64(StreamsDataVideoImage::PixelFormat, m_media.GetType64(StreamsDataMedia::VideoFormat));
    image->SetType64(StreamsDataVideoImage::Width, m_media.GetType64(StreamsDataMedia::Width));
    image->SetType64(StreamsDataVideoImage::Height, m_media.GetType64(StreamsDataMedia::Height));
    // Row order comes from the node's own flag, not from the media description like the values
    // around it.
    image->SetType64(StreamsDataVideoImage::BottomUp, m_bottomUp ? 1 : 0);
    image->SetTypeTimeBase(StreamsDataVideoImage::FrameRate, m_media.GetTypeTimeBase(StreamsDataMedia::FrameRate));
}
