// The Cineon image node: one frame of 10-bit log RGB per file, written
// big-endian, read in either byte order; the frame of a numbered image
// sequence (the clip opens one node per frame file).
//
// Writing takes "R10g" and "R10k" (the pixels as they are, never swapped)
// behind a 2048-byte big-endian header: three 10-bit channels, the file
// name, the date and time of writing in UTC, the frame rate, rows bottom to
// top as orientation 1. Reading takes only that layout: three pixel-
// interleaved 10-bit channels of one raster in 32-bit words (packing 0 or
// 5, the two forms writers use), no padding, orientation 0 or 1, the raster
// inside the file; anything else does not open (STREAMS_BAD_DATA). The
// pixels read as "R10g" from a big-endian file and "r10g" from a
// little-endian one.
//
// Used by one thread at a time; the clip serialises calls into it.
#pragma once

#include "formats/tenbitimage.h"

#include <cstdint>

class StreamsFileCin : public StreamsFileTenBit {
public:
    static constexpr size_t kHeaderBytes = 2048;
    // The generic header; the industry header (with the frame rate) follows.
    static constexpr size_t kGenericHeaderBytes = 1024;

    StreamsFileCin();

private:
    void AddCapabilities() override;
    // STREAMS_FILE_ERROR when the magic is wrong; STREAMS_BAD_DATA for a
    // layout or raster the class comment does not list.
    int ParseHeader() override;
    // STREAMS_NO_ROOM when the picture cannot be held; STREAMS_FILE_ERROR
    // when the read failed.
    int ReadPicture(StreamsData* image) override;
    // "R10g" or "R10k".
    void PutHeader(StreamsData* image, uint32_t fourcc, int64_t width, int64_t height, int64_t rowLength) override;
    static_assert(kHeaderBytes <= kMaxHeaderBytes, "the header must fit the base's");
};
