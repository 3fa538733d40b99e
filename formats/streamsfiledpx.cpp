/*
 * Translates between DPX headers and the node's media description, and loads the picture either
 * alone or together with its whole file. PutHeader composes m_header in the byte order of the
 * pixel format. ParseHeader first settles the byte order from the magic, then refuses foreign
 * layouts, and only then fills m_media, taking industry fields just where the header really covers
 * them. ReadPicture depends on the image offset, file size, row size and timecode left by that
 * step, so it must follow a successful parse.
 */
#include "formats/streamsfiledpx.h"

#include "formats/tenbitimage.h"
#include "streams/records/datavideoimage.h"
#include "streams/values/metadata.h"
#include "system/byteorder.h"
#include "system/mediaformat.h"
#include "system/timecode.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Write, read, numbered sequence.
constexpr int32_t kDpxFlags = 0x83;
// Written into fields that have no value, and taken by ParseHeader as "not given".
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Header fields by offset.
enum DpxField : size_t {
    kMagic = 0,
    kImageOffset = 4,
    kVersion = 8,
    kFileSize = 16,
    kDittoKey = 20,
    kGenericSize = 24,
    kIndustrySize = 28,
    kUserSize = 32,
    kCreator = 160,
    kCopyright = 460,
    kEncryptionKey = 660,
    kOrientation = 768,
    kElements = 770,
    kPixelsPerLine = 772,
    kLinesPerElement = 776,
    kReferenceHighCode = 792,
    kReferenceHighQuantity = 796,
    kDescriptor = 800,
    kTransfer = 801,
    kColorimetric = 802,
    kBitSize = 803,
    kPacking = 804,
    kEncoding = 806,
    kDataOffset = 808,
    kEndOfLinePadding = 812,
    kEndOfImagePadding = 816,
    kImageSource = 1408,
    kBorderValidity = 1620,
    kAspectHorizontal = 1628,
    kAspectVertical = 1632,
    kFilmFrameRate = 1724,
    kTimecode = 1920,
    kUserBits = 1924,
    kInterlace = 1928,
    kFieldNumber = 1929,
    kTemporalRate = 1940,
};
// The industry header ends at 1664 + 384 = 2048. The last field used, the temporal rate, ends at
// 1944 and so lies inside it; the rest of the 4096 bytes stays zero.
constexpr size_t kIndustryHeaderBytes = 384;
constexpr size_t kCreatorBytes = 100;
constexpr size_t kCopyrightBytes = 200;
constexpr size_t kImageSourceWords = 6;
constexpr size_t kBorderValidityBytes = 8;

constexpr uint8_t kDescriptorRgb = 50;
constexpr uint8_t kTransferUserDefined = 0;
// Log data: printing density (1) and logarithmic (3); the writer marks its
// log formats logarithmic.
constexpr uint8_t kTransferPrintingDensity = 1;
constexpr uint8_t kTransferLogarithmic = 3;
constexpr uint16_t kPackingFilledA = 1;
constexpr uint16_t kOrientationTopDown = 0;
constexpr uint16_t kOrientationBottomUp = 2;
constexpr float kHighQuantity = 2.046f;
constexpr uint32_t kHighCode = 1023;
constexpr int kBitsPerComponent = 10;
constexpr float kLowestRate = 1.0f;
// An exclusive limit: 1.0 is still accepted as a rate, 120.0 is not.
constexpr float kRateLimit = 120.0f;

// The two magics are one word in opposite byte orders. Both are compared with a big-endian load,
// before the file's own order is known.
constexpr uint32_t kSdpx = StreamsFourccCode("SDPX");
constexpr uint32_t kXpds = StreamsFourccCode("XPDS");

}  // namespace

StreamsFileDpx::StreamsFileDpx()
    : StreamsFileTenBit(TenBitLayout{"DPX", kHeaderBytes, kGenericHeaderBytes, true}) {
    SetName("StreamsFileDpx");
}

void StreamsFileDpx::AddCapabilities() {
    AppendFileType("dpx", "DPX File", kDpxFlags, nullptr);
    AppendToolkit("QOV DPX File Parser");
    AppendFormat(true, "dpx", StreamsFourccCode("R10k"));
}


