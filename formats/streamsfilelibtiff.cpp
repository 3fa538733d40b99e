/*
 * Reads and writes one RGBA picture per TIFF through libtiff, with libtiff's file access routed
 * back into the node by the Client callbacks. OpenRead or OpenWrite sets the known end of file and
 * creates the handle; Read or Write then moves the picture, and CloseTiff finishes and frees the
 * handle. The callbacks share m_position, m_end and m_ioFailed with these methods, so a failed
 * transfer deep inside libtiff still reaches the caller. Reading takes plain 8-bit RGB strips
 * itself and leaves other layouts to libtiff's RGBA conversion.
 */
#include "formats/streamsfilelibtiff.h"

#include "formats/stillimage.h"
#include "streams/values/fourcc.h"
#include "system/widetext.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Write, read, numbered sequence.
constexpr int32_t kTiffFlags = 0x83;
constexpr uint32_t kRgba = StreamsFourccCode("RGBA");
// libtiff names the image only in its messages.
constexpr size_t kMaxNameBytes = 8192;
constexpr double kResolution = 150.0;
constexpr int64_t kStripAlignment = 4096;

}  // namespace

// The procedures libtiff reads and writes through; the client handle is
// the node.
struct StreamsFileLibTiff::Client {
    static StreamsFileLibTiff* Node(thandle_t handle) { return static_cast<StreamsFileLibTiff*>(handle); }

    static tmsize_t Read(thandle_t handle, void* buffer, tmsize_t size) {
        StreamsFileLibTiff* node = Node(handle);
        if (size < 0) return 0;
        int64_t got = 0;
        // A short read is libtiff's to judge: it asked past the end.
        (void)node->ReadBuffer(buffer, int64_t(size), kSwapNone, &got);
        // Advances by the bytes that arrived, not those requested, so a later SEEK_CUR starts from
        // the true position after a short read.
        node->m_position += got;
        return tmsize_t(got);
    }

    static tmsize_t Write(thandle_t handle, void* buffer, tmsize_t size) {
        StreamsFileLibTiff* node = Node(handle);
        // libtiff sees a failure only as a count of 0, so the flag is kept as well: Write and
        // CloseTiff use it to tell a file error from a refusal by libtiff.
        if (size < 0 || !node->WriteBuffer(buffer, int64_t(size), kSwapNone, false)) {
            node->m_ioFailed = true;
            return 0;
        }
        node->m_position += size;
        // The end only grows here. When libtiff goes back to patch the header at offset 0, m_end
        // keeps its value and the next append still lands behind the existing data.
        node->m_end = std::max(node->m_end, node->m_position);
        return size;
    }

    static toff_t Seek(thandle_t handle, toff_t offset, int origin) {
        StreamsFileLibTiff* node = Node(handle);
        // toff_t is unsigned, so a backward move arrives as a huge number: -8 comes in as 2^64 - 8
        // and this conversion turns it back into -8. For SEEK_SET such a value is no valid offset
        // and is refused below.
        const int64_t delta = int64_t(offset);
        int64_t target = -1;
        switch (origin) {
        case SEEK_SET: target = offset > uint64_t(std::numeric_limits<int64_t>::max()) ? -1 : delta; break;
        case SEEK_CUR: target = node->m_position + delta; break;
        // The end the file has now: libtiff appends strips and directories
        // there.
        case SEEK_END: target = node->m_end + delta; break;
        default: break;
        }
        // m_position changes only after the node has really moved, so a refused seek leaves both
        // in step. libtiff recognises the failure by the all-ones offset.
        if (target < 0 || node->StreamsFile::Seek(true, target) != kSeekOk) return toff_t(-1);
        node->m_position = target;
        return toff_t(target);
    }

    // Reports success without touching the node: TIFFClose ends libtiff's handle only, while the
    // underlying file stays the node's to close.
    static int Close(thandle_t) { return 0; }
    static toff_t Size(thandle_t handle) { return toff_t(Node(handle)->m_end); }
    // Returning 0 declines the mapping, which makes libtiff use Read instead; Unmap therefore has
    // nothing to release.
    static int Map(thandle_t, void**, toff_t*) { return 0; }
    static void Unmap(thandle_t, void*, toff_t) {}

