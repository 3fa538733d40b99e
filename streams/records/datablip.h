// One block of audio samples.
//
//   1  address of the samples; 0 while the size is 0 (read only)
//   2  size of the samples in bytes, 0 to 268435456; grows the block only.
//      Above (or negative): STREAMS_NO_ROOM, nothing changes               0
//   3  position in samples; on Read the position requested                 0
//   4  audio format (SetTypeAudioBase)      48000 Hz, 2 bytes, 0 channels
//   5  time base (SetTypeTimeBase)                                   default
//   6  the format's sample rate (read back zero-extended)              48000
//   7  the format's bytes per sample (read back zero-extended)             2
//   8  the format's channel count (read back zero-extended)                0
//   9  the format's big-endian flag                                        0
//  10  the format's floating-point flag                                    0
//  11  the format's interleaved flag                                       0
#pragma once

#include "streams/values/buffer.h"
#include "streams/core/streamsdata.h"

class StreamsDataBlip : public StreamsData {
public:
    // Property indexes; the numbers are the contract with plug-ins and
    // stored files.
    enum Property : int {
        Samples = 1,
        Size = 2,
        Position = 3,
        Audio = 4,
        TimeBase = 5,
        SampleRate = 6,
        BytesPerSample = 7,
        Channels = 8,
        BigEndian = 9,
        Float = 10,
        Interleaved = 11,
    };

    static constexpr int64_t kMaxSize = 268435456;

    StreamsDataBlip();
    // Copies the other's samples, audio format, time base and position.
    explicit StreamsDataBlip(const StreamsDataBlip& other);
    StreamsDataBlip& operator=(const StreamsDataBlip&) = delete;

    // The samples, their size and the views of the audio format; the other
    // properties are answered from the table, which also names the
    // position (3) as the request.
    int SetType64(int index, int64_t value) override;
    int QueryType64(int index, int64_t& value) override;
    int CopyProperty(StreamsData* source, StreamsData* destination, int index) override;
    // Also resets every property and frees the samples.
    int Stamp() override;
    int Copy(StreamsData* source, StreamsData* destination) override;

    // "StreamsDataBlip tag=<tag> Buffer=<block> size=<size> actualSize=<capacity>"
    // on the debug output.
    void Dump(const char* tag) const;

    // Direct views of properties 1 and 2.
    uint8_t* GetSamples() const { return m_samples.GetSize() ? m_samples.GetAligned() : nullptr; }
    int64_t GetSamplesSize() const { return m_samples.GetSize(); }

private:
    static const StreamsPropertyTable& Table();
    void CopyBlock(const StreamsDataBlip& other);

    struct Properties {
        QOVAudioBase audio;
        QOVTimeBase timeBase;
        int64_t position = 0;
    };

    Properties m_p;
    StreamsBuffer m_samples;
};
