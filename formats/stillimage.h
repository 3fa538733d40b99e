// What the still-image nodes (Targa, BMP, TIFF) share: the metadata items
// they carry, the check of a frame handed in for writing, the description
// of a frame read, and moving rows between strides.
#pragma once

#include "streams/records/datamedia.h"
#include "streams/records/datavideoimage.h"

#include <cstddef>
#include <cstdint>

// Items of the media metadata that image headers hold.
constexpr int kStillMetadataAuthor = 1;
constexpr int kStillMetadataComment = 3;

// The frame's picture holds height rows of packedRowBytes each at its own
// row bytes apart: STREAMS_OK; STREAMS_NO_ROOM without a picture, with
// rows closer together than a packed row, or a picture too small for them.
int StillCheckFrameRows(StreamsDataVideoImage* image, int64_t packedRowBytes);

// Copies rows of rowBytes from src to dst, each side at its own stride;
// with flip the last source row lands first.
void StillCopyRows(uint8_t* dst, size_t dstStride, const uint8_t* src, size_t srcStride, size_t rowBytes,
                   size_t rows, bool flip);

// Stamps a frame read from a still image: the requested frame number kept,
// raster, pixel format, row bytes, orientation, aspect and field order of
// the file's media description.
void StillDescribeFrame(StreamsDataVideoImage* image, StreamsDataMedia& media, int64_t rowBytes, bool bottomUp);