    // Formats first because Log takes plain arguments, not a va_list; text beyond 511 characters
    // is cut. Returning 1 marks the message as handled, so libtiff does not pass it on to its
    // global handler as well.
    static int Message(TIFF*, void* user, const char* module, const char* format, va_list args) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        static_cast<StreamsFileLibTiff*>(user)->Log("TIFF: %s: %s\n", module ? module : "libtiff", text);
        return 1;
    }
};

StreamsFileLibTiff::StreamsFileLibTiff() { SetName("StreamsFileLibTiff"); }

void StreamsFileLibTiff::AddCapabilities() {
    AppendFileType("tif", "TIFF File", kTiffFlags, nullptr);
    AppendFileType("tiff", "TIFF File", kTiffFlags, nullptr);
    AppendToolkit("Libtiff File Parser");
    AppendFormat(true, "tif", kRgba);
    AppendFormat(true, "tiff", kRgba);
    // libtiff's own notice, one line a row, behind ours.
    int line = 0;
    m_features.SetTypePathN(StreamsDataMediaFeatures::Info, StreamsPath("libtiff library found"), line++);
    const std::string notice = TIFFGetVersion();
    size_t start = 0;
    // Row 0 is already taken, so at most three lines of the notice follow. For "ab\ncd" the first
    // pass takes "ab" and moves start to 3; the second finds no line break, takes "cd" up to the
    // size 5, and start becomes 6, which ends the loop.
    while (line < 4 && start < notice.size()) {
        const size_t end = std::min(notice.find('\n', start), notice.size());
        m_features.SetTypePathN(StreamsDataMediaFeatures::Info, StreamsPath(notice.substr(start, end - start).c_str()),
                                line++);
        start = end + 1;
    }
}

StreamsFileLibTiff::~StreamsFileLibTiff() {
    // The handle must go while the node is still whole, because TIFFClose may call back into it.
    // After a normal Close m_tiff is null and the second step does nothing.
    if (m_isOpen) Close();
    // A node that never opened may still hold nothing; one that failed
    // half-way does not keep its handle.
    if (m_tiff) (void)CloseTiff();
}

// Common start for both directions. The caller sets m_end beforehand, since libtiff may ask for
// the size or seek to the end while opening. Position and flags are reset and the node rewound
// first, so m_position matches the file when the first callback arrives.
bool StreamsFileLibTiff::OpenHandle(const char* mode) {
    std::string name = QOVUtf8FromWide(m_file.GetTypePath(StreamsDataFile::Path).GetWide());
    if (name.size() >= kMaxNameBytes) name.resize(kMaxNameBytes - 1);
    m_position = 0;
    m_ioFailed = false;
    m_frameWritten = false;
    if (StreamsFile::Seek(true, 0) != kSeekOk) return false;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return false;
    TIFFOpenOptionsSetErrorHandlerExtR(options, Client::Message, this);
    TIFFOpenOptionsSetWarningHandlerExtR(options, Client::Message, this);
    // Bounds any single allocation inside libtiff, so a damaged count in a tag cannot demand more
    // memory than the largest picture.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(StreamsDataVideoImage::kMaxPictureSize));
    m_tiff = TIFFClientOpenExt(name.c_str(), mode, this, Client::Read, Client::Write, Client::Seek, Client::Close,
                               Client::Size, Client::Map, Client::Unmap, options);
    // libtiff copies the settings while opening, so the options can be freed at once, whether or
    // not a handle came back.
    TIFFOpenOptionsFree(options);
    return m_tiff != nullptr;
}