void StreamsFileDpx::PutHeader(StreamsData* record, uint32_t fourcc, int64_t width, int64_t height,
                               int64_t rowLength) {
    // The pixel format decides two things below: the byte order of the numeric header fields and
    // the transfer characteristic.
    const TenBitFormat format = TenBitFormatOf(fourcc);
    m_bigEndian = format.bigEndian;
    const bool be = m_bigEndian;
    const int64_t imageBytes = rowLength * height;
    const QOVTimeBase timeBase = m_media.GetTypeTimeBase(StreamsDataMedia::FrameRate);
    const StreamsRect aspect = m_media.GetTypeRect(StreamsDataMedia::PixelAspect);
    StreamsMetadata metadata = m_media.GetTypeMetadata(StreamsDataMedia::Metadata);
    // Sized for the longer of the two texts plus a terminator. The creator shares it, with
    // PutHeaderText told the width of its shorter field.
    char text[kCopyrightBytes + 1] = "";

    uint8_t* h = m_header;
    std::memset(h, 0, kHeaderBytes);
    // Stored big-endian in both cases, since it is the order of these four letters that tells a
    // reader how to load the remaining fields.
    StoreBe32(h + kMagic, be ? kSdpx : kXpds);
    Store32(h + kImageOffset, uint32_t(kHeaderBytes), be);
    std::memcpy(h + kVersion, "v1.0", 4);
    Store32(h + kFileSize, uint32_t(imageBytes + int64_t(kHeaderBytes)), be);
    Store32(h + kDittoKey, 1, be);
    Store32(h + kGenericSize, uint32_t(kGenericHeaderBytes), be);
    Store32(h + kIndustrySize, uint32_t(kIndustryHeaderBytes), be);
    Store32(h + kUserSize, 0, be);
    if (metadata.GetText(text, sizeof text, StreamsMetadata::kAuthor)) PutHeaderText(h + kCreator, kCreatorBytes, text);
    if (metadata.GetText(text, sizeof text, StreamsMetadata::kCopyright)) {
        PutHeaderText(h + kCopyright, kCopyrightBytes, text);
    }
    // All bits set declares the picture unencrypted.
    Store32(h + kEncryptionKey, kNone, be);
    const bool bottomUp = record->GetType64(StreamsDataVideoImage::BottomUp) != 0;
    Store16(h + kOrientation, bottomUp ? kOrientationBottomUp : kOrientationTopDown, be);
    Store16(h + kElements, 1, be);
    Store32(h + kPixelsPerLine, uint32_t(width), be);
    Store32(h + kLinesPerElement, uint32_t(height), be);
    // 1023 is the largest 10-bit code, 2^10 - 1.
    Store32(h + kReferenceHighCode, kHighCode, be);
    StoreFloat(h + kReferenceHighQuantity, kHighQuantity, be);
    h[kDescriptor] = kDescriptorRgb;
    h[kTransfer] = format.log ? kTransferLogarithmic : kTransferUserDefined;
    h[kColorimetric] = 0;
    h[kBitSize] = uint8_t(kBitsPerComponent);
    Store16(h + kPacking, kPackingFilledA, be);
    Store16(h + kEncoding, 0, be);
    Store32(h + kDataOffset, uint32_t(kHeaderBytes), be);
    // Six 32-bit words from offset 1408, and after them the eight border bytes, are marked
    // undefined rather than left as zeros that would read as real offsets and sizes.
    for (size_t i = 0; i < kImageSourceWords; ++i) Store32(h + kImageSource + 4 * i, kNone, be);
    std::memset(h + kBorderValidity, 0xFF, kBorderValidityBytes);
    // The absolute value keeps the ratio positive when the rectangle's edges are given in reverse
    // order, as with bottom above top.
    Store32(h + kAspectHorizontal, uint32_t(std::abs(aspect.GetRight() - aspect.GetLeft())), be);
    Store32(h + kAspectVertical, uint32_t(std::abs(aspect.GetBottom() - aspect.GetTop())), be);
    const float fps = timeBase.GetFramesPerSecond();
    // The film and the television field get the same rate; ParseHeader takes only the television
    // one back.
    StoreFloat(h + kFilmFrameRate, fps, be);
    StoreFloat(h + kTemporalRate, fps, be);
    // SMPTE BCD, hours in the most significant byte: the word is the four
    // bytes frames, seconds, minutes, hours read little-endian.
    const int64_t count = record->GetType64(StreamsDataVideoImage::Frame) +
                          m_media.GetType64(StreamsDataMedia::Timecode);
    uint8_t bcd[4] = {};
    QOVTimeCode(uint32_t(count)).QueryBcdBytes(bcd, timeBase, m_media.GetType64(StreamsDataMedia::DropFrame) != 0);
    // For 01:02:03:04 the bytes are 04 03 02 01. Loaded little-endian they make 0x01020304, which
    // a big-endian file then stores as 01 02 03 04.
    Store32(h + kTimecode, LoadLe32(bcd), be);
    Store32(h + kUserBits, 0, be);
    const int64_t order = m_media.GetType64(StreamsDataMedia::FieldOrder);
    // Only the two field orders count as interlaced; any other scan value is written as 0, and the
    // field number then stays 0 as well.
    h[kInterlace] = order == kScanLowerFieldFirst || order == kScanUpperFieldFirst ? 1 : 0;
    // Field number 1 marks the upper field first, as the reader takes it.
    h[kFieldNumber] = order == kScanUpperFieldFirst ? 1 : 0;
}

