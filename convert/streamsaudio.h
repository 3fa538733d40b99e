// Base of the audio nodes: converter, level meter and tone generator.
//
// Their samples travel in StreamsDataBlip records whose format is a
// QOVAudioBase; its sample flag is the interleaved flag (set: the channels
// of a frame lie side by side; clear: each channel is one block).
#pragma once

#include "streams/core/streamslib.h"

class StreamsAudio : public StreamsLib {
public:
    StreamsAudio();

    using StreamsLib::Open;
    // Nothing to open or close: both answer 0 at once.
    int Open() override;
    int Close() override;
};
