/*
 * Reads and writes one Targa picture per file. Write puts out the header, the rows, the extension
 * area and the footer in one forward pass, taking pixels from the record and texts and aspect from
 * the media description. OpenRead checks the header, fills in the description and picks one of two
 * paths: uncompressed 24- and 32-bit pixels stay in the file for Read to fetch, and everything
 * else is loaded whole through the base class and expanded by the decoder that kTypes lists for
 * its type. FileBytes serves both paths, so the footer is parsed the same way on either.
 */
#include "formats/streamsfiletga.h"

#include "formats/movreadparse.h"
#include "formats/stillimage.h"
#include "streams/values/fourcc.h"
#include "system/byteorder.h"
#include "system/mediaformat.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>

namespace {

// Write, read, numbered sequence.
constexpr int32_t kTgaFlags = 0x83;
constexpr uint32_t kBgra = StreamsFourccCode("BGRA");
constexpr uint32_t k24bg = StreamsFourccCode("24BG");
constexpr uint32_t kVideoFormats[] = {kBgra, k24bg};
constexpr char kSignature[] = "TRUEVISION-XFILE";
// sizeof counts the terminating zero, which is not part of the comparison: 17 - 1 = 16.
constexpr size_t kSignatureBytes = sizeof kSignature - 1;

// Header fields.
constexpr int kImageType = 2;
// Byte offsets into the header. Write stores through them while OpenRead walks the same layout
// with a cursor, so a change to one needs the other.
constexpr int kWidth = 12;
constexpr int kHeight = 14;
constexpr int kDepth = 16;
constexpr int kDescriptor = 17;
// Set when the first row in the file is the top one; clear means that the rows run from the bottom
// up.
constexpr uint8_t kTopLeft = 0x20;
// The descriptor's low bits count the alpha bits of a pixel.
constexpr uint8_t kAlphaBits32 = 8;

// Extension area fields.
constexpr int kExtAuthor = 2;
// Field sizes and offsets depend on each other: the author at 2 with 41 bytes puts the comment at
// 43, and its 324 bytes put the date at 367.
constexpr int kExtAuthorBytes = 41;
constexpr int kExtComment = 43;
constexpr int kExtCommentBytes = 324;
constexpr int kExtDate = 367;
constexpr int kExtSoftware = 426;
constexpr int kExtVersion = 467;
constexpr int kExtAspect = 474;

enum ImageType : int {
    kNoImage = 0,
    kTrueColor = 2,
    kRunLengthTrueColor = 10,
};

// A file pixel of bytesPerPixel into the frame's: grey and 5-5-5 widen to
// BGRA, 24 and 32 bits stay as they are.
inline void PutPixel(uint8_t* dst, const uint8_t* src, int bytesPerPixel) {
    switch (bytesPerPixel) {
    case 1:
        dst[0] = dst[1] = dst[2] = src[0];
        dst[3] = 255;
        break;
    case 2: {
        // Five bits each of blue, green and red, from the low end up. The shift leaves the low
        // three bits 0, so a full 31 becomes 248, not 255. The top bit is ignored and the pixel
        // made opaque.
        const uint16_t v = LoadLe16(src);
        dst[0] = uint8_t((v & 0x1F) << 3);
        dst[1] = uint8_t(((v >> 5) & 0x1F) << 3);
        dst[2] = uint8_t(((v >> 10) & 0x1F) << 3);
        dst[3] = 255;
        break;
    }
    case 3: std::memcpy(dst, src, 3); break;
    default: std::memcpy(dst, src, 4); break;
    }
}

// Bytes PutPixel writes for a file pixel: 1, 2 and 4 become 4, and 3 stays 3. Row bytes and
// decoder output both use this, so it has to change together with PutPixel.
int FramePixelBytes(int bytesPerPixel) { return bytesPerPixel == 3 ? 3 : 4; }

// The decoders fill pixels frame pixels from the srcSize bytes at src.
using Decoder = int (*)(uint8_t* dst, size_t pixels, const uint8_t* src, size_t srcSize, int bytesPerPixel);

// Type 0 carries no pixels, so the source is ignored and the frame is cleared, alpha included.
int DecodeNothing(uint8_t* dst, size_t pixels, const uint8_t*, size_t, int bytesPerPixel) {
    std::memset(dst, 0, pixels * size_t(FramePixelBytes(bytesPerPixel)));
    return STREAMS_OK;
}

int DecodeUncompressed(uint8_t* dst, size_t pixels, const uint8_t* src, size_t srcSize, int bytesPerPixel) {
    const size_t bpp = size_t(bytesPerPixel);
    // Dividing avoids an overflow in pixels * bpp. Surplus source bytes are fine, since the
    // extension area and footer may follow the pixels.
    if (srcSize / bpp < pixels) return STREAMS_BAD_DATA;
    if (bpp >= 3) {
        std::memcpy(dst, src, pixels * bpp);
        return STREAMS_OK;
    }
    // Only 1- and 2-byte pixels get here, and both widen to 4 bytes, hence the fixed step in dst.
    for (size_t i = 0; i < pixels; ++i) PutPixel(dst + i * 4, src + i * bpp, bytesPerPixel);
    return STREAMS_OK;
}

// Expands packets until the frame is full. Each packet is a header byte followed by one pixel to
// repeat or by a stretch of literal pixels. Pixels are counted over the whole raster, so a packet
// may run on from one row into the next.
int DecodeRunLength(uint8_t* dst, size_t pixels, const uint8_t* src, size_t srcSize, int bytesPerPixel) {
    const size_t bpp = size_t(bytesPerPixel);
    const size_t out = size_t(FramePixelBytes(bytesPerPixel));
    size_t done = 0;
    size_t at = 0;
    while (done < pixels) {
        if (at >= srcSize) return STREAMS_BAD_DATA;
        const uint8_t header = src[at++];
        // The low seven bits hold the count minus one: 0x83 repeats one pixel 4 times and 0x03 is
        // followed by 4 literal pixels. The count is therefore at least 1 and the loop always
        // advances.
        const size_t count = size_t(header & 0x7F) + 1;
        // A packet that reaches past the last pixel is refused before anything is written, as it
        // would overrun dst.
        if (count > pixels - done) return STREAMS_BAD_DATA;
        if (header & 0x80) {
            // at never exceeds srcSize, so this unsigned subtraction cannot wrap.
            if (srcSize - at < bpp) return STREAMS_BAD_DATA;
            PutPixel(dst + done * out, src + at, bytesPerPixel);
            // The pixel is converted once and the finished frame pixel copied, so the step is out,
            // not bpp.
            for (size_t k = 1; k < count; ++k) std::memcpy(dst + (done + k) * out, dst + done * out, out);
            at += bpp;
        } else {
            if ((srcSize - at) / bpp < count) return STREAMS_BAD_DATA;
            for (size_t k = 0; k < count; ++k) PutPixel(dst + (done + k) * out, src + at + k * bpp, bytesPerPixel);
            at += count * bpp;
        }
        done += count;
    }
    return STREAMS_OK;
}

// The image types this node decodes; colour-mapped (1, 9), grey (3, 11)
// and the rest are not among them.
struct TypeRow {
    int type;
    Decoder decode;
};
// OpenRead accepts the types listed here and Read decodes through the same rows. A new row is
// accepted at once, but OpenRead's length check tests only the two types that carry pixels.
constexpr TypeRow kTypes[] = {
    {kNoImage, DecodeNothing},
    {kTrueColor, DecodeUncompressed},
    {kRunLengthTrueColor, DecodeRunLength},
};

const TypeRow* FindType(int type) {
    for (const TypeRow& row : kTypes) {
        if (row.type == type) return &row;
    }
    return nullptr;
}

// The text of a fixed-size field, which need not be terminated.
std::string FieldText(const uint8_t* field, size_t size) {
    const void* end = std::memchr(field, 0, size);
    return std::string(reinterpret_cast<const char*>(field),
                       end ? size_t(static_cast<const uint8_t*>(end) - field) : size);
}

void PutText(uint8_t* field, size_t size, const StreamsMetadata& metadata, int item) {
    metadata.GetText(reinterpret_cast<char*>(field), size, item);
}

}  // namespace

