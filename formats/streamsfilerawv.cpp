/*
 * Stores each picture as one block of m_frameBytes behind a fixed header, so a frame is found by
 * multiplication and no index is kept. OpenWrite settles the frame size from the media description
 * and writes the header; OpenRead checks a header against the format table and counts the frames
 * from the file size. Write and Read seek for each picture, so calls may come in any order, but
 * each needs its own open to have set its flag. The start timecode is the one header field patched
 * later, when frame 0 is written.
 */
#include "formats/streamsfilerawv.h"

#include "formats/movreadparse.h"
#include "formats/rawheader.h"
#include "streams/records/datavideoimage.h"
#include "streams/values/fourcc.h"
#include "system/byteorder.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace {

constexpr uint32_t kHeaderId = StreamsFourccCode("qovh");
constexpr uint32_t kDataId = StreamsFourccCode("qovd");
// Write, read, movie, and the companion audio file.
constexpr int32_t kRawVideoFlags = 0x17;
constexpr uint32_t kVideoFormats[] = {
    StreamsFourccCode("v210"), StreamsFourccCode("2vuy"), StreamsFourccCode("r10k"), StreamsFourccCode("RGBA"),
    StreamsFourccCode("ABGR"), StreamsFourccCode("BGRA"), StreamsFourccCode("rgb "), StreamsFourccCode("24BG"),
};

}  // namespace

StreamsFileRawV::StreamsFileRawV() { SetName("StreamsFileRawV"); }

void StreamsFileRawV::AddCapabilities() {
    AppendFileType("qovv", "Raw Video File", kRawVideoFlags, nullptr);
    AppendToolkit("QOV Raw Video File Parser");
    AppendFormats(true, "qovv", kVideoFormats, int(std::size(kVideoFormats)));
}

StreamsFileRawV::~StreamsFileRawV() {
    if (m_isOpen) Close();
}

int StreamsFileRawV::Open() { return OpenSequence(false); }

int StreamsFileRawV::Close() {
    const int result = StreamsFile::Close();
    // Cleared even when the base's close failed, so a later picture is refused and not sent to a
    // closed file.
    m_isOpen = false;
    m_reading = false;
    m_writing = false;
    return result;
}

int StreamsFileRawV::OpenWrite() {
    m_reading = false;
    const uint32_t fourcc = uint32_t(m_media.GetType64(StreamsDataMedia::VideoFormat));
    const int64_t width = m_media.GetType64(StreamsDataMedia::Width);
    const int64_t height = m_media.GetType64(StreamsDataMedia::Height);
    int64_t rowBytes = m_media.GetType64(StreamsDataMedia::RowBytes);
    // A description without row bytes gets the format table's value, stored back so that
    // description and file agree. The width is bounded first because GetRowBytes takes an int. A
    // v210 row of 1920 pixels comes to 5120 bytes.
    if (rowBytes == 0 && width > 0 && width <= kMaxWidth) {
        rowBytes = StreamsFourcc(fourcc).GetRowBytes(int(width));
        m_media.SetType64(StreamsDataMedia::RowBytes, rowBytes);
    }
    // The header holds the frame size in 32 bits; a frame of no bytes would
    // put every frame at one place.
    if (width <= 0 || width > kMaxWidth || height <= 0 || rowBytes <= 0 ||
        rowBytes > int64_t(std::numeric_limits<uint32_t>::max()) / height) {
        Log("RAW: a %lld x %lld raster of %lld bytes a row cannot be stored\n", static_cast<long long>(width),
            static_cast<long long>(height), static_cast<long long>(rowBytes));
        return STREAMS_NOT_SUPPORTED;
    }
    // The checks above keep the product above 0, so Write can divide by it, and within 32 bits, so
    // the header field loses nothing: 5120 bytes by 1080 rows is 5529600.
    m_frameBytes = rowBytes * height;
    const StreamsRect aspect = m_media.GetTypeRect(StreamsDataMedia::PixelAspect);

    AviBytes out;
    RawPutHeaderStart(out, kHeaderId, m_media);
    // OpenRead loads this field with LoadBe32 and the numbers after it as little-endian; the order
    // of the fields must match there too.
    out.Fourcc(fourcc);
    out.U32(uint32_t(width));
    out.U32(uint32_t(height));
    out.U32(uint32_t(m_frameBytes));
    // The aspect is the size of a rectangle, so only the differences of its edges are stored. A 0
    // in either field reads back as square pixels.
    out.U32(uint32_t(aspect.GetRight() - aspect.GetLeft()));
    out.U32(uint32_t(aspect.GetBottom() - aspect.GetTop()));
    out.U32(uint32_t(m_media.GetType64(StreamsDataMedia::FieldOrder)));
    if (!RawWriteHeader(this, out, kDataId)) return STREAMS_FILE_ERROR;
    m_dataStart = kRawDataOffset;
    // Set only once the header is out, so no picture can be written behind a missing header.
    m_writing = true;
    return STREAMS_OK;
}