int StreamsFileLibTiff::OpenRead() {
    m_writing = false;
    m_end = std::max<int64_t>(GetFileSize(), 0);
    // "m": no mapping; every byte comes through the I/O node. "c": a large
    // uncompressed strip stays one strip, read in one transfer straight into
    // the frame, instead of being cut into a strip of a row or two, each a
    // seek and a read.
    if (!OpenHandle("rmc")) {
        Log("TIFF: libtiff cannot read the file\n");
        return STREAMS_REFUSED;
    }
    // Both start at zero because TIFFGetField leaves its output alone when the tag is missing; an
    // absent size is then rejected like a zero one.
    uint32_t width = 0;
    uint32_t height = 0;
    TIFFGetField(m_tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(m_tiff, TIFFTAG_IMAGELENGTH, &height);
    if (width == 0 || height == 0) {
        (void)CloseTiff();
        return STREAMS_BAD_DATA;
    }
    if (uint64_t(width) * height * 4 > uint64_t(StreamsDataVideoImage::kMaxPictureSize)) {
        Log("TIFF: a %u x %u image cannot be held\n", unsigned(width), unsigned(height));
        (void)CloseTiff();
        return STREAMS_NO_ROOM;
    }
    m_width = width;
    m_height = height;
    // Describes the delivered RGBA frame, not the file's rows: a 640-pixel row is 2560 bytes even
    // if the file stores three samples per pixel.
    m_rowBytes = int64_t(width) * 4;
    m_media.SetTypeRect(StreamsDataMedia::Raster, StreamsRect(0, 0, int(width), int(height)));
    m_media.SetType64(StreamsDataMedia::VideoFormat, kRgba);
    m_media.SetType64(StreamsDataMedia::RowBytes, m_rowBytes);
    m_media.SetType64(StreamsDataMedia::Frames, 1);
    m_media.SetTypeRect(StreamsDataMedia::PixelAspect, StreamsRect(0, 0, 1, 1));
    m_media.SetType64(StreamsDataMedia::FieldOrder, 0);
    return STREAMS_OK;
}

int StreamsFileLibTiff::OpenWrite() {
    m_writing = true;
    m_end = std::max<int64_t>(GetFileSize(), 0);
    if (!OpenHandle("w")) {
        m_writing = false;
        Log("TIFF: libtiff cannot start the file\n");
        return STREAMS_REFUSED;
    }
    const StreamsMetadata metadata = m_media.GetTypeMetadata(StreamsDataMedia::Metadata);
    if (metadata.HasText(kStillMetadataAuthor)) {
        // One byte beyond the limit keeps a terminating zero, and c_str ends the artist at the
        // first one. libtiff copies the string, so the local buffer may go.
        std::string artist(kMaxArtistBytes + 1, '\0');
        metadata.GetText(&artist[0], artist.size(), kStillMetadataAuthor);
        TIFFSetField(m_tiff, TIFFTAG_ARTIST, artist.c_str());
    }
    return STREAMS_OK;
}

int StreamsFileLibTiff::CloseRead() { return CloseTiff(); }

int StreamsFileLibTiff::CloseWrite() { return CloseTiff(); }

// Ends the handle in either direction and may be called repeatedly: without a handle it returns
// STREAMS_OK. The state is cleared even when an error is returned, so a failed finish cannot be
// retried on the same handle.
int StreamsFileLibTiff::CloseTiff() {
    if (!m_tiff) return STREAMS_OK;
    // Without a frame there is no image to finish.
    const bool finish = m_writing && m_frameWritten;
    int result = STREAMS_OK;
    if (finish && TIFFFlush(m_tiff) != 1) result = STREAMS_FILE_ERROR;
    TIFFClose(m_tiff);
    m_tiff = nullptr;
    // Looked at only after TIFFClose, because closing can still write; a failure in that last
    // write would otherwise go unreported.
    if (finish && m_ioFailed) result = STREAMS_FILE_ERROR;
    m_writing = false;
    m_frameWritten = false;
    return result;
}

// Sets the tags, then hands the whole picture over as a single strip. m_frameWritten is set only
// at the very end, so CloseTiff does not report on finishing an image that was never completed.
int StreamsFileLibTiff::Write(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataVideoImage")) return StreamsFileSeq::Write(record);
    if (!m_tiff || !m_writing) return STREAMS_NOT_SUPPORTED;
    auto* image = static_cast<StreamsDataVideoImage*>(record);
    const int64_t width = image->GetType64(StreamsDataVideoImage::Width);
    const int64_t height = image->GetType64(StreamsDataVideoImage::Height);
    if (uint32_t(image->GetType64(StreamsDataVideoImage::PixelFormat)) != kRgba || !image->GetPicture() ||
        width <= 0 || height <= 0 || width * height > StreamsDataVideoImage::kMaxPictureSize / 4) {
        return STREAMS_NOT_SUPPORTED;
    }
    const int64_t packed = width * 4;
    const int rows = StillCheckFrameRows(image, packed);
    if (rows != STREAMS_OK) return rows;
    const bool bottomUp = image->GetType64(StreamsDataVideoImage::BottomUp) != 0;
    const uint16_t extraSamples[1] = {EXTRASAMPLE_UNASSALPHA};
    // The chain stops at the first tag libtiff refuses. ROWSPERSTRIP equal to the height makes the
    // picture one strip, and a bottom-up frame is recorded through its orientation tag, so its
    // rows need no reversal.
    const bool tagged =
        TIFFSetField(m_tiff, TIFFTAG_IMAGEWIDTH, uint32_t(width)) == 1 &&
        TIFFSetField(m_tiff, TIFFTAG_IMAGELENGTH, uint32_t(height)) == 1 &&
        TIFFSetField(m_tiff, TIFFTAG_BITSPERSAMPLE, 8) == 1 && TIFFSetField(m_tiff, TIFFTAG_SAMPLESPERPIXEL, 4) == 1 &&
        TIFFSetField(m_tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(height)) == 1 &&
        TIFFSetField(m_tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE) == 1 &&
        TIFFSetField(m_tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) == 1 &&
        TIFFSetField(m_tiff, TIFFTAG_EXTRASAMPLES, 1, extraSamples) == 1 &&
        TIFFSetField(m_tiff, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB) == 1 &&
        TIFFSetField(m_tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
        TIFFSetField(m_tiff, TIFFTAG_XRESOLUTION, kResolution) == 1 &&
        TIFFSetField(m_tiff, TIFFTAG_YRESOLUTION, kResolution) == 1 &&
        TIFFSetField(m_tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) == 1 &&
        TIFFSetField(m_tiff, TIFFTAG_ORIENTATION, bottomUp ? ORIENTATION_BOTLEFT : ORIENTATION_TOPLEFT) == 1;
    if (!tagged) return STREAMS_NOT_SUPPORTED;

    const int64_t rowBytes = image->GetType64(StreamsDataVideoImage::RowBytes);
    uint8_t* data = image->GetPicture();
    // A strip has no padding between rows. With width 3 a packed row is 12 bytes; if the frame
    // uses 16, the rows are first closed up in m_scratch.
    if (rowBytes != packed) {
        m_scratch.resize(size_t(packed * height));
        StillCopyRows(m_scratch.data(), size_t(packed), data, size_t(rowBytes), size_t(packed), size_t(height), false);
        data = m_scratch.data();
    }
    // libtiff appends the strip at the end of the file: starting it on a
    // block boundary lets an unbuffered I/O node read it straight into a
    // frame. The bytes before it stay zero.
    m_end = std::max(m_end, kStripAlignment);
    if (TIFFWriteEncodedStrip(m_tiff, 0, data, tmsize_t(packed * height)) == -1) {
        return m_ioFailed ? STREAMS_FILE_ERROR : STREAMS_NOT_SUPPORTED;
    }
    // Checked even after success, since a callback may have failed without the strip call
    // returning -1.
    if (m_ioFailed) return STREAMS_FILE_ERROR;
    m_frameWritten = true;
    return STREAMS_OK;
}

// Admits only layouts whose decoded bytes ReadStrips can copy unconverted; a 16-bit, tiled or
// palette image takes the slower path in Read. Absent tags count with their TIFF defaults, but
// photometric has none, so that tag must be present.
bool StreamsFileLibTiff::CanReadStrips() {
    uint16_t bits = 0;
    uint16_t samples = 0;
    uint16_t planar = 0;
    uint16_t photometric = 0;
    uint16_t orientation = 0;
    uint16_t format = 0;
    uint16_t compression = 0;
    TIFFGetFieldDefaulted(m_tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(m_tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(m_tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(m_tiff, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(m_tiff, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(m_tiff, TIFFTAG_COMPRESSION, &compression);
    return TIFFGetField(m_tiff, TIFFTAG_PHOTOMETRIC, &photometric) == 1 && photometric == PHOTOMETRIC_RGB &&
           !TIFFIsTiled(m_tiff) && bits == 8 && (samples == 3 || samples == 4) && planar == PLANARCONFIG_CONTIG &&
           format == SAMPLEFORMAT_UINT && (orientation == ORIENTATION_TOPLEFT || orientation == ORIENTATION_BOTLEFT) &&
           TIFFIsCODECConfigured(compression);
}

int StreamsFileLibTiff::ReadStrips(uint8_t* picture) {
    uint16_t samples = 0;
    uint16_t orientation = 0;
    uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(m_tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(m_tiff, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(m_tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    const int64_t height = m_height;
    // A missing ROWSPERSTRIP defaults to the largest 32-bit value, and zero is taken as the full
    // height; both end as one strip covering the image.
    const int64_t stripRows = std::min<int64_t>(rowsPerStrip == 0 ? height : rowsPerStrip, height);
    // Rounds up so a partial last strip counts: 100 rows in strips of 32 give 131 / 32 = 4 strips,
    // the last starting at row 96 with 4 rows.
    const int64_t strips = (height + stripRows - 1) / stripRows;
    if (int64_t(TIFFNumberOfStrips(m_tiff)) < strips) return STREAMS_BAD_DATA;
    const bool bottomFirst = orientation == ORIENTATION_BOTLEFT;
    const int64_t scanline = m_width * samples;
    // Top-left RGBA strips land in the frame as they are.
    const bool direct = samples == 4 && !bottomFirst;
    // Sized for a full strip and reused for each one; the shorter last strip fits too.
    if (!direct) m_scratch.resize(size_t(stripRows * scanline));
    for (int64_t s = 0; s < strips; ++s) {
        const int64_t first = s * stripRows;
        const int64_t rows = std::min(stripRows, height - first);
        const tmsize_t bytes = tmsize_t(rows * scanline);
        // Direct reading works because a four-sample scanline is exactly m_rowBytes long, so
        // consecutive rows of a strip fall into consecutive frame rows.
        uint8_t* into = direct ? picture + first * m_rowBytes : m_scratch.data();
        // A strip that decodes to fewer bytes fails the whole read; rows from earlier strips are
        // then already in the picture.
        if (TIFFReadEncodedStrip(m_tiff, uint32_t(s), into, bytes) != bytes) return STREAMS_BAD_DATA;
        if (direct) continue;
        for (int64_t r = 0; r < rows; ++r) {
            // Bottom-first files are turned over here: with 100 rows, stored row 0 goes to frame
            // row 99 and stored row 99 to row 0.
            const int64_t y = bottomFirst ? height - 1 - (first + r) : first + r;
            const uint8_t* from = m_scratch.data() + r * scanline;
            uint8_t* to = picture + y * m_rowBytes;
            if (samples == 4) {
                std::memcpy(to, from, size_t(scanline));
                continue;
            }
            // Widens RGB to RGBA; the file has no alpha, so each pixel becomes opaque.
            for (int64_t x = 0; x < m_width; ++x, from += 3, to += 4) {
                to[0] = from[0];
                to[1] = from[1];
                to[2] = from[2];
                to[3] = 255;
            }
        }
    }
    return STREAMS_OK;
}

int StreamsFileLibTiff::Read(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataVideoImage")) return StreamsFileSeq::Read(record);
    if (!m_tiff || m_writing) return STREAMS_NOT_SUPPORTED;
    auto* image = static_cast<StreamsDataVideoImage*>(record);
    StillDescribeFrame(image, m_media, m_rowBytes, false);
    // Setting the size must come before the picture pointer is fetched for use; a refused size or
    // a null pointer ends the read before anything is decoded.
    if (image->SetType64(StreamsDataVideoImage::Size, m_rowBytes * m_height) != STREAMS_OK || !image->GetPicture()) {
        return STREAMS_NO_ROOM;
    }
    uint8_t* picture = image->GetPicture();
    // ReadStrips does not repeat the layout checks, so it may only be called behind this test.
    if (CanReadStrips()) return ReadStrips(picture);
    // The raster comes top row first, whatever the file's orientation: the
    // frame then says nothing else.
    const int read = TIFFReadRGBAImageOriented(m_tiff, uint32_t(m_width), uint32_t(m_height),
                                               reinterpret_cast<uint32_t*>(picture), ORIENTATION_TOPLEFT, 0);
    // The final argument 0 above lets libtiff carry on after decoding errors, so a result of 1 can
    // also stand for a partly damaged image.
    return read == 1 ? STREAMS_OK : STREAMS_BAD_DATA;
}