StreamsFileTga::StreamsFileTga() { SetName("StreamsFileTga"); }

void StreamsFileTga::AddCapabilities() {
    AppendFileType("tga", "Targa File", kTgaFlags, nullptr);
    AppendFileType("targa", "Targa File", kTgaFlags, nullptr);
    AppendToolkit("QOV Targa File Parser");
    AppendFormats(true, "tga", kVideoFormats, int(std::size(kVideoFormats)));
    AppendFormats(true, "targa", kVideoFormats, int(std::size(kVideoFormats)));
}

StreamsFileTga::~StreamsFileTga() {
    if (m_isOpen) Close();
}

int StreamsFileTga::Write(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataVideoImage")) return StreamsFileSeq::Write(record);
    auto* image = static_cast<StreamsDataVideoImage*>(record);
    const uint32_t fourcc = uint32_t(image->GetType64(StreamsDataVideoImage::PixelFormat));
    const int64_t width = image->GetType64(StreamsDataVideoImage::Width);
    const int64_t height = image->GetType64(StreamsDataVideoImage::Height);
    // The header has 16 bits for each dimension, so 65535 is the largest that can be stored.
    if ((fourcc != kBgra && fourcc != k24bg) || width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) {
        return STREAMS_NOT_SUPPORTED;
    }
    const int depth = fourcc == kBgra ? 32 : 24;
    // Bytes of a row without padding: a 24-bit row of 1919 pixels is 5757.
    const int64_t packed = width * (depth / 8);
    const int rows = StillCheckFrameRows(image, packed);
    if (rows != STREAMS_OK) return rows;
    const int64_t rowBytes = image->GetType64(StreamsDataVideoImage::RowBytes);
    const bool bottomUp = image->GetType64(StreamsDataVideoImage::BottomUp) != 0;

    // Fields left at 0 mean no ID text, no colour map and an origin of 0, so the pixels follow the
    // header directly.
    uint8_t header[kHeaderBytes] = {};
    header[kImageType] = kTrueColor;
    StoreLe16(header + kWidth, uint16_t(width));
    StoreLe16(header + kHeight, uint16_t(height));
    header[kDepth] = uint8_t(depth);
    // Without the alpha bits other programs take the fourth byte for padding.
    header[kDescriptor] = uint8_t((bottomUp ? 0 : kTopLeft) | (depth == 32 ? kAlphaBits32 : 0));
    // This is the only seek: rows, extension area and footer follow in sequence, and extensionAt
    // below is computed on that basis.
    if (Seek(true, 0) != kSeekOk || !WriteBuffer(header, sizeof header, kSwapNone, false)) return STREAMS_FILE_ERROR;

    const uint8_t* picture = image->GetPicture();
    // The file has no room for row padding, so padded frames go out row by row: of a 5760-byte
    // stride at 5757 packed bytes, the last 3 are left out. Rows keep their order in memory, and
    // the descriptor tells which end is first.
    if (rowBytes == packed) {
        if (!WriteBuffer(picture, packed * height, kSwapNone, false)) return STREAMS_FILE_ERROR;
    } else {
        for (int64_t y = 0; y < height; ++y) {
            if (!WriteBuffer(picture + y * rowBytes, packed, kSwapNone, false)) return STREAMS_FILE_ERROR;
        }
    }

    // A 32-bit picture of 1920 x 1080 puts the extension area at 18 + 7680 * 1080 = 8294418.
    const int64_t extensionAt = kHeaderBytes + packed * height;
    // Extension area and footer lie back to back in one zeroed buffer and go out in a single
    // write; what is not filled in below stays 0.
    uint8_t tail[kExtensionBytes + kFooterBytes] = {};
    uint8_t* ext = tail;
    StoreLe16(ext, kExtensionBytes);
    const StreamsMetadata metadata = m_media.GetTypeMetadata(StreamsDataMedia::Metadata);
    PutText(ext + kExtAuthor, kExtAuthorBytes, metadata, kStillMetadataAuthor);
    PutText(ext + kExtComment, kExtCommentBytes, metadata, kStillMetadataComment);
    const time_t created = time_t(GetCreationTime());
    struct tm local = {};
    // If the conversion fails, the date fields stay 0 and the picture is still written.
    if (localtime_r(&created, &local)) {
        const int date[6] = {local.tm_mon + 1, local.tm_mday, local.tm_year + 1900,
                             local.tm_hour, local.tm_min,    local.tm_sec};
        // struct tm counts months from 0 and years from 1900, hence the corrections: month 0 is
        // stored as 1 and year 100 as 2000.
        for (int i = 0; i < 6; ++i) StoreLe16(ext + kExtDate + 2 * i, uint16_t(date[i]));
    }
    std::memcpy(ext + kExtSoftware, "StreamsFileTga", 14);
    StoreLe16(ext + kExtVersion, 100);
    const StreamsRect aspect = m_media.GetTypeRect(StreamsDataMedia::PixelAspect);
    // The sign of the rectangle is dropped and each side capped to its 16-bit field. If either is
    // 0, OpenRead ignores the pair and keeps the aspect it derives from the raster.
    StoreLe16(ext + kExtAspect, uint16_t(std::min(std::abs(aspect.GetRight() - aspect.GetLeft()), 0xFFFF)));
    StoreLe16(ext + kExtAspect + 2, uint16_t(std::min(std::abs(aspect.GetBottom() - aspect.GetTop()), 0xFFFF)));
    uint8_t* footer = tail + kExtensionBytes;
    // The next four footer bytes, the developer directory's offset, stay 0. The signature follows
    // at 8, then the full stop, and the buffer's zero ends the footer.
    StoreLe32(footer, uint32_t(extensionAt));
    std::memcpy(footer + 8, kSignature, kSignatureBytes);
    footer[8 + kSignatureBytes] = '.';
    if (!WriteBuffer(tail, sizeof tail, kSwapNone, false)) return STREAMS_FILE_ERROR;
    return STREAMS_OK;
}

