// The tone generator of the playback engine: silence or a sine tone, one
// block of samples per frame, continuous in phase from frame to frame.
//
// Settings: a StreamsDataWave (generator: silence or a sine; amplitude in
// 1/65536 of full scale; period value) and the output description, a
// StreamsDataMedia whose Audio format and FrameRate time base give the
// samples of each frame. Tones are written as 32-bit little-endian floats,
// interleaved; Open sets a 32-bit integer stereo format, so a tone needs a
// float format set first.
#pragma once

#include <cstdint>

#include "convert/streamsaudio.h"
#include "streams/records/datamedia.h"
#include "streams/records/datawave.h"
#include "system/qovlock.h"

class StreamsAudioPattern : public StreamsAudio {
public:
    // Nothing in the system connects the audio slots; they are hooks for
    // an outside audio processor and a monitor.
    struct Connection {
        enum : uint32_t {
            Log = 0,
            AudioProcessor = 4,  // its Do turns each block into the block delivered
            AudioMonitor = 6,    // receives each block through Write
        };
    };

    // The generators a StreamsDataWave asks for. The packed tone takes its
    // period from the top 16 bits of the period value.
    enum Generator : int64_t { kSilence = 0, kPackedTone = 1, kTone = 2 };

    StreamsAudioPattern();

    // "StreamsDataWave" and "StreamsDataMedia" copied in or out.
    int Query(StreamsData* record) override;
    int Set(StreamsData* record) override;
    using StreamsAudio::Open;
    // The output becomes 48000 Hz, 4-byte little-endian integers, 2
    // channels, interleaved (and its Flag16 is set).
    int Open() override;
    int Close() override;
    // Fills a "StreamsDataBlip" with the samples of the frame at its
    // Position: size, format and time base set. STREAMS_NOT_SUPPORTED for another
    // record, a tone without a 4-byte float little-endian interleaved format,
    // or an unknown generator. Then the audio processor's Do turns the block into
    // a new one that replaces it, and the block is written to the audio
    // monitor, each when connected. Their answers become the answer.
    int Read(StreamsData* record) override;

    virtual bool IsOpen() const;
    // sin (2 pi x phase) x amplitude, limited to -1..1.
    virtual float SineSample(double phase, float amplitude) const;
    // count frames of channels floats from phase index start of a period of
    // period samples.
    [[nodiscard]] virtual int FillTonePacked(float* samples, int64_t count, int channels, int64_t start, int64_t period,
                                             float amplitude) const;
    [[nodiscard]] virtual int FillTone(float* samples, int64_t count, int channels, int64_t start, int64_t period,
                                       float amplitude) const;
    [[nodiscard]] virtual int FillSilence(float* samples, int64_t count, int channels) const;

private:
    mutable QOVLock m_lock;
    StreamsDataWave m_wave;
    StreamsDataMedia m_media;
    bool m_open = false;
};
