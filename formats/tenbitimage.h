// What the DPX and Cineon nodes share: one frame of 10-bit RGB (three
// components in a 32-bit word, the pixel format naming the word's byte
// order) behind a fixed header, written from and read into a
// "StreamsDataVideoImage", and the checks that keep a header's raster inside
// its file.
#pragma once

#include "streams/io/streamsfile.h"
#include "streams/records/datamedia.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The four pixel formats of these files and what they say about the file.
struct TenBitFormat {
    bool known = false;
    bool bigEndian = false;
    bool log = false;  // "R10g", "r10g": log (printing density) values
};
TenBitFormat TenBitFormatOf(uint32_t fourcc);
// "R10k", "r10k", "R10g" or "r10g".
uint32_t TenBitFourcc(bool bigEndian, bool log);

// No raster is wider or taller: its row bytes would leave the format
// table's arithmetic, and no film or video frame is this large.
constexpr int64_t kTenBitMaxSide = 65536;

// True when a raster of width x height 4-byte pixels starting at offset
// lies inside a file of fileSize bytes and fits a picture record.
bool TenBitRasterFits(int64_t offset, int64_t width, int64_t height, int64_t fileSize);

// Writes the header and then the image's pixels, rowLength bytes a row
// (the image's own row bytes may be larger: rows are then written one by
// one without their padding). STREAMS_OK; STREAMS_NOT_SUPPORTED for an
// image without pixels (only the header is written) or whose buffer is
// smaller than its rows; STREAMS_FILE_ERROR when a write or the seek to the
// start failed.
int WriteTenBitFrame(StreamsFile* node, StreamsData* image, const uint8_t* header, size_t headerBytes,
                     int64_t rowLength);

// Copies text into a fixed header field of size bytes, cut to the field,
// zeros after it.
void PutHeaderText(uint8_t* field, size_t size, const std::string& text);
// The text of a header field of size bytes, up to its first zero.
std::string HeaderText(const uint8_t* field, size_t size);

// The file node both derive from: the open sequence, a write that starts
// at the beginning of the file, and the frame record filled from the
// media description.
// What sets one format apart from the other: its name in log lines, the
// header it writes (and reads as much of as the file holds), the generic
// header every file of it has, and whether it writes the little-endian
// pixel formats too.
struct TenBitLayout {
    const char* name;
    size_t headerBytes;
    size_t genericHeaderBytes;
    bool littleEndianToo;
};

class StreamsFileTenBit : public StreamsFile {
public:
    // Closes an open node.
    ~StreamsFileTenBit() override;

    using StreamsLib::Open;
    // The standard open sequence (StreamsFile::OpenSequence).
    int Open() override;
    // CloseSequence.
    int Close() override;
    // Seeks to the start: STREAMS_OK, or STREAMS_FILE_ERROR.
    int OpenWrite() override;
    // "StreamsDataVideoImage": the file's frame, described (DescribeFrame)
    // and read by ReadPicture. STREAMS_NOT_SUPPORTED when not reading;
    // other records go to StreamsFile::Read.
    int Read(StreamsData* record) override;
    // "StreamsDataVideoImage" in a format the node writes: the header
    // PutHeader fills, then the pixels (WriteTenBitFrame's answer).
    // STREAMS_NOT_SUPPORTED for other formats (nothing written); other
    // records go to StreamsFile::Write.
    int Write(StreamsData* record) override;
    // Reads the header (STREAMS_FILE_ERROR and a log line when the file
    // holds less than the generic header or the read failed), then
    // ParseHeader's answer; reading once that is STREAMS_OK.
    int OpenRead() override;

protected:
    explicit StreamsFileTenBit(const TenBitLayout& layout) : m_layout(layout) {}

    // The format's own parts of OpenRead, Read and Write: the header in
    // m_header judged and turned into the media description; the picture
    // of a described frame read into the record; m_header filled for a
    // frame of the given format and raster, rowLength bytes a row.
    [[nodiscard]] virtual int ParseHeader() = 0;
    [[nodiscard]] virtual int ReadPicture(StreamsData* image) = 0;
    virtual void PutHeader(StreamsData* image, uint32_t fourcc, int64_t width, int64_t height,
                           int64_t rowLength) = 0;

    // The frame a Write is asked to store: its pixel format when it is one
    // of the four and accepted (little-endian ones only when
    // littleEndianToo), and a raster of at most kTenBitMaxSide a side; 0
    // otherwise.
    uint32_t WritableFormat(StreamsData* image, bool littleEndianToo);
    // The file's first headerBytes (at most kMaxHeaderBytes) into m_header,
    // what the file does not fill zeroed; the file is m_fileSize bytes. False
    // (m_header all zeros) when it is shorter than minimumBytes or the read
    // failed.
    bool ReadHeader(size_t headerBytes, size_t minimumBytes);
    // The media description of the one frame of a file.
    void DescribeRaster(uint32_t fourcc, int64_t width, int64_t height);
    // Stamps the record (keeping the frame asked for) and gives it the
    // raster, format, rate, field order, aspect and row order.
    void DescribeFrame(StreamsData* image);

    // The larger of the two formats' headers.
    static constexpr size_t kMaxHeaderBytes = 4096;
    // The header read or written; on a block boundary, so unbuffered I/O
    // moves it straight to and from the disk.
    alignas(4096) uint8_t m_header[kMaxHeaderBytes] = {};
    const TenBitLayout m_layout;
    bool m_reading = false;
    bool m_bottomUp = false;
    int64_t m_imageOffset = 0;
    int64_t m_fileSize = 0;
};