// Copies count bytes from the loaded file if there is one and otherwise reads them from disk. The
// second way moves the file position, so Read seeks for itself.
bool StreamsFileTga::FileBytes(int64_t at, size_t count, uint8_t* out) {
    if (const uint8_t* data = GetFileData()) {
        // at is compared with the size first, so the difference cannot be negative when it is cast
        // to size_t.
        if (at < 0 || at > GetFileDataSize() || size_t(GetFileDataSize() - at) < count) return false;
        std::memcpy(out, data + at, count);
        return true;
    }
    return Seek(true, at) == kSeekOk && ReadBuffer(out, int64_t(count), kSwapNone);
}

int StreamsFileTga::OpenRead() {
    // Set again only at the very end, so Read refuses after an open that failed halfway.
    m_loaded = false;
    m_direct = false;
    const int64_t size = std::max<int64_t>(GetFileSize(), 0);
    uint8_t head[kHeaderBytes] = {};
    int64_t got = 0;
    // Asking for no more than the file holds lets a short file reach the cursor, whose Good() then
    // reports bad data instead of a read error.
    if (Seek(true, 0) != kSeekOk || !ReadBuffer(head, std::min<int64_t>(size, kHeaderBytes), kSwapNone, &got)) {
        return size < kHeaderBytes ? STREAMS_BAD_DATA : STREAMS_FILE_ERROR;
    }
    MovReadCursor c(head, size_t(got), MovReadCursor::Order::kLittleEndian);
    const uint8_t idLength = c.U8();
    const uint8_t mapType = c.U8();
    const int type = c.U8();
    c.Skip(2);  // first colour-map entry
    const uint16_t mapLength = c.U16();
    const uint8_t mapBits = c.U8();
    c.Skip(4);  // origin
    const int64_t width = c.U16();
    const int64_t height = c.U16();
    const int depth = c.U8();
    const uint8_t descriptor = c.U8();
    if (!c.Good()) return STREAMS_BAD_DATA;
    if (mapType != 0) {
        Log("TGA: colour-mapped images are not read\n");
        return STREAMS_NOT_SUPPORTED;
    }
    // With these four depths the division below is exact and gives 1 to 4 bytes, the range the
    // decoders handle.
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32) {
        Log("TGA: a depth of %d bits is not read\n", depth);
        return STREAMS_NOT_SUPPORTED;
    }
    if (!FindType(type)) {
        Log("TGA: image type %d is not read\n", type);
        return STREAMS_NOT_SUPPORTED;
    }
    m_bytesPerPixel = depth / 8;
    // The colour map's length counts even without a map: the pixels follow it.
    m_pixelStart = kHeaderBytes + idLength + (int64_t(mapLength) * mapBits + 7) / 8;
    // A 10-byte ID and a map of 256 entries of 24 bits give a pixel start of 18 + 10 + 768 = 796.
    // A start equal to the size passes, since type 0 needs no pixel bytes.
    if (width == 0 || height == 0 || m_pixelStart > size) {
        Log("TGA: the header's raster, ID field or colour map does not fit the file\n");
        return STREAMS_BAD_DATA;
    }
    // Not negative, because m_pixelStart was checked against size. For a run-length picture of
    // 1920 x 1080 at 24 bits, (remaining / 4 + 1) * 128 reaches 2073600 from 64796 bytes on, and a
    // shorter file is refused. The + 1 makes the estimate lenient; DecodeRunLength does the exact
    // check.
    const uint64_t remaining = uint64_t(size - m_pixelStart);
    const uint64_t pixels = uint64_t(width * height);
    // A repeat packet of 1 + depth bytes covers at most 128 pixels: a file
    // that cannot cover its raster is refused before a frame is allocated.
    if ((type == kTrueColor && remaining / uint64_t(m_bytesPerPixel) < pixels) ||
        (type == kRunLengthTrueColor && (remaining / uint64_t(1 + m_bytesPerPixel) + 1) * 128 < pixels)) {
        Log("TGA: the file is too short for its %lld x %lld raster\n", static_cast<long long>(width),
            static_cast<long long>(height));
        return STREAMS_BAD_DATA;
    }
    m_imageType = type;
    // Rows are not turned over: Read passes this on with the frame.
    m_bottomUp = (descriptor & kTopLeft) == 0;
    // Uncompressed 24- and 32-bit pixels are the frame's own: Read takes
    // them straight from the file. Everything else is decoded from the
    // whole file in memory.
    m_direct = type == kTrueColor && m_bytesPerPixel >= 3;
    if (!m_direct) {
        // Reading the header moved the file position, and the base has to load from the first
        // byte.
        if (Seek(true, 0) != kSeekOk) return STREAMS_FILE_ERROR;
        const int loaded = StreamsFileSeq::OpenRead();
        if (loaded != STREAMS_OK) return loaded;
        // m_pixelStart and the footer's offsets count from the start of the file, so they hold
        // only if the loaded data is the entire file.
        if (GetFileDataSize() != size) return STREAMS_BAD_DATA;
    }

    const uint32_t fourcc = m_bytesPerPixel == 3 ? k24bg : kBgra;
    m_media.SetType64(StreamsDataMedia::VideoFormat, fourcc);
    m_media.SetTypeRect(StreamsDataMedia::Raster, StreamsRect(0, 0, int(width), int(height)));
    // Row bytes of the decoded frame, not of the file: a grey row of 100 pixels has 100 bytes in
    // the file and 400 here.
    m_media.SetType64(StreamsDataMedia::RowBytes, width * FramePixelBytes(m_bytesPerPixel));
    m_media.SetType64(StreamsDataMedia::Frames, 1);
    int num = 1;
    int den = 1;
    // The aspect is first derived from the raster, square if that fails; a valid pair in the
    // extension area replaces it below.
    if (!GetRasterPixelAspect(int(width), int(height), &num, &den, 0)) num = den = 1;
    m_media.SetTypeRect(StreamsDataMedia::PixelAspect, StreamsRect(0, 0, num, den));
    m_media.SetType64(StreamsDataMedia::FieldOrder, 0);

    uint8_t footer[kFooterBytes];
    if (size >= kHeaderBytes + kFooterBytes) {
        if (!FileBytes(size - kFooterBytes, kFooterBytes, footer)) return STREAMS_FILE_ERROR;
        MovReadCursor f(footer, kFooterBytes, MovReadCursor::Order::kLittleEndian);
        const uint32_t extensionAt = f.U32();
        f.Skip(4);  // developer directory
        // Without the signature these bytes may be pixel data, so extensionAt counts only once it
        // matches. A missing footer or an offset of 0 is no error.
        if (std::memcmp(f.Here(), kSignature, kSignatureBytes) == 0 && extensionAt != 0) {
            // The area must start behind the header and end before the footer. The second test
            // keeps the subtraction in the third from going negative.
            if (extensionAt < uint32_t(kHeaderBytes) || extensionAt > size - kFooterBytes ||
                size - kFooterBytes - extensionAt < kExtensionBytes) {
                Log("TGA: the extension area at %u runs past the file\n", unsigned(extensionAt));
                return STREAMS_BAD_DATA;
            }
            uint8_t ext[kExtensionBytes];
            if (!FileBytes(extensionAt, kExtensionBytes, ext)) return STREAMS_FILE_ERROR;
            // Starts from the metadata already present, so items other than author and comment are
            // kept.
            StreamsMetadata metadata = m_media.GetTypeMetadata(StreamsDataMedia::Metadata);
            metadata.SetText(FieldText(ext + kExtAuthor, kExtAuthorBytes).c_str(), kStillMetadataAuthor);
            metadata.SetText(FieldText(ext + kExtComment, kExtCommentBytes).c_str(), kStillMetadataComment);
            m_media.SetTypeMetadata(StreamsDataMedia::Metadata, metadata);
            MovReadCursor aspect(ext + kExtAspect, 4, MovReadCursor::Order::kLittleEndian);
            const uint16_t aspectNum = aspect.U16();
            const uint16_t aspectDen = aspect.U16();
            // Both have to be set, since a ratio with a 0 in it is no aspect; otherwise the one
            // derived from the raster stays.
            if (aspectNum != 0 && aspectDen != 0) {
                m_media.SetTypeRect(StreamsDataMedia::PixelAspect, StreamsRect(0, 0, aspectNum, aspectDen));
            }
        }
    }
    m_loaded = true;
    return STREAMS_OK;
}