int StreamsFileRawV::Write(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataVideoImage")) return StreamsFile::Write(record);
    if (!m_writing) return STREAMS_NOT_SUPPORTED;
    auto* image = static_cast<StreamsDataVideoImage*>(record);
    const int64_t n = image->GetType64(StreamsDataVideoImage::Frame);
    const uint8_t* picture = image->GetPicture();
    // Any other size would spill into the next frame or leave part of this
    // one stale.
    if (!picture || image->GetPictureSize() != m_frameBytes) return STREAMS_NO_ROOM;
    // The limit is divided because n * m_frameBytes could itself overflow; what passes has a start
    // offset that fits 64 bits.
    if (n < 0 || n > (std::numeric_limits<int64_t>::max() - m_dataStart) / m_frameBytes) return STREAMS_OUT_OF_RANGE;
    // The seek is needed even for consecutive frames, since the timecode patch below leaves the
    // file position inside the header. With 5529600 bytes a frame, frame 3 starts 16588800 bytes
    // past m_dataStart.
    if (Seek(true, m_dataStart + n * m_frameBytes) != kSeekOk ||
        !WriteBuffer(picture, m_frameBytes, kSwapNone, false)) {
        return STREAMS_FILE_ERROR;
    }
    // The header went out at open, before any frame said where the capture
    // starts: frame 0 carries the start timecode.
    if (n == 0) {
        const int64_t timecode = image->GetType64(StreamsDataVideoImage::Timecode);
        // The media description mirrors the timecode in the header, so rewriting frame 0 with the
        // same timecode costs no second write.
        if (timecode != m_media.GetType64(StreamsDataMedia::Timecode)) {
            uint8_t field[8];
            StoreLe64(field, RawTimecodeField(timecode));
            if (Seek(true, kRawTimecodeOffset) != kSeekOk || !WriteBuffer(field, sizeof field, kSwapNone, false)) {
                // By now the picture itself is in the file; the error means that the header still
                // may not hold its timecode.
                return STREAMS_FILE_ERROR;
            }
            // Updated only after the field was written: following a failure the comparison still
            // differs, and writing frame 0 again retries the patch.
            m_media.SetType64(StreamsDataMedia::Timecode, timecode);
        }
    }
    return STREAMS_OK;
}