// Goes from what must hold to what may be absent: magic, layout and raster can refuse the file,
// while the industry fields after them fall back to defaults. m_media stays untouched until the
// refusals are past.
int StreamsFileDpx::ParseHeader() {
    const uint8_t* h = m_header;
    const uint32_t magic = LoadBe32(h + kMagic);
    if (magic != kSdpx && magic != kXpds) {
        Log("DPX: no DPX magic\n");
        return STREAMS_FILE_ERROR;
    }
    const bool be = magic == kSdpx;
    m_bigEndian = be;
    m_imageOffset = Load32(h + kImageOffset, be);
    const int64_t width = Load32(h + kPixelsPerLine, be);
    const int64_t height = Load32(h + kLinesPerElement, be);
    const uint16_t orientation = Load16(h + kOrientation, be);
    // Writers state "no padding" either as 0 or as undefined, so both pass; any other value would
    // make the rows longer than the reader computes.
    const uint32_t endOfLine = Load32(h + kEndOfLinePadding, be);
    if (Load16(h + kElements, be) != 1 || h[kDescriptor] != kDescriptorRgb || h[kBitSize] != kBitsPerComponent ||
        Load16(h + kPacking, be) != kPackingFilledA || (endOfLine != 0 && endOfLine != kNone) ||
        (orientation != kOrientationTopDown && orientation != kOrientationBottomUp)) {
        Log("DPX: %u elements, descriptor %u, %u bits, packing %u, %u bytes of row padding, orientation %u: not "
            "the 10-bit RGB this reader knows\n",
            unsigned(Load16(h + kElements, be)), unsigned(h[kDescriptor]), unsigned(h[kBitSize]),
            unsigned(Load16(h + kPacking, be)), unsigned(endOfLine), unsigned(orientation));
        return STREAMS_BAD_DATA;
    }
    if (!TenBitRasterFits(m_imageOffset, width, height, m_fileSize)) {
        Log("DPX: a %lld x %lld raster at %lld does not lie inside the file of %lld bytes\n",
            static_cast<long long>(width), static_cast<long long>(height), static_cast<long long>(m_imageOffset),
            static_cast<long long>(m_fileSize));
        return STREAMS_BAD_DATA;
    }
    m_bottomUp = orientation == kOrientationBottomUp;

    StreamsMetadata metadata;
    // The string HeaderText returns lives until the end of the statement, long enough for the
    // pointer handed to SetText.
    metadata.SetText(HeaderText(h + kCreator, kCreatorBytes).c_str(), StreamsMetadata::kAuthor);
    metadata.SetText(HeaderText(h + kCopyright, kCopyrightBytes).c_str(), StreamsMetadata::kCopyright);
    m_media.SetTypeMetadata(StreamsDataMedia::Metadata, metadata);

    // Any transfer other than the two log ones gives the plain format of the same byte order.
    const uint32_t fourcc =
        TenBitFourcc(be, h[kTransfer] == kTransferPrintingDensity || h[kTransfer] == kTransferLogarithmic);
    DescribeRaster(fourcc, width, height);

    // The industry header holds a field only when its declared size and the
    // image offset cover it: a writer may start the pixels right after the
    // generic header.
    const uint32_t industry = Load32(h + kIndustrySize, be);
    // With pixels at 2048 and a declared size of 384 the end is 2048, and the timecode, ending at
    // 1924, counts. With pixels at 1664 the end is 1664 and no industry field counts. An undefined
    // size is treated as an absent header, and the sum is made in 64 bits so that a huge size
    // cannot wrap.
    const int64_t headerEnd = std::min<int64_t>(
        m_imageOffset, industry == kNone ? int64_t(kGenericHeaderBytes) : int64_t(kGenericHeaderBytes) + industry);
    auto covered = [&](size_t field, size_t bytes) { return int64_t(field + bytes) <= headerEnd; };
    // A field outside the header answers kNone, so the callers handle "not there" and "left
    // undefined" in one test.
    auto word = [&](size_t field) { return covered(field, 4) ? Load32(h + field, be) : kNone; };

    QOVTimeBase timeBase;
    const uint32_t rateWord = word(kTemporalRate);
    // The tests are made on the raw bits. Load32 has already applied the file's byte order, so the
    // word can be copied into the float as it is.
    if (rateWord != 0 && rateWord != kNone) {
        float rate = 0;
        std::memcpy(&rate, &rateWord, sizeof rate);
        // A NaN fails both comparisons, so like any rate out of range it leaves the default time
        // base.
        if (rate >= kLowestRate && rate < kRateLimit) timeBase = QOVTimeBase::FromFramesPerSecond(rate);
    }
    m_media.SetTypeTimeBase(StreamsDataMedia::FrameRate, timeBase);

    int horizontal = 1;
    int vertical = 1;
    // The aspect is looked up from the raster size, with square pixels when the lookup has no
    // answer.
    if (!GetRasterPixelAspect(int(width), int(height), &horizontal, &vertical, 0)) horizontal = vertical = 1;
    m_media.SetTypeRect(StreamsDataMedia::PixelAspect, StreamsRect(0, 0, horizontal, vertical));

    int mode = kScanProgressive;
    const uint8_t interlace = covered(kInterlace, 1) ? h[kInterlace] : 0;
    const uint8_t field = covered(kFieldNumber, 1) ? h[kFieldNumber] : 0;
    if (interlace == 1 && field == 0) {
        mode = kScanLowerFieldFirst;
    } else if (interlace == 1 && field == 1) {
        mode = kScanUpperFieldFirst;
    } else if (interlace != 0) {
        // Reached when the frame claims interlace without a usable field number, for instance with
        // both bytes at 0xFF. The raster may then supply the field order; if it names neither, the
        // frame counts as progressive.
        if (!GetRasterScanMode(fourcc, int(width), int(height), &mode) ||
            (mode != kScanLowerFieldFirst && mode != kScanUpperFieldFirst)) {
            mode = kScanProgressive;
        }
    }
    m_media.SetType64(StreamsDataMedia::FieldOrder, mode);

    int64_t start = 0;
    bool dropFrame = false;
    const uint32_t tc = word(kTimecode);
    if (tc != kNone) {
        uint8_t bcd[4];
        // The reverse of the writer: 0x01020304 becomes 04 03 02 01, with the frames in the first
        // byte.
        StoreLe32(bcd, tc);
        QOVTimeCode code;
        // The count depends on the rate, so the time base has to be settled before this point.
        code.SetBcdBytes(bcd, timeBase);
        start = code.GetCount();
        // Bit 6 of the frames byte is SMPTE's drop-frame flag: 0x42 is frame 02 with the flag set.
        dropFrame = (bcd[0] & 0x40) != 0;
    }
    m_media.SetType64(StreamsDataMedia::Timecode, start);
    m_media.SetType64(StreamsDataMedia::DropFrame, dropFrame ? 1 : 0);
    return STREAMS_OK;
}

