// The tone request of the audio test-pattern node. Values are clamped into
// their ranges, never refused: every set answers 0.
//
//   1  generator: 0 silence, 1 and 2 the node's two tone generators, 0 to 2  1
//   2  amplitude in 1/65536 of full scale, 0 to 65536                      128
//   3  period value of the tone, at least 1                              48000
#pragma once

#include "streams/core/streamsdata.h"

class StreamsDataWave : public StreamsData {
public:
    // Property indexes; the numbers are the contract with plug-ins and
    // stored files.
    enum Property : int {
        Generator = 1,
        Amplitude = 2,
        Period = 3,
    };

    StreamsDataWave();

private:
    static const StreamsPropertyTable& Table();

    struct Properties {
        int64_t kind = 1;
        int64_t amplitude = 128;
        int64_t period = 48000;
    };

    Properties m_p;
};