int StreamsFileRawV::OpenRead() {
    // Only the last step raises m_reading, so a refused header leaves the node taking no pictures.
    m_writing = false;
    m_reading = false;
    RawHeader header;
    const int rc = RawReadHeader(this, kHeaderId, kDataId, &header);
    if (rc != STREAMS_OK) {
        Log("RAW: not a raw video file\n");
        return rc;
    }
    MovReadCursor c(header.block + kRawFieldsOffset, kRawHeaderBytes - kRawFieldsOffset,
                    MovReadCursor::Order::kLittleEndian);
    // The pixel format is big-endian among little-endian fields, so it is loaded by hand and the
    // cursor moved past it.
    const uint32_t fourcc = LoadBe32(c.Here());
    c.Skip(4);
    const uint32_t width = c.U32();
    const uint32_t height = c.U32();
    const uint32_t frameBytes = c.U32();
    const uint32_t aspectH = c.U32();
    const uint32_t aspectV = c.U32();
    const uint32_t fieldOrder = c.U32();

    const StreamsFourcc format(fourcc);
    // A row size of 0 marks a width or pixel format that cannot be used and is refused below; the
    // width is bounded before it is narrowed to int.
    const int64_t rowBytes =
        format.IsVideo() && width > 0 && width <= kMaxWidth
            ? format.GetRowBytes(int(width))
            : 0;
    // A frame may be larger than its rows need, but not smaller; the product is taken in 64 bits
    // so that it cannot wrap. Passing this test also means that height and frameBytes are above 0,
    // which the divisions below require.
    if (width == 0 || height == 0 || header.timeScale == 0 || header.frameDuration == 0 ||
        header.timeScale > std::numeric_limits<uint32_t>::max() ||
        header.frameDuration > std::numeric_limits<uint32_t>::max() || rowBytes <= 0 ||
        uint64_t(frameBytes) < uint64_t(rowBytes) * height) {
        Log("RAW: a raw video header of %u x %u, %u bytes a frame, at %llu/%llu is not one this reader can use\n",
            unsigned(width), unsigned(height), unsigned(frameBytes),
            static_cast<unsigned long long>(header.timeScale), static_cast<unsigned long long>(header.frameDuration));
        return STREAMS_BAD_DATA;
    }
    m_dataStart = header.dataStart;
    m_frameBytes = frameBytes;
    // A last frame that was cut short is not counted: 12000000 bytes of data at 5529600 bytes a
    // frame give 2 frames.
    m_frames = (std::max<int64_t>(GetFileSize(), 0) - m_dataStart) / m_frameBytes;

    m_media.SetType64(StreamsDataMedia::VideoFormat, fourcc);
    m_media.SetType64(StreamsDataMedia::Width, width);
    m_media.SetType64(StreamsDataMedia::Height, height);
    // Taken from the stored frame size and not from the format table, so padded rows keep their
    // stride: 6082560 bytes over 1080 rows give 5632, where packed v210 at 1920 pixels has 5120.
    m_media.SetType64(StreamsDataMedia::RowBytes, m_frameBytes / height);
    m_media.SetType64(StreamsDataMedia::Frames, m_frames);
    m_media.SetTypeTimeBase(StreamsDataMedia::FrameRate,
                            QOVTimeBase(int64_t(header.timeScale), int64_t(header.frameDuration)));
    // No aspect at all means square pixels.
    const bool aspectKnown = aspectH != 0 && aspectV != 0;
    m_media.SetTypeRect(StreamsDataMedia::PixelAspect,
                        StreamsRect(0, 0, aspectKnown ? int(aspectH) : 1, aspectKnown ? int(aspectV) : 1));
    m_media.SetType64(StreamsDataMedia::FieldOrder, fieldOrder);
    m_media.SetType64(StreamsDataMedia::Timecode, header.timecode);
    m_media.SetType64(StreamsDataMedia::CreationTime, m_file.GetType64(StreamsDataFile::Created));
    m_reading = true;
    return STREAMS_OK;
}

int StreamsFileRawV::Read(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataVideoImage")) return StreamsFile::Read(record);
    if (!m_reading) return STREAMS_NOT_SUPPORTED;
    // The requested frame is fetched before Stamp and set again after it, so the request survives
    // whatever Stamp does to the fields.
    const int64_t n = record->GetType64(StreamsDataVideoImage::Frame);
    record->Stamp();
    record->SetType64(StreamsDataVideoImage::Frame, n);
    auto* image = static_cast<StreamsDataVideoImage*>(record);
    image->SetType64(StreamsDataVideoImage::Width, m_media.GetType64(StreamsDataMedia::Width));
    image->SetType64(StreamsDataVideoImage::Height, m_media.GetType64(StreamsDataMedia::Height));
    image->SetType64(StreamsDataVideoImage::PixelFormat, m_media.GetType64(StreamsDataMedia::VideoFormat));
    image->SetType64(StreamsDataVideoImage::RowBytes, m_media.GetType64(StreamsDataMedia::RowBytes));
    image->SetTypeTimeBase(StreamsDataVideoImage::FrameRate, m_media.GetTypeTimeBase(StreamsDataMedia::FrameRate));
    image->SetType64(StreamsDataVideoImage::FieldOrder, m_media.GetType64(StreamsDataMedia::FieldOrder));
    // Timecodes count frames, so with a start of 108000 frame 10 carries 108010.
    image->SetType64(StreamsDataVideoImage::Timecode, m_media.GetType64(StreamsDataMedia::Timecode) + n);
    image->SetTypeRect(StreamsDataVideoImage::PixelAspect, m_media.GetTypeRect(StreamsDataMedia::PixelAspect));
    // The size is set before the picture is asked for, because the buffer has to hold m_frameBytes
    // by the time ReadBuffer fills it.
    if (image->SetType64(StreamsDataVideoImage::Size, m_frameBytes) != STREAMS_OK) return STREAMS_NO_ROOM;
    uint8_t* picture = image->GetPicture();
    if (!picture) return STREAMS_NO_ROOM;
    // Tested after the record is described, so a request outside the file still returns the
    // raster, rate and format along with the error.
    if (n < 0 || n >= m_frames) return STREAMS_FILE_ERROR;
    if (Seek(true, m_dataStart + n * m_frameBytes) != kSeekOk || !ReadBuffer(picture, m_frameBytes, kSwapNone)) {
        return STREAMS_FILE_ERROR;
    }
    return STREAMS_OK;
}
