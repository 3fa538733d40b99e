// The tab-separated batch list ("fcp"): a header line of column names, then
// one clip a line. Columns are found by their header names, in any order
// and in either case; a row shorter than the header fills the columns it
// has.
#pragma once

#include "formats/edl/streamsedl.h"

class StreamsEdlFcp : public StreamsEdl {
public:
    StreamsEdlFcp();

    // The track mask of a "Tracks" field such as "1V 2A": bit 0 for "nV",
    // bits 1 to n for the largest "nA" (n at most 16).
    static int64_t TrackMask(const std::string& field);

protected:
    int Parse(const char* text, size_t length) override;
};
