// The reference-movie node: a file node of the factory's built-in class
// "StreamsFileMcRef" that registers no file types and reads and writes
// nothing. Its Open answers STREAMS_NOT_SUPPORTED once the base open and the
// already-open check have passed, so the factory never keeps it for a file.
#pragma once

#include "streams/io/streamsfile.h"

class StreamsFileMcRef : public StreamsFile {
public:
    StreamsFileMcRef();
    ~StreamsFileMcRef() override;

    using StreamsLib::Open;
    // STREAMS_ALREADY when already open, the base open's failure, else
    // STREAMS_NOT_SUPPORTED.
    int Open() override;
};
