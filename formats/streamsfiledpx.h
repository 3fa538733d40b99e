// The DPX image node: one frame of 10-bit RGB per file, either byte order,
// the frame of a numbered image sequence (the clip opens one node per
// frame file).
//
// Writing. The pixel format chooses the byte order ("R10k", "R10g"
// big-endian "SDPX"; "r10k", "r10g" little-endian "XPDS"); a 4096-byte
// header (generic and industry header) precedes the pixels, which are
// written as they are, never swapped. The log formats are marked
// logarithmic (transfer characteristic 3), rows stored bottom to top as
// orientation 2, the timecode (the frame number plus the media's start) as
// SMPTE BCD with hours in the most significant byte and the drop-frame flag
// when the media says drop frame; creator and copyright come from the
// media's author and copyright.
//
// Reading. Printing density (1) and logarithmic (3) data read as the log
// formats. Only the layout this node writes is read: one element, RGB
// (descriptor 50), 10 bits filled into 32-bit words (packing 1), no row
// padding, rows top to bottom or bottom to top; anything else, and a raster
// that does not lie inside the file, does not open (STREAMS_BAD_DATA).
// Industry-header fields (frame rates, timecode, interlace) are read only
// where the header's industry-header size and the image offset cover them,
// and 0xFFFFFFFF means none. A frame whose image offset is a multiple of 4
// is read with the whole file (so unbuffered I/O reads whole blocks) and
// its pixels lie at PictureOffset; otherwise only the pixels are read.
//
// Used by one thread at a time; the clip serialises calls into it.
#pragma once

#include "formats/tenbitimage.h"

#include <cstdint>

class StreamsFileDpx : public StreamsFileTenBit {
public:
    static constexpr size_t kHeaderBytes = 4096;
    // The generic header every DPX file has; the industry header follows.
    static constexpr size_t kGenericHeaderBytes = 1664;

    StreamsFileDpx();

private:
    void AddCapabilities() override;
    // STREAMS_FILE_ERROR when the magic is neither "SDPX" nor "XPDS";
    // STREAMS_BAD_DATA for a layout or raster the class comment does not
    // list.
    int ParseHeader() override;
    // STREAMS_NO_ROOM when the picture cannot be held; STREAMS_NOT_SUPPORTED
    // when the read failed.
    int ReadPicture(StreamsData* image) override;
    // Any of the four formats, in its byte order.
    void PutHeader(StreamsData* image, uint32_t fourcc, int64_t width, int64_t height, int64_t rowLength) override;
    static_assert(kHeaderBytes <= kMaxHeaderBytes, "the header must fit the base's");
    bool m_bigEndian = false;
};
