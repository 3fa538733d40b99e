// The level meter of the audio meters: the loudest 64-frame block of each
// channel of a block of samples, in dB of full scale (a full-scale sine
// reads about 0).
//
// Full scale: 32768 for 16-bit samples, 8388607 for 24-bit, 2^31 for 32-bit
// integers, 1.0 for floats.
#pragma once

#include "convert/streamsaudio.h"
#include "streams/records/dataanalyze.h"
#include "system/qovlock.h"

class StreamsAudioAnalyze : public StreamsAudio {
public:
    StreamsAudioAnalyze();

    // A "StreamsDataAnalyze" receives a copy of the latest levels.
    int Query(StreamsData* record) override;
    // A "StreamsDataBlip" is measured; its levels become the latest. Other
    // records go to StreamsLib::Write.
    int Write(StreamsData* record) override;
    // A "StreamsDataBlip" measured straight into a "StreamsDataAnalyze"; the
    // latest levels stay as they are.
    int Do(StreamsData* blip, StreamsData* analysis) override;

    // The analysis's LevelCount becomes the channel count and element i of
    // its Levels channel i's level (minus infinity for a block of 64 frames
    // or fewer, or silence). STREAMS_NOT_SUPPORTED for a block without
    // samples, channels or a known sample format.
    [[nodiscard]] static int Analyze(StreamsData* blip, StreamsData* analysis);
    // One sample of a sample-format index (1 16-bit LE ... 8 float BE) on
    // the scale of full scale 1.
    static double DecodeAudioSample(const uint8_t* sample, int formatIndex);

private:
    QOVLock m_lock;
    StreamsDataAnalyze m_latest;
};
