// The raw audio file node ("qova"): a 1024-byte header and then the
// interleaved samples of every frame back to back, in the sample format the
// header names. It is the sound file beside a raw video file.
//
// Header fields behind the common part (rawheader.h): sample rate, channel
// count, big-endian flag, bytes per sample, float flag. Blocks for
// consecutive frames are appended without a seek; a block for another
// frame goes to that frame's first sample in the cadence of the time base.
// A written file is whole after every write.
//
// Used by one thread at a time; the clip serialises calls into it.
#pragma once

#include "streams/io/streamsfile.h"

#include <cstdint>

class StreamsFileRawA : public StreamsFile {
public:
    StreamsFileRawA();
    // Closes an open node.
    ~StreamsFileRawA() override;

    using StreamsLib::Open;
    // The standard open sequence (StreamsFile::OpenSequence).
    int Open() override;
    // The base node's close; nothing to finish.
    int Close() override;
    // "StreamsDataBlip": the sound of its frame (interleavedsound.h);
    // STREAMS_FILE_ERROR for a frame that starts past the samples or a
    // failed read; STREAMS_NOT_SUPPORTED when not reading and for other
    // records.
    int Read(StreamsData* record) override;
    // "StreamsDataBlip": its samples at its frame's place. STREAMS_NO_ROOM
    // for a block without samples; STREAMS_OUT_OF_RANGE for a negative
    // frame; STREAMS_FILE_ERROR when the write failed; STREAMS_NOT_SUPPORTED
    // when not writing and for other records.
    int Write(StreamsData* record) override;
    // STREAMS_OK; STREAMS_BAD_DATA unless the identifiers and sizes are
    // right and the header names channels, a sample rate and a sample
    // format; STREAMS_FILE_ERROR when a read failed.
    int OpenRead() override;
    // STREAMS_OK; STREAMS_NOT_SUPPORTED for sound without channels or a
    // sample format of the format table; STREAMS_FILE_ERROR when the header
    // could not be written.
    int OpenWrite() override;

    // No header names more channels than this.
    static constexpr uint32_t kMaxChannels = 0xFFFF;

private:
    void AddCapabilities() override;
    int64_t m_dataStart = 0;
    int64_t m_fileSize = 0;
    // The frame at which the next written block lands without a seek; -1
    // when the write position is not known.
    int64_t m_nextFrame = 0;
    bool m_reading = false;
    bool m_writing = false;
};