int StreamsFileTga::Read(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataVideoImage")) return StreamsFileSeq::Read(record);
    // Both are needed: m_loaded says that the last OpenRead finished, and m_isOpen that the node
    // is open now.
    if (!m_loaded || !m_isOpen) return STREAMS_NOT_SUPPORTED;
    auto* image = static_cast<StreamsDataVideoImage*>(record);
    const int64_t rowBytes = m_media.GetType64(StreamsDataMedia::RowBytes);
    const int64_t height = m_media.GetType64(StreamsDataMedia::Height);
    StillDescribeFrame(image, m_media, rowBytes, m_bottomUp);
    // The size is set first so that the buffer exists when GetPicture is called; the picture then
    // takes rowBytes * height bytes on either path.
    if (image->SetType64(StreamsDataVideoImage::Size, rowBytes * height) != STREAMS_OK || !image->GetPicture()) {
        return STREAMS_NO_ROOM;
    }
    if (m_direct) {
        // This works as a single read because the file's rows are packed and rowBytes is exactly
        // width times the pixel size.
        if (Seek(true, m_pixelStart) != kSeekOk || !ReadBuffer(image->GetPicture(), rowBytes * height, kSwapNone)) {
            return STREAMS_FILE_ERROR;
        }
        return STREAMS_OK;
    }
    const TypeRow* row = FindType(m_imageType);
    if (!row || !GetFileData()) return STREAMS_NOT_SUPPORTED;
    const size_t pixels = size_t(m_media.GetType64(StreamsDataMedia::Width) * height);
    // The source runs to the end of the file, with any extension area and footer included; the
    // decoders stop once pixels are filled.
    return row->decode(image->GetPicture(), pixels, GetFileData() + m_pixelStart,
                       size_t(GetFileDataSize() - m_pixelStart), m_bytesPerPixel);
}
