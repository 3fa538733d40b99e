// The raw video file node ("qovv"): a 1024-byte header and every frame at
// the same size behind it, so frame n lies at a computable offset and
// frames may be written in any order and rewritten. The sound goes into a
// raw audio file beside it (StreamsFileRawA); the clip pairs the two.
//
// Header fields behind the common part (rawheader.h): pixel format, width,
// height, bytes per frame, pixel aspect numerator and denominator, field
// order. A written file is whole after every write: nothing is cached, and
// the frame count follows from the file size when it is read.
//
// Used by one thread at a time; the clip serialises calls into it.
#pragma once

#include "streams/io/streamsfile.h"

#include <cstdint>

class StreamsFileRawV : public StreamsFile {
public:
    // No raster is wider: the row bytes of a wider one would not fit the
    // format table's arithmetic.
    static constexpr int64_t kMaxWidth = 65536;

    StreamsFileRawV();
    // Closes an open node.
    ~StreamsFileRawV() override;

    using StreamsLib::Open;
    // The standard open sequence (StreamsFile::OpenSequence).
    int Open() override;
    // The base node's close; nothing to finish.
    int Close() override;
    // "StreamsDataVideoImage": frame n (its Frame) with the file's raster,
    // format, rate, field order, aspect and timecode. STREAMS_NO_ROOM when
    // the picture cannot be held; STREAMS_FILE_ERROR for a frame outside the
    // file or a failed read; STREAMS_NOT_SUPPORTED when not reading and for
    // other records.
    int Read(StreamsData* record) override;
    // "StreamsDataVideoImage": its picture at frame n's place. STREAMS_NO_ROOM
    // for a picture that is not one frame of the file's size;
    // STREAMS_OUT_OF_RANGE for a negative frame or one whose place does not
    // fit a file; STREAMS_FILE_ERROR when the write failed;
    // STREAMS_NOT_SUPPORTED when not writing and for other records.
    int Write(StreamsData* record) override;
    // STREAMS_OK; STREAMS_BAD_DATA unless the identifiers and sizes are
    // right, the raster and the rate are not 0 (nor wider than kMaxWidth), the pixel format is a video
    // format and the bytes per frame hold at least its rows; STREAMS_FILE_ERROR
    // when a read failed.
    int OpenRead() override;
    // STREAMS_OK; STREAMS_NOT_SUPPORTED for media without a raster or a
    // frame size the header can hold; STREAMS_FILE_ERROR when the header
    // could not be written.
    int OpenWrite() override;

private:
    void AddCapabilities() override;
    int64_t m_dataStart = 0;
    int64_t m_frameBytes = 0;
    int64_t m_frames = 0;
    bool m_reading = false;
    bool m_writing = false;
};