int StreamsFileDpx::ReadPicture(StreamsData* record) {
    const int64_t height = m_media.GetType64(StreamsDataMedia::Height);
    const int64_t rowBytes = m_media.GetType64(StreamsDataMedia::RowBytes);
    const int64_t imageBytes = rowBytes * height;
    constexpr int64_t kBlock = StreamsDataVideoImage::kPictureAlignment;
    // Rounds the file size up to full blocks. Were a block 4096 bytes, a file of 10000 would give
    // 3 blocks, 12288 bytes.
    const int64_t whole = (m_fileSize + kBlock - 1) / kBlock * kBlock;
    // The whole file keeps unbuffered reads in whole blocks from offset 0.
    const bool readWhole = m_imageOffset % 4 == 0 && whole <= StreamsDataVideoImage::kMaxPictureSize;

    if (record->SetType64(StreamsDataVideoImage::Size, readWhole ? whole : imageBytes) != STREAMS_OK) {
        return STREAMS_NO_ROOM;
    }
    // Tells the record how far behind the start of the block its pixels begin; with the pixels
    // read alone there is nothing to skip.
    if (readWhole) record->SetType64(StreamsDataVideoImage::PictureOffset, m_imageOffset);
    record->SetType64(StreamsDataVideoImage::Timecode, m_media.GetType64(StreamsDataMedia::Timecode));
    record->SetType64(StreamsDataVideoImage::DropFrame, m_media.GetType64(StreamsDataMedia::DropFrame));

    // A whole file is read to the start of the memory block, so that the header lands before the
    // pixels; otherwise the read goes straight to the picture.
    auto* target = reinterpret_cast<uint8_t*>(
        record->GetTypePointer(readWhole ? StreamsDataVideoImage::BlockStart : StreamsDataVideoImage::Picture));
    if (!target) return STREAMS_NO_ROOM;
    // The file's real size, not the rounded one: there is nothing to read beyond its end.
    const int64_t bytes = readWhole ? m_fileSize : imageBytes;
    if (Seek(true, readWhole ? 0 : m_imageOffset) != kSeekOk || !ReadBuffer(target, bytes, kSwapNone)) {
        return STREAMS_NOT_SUPPORTED;
    }
    // The rounding to whole blocks lies past the file: zeros, not old bytes.
    if (readWhole && whole > bytes) std::memset(target + bytes, 0, size_t(whole - bytes));
    return STREAMS_OK;
}
