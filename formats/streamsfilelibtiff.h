// The TIFF file node: one frame per file, for numbered image sequences,
// through libtiff. Every byte goes through the node's own I/O node: libtiff
// is opened with client procedures that read, write and seek through it.
//
// Writing: one strip of 8-bit RGBA, uncompressed, photometric RGB with an
// unassociated alpha sample, rows packed at width x 4 whatever the frame's
// row bytes, orientation 1 (top left) or 4 (bottom left) as the frame's
// rows are stored, and the media's author as the artist. libtiff places the
// strip and the directory by seeking from the end of the file, so the end
// is the largest position written (or the size found at open), never a
// size recorded once. The image is finished when the node closes, and a
// finish that failed (libtiff's flush, a client write) is Close's answer:
// a frame the disk did not take is never reported written.
//
// Reading: frames are "RGBA", top row first whatever the file's
// orientation. Plain 8-bit RGB and RGB with one extra sample in strips
// (any compression libtiff decodes) are read strip by strip as stored, so
// unassociated alpha stays unassociated; every other TIFF goes through
// libtiff's RGBA image interface. A strip or image libtiff cannot read
// fails the frame.
//
// Used by one thread at a time; the clip serialises calls into it.
#pragma once

#include "streams/io/streamsfileseq.h"

#include <cstdint>
#include <vector>

struct tiff;

class StreamsFileLibTiff : public StreamsFileSeq {
public:
    // The artist tag holds at most this much of the author.
    static constexpr size_t kMaxArtistBytes = 4096;

    StreamsFileLibTiff();
    // Closes, so that a written image is finished.
    ~StreamsFileLibTiff() override;

    // "StreamsDataVideoImage": the image as "RGBA". STREAMS_NOT_SUPPORTED
    // without an open file and for another record; STREAMS_NO_ROOM when the
    // picture cannot be held; STREAMS_BAD_DATA when libtiff cannot read it.
    int Read(StreamsData* record) override;
    // "StreamsDataVideoImage" in "RGBA": STREAMS_NOT_SUPPORTED without an
    // open file, for another record or pixel format, without a picture,
    // and when libtiff refuses the strip; STREAMS_NO_ROOM for a picture too
    // small for its rows; STREAMS_FILE_ERROR when a write failed.
    int Write(StreamsData* record) override;
    // STREAMS_REFUSED when libtiff cannot open the file (the node stays
    // closed); STREAMS_BAD_DATA for an image without a raster.
    int OpenRead() override;
    // STREAMS_REFUSED when libtiff cannot start the file.
    int OpenWrite() override;
    // Both CloseTiff.
    int CloseRead() override;
    int CloseWrite() override;
    // Finishes a written image and lets the handle go: STREAMS_FILE_ERROR
    // when libtiff could not flush it or a client write failed.
    int CloseTiff();

private:
    void AddCapabilities() override;
    struct Client;
    friend struct Client;

    // Opens the handle in mode "r" or "w" through the client procedures.
    bool OpenHandle(const char* mode);
    // The plain strips of a file whose layout allows it; false when the
    // file must go through the RGBA image interface.
    bool CanReadStrips();
    int ReadStrips(uint8_t* picture);

    tiff* m_tiff = nullptr;
    int64_t m_width = 0;
    int64_t m_height = 0;
    int64_t m_rowBytes = 0;
    // The client's view of the file.
    int64_t m_position = 0;
    int64_t m_end = 0;
    bool m_ioFailed = false;
    bool m_writing = false;
    bool m_frameWritten = false;
    std::vector<uint8_t> m_scratch;
};
