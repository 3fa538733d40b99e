// The BMP file node: one frame per file, for numbered image sequences.
//
// Writing puts a 54-byte header (file header and 40-byte info header) at
// the start of a 4096-byte block and the pixels at 4096, so a frame goes
// to the disk in whole blocks. Rows are stored as BMP has them: 24-bit rows
// padded to a multiple of 4 bytes, taken from the frame by its own row
// bytes; the stored height is positive for frames whose rows run bottom to
// top, negative for top to bottom.
//
// Reading checks the header at open (signature, info header of 40, 108 or
// 124 bytes, one plane, no compression, 24 or 32 bits) and that the pixels
// at the header's offset, at the padded stride, lie inside the file. Each
// Read loads the whole file into the frame's block, the picture at its
// offset (property 22), the stride as the frame's row bytes.
//
// Used by one thread at a time; the clip serialises calls into it.
#pragma once

#include "streams/io/streamsfileseq.h"

#include <cstdint>

class StreamsFileBmp : public StreamsFileSeq {
public:
    static constexpr int64_t kPixelOffset = 4096;

    StreamsFileBmp();
    ~StreamsFileBmp() override;

    // "StreamsDataVideoImage": the whole file in the frame's block.
    // STREAMS_NOT_SUPPORTED before a successful open and for another
    // record; STREAMS_NO_ROOM when the file cannot be held;
    // STREAMS_FILE_ERROR when it cannot be read whole; STREAMS_BAD_DATA when
    // what was read no longer holds the header found at open.
    int Read(StreamsData* record) override;
    // "StreamsDataVideoImage" in "24BG" or "BGRA": STREAMS_BAD_DATA for
    // another pixel format, a picture size without a picture, or a raster
    // a BMP file cannot hold; STREAMS_NO_ROOM for a picture too small for
    // its rows; STREAMS_FILE_ERROR when a write failed.
    int Write(StreamsData* record) override;
    // STREAMS_NOT_SUPPORTED for a file that is not a BMP this node reads;
    // STREAMS_BAD_DATA for a raster or pixel offset that does not fit the
    // file; STREAMS_FILE_ERROR when the header cannot be read.
    int OpenRead() override;

    // What the header says, as checked against the file.
    struct Layout {
        uint32_t fourcc = 0;
        int64_t width = 0;
        int64_t height = 0;
        int64_t stride = 0;
        int64_t pixelOffset = 0;
        bool bottomUp = false;
    };
    // Reads the header from the first available bytes of a file of fileSize
    // bytes. The answers of OpenRead.
    static int ParseHeader(const uint8_t* bytes, int64_t available, int64_t fileSize, Layout* layout);

private:
    void AddCapabilities() override;
    Layout m_layout;
    bool m_opened = false;
};
